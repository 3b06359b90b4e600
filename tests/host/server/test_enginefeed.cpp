// The engine stand-in against a real database, and clients following the feed of changes while
// it reports at full speed: no change may be lost.
#include "serverfixture.h"

#include "enginesimulator.h"
#include "statementxml.h"

#include <QElapsedTimer>
#include <QHash>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Both PXLM_changes and PXLM_list get their parameters from here, so a client's feed and the full
// list it is checked against cover the same account sets, state and June 2026 window. Only the
// feed depends on since; a client that holds nothing yet passes 0.
QString FeedParams(const QString& funds, qint64 since, const QString& zt)
{
    TXMLOperator op;
    op.SetElement("FundID", funds);
    op.SetElement("sBegin", "2026-06-01");
    op.SetElement("sEnd", "2026-06-30");
    op.SetElement("sZzfs", "99");
    op.SetElement("sZT", zt);
    op.SetElement("sSince", QString::number(since));
    return op.XML();
}

// What a client shows of a run.
QString Shown(const TRecordset& rs, int row)
{
    // Fetch and FullList both turn a row into text here, and the tests compare those texts. A
    // field added to or dropped from this list therefore changes both sides together, and a change
    // in a field that is not listed goes unnoticed.
    QStringList parts;
    for (const char* field : {"l_ztbh", "l_zt", "vc_zxbz", "d_kszxrq", "d_jszxrq", "vc_zzr"})
        parts << rs.ValueAt(row, rs.FieldIndex(field)).toString();
    return parts.join(u'|');
}

// A client that holds the runs of its filters and keeps them up to date from the feed alone.
struct TFeedClient
{
    QString Funds, State;
    // The change number the client has reached, sent as sSince with the next fetch. It is read
    // from the first row of the last answer and is 0 before the first one.
    qint64 Held = 0;
    // Run id to the text of Shown, holding only runs that currently match the client's filters.
    QHash<qint64, QString> Runs;
    int Fetches = 0;
    QString Error;

    // Asks for what changed after Held, applies it to Runs and then moves Held on. The failure
    // paths all return before Runs or Held is touched, so a failed fetch leaves the last good
    // state and its reason in Error.
    bool Fetch(TPxlmServer& server)
    {
        QByteArray xml;
        QString message;
        if (server.Call("PXLM_changes", FeedParams(Funds, Held, State), xml, message) < 0) {
            Error = message;
            return false;
        }
        std::shared_ptr<TRecordset> rs;
        // Even an answer without changes must carry its first row, because the next Held is read
        // from there.
        if (!XmlToRecordSet(xml, rs, &message) || !rs || rs->StorageRowCount() < 1) {
            Error = QStringLiteral("answer without its head: ") + message;
            return false;
        }
        const int id = rs->FieldIndex("l_id"), change = rs->FieldIndex("l_change"),
                  match = rs->FieldIndex("l_match");
        // The head row is told from a run by its null l_id. If a run came first, its change number
        // would be taken for the position of the whole feed and the run itself would be skipped.
        if (!rs->IsNullAt(0, id)) {
            Error = QStringLiteral("the first row is a run");
            return false;
        }
        // A head with l_match 1 announces a complete answer, not an increment. Clearing has to
        // come before the rows are applied, or runs missing from the new answer would stay behind.
        if (rs->ValueAt(0, match).toInt() == 1)
            Runs.clear();
        // A row with l_match 1 is inserted or replaces the older text; with another value the run
        // has left the filter and is dropped. For a client of state 0, a started run is added, and
        // when it finishes it comes once more as a row to remove.
        for (int row = 1; row < rs->StorageRowCount(); ++row) {
            const qint64 run = rs->ValueAt(row, id).toLongLong();
            if (rs->ValueAt(row, match).toInt() == 1)
                Runs.insert(run, Shown(*rs, row));
            else
                Runs.remove(run);
        }
        // Taken from the head and not from the last run, so an answer without run rows still sets
        // the position.
        Held = rs->ValueAt(0, change).toLongLong();
        ++Fetches;
        return true;
    }
};

// Reads the list afresh as the yardstick for TFeedClient::Runs, in the same id-to-text form. A
// refused call is recorded as a test failure but does not stop the test; without rows the result
// is an empty map.
QHash<qint64, QString> FullList(TPxlmServer& server, const QString& funds, const QString& zt)
{
    // PXLM_list takes the same filters (and has no use for sSince).
    const TCallResult r = CallService(server, "PXLM_list", FeedParams(funds, 0, zt));
    EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    QHash<qint64, QString> runs;
    for (int row = 0; r.Rows && row < r.Rows->StorageRowCount(); ++row)
        runs.insert(r.Rows->ValueAt(row, r.Rows->FieldIndex("l_id")).toLongLong(),
                    Shown(*r.Rows, row));
    return runs;
}

class TEngineFeedTest : public TServerTest
{
};

PXLM_BOTH_BACKENDS(TEngineFeedTest);

