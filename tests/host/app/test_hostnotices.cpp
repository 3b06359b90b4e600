// The main window's notices of its database: with reads on a streaming standby (--read-db), the
// standby stopped sends the reads to the primary and the window's status bar says so, once, in a
// line that never widens the window; the standby back, the bar says that too. The standby is the
// one scripts/with-pg.sh starts with PXLM_PG_STANDBY=1, stopped and started through
// PXLM_TEST_PG_STANDBY_CTL.
#include "hostsession.h"
#include "hostwindow.h"
#include "serverfixture.h"
#include "statusnoticelabel.h"

#include "qmini.h"
#include "qmservicewait.h"
#include "qmservicewaitdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

namespace {

// Drives a THostWindow over a session whose reads go to a standby, takes that standby away and
// brings it back, and counts how often the notice's text changes. SetUp seeds the primary on an
// owner connection and points the process-wide ini name into the temporary folder. The seeded runs
// reach the standby only by replication, so WaitForReplay has to come before the session opens and
// again after the restart. Each refresh clicks the module's own button, handles pending events and
// then compares the label's notice with the last one seen.
class THostNoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FCtl = qEnvironmentVariable("PXLM_TEST_PG_STANDBY_CTL");
        if (TestClusterConninfo().isEmpty() || FCtl.isEmpty())
            GTEST_SKIP() << "PXLM_TEST_PG_STANDBY_CTL is not set: no standby to stop here (run "
                            "scripts/with-pg.sh with PXLM_PG_STANDBY=1)";
        ASSERT_TRUE(TPgTestDatabase::Get().Error().isEmpty())
            << TPgTestDatabase::Get().Error().toStdString();
        TPgConnection admin(TPgTestDatabase::Get().Admin());
        pgsetup::ActAsOwner(admin);
        TDemoOptions options;
        options.Today = kDemoToday;
        options.Days = 30;
        options.RunCount = 400;
        demodata::Seed(admin, options);
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        InstallServiceWaitDialog();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well, so both resets have to work
        // when nothing was installed.
        RegisterServiceWaiter(nullptr);
        SetIniFilename({});
    }

    QString Standby(const QString& user = {}) const
    {
        QString c = qEnvironmentVariable("PXLM_TEST_PG_STANDBY") + QStringLiteral(" dbname=") +
                    TPgTestDatabase::Get().Name();
        if (!user.isEmpty())
            c += QStringLiteral(" user=") + user;
        return c;
    }
    // A string literal picks this overload, because the QString one above would need a
    // user-defined conversion. ASSERT_EQ returns from this helper only: a failing control command
    // marks the test failed, but the caller goes on.
    void Standby(const char* what)
    {
        ASSERT_EQ(QProcess::execute(FCtl, {QString::fromLatin1(what)}), 0) << what;
    }
    // Until the standby holds as many runs as the primary.
    void WaitForReplay()
    {
        TPgConnection primary(TPgTestDatabase::Get().Admin());
        pgsetup::ActAsOwner(primary);
        // The table has no schema here because ActAsOwner ran on this connection; the standby's
        // connection below goes without that call and names pxlm.runs in full.
        auto count = primary.Prepare("SELECT count(*) FROM runs");
        ASSERT_TRUE(count->Step());
        const qint64 runs = count->ColumnInt(0);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            try {
                // Connects anew in each round, since a standby that is still starting throws
                // TDbError, which counts as "not yet" until the 120 s are over.
                TPgConnection standby(Standby());
                auto there = standby.Prepare("SELECT count(*) FROM pxlm.runs");
                if (there->Step() && there->ColumnInt(0) == runs)
                    return;
            } catch (const TDbError&) {
                // Still starting.
            }
            ASSERT_LT(clock.elapsed(), 120000) << "the standby did not catch up in 120 s";
            QThread::msleep(50);
        }
    }

    QTemporaryDir FDir;
    QString FCtl;
};

TEST_F(THostNoticesTest, TheStatusBarSaysOnceThatReadsMovedToThePrimaryAndBackWithoutWidening)
{
    WaitForReplay();
    THostOptions host;
    host.DbPath = TPgTestDatabase::Get().Desktop(QStringLiteral("1"));
    host.ReadDbPath = Standby(pgsetup::DesktopRole(QStringLiteral("1")));
    THostSession session;
    QString error;
    ASSERT_TRUE(session.Open(host, &error)) << error.toStdString();
    ASSERT_NE(session.Server(), nullptr);
    // Kept below the 400 ms pause that follows the restart, so the refreshes after that pause come
    // later than the retry interval.
    session.Server()->SetReadRetryMs(300);
    THostWindow window;
    window.ShowNoticesOf(session);
    int shown = 0;
    QString last;
    auto* notice = window.findChild<TStatusNoticeLabel*>(TStatusNoticeLabel::kObjectName);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(window.OpenModule(QLatin1String(THostWindow::ModuleLibrary),
                                  QLatin1String(THostWindow::ModuleSection), &error))
        << error.toStdString();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.SelectAccountSet(4);
    // Taken once the window is exposed and an account set is chosen, so later differences come
    // from the notices and not from the first layout.
    const QSize size = window.size();
    EXPECT_FALSE(notice->isVisible());
    const auto refresh = [&] {
        window.ModuleWindow()->findChild<QToolButton*>(QStringLiteral("btnRefresh"))->click();
        QApplication::processEvents();
        // Compares texts, so the same notice set again on the next refresh does not count; four
        // refreshes with the standby stopped must give exactly one change.
        if (notice->Notice() != last) {
            last = notice->Notice();
            ++shown;
        }
    };

    Standby("stop");
    for (int i = 0; i < 4; ++i)
        refresh();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(last.contains(QStringLiteral("主库"))) << last.toStdString();
    // The reason is long: cut to the bar, whole in the tool tip, the window as it was.
    EXPECT_EQ(notice->toolTip(), last);
    EXPECT_TRUE(notice->text().endsWith(QChar(0x2026))) << notice->text().toStdString();
    EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->width());
    EXPECT_EQ(window.size(), size);
    EXPECT_LE(notice->geometry().right(), window.statusBar()->width());

    Standby("start");
    WaitForReplay();
    QThread::msleep(400);
    for (int i = 0; i < 3; ++i)
        refresh();
    // The count runs on from the first half: one change for the stop and one for the return.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(last.contains(QStringLiteral("已恢复"))) << last.toStdString();
    EXPECT_EQ(window.size(), size);
}

} // namespace
