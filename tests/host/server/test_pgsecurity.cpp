// The shared server enforces the grants itself: a user connected with his own role through psql
// reads and changes only what the services would let him. Also the connection layer's own rules
// (placeholders, passwords kept out of texts), which need no cluster.
#include "serverfixture.h"

#include <QElapsedTimer>

#include <QProcess>

namespace {

TEST(PgConnection, PlaceholdersAreRewrittenOutsideLiteralsNamesAndComments)
{
    struct TCase
    {
        const char* Sql;
        const char* Expected;
        int Count;
    };
    const TCase cases[] = {
        {"SELECT ? , ?", "SELECT $1 , $2", 2},
        {"SELECT '?', ? -- why?\n, ?", "SELECT '?', $1 -- why?\n, $2", 2},
        {"SELECT 'it''s ?', \"a?\"\"b\", ?", "SELECT 'it''s ?', \"a?\"\"b\", $1", 1},
        {"SELECT E'\\'?', ?", "SELECT E'\\'?', $1", 1},
        {"SELECT /* ? /* ? */ ? */ ?", "SELECT /* ? /* ? */ ? */ $1", 1},
        {"SELECT $$ ? $$, $t$ '?' $t$, ?", "SELECT $$ ? $$, $t$ '?' $t$, $1", 1},
        {"SELECT x FROM t WHERE a=?AND b=?", "SELECT x FROM t WHERE a=$1AND b=$2", 2},
        {"SELECT 'unclosed ?", "SELECT 'unclosed ?", 0},
    };
    for (const TCase& c : cases) {
        int count = -1;
        EXPECT_EQ(TPgConnection::TranslatePlaceholders(c.Sql, &count), c.Expected) << c.Sql;
        EXPECT_EQ(count, c.Count) << c.Sql;
    }
}

TEST(PgConnection, PasswordsNeverShowInConnectionTexts)
{
    const QString withPassword[] = {
        "host=db.example port=5432 dbname=pxlm user=u1 password=s3cret",
        "postgresql://u1:s3cret@db.example:5432/pxlm",
        "host=db.example password='s3 cret' dbname=pxlm",
    };
    for (const QString& c : withPassword) {
        EXPECT_TRUE(TPgConnection::IsConninfo(c));
        EXPECT_TRUE(TPgConnection::HasPassword(c)) << c.toStdString();
        const QString shown = TPgConnection::Redacted(c);
        EXPECT_FALSE(shown.contains("s3")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("pxlm")) << shown.toStdString();
    }
    EXPECT_FALSE(TPgConnection::HasPassword("host=db.example dbname=pxlm"));
    EXPECT_FALSE(TPgConnection::IsConninfo("/var/lib/pxlm/pxlm.sqlite"));
    EXPECT_FALSE(TPgConnection::Redacted("host='unclosed password=s3cret").contains("s3"));

    // A failed connection's message carries no password either.
    try {
        TPgConnection db("host=127.0.0.1 port=1 dbname=pxlm user=u1 password=s3cret "
                         "connect_timeout=2");
        ADD_FAILURE() << "connected to port 1";
    } catch (const TDbError& e) {
        EXPECT_FALSE(e.Message().contains("s3cret")) << e.Message().toStdString();
    }
}

class TPgSecurityTest : public TServerTest
{
protected:
    struct TPsql
    {
        int Exit = -1;
        QString Out, Err;
    };
    // psql as the given user's own role; the password comes from the cluster's password file.
    TPsql Psql(const QString& userCode, const QString& sql)
    {
        return PsqlAt(TPgTestDatabase::Get().Desktop(userCode, Pooled()), sql);
    }
    TPsql PsqlAt(const QString& conninfo, const QString& sql)
    {
        QProcess p;
        p.start("psql", {"-X", "-At", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        TPsql r;
        r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        r.Err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return r;
    }
};

PXLM_PG_BACKENDS(TPgSecurityTest);

TEST_P(TPgSecurityTest, AUserSeesOnlyHisOwnSettingsAndTheRunsHeHoldsAGrantOn)
{
    // User 3 holds grants on account sets 1 to 19; user 1 has categories of his own.
    ASSERT_GT(Scalar("SELECT COUNT(*) FROM runs WHERE l_ztbh = 26"), 0);
    ASSERT_GT(Scalar("SELECT COUNT(*) FROM user_defaults WHERE l_user = 1"), 0);
    const QString mine =
        QString::number(Scalar("SELECT COUNT(*) FROM user_defaults WHERE l_user = 3"));
    struct TCase
    {
        const char* Sql;
        QString Expected;
    };
    const TCase cases[] = {
        {"SELECT count(*) FROM pxlm.user_defaults WHERE l_user <> 3", "0"},
        {"SELECT count(*) FROM pxlm.user_defaults", mine},
        {"SELECT count(*) FROM pxlm.runs WHERE l_ztbh = 26", "0"},
        {"SELECT count(DISTINCT l_ztbh) FROM pxlm.runs", "19"},
        {"SELECT count(*) FROM pxlm.account_sets WHERE vc_ztlx <> '3'", "19"},
        {"SELECT count(*) FROM pxlm.grants WHERE l_user <> 3", "0"},
        {"SELECT count(*) FROM pxlm.account_group_members WHERE l_ztbh = 26", "0"},
        // A view of his own runs with his rights, not its maker's.
        {"CREATE TEMP VIEW v AS SELECT * FROM pxlm.runs; SELECT count(*) FROM v WHERE l_ztbh = 26",
         "0"},
        // The network server's setting of the user it acts for is honoured for its own role
        // only: a desktop naming another user stays himself.
        {"SET pxlm.acting_user = '1'; SELECT count(*) FROM pxlm.runs WHERE l_ztbh = 26", "0"},
        {"SELECT set_config('pxlm.acting_user', '1', false); "
         "SELECT count(*) FROM pxlm.user_defaults WHERE l_user <> 3",
         "0"},
        // The settings functions act for him whatever he asks.
        {"SELECT pxlm.user_default_delete('ckyw_1', vc_key) FROM pxlm.user_defaults "
         "WHERE false; SELECT count(*) FROM pxlm.user_defaults",
         mine},
    };
    for (const TCase& c : cases) {
        const TPsql r = Psql("3", c.Sql);
        EXPECT_EQ(r.Exit, 0) << c.Sql << ": " << r.Err.toStdString();
        EXPECT_EQ(r.Out.split('\n').last(), c.Expected) << c.Sql;
    }
    // Who may log in to the network server, and its sessions, are the server's alone.
    for (const char* sql :
         {"SELECT count(*) FROM pxlm.server_accounts", "SELECT count(*) FROM pxlm.server_sessions"})
        EXPECT_NE(Psql("3", sql).Exit, 0) << sql;
    EXPECT_GT(Scalar("SELECT COUNT(*) FROM user_defaults WHERE l_user = 1 AND vc_value <> 'x'"), 0);
    EXPECT_EQ(Psql("1", "SELECT count(*) FROM pxlm.runs WHERE l_ztbh = 26").Out,
              QString::number(Scalar("SELECT COUNT(*) FROM runs WHERE l_ztbh = 26")))
        << "user 1 holds a grant on 26";
}

TEST_P(TPgSecurityTest, AUserCannotWriteForOthersNorLiftThePolicies)
{
    const qint64 before = Scalar("SELECT COUNT(*) FROM user_defaults");
    struct TCase
    {
        const char* Sql;
        const char* Error;
    };
    const TCase cases[] = {
        // Settings are written through the owner's functions only.
        {"INSERT INTO pxlm.user_defaults (l_user, vc_module, vc_key, l_chunk, vc_value) "
         "VALUES (1, 'ckyw_1', 'x', 1, '1')",
         "permission denied"},
        {"UPDATE pxlm.user_defaults SET l_user = 1 WHERE l_user = 3", "permission denied"},
        {"DELETE FROM pxlm.user_defaults WHERE l_user = 1", "permission denied"},
        {"SELECT pxlm.session_user_id()", "permission denied"},
        {"UPDATE pxlm.grants SET l_rights = 7", "permission denied"},
        {"INSERT INTO pxlm.grants (l_user, l_ztbh, l_rights) VALUES (3, 26, 7)",
         "permission denied"},
        {"UPDATE pxlm.users SET vc_dbrole = 'pxlm_u3' WHERE l_id = 1", "permission denied"},
        {"DELETE FROM pxlm.runs", "permission denied"},
        {"ALTER TABLE pxlm.runs DISABLE ROW LEVEL SECURITY", "must be owner"},
        {"ALTER TABLE pxlm.user_defaults NO FORCE ROW LEVEL SECURITY", "must be owner"},
        {"SET ROLE pxlm_owner", "permission denied"},
        {"SET ROLE pxlm_u1", "permission denied"},
        {"CREATE FUNCTION pxlm.f() RETURNS int LANGUAGE sql AS 'SELECT 1'", "permission denied"},
        {"CREATE VIEW pxlm.v AS SELECT 1", "permission denied"},
    };
    for (const TCase& c : cases) {
        const TPsql r = Psql("3", c.Sql);
        EXPECT_NE(r.Exit, 0) << c.Sql;
        EXPECT_TRUE(r.Err.contains(c.Error)) << c.Sql << ": " << r.Err.toStdString();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults"), before);
    // What the functions write is his own, under his own user.
    const TPsql own = Psql("3", "SELECT pxlm.user_default_write('ckyw_1', '自己', 1, '7', 'psql');"
                                "SELECT pxlm.user_default_delete('ckyw_1', 'DefaultFund')");
    EXPECT_EQ(own.Exit, 0) << own.Err.toStdString();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_key = '自己' AND l_user = 3"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_key = '自己'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_key = 'DefaultFund' AND "
                     "l_user <> 3"),
              Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_key = 'DefaultFund'"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM grants WHERE l_user = 3 AND l_rights = 7"), 0);

