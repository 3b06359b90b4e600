// The PostgreSQL side keeps no session state between transactions, so that it works the same
// straight and through PgBouncer in transaction pooling, where each transaction may meet another
// server connection, and one server connection serves many desktops in turn.
#include "serverfixture.h"

#include <libpq-fe.h>

#include <QSet>

namespace {

// ParseOptions needs no server.
TEST(PgConnection, OptionsOfTheConnectionStringBecomeSettings)
{
    using TSettings = std::vector<std::pair<QString, QString>>;
    struct TCase
    {
        const char* Options;
        bool Ok;
        TSettings Expected;
    };
    const TCase cases[] = {
        {"", true, {}},
        {"-c lock_timeout=2s", true, {{"lock_timeout", "2s"}}},
        {"-clock_timeout=2s  --statement-timeout=1min",
         true,
         {{"lock_timeout", "2s"}, {"statement_timeout", "1min"}}},
        {"-c application_name=a\\ b -c Work_Mem=8MB -c work_mem=16MB",
         true,
         {{"application_name", "a b"}, {"work_mem", "16MB"}}},
        {"-c my.setting=x", true, {{"my.setting", "x"}}},
        {"-c", false, {}},
        {"-c lock_timeout", false, {}},
        {"-B 100", false, {}},
        {"-c a;b=1", false, {}},
        {"-c 'x=1", false, {}},
    };
    for (const TCase& c : cases) {
        TSettings settings;
        QString error;
        EXPECT_EQ(TPgConnection::ParseOptions(c.Options, settings, &error), c.Ok) << c.Options;
        if (c.Ok)
            EXPECT_EQ(settings, c.Expected) << c.Options;
        else
            EXPECT_FALSE(error.isEmpty()) << c.Options;
    }
}

class TPoolingTest : public TServerTest
{
protected:
    TPgConnection& Pg(TPxlmServer& server) { return dynamic_cast<TPgConnection&>(server.Db()); }

    // A statement straight on the connection's session, outside everything our class does.
    static std::string Raw(TPgConnection& db, const char* sql)
    {
        PGresult* res = PQexec(db.Handle(), sql);
        const std::string out = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1
                                    ? std::string(PQgetvalue(res, 0, 0))
                                    : "error: " + std::string(PQerrorMessage(db.Handle()));
        PQclear(res);
        return out;
    }

    static std::string Setting(TDbConnection& db, const char* name)
    {
        auto stmt = db.Prepare("SELECT current_setting(?)");
        stmt->BindText(1, std::string_view(name));
        EXPECT_TRUE(stmt->Step());
        return stmt->ColumnText(0).toStdString();
    }
};

PXLM_PG_BACKENDS(TPoolingTest);

// What a call sets lives in its transaction: afterwards the server session has no prepared
// statement, and its path and timeouts are the server's defaults again.
TEST_P(TPoolingTest, NoStatementOrSettingOutlivesATransaction)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Call("PXLM_list", "<Params><FundID>1,2</FundID><sBegin>2026-06-01</sBegin>"
                                      "<sEnd>2026-06-30</sEnd></Params>")
                        .Ok());
        ASSERT_TRUE(
            Call("UserDefaultSetPub", "<Param module=\"ckyw_1\" key=\"池\" value=\"1,2\"/>").Ok());
    }
    TPgConnection& db = Pg(*FServer);
    EXPECT_EQ(Raw(db, "SELECT count(*) FROM pg_prepared_statements"), "0");
    EXPECT_EQ(Raw(db, "SHOW search_path"), "\"$user\", public");
    EXPECT_EQ(Raw(db, "SHOW lock_timeout"), "0");
    EXPECT_EQ(Raw(db, "SHOW statement_timeout"), "0");

    // Inside a transaction, and in the one a statement outside any gets of its own.
    for (bool own : {false, true}) {
        if (!own)
            db.Begin(TDbTransactionMode::Read);
        EXPECT_EQ(Setting(db, "search_path"), "pxlm") << own;
        EXPECT_EQ(Setting(db, "lock_timeout"), "5s") << own;
        EXPECT_EQ(Setting(db, "statement_timeout"), "1min") << own;
        if (!own)
            db.Commit();
    }
    EXPECT_EQ(Raw(db, "SHOW lock_timeout"), "0");
}

