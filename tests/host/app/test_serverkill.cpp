// pxlm-server killed with -9 while `pxlm-host call --batch` stores through it, at points from the
// scope's begin to its last call: every trial leaves the store with none of the batch or all of
// it, never a part (on the SQLite file the dead server left mid-transaction), the command says
// which, and the next call works through the other instance on the same file.
#include "hostprocess.h"
#include "netserverprocess.h"
#include "sqliteconnection.h"

#include <QFile>
#include <QThread>

namespace {

constexpr int kCalls = 300;

class TServerKillTest : public THostProcessTest
{
protected:
    void SetUp() override
    {
        THostProcessTest::SetUp();
        if (!TNetServerProcess::Available())
            GTEST_SKIP() << TNetServerProcess::kUnavailable;
        ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
        QString error;
        ASSERT_TRUE(FKilled.Start(FDb, &error)) << error.toStdString();
        ASSERT_TRUE(FOther.Start(FDb, &error)) << error.toStdString();
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = HostEnvironment(FDir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("PXLM_PASSWORD"), TNetServerProcess::Password());
        return env;
    }
    QStringList Servers(const QString& urls) const
    {
        return {"--server", urls, "--ca", TNetServerProcess::Ca(), "--user", "1"};
    }
    // The batch of a trial: kCalls values, each marked with the trial.
    QString Batch(int trial)
    {
        const QString path = FDir.filePath(QStringLiteral("batch%1.txt").arg(trial));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < kCalls; ++i)
            f.write(QStringLiteral("UserDefaultSetPub <Param module=\"kill\" key=\"K%1\" "
                                   "value=\"试%2\"/>\n")
                        .arg(i)
                        .arg(trial)
                        .toUtf8());
        return path;
    }
    qint64 Stored(int trial)
    {
        TSqliteConnection db(FDb, false);
        auto stmt = db.Prepare("SELECT COUNT(*) FROM user_defaults WHERE vc_module = 'kill' AND "
                               "vc_value = ?");
        stmt->BindText(1, QStringLiteral("试%1").arg(trial));
        return stmt->Step() ? stmt->ColumnInt(0) : -1;
    }
    int Lines(const char* what)
    {
        QFile f(FKilled.RequestLog());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count(what));
    }

    TNetServerProcess FKilled, FOther;
};

TEST_F(TServerKillTest, BatchStoresAllOrNothingWhenItsServerIsKilledAndTheNextCallWorks)
{
    // Kill points: after the scope's begin, then after so many of its calls were answered.
    const int points[] = {0, 1, 40, 150, 299};
    int rerun = 0;
    for (int trial = 0; trial < int(std::size(points)); ++trial) {
        const int scopesBefore = Lines("service=scope");
        const int callsBefore = Lines("service=UserDefaultSetPub");
        QProcess host;
        host.setProcessEnvironment(Environment());
        host.setChildProcessModifier([] { ::setsid(); });
        host.start(HostProgram(), Servers(FKilled.Url() + u',' + FOther.Url()) +
                                      QStringList{"call", "--batch", Batch(trial)});
        ASSERT_TRUE(host.waitForStarted(10000));
        bool killed = false;
        for (int i = 0; i < 20000 && host.state() != QProcess::NotRunning; ++i) {
            if (Lines("service=scope") > scopesBefore &&
                Lines("service=UserDefaultSetPub") - callsBefore >= points[trial]) {
                FKilled.Kill();
                killed = true;
                break;
            }
            QThread::usleep(500);
        }
        ASSERT_TRUE(host.waitForFinished(60000));
        const int exit = host.exitCode();
        const QString said = QString::fromUtf8(host.readAllStandardError());
        const qint64 stored = Stored(trial);
        EXPECT_TRUE(stored == 0 || stored == kCalls) << "trial " << trial << ": " << stored;
        if (exit == 0) {
            EXPECT_EQ(stored, kCalls) << "trial " << trial;
        } else if (!said.contains(QStringLiteral("不能确定是否已保存"))) {
            EXPECT_EQ(stored, 0) << "trial " << trial << ": " << said.toStdString();
        }
        rerun += killed && exit == 0 && stored == kCalls;
        // The next call, through the instance that lives.
        const THostRun next =
            RunHost(Servers(FOther.Url()) + QStringList{"call", "UserDefaultGet",
                                                        "<Param module=\"kill\" key=\"K7\"/>"},
                    Environment(), {}, true);
        EXPECT_EQ(next.Exit, 0) << next.Err.toStdString();
        QString error;
        FKilled.Kill();
        ASSERT_TRUE(FKilled.Restart(&error)) << error.toStdString();
    }
    EXPECT_GT(rerun, 0) << "no batch went on through the other instance after a kill";
}

} // namespace
