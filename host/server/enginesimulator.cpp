/*
 * Drives many overlapping runs from one thread by keeping a list of those in progress, each with
 * the time its next report is due. Each pass of the loop starts at most one run, sends the reports
 * that have fallen due and sleeps until the next due time. Every report goes through one helper,
 * which counts the answers and leaves the reason of a failure in the summary. A failed report, the
 * time limit or the stop flag ends the loop; the runs still in the list are then ended as
 * interrupted.
 */
#include "enginesimulator.h"

#include "demodata.h"
#include "qmxml.h"

#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// A run that was started and not yet ended. Once NextStep has passed the last step, only the
// finish report is left to send at Due.
struct TActiveRun
{
    qint64 Id = 0;
    int NextStep = 0; // the step to report next
    int FailAt = -1;  // the step it fails at, -1 when it succeeds
    double Due = 0;   // seconds since the start of the simulation
};

} // namespace

// Started equals the sum of the three outcomes unless a finish report after the loop failed as
// well.
QString TSimulationSummary::Text() const
{
    QString text = QStringLiteral("模拟引擎：开始做账 %1 个，执行成功 %2 个，执行失败 %3 个，"
                                  "停止时中断 %4 个，报告 %5 次")
                       .arg(Started)
                       .arg(Succeeded)
                       .arg(Failed)
                       .arg(Interrupted)
                       .arg(Reports);
    if (!Error.isEmpty())
        text += QStringLiteral("；提前停止：%1").arg(Error);
    return text;
}

// The options are copied, but the server and the flag are only referred to and must outlive the
// simulator. A null `stop` means that no flag is watched.
TEngineSimulator::TEngineSimulator(TPxlmServer& server, const TSimulationOptions& options,
                                   const std::atomic<bool>* stop)
    : FServer(server), FOptions(options), FStop(stop)
{
}

bool TEngineSimulator::DefaultFunds(TPxlmServer& server, std::vector<qint64>& funds, QString* error)
{
    // Cleared first, so what the caller had in the list is lost even on failure. A failure halfway
    // through the rows leaves a partial list: go by the return value.
    funds.clear();
    try {
        // The first ten characters of the time are its date. A set whose end date is today still
        // counts, as the comparison is >=.
        const QString today = server.Db().CurrentDateTimeText().left(10);
        auto stmt = server.Db().Prepare(
            "SELECT l_id FROM account_sets WHERE vc_ztlx <> '3' AND (d_destory IS NULL OR "
            "d_destory = '' OR d_destory >= ?) ORDER BY l_id");
        stmt->BindText(1, today);
        while (stmt->Step())
            funds.push_back(stmt->ColumnInt(0));
    } catch (const TDbError& e) {
        if (error)
            *error = QStringLiteral("读不到账套（引擎角色只能报告做账），请用 --funds 给出账套："
                                    "%1")
                         .arg(e.Message());
        return false;
    }
    if (funds.empty()) {
        if (error)
            *error = QStringLiteral("数据库中没有可以做账的账套");
        return false;
    }
    return true;
}