// The connection string's options hold in every transaction, though the pooler would refuse
// them at start-up; a setting the server refuses is told when connecting.
TEST_P(TPoolingTest, OptionsOfTheConnectionStringHoldInEveryTransaction)
{
    const QString base = TPgTestDatabase::Get().Desktop("2", Pooled());
    TPgConnection db(base + " options='-c lock_timeout=1500ms --statement-timeout=7s "
                            "-c work_mem=8MB'");
    for (int i = 0; i < 2; ++i) {
        TDbTransaction tx(db, TDbTransactionMode::Read);
        EXPECT_EQ(Setting(db, "lock_timeout"), "1500ms");
        EXPECT_EQ(Setting(db, "statement_timeout"), "7s");
        EXPECT_EQ(Setting(db, "work_mem"), "8MB");
        tx.Commit();
    }
    EXPECT_EQ(Raw(db, "SHOW work_mem"), "4MB");

    struct TCase
    {
        const char* Options;
        const char* Named;
    };
    const TCase refused[] = {
        {"-c lock_timeout=soon", "lock_timeout"},
        {"-c no_such_setting=1", "no_such_setting"},
        {"-B 100", "-B"},
    };
    for (const TCase& c : refused) {
        try {
            TPgConnection bad(base + " options='" + c.Options + "'");
            ADD_FAILURE() << c.Options << " was accepted";
        } catch (const TDbError& e) {
            EXPECT_TRUE(e.Message().contains(c.Named)) << e.Message().toStdString();
        }
    }
}

// Desktops of several users take turns on few server connections; each keeps his own role for
// the row-level security and sees his own settings only.
TEST_P(TPoolingTest, EveryDesktopKeepsItsOwnRoleOnSharedServerConnections)
{
    const QStringList users{"1", "2", "3", "1", "2", "3", "1", "1"};
    std::vector<std::unique_ptr<TPxlmServer>> desktops;
    for (const QString& user : users) {
        desktops.push_back(Session(user));
        ASSERT_TRUE(desktops.back());
    }
    for (size_t i = 0; i < desktops.size(); ++i)
        ASSERT_TRUE(
            CallService(
                *desktops[i], "UserDefaultSetPub",
                QStringLiteral("<Param module=\"池\" key=\"我\" value=\"%1\"/>").arg(users[int(i)]))
                .Ok());
    QSet<QString> backends;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < desktops.size(); ++i) {
            TPgConnection& db = Pg(*desktops[i]);
            EXPECT_EQ(db.SessionRole(), pgsetup::DesktopRole(users[int(i)]));
            const auto mine =
                CallService(*desktops[i], "UserDefaultGet", "<Param module=\"池\" key=\"我\"/>");
            ASSERT_TRUE(mine.Ok()) << mine.Message.toStdString();
            EXPECT_EQ(mine.Column("vc_value"), QStringList{users[int(i)]});
            const auto runs = CallService(*desktops[i], "PXLM_list",
                                          "<Params><FundID>1,26</FundID><sBegin>2026-06-01"
                                          "</sBegin><sEnd>2026-06-30</sEnd></Params>");
            ASSERT_TRUE(runs.Ok()) << runs.Message.toStdString();
            // User 3 holds no grant on account set 26.
            EXPECT_EQ(runs.Column("l_ztbh").contains("26"), users[int(i)] != "3");
            if (users[int(i)] == "1") {
                auto pid = db.Prepare("SELECT pg_backend_pid()");
                ASSERT_TRUE(pid->Step());
                backends.insert(pid->ColumnText(0));
            }
        }
    }
    // Four desktops of user 1: through the pooler they share its small pool.
    if (Pooled())
        EXPECT_LE(backends.size(), qEnvironmentVariableIntValue("PXLM_PGBOUNCER_POOL"));
    else
        EXPECT_EQ(backends.size(), 4);
}

} // namespace
