// The window while a long list comes from the server in the process (SQLite file, PostgreSQL
// straight and through the pooler): the call runs off the window's thread behind the host's
// progress dialog, 取消 stops it and keeps the rows shown, the connection serves the next call,
// and a call made meanwhile waits for the list instead of sharing its connection.
#include "demowindow.h"
#include "serverfixture.h"

#include "baselistframe.h"
#include "dataset.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "qmservicewait.h"
#include "qmservicewaitdialog.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Enough runs that their list takes a good part of a second on any of the products.
constexpr int kManyRuns = 300000;

QProgressDialog* WaitDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kServiceWaitDialogName) && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

class TLoadingWindowTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        SetCurrentUserID(int(FServer->UserId()));
        FServer->InstallAsProvider();
        InstallServiceWaitDialog(100);
        FMsg = std::make_unique<TMsgBoxRecorder>();
    }
    void TearDown() override
    {
        FForm.reset();
        RegisterServiceWaiter(nullptr);
        TPxlmServer::RemoveProvider();
        FMsg.reset();
        SetCurrentUserID(0);
        SetIniFilename({});
    }

    void OpenWindow()
    {
        OpenDemoWindow(FForm);
        if (HasFatalFailure())
            return;
        FShown = Shown();
        ASSERT_GT(FShown, 50);
    }
    int Shown() const { return FForm->CurrentFrame()->DataSet()->RecordCount(); }
    void Refresh() { FForm->findChild<QToolButton*>(QStringLiteral("btnRefresh"))->click(); }

    // `count` more runs of account set 1 on the demo's last day, made by the database itself.
    void AddRuns(int count)
    {
        const std::string numbers =
            Pg() ? "SELECT x FROM generate_series(1, " + std::to_string(count) + ") AS g(x)"
                 : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                       std::to_string(count) + ") SELECT x FROM c";
        Admin().ExecScript(
            "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
            "vc_zzr, l_maker) SELECT (SELECT MAX(l_id) FROM runs) + x, 1, 1, '2026-06-30', "
            "'2026-06-30 08:00:00', '2026-06-30 08:05:00', 1, '生成凭证', 'Tester', 1 FROM (" +
            numbers + ") AS n");
        if (Pg())
            Admin().ExecScript("ANALYZE runs");
    }

    // Runs `act` once the progress dialog shows (checked every few milliseconds).
    void WhenDialogShows(std::function<void(QProgressDialog&)> act)
    {
        auto* probe = new QTimer(FForm.get());
        QObject::connect(probe, &QTimer::timeout, probe, [probe, act] {
            if (QProgressDialog* dialog = WaitDialog()) {
                probe->stop();
                probe->deleteLater();
                act(*dialog);
            }
        });
        probe->start(5);
    }

    std::unique_ptr<TqmPXLMForm> FForm;
    std::unique_ptr<TMsgBoxRecorder> FMsg;
    int FShown = 0;
};

PXLM_BOTH_BACKENDS(TLoadingWindowTest);

// PostgreSQL only: a statement held by a lock that another session keeps.
class TLoadingWindowPgTest : public TLoadingWindowTest
{
};
PXLM_PG_BACKENDS(TLoadingWindowPgTest);

// Another session holding every read of the runs back (ACCESS EXCLUSIVE) until told to let go,
// or for 30 s: then `TimedOut`.
class TRunsLock
{
public:
    explicit TRunsLock(const QString& conninfo)
        : FThread([this, conninfo] {
              TPgConnection db(conninfo);
              pgsetup::ActAsOwner(db);
              db.ExecScript("BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
              std::unique_lock lock(FMutex);
              FLocked = true;
              FChanged.notify_all();
              TimedOut =
                  !FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FLetGo; });
              db.ExecScript("COMMIT");
          })
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FLocked; });
    }
    ~TRunsLock() { LetGo(); }
    void LetGo()
    {
        {
            const std::lock_guard lock(FMutex);
            FLetGo = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
    }
    bool TimedOut = false;

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FLocked = false, FLetGo = false;
    std::thread FThread;
};

