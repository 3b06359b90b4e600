// Runs done again from the monitor: a desktop whose user may edit the account set asks for a
// failed run once (a second asker finds the request there), engines take each request exactly
// once, also when three take at the same moment, and neither side can do the other's part.
#include "serverfixture.h"

#include "enginesimulator.h"

#include <QSet>
#include <mutex>
#include <thread>

namespace {

class TRerunTest : public TEngineTest
{
protected:
    qint64 FailedRun(const QString& fund)
    {
        const TCallResult r = Report(
            "PXLM_RunStart",
            Params({{"FundID", fund}, {"sYwrq", "2026-06-30"}, {"sZzfs", "2"}, {"sEngine", "r0"}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        const QString id = r.Column("l_id").value(0);
        EXPECT_TRUE(Report("PXLM_RunFinish", Params({{"RunID", id}, {"sZT", "2"}})).Ok());
        return id.toLongLong();
    }
    static QStringList Counts(const TCallResult& r)
    {
        return {r.Column("l_requested").value(0), r.Column("l_already").value(0),
                r.Column("l_refused").value(0)};
    }
};

PXLM_BOTH_BACKENDS(TRerunTest);

TEST_P(TRerunTest, ARequestIsMadeOnceByWhoeverMayEditAndRefusedOtherwise)
{
    const qint64 failed = FailedRun("1");
    const TCallResult running = Report(
        "PXLM_RunStart",
        Params({{"FundID", "1"}, {"sYwrq", "2026-06-30"}, {"sZzfs", "2"}, {"sEngine", "r0"}}));
    const QString run = QString::number(failed);
    // User 2 may only verify: refused.
    auto verifier = Session("2");
    EXPECT_EQ(Counts(CallService(*verifier, "PXLM_RequestRerun", Params({{"RunID", run}}))),
              (QStringList{"0", "0", "1"}));
    // A running run and one that does not exist are skipped and counted.
    const TCallResult asked =
        Call("PXLM_RequestRerun",
             Params({{"RunID", run + "," + running.Column("l_id").value(0) + ",999999"}}));
    ASSERT_TRUE(asked.Ok()) << asked.Message.toStdString();
    EXPECT_EQ(Counts(asked), (QStringList{"1", "0", "2"}));
    // A second user asking for the same run makes no second request.
    auto editor = Session("3");
    EXPECT_EQ(Counts(CallService(*editor, "PXLM_RequestRerun", Params({{"RunID", run}}))),
              (QStringList{"0", "1", "0"}));

    const TCallResult taken = Report("PXLM_RunNext", Params({{"sEngine", "r1"}}));
    ASSERT_TRUE(taken.Ok()) << taken.Message.toStdString();
    ASSERT_EQ(taken.Column("l_id").size(), 1);
    EXPECT_EQ(taken.Column("l_ztbh"), QStringList{"1"});
    EXPECT_EQ(taken.Column("d_ywrq"), QStringList{"2026-06-30"});
    const std::string newRun = taken.Column("l_id").value(0).toStdString();
    EXPECT_EQ(Scalar("SELECT l_new_run FROM run_requests WHERE l_run = " + run.toStdString()),
              std::stoll(newRun));
    EXPECT_EQ(Scalar("SELECT l_zt FROM runs WHERE l_id = " + newRun), 0);
    EXPECT_TRUE(Report("PXLM_RunNext", Params({{"sEngine", "r1"}})).Column("l_id").isEmpty())
        << "taken once";
    // Asked again once taken: a new request.
    EXPECT_EQ(Counts(Call("PXLM_RequestRerun", Params({{"RunID", run}}))),
              (QStringList{"1", "0", "0"}));

    // The stand-in takes it before runs of its own.
    TSimulationOptions options;
    options.RunsPerMinute = 600;
    options.Funds = {1};
    options.Seconds = 1;
    options.BusinessDate = kDemoToday;
    options.EngineName = QStringLiteral("sim");
    const TSimulationSummary s = TEngineSimulator(*FEngine, options, nullptr).Run();
    EXPECT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
    EXPECT_EQ(s.Reruns, 1) << s.Text().toStdString();

    // An engine never asks; on the shared server a desktop never takes.
    EXPECT_FALSE(Report("PXLM_RequestRerun", Params({{"RunID", run}})).Ok());
    if (Pg()) {
        const TCallResult desktop = Call("PXLM_RunNext", Params({{"sEngine", "d1"}}));
        EXPECT_FALSE(desktop.Ok());
        EXPECT_TRUE(desktop.Message.contains(QStringLiteral("无权")))
            << desktop.Message.toStdString();
    }
}

TEST_P(TRerunTest, TwentyRequestsTakenByThreeEnginesAtOnceAreEachTakenExactlyOnce)
{
    QStringList runs;
    for (int i = 0; i < 20; ++i)
        runs << QString::number(FailedRun(QString::number(1 + i % 4)));
    EXPECT_EQ(Counts(Call("PXLM_RequestRerun", Params({{"RunID", runs.join(u',')}}))),
              (QStringList{"20", "0", "0"}));

    std::mutex lock;
    QList<QPair<qint64, QString>> taken; // request, engine
    QStringList errors;
    std::vector<std::thread> engines;
    for (int e = 0; e < 3; ++e) {
        engines.emplace_back([&, e] {
            auto engine = Engine();
            const QString name = QStringLiteral("take%1").arg(e);
            for (int tries = 0; tries < 100; ++tries) {
                const TCallResult r =
                    CallService(*engine, "PXLM_RunNext", Params({{"sEngine", name}}));
                std::lock_guard<std::mutex> hold(lock);
                if (!r.Ok()) {
                    errors << r.Message;
                    return;
                }
                if (r.Column("l_request").isEmpty())
                    return;
                taken.append({r.Column("l_request").value(0).toLongLong(), name});
            }
        });
    }
    for (std::thread& t : engines)
        t.join();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    QSet<qint64> requests;
    for (const auto& [request, engine] : taken)
        requests.insert(request);
    EXPECT_EQ(taken.size(), 20);
    EXPECT_EQ(requests.size(), 20) << "no request taken twice";
    EXPECT_EQ(
        Scalar("SELECT COUNT(DISTINCT l_new_run) FROM run_requests WHERE d_taken IS NOT NULL"), 20);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM run_requests q JOIN runs r ON r.l_id = q.l_new_run "
                     "AND r.vc_engine = q.vc_engine AND r.l_ztbh = q.l_ztbh"),
              20);
}

} // namespace