    // The service layer goes by the role too: user 3's desktop cannot log in as user 1.
    auto desktop = Connect("3");
    QString message;
    EXPECT_FALSE(desktop->LogIn("1", message));
    EXPECT_TRUE(message.contains("pxlm_u3")) << message.toStdString();
    EXPECT_TRUE(desktop->LogIn("", message)) << message.toStdString();
    EXPECT_EQ(desktop->UserCode(), "3");
}

// What the set-up leaves: every table of ours owned by the owner role with forced row-level
// security, no function or view that runs with anybody else's rights, desktop roles that can
// neither bypass policies nor act as the owner.
TEST_P(TPgSecurityTest, SetupLeavesNoWayAroundThePolicies)
{
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE n.nspname = 'pxlm' AND c.relkind = 'r' AND "
                     "c.relname <> 'pxlm_schema' AND NOT (c.relrowsecurity AND "
                     "c.relforcerowsecurity)"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'pxlm' AND tableowner <> "
                     "'pxlm_owner'"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'pxlm'"), 16);
    // Functions that run with the owner's rights: owned by it, with a fixed search path, never
    // callable by PUBLIC; a desktop may call only the settings functions, the clock and the
    // mapping of its session to its user (which its policies read), the
    // engine only its report and lease functions.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                     "WHERE n.nspname = 'pxlm' AND p.prosecdef AND NOT (pg_get_userbyid(p.proowner) "
                     "= 'pxlm_owner' AND p.proconfig = ARRAY['search_path=pxlm, pg_temp'])"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                     "WHERE n.nspname = 'pxlm' AND EXISTS (SELECT 1 FROM aclexplode(coalesce("
                     "p.proacl, acldefault('f', p.proowner))) a WHERE a.grantee = 0)"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                     "WHERE n.nspname = 'pxlm' AND (has_function_privilege('pxlm_desktop', p.oid, "
                     "'EXECUTE') OR has_function_privilege('pxlm_u3', p.oid, 'EXECUTE')) AND "
                     "p.proname NOT IN ('user_default_write', 'user_default_delete', 'now_text', "
                     "'acting_user_id', 'rerun_request')"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                     "WHERE n.nspname = 'pxlm' AND has_function_privilege('pxlm_engine', p.oid, "
                     "'EXECUTE') AND p.proname <> 'now_text'"),
              7);
    // No write right on any table.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE n.nspname = 'pxlm' AND has_table_privilege("
                     "'pxlm_desktop', c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, "
                     "TRIGGER')"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE n.nspname = 'pxlm' AND c.relkind IN ('v', 'm') AND NOT "
                     "coalesce('security_invoker=true' = ANY (c.reloptions), false)"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_roles WHERE rolname LIKE 'pxlm\\_%' AND (rolsuper OR "
                     "rolbypassrls OR rolcreaterole OR rolcreatedb)"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_roles WHERE rolname IN ('pxlm_owner', "
                     "'pxlm_desktop', 'pxlm_engine') AND rolcanlogin"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                     "JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = 'pxlm_owner' AND "
                     "r.rolname LIKE 'pxlm\\_u%'"),
              0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users WHERE vc_dbrole = 'pxlm_u' || vc_code"), 3);

    // Running the set-up again changes nothing and fails nowhere.
    TPgConnection admin(TPgTestDatabase::Get().Admin(Pooled()));
    QStringList log;
    pgsetup::Setup(admin, log);
    EXPECT_EQ(log.filter(QStringLiteral("已建立")).size(), 0) << log.join('\n').toStdString();
}