TEST_P(TEngineFeedTest, TheStandInLeavesOnlyWellFormedFinishedRuns)
{
    // The highest run id and the change counter before the simulation. The checks below use them
    // to look only at runs the simulator added and to count the change numbers it used up.
    const qint64 before = Scalar("SELECT MAX(l_id) FROM runs");
    const qint64 changeBefore = Scalar("SELECT l_last FROM run_changes");
    auto engine = Engine();
    TSimulationOptions options;
    // At 1200 a minute, two seconds amount to about 40 runs. The test asks for more than 10, which
    // leaves room for a slow machine, and 40 percent failures make it likely that both outcomes
    // occur.
    options.RunsPerMinute = 1200;
    options.FailPercent = 40;
    options.Funds = {1, 4, 26};
    options.Seconds = 2;
    options.BusinessDate = kDemoToday;
    options.Seed = 7;
    TEngineSimulator simulator(*engine, options, nullptr);
    const TSimulationSummary s = simulator.Run();
    EXPECT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
    ASSERT_GT(s.Started, 10);
    EXPECT_EQ(s.Succeeded + s.Failed + s.Interrupted, s.Started);
    EXPECT_GT(s.Failed, 0);
    EXPECT_GT(s.Succeeded, 0);
    EXPECT_TRUE(s.Text().contains(QString::number(s.Started)));

    auto stmt = Admin().Prepare(
        "SELECT l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, l_change "
        "FROM runs WHERE l_id > ? ORDER BY l_id");
    stmt->BindInt(1, before);
    // The texts a run in state 2 may end with: one of the demo failure texts, or the text for a
    // run cut off by the stop.
    QStringList endings = demodata::FailureTexts();
    endings << TEngineSimulator::kInterruptedText;
    int count = 0, failed = 0;
    QSet<qint64> changes;
    while (stmt->Step()) {
        ++count;
        const QString what = QStringLiteral("run %1").arg(stmt->ColumnInt(0));
        EXPECT_TRUE(QList<qint64>({1, 4, 26}).contains(stmt->ColumnInt(1))) << what.toStdString();
        EXPECT_TRUE(stmt->ColumnInt(2) == 1 || stmt->ColumnInt(2) == 2) << what.toStdString();
        EXPECT_EQ(stmt->ColumnText(3), "2026-06-30");
        const QDateTime start = statementxml::ParseStoredDateTime(stmt->ColumnUtf8(4));
        const QDateTime last = statementxml::ParseStoredDateTime(stmt->ColumnUtf8(5));
        EXPECT_TRUE(start.isValid() && last.isValid() && start <= last) << what.toStdString();
        const qint64 state = stmt->ColumnInt(6);
        const QString step = stmt->ColumnText(7);
        // State 1 must come with the finished text. Anything else has to be state 2 with a known
        // ending, so a run left in state 0 fails here instead of being passed over.
        if (state == 1) {
            EXPECT_EQ(step, "完成") << what.toStdString();
        } else {
            EXPECT_EQ(state, 2) << what.toStdString() << ": still running after the stop";
            EXPECT_TRUE(endings.contains(step)) << what.toStdString() << ": " << step.toStdString();
            ++failed;
        }
        EXPECT_GT(stmt->ColumnInt(8), changeBefore);
        changes.insert(stmt->ColumnInt(8));
    }
    EXPECT_EQ(count, s.Started);
    // Interrupted runs are stored in state 2 like failed ones, so the database count matches the
    // sum of both.
    EXPECT_EQ(failed, s.Failed + s.Interrupted);
    EXPECT_EQ(changes.size(), count) << "every run has a change number of its own";
    // The counter must advance by exactly one per report, not per run. A run reported with a
    // start, three steps and a finish takes five numbers, while its row holds just one.
    EXPECT_EQ(Scalar("SELECT l_last FROM run_changes") - changeBefore, s.Reports)
        << "one number per report";
}

