// Runs done again from the monitor: a desktop whose user may edit the account set asks for a
// failed run once (a second asker finds the request there), engines take each request exactly
// once, also when three take at the same moment, and neither side can do the other's part.
#include "serverfixture.h"

#include "enginesimulator.h"

#include <QSet>
#include <atomic>
#include <chrono>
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
                r.Column("l_refused").value(0), r.Column("l_notfailed").value(0)};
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
              (QStringList{"0", "0", "1", "0"}));
    // A running run and one that does not exist are skipped and counted apart.
    const TCallResult asked =
        Call("PXLM_RequestRerun",
             Params({{"RunID", run + "," + running.Column("l_id").value(0) + ",999999"}}));
    ASSERT_TRUE(asked.Ok()) << asked.Message.toStdString();
    EXPECT_EQ(Counts(asked), (QStringList{"1", "0", "1", "1"}));
    // A second user asking for the same run makes no second request.
    auto editor = Session("3");
    EXPECT_EQ(Counts(CallService(*editor, "PXLM_RequestRerun", Params({{"RunID", run}}))),
              (QStringList{"0", "1", "0", "0"}));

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
              (QStringList{"1", "0", "0", "0"}));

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
              (QStringList{"20", "0", "0", "0"}));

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

// Every window follows the feed: the request and its taking are each a change of the run asked
// for, with the mark in the run's fields (a second asker changes nothing).
TEST_P(TRerunTest, TheMarkOfARequestAndItsTakingReachFollowersAsChangesOfTheRun)
{
    const QString run = QString::number(FailedRun("1"));
    const auto last = [&] { return Call("PXLM_lastchange").Column("l_change").value(0); };
    const auto changedSince = [&](const QString& since) {
        const TCallResult r = Call("PXLM_changes", Params({{"FundID", "1"},
                                                           {"sBegin", "2026-06-01"},
                                                           {"sEnd", "2026-06-30"},
                                                           {"sSince", since}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        QStringList rows; // id:mark:by, the head row left out
        const QStringList ids = r.Column("l_id"), marks = r.Column("l_rerun"),
                          by = r.Column("l_rerun_id");
        for (int i = 1; i < ids.size(); ++i)
            rows << ids[i] + ":" + marks[i] + ":" + by[i];
        return rows;
    };
    const QString before = last();
    EXPECT_EQ(changedSince(before), QStringList{});
    ASSERT_EQ(Counts(Call("PXLM_RequestRerun", Params({{"RunID", run}}))).value(0), "1");
    const QString asked = last();
    EXPECT_GT(asked.toLongLong(), before.toLongLong());
    EXPECT_EQ(changedSince(before), QStringList{run + ":1:<null>"});
    auto editor = Session("3");
    CallService(*editor, "PXLM_RequestRerun", Params({{"RunID", run}}));
    EXPECT_EQ(last(), asked) << "asked already: no change";

    const TCallResult taken = Report("PXLM_RunNext", Params({{"sEngine", "r1"}}));
    ASSERT_TRUE(taken.Ok()) << taken.Message.toStdString();
    const QString newRun = taken.Column("l_id").value(0);
    QStringList after = changedSince(asked);
    after.sort();
    EXPECT_EQ(after, (QStringList{run + ":2:" + newRun, newRun + ":<null>:<null>"}));
    // The whole list says the same.
    const TCallResult list = Call(
        "PXLM_list", Params({{"FundID", "1"}, {"sBegin", "2026-06-30"}, {"sEnd", "2026-06-30"}}));
    const int row = list.Column("l_id").indexOf(run);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.Column("l_rerun").value(row), "2");
    EXPECT_EQ(list.Column("l_rerun_id").value(row), newRun);
}

// Desktops asking while engines take: neither waits on the other for good (on PostgreSQL both
// take the change counter before the requests), and every request is taken once.
TEST_P(TRerunTest, AskingWhileEnginesTakeNeitherDeadlocksNorLosesARequest)
{
    QStringList runs;
    for (int i = 0; i < 12; ++i)
        runs << QString::number(FailedRun(QString::number(1 + i % 4)));
    std::mutex lock;
    QStringList errors;
    int takenCount = 0;
    std::atomic<bool> allAsked{false};
    std::thread asker([&] {
        auto desktop = Session("1");
        for (const QString& run : runs) {
            const TCallResult r =
                CallService(*desktop, "PXLM_RequestRerun", Params({{"RunID", run}}));
            std::lock_guard<std::mutex> hold(lock);
            if (!r.Ok() || r.Column("l_requested").value(0) != "1")
                errors << ("ask " + run + ": " + r.Message);
        }
        allAsked = true;
    });
    std::vector<std::thread> engines;
    for (int e = 0; e < 2; ++e)
        engines.emplace_back([&, e] {
            auto engine = Engine();
            // Until nothing is left open once every request is in (read before the call, so an
            // empty answer then means none is left), however slow the asker is.
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 std::chrono::steady_clock::now() < until;) {
                const bool afterAllAsked = allAsked.load();
                const TCallResult r = CallService(
                    *engine, "PXLM_RunNext", Params({{"sEngine", QStringLiteral("t%1").arg(e)}}));
                std::lock_guard<std::mutex> hold(lock);
                const bool took = r.Ok() && !r.Column("l_request").isEmpty();
                if (!r.Ok())
                    errors << r.Message;
                else if (took)
                    ++takenCount;
                if (takenCount == runs.size() || !errors.isEmpty() || (afterAllAsked && !took))
                    return;
            }
        });
    asker.join();
    for (std::thread& t : engines)
        t.join();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(takenCount, runs.size());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs WHERE l_rerun = 2"), runs.size());
}

} // namespace
