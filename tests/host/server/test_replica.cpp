// Reads from a streaming standby: the run lists and the feed of changes come from the read
// connection, the user's settings and every write from the primary. The standby is the one
// scripts/with-pg.sh starts with PXLM_PG_STANDBY=1 (PXLM_TEST_PG_STANDBY); its replay is paused
// in the middle of each test, so that what the primary has and the standby lacks shows which
// of the two answered.
#include "followedlist.h"
#include "serverfixture.h"
#include "serverstartup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

QString StandbyConninfo()
{
    return qEnvironmentVariable("PXLM_TEST_PG_STANDBY");
}

QString ListParams(qint64 since = -1)
{
    QString p = QStringLiteral("<Params><FundID>4</FundID><sBegin>2026-06-01</sBegin>"
                               "<sEnd>2026-06-30</sEnd><sZzfs>99</sZzfs><sZT>99</sZT>");
    if (since >= 0)
        p += QStringLiteral("<sSince>%1</sSince>").arg(since);
    return p + QStringLiteral("</Params>");
}

class TReplicaTest : public TServerTest
{
protected:
    void SetUp() override
    {
        if (StandbyConninfo().isEmpty())
            GTEST_SKIP() << "PXLM_TEST_PG_STANDBY is not set: no standby for this run (run "
                            "scripts/with-pg.sh with PXLM_PG_STANDBY=1)";
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FPrimary = std::make_unique<TPgConnection>(TPgTestDatabase::Get().Admin());
        FStandby = std::make_unique<TPgConnection>(StandbyAdmin());
        WaitForReplay();
    }
    void TearDown() override
    {
        if (FStandby)
            FStandby->ExecScript("SELECT pg_wal_replay_resume()");
    }

    QString StandbyAdmin() const
    {
        return StandbyConninfo() + QStringLiteral(" dbname=") + TPgTestDatabase::Get().Name();
    }
    QString StandbyDesktop(const QString& userCode) const
    {
        return StandbyAdmin() + QStringLiteral(" user=") + pgsetup::DesktopRole(userCode);
    }
    // A desktop of user 1 reading from the standby as `readRole`'s user.
    std::unique_ptr<TPxlmServer> OpenWithReads(const QString& readUser, QString& message)
    {
        auto server = serverstartup::Open(TPgTestDatabase::Get().Desktop(QStringLiteral("1")),
                                          serverstartup::TOpenMode::Existing, &message,
                                          TServerSession::Desktop, StandbyDesktop(readUser));
        EXPECT_TRUE(server) << message.toStdString();
        return server;
    }
    // Until the standby has replayed every transaction the primary committed so far. The test
    // cluster commits without waiting for the flush (synchronous_commit=off), and the standby
    // only gets what is flushed: a commit that has returned may still sit in the primary's
    // buffers, past its write position, while the WAL writer sends the full pages before it.
    // So one transaction that does wait for its flush pushes out every record before it, and
    // the standby must replay up to the flush position read after it. (A transaction that wrote
    // nothing but its commit record never waits for the flush: this one writes a message.)
    void WaitForReplay()
    {
        FPrimary->ExecScript("SET synchronous_commit = on");
        FPrimary->ExecScript("SELECT pg_logical_emit_message(true, 'pxlm_test', 'replay mark')");
        auto lsn = FPrimary->Prepare("SELECT pg_current_wal_flush_lsn()::text");
        ASSERT_TRUE(lsn->Step());
        const QString target = lsn->ColumnText(0);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            auto done = FStandby->Prepare(
                "SELECT pg_last_wal_replay_lsn() >= ?::pg_lsn, pg_last_wal_replay_lsn()::text, "
                "pg_last_wal_receive_lsn()::text");
            done->BindText(1, target);
            ASSERT_TRUE(done->Step());
            if (done->ColumnInt(0) != 0)
                return;
            // Far beyond any lag of a loaded machine under the sanitizers.
            ASSERT_LT(clock.elapsed(), 120000)
                << "the standby did not replay up to the primary's " << target.toStdString()
                << " in 120 s: replayed " << done->ColumnText(1).toStdString() << ", received "
                << done->ColumnText(2).toStdString();
            QThread::msleep(20);
        }
    }
    static qint64 LastChange(TPxlmServer& server)
    {
        const TCallResult r = CallService(server, "PXLM_lastchange", {});
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Count() == 1 ? r.Rows->ValueAt(0, r.Rows->FieldIndex("l_change")).toLongLong()
                              : -1;
    }

    std::unique_ptr<TPgConnection> FPrimary;
    std::unique_ptr<TPgConnection> FStandby;
};

