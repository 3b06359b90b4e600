// A window's connection outlives its server session: when the session was ended (by an
// administrator, a restart of the server), the next call opens a new one and goes on; when the
// server has no connection left, the call says so in the window's words and the following call
// tries again, so the window works once there is room.
#include "serverfixture.h"

#include "enginesimulator.h"

#include <QProcess>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

namespace {

const QString kRuns = "<Params><FundID>1,2</FundID><sBegin>2026-06-01</sBegin>"
                      "<sEnd>2026-06-30</sEnd></Params>";

class TReconnectTest : public TServerTest
{
protected:
    TPgConnection& Pg(TPxlmServer& server) { return dynamic_cast<TPgConnection&>(server.Db()); }

    // Ends every server session of the user's role on this database (through the pooler: the
    // pooler's server connections), waiting until they are gone.
    void EndSessions(const QString& userCode)
    {
        TPgConnection admin(TPgTestDatabase::Get().Admin());
        auto stmt = admin.Prepare("SELECT count(pg_terminate_backend(pid, 10000)) FROM "
                                  "pg_stat_activity WHERE datname = current_database() AND "
                                  "usename = ?");
        stmt->BindText(1, pgsetup::DesktopRole(userCode));
        ASSERT_TRUE(stmt->Step());
        EXPECT_GT(stmt->ColumnInt(0), 0) << "no session of the user to end";
    }
    void SetConnectionLimit(int limit)
    {
        TPgConnection admin(TPgTestDatabase::Get().Admin());
        admin.ExecScript("ALTER DATABASE " + TPgTestDatabase::Get().Name().toStdString() +
                         " CONNECTION LIMIT " + std::to_string(limit));
    }
    // Through the pooler the first call may still meet the pooler's wait before it tries the
    // server again: a few calls, a short pause between them.
    // stop, start, restart of the test run's cluster, bouncer-stop and bouncer-start of its pooler.
    static void PgCtl(const char* what)
    {
        QProcess p;
        p.start(qEnvironmentVariable("PXLM_TEST_PG_CTL"), {what});
        EXPECT_TRUE(p.waitForFinished(90000));
        EXPECT_EQ(p.exitCode(), 0) << what << ": " << p.readAllStandardError().toStdString();
    }

