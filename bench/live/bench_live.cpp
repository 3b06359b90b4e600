// Live updates of the run list. On an SQLite file where 100,000 runs match the filters: a batch of
// 100 changed runs (50 new, 50 stepped) fetched from the feed and applied in place to the run list
// frame with the state counts the status bar shows after it, beside a full refresh of the same
// frame (PXLM_list, the record set, the grid); the goal is 1/10. The counts' baseline, after each
// of the same updates: a count over the whole list, as they were made before they followed the
// changed runs. Then the memory of a frame holding PXLM_LIVE_MEMORY_RUNS runs (default 1,000,000; 0
// leaves it out): resident size after the first load and after 1,000 updates in batches of 100,
// in the list's own order and sorted by the start (PXLM_LIVE_MEMORY_TRACE=1 prints it after every
// batch, and after returning the allocator's free memory to the system at the end). On the same
// lists, the durations' tick of every second, which touches the running rows kept from the
// updates, beside the same tick with a pass over the whole list to find them, as it ticked before.
#include "benchruns.h"
#include "benchmain.h"
#include "demodata.h"
#include "processsettings.h"
#include "pxlmserver.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "qmxml.h"
#include "runfeedfollower.h"
#include "runlistquery.h"
#include "runstatecounts.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

const QDate kToday(2026, 12, 22);

QString ListParams(int days)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), DemoFundIds());
    op.SetElement(QStringLiteral("sBegin"), kToday.addDays(-days + 1).toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sEnd"), kToday.toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("99"));
    op.SetElement(QStringLiteral("sZT"), QStringLiteral("99"));
    return op.XML();
}

// A database of demo runs, the desktop installed as the host's provider, an engine beside it,
// and a run list frame over it.
struct TLiveList
{
    QTemporaryDir Dir;
    std::unique_ptr<TPxlmServer> Desktop, Engine;
    std::unique_ptr<TqmPXLMFrame> Frame;
    QString Params;
    std::vector<qint64> Started; // runs the engine started, still running
    QString Error;

    TLiveList(int runs, int days)
    {
        const QString path = Dir.filePath(QStringLiteral("live.sqlite"));
        Desktop = TPxlmServer::OpenSqlite(path);
        TDemoOptions options;
        options.Today = kToday;
        options.Days = days;
        options.RunCount = runs;
        demodata::Seed(Desktop->Db(), options);
        QString message;
        Desktop->LogIn(QStringLiteral("1"), message);
        SetCurrentUserID(int(Desktop->UserId()));
        Desktop->InstallAsProvider();
        Engine = TPxlmServer::OpenSqlite(path, 10000, TServerSession::Engine);
        Params = ListParams(days);
        Frame = std::make_unique<TqmPXLMFrame>();
        Frame->OnGetParams = [this](QString& p) {
            p = Params;
            return true;
        };
        Frame->SetSortEnabled(true);
        Frame->resize(1000, 600);
        Frame->show();
        Frame->RefreshList();
        QApplication::processEvents();
    }
    ~TLiveList()
    {
        Frame.reset();
        TPxlmServer::RemoveProvider();
    }
    bool Report(const char* service, const QString& params, qint64* id = nullptr)
    {
        QByteArray xml;
        QString message;
        if (Engine->Call(QString::fromLatin1(service), params, xml, message) < 0) {
            Error = message;
            return false;
        }
        if (id) {
            std::shared_ptr<TRecordset> rs;
            XmlToRecordSet(xml, rs);
            *id = rs ? rs->ValueAt(0, rs->FieldIndex("l_id")).toLongLong() : -1;
        }
        return true;
    }
    // 100 changes: the runs started last time take a step, 50 more start.
    bool Change(int n)
    {
        std::vector<qint64> next;
        for (size_t i = 0; i < Started.size(); ++i) {
            TXMLOperator op;
            op.SetElement(QStringLiteral("RunID"), QString::number(Started[i]));
            op.SetElement(QStringLiteral("sStep"), QStringLiteral("生成凭证 %1").arg(i));
            if (!Report("PXLM_RunStep", op.XML()))
                return false;
        }
        const int starts = n - int(Started.size());
        for (int i = 0; i < starts; ++i) {
            TXMLOperator op;
            op.SetElement(QStringLiteral("FundID"), QString::number(1 + i % 20));
            op.SetElement(QStringLiteral("sYwrq"), kToday.toString(Qt::ISODate));
            op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("2"));
            qint64 id = 0;
            if (!Report("PXLM_RunStart", op.XML(), &id))
                return false;
            next.push_back(id);
        }
        Started = std::move(next);
        return true;
    }
    // What the follower does for one batch: the highest number, the changes, applied in place.
    bool FetchAndApply()
    {
        qint64 last = 0;
        QString message;
        if (!TRunFeedFollower::LastChange(last, message)) {
            Error = message;
            return false;
        }
        TRunChangeBatch batch;
        if (!TRunListQuery::FetchChanges(Params, Frame->Follower()->Held(), batch.Rows, &message)) {
            Error = message;
            return false;
        }
        const int change = batch.Rows->FieldIndex("l_change");
        batch.Last = batch.Rows->IntAt(0, change);
        batch.Whole = batch.Rows->IntAt(0, batch.Rows->FieldIndex("l_match")) != 0;
        Frame->ApplyRunChanges(batch);
        Frame->Follower()->ListLoaded(batch.Last);
        QApplication::processEvents();
        return true;
    }
};