INSTANTIATE_TEST_SUITE_P(Backends, TReplicaTest, ::testing::Values(TBackend::Postgres),
                         BackendName);

TEST_P(TReplicaTest, ListsAndChangesComeFromTheStandbySettingsAndWritesFromThePrimary)
{
    QString message;
    auto server = OpenWithReads(QStringLiteral("1"), message);
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    {
        auto recovery = server->ReadDb()->Prepare("SELECT pg_is_in_recovery()");
        ASSERT_TRUE(recovery->Step());
        EXPECT_EQ(recovery->ColumnText(0), QStringLiteral("t"))
            << "the read connection is no standby";
    }
    const qint64 before = LastChange(*server);
    const TCallResult first = CallService(*server, "PXLM_list", ListParams());
    ASSERT_TRUE(first.Ok()) << first.Message.toStdString();
    const int listed = first.Count();
    ASSERT_GT(listed, 0);
    const QByteArray overview = CallService(*server, "PXLM_overview", ListParams()).Xml;

    FStandby->ExecScript("SELECT pg_wal_replay_pause()");
    auto engine = Engine();
    const TCallResult started =
        CallService(*engine, "PXLM_RunStart",
                    "<Params><FundID>4</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs></Params>");
    ASSERT_TRUE(started.Ok()) << started.Message.toStdString();

    // The primary has the run; the standby, paused, does not: the reads come from the standby.
    auto primaryOnly = Session(QStringLiteral("1"));
    EXPECT_EQ(CallService(*primaryOnly, "PXLM_list", ListParams()).Count(), listed + 1);
    EXPECT_EQ(CallService(*server, "PXLM_list", ListParams()).Count(), listed);
    EXPECT_EQ(LastChange(*server), before);
    EXPECT_NE(CallService(*primaryOnly, "PXLM_overview", ListParams()).Xml, overview);
    EXPECT_EQ(CallService(*server, "PXLM_overview", ListParams()).Xml, overview);
    const TCallResult lagging = CallService(*server, "PXLM_changes", ListParams(before));
    ASSERT_TRUE(lagging.Ok()) << lagging.Message.toStdString();
    EXPECT_EQ(lagging.Count(), 1) << "only the head: the standby has nothing newer";

    // A save goes to the primary (the standby refuses every write) and reads back at once
    // although the standby has not replayed it.
    const TCallResult saved =
        CallService(*server, "UserDefaultSetPub",
                    "<Param module=\"ckyw_1\" key=\"GroupOrder\" value=\"刚保存,货币类\"/>");
    ASSERT_TRUE(saved.Ok()) << saved.Message.toStdString();
    const TCallResult readBack =
        CallService(*server, "UserDefaultGet", "<Param module=\"ckyw_1\" key=\"GroupOrder\"/>");
    ASSERT_TRUE(readBack.Ok()) << readBack.Message.toStdString();
    EXPECT_EQ(readBack.Column("vc_value"), QStringList{QStringLiteral("刚保存,货币类")});
    const TCallResult duplicates = CallService(*server, "CheckUserDefaultGet",
                                               "<Param module=\"ckyw_1\" key=\"GroupOrder\"/>");
    EXPECT_TRUE(duplicates.Ok()) << duplicates.Message.toStdString();

    // Once the standby catches up, the next poll has the change it missed.
    FStandby->ExecScript("SELECT pg_wal_replay_resume()");
    WaitForReplay();
    const qint64 after =
        started.Rows->ValueAt(0, started.Rows->FieldIndex("l_change")).toLongLong();
    EXPECT_EQ(LastChange(*server), after);
    const TCallResult caught = CallService(*server, "PXLM_changes", ListParams(before));
    ASSERT_TRUE(caught.Ok()) << caught.Message.toStdString();
    EXPECT_EQ(caught.Column("l_change").mid(1), QStringList{QString::number(after)});
    EXPECT_EQ(CallService(*server, "PXLM_list", ListParams()).Count(), listed + 1);
}

