// An engine killed outright (kill -9) leaves its runs running; once its lease and the site's
// grace are over they show as 疑似中断, and the next engine start ends them as failed. On the
// embedded SQLite file and on the test cluster's PostgreSQL, through the built program.
#include "hostprocess.h"
#include "pgconnection.h"
#include "qmxml.h"
#include "recordset.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

enum class TMode { Sqlite, Postgres };

class TEngineKillTest : public THostProcessTest, public ::testing::WithParamInterface<TMode>
{
protected:
    void SetUp() override
    {
        THostProcessTest::SetUp();
        if (GetParam() == TMode::Sqlite) {
            FDesktop = FEngine = FAdmin = FDb;
            ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
            return;
        }
        const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
        if (cluster.isEmpty())
            GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run, "
                            "PostgreSQL cases skipped (run the tests through scripts/with-pg.sh)";
        // Digits only besides the prefix: the name goes into CREATE DATABASE as it is.
        FName = QStringLiteral("pxlm_k%1").arg(QCoreApplication::applicationPid());
        TPgConnection admin(cluster);
        admin.ExecScript(("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)").toStdString());
        admin.ExecScript(("CREATE DATABASE " + FName).toStdString());
        FAdmin = cluster + " dbname=" + FName;
        FDesktop = FAdmin + " user=pxlm_u1";
        FEngine = FAdmin + " user=pxlm_e1";
        const THostRun setup = Run({"--db", FAdmin, "pg-setup"});
        ASSERT_EQ(setup.Exit, 0) << setup.Err.toStdString();
    }
    void TearDown() override
    {
        if (FName.isEmpty())
            return;
        TPgConnection admin(qEnvironmentVariable("PXLM_TEST_PG"));
        admin.ExecScript(("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)").toStdString());
    }

    // The engine's runs as the desktop's list shows them: state -> count.
    QMap<int, int> Shown(const QString& engine, QStringList* steps = nullptr)
    {
        const QDate today = QDate::currentDate();
        const THostRun r =
            Run({"--db", FDesktop, "call", "PXLM_list",
                 QStringLiteral("<Params><FundID>1,2,3</FundID><sBegin>%1</sBegin><sEnd>%1</sEnd>"
                                "</Params>")
                     .arg(today.toString(Qt::ISODate))});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        std::shared_ptr<TRecordset> rs;
        QMap<int, int> states;
        if (!XmlToRecordSet(r.Out, rs) || !rs)
            return states;
        for (int row = 0; row < rs->StorageRowCount(); ++row) {
            if (rs->ValueAt(row, rs->FieldIndex("vc_engine")).toString() != engine)
                continue;
            ++states[rs->ValueAt(row, rs->FieldIndex("l_zt")).toInt()];
            if (steps)
                *steps << rs->ValueAt(row, rs->FieldIndex("vc_zxbz")).toString();
        }
        return states;
    }

    // Starts the stand-in under `name` and kills it outright once it has runs going.
    void StartAndKill(const QString& name)
    {
        QProcess p;
        p.setProcessEnvironment(HostEnvironment(FDir.filePath("data")));
        p.start(HostProgram(),
                {"--db", FEngine, "simulate", "--rate", "600", "--funds", "1,2,3", "--name", name});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(p.waitForReadyRead(30000));
        QThread::msleep(1500);
        p.kill();
        ASSERT_TRUE(p.waitForFinished(10000));
    }

    QString FName, FAdmin, FDesktop, FEngine;
};

INSTANTIATE_TEST_SUITE_P(Modes, TEngineKillTest, ::testing::Values(TMode::Sqlite, TMode::Postgres),
                         [](const auto& info) {
                             return std::string(info.param == TMode::Sqlite ? "SQLite"
                                                                            : "PostgreSQL");
                         });

TEST_P(TEngineKillTest, AKilledEnginesRunsTurnSuspectAfterItsLeaseAndFailedAtTheNextStart)
{
    const THostRun set =
        Run({"--db", FAdmin, "site-settings", "--engine-lease", "1", "--engine-lost", "1"});
    ASSERT_EQ(set.Exit, 0) << set.Err.toStdString();
    EXPECT_TRUE(set.Out.contains("engine_lost_seconds = 1")) << set.Out.toStdString();

    StartAndKill("k1");
    const QMap<int, int> killed = Shown("k1");
    ASSERT_GT(killed.value(0), 0) << "the killed engine left runs running";
    QElapsedTimer t;
    t.start();
    QMap<int, int> later;
    while (t.elapsed() < 10000) {
        later = Shown("k1");
        if (later.value(0) == 0)
            break;
        QThread::msleep(250);
    }
    EXPECT_EQ(later.value(0), 0);
    EXPECT_EQ(later.value(3), killed.value(0)) << "each shown as 疑似中断";

    // The next start of any engine ends them.
    const THostRun next = Run({"--db", FEngine, "simulate", "--for", "1", "--rate", "60", "--funds",
                               "1", "--name", "k2"});
    ASSERT_EQ(next.Exit, 0) << next.Err.toStdString();
    EXPECT_TRUE(next.Err.contains(QStringLiteral("失联引擎的 %1 个做账").arg(killed.value(0))))
        << next.Err.toStdString();
    QStringList steps;
    const QMap<int, int> ended = Shown("k1", &steps);
    EXPECT_EQ(ended.value(0) + ended.value(3), 0);
    EXPECT_EQ(steps.count(QStringLiteral("做账中断：引擎已失联")), killed.value(0));

    // An engine started again under its own name at once ends what it left, lease or not.
    StartAndKill("k3");
    const int left = Shown("k3").value(0);
    ASSERT_GT(left, 0);
    const THostRun again = Run({"--db", FEngine, "engine", "start", "--engine", "k3"});
    ASSERT_EQ(again.Exit, 0) << again.Err.toStdString();
    EXPECT_TRUE(again.Out.contains(QStringLiteral("先前未结束的 %1 个做账").arg(left).toUtf8()))
        << again.Out.toStdString();
    EXPECT_EQ(Shown("k3").value(0), 0);
}

} // namespace
