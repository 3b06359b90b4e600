// The administrator's user commands of pxlm-host, run as the built program, on SQLite and on the
// test cluster's PostgreSQL directly and through its PgBouncer.
#include "hostprocess.h"
#include "pgconnection.h"
#include "pgtestdatabase.h"
#include "qmxml.h"
#include "recordset.h"
#include "useradmin.h"

#include <QFile>
#include <QMap>
#include <QThread>
#include <csignal>

namespace {

using TRun = THostRun;

// The account sets the user holds rights on, with the rights (the tree also shows their parents,
// without rights).
QMap<qint64, int> Granted(const TRun& r)
{
    std::shared_ptr<TRecordset> rs;
    QString error;
    // EXPECT_TRUE does not return, hence the null check below. The program's own error output is
    // added because a failed command usually shows up here first, as output that cannot be parsed.
    EXPECT_TRUE(XmlToRecordSet(r.Out, rs, &error)) << error.toStdString() << r.Err.toStdString();
    QMap<qint64, int> granted;
    if (!rs)
        return granted;
    for (int row = 0; row < rs->StorageRowCount(); ++row) {
        // Rows with rights 0 are the parents shown for the tree's sake; leaving them out lets
        // callers compare the whole map with exactly the grants they made.
        const int rights = rs->ValueAt(row, rs->FieldIndex("l_rights")).toInt();
        if (rights != 0)
            granted.insert(rs->ValueAt(row, rs->FieldIndex("l_id")).toLongLong(), rights);
    }
    return granted;
}

TEST(TUserRightsTest, NamesAndNumbersGiveTheSchemaBits)
{
    // Rights are bits: edit 1, delete 2, verify 4. So "edit,verify" gives 1 + 4 = 5, and "Delete,
    // Edit" gives 3 whatever the case and spaces. 8 lies outside the three bits, "none" cannot be
    // combined with another name, and an empty text is refused instead of being read as no rights.
    const struct
    {
        const char* Text;
        int Rights; // -1: refused
    } cases[] = {
        {"edit", 1}, {"delete", 2}, {"verify", 4},     {"edit,verify", 5}, {"Delete, Edit", 3},
        {"all", 7},  {"none", 0},   {"0", 0},          {"7", 7},           {"8", -1},
        {"-1", -1},  {"read", -1},  {"none,edit", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        // Starts at a value no accepted case expects, so a parser that succeeds without setting it
        // fails the comparison.
        int rights = -1;
        QString error;
        const bool ok = useradmin::ParseRights(QString::fromUtf8(c.Text), &rights, &error);
        EXPECT_EQ(ok, c.Rights >= 0) << c.Text;
        if (ok)
            EXPECT_EQ(rights, c.Rights) << c.Text;
        else
            EXPECT_FALSE(error.isEmpty()) << c.Text;
    }
}

class TUserCommandsTest : public THostProcessTest
{
};

TEST_F(TUserCommandsTest, OnSqliteANewUserSeesExactlyHisGrantsAndADisabledOneKeepsHisRuns)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    // The emoji lies outside the Basic Multilingual Plane: four bytes in UTF-8 and two units in a
    // QString. The listing further down must show it unharmed.
    const TRun add = Run({"--db", FDb, "user", "add", "7", "--name", "新会计 😀"});
    ASSERT_EQ(add.Exit, 0) << add.Err.toStdString();
    // A code already in use is an error, not a rename: the listing below still has the first name.
    EXPECT_EQ(Run({"--db", FDb, "user", "add", "7", "--name", "again"}).Exit, 1) << "one user 7";
    ASSERT_EQ(
        Run({"--db", FDb, "user", "grant", "7", "--funds", "1,4,26", "--rights", "edit,verify"})
            .Exit,
        0);
    EXPECT_EQ(Granted(Run({"--db", FDb, "--user", "7", "call", "Host_UserAccounts"})),
              (QMap<qint64, int>{{1, 5}, {4, 5}, {26, 5}}));
    // Rights none takes the grant away; an unknown account set changes nothing.
    ASSERT_EQ(Run({"--db", FDb, "user", "grant", "7", "--funds", "26", "--rights", "none"}).Exit,
              0);
    // Rights 0 would take away the grant on account set 1 if the command worked through its list
    // one by one. Account set 1 still having 5 afterwards shows that the unknown 999999 stopped
    // the whole command.
    EXPECT_EQ(Run({"--db", FDb, "user", "grant", "7", "--funds", "1,999999", "--rights", "0"}).Exit,
              1);
    EXPECT_EQ(Granted(Run({"--db", FDb, "--user", "7", "call", "Host_UserAccounts"})),
              (QMap<qint64, int>{{1, 5}, {4, 5}}));

    // Made while user 7 is still active, so that disabling him afterwards has a run to keep.
    const TRun started = Run({"--db", FDb, "run", "start", "--fund", "4", "--date", "2026-12-24",
                              "--method", "1", "--maker", "7"});
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    const TRun disabled = Run({"--db", FDb, "user", "disable", "7"});
    ASSERT_EQ(disabled.Exit, 0) << disabled.Err.toStdString();
    const TRun refused = Run({"--db", FDb, "--user", "7", "call", "Get_PXLM_Ztz"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("已停用"))) << refused.Err.toStdString();
    const TRun list = Run({"--db", FDb, "user", "list"});
    // The fields are separated by tabs; the closing 2 agrees with the grants left on account sets
    // 1 and 4.
    EXPECT_TRUE(QString::fromUtf8(list.Out).contains(QStringLiteral("7\t新会计 😀\t-\t已停用\t2")))
        << list.Out.toStdString();
    // His run stays, and still names him.
    const TRun runs = Run({"--db", FDb, "--user", "1", "call", "PXLM_list",
                           "<Params><FundID>4</FundID><sBegin>2026-12-24</sBegin><sEnd>2026-12-24"
                           "</sEnd><sZzfs>1</sZzfs><sZT>99</sZT></Params>"});
    ASSERT_EQ(runs.Exit, 0) << runs.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(runs.Out).contains(QStringLiteral("新会计")))
        << runs.Out.toStdString();
}