// A write never runs on the read connection: inside a scope even a list goes to the primary,
// and the read connection refuses to open a writing transaction.
TEST_P(TReplicaTest, WritesAndScopesNeverUseTheReadConnection)
{
    QString message;
    auto server = OpenWithReads(QStringLiteral("1"), message);
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    FStandby->ExecScript("SELECT pg_wal_replay_pause()");
    const qint64 before = LastChange(*server);
    auto engine = Engine();
    const TCallResult started =
        CallService(*engine, "PXLM_RunStart",
                    "<Params><FundID>4</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs></Params>");
    ASSERT_TRUE(started.Ok()) << started.Message.toStdString();
    const qint64 after =
        started.Rows->ValueAt(0, started.Rows->FieldIndex("l_change")).toLongLong();
    ASSERT_GT(after, before);
    EXPECT_EQ(LastChange(*server), before);
    ASSERT_TRUE(server->BeginScope(message)) << message.toStdString();
    EXPECT_EQ(LastChange(*server), after);
    EXPECT_TRUE(server->CommitScope(message)) << message.toStdString();
    EXPECT_FALSE(server->ListenForChanges()) << "notices from the primary would outrun the standby";

    for (TDbTransactionMode mode : {TDbTransactionMode::Write, TDbTransactionMode::Ordered}) {
        try {
            server->ReadDb()->Begin(mode);
            ADD_FAILURE() << "a writing transaction opened on the read connection";
        } catch (const TDbError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("只能查询"))) << e.what();
        }
        EXPECT_FALSE(server->ReadDb()->InTransaction());
    }
}

// The read connection must be the same role on the same database: else the row-level security
// would show another user's runs as his.
TEST_P(TReplicaTest, AReadConnectionOfAnotherRoleIsRefused)
{
    QString message;
    auto server = OpenWithReads(QStringLiteral("2"), message);
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->LogIn(QStringLiteral("1"), message));
    EXPECT_TRUE(message.contains(QStringLiteral("--read-db"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("pxlm_u2"))) << message.toStdString();
    QByteArray answer;
    EXPECT_LT(server->Call("PXLM_list", ListParams(), answer, message), 0) << "not logged in";
}

