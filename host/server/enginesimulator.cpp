/*
 * Plays the part of an engine against the report services, on the caller's own thread. Run
 * registers the engine name, then loops: start a run when one is due, send the reports that have
 * come due, renew the lease after a quiet stretch, sleep briefly. The loop's server calls pass
 * through the local call, which retries while the server is away and reduces the result to
 * answered, refused or given up. Leaving the loop leads to the closing part, which ends the runs
 * still in active and then stops the engine, in that order.
 */
#include "enginesimulator.h"

#include "demodata.h"
#include "qmxml.h"
#include "runlistfields.h"

#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// A run stays in Run's active list from its answered start until its finish is answered or a
// report is refused. Once NextStep has passed the last step to report, the next report is the
// finish.
struct TActiveRun
{
    qint64 Id = 0;
    int NextStep = 0; // the step to report next
    int FailAt = -1;  // the step it fails at, -1 when it succeeds
    double Due = 0;   // seconds since the start of the simulation
};

} // namespace

QString TSimulationSummary::Text() const
{
    QString text = QStringLiteral("模拟引擎：开始做账 %1 个，执行成功 %2 个，执行失败 %3 个，"
                                  "停止时中断 %4 个，报告 %5 次")
                       .arg(Started)
                       .arg(Succeeded)
                       .arg(Failed)
                       .arg(Interrupted)
                       .arg(Reports);
    if (Reruns > 0)
        text += QStringLiteral("，其中重新做账 %1 个").arg(Reruns);
    if (Dropped > 0)
        text += QStringLiteral("，被他处结束 %1 个").arg(Dropped);
    if (Outages > 0)
        text += QStringLiteral("，连接中断后恢复 %1 次").arg(Outages);
    if (!Error.isEmpty())
        text += QStringLiteral("；提前停止：%1").arg(Error);
    return text;
}

TEngineSimulator::TEngineSimulator(TPxlmServer& server, const TSimulationOptions& options,
                                   const std::atomic<bool>* stop)
    : FServer(&server), FOptions(options), FStop(stop)
{
    // The lambda holds a reference, so the server must outlive this object, as must the flag
    // behind stop. FServer is kept beside it for reading the default account sets and the
    // database's date.
    FCall = [&server](const QString& service, const QString& params, QByteArray& answer,
                      QString& message) { return server.Call(service, params, answer, message); };
}

TEngineSimulator::TEngineSimulator(TServiceProvider call, const TSimulationOptions& options,
                                   const std::atomic<bool>* stop)
    : FCall(std::move(call)), FOptions(options), FStop(stop)
{
}