TEST_P(TLoadingWindowTest, ABigListShowsProgressCancelsKeepingTheRowsAndTheNextRefreshLoadsIt)
{
    OpenWindow();
    if (HasFatalFailure())
        return;
    AddRuns(kManyRuns);

    QString label;
    QThread* windowThread = QThread::currentThread();
    bool paintedMeanwhile = false;
    WhenDialogShows([&](QProgressDialog& dialog) {
        // The window's own events run while the list comes.
        paintedMeanwhile = QThread::currentThread() == windowThread;
        label = dialog.labelText();
        auto* cancel = dialog.findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    Refresh();
    EXPECT_TRUE(paintedMeanwhile);
    EXPECT_TRUE(label.contains(QStringLiteral("PXLM_list"))) << label.toStdString();
    EXPECT_EQ(WaitDialog(), nullptr);
    ASSERT_EQ(FMsg->Calls().size(), 1);
    EXPECT_TRUE(FMsg->Calls()[0].text.contains(QStringLiteral("已取消")))
        << FMsg->Calls()[0].text.toStdString();
    // What was shown stays; nothing of the cut answer does.
    EXPECT_EQ(Shown(), FShown);

    Refresh();
    EXPECT_EQ(FMsg->Calls().size(), 1) << FMsg->Calls().last().text.toStdString();
    EXPECT_EQ(Shown(), FShown + kManyRuns);
}

TEST_P(TLoadingWindowTest, ACallMadeWhileTheListComesWaitsForItAndBothAnswer)
{
    OpenWindow();
    if (HasFatalFailure())
        return;
    AddRuns(kManyRuns);
    int rc = 1;
    QString last, message;
    WhenDialogShows([&](QProgressDialog&) {
        // As a timer of the window would: the connection is the list's until it has come.
        QString result;
        rc = BussinessMethod(QStringLiteral("PXLM_lastchange"), QStringLiteral("<Params/>"), result,
                             message);
        last = result;
    });
    Refresh();
    EXPECT_EQ(rc, 0) << message.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("l_change"))) << last.toStdString();
    EXPECT_TRUE(FMsg->Calls().isEmpty()) << FMsg->Calls()[0].text.toStdString();
    EXPECT_EQ(Shown(), FShown + kManyRuns);
}

TEST_P(TLoadingWindowTest, AQuitWhileTheListComesStopsItAndTheConnectionServesTheNextCall)
{
    OpenWindow();
    if (HasFatalFailure())
        return;
    AddRuns(kManyRuns);
    // The application's end (the last window closed) ends every event loop at once.
    WhenDialogShows([](QProgressDialog&) { QCoreApplication::exit(0); });
    QTimer::singleShot(0, [this] { Refresh(); });
    QApplication::exec();
    EXPECT_EQ(Shown(), FShown);
    QString result, message;
    EXPECT_EQ(BussinessMethod(QStringLiteral("PXLM_lastchange"), QStringLiteral("<Params/>"),
                              result, message),
              0)
        << message.toStdString();
}

TEST_P(TLoadingWindowPgTest, CancelStopsAStatementThatWaitsOnTheDatabase)
{
    // A lock wait far longer than the test: only the cancel request can end the statement.
    auto desktop =
        TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Desktop(QStringLiteral("1"), Pooled()) +
                                  QStringLiteral(" options='-c lock_timeout=120s'"));
    QString message;
    ASSERT_TRUE(desktop->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    desktop->InstallAsProvider();
    OpenWindow();
    if (HasFatalFailure())
        return;
    TRunsLock lock(TPgTestDatabase::Get().Admin(Pooled()));
    WhenDialogShows([](QProgressDialog& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
    });
    Refresh();
    lock.LetGo();
    EXPECT_FALSE(lock.TimedOut) << "the list came back only once the lock went";
    ASSERT_EQ(FMsg->Calls().size(), 1);
    EXPECT_TRUE(FMsg->Calls()[0].text.contains(QStringLiteral("已取消")))
        << FMsg->Calls()[0].text.toStdString();
    EXPECT_EQ(Shown(), FShown);
    Refresh();
    EXPECT_EQ(FMsg->Calls().size(), 1) << FMsg->Calls().last().text.toStdString();
    EXPECT_EQ(Shown(), FShown);
    FForm.reset();
    TPxlmServer::RemoveProvider();
}

} // namespace