// The way it goes in a department: engines report on the primary at full speed, now and then
// the runs are seeded afresh and a grant changes, while windows read from the standby, each
// following the feed and now and then refreshing as the window does (the highest number, then
// the list). Once the standby has caught up, the next poll of every window must hold exactly
// what a fresh list holds.
TEST_P(TReplicaTest, WindowsFollowingTheStandbyMissNothingWhileEnginesWriteOnThePrimary)
{
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0}, seeds{0};
    std::vector<std::thread> writers;
    for (int e = 0; e < 2; ++e)
        writers.emplace_back([&, e] {
            auto engine =
                TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Engine(), TServerSession::Engine);
            QRandomGenerator rng(quint32(17 + e));
            const QStringList sets{"1", "4", "7", "12", "26"};
            std::vector<qint64> running;
            while (!stop.load()) {
                QByteArray xml;
                QString message;
                const int pick = int(rng.bounded(10));
                if (running.empty() || pick < 3) {
                    const QString params = Params({{"FundID", sets[rng.bounded(sets.size())]},
                                                   {"sYwrq", "2026-06-30"},
                                                   {"sZzfs", "2"}});
                    std::shared_ptr<TRecordset> rs;
                    if (engine->Call("PXLM_RunStart", params, xml, message) >= 0 &&
                        XmlToRecordSet(xml, rs) && rs && rs->StorageRowCount() == 1)
                        running.push_back(rs->IntAt(0, rs->FieldIndex("l_id")));
                } else {
                    const size_t at = size_t(rng.bounded(int(running.size())));
                    const bool end = pick >= 7;
                    const QString params = end ? Params({{"RunID", QString::number(running[at])},
                                                         {"sZT", pick == 9 ? "2" : "1"}})
                                               : Params({{"RunID", QString::number(running[at])},
                                                         {"sStep", "凭证入库"}});
                    const bool ok = engine->Call(end ? "PXLM_RunFinish" : "PXLM_RunStep", params,
                                                 xml, message) >= 0;
                    // Gone with a seed, or ended: no longer this engine's to report.
                    if (end || !ok)
                        running.erase(running.begin() + qsizetype(at));
                }
                ++reports;
                QThread::usleep(500);
            }
        });
    // The standby lags now and then, as under load: its replay stops for a while.
    writers.emplace_back([&] {
        TPgConnection standby(StandbyAdmin());
        for (int round = 0; !stop.load(); ++round) {
            QThread::msleep(450);
            standby.ExecScript(round % 2 ? "SELECT pg_wal_replay_resume()"
                                         : "SELECT pg_wal_replay_pause()");
        }
        standby.ExecScript("SELECT pg_wal_replay_resume()");
    });
    writers.emplace_back([&] {
        TPgConnection admin(TPgTestDatabase::Get().Admin());
        pgsetup::ActAsOwner(admin);
        TDemoOptions options;
        options.Today = kDemoToday;
        options.Days = 30;
        options.RunCount = 1500;
        for (int round = 0; !stop.load(); ++round) {
            QThread::msleep(700);
            try {
                // Seeds in the first half only: a whole list after one makes good whatever a
                // window got wrong before.
                if (round % 4 == 3 && round < 6) {
                    RetryConflicts([&] { demodata::Seed(admin, options); });
                    ++seeds;
                } else {
                    admin.ExecScript(round % 2 ? "UPDATE grants SET l_rights = 7 WHERE l_user = 1 "
                                                 "AND l_ztbh = 7"
                                               : "UPDATE grants SET l_rights = 0 WHERE l_user = 1 "
                                                 "AND l_ztbh = 7");
                }
            } catch (const TDbError&) {
                // A seed that lost its race with an engine: the next round tries again.
            }
        }
    });

    struct TWindow
    {
        TFollowedList List;
        std::unique_ptr<TPxlmServer> Server;
        QStringList Trace;
    };
    std::vector<TWindow> windows;
    for (const auto& [funds, state] : {std::pair{"1,4,7", "99"}, std::pair{"4", "0"},
                                       std::pair{"1,4,7,12,26", "2"}, std::pair{"7,12", "1"}}) {
        QString message;
        TWindow w{TFollowedList(QString::fromLatin1(funds), QString::fromLatin1(state)),
                  OpenWithReads(QStringLiteral("1"), message),
                  {}};
        ASSERT_TRUE(w.Server);
        ASSERT_TRUE(w.Server->LogIn(QStringLiteral("1"), message)) << message.toStdString();
        windows.push_back(std::move(w));
    }
    QRandomGenerator rng(4242);
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        TWindow& w = windows[size_t(rng.bounded(int(windows.size())))];
        QString message;
        // A user refreshes now and then; the feed does the rest.
        const bool reload = rng.bounded(50) == 0;
        const bool ok =
            reload ? w.List.Reload(*w.Server, &message) : w.List.Follow(*w.Server, &message);
        if (!ok)
            ++failed; // a window says so and tries again
        w.Trace << QStringLiteral("%1 → %2%3")
                       .arg(reload ? "refresh" : "follow")
                       .arg(w.List.Held())
                       .arg(ok ? QString() : QStringLiteral(" failed: ") + message.left(80));
        QThread::msleep(5);
    }
    stop.store(true);
    for (std::thread& t : writers)
        t.join();
    // The grant ends as it began.
    Admin().ExecScript("UPDATE grants SET l_rights = 7 WHERE l_user = 1 AND l_ztbh = 7");
    EXPECT_GT(reports.load(), 200);
    EXPECT_GT(seeds.load(), 0);
    WaitForReplay();

    auto primary = Session(QStringLiteral("1"));
    for (TWindow& w : windows) {
        QString message;
        ASSERT_TRUE(w.List.Follow(*w.Server, &message)) << message.toStdString();
        EXPECT_EQ(w.List.Difference(*primary), QString())
            << w.List.Filter().toStdString() << "\n"
            << w.Trace.mid(std::max<qsizetype>(0, w.Trace.size() - 12)).join(u'\n').toStdString();
    }
    std::printf("%d reports, %d seeds, %d failed reads from the standby\n", reports.load(),
                seeds.load(), failed);
}