    TCallResult CallUntilOk(TPxlmServer& server, int attempts)
    {
        TCallResult r;
        for (int i = 0; i < attempts; ++i) {
            r = CallService(server, "PXLM_list", kRuns);
            if (r.Ok())
                break;
            QThread::msleep(250);
        }
        return r;
    }
};

PXLM_PG_BACKENDS(TReconnectTest);

TEST_P(TReconnectTest, AnEndedSessionIsOpenedAgainByTheNextCall)
{
    const auto before = Call("PXLM_list", kRuns);
    ASSERT_TRUE(before.Ok()) << before.Message.toStdString();
    const QString token = FServer->Db().SessionToken();
    for (int round = 1; round <= 2; ++round) {
        EndSessions("1");
        const auto after = Call("PXLM_list", kRuns);
        ASSERT_TRUE(after.Ok()) << after.Message.toStdString();
        EXPECT_EQ(after.Xml, before.Xml);
        // Straight, the window's own session was ended; through the pooler only the pooler's,
        // which the pooler replaces by itself.
        if (!Pooled()) {
            EXPECT_EQ(Pg(*FServer).Reconnects(), round);
        }
    }
    // The value a desktop started writing stays his across a new session.
    EXPECT_EQ(FServer->Db().SessionToken(), token);
}

TEST_P(TReconnectTest, NoConnectionLeftIsToldAndTheWindowGoesOnOnceThereIsOne)
{
    ASSERT_TRUE(Call("PXLM_list", kRuns).Ok());
    // Room for nobody but the administrator, as when the desktops have used every connection.
    SetConnectionLimit(0);
    EndSessions("1");
    // Straight, the server's refusal; through the pooler, the pooler's that it cannot log in.
    const QStringList words =
        Pooled() ? QStringList{"连接池", "max_connections", "再操作一次"}
                 : QStringList{"没有空闲的连接", "PgBouncer", "max_connections", "再操作一次"};
    auto told = [&](const QString& message) {
        for (const QString& w : words)
            EXPECT_TRUE(message.contains(w)) << w.toStdString() << ": " << message.toStdString();
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = Call("PXLM_list", kRuns);
        ASSERT_FALSE(refused.Ok());
        told(refused.Message);
    }
    // A window opened meanwhile is told the same.
    try {
        TPgConnection late(TPgTestDatabase::Get().Desktop("2", Pooled()));
        ADD_FAILURE() << "a connection past the limit was served";
    } catch (const TDbError& e) {
        told(e.Message());
    }
    SetConnectionLimit(-1);
    const auto back = CallUntilOk(*FServer, Pooled() ? 20 : 1);
    EXPECT_TRUE(back.Ok()) << back.Message.toStdString();
}

// A session ended while a run list's rows are on their way, after the first piece of the
// answer went out and before the server fetched its last batch of rows: the call fails with
// the lost connection in the window's words, never as a shorter list, and the next call gives
// the whole list again.
TEST_P(TReconnectTest, ASessionEndedWhileTheRowsComeIsTheCallsErrorNotAShortList)
{
    DoubleRuns(2);
    QStringList ids;
    for (int id = 1; id <= 40; ++id)
        ids << QString::number(id);
    const QString allSets = "<Params><FundID>" + ids.join(',') +
                            "</FundID><sBegin>2026-06-01</sBegin><sEnd>2026-06-30</sEnd></Params>";
    const auto whole = Call("PXLM_list", allSets);
    ASSERT_TRUE(whole.Ok()) << whole.Message.toStdString();
    ASSERT_GT(whole.Count(), TPgConnection::kFetchRows);

    struct TCuttingSink : TAnswerSink
    {
        std::function<void()> Cut;
        qsizetype Bytes = 0;
        void Restart() override { Bytes = 0; }
        void Write(const char*, qsizetype size) override
        {
            if (Bytes == 0)
                Cut();
            Bytes += size;
        }
    } sink;
    sink.Cut = [&] { EndSessions("1"); };
    QString message;
    EXPECT_LT(FServer->Call("PXLM_list", allSets, sink, message), 0)
        << sink.Bytes << " of " << whole.Xml.size() << " bytes answered as a whole list";
    EXPECT_GT(sink.Bytes, 0);
    EXPECT_LT(sink.Bytes, whole.Xml.size());
    EXPECT_TRUE(message.contains(QStringLiteral("连接已断开")) &&
                message.contains(QStringLiteral("本次操作没有完成")))
        << message.toStdString();

    const auto again = Call("PXLM_list", allSets);
    ASSERT_TRUE(again.Ok()) << again.Message.toStdString();
    EXPECT_EQ(again.Xml, whole.Xml);
}

// A restart of the server, and a server that is down for a while. The cluster of the test run
// is restarted: this program runs alone (RUN_SERIAL).
TEST_P(TReconnectTest, TheWindowOutlivesARestartAndAStopOfTheServer)
{
    if (qEnvironmentVariable("PXLM_TEST_PG_CTL").isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG_CTL is not set: the cluster cannot be restarted here";
    ASSERT_TRUE(Call("PXLM_list", kRuns).Ok());
    PgCtl("restart");
    const auto afterRestart = CallUntilOk(*FServer, Pooled() ? 20 : 1);
    EXPECT_TRUE(afterRestart.Ok()) << afterRestart.Message.toStdString();

    PgCtl("stop");
    // Straight, each call tries to open the session again; through the pooler, the window's
    // connection to the pooler stays, and the pooler says it cannot reach the server.
    for (int attempt = 0; attempt < (Pooled() ? 1 : 2); ++attempt) {
        const auto down = Call("PXLM_list", kRuns);
        EXPECT_FALSE(down.Ok());
        EXPECT_TRUE(down.Message.contains(
            Pooled() ? QStringLiteral("连接池")
                     : QStringLiteral("重新连接没有成功，下一次操作时会再试")))
            << down.Message.toStdString();
    }
    PgCtl("start");
    const auto afterStart = CallUntilOk(*FServer, Pooled() ? 20 : 1);
    EXPECT_TRUE(afterStart.Ok()) << afterStart.Message.toStdString();
}

// The engine stand-in outlives a restart and a stop of the server, and through the pooler an
// outage of the pooler itself: it keeps its runs, goes on when the server is back, and leaves
// none running when it stops.
TEST_P(TReconnectTest, TheEngineStandInOutlivesOutagesAndLeavesNoRunBehind)
{
    if (qEnvironmentVariable("PXLM_TEST_PG_CTL").isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG_CTL is not set: the cluster cannot be restarted here";
    auto engine =
        TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Engine(Pooled()), TServerSession::Engine);
    TSimulationOptions options;
    options.RunsPerMinute = 600;
    options.FailPercent = 20;
    options.Funds = {1, 4, 26};
    options.Seconds = 9;
    options.BusinessDate = kDemoToday;
    options.EngineName = QStringLiteral("outage-%1").arg(Pooled() ? "pooled" : "direct");
    std::atomic<int> notices{0};
    options.OnNotice = [&notices](const QString&) { ++notices; };
    TSimulationSummary summary;
    std::thread run([&] { summary = TEngineSimulator(*engine, options, nullptr).Run(); });
    QThread::msleep(1500);
    if (Pooled()) {
        PgCtl("bouncer-stop");
        QThread::msleep(2500);
        PgCtl("bouncer-start");
    } else {
        PgCtl("restart");
        QThread::msleep(1000);
        PgCtl("stop");
        QThread::msleep(2500);
        PgCtl("start");
    }
    run.join();
    EXPECT_TRUE(summary.Error.isEmpty()) << summary.Error.toStdString();
    EXPECT_GE(summary.Outages, 1) << summary.Text().toStdString();
    EXPECT_GE(notices.load(), 2) << "the loss said once and the return";
    EXPECT_GT(summary.Started, 10);
    EXPECT_EQ(summary.Started,
              summary.Succeeded + summary.Failed + summary.Interrupted + summary.Dropped)
        << summary.Text().toStdString();
    TPgConnection admin(TPgTestDatabase::Get().Admin());
    pgsetup::ActAsOwner(admin);
    auto left = admin.Prepare("SELECT COUNT(*) FROM runs WHERE l_zt = 0 AND vc_engine = ?");
    left->BindText(1, options.EngineName);
    ASSERT_TRUE(left->Step());
    EXPECT_EQ(left->ColumnInt(0), 0) << "no run left running";
}

} // namespace
