// pxlm-host's console face, run as the built program.
#include "hostprocess.h"
#include "pgtestdatabase.h"
#include "pgconnection.h"
#include "qmxml.h"
#include "recordset.h"

#include <QFile>
#include <QThread>

namespace {

using TRun = THostRun;

class TConsoleTest : public THostProcessTest
{
protected:
    static std::shared_ptr<TRecordset> Rows(const TRun& r)
    {
        std::shared_ptr<TRecordset> rs;
        QString error;
        EXPECT_TRUE(XmlToRecordSet(r.Out, rs, &error)) << error.toStdString();
        return rs;
    }
};

QString RunParams(const QString& funds)
{
    const QDate today = QDate::currentDate();
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                          "<sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(funds, today.addDays(-29).toString(Qt::ISODate), today.toString(Qt::ISODate));
}

TEST_F(TConsoleTest, SeedsThenAnswersServicesAsTheChosenUser)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const TRun all = Run({"--db", FDb, "call", "PXLM_list", RunParams("1,26")});
    ASSERT_EQ(all.Exit, 0) << all.Err.toStdString();
    const auto rows = Rows(all);
    ASSERT_TRUE(rows);
    EXPECT_GT(rows->RecordCount(), 0);

    // User 3 holds no grant on 26: fewer rows.
    const TRun mine = Run({"--db=" + FDb, "--user=3", "call", "PXLM_list", RunParams("1,26")});
    ASSERT_EQ(mine.Exit, 0) << mine.Err.toStdString();
    EXPECT_LT(Rows(mine)->RecordCount(), rows->RecordCount());

    // A service without parameters, and a write followed by its read.
    EXPECT_EQ(Run({"--db", FDb, "call", "Get_PXLM_Ztz"}).Exit, 0);
    ASSERT_EQ(Run({"--db", FDb, "call", "UserDefaultSetEx",
                   "<Param module=\"ckyw_1\" key=\"A &amp; B\" value=\"1,2\" id=\"1\"/>"})
                  .Exit,
              0);
    const TRun read = Run(
        {"--db", FDb, "call", "UserDefaultGet", "<Param module=\"ckyw_1\" key=\"A &amp; B\"/>"});
    ASSERT_EQ(read.Exit, 0);
    auto value = Rows(read);
    ASSERT_EQ(value->RecordCount(), 1);
    value->MoveFirst();
    EXPECT_EQ(value->Value("vc_value").toString(), "1,2");
}

TEST_F(TConsoleTest, FailuresGoToStandardErrorWithExitCodeOne)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const TRun bad = Run({"--db", FDb, "call", "PXLM_list", RunParams("1 OR 1=1")});
    EXPECT_EQ(bad.Exit, 1);
    EXPECT_TRUE(bad.Out.isEmpty());
    EXPECT_TRUE(bad.Err.contains("FundID")) << bad.Err.toStdString();

    EXPECT_EQ(Run({"--db", FDb, "--user", "99", "call", "Get_PXLM_Ztz"}).Exit, 1);
    const TRun missing = Run({"--db", FDir.filePath("none.sqlite"), "call", "Get_PXLM_Ztz"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_FALSE(QFile::exists(FDir.filePath("none.sqlite"))) << "call creates no stray file";
}

TEST_F(TConsoleTest, BadUsageExitsWithTwo)
{
    const QStringList cases[] = {
        {"call"},                  // no service
        {"call", "NoSuchService"}, // unknown service
        {"call", "PXLM_list", "<Params/>", "extra"},
        {"frobnicate"},
        {"--db"}, // option without its value
        {"--verbose", "call", "Get_PXLM_Ztz"},
        {"seed", "now"},
    };
    for (const QStringList& args : cases) {
        const TRun r = Run(args);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.Err.isEmpty()) << args.join(' ').toStdString();
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    const QString text = QString::fromUtf8(help.Out);
    for (const char* word : {"call", "seed", "--db", "--user", "PXLM_list"})
        EXPECT_TRUE(text.contains(word)) << word;
}

TEST_F(TConsoleTest, WithoutDbTheDefaultDatabaseIsCreatedAndFilled)
{
    const TRun r = Run({"call", "Host_UserAccounts"});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(Rows(r)->RecordCount(), 40);
    EXPECT_TRUE(QFile::exists(FDir.filePath("data/pxlm/pxlm.sqlite")));
}

TEST_F(TConsoleTest, APasswordOnTheCommandLineIsRefusedAndNeverEchoed)
{
    const QStringList cases[] = {
        {"--db", "host=127.0.0.1 dbname=pxlm user=pxlm_u1 password=s3cret", "call", "Get_PXLM_Ztz"},
        {"--db=postgresql://pxlm_u1:s3cret@127.0.0.1/pxlm", "call", "Get_PXLM_Ztz"},
        {"--db", "postgres://admin:s3cret@127.0.0.1/pxlm", "pg-setup"},
    };
    for (const QStringList& args : cases) {
        const TRun r = Run(args);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.Err.contains("s3cret")) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("PGPASSWORD")) << r.Err.toStdString();
    }
    // pg-setup is for PostgreSQL only; a server that does not answer is named without secrets.
    EXPECT_EQ(Run({"--db", FDb, "pg-setup"}).Exit, 2);
    const TRun down = Run(
        {"--db", "host=127.0.0.1 port=1 dbname=pxlm connect_timeout=2", "call", "Get_PXLM_Ztz"});
    EXPECT_EQ(down.Exit, 1);
    EXPECT_TRUE(down.Err.contains("port=1")) << down.Err.toStdString();
}

