// pxlm-host through pxlm-server: the console's call and batch, the export, the engine's reports
// and simulation, and the window, run by the built program against a server of the test's own
// on a seeded SQLite file, answer what the same commands answer on the file itself; the password
// comes from PXLM_PASSWORD or the terminal, never the command line, and the options that make
// no sense with a server are refused.
#include "hostprocess.h"
#include "netserverprocess.h"

#include <QFile>

namespace {

// Runs the built program against a server process and compares the results with the same commands
// on the SQLite file, or checks exit codes and written files. SetUp seeds the file before the
// server starts on it; both sides then share that file, so what is stored through the server can
// be read back directly. Net puts the server options in front of a command and hands over to
// RunWith, which decides what password the child sees. In these cases exit code 1 marks a failed
// call or login, and 2 a refused command line.
const QString kList = QStringLiteral("<Params><FundID>1,2,3,4</FundID><sBegin>2000-01-01</sBegin>"
                                     "<sEnd>2100-01-01</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>");

class TServerModeTest : public THostProcessTest
{
protected:
    void SetUp() override
    {
        THostProcessTest::SetUp();
        if (!TNetServerProcess::Available())
            GTEST_SKIP() << TNetServerProcess::kUnavailable;
        ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
        QString error;
        ASSERT_TRUE(FNet.Start(FDb, &error)) << error.toStdString();
    }
    QStringList Server(const QString& user = QStringLiteral("1")) const
    {
        // These options must stand before the command, so callers append to this list; in
        // Net({"--compress", "call", ...}) the extra option still comes ahead of call.
        return {"--server", FNet.Url(), "--ca", TNetServerProcess::Ca(), "--user", user};
    }
    // The program in a session of its own, without a terminal to ask on.
    THostRun RunWith(const QStringList& args, const QString& password, bool withPassword = true)
    {
        QProcessEnvironment env = HostEnvironment(FDir.filePath(QStringLiteral("data")));
        // Removes a password inherited from the caller's shell; otherwise the case without a
        // password could log in by accident.
        env.remove(QStringLiteral("PXLM_PASSWORD"));
        if (withPassword)
            env.insert(QStringLiteral("PXLM_PASSWORD"), password);
        return RunHost(args, env, {}, true);
    }
    THostRun Net(const QStringList& args, const QString& user = QStringLiteral("1"))
    {
        return RunWith(Server(user) + args, TNetServerProcess::Password());
    }

