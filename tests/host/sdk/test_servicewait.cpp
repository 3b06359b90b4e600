// The window's waiter for answers that travel: the work runs off the window's thread while the
// window goes on painting with its input held back, a progress dialog shows only once a call
// has waited a while and cancels it, and an application that quits meanwhile does not wait for
// the answer.
#include "qmservicewait.h"
#include "qmservicewaitdialog.h"

#include <QApplication>
#include <QPushButton>
#include <QProgressDialog>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

QProgressDialog* WaitDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kServiceWaitDialogName) && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

// Work that counts up bytes until it is cancelled (or `limit` passes); *stopped tells which.
std::function<void()> SlowWork(TServiceCallProgress& progress, std::chrono::milliseconds limit,
                               bool* stopped = nullptr)
{
    return [&progress, limit, stopped] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!progress.Cancelled.load() && std::chrono::steady_clock::now() < end) {
            progress.Bytes.fetch_add(512 * 1024);
            std::this_thread::sleep_for(5ms);
        }
        if (stopped)
            *stopped = progress.Cancelled.load();
    };
}

class TServiceWaitTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallServiceWaitDialog(150); }
    void TearDown() override { RegisterServiceWaiter(nullptr); }
};

TEST_F(TServiceWaitTest, QuickWorkRunsOffTheWindowThreadWithoutADialog)
{
    TServiceCallProgress progress;
    QThread* ranOn = nullptr;
    bool dialogSeen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { dialogSeen |= WaitDialog() != nullptr; });
    probe.start(5);
    WaitForService(QStringLiteral("PXLM_list"),
                   [&] {
                       ranOn = QThread::currentThread();
                       std::this_thread::sleep_for(30ms);
                   },
                   progress);
    EXPECT_NE(ranOn, nullptr);
    EXPECT_NE(ranOn, qApp->thread());
    EXPECT_FALSE(dialogSeen);
    EXPECT_FALSE(progress.Cancelled.load());
}

TEST_F(TServiceWaitTest, DialogShowsProgressAfterAWhileAndCancels)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("刷新"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TServiceCallProgress progress;
    QString label;
    bool shownEarly = false;
    QTimer::singleShot(40, [&] {
        shownEarly = WaitDialog() != nullptr;
        // The window takes no clicks while its answer is still coming.
        QTest::mouseClick(button, Qt::LeftButton);
    });
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QProgressDialog* dialog = WaitDialog();
        if (!dialog || progress.Bytes.load() < 4 * 1024 * 1024)
            return;
        probe.stop();
        QTest::qWait(250); // a tick of the label
        label = dialog->labelText();
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    probe.start(10);
    WaitForService(QStringLiteral("PXLM_list"), SlowWork(progress, 20s), progress);
    EXPECT_FALSE(shownEarly);
    EXPECT_TRUE(progress.Cancelled.load());
    EXPECT_TRUE(label.contains(QStringLiteral("PXLM_list"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("MB"))) << label.toStdString();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(WaitDialog(), nullptr);
    // Input flows again once the call is over.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(TServiceWaitTest, QuittingApplicationCancelsTheWaitAtOnce)
{
    TServiceCallProgress progress;
    bool stopped = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { QCoreApplication::quit(); });
        WaitForService(QStringLiteral("PXLM_list"), SlowWork(progress, 60s, &stopped), progress);
    });
    QCoreApplication::exec();
    // The quit stopped the work, long before its own end.
    EXPECT_TRUE(stopped);
}

TEST_F(TServiceWaitTest, CallMadeWhileAnotherWaitsRunsInPlace)
{
    TServiceCallProgress outer;
    QThread* innerOn = nullptr;
    QTimer::singleShot(20, [&] {
        TServiceCallProgress inner;
        WaitForService(QStringLiteral("PXLM_lastchange"),
                       [&] { innerOn = QThread::currentThread(); }, inner);
        outer.Cancelled.store(true);
    });
    WaitForService(QStringLiteral("PXLM_list"), SlowWork(outer, 20s), outer);
    EXPECT_EQ(innerOn, qApp->thread());
}

} // namespace