// The engine's console commands on an SQLite file: each reports through the services, prints
// what the engine needs and exits as call does.
TEST_F(TConsoleTest, RunCommandsReportARunWithTheExitCodesOfCall)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const TRun started = Run({"--db", FDb, "run", "start", "--fund", "4", "--date", "2026-12-24",
                              "--method=1", "--maker", "3"});
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    const QString id = QString::fromUtf8(started.Out).trimmed();
    EXPECT_GT(id.toLongLong(), 0) << started.Out.toStdString();
    EXPECT_EQ(Run({"--db", FDb, "run", "step", id, "凭证入库"}).Exit, 0);
    EXPECT_EQ(
        Run({"--db", FDb, "run", "finish", id, "--state", "2", "--step", "凭证入库失败"}).Exit, 0);
    const TRun ended = Run({"--db", FDb, "run", "step", id, "更新科目余额"});
    EXPECT_EQ(ended.Exit, 1);
    EXPECT_TRUE(ended.Err.contains("已经结束")) << ended.Err.toStdString();

    // The failed run as the feed of failed runs of its day shows it.
    TXMLOperator op;
    op.SetElement("FundID", "4");
    op.SetElement("sBegin", "2026-12-24");
    op.SetElement("sEnd", "2026-12-24");
    op.SetElement("sZT", "2");
    const TRun feed = Run({"--db", FDb, "call", "PXLM_changes", op.XML()});
    ASSERT_EQ(feed.Exit, 0) << feed.Err.toStdString();
    EXPECT_TRUE(feed.Out.contains(("l_id=\"" + id + "\"").toUtf8()));
    EXPECT_TRUE(feed.Out.contains("凭证入库失败"));

    const QStringList usage[] = {
        {"run"},
        {"run", "begin"},
        {"run", "start", "--date", "2026-12-24", "--method", "1"},
        {"run", "start", "--fund", "1", "--fund", "2", "--date", "2026-12-24", "--method", "1"},
        {"run", "step", id},
        {"run", "finish", id},
        {"run", "finish", id, "--state"},
        {"run", "finish", id, "--colour", "red", "--state", "1"},
        {"simulate", "--rate", "0"},
        {"simulate", "--fail", "101"},
        {"simulate", "--for", "-1"},
        {"simulate", "--funds", "1,x"},
        {"simulate", "now"},
    };
    for (const QStringList& args : usage) {
        const TRun r = Run(QStringList{"--db", FDb} + args);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
    // A bad value the service refuses is the service's failure, as with call.
    const TRun refused =
        Run({"--db", FDb, "run", "start", "--fund", "4", "--date", "2026-02-30", "--method", "1"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_TRUE(refused.Err.contains("sYwrq")) << refused.Err.toStdString();
}

// The stand-in stops on SIGTERM as on Ctrl+C: it ends the runs it had going, says what it did and
// exits 0.
TEST_F(TConsoleTest, SimulateStopsCleanlyOnATerminationSignal)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const TRun last = Run({"--db", FDb, "call", "PXLM_lastchange"});
    ASSERT_EQ(last.Exit, 0);
    const qint64 before = Rows(last)->ValueAt(0, 0).toLongLong();

    QProcess p;
    p.setProcessEnvironment(HostEnvironment(FDir.filePath("data")));
    p.start(HostProgram(),
            {"--db", FDb, "simulate", "--rate", "300", "--fail", "50", "--funds", "1,2,3"});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Wait for its first line: it runs from then on.
    ASSERT_TRUE(p.waitForReadyRead(30000));
    QThread::msleep(1500);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("停止时中断")) << out.toStdString();

    TXMLOperator op;
    op.SetElement("FundID", "1,2,3");
    op.SetElement("sBegin", "2000-01-01");
    op.SetElement("sEnd", "2100-12-31");
    op.SetElement("sSince", QString::number(before));
    const TRun feed = Run({"--db", FDb, "call", "PXLM_changes", op.XML()});
    ASSERT_EQ(feed.Exit, 0) << feed.Err.toStdString();
    const auto rows = Rows(feed);
    ASSERT_GT(rows->StorageRowCount(), 1) << "it started runs";
    for (int row = 1; row < rows->StorageRowCount(); ++row)
        EXPECT_NE(rows->ValueAt(row, rows->FieldIndex("l_zt")).toInt(), 0)
            << "run " << rows->ValueAt(row, 0).toLongLong() << " left running";
}