// The engine's role runs the two report functions and reaches nothing else; desktops cannot
// report, nor change the counter of changes.
TEST_P(TPgSecurityTest, TheEngineRoleOnlyReportsAndDesktopsCannotReport)
{
    const QString engine = TPgTestDatabase::Get().Engine();
    const qint64 runs = Scalar("SELECT COUNT(*) FROM runs");
    struct TCase
    {
        const char* Sql;
        const char* Error; // null: allowed, the last line of output starts with Expected
        const char* Expected;
    };
    const TCase cases[] = {
        {"SELECT count(*) FROM pxlm.runs", "permission denied", nullptr},
        {"SELECT count(*) FROM pxlm.user_defaults", "permission denied", nullptr},
        {"SELECT count(*) FROM pxlm.grants", "permission denied", nullptr},
        {"SELECT count(*) FROM pxlm.users", "permission denied", nullptr},
        {"SELECT count(*) FROM pxlm.run_changes", "permission denied", nullptr},
        {"SELECT count(*) FROM pxlm.pxlm_schema", "permission denied", nullptr},
        {"UPDATE pxlm.runs SET l_zt = 1", "permission denied", nullptr},
        {"SET ROLE pxlm_owner", "permission denied", nullptr},
        {"SET ROLE pxlm_desktop", "permission denied", nullptr},
        // Its own checks hold when the function is called by hand: refused, nothing written.
        {"SELECT o_result, o_message FROM pxlm.run_start(999, '2026-06-30', 2, NULL)", nullptr,
         "-1|没有编号为 999 的账套"},
        {"SELECT o_result, o_message FROM pxlm.run_start(1, '2026-06-30', 7, NULL)", nullptr,
         "-1|做账方式"},
        {"SELECT o_result, o_message FROM pxlm.run_report(999999, NULL, 'x')", nullptr,
         "-1|没有编号为 999999 的做账记录"},
        {"SELECT o_result, o_message FROM pxlm.run_report(1, 5, NULL)", nullptr, "-1|结束状态"},
    };
    for (const TCase& c : cases) {
        const TPsql r = PsqlAt(engine, c.Sql);
        if (c.Error) {
            EXPECT_NE(r.Exit, 0) << c.Sql;
            EXPECT_TRUE(r.Err.contains(c.Error)) << c.Sql << ": " << r.Err.toStdString();
        } else {
            EXPECT_EQ(r.Exit, 0) << c.Sql << ": " << r.Err.toStdString();
            EXPECT_TRUE(r.Out.split('\n').last().startsWith(QString::fromUtf8(c.Expected)))
                << c.Sql << ": " << r.Out.toStdString();
        }
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs"), runs);

    const TPsql started =
        PsqlAt(engine, "SELECT o_result, o_id FROM pxlm.run_start(1, '2026-06-30', 2, '3')");
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    EXPECT_TRUE(started.Out.startsWith("0|")) << started.Out.toStdString();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs"), runs + 1);

    for (const char* sql :
         {"SELECT * FROM pxlm.run_start(1, '2026-06-30', 2, NULL)",
          "SELECT * FROM pxlm.run_report(1, 1, NULL)", "UPDATE pxlm.run_changes SET l_last = 0",
          "INSERT INTO pxlm.runs (l_id, l_ztbh, l_zzfs, d_ywrq, l_zt) VALUES "
          "(999999, 1, 1, '2026-06-30', 0)"}) {
        const TPsql r = Psql("1", sql);
        EXPECT_NE(r.Exit, 0) << sql;
        EXPECT_TRUE(r.Err.contains("permission denied")) << sql << ": " << r.Err.toStdString();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs"), runs + 1);
}

// What the services refuse, psql cannot store through the owner's functions either: the limits
// of a setting's module, key, value and chunk, and of an engine's step text.
TEST_P(TPgSecurityTest, TheOwnersFunctionsKeepTheLimitsOfTheServices)
{
    const QString engine = TPgTestDatabase::Get().Engine(Pooled());
    const TPsql started =
        PsqlAt(engine, "SELECT o_id FROM pxlm.run_start(1, '2026-06-30', 2, NULL)");
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    const QString run = started.Out.split('\n').last();
    struct TCase
    {
        bool Engine;
        QString Sql;
        const char* Error; // null: allowed
    };
    const TCase cases[] = {
        {false, "SELECT pxlm.user_default_write(repeat('m', 201), 'k', 1, 'v', 'psql')",
         "user_defaults_limits"},
        {false, "SELECT pxlm.user_default_write('ckyw_1', repeat('键', 201), 1, 'v', 'psql')",
         "user_defaults_limits"},
        {false, "SELECT pxlm.user_default_write('', 'k', 1, 'v', 'psql')", "user_defaults_limits"},
        {false, "SELECT pxlm.user_default_write('ckyw_1', 'k', 1, repeat('v', 1048577), 'psql')",
         "user_defaults_limits"},
        {false, "SELECT pxlm.user_default_write('ckyw_1', 'k', 1000001, 'v', 'psql')",
         "user_defaults_limits"},
        {false,
         "SELECT pxlm.user_default_write(repeat('m', 200), repeat('键', 200), 1000000, "
         "repeat('v', 1048576), 'psql')",
         nullptr},
        {true, "SELECT o_result FROM pxlm.run_report(" + run + ", NULL, repeat('步', 4001))",
         "runs_step_limit"},
        {true, "SELECT o_result FROM pxlm.run_report(" + run + ", 2, repeat('x', 4001))",
         "runs_step_limit"},
        {true, "SELECT o_result FROM pxlm.run_report(" + run + ", NULL, repeat('步', 4000))",
         nullptr},
    };
    for (const TCase& c : cases) {
        const TPsql r = c.Engine ? PsqlAt(engine, c.Sql) : Psql("3", c.Sql);
        if (c.Error) {
            EXPECT_NE(r.Exit, 0) << c.Sql.toStdString();
            EXPECT_TRUE(r.Err.contains(c.Error))
                << c.Sql.toStdString() << ": " << r.Err.toStdString();
        } else {
            EXPECT_EQ(r.Exit, 0) << c.Sql.toStdString() << ": " << r.Err.toStdString();
        }
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_writer = 'psql'"), 1);
}

// A transaction left open ends after a set time idle, so that what it holds (an engine's the
// change counter) cannot stall every other report for longer: our connections set the time per
// transaction, and pg-setup gives every desktop and engine login role the same for psql.
TEST_P(TPgSecurityTest, ATransactionLeftOpenEndsAfterItsIdleTime)
{
    const TPsql shown =
        PsqlAt(TPgTestDatabase::Get().Engine(Pooled()), "SHOW idle_in_transaction_session_timeout");
    EXPECT_EQ(shown.Out, "10s") << shown.Err.toStdString();
    EXPECT_EQ(Psql("3", "SHOW idle_in_transaction_session_timeout").Out, "10s");

    // An engine stopped inside its report holds the counter; a second report waits for it
    // until its idle time (1 s here) ends it, well within the lock wait of 5 s.
    TPgConnection stalled(TPgTestDatabase::Get().Engine(Pooled()) +
                          " options='-c idle_in_transaction_session_timeout=1s'");
    stalled.Begin(TDbTransactionMode::Ordered);
    {
        auto stmt = stalled.Prepare("SELECT o_result FROM run_start(1, '2026-06-30', 2, NULL)");
        ASSERT_TRUE(stmt->Step());
        EXPECT_EQ(stmt->ColumnInt(0), 0);
    }
    auto other = Engine();
    QElapsedTimer waited;
    waited.start();
    const TCallResult r =
        CallService(*other, "PXLM_RunStart",
                    "<Params><FundID>4</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs></Params>");
    EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_GE(waited.elapsed(), 500) << "the second report did not wait for the first";
    EXPECT_THROW(stalled.Commit(), TDbError) << "the stalled transaction was not ended";
}

// Writes run serializable: a call whose reads another desktop's commit made stale fails with an
// error the server retries, instead of writing on what it read.
TEST_P(TPgSecurityTest, AWriteThatLostARaceFailsRetryably)
{
    TPgConnection other(TPgTestDatabase::Get().Desktop("1", Pooled()));
    other.Begin(TDbTransactionMode::Write);
    auto read = other.Prepare("SELECT COUNT(*) FROM user_defaults WHERE vc_key = '竞争'");
    ASSERT_TRUE(read->Step());
    EXPECT_EQ(read->ColumnInt(0), 0);
    ASSERT_TRUE(
        Call("UserDefaultSetEx", "<Param module=\"ckyw_1\" key=\"竞争\" value=\"1\" id=\"1\"/>")
            .Ok());
    try {
        auto write = other.Prepare("SELECT user_default_write('ckyw_1', '竞争', 1, '2', 'x')");
        write->Exec();
        other.Commit();
        ADD_FAILURE() << "a write on a stale read was committed";
    } catch (const TDbError& e) {
        EXPECT_TRUE(e.Retryable) << e.SqlState.toStdString() << " " << e.Message().toStdString();
    }
    other.Rollback();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_key = '竞争'"), 1);
}

} // namespace