// A standby that stops does not stop the window: the reads go to the primary with one notice, a
// window still opens, and they go back to the standby once it is up again and has caught up.
TEST_P(TReplicaTest, AStoppedStandbyFallsBackToThePrimaryAndItsReturnIsTakenUp)
{
    const QString ctl = qEnvironmentVariable("PXLM_TEST_PG_STANDBY_CTL");
    if (ctl.isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG_STANDBY_CTL is not set: the standby cannot be stopped here";
    const auto standby = [&](const char* what) {
        ASSERT_EQ(QProcess::execute(ctl, {QString::fromLatin1(what)}), 0) << what;
    };
    QStringList notices;
    const auto open = [&] {
        QString message;
        auto server = OpenWithReads(QStringLiteral("1"), message);
        if (server) {
            server->OnReadNotice = [&](const QString& text) { notices << text; };
            server->SetReadRetryMs(300);
        }
        return server;
    };
    const auto onStandby = [](TPxlmServer& server) {
        // What answered the last read: the standby is in recovery, the primary is not.
        return server.ReadDb() && !server.ReadsOnMain();
    };
    QString message;
    auto server = open();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    const int listed = CallService(*server, "PXLM_list", ListParams()).Count();
    ASSERT_TRUE(onStandby(*server));

    FStandby.reset();
    standby("stop");
    auto engine = Engine();
    ASSERT_TRUE(CallService(*engine, "PXLM_RunStart",
                            "<Params><FundID>4</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs>"
                            "</Params>")
                    .Ok());
    // Every read is answered, by the primary, and it says so once.
    for (int i = 0; i < 5; ++i) {
        const TCallResult r = CallService(*server, "PXLM_list", ListParams());
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(r.Count(), listed + 1);
        EXPECT_TRUE(CallService(*server, "PXLM_lastchange", {}).Ok());
        QThread::msleep(100);
    }
    EXPECT_TRUE(server->ReadsOnMain());
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("主库"))) << notices[0].toStdString();
    // A window opened meanwhile opens and reads.
    auto later = open();
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    EXPECT_EQ(CallService(*later, "PXLM_list", ListParams()).Count(), listed + 1);

    standby("start");
    FStandby = std::make_unique<TPgConnection>(StandbyAdmin());
    WaitForReplay();
    QThread::msleep(400);
    for (TPxlmServer* s : {server.get(), later.get()}) {
        const TCallResult r = CallService(*s, "PXLM_list", ListParams());
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(r.Count(), listed + 1);
        EXPECT_TRUE(onStandby(*s)) << "reads did not go back to the standby";
        auto recovery = s->ReadDb()->Prepare("SELECT pg_is_in_recovery()");
        ASSERT_TRUE(recovery->Step());
        EXPECT_EQ(recovery->ColumnText(0), QStringLiteral("t"));
    }
    EXPECT_TRUE(notices.last().contains(QStringLiteral("已恢复")))
        << notices.join(u'\n').toStdString();
}

} // namespace