TEST_P(TEngineFeedTest, ClientsFollowingTheFeedWhileTheEngineReportsAtFullSpeedLoseNoChange)
{
    // Three clients: every state, failed runs only (runs enter it when they fail), running runs
    // only (every run leaves it); user 3 holds no grant on account set 26.
    struct TClientSpec
    {
        const char* User;
        const char* State;
    };
    const TClientSpec specs[] = {{"1", "99"}, {"1", "2"}, {"3", "0"}, {"3", "99"}};
    const QString funds = "1,4,26";
    // Each engine thread lowers this once its Run has returned. At 2 both are reporting, which is
    // when following is counted; at 0 the followers leave their loop.
    std::atomic<int> enginesRunning{2};
    std::atomic<bool> stop{false}, clientFailed{false};
    // Each engine thread writes only its own slot, and the slots are read after the join, so they
    // need no lock.
    TSimulationSummary summaries[2];

    // Session i belongs to client i and is used by follower thread i alone while the threads run.
    std::vector<std::unique_ptr<TPxlmServer>> sessions;
    std::vector<TFeedClient> clients;
    for (const TClientSpec& c : specs) {
        sessions.push_back(Session(c.User));
        ASSERT_TRUE(sessions.back());
        TFeedClient client;
        client.Funds = funds;
        client.State = c.State;
        // The first fetch happens before an engine starts, so what the clients learn later can
        // come only from following the feed.
        ASSERT_TRUE(client.Fetch(*sessions.back())) << client.Error.toStdString();
        clients.push_back(client);
    }
    // Fetches of each client that found the feed moved while both engines were still reporting.
    std::vector<std::atomic<int>> following(clients.size());
    // Two engines at once, so that reports also commit out of the order they began in. They
    // report for three seconds at least and on until every client has followed the feed a few
    // times meanwhile, however few turns a loaded machine gives the clients.
    constexpr int kFollowed = 4;
    std::vector<std::unique_ptr<TPxlmServer>> engines;
    std::vector<std::thread> engineThreads;
    // Both engines are opened before a thread is started: a failing ASSERT returns from the test,
    // and destroying a std::thread that is still joinable would end the process.
    for (int e = 0; e < 2; ++e) {
        engines.push_back(Engine());
        ASSERT_TRUE(engines.back());
    }
    for (int e = 0; e < 2; ++e)
        engineThreads.emplace_back([&, e] {
            TSimulationOptions options;
            options.RunsPerMinute = 1e6; // as fast as the database takes the reports
            options.FailPercent = 30;
            options.Funds = {1, 4, 26};
            options.Seconds = 120; // a bound only: stopped below
            options.BusinessDate = kDemoToday;
            options.Seed = 11 + quint32(e);
            summaries[e] = TEngineSimulator(*engines[size_t(e)], options, &stop).Run();
            // Lowered only after Run has returned. A follower that reads 0 therefore knows that no
            // report is still to come.
            --enginesRunning;
        });
    std::vector<std::thread> followers;
    for (size_t i = 0; i < clients.size(); ++i)
        followers.emplace_back([&, i] {
            while (enginesRunning.load() > 0) {
                // Kept to tell a fetch that moved the feed position from one that found nothing
                // new.
                const qint64 held = clients[i].Held;
                if (!clients[i].Fetch(*sessions[i])) {
                    // Ends the wait in the main thread early; the reason stays in the client's
                    // Error and is shown after the joins.
                    clientFailed = true;
                    return;
                }
                // The engines are checked after the fetch, so a fetch that ended when one of them
                // had already stopped is not counted.
                if (clients[i].Held != held && enginesRunning.load() == 2)
                    ++following[i];
            }
            // The loop's last fetch may have been answered before the final reports were
            // committed. The result can be ignored here because a failure leaves Error set, which
            // is asserted below.
            clients[i].Fetch(*sessions[i]); // once more after the last report
        });
    QElapsedTimer clock;
    clock.start();
    const auto followedEnough = [&] {
        for (const std::atomic<int>& f : following)
            if (f.load() < kFollowed)
                return false;
        return true;
    };
    // The wait ends when an engine returns, when a client fails, or when three seconds have passed
    // and each client has reached kFollowed. If a client never gets there, the engines' 120
    // seconds end the wait and the check on following fails.
    while (enginesRunning.load() == 2 && !clientFailed &&
           (clock.elapsed() < 3000 || !followedEnough()))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    const qint64 reportedMs = clock.elapsed();
    // The joins must come before the checks, since the summaries and the clients are plain data
    // written by these threads.
    for (std::thread& t : engineThreads)
        t.join();
    for (std::thread& t : followers)
        t.join();

    // SQLite's lock is not fair between two writers: one of them may get few turns.
    for (const TSimulationSummary& summary : summaries)
        EXPECT_TRUE(summary.Error.isEmpty()) << summary.Error.toStdString();
    EXPECT_GT(summaries[0].Reports + summaries[1].Reports, 100);
    for (size_t i = 0; i < clients.size(); ++i) {
        const TFeedClient& c = clients[i];
        const std::string who = std::string("user ") + specs[i].User + " state " + specs[i].State;
        ASSERT_TRUE(c.Error.isEmpty()) << who << ": " << c.Error.toStdString();
        EXPECT_GE(following[i].load(), kFollowed)
            << who << ": followed the feed while the engines reported (they stopped after "
            << reportedMs << " ms)";
        // Read through the client's own session, so the same grants apply to both sides of the
        // comparison.
        const QHash<qint64, QString> fresh = FullList(*sessions[i], funds, specs[i].State);
        // The sizes reveal a run the client should have dropped, the loop below one it lacks or
        // shows with old text. Neither is enough alone: one stale and one missing run leave the
        // sizes equal.
        EXPECT_EQ(c.Runs.size(), fresh.size()) << who;
        int differing = 0;
        // A run the client does not hold yields an empty text and so counts as differing. Only the
        // first five are printed, but differing goes on counting: with eight it ends at 8.
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
            if (c.Runs.value(it.key()) != it.value() && differing++ < 5)
                ADD_FAILURE() << who << ": run " << it.key() << " shows \""
                              << c.Runs.value(it.key()).toStdString() << "\" instead of \""
                              << it.value().toStdString() << "\"";
        EXPECT_EQ(differing, 0) << who;
    }
}

} // namespace