bool TEngineSimulator::DefaultFunds(TPxlmServer& server, std::vector<qint64>& funds, QString* error)
{
    funds.clear();
    try {
        const QString today = server.Db().CurrentDateTimeText().left(10);
        // Dates are compared as text, hence the cut to ten characters above. A set whose d_destory
        // is today is still taken, yesterday's is not; a NULL vc_ztlx fails the <> test and leaves
        // its set out.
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
    // No sets counts as a failure, because Run picks with rng() % funds.size() and cannot divide
    // by zero.
    if (funds.empty()) {
        if (error)
            *error = QStringLiteral("数据库中没有可以做账的账套");
        return false;
    }
    return true;
}

// The process id keeps two simulators on one machine apart. With a shared name, the
// PXLM_EngineStart of the second would end the runs of the first as lost.
QString TEngineSimulator::DefaultEngineName()
{
    return QStringLiteral("%1-%2").arg(QSysInfo::machineHostName()).arg(qint64(getpid()));
}

TSimulationSummary TEngineSimulator::Run()
{
    TSimulationSummary summary;
    std::vector<qint64> funds = FOptions.Funds;
    if (funds.empty() && !FServer) {
        summary.Error = QStringLiteral("通过服务器报告做账时请用 --funds 给出账套");
        return summary;
    }
    if (funds.empty() && !DefaultFunds(*FServer, funds, &summary.Error))
        return summary;
    QString date;
    try {
        date = FOptions.BusinessDate.isValid() ? FOptions.BusinessDate.toString(Qt::ISODate)
               : FServer ? FServer->Db().CurrentDateTimeText().left(10)
                         : QDate::currentDate().toString(Qt::ISODate);
    } catch (const TDbError& e) {
        summary.Error = e.Message();
        return summary;
    }
    const QString engine =
        FOptions.EngineName.isEmpty() ? DefaultEngineName() : FOptions.EngineName;

    // A fixed seed repeats the sequence of numbers drawn, but starts and reports share one
    // generator, so which run gets which number still depends on timing.
    std::mt19937 rng(FOptions.Seed ? FOptions.Seed : QRandomGenerator::global()->generate());
    auto uniform = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    // Both lists are indexed by the same FailAt, so a step needs its failure text at the same
    // position, and an empty step list would make the draw of FailAt divide by zero.
    const QStringList& steps = demodata::StepTexts();
    const QStringList& failures = demodata::FailureTexts();
    // Seconds between starts; the lower bound keeps a rate of 0 from dividing by zero. At 30 runs
    // a minute this is 2 s and a run lasts about 20 s; at 10 a minute it is 6 s and the run is
    // capped at about 30 s. The finish takes a share of that time too, hence the + 1 below.
    const double interval = 60.0 / std::max(0.001, FOptions.RunsPerMinute);
    // The pace follows the rate: about ten runs going at once, none much longer than half a
    // minute, each report a sixth of its run apart.
    const double gap = std::clamp(10 * interval, 0.0, 30.0) / double(steps.size() + 1);

    const auto begin = TClock::now();
    auto elapsed = [&begin] {
        return std::chrono::duration<double>(TClock::now() - begin).count();
    };
    auto stopped = [this] { return FStop && FStop->load(); };
    auto notice = [this](const QString& text) {
        if (FOptions.OnNotice)
            FOptions.OnNotice(text);
    };
    auto engineParams = [&engine] {
        TXMLOperator op;
        op.SetElement(QStringLiteral("sEngine"), engine);
        return op.XML();
    };
    double lastCall = 0;
    double renewEvery = 10;
    bool lost = false;
    // Whether the server answers at all: a renewal of the lease is the smallest question.
    auto reachable = [&] {
        // Goes to FCall directly, since call itself asks this question after a failure.
        QByteArray answer;
        QString message;
        return FCall(QStringLiteral("PXLM_EngineRenew"), engineParams(), answer, message) >=
               0;
    };
    // GaveUp means the server was still away when the stop flag or the deadline ended the wait;
    // Refused means it answered a renewal right after failing this call.
    enum class TOutcome { Ok, Refused, GaveUp };
    // One call, tried again while the server is out of reach, until `deadline` (seconds of the
    // simulation; < 0: until stopped). A call that fails while the server answers is refused.
    auto call = [&](const char* service, const QString& params, QByteArray& answer,
                    QString& message, double deadline) {
        double backoff = 0.5;
        for (;;) {
            if (FCall(QString::fromLatin1(service), params, answer, message) >= 0) {
                // PXLM_RunNext is left out because it may hand over no run; the caller counts the
                // report when it does.
                if (std::string_view(service).starts_with("PXLM_Run") &&
                    std::string_view(service) != "PXLM_RunNext")
                    ++summary.Reports; // the lease's calls are no reports of runs
                lastCall = elapsed();
                if (lost) {
                    lost = false;
                    ++summary.Outages;
                    notice(QStringLiteral("模拟引擎：与数据库的连接已恢复，继续做账"));
                }
                return TOutcome::Ok;
            }
            if (reachable())
                return TOutcome::Refused;
            if (!lost) {
                lost = true;
                notice(QStringLiteral("模拟引擎：与数据库的连接中断（%1），每隔至多 %2 秒重试，"
                                      "做账保留")
                           .arg(message)
                           .arg(kMaxBackoffSeconds));
            }
            const double until = elapsed() + backoff;
            while (elapsed() < until) {
                // With a deadline the stop flag is ignored, as it may be what led to the closing
                // part and would end its retries at once. The deadline is looked at only while
                // waiting, so a call made after it still gets one attempt.
                if (deadline < 0 ? stopped() : elapsed() >= deadline)
                    return TOutcome::GaveUp;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            backoff = std::min(backoff * 2, kMaxBackoffSeconds);
        }
    };
    // Leaves value alone unless the answer holds exactly one row, so a caller's default survives
    // an unreadable or empty answer.
    auto readId = [](const QByteArray& answer, const char* field, qint64& value) {
        std::shared_ptr<TRecordset> rs;
        if (!XmlToRecordSet(answer, rs) || !rs || rs->RecordCount() != 1)
            return false;
        value = rs->ValueAt(0, rs->FieldIndex(QString::fromLatin1(field))).toLongLong();
        return true;
    };

    {
        QByteArray answer;
        QString message;
        // This must come before the first run starts: the service ends what is running under the
        // name and would take this session's own runs with it.
        const TOutcome started = call("PXLM_EngineStart", engineParams(), answer, message, -1);
        if (started != TOutcome::Ok) {
            summary.Error = started == TOutcome::Refused
                                ? QStringLiteral("PXLM_EngineStart：%1").arg(message)
                                : QStringLiteral("连不上数据库，未开始");
            return summary;
        }
        qint64 lease = 30, ended = 0, swept = 0;
        readId(answer, "l_lease", lease);
        readId(answer, "l_ended", ended);
        readId(answer, "l_swept", swept);
        // A third of the lease leaves room for further tries before it runs out: 30 s gives a
        // renewal after 10 quiet seconds. The floor of 1 s covers a tiny or zero lease.
        renewEvery = std::max(1.0, double(lease) / 3);
        if (ended + swept > 0)
            notice(QStringLiteral("模拟引擎：引擎 %1 先前未结束的 %2 个做账、失联引擎的 %3 个做账"
                                  "已记为执行失败（做账中断：引擎已失联）")
                       .arg(engine)
                       .arg(ended)
                       .arg(swept));
    }

    auto finishParams = [](qint64 id, int state, const QString& text) {
        TXMLOperator op;
        op.SetElement(QStringLiteral("RunID"), QString::number(id));
        op.SetElement(QStringLiteral("sZT"), QString::number(state));
        if (!text.isEmpty())
            op.SetElement(QStringLiteral("sStep"), text);
        return op.XML();
    };

    std::vector<TActiveRun> active;
    double nextStart = 0;
    for (;;) {
        if (stopped())
            break;
        double now = elapsed();
        if (FOptions.Seconds > 0 && now >= FOptions.Seconds)
            break;
        if (now >= nextStart) {
            // A request to do a run again (重新做账) comes before a run of its own choosing.
            QByteArray next;
            QString nextMessage;
            const TOutcome taken = call("PXLM_RunNext", engineParams(), next, nextMessage, -1);
            if (taken == TOutcome::GaveUp)
                break;
            TActiveRun rerun;
            if (taken == TOutcome::Ok && readId(next, "l_id", rerun.Id) && rerun.Id > 0) {
                ++summary.Started;
                ++summary.Reruns;
                ++summary.Reports; // the start it made
                if (uniform(0, 100) < FOptions.FailPercent)
                    rerun.FailAt = int(rng() % unsigned(steps.size()));
                rerun.Due = elapsed() + gap * uniform(0.5, 1.5);
                active.push_back(rerun);
                // Counting on from the planned time keeps the rate even. With an interval of 2 s
                // and nextStart 10, a start at 10.1 gives 12; after an outage until 70 it gives
                // 69, so only about one second of missed starts is made up.
                nextStart = std::max(nextStart + interval, elapsed() - 1.0);
                continue;
            }
            TXMLOperator op;
            op.SetElement(QStringLiteral("FundID"),
                          QString::number(funds[size_t(rng() % funds.size())]));
            op.SetElement(QStringLiteral("sYwrq"), date);
            op.SetElement(QStringLiteral("sZzfs"),
                          uniform(0, 1) < 0.75 ? QStringLiteral("2") : QStringLiteral("1"));
            op.SetElement(QStringLiteral("sEngine"), engine);
            QByteArray answer;
            QString message;
            const TOutcome outcome = call("PXLM_RunStart", op.XML(), answer, message, -1);
            if (outcome == TOutcome::GaveUp)
                break;
            TActiveRun run;
            // Without its id a run cannot be reported, so the loop ends. The run itself is still
            // caught by PXLM_EngineStop, which goes by engine name.
            if (outcome == TOutcome::Refused || !readId(answer, runfields::kId, run.Id)) {
                summary.Error = outcome == TOutcome::Refused
                                    ? QStringLiteral("PXLM_RunStart：%1").arg(message)
                                    : QStringLiteral("PXLM_RunStart 的回答读不出做账编号");
                break;
            }
            ++summary.Started;
            if (uniform(0, 100) < FOptions.FailPercent)
                run.FailAt = int(rng() % unsigned(steps.size()));
            run.Due = elapsed() + gap * uniform(0.5, 1.5);
            active.push_back(run);
            // A stand-in that fell behind (a slow database) starts runs as fast as it can but
            // does not pile up a backlog.
            nextStart = std::max(nextStart + interval, elapsed() - 1.0);
        }
        now = elapsed();
        bool gaveUp = false;
        // The header does not advance i: after an erase the next run has moved into the same place
        // and must not be skipped.
        for (size_t i = 0; i < active.size() && !gaveUp;) {
            TActiveRun& run = active[i];
            if (run.Due > now) {
                ++i;
                continue;
            }
            // With FailAt 2 the steps 0, 1 and 2 are reported, then NextStep 3 lies past last and
            // the finish goes out with failures[2]. With FailAt -1 the whole list is reported
            // before a finish with state 1.
            const int last = run.FailAt >= 0 ? run.FailAt : int(steps.size()) - 1;
            const bool isStep = run.NextStep <= last;
            const bool fails = run.FailAt >= 0;
            QString params;
            if (isStep) {
                TXMLOperator op;
                op.SetElement(QStringLiteral("RunID"), QString::number(run.Id));
                op.SetElement(QStringLiteral("sStep"), steps[run.NextStep]);
                params = op.XML();
            } else {
                params =
                    finishParams(run.Id, fails ? 2 : 1, fails ? failures[run.FailAt] : QString());
            }
            QByteArray answer;
            QString message;
            const TOutcome outcome =
                call(isStep ? "PXLM_RunStep" : "PXLM_RunFinish", params, answer, message, -1);
            if (outcome == TOutcome::GaveUp) {
                gaveUp = true;
                break;
            }
            if (outcome == TOutcome::Refused) {
                // Ended by somebody else (an engine that took the name over): not ours any more.
                ++summary.Dropped;
                active.erase(active.begin() + qsizetype(i));
                continue;
            }
            if (isStep) {
                // Moves on only after an answer, so a step cut off by an outage is sent again
                // rather than skipped.
                ++run.NextStep;
                run.Due = elapsed() + gap * uniform(0.5, 1.5);
                ++i;
                continue;
            }
            ++(fails ? summary.Failed : summary.Succeeded);
            active.erase(active.begin() + qsizetype(i));
        }
        if (gaveUp)
            break;
        if (elapsed() - lastCall >= renewEvery) {
            QByteArray answer;
            QString message;
            if (call("PXLM_EngineRenew", engineParams(), answer, message, -1) == TOutcome::GaveUp)
                break;
        }
        // Sleep until the next thing is due, in short slices so that a stop is seen at once.
        double due = std::min(nextStart, lastCall + renewEvery);
        for (const TActiveRun& run : active)
            due = std::min(due, run.Due);
        const double wait = std::min(due - elapsed(), 0.05);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    // Nothing is left looking as if it were still running; a server out of reach gets a little
    // while to come back.
    const double deadline = elapsed() + kStopGraceSeconds;
    // One deadline covers these calls and the engine stop together, so many open runs do not
    // lengthen the grace period run by run.
    for (const TActiveRun& run : active) {
        QByteArray answer;
        QString message;
        const TOutcome outcome =
            call("PXLM_RunFinish", finishParams(run.Id, 2, QString::fromUtf8(kInterruptedText)),
                 answer, message, deadline);
        if (outcome == TOutcome::Ok)
            ++summary.Interrupted;
        else if (outcome == TOutcome::Refused)
            ++summary.Dropped;
        else
            ++summary.Left;
    }
    {
        QByteArray answer;
        QString message;
        qint64 ended = 0;
        // Comes last because the service ends remaining runs by engine name with its own text,
        // which would take the place of kInterruptedText.
        if (call("PXLM_EngineStop", engineParams(), answer, message, deadline) == TOutcome::Ok &&
            readId(answer, "l_ended", ended)) {
            // Besides the runs it could not end above, the stop ends runs whose start went
            // through while its answer was lost with the connection: started too, unknown here.
            summary.Started += std::max(0, int(ended) - summary.Left);
            // Say 2 runs were left and the stop ended 3: Started grows by 1, Interrupted by 3, and
            // Left returns to 0.
            summary.Interrupted += int(ended);
            summary.Left = 0;
        }
    }
    if (summary.Left > 0 && summary.Error.isEmpty())
        summary.Error = QStringLiteral("数据库一直连不上，%1 个做账未能结束（租约过期后显示为"
                                       "疑似中断，下次引擎启动时记为执行失败）")
                            .arg(summary.Left);
    return summary;
}