TLiveList* gList = nullptr;

void BM_FullRefresh(benchmark::State& state)
{
    for (auto _ : state) {
        gList->Frame->RefreshList();
        QApplication::processEvents();
    }
    state.counters["rows"] = double(gList->Frame->DataSet()->RecordCount());
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Per update of BM_Apply100, on the same list: the update with the counts the status bar shows
// after it (kept from the batch), and a count over the whole list after it, as the counts were
// made before they followed the batch.
std::vector<double> gUpdateMs, gWholeCountMs;
int gFewestRows = 0, gMostRows = 0;

void BM_Apply100(benchmark::State& state)
{
    gList->Frame->RefreshList();
    for (auto _ : state) {
        state.PauseTiming();
        const bool changed = gList->Change(100);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!changed || !gList->FetchAndApply()) {
            state.SkipWithError(gList->Error.toStdString().c_str());
            return;
        }
        const TqmPXLMFrame::TStateCounts kept = gList->Frame->StateCounts();
        const auto applied = std::chrono::steady_clock::now();
        state.PauseTiming();
        TRunStateCounts whole;
        whole.Recount(gList->Frame->DataSet()->Recordset());
        const auto counted = std::chrono::steady_clock::now();
        if (!(whole.Counts() == kept)) {
            state.SkipWithError("the kept counts differ from a count over the list");
            return;
        }
        using TMs = std::chrono::duration<double, std::milli>;
        gUpdateMs.push_back(TMs(applied - start).count());
        gWholeCountMs.push_back(TMs(counted - applied).count());
        const int rows = gList->Frame->DataSet()->RecordCount();
        gFewestRows = gFewestRows ? std::min(gFewestRows, rows) : rows;
        gMostRows = std::max(gMostRows, rows);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(gList->Frame->DataSet()->RecordCount());
}

// Medians of a step that keeps what it needs from the updates, of the same step with a pass
// over the whole list in addition (timed apart, after each step), and of that pass alone.
struct TKeptAgainstPass
{
    double Kept = 0, WithPass = 0, Pass = 0;
    double Ratio() const { return WithPass > 0 ? Kept / WithPass : 0.0; }
};
TKeptAgainstPass MediansAgainstPass(const std::vector<double>& kept,
                                    const std::vector<double>& pass)
{
    std::vector<double> withPass;
    for (size_t i = 0; i < kept.size() && i < pass.size(); ++i)
        withPass.push_back(kept[i] + pass[i]);
    return {Median(kept), Median(withPass), Median(pass)};
}

void PrintCounts()
{
    const TKeptAgainstPass m = MediansAgainstPass(gUpdateMs, gWholeCountMs);
    std::printf("counts: %zu updates of lists of %d to %d runs: update with the kept counts %.2f ms, "
                "with a count over the whole list instead %.2f ms (the count alone %.3f ms): "
                "%.2fx (medians)\n",
                gUpdateMs.size(), gFewestRows, gMostRows, m.Kept, m.WithPass, m.Pass, m.Ratio());
}

BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Apply100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

qint64 ResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Ticks of the durations, each against a clock a second on: the frame's tick, which touches the
// running rows it keeps, then the grid's paint after it, then (timed apart) a pass over the whole
// list that finds the running rows, as the tick found them before; the baseline is the tick with
// that pass. Every running row the pass finds must show the time from its start to the clock.
// The first tick after the updates is shown on its own (after a load it finds the rows by a pass).
void TicksOnTheList(TLiveList& list, const char* order)
{
    constexpr int kTicks = 41;
    TqmPXLMFrame& frame = *list.Frame;
    const std::shared_ptr<TRecordset> rs = frame.DataSet()->Recordset();
    const int start = rs->FieldIndex("d_kszxrq");
    const int duration = rs->FieldIndex(TqmPXLMFrame::DurationField);
    QDateTime clock = QDateTime::currentDateTime();
    using TMs = std::chrono::duration<double, std::milli>;
    std::vector<double> tickMs, paintedMs, passMs;
    double firstMs = 0;
    size_t running = 0;
    for (int i = 0; i <= kTicks; ++i) {
        clock = clock.addSecs(1);
        frame.SetClock(clock);
        const auto t0 = std::chrono::steady_clock::now();
        frame.TickDurations();
        const auto t1 = std::chrono::steady_clock::now();
        QApplication::processEvents();
        const auto t2 = std::chrono::steady_clock::now();
        TRunStateCounts whole;
        const std::vector<int>& rows = whole.RunningRows(rs);
        const auto t3 = std::chrono::steady_clock::now();
        for (int row : rows) {
            if (rs->IsNullAt(row, duration) ||
                rs->IntAt(row, duration) != rs->DateTimeAt(row, start).secsTo(clock)) {
                std::printf("ticks, %s: failed: running row %d did not tick\n", order, row);
                return;
            }
        }
        running = rows.size();
        if (i == 0) {
            firstMs = TMs(t1 - t0).count();
            continue;
        }
        tickMs.push_back(TMs(t1 - t0).count());
        paintedMs.push_back(TMs(t2 - t0).count());
        passMs.push_back(TMs(t3 - t2).count());
    }
    frame.SetClock({});
    const TKeptAgainstPass tick = MediansAgainstPass(tickMs, passMs);
    const TKeptAgainstPass painted = MediansAgainstPass(paintedMs, passMs);
    std::printf("ticks, %s: %d ticks of %zu running runs among %d (the pass alone %.3f ms, the "
                "first tick after the updates %.3f ms):\n"
                "  the tick with the kept rows %.3f ms, with a pass over the whole list instead "
                "%.3f ms: %.3fx (medians)\n"
                "  with the paint after it %.3f ms against %.3f ms: %.3fx (medians)\n",
                order, kTicks, running, rs->StorageRowCount(), tick.Pass, firstMs, tick.Kept,
                tick.WithPass, tick.Ratio(), painted.Kept, painted.WithPass, painted.Ratio());
}

// The resident size of a frame of `runs` runs after its first load and after 1,000 updates in
// batches of 100, unsorted or sorted by a column (the user's sort moves rows in the view).
void MemoryAfterUpdates(int runs, const char* sortField)
{
    TLiveList list(runs, 365);
    if (sortField) {
        TBaseListFrame::SortGridByField(list.Frame->DBGridEh1, QString::fromLatin1(sortField));
        QApplication::processEvents();
    }
    const bool trace = qEnvironmentVariableIsSet("PXLM_LIVE_MEMORY_TRACE");
    const int shown = list.Frame->DataSet()->RecordCount();
    const qint64 loaded = ResidentBytes();
    for (int batch = 0; batch < 10; ++batch) {
        if (!list.Change(100) || !list.FetchAndApply()) {
            std::printf("memory: failed: %s\n", list.Error.toUtf8().constData());
            return;
        }
        if (trace)
            std::printf("  after batch %d: %.1f MB\n", batch + 1, double(ResidentBytes()) / 1e6);
    }
    const qint64 updated = ResidentBytes();
    std::printf("memory, %s: %d runs shown, resident %.1f MB after the first load, %.1f MB "
                "after 1,000 updates (%d runs shown): %.3fx  [goal 0.95-1.05]\n",
                sortField ? sortField : "the list's own order", shown, double(loaded) / 1e6,
                double(updated) / 1e6, list.Frame->DataSet()->RecordCount(),
                double(updated) / double(loaded));
    if (trace) {
        malloc_trim(0);
        std::printf("  after malloc_trim: %.1f MB\n", double(ResidentBytes()) / 1e6);
    }
    TicksOnTheList(list, sortField ? sortField : "the list's own order");
}

void MemoryAfterUpdates()
{
    const int runs = qEnvironmentVariableIsSet("PXLM_LIVE_MEMORY_RUNS")
                         ? qEnvironmentVariableIntValue("PXLM_LIVE_MEMORY_RUNS")
                         : 1000000;
    if (runs <= 0)
        return;
    MemoryAfterUpdates(runs, nullptr);
    MemoryAfterUpdates(runs, "d_kszxrq");
}

} // namespace

int main(int argc, char** argv)
{
    hostprocess::ApplyProcessSettings(); // as pxlm-host starts
    TBenchMain m;
    m.Application = TBenchMain::TApplication::Widgets;
    m.DefaultFlags = {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
                      "--benchmark_report_aggregates_only=true"};
    m.SetUp = [] { gList = new TLiveList(100000, 120); };
    m.Report = [](const TRatioReporter& r) {
        std::printf("rows in the list: about 100,000\n");
        r.PrintRatio("BM_Apply100", "BM_FullRefresh", "<= 0.10");
        PrintCounts();
    };
    m.TearDown = [] {
        delete gList;
        gList = nullptr;
        MemoryAfterUpdates();
    };
    return BenchMain(argc, argv, m);
}