    TNetServerProcess FNet;
};

TEST_F(TServerModeTest, CallAndBatchAnswerAsOnTheFileItself)
{
    const THostRun local = Run({"--db", FDb, "--user", "1", "call", "PXLM_list", kList});
    const THostRun remote = Net({"call", "PXLM_list", kList});
    ASSERT_EQ(remote.Exit, 0) << remote.Err.toStdString();
    EXPECT_EQ(remote.Out, local.Out);
    // Two empty answers would also be equal, so the size shows that the comparison above had real
    // rows to compare.
    EXPECT_GT(remote.Out.size(), 1000);
    const THostRun gzipped = Net({"--compress", "call", "PXLM_list", kList});
    ASSERT_EQ(gzipped.Exit, 0) << gzipped.Err.toStdString();
    // Compression may change only the transfer: the printed bytes must match the uncompressed
    // local answer.
    EXPECT_EQ(gzipped.Out, local.Out);

    const THostRun unknown = Net({"call", "PXLM_list", "<Params><FundID>x</FundID></Params>"});
    EXPECT_EQ(unknown.Exit, 1);
    EXPECT_FALSE(unknown.Err.isEmpty());

    QFile batch(FDir.filePath(QStringLiteral("batch.txt")));
    ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
    batch.write("UserDefaultSetPub <Param module=\"ckyw_1\" key=\"K\" value=\"一\"/>\n"
                "UserDefaultSetPub <Param module=\"ckyw_1\" key=\"L\" value=\"二\"/>\n");
    // QFile buffers its writes, so the file must be closed before the child process reads it.
    batch.close();
    const THostRun stored = Net({"call", "--batch", batch.fileName()});
    ASSERT_EQ(stored.Exit, 0) << stored.Err.toStdString();
    // Reads on the file itself, past the server, and asks for the second key, so it shows that the
    // batch's last line was stored too.
    const THostRun back = Run({"--db", FDb, "--user", "1", "call", "UserDefaultGet",
                               "<Param module=\"ckyw_1\" key=\"L\"/>"});
    EXPECT_TRUE(QString::fromUtf8(back.Out).contains(QStringLiteral("二"))) << back.Out.data();
}

TEST_F(TServerModeTest, EngineReportsAndSimulatesWithItsOwnLogin)
{
    // The engine's login e1 starts, steps and finishes the run; the run's id is the standard
    // output of the start, and the later commands need it without its line end.
    const THostRun start = Net({"run", "start", "--fund", "1", "--date", "2026-06-30", "--method",
                                "2"},
                               QStringLiteral("e1"));
    ASSERT_EQ(start.Exit, 0) << start.Err.toStdString();
    const QByteArray id = start.Out.trimmed();
    EXPECT_EQ(Net({"run", "step", id, QStringLiteral("生成凭证")}, QStringLiteral("e1")).Exit, 0);
    EXPECT_EQ(Net({"run", "finish", id, "--state", "1"}, QStringLiteral("e1")).Exit, 0);
    // Asked as desktop user 1. The filter repeats the method 2 and the state 1 given above, so a
    // run whose finish was not stored would not be expected in the answer.
    const THostRun list = Net({"call", "PXLM_list",
                               "<Params><FundID>1</FundID><sBegin>2026-06-30</sBegin><sEnd>"
                               "2026-06-30</sEnd><sZzfs>2</sZzfs><sZT>1</sZT></Params>"});
    // The id may come as an attribute value or as element text. Matching it with its delimiters
    // keeps an id such as 12 from being found inside 123.
    EXPECT_TRUE(list.Out.contains("\"" + id + "\"") || list.Out.contains(">" + id + "<"))
        << list.Out.left(400).data();

    const THostRun sim = Net({"simulate", "--rate", "600", "--fail", "0", "--funds", "1,2",
                              "--for", "1"},
                             QStringLiteral("e1"));
    EXPECT_EQ(sim.Exit, 0) << sim.Err.toStdString() << sim.Out.data();
    // Without the account sets an engine cannot read them through the server.
    EXPECT_EQ(Net({"simulate", "--for", "1"}, QStringLiteral("e1")).Exit, 2);
    // A desktop's login is no engine's.
    EXPECT_EQ(Net({"run", "step", id, "x"}, QStringLiteral("1")).Exit, 1);
}

TEST_F(TServerModeTest, ExportAndWindowWorkThroughTheServer)
{
    const QString out = FDir.filePath(QStringLiteral("runs.xlsx"));
    const THostRun exported = Net({"export", "--funds", "1,2", "--from", "2000-01-01", "--to",
                                   "2100-01-01", "--out", out});
    EXPECT_EQ(exported.Exit, 0) << exported.Err.toStdString();
    // The exit code alone would not show a missing or nearly empty file; a missing one has size 0
    // here.
    EXPECT_GT(QFileInfo(out).size(), 1000);

    const QString shot = FDir.filePath(QStringLiteral("window.png"));
    const THostRun window = Net({"--screenshot", shot});
    EXPECT_EQ(window.Exit, 0) << window.Err.toStdString();
    EXPECT_GT(QFileInfo(shot).size(), 1000);
}

TEST_F(TServerModeTest, PasswordFromTheEnvironmentOnlyAndCheckedByTheServer)
{
    // With the variable unset and no terminal to ask on, the program must give up instead of
    // waiting, and name the variable to set.
    const THostRun none = RunWith(Server() + QStringList{"call", "Host_UserAccounts"}, {}, false);
    EXPECT_EQ(none.Exit, 1);
    EXPECT_TRUE(none.Err.contains(QStringLiteral("PXLM_PASSWORD"))) << none.Err.toStdString();
    const THostRun wrong =
        RunWith(Server() + QStringList{"call", "Host_UserAccounts"}, QStringLiteral("wrong pw"));
    EXPECT_EQ(wrong.Exit, 1);
    EXPECT_FALSE(wrong.Err.isEmpty());
    // No option takes a password.
    EXPECT_EQ(Net({"--password", "x", "call", "Host_UserAccounts"}).Exit, 2);
}

TEST_F(TServerModeTest, OptionsThatMakeNoSenseWithAServerAreRefused)
{
    const QString url = FNet.Url();
    // In order: a server together with a file, a plain http address, a server without a user, a
    // certificate option with a file, a command that has to work on the database itself, and
    // compression with a file.
    const QStringList bad[] = {
        {"--server", url, "--db", FDb, "--user", "1", "call", "Host_UserAccounts"},
        {"--server", "http://127.0.0.1:1", "--user", "1", "call", "Host_UserAccounts"},
        {"--server", url, "call", "Host_UserAccounts"},
        {"--ca", TNetServerProcess::Ca(), "--db", FDb, "call", "Host_UserAccounts"},
        {"--server", url, "--user", "1", "seed"},
        {"--compress", "--db", FDb, "call", "Host_UserAccounts"},
    };
    for (const QStringList& args : bad) {
        // The correct password is supplied each time, so exit code 2 can only come from the
        // options and not from a failed login.
        const THostRun r = RunWith(args, TNetServerProcess::Password());
        EXPECT_EQ(r.Exit, 2) << args.join(u' ').toStdString() << ": " << r.Err.toStdString();
    }
}

} // namespace