TSimulationSummary TEngineSimulator::Run()
{
    TSimulationSummary summary;
    std::vector<qint64> funds = FOptions.Funds;
    if (funds.empty() && !DefaultFunds(FServer, funds, &summary.Error))
        return summary;
    QString date;
    try {
        // Taken once: a simulation that goes on past midnight keeps reporting under the date it
        // began with.
        date = FOptions.BusinessDate.isValid() ? FOptions.BusinessDate.toString(Qt::ISODate)
                                               : FServer.Db().CurrentDateTimeText().left(10);
    } catch (const TDbError& e) {
        summary.Error = e.Message();
        return summary;
    }

    // A fixed seed repeats the sequence of numbers, but which run gets which number still depends
    // on timing.
    std::mt19937 rng(FOptions.Seed ? FOptions.Seed : QRandomGenerator::global()->generate());
    auto uniform = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const QStringList& steps = demodata::StepTexts();
    const QStringList& failures = demodata::FailureTexts();
    // The lower bound keeps a rate of zero from dividing by zero; a rate of 30 gives an interval
    // of 2 seconds.
    const double interval = 60.0 / std::max(0.001, FOptions.RunsPerMinute);
    // The pace follows the rate: about ten runs going at once, none much longer than half a
    // minute, each report a sixth of its run apart.
    const double gap = std::clamp(10 * interval, 0.0, 30.0) / double(steps.size() + 1);

    const auto begin = TClock::now();
    auto elapsed = [&begin] {
        return std::chrono::duration<double>(TClock::now() - begin).count();
    };
    // Sends one report and, when `id` is given, reads the new run's number from the answer. False
    // means that summary.Error is set.
    auto report = [&](const char* service, const QString& params, qint64* id) {
        QByteArray answer;
        QString message;
        if (FServer.Call(QString::fromLatin1(service), params, answer, message) < 0) {
            summary.Error = QStringLiteral("%1：%2").arg(QString::fromLatin1(service), message);
            return false;
        }
        ++summary.Reports;
        if (id) {
            std::shared_ptr<TRecordset> rs;
            // Without its number a run could be neither stepped nor finished, so an unreadable
            // answer counts as a failure although the call itself was answered.
            if (!XmlToRecordSet(answer, rs) || !rs || rs->RecordCount() != 1) {
                summary.Error = QStringLiteral("%1 的回答读不出做账编号").arg(service);
                return false;
            }
            *id = rs->ValueAt(0, rs->FieldIndex(QStringLiteral("l_id"))).toLongLong();
        }
        return true;
    };
    // State 1 ends a run as succeeded, 2 as failed; a success carries no text.
    auto finish = [&](qint64 id, int state, const QString& text) {
        TXMLOperator op;
        op.SetElement(QStringLiteral("RunID"), QString::number(id));
        op.SetElement(QStringLiteral("sZT"), QString::number(state));
        if (!text.isEmpty())
            op.SetElement(QStringLiteral("sStep"), text);
        return report("PXLM_RunFinish", op.XML(), nullptr);
    };

    std::vector<TActiveRun> active;
    double nextStart = 0;
    bool ok = true;
    while (ok) {
        if (FStop && FStop->load())
            break;
        double now = elapsed();
        if (FOptions.Seconds > 0 && now >= FOptions.Seconds)
            break;
        // A late start leaves at most one second to catch up. With an interval of 0.1, a start due
        // at 5.0 and made at 8.0 puts the next at max(5.1, 7.0) = 7.0.
        if (now >= nextStart) {
            TXMLOperator op;
            op.SetElement(QStringLiteral("FundID"),
                          QString::number(funds[size_t(rng() % funds.size())]));
            op.SetElement(QStringLiteral("sYwrq"), date);
            op.SetElement(QStringLiteral("sZzfs"),
                          uniform(0, 1) < 0.75 ? QStringLiteral("2") : QStringLiteral("1"));
            TActiveRun run;
            if (!report("PXLM_RunStart", op.XML(), &run.Id)) {
                ok = false;
                break;
            }
            ++summary.Started;
            // The draw starts at 0 and the comparison is strict, so a share of 0 fails no run.
            if (uniform(0, 100) < FOptions.FailPercent)
                run.FailAt = int(rng() % unsigned(steps.size()));
            run.Due = now + gap * uniform(0.5, 1.5);
            active.push_back(run);
            // A stand-in that fell behind (a slow database) starts runs as fast as it can but
            // does not pile up a backlog.
            nextStart = std::max(nextStart + interval, now - 1.0);
        }
        // Read again because the start report may have taken a while; steps that fell due
        // meanwhile go out in this pass.
        now = elapsed();
        // The index moves on only where a run stays in the list: erasing one brings the next to
        // the same place.
        for (size_t i = 0; i < active.size() && ok;) {
            TActiveRun& run = active[i];
            if (run.Due > now) {
                ++i;
                continue;
            }
            // The failing step is itself reported before the failure: with FailAt 2, steps 0, 1
            // and 2 go out, then the failure text with index 2.
            const int last = run.FailAt >= 0 ? run.FailAt : int(steps.size()) - 1;
            if (run.NextStep <= last) {
                TXMLOperator op;
                op.SetElement(QStringLiteral("RunID"), QString::number(run.Id));
                op.SetElement(QStringLiteral("sStep"), steps[run.NextStep]);
                ok = report("PXLM_RunStep", op.XML(), nullptr);
                ++run.NextStep;
                run.Due = now + gap * uniform(0.5, 1.5);
                ++i;
                continue;
            }
            const bool fails = run.FailAt >= 0;
            // When this report fails the run stays in the list, so the closing loop tries to end
            // it once more.
            ok = finish(run.Id, fails ? 2 : 1, fails ? failures[run.FailAt] : QString());
            if (!ok)
                break;
            ++(fails ? summary.Failed : summary.Succeeded);
            active.erase(active.begin() + qsizetype(i));
        }
        if (!ok)
            break;
        // Sleep until the next thing is due, in short slices so that a stop is seen at once.
        double due = nextStart;
        for (const TActiveRun& run : active)
            due = std::min(due, run.Due);
        const double wait = std::min(due - elapsed(), 0.05);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    // Nothing is left looking as if it were still running.
    for (const TActiveRun& run : active) {
        // Kept because a failing finish overwrites summary.Error. The loop goes on after a
        // failure, so each run left gets its try.
        const QString error = summary.Error;
        if (finish(run.Id, 2, QString::fromUtf8(kInterruptedText)))
            ++summary.Interrupted;
        if (!error.isEmpty())
            summary.Error = error; // the first failure is the one that counts
    }
    return summary;
}