TEST_F(TUserCommandsTest, PasswordsNeverComeFromTheCommandLineAndBadUsageExitsWithTwo)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    // Each row must fail as wrong usage, whatever the store holds: a password as an argument in
    // both spellings, a code with a leading zero, a missing name or missing rights, an account set
    // that is no number, an unknown right, an unknown or missing subcommand, and the pooler's list
    // asked of a SQLite file.
    const QStringList cases[] = {
        {"user", "add", "8", "--name", "x", "--password", "secret"},
        {"user", "add", "8", "--name", "x", "--password=secret"},
        {"user", "add", "08", "--name", "x"},
        {"user", "add", "8"},
        {"user", "grant", "3", "--funds", "1"},
        {"user", "grant", "3", "--funds", "a", "--rights", "1"},
        {"user", "grant", "3", "--funds", "1", "--rights", "write"},
        {"user", "remove", "3"},
        {"user"},
        {"pgbouncer-userlist", "/tmp/x"},
    };
    for (const QStringList& args : cases) {
        const TRun r = Run(QStringList{"--db", FDb} + args);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
    // The embedded file has no passwords: asked for one, it says so and stores nothing.
    const TRun passwd = Run({"--db", FDb, "user", "passwd", "3"}, "secret\n");
    // The command line is well formed, so this is a failure of the operation, with 1, and not
    // wrong usage, with 2.
    EXPECT_EQ(passwd.Exit, 1);
    EXPECT_TRUE(passwd.Err.contains("SQLite")) << passwd.Err.toStdString();
}

class TUserCommandsPgTest : public THostProcessTest
{
protected:
    void SetUp() override
    {
        THostProcessTest::SetUp();
        FCluster = qEnvironmentVariable("PXLM_TEST_PG");
        if (FCluster.isEmpty())
            GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run, "
                            "PostgreSQL cases skipped (run the tests through scripts/with-pg.sh)";
        const qint64 pid = QCoreApplication::applicationPid();
        FName = QStringLiteral("pxlm_uc%1").arg(pid);
        // Keeps the code at six digits, from 800000 to 899999: process 123456 gives 800000 + 23456
        // = 823456, and the role pxlm_u823456.
        FCode = QString::number(800000 + pid % 100000);
        FRole = QStringLiteral("pxlm_u") + FCode;
        // Roles belong to the whole PostgreSQL cluster and not to one database, so a role left by
        // an earlier run has to be dropped on its own.
        TPgConnection(FCluster).ExecScript(("DROP ROLE IF EXISTS " + FRole).toStdString());
        FDbAdmin = FreshDatabase(FCluster, FName);
        const TRun setup = Run({"--db", FDbAdmin, "pg-setup"});
        ASSERT_EQ(setup.Exit, 0) << setup.Err.toStdString();
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp too; without a cluster there is nothing to drop.
        if (FCluster.isEmpty())
            return;
        // The database goes first, because PostgreSQL refuses to drop a role while objects in a
        // database still depend on it.
        DropDatabase(FCluster, FName);
        TPgConnection(FCluster).ExecScript(("DROP ROLE IF EXISTS " + FRole).toStdString());
    }