// pg-setup, seed and call against the test cluster's PostgreSQL, as the scripts and the deployment guide do.
TEST_F(TConsoleTest, SetsUpAPostgresDatabaseAndAnswersAsTheConnectedRole)
{
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run, PostgreSQL "
                        "cases skipped (run the tests through scripts/with-pg.sh)";
    const QString name = QStringLiteral("pxlm_c%1").arg(QCoreApplication::applicationPid());
    const QString db = FreshDatabase(cluster, name);
    const TRun setup = Run({"--db", db, "pg-setup"});
    ASSERT_EQ(setup.Exit, 0) << setup.Err.toStdString();
    const QString log = QString::fromUtf8(setup.Out);
    EXPECT_TRUE(log.contains("pxlm_u3")) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("演示数据"))) << log.toStdString();
    EXPECT_EQ(Run({"--db", db, "pg-setup"}).Exit, 0) << "a second run only checks";
    EXPECT_EQ(Run({"--db", db, "seed"}).Exit, 0);

    const TRun all = Run({"--db", db + " user=pxlm_u1", "call", "PXLM_list", RunParams("1,26")});
    ASSERT_EQ(all.Exit, 0) << all.Err.toStdString();
    const TRun mine = Run({"--db", db + " user=pxlm_u3", "call", "PXLM_list", RunParams("1,26")});
    ASSERT_EQ(mine.Exit, 0) << mine.Err.toStdString();
    EXPECT_GT(Rows(all)->RecordCount(), Rows(mine)->RecordCount());
    EXPECT_GT(Rows(mine)->RecordCount(), 0);

    // The role decides who is logged in; --user can only agree with it.
    const TRun other = Run({"--db", db + " user=pxlm_u3", "--user", "1", "call", "Get_PXLM_Ztz"});
    EXPECT_EQ(other.Exit, 1);
    EXPECT_TRUE(other.Err.contains("pxlm_u3")) << other.Err.toStdString();
    // The administrator is nobody's desktop.
    EXPECT_EQ(Run({"--db", db, "call", "Get_PXLM_Ztz"}).Exit, 1);

    // The engine's role reports; it reads no account sets, so the stand-in needs --funds; a
    // desktop's role cannot report.
    const QString engine = db + " user=pxlm_e1";
    const TRun started = Run({"--db", engine, "run", "start", "--fund", "1", "--date", "2026-12-24",
                              "--method", "2", "--maker", "3"});
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    const QString id = QString::fromUtf8(started.Out).trimmed();
    EXPECT_EQ(Run({"--db", engine, "run", "step", id, "生成凭证"}).Exit, 0);
    EXPECT_EQ(Run({"--db", engine, "run", "finish", id, "--state", "1"}).Exit, 0);
    const TRun again = Run({"--db", engine, "run", "finish", id, "--state", "2"});
    EXPECT_EQ(again.Exit, 1);
    EXPECT_TRUE(again.Err.contains("已经结束")) << again.Err.toStdString();
    const TRun desktop = Run({"--db", db + " user=pxlm_u1", "run", "start", "--fund", "1", "--date",
                              "2026-12-24", "--method", "2"});
    EXPECT_EQ(desktop.Exit, 1);
    EXPECT_TRUE(desktop.Err.contains("无权报告做账")) << desktop.Err.toStdString();
    const TRun blind = Run({"--db", engine, "simulate", "--for", "1"});
    EXPECT_EQ(blind.Exit, 1);
    EXPECT_TRUE(blind.Err.contains("--funds")) << blind.Err.toStdString();
    const TRun simulated =
        Run({"--db", engine, "simulate", "--funds", "1,4", "--rate", "6000", "--for", "1"});
    EXPECT_EQ(simulated.Exit, 0) << simulated.Err.toStdString();
    EXPECT_TRUE(simulated.Out.contains("开始做账")) << simulated.Out.toStdString();

    TPgConnection admin(cluster);
    admin.ExecScript(("DROP DATABASE " + name + " WITH (FORCE)").toStdString());
}

