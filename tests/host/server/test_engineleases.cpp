// Engines that hold a lease: runs of a lost engine show as 疑似中断 (stored state still 0) and are
// ended as failed by the next engine start; runs running past their late mark show as 超时; the
// feed brings both without a change number; every report is kept as a step.
#include "serverfixture.h"

#include "engineleases.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

class TEngineLeaseTest : public TEngineTest
{
protected:
    void SetUp() override
    {
        TEngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetSite(engineleases::kLeaseKey, 1);
        SetSite(engineleases::kLostKey, 1);
    }
    void SetSite(const char* key, qint64 seconds)
    {
        TDbTransaction tx(Admin(), TDbTransactionMode::Write);
        engineleases::SetSiteSeconds(Admin(), key, seconds);
        tx.Commit();
    }
    qint64 Start(const QString& engine, const QString& fund = "1")
    {
        const TCallResult r = Report(
            "PXLM_RunStart",
            Params(
                {{"FundID", fund}, {"sYwrq", "2026-06-30"}, {"sZzfs", "2"}, {"sEngine", engine}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Ok() ? r.Column("l_id").value(0).toLongLong() : 0;
    }
    // The run's state as the user's list shows it.
    int Shown(qint64 run, const QString& fund = "1")
    {
        const TCallResult r =
            Call("PXLM_list",
                 Params({{"FundID", fund}, {"sBegin", "2026-06-30"}, {"sEnd", "2026-06-30"}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        const QStringList ids = r.Column("l_id");
        const qsizetype at = ids.indexOf(QString::number(run));
        return at < 0 ? -1 : r.Column("l_zt").value(at).toInt();
    }
    // Waits (a few seconds at most) until the run shows `state`.
    bool Becomes(qint64 run, int state, const QString& fund = "1")
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 8000) {
            if (Shown(run, fund) == state)
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    qint64 Timed()
    {
        const TCallResult r = Call("PXLM_lastchange");
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("l_timed").value(0).toLongLong();
    }
};

PXLM_BOTH_BACKENDS(TEngineLeaseTest);

TEST_P(TEngineLeaseTest, ALostEnginesRunsShowAsSuspectUntilTheNextStartEndsThemAsFailed)
{
    const qint64 head = Call("PXLM_lastchange").Column("l_change").value(0).toLongLong();
    const qint64 run = Start("e1");
    ASSERT_TRUE(
        Report("PXLM_RunStep", Params({{"RunID", QString::number(run)}, {"sStep", "生成凭证"}}))
            .Ok());
    EXPECT_EQ(Shown(run), 0);
    EXPECT_EQ(Timed(), 0);
    ASSERT_TRUE(Becomes(run, 3)) << "shown as 疑似中断 once the lease and the grace are over";
    EXPECT_EQ(Scalar("SELECT l_zt FROM runs WHERE l_id = " + std::to_string(run)), 0)
        << "the stored state stays";
    EXPECT_EQ(Timed(), 1);

    // The feed brings it with the running runs when asked for them, without a new number.
    auto changes = [&](bool timed) {
        TXMLOperator op;
        op.SetElement("FundID", "1");
        op.SetElement("sBegin", "2026-06-30");
        op.SetElement("sEnd", "2026-06-30");
        op.SetElement("sSince", QString::number(head + 2));
        if (timed)
            op.SetElement("sTimed", "1");
        return Call("PXLM_changes", op.XML());
    };
    EXPECT_FALSE(changes(false).Column("l_id").contains(QString::number(run)));
    const TCallResult timed = changes(true);
    const qsizetype at = timed.Column("l_id").indexOf(QString::number(run));
    ASSERT_GE(at, 0);
    EXPECT_EQ(timed.Column("l_zt").value(at), "3");
    EXPECT_EQ(timed.Column("vc_engine").value(at), "e1");
    // The state filter goes by what is shown.
    const TCallResult suspect = Call(
        "PXLM_list",
        Params({{"FundID", "1"}, {"sBegin", "2026-06-30"}, {"sEnd", "2026-06-30"}, {"sZT", "3"}}));
    EXPECT_EQ(suspect.Column("l_id"), QStringList{QString::number(run)});

    // Another engine's start sweeps it: failed, through a change of its own.
    const TCallResult started = Report("PXLM_EngineStart", Params({{"sEngine", "e2"}}));
    ASSERT_TRUE(started.Ok()) << started.Message.toStdString();
    EXPECT_EQ(started.Column("l_swept"), QStringList{"1"});
    EXPECT_EQ(started.Column("l_ended"), QStringList{"0"});
    EXPECT_EQ(started.Column("l_lease"), QStringList{"1"});
    EXPECT_EQ(Shown(run), 2);
    const TCallResult after = changes(false);
    const qsizetype ended = after.Column("l_id").indexOf(QString::number(run));
    ASSERT_GE(ended, 0);
    EXPECT_EQ(after.Column("vc_zxbz").value(ended), engineleases::kLostText);
    EXPECT_EQ(Timed(), 0);

    const TCallResult steps = Call("PXLM_runsteps", Params({{"RunID", QString::number(run)}}));
    ASSERT_TRUE(steps.Ok()) << steps.Message.toStdString();
    EXPECT_EQ(steps.Column("vc_step"), (QStringList{"生成凭证", engineleases::kLostText}));
    EXPECT_EQ(steps.Column("l_zt"), (QStringList{"0", "2"}));
    // Nobody reads the steps of a run he may not see; an engine reads none.
    auto other = Session("3");
    const qint64 hidden = Start("e2", "26");
    EXPECT_FALSE(
        CallService(*other, "PXLM_runsteps", Params({{"RunID", QString::number(hidden)}})).Ok());
    EXPECT_FALSE(Report("PXLM_runsteps", Params({{"RunID", QString::number(run)}})).Ok());
}

TEST_P(TEngineLeaseTest, ALiveEngineKeepsItsRunsAndARestartUnderItsNameEndsThem)
{
    const qint64 run = Start("e3");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3500) {
        ASSERT_TRUE(Report("PXLM_EngineRenew", Params({{"sEngine", "e3"}})).Ok());
        EXPECT_EQ(Shown(run), 0);
        QThread::msleep(300);
    }
    const TCallResult again = Report("PXLM_EngineStart", Params({{"sEngine", "e3"}}));
    ASSERT_TRUE(again.Ok()) << again.Message.toStdString();
    EXPECT_EQ(again.Column("l_ended"), QStringList{"1"});
    EXPECT_EQ(Shown(run), 2);

    // A stop ends what still runs under the name.
    const qint64 second = Start("e3");
    const TCallResult stop = Report("PXLM_EngineStop", Params({{"sEngine", "e3"}}));
    ASSERT_TRUE(stop.Ok()) << stop.Message.toStdString();
    EXPECT_EQ(stop.Column("l_ended"), QStringList{"1"});
    EXPECT_EQ(Shown(second), 2);

    for (const QString& bad : {QString(), QString("  "), QString(101, u'x')})
        EXPECT_FALSE(Report("PXLM_EngineStart", Params({{"sEngine", bad}})).Ok());
    // A desktop on the shared server registers no engine (on SQLite whoever writes the file may).
    if (Pg()) {
        EXPECT_FALSE(Call("PXLM_EngineStart", Params({{"sEngine", "d1"}})).Ok());
    }
}

TEST_P(TEngineLeaseTest, ARunIsLatePastTheLongerOfTheSiteMinimumAndItsAccountSetsUsualTime)
{
    SetSite(engineleases::kLeaseKey, 3600);
    SetSite(engineleases::kLateMinKey, 1);
    // Account set 4: no successful run with a duration (none at all: deleted); account set 1
    // keeps its history, whose runs took minutes.
    Admin().ExecScript("DELETE FROM runs WHERE l_ztbh = 4");
    const qint64 fresh = Start("e4", "4");
    const qint64 usual = Start("e4", "1");
    ASSERT_TRUE(Becomes(fresh, 4, "4")) << "shown as 超时 after the site minimum";
    EXPECT_EQ(Shown(usual), 0) << "its account set's runs take longer than that";
    EXPECT_EQ(Timed(), 1);
}

} // namespace