    // The new user's own password file first, then the cluster's (the administrator's).
    TRun RunAs(const QStringList& args, const QString& password)
    {
        const QString file = FDir.filePath(QStringLiteral("pgpass"));
        QFile pass(file);
        // Opening for writing empties the file, so each call replaces the password of the call
        // before.
        EXPECT_TRUE(pass.open(QIODevice::WriteOnly));
        // On Unix, libpq ignores a password file that its group or others can read.
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // libpq uses the first line that matches, so this entry must precede a wildcard line from
        // the cluster's file. A colon or backslash in the password would need escaping; the
        // passwords used here have neither.
        pass.write(("*:*:*:" + FRole + ":" + password + "\n").toUtf8());
        QFile cluster(qEnvironmentVariable("PGPASSFILE"));
        if (cluster.open(QIODevice::ReadOnly))
            pass.write(cluster.readAll());
        // Closed before the program starts, since buffered lines would otherwise be missing when
        // libpq reads the file.
        pass.close();
        QProcessEnvironment env = HostEnvironment(FDir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("PGPASSFILE"), file);
        return RunHost(args, env);
    }

    QString FCluster, FName, FCode, FRole, FDbAdmin;
};

TEST_F(TUserCommandsPgTest, AUsersWholeLifeFromTheAdministratorsCommands)
{
    const QString direct = FDbAdmin + " user=" + FRole;
    // With "-" the password comes from standard input. The line end is not part of it, as the
    // login below succeeds without one.
    const TRun add =
        Run({"--db", FDbAdmin, "user", "add", FCode, "--name", "新会计", "--password-file", "-"},
            "first secret 密码\n");
    ASSERT_EQ(add.Exit, 0) << add.Err.toStdString();
    EXPECT_TRUE(add.Out.contains(FRole.toUtf8())) << add.Out.toStdString();
    {
        // Stored as a SCRAM secret made by the program; the password itself is nowhere.
        TPgConnection admin(FDbAdmin);
        // pg_authid holds the stored secrets and is readable by superusers only, so this goes
        // through the administrator's connection.
        auto stmt = admin.Prepare("SELECT rolpassword FROM pg_authid WHERE rolname = ?");
        stmt->BindText(1, FRole);
        ASSERT_TRUE(stmt->Step());
        EXPECT_TRUE(stmt->ColumnText(0).startsWith("SCRAM-SHA-256$"));
        EXPECT_FALSE(stmt->ColumnText(0).contains("secret"));
    }
    // 5 is the numeric form of edit and verify, 1 + 4.
    ASSERT_EQ(
        Run({"--db", FDbAdmin, "user", "grant", FCode, "--funds", "1,4", "--rights", "5"}).Exit, 0);
    // He logs in with his password and sees exactly the account sets granted to him.
    const TRun mine = RunAs({"--db", direct, "call", "Host_UserAccounts"}, "first secret 密码");
    ASSERT_EQ(mine.Exit, 0) << mine.Err.toStdString();
    EXPECT_EQ(Granted(mine), (QMap<qint64, int>{{1, 5}, {4, 5}}));
    // Shows that the server really checks the password; if it let everyone in, the successful
    // login above would prove nothing.
    EXPECT_EQ(RunAs({"--db", direct, "call", "Get_PXLM_Ztz"}, "wrong").Exit, 1);

    // A new password from a file; the old one no longer works.
    const QString file = FDir.filePath(QStringLiteral("new-password"));
    {
        // The inner block closes the file, and so writes it out, before the program is told to
        // read it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("second secret\n");
    }
    ASSERT_EQ(Run({"--db", FDbAdmin, "user", "passwd", FCode, "--password-file", file}).Exit, 0);
    // Both halves are needed: the old password refused, and the new one accepted, which rules out
    // a role that can no longer log in at all.
    EXPECT_EQ(RunAs({"--db", direct, "call", "Get_PXLM_Ztz"}, "first secret 密码").Exit, 1);
    EXPECT_EQ(RunAs({"--db", direct, "call", "Get_PXLM_Ztz"}, "second secret").Exit, 0);
    const TRun empty = Run({"--db", FDbAdmin, "user", "passwd", FCode}, "\n");
    EXPECT_EQ(empty.Exit, 1) << "an empty line never clears the password";
    // The refused empty line must also have left the stored password as it was.
    EXPECT_EQ(RunAs({"--db", direct, "call", "Get_PXLM_Ztz"}, "second secret").Exit, 0);

    // Through the pooler once its user list knows him.
    const QString userlist = qEnvironmentVariable("PXLM_TEST_PGBOUNCER").isEmpty()
                                 ? QString()
                                 : qEnvironmentVariable("PXLM_PGBOUNCER_USERLIST");
    // Rewrites the user list from the database and has PgBouncer reload it by SIGHUP. The signal
    // returns at once, hence the pause before the next login. A failed ASSERT leaves only this
    // lambda, not the test.
    const auto reloadPooler = [&] {
        const TRun rebuilt = Run({"--db", FDbAdmin, "pgbouncer-userlist", userlist});
        ASSERT_EQ(rebuilt.Exit, 0) << rebuilt.Err.toStdString();
        QFile pidFile(qEnvironmentVariable("PXLM_PGBOUNCER_PIDFILE"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        ASSERT_EQ(::kill(pid_t(pidFile.readAll().trimmed().toLongLong()), SIGHUP), 0);
        QThread::msleep(500);
    };
    // Built even without a pooler, but used only where the user list is set, which requires both
    // environment variables.
    const QString pooled =
        qEnvironmentVariable("PXLM_TEST_PGBOUNCER") + " dbname=" + FName + " user=" + FRole;
    if (!userlist.isEmpty()) {
        reloadPooler();
        const TRun through = RunAs({"--db", pooled, "call", "Get_PXLM_Ztz"}, "second secret");
        EXPECT_EQ(through.Exit, 0) << through.Err.toStdString();
    }

    // He made a run; disabled, he is kept with it and gets in neither way.
    const QString engine = FDbAdmin + " user=pxlm_e1";
    // The run is started with the engine's login and names the new user as its maker. It has to
    // come before the disabling.
    ASSERT_EQ(Run({"--db", engine, "run", "start", "--fund", "4", "--date", "2026-12-24",
                   "--method", "1", "--maker", FCode})
                  .Exit,
              0);
    const TRun disabled = Run({"--db", FDbAdmin, "user", "disable", FCode});
    ASSERT_EQ(disabled.Exit, 0) << disabled.Err.toStdString();
    // The password is still the right one, so the refusal comes from the disabling.
    EXPECT_EQ(RunAs({"--db", direct, "call", "Get_PXLM_Ztz"}, "second secret").Exit, 1);
    if (!userlist.isEmpty()) {
        // The list is a file of its own and does not follow the database; it must be rebuilt and
        // reloaded before the pooler can reflect the disabling.
        reloadPooler();
        const TRun through = RunAs({"--db", pooled, "call", "Get_PXLM_Ztz"}, "second secret");
        EXPECT_EQ(through.Exit, 1) << "the pooler lets a disabled user in";
        QFile list(userlist);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_FALSE(list.readAll().contains(FRole.toUtf8()));
    }
    TPgConnection admin(FDbAdmin);
    // The join counts a run only while its maker's row exists and is marked disabled, so a deleted
    // user, a deleted run or a missing mark would each give 0 instead of 1.
    auto kept = admin.Prepare("SELECT COUNT(*) FROM pxlm.runs r JOIN pxlm.users u ON u.l_id = "
                              "r.l_maker WHERE u.vc_code = ? AND u.l_disabled = 1");
    kept->BindText(1, FCode);
    ASSERT_TRUE(kept->Step());
    EXPECT_EQ(kept->ColumnInt(0), 1);
}

} // namespace