TEST_F(TConsoleTest, EnginesCallTheReportServicesAndDatesWithoutACalendarDayAreRefusedByName)
{
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run";
    const QString name = QStringLiteral("pxlm_d%1").arg(QCoreApplication::applicationPid());
    const QString db = FreshDatabase(cluster, name);
    ASSERT_EQ(Run({"--db", db, "pg-setup"}).Exit, 0);
    const QString engine = db + " user=pxlm_e1";

    // The service console reaches the report services as the engine role does through `run`.
    const TRun started = Run({"--db", engine, "call", "PXLM_RunStart",
                              "<Params><FundID>1</FundID><sYwrq>2026-12-24</sYwrq>"
                              "<sZzfs>2</sZzfs></Params>"});
    ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
    const auto run = Rows(started);
    ASSERT_TRUE(run && run->RecordCount() == 1);
    const QString id = run->ValueAt(0, run->FieldIndex("l_id")).toString();
    const TRun step = Run({"--db", engine, "call", "PXLM_RunStep",
                           "<Params><RunID>" + id + "</RunID><sStep>生成凭证</sStep></Params>"});
    EXPECT_EQ(step.Exit, 0) << step.Err.toStdString();
    const TRun finish = Run({"--db", engine, "call", "PXLM_RunFinish",
                             "<Params><RunID>" + id + "</RunID><sZT>1</sZT></Params>"});
    EXPECT_EQ(finish.Exit, 0) << finish.Err.toStdString();
    // The engine role still reads nothing else.
    const TRun list = Run({"--db", engine, "call", "Get_PXLM_Ztz"});
    EXPECT_EQ(list.Exit, 1);

    // Straight through the report function, as from psql: no date without a calendar day.
    TPgConnection direct(engine);
    for (const char* date : {"4713-01-01 BC", "infinity", "-infinity", "0999-12-31"}) {
        auto stmt = direct.Prepare(
            "SELECT o_result, o_message FROM pxlm.run_start(1, CAST(? AS date), 2, NULL)");
        stmt->BindText(1, std::string_view(date));
        ASSERT_TRUE(stmt->Step());
        EXPECT_EQ(stmt->ColumnInt(0), -1) << date;
        EXPECT_TRUE(stmt->ColumnText(1).contains("p_date")) << stmt->ColumnText(1).toStdString();
    }
    const TRun early = Run({"--db", engine, "call", "PXLM_RunStart",
                            "<Params><FundID>1</FundID><sYwrq>0999-12-31</sYwrq>"
                            "<sZzfs>2</sZzfs></Params>"});
    EXPECT_EQ(early.Exit, 1);
    EXPECT_TRUE(early.Err.contains("sYwrq")) << early.Err.toStdString();

    TPgConnection admin(cluster);
    admin.ExecScript(("DROP DATABASE " + name + " WITH (FORCE)").toStdString());
}

} // namespace
