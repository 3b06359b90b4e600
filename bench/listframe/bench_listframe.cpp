// The list frame at scale: a refresh that re-finds the current row and prunes a selection of
// every row's id (all found, or every tenth gone), select-all, and a Shift range over every row, at
// 10,000 and 100,000 rows, each beside two plain passes over the same record set in the same run:
//  - the cell pass: every cell of every row read into the form the grid's model hands its view
//    (the display text in a QVariant), in view order, as a list without the frame must at least
//    do to show fresh rows;
//  - the key pass: every row's key read once as a QVariant, nothing else (a lower bound for any
//    walk over the ids).
// After the run the program prints each operation's time over both passes' and its growth from
// 10,000 to 100,000 rows (10 means linear). Growth compares two sizes measured at different times,
// so by default every benchmark runs nine times in a random order among the others and the
// medians of the thread's CPU time are compared: the load of a shared machine then weighs on
// both sizes alike instead of on whichever ran while it peaked.
#include "baselistframe.h"
#include "benchmain.h"

#include <QApplication>
#include <cstdio>

namespace {

// Rows with ids 1..n; with `gap`, every gap-th id is missing (as deleted on the server).
std::shared_ptr<TRecordset> MakeRows(int n, int gap = 0)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int ztbh = b.AddField("L_ZTBH", TFieldType::Integer);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int state = b.AddField("L_ZT", TFieldType::Integer);
    b.Reserve(n);
    for (int i = 1; i <= n; ++i) {
        if (gap > 0 && i % gap == 0)
            continue;
        b.AppendRow();
        b.SetInt(id, i);
        b.SetInt(ztbh, 1000 + i % 97);
        b.SetText(name, QStringLiteral("fund %1").arg(i % 997));
        b.SetInt(state, i % 3);
    }
    return b.Finish();
}

struct TBenchFrame
{
    TDataSet ds;
    TBaseListFrame frame;
    std::shared_ptr<TRecordset> next;

    explicit TBenchFrame(int rows)
    {
        frame.OnRefresh = [this](TDataSet*& d) {
            ds.SetRecordset(next);
            ds.Open();
            d = &ds;
        };
        frame.SetLookField("L_ID");
        frame.resize(800, 600);
        frame.show();
        QApplication::processEvents(); // lays the grid out, so that clicks have cells to hit
        next = MakeRows(rows);
        frame.RefreshList();
        frame.SetMultiSelect(true);
    }
    void SelectAll()
    {
        TColumnEh* select = frame.FindColumn("_Select", false);
        if (frame.Selection()->Count() > 0)
            frame.GridTitleClick(select); // clears
        frame.GridTitleClick(select);     // selects every row
    }
    QPoint DataCell() const
    {
        TDBGridEh* grid = frame.DBGridEh1;
        return grid->viewport()->geometry().center();
    }
};

void BM_Baseline(benchmark::State& state)
{
    const auto rs = MakeRows(int(state.range(0)));
    const int cols = rs->FieldCount();
    for (auto _ : state) {
        qsizetype chars = 0;
        for (int p = 1; p <= rs->RecordCount(); ++p) {
            const int row = rs->RowAt(p);
            for (int c = 0; c < cols; ++c) {
                const QVariant cell(rs->DisplayTextAt(row, c));
                chars += cell.toString().size();
            }
        }
        benchmark::DoNotOptimize(chars);
    }
}

void BM_KeyPass(benchmark::State& state)
{
    const auto rs = MakeRows(int(state.range(0)));
    const int col = rs->FieldIndex("L_ID");
    for (auto _ : state) {
        qint64 sum = 0;
        for (int p = 1; p <= rs->RecordCount(); ++p) {
            const QVariant v = rs->ValueAt(rs->RowAt(p), col);
            sum += v.toLongLong();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Refresh(benchmark::State& state)
{
    const int n = int(state.range(0));
    TBenchFrame b(n);
    b.SelectAll();
    b.ds.SetRecNo(n / 2);
    for (auto _ : state) {
        state.PauseTiming();
        b.next = MakeRows(n); // a fresh answer, as from the server
        state.ResumeTiming();
        b.frame.RefreshList();
    }
    if (b.frame.Selection()->Count() != n || b.ds.RecNo() != n / 2)
        state.SkipWithError("refresh lost the selection or the row");
}

// A refresh whose answer lacks every tenth row: the selection of every row's id loses those ids
// in one pass, the survivors keeping their order.
void BM_RefreshDrops(benchmark::State& state)
{
    const int n = int(state.range(0));
    TBenchFrame b(n);
    for (auto _ : state) {
        state.PauseTiming();
        b.next = MakeRows(n);
        b.frame.RefreshList();
        b.SelectAll();
        b.ds.SetRecNo(n / 2 + 1);
        b.next = MakeRows(n, 10);
        state.ResumeTiming();
        b.frame.RefreshList();
    }
    if (b.frame.Selection()->Count() != n - n / 10)
        state.SkipWithError("refresh kept the wrong ids");
}

void BM_SelectAll(benchmark::State& state)
{
    const int n = int(state.range(0));
    TBenchFrame b(n);
    for (auto _ : state)
        b.SelectAll();
    if (b.frame.Selection()->Count() != n)
        state.SkipWithError("select-all missed rows");
}

void BM_ShiftRange(benchmark::State& state)
{
    const int n = int(state.range(0));
    TBenchFrame b(n);
    TDBGridEh* grid = b.frame.DBGridEh1;
    // A data cell of the L_ID column in the middle of the visible rows.
    const QPoint cell = grid->viewport()->mapTo(
        grid, QPoint(grid->columnViewportPosition(1) + 5, grid->viewport()->height() / 2));
    for (auto _ : state) {
        b.ds.SetRecNo(1);
        b.frame.GridMouseDown(grid, mbLeft, ssLeft, cell.x(), cell.y()); // anchor
        b.ds.SetRecNo(n);
        b.frame.GridMouseDown(grid, mbLeft, ssShift | ssLeft, cell.x(), cell.y());
    }
    if (b.frame.Selection()->Count() != n)
        state.SkipWithError("range missed rows");
}

BENCHMARK(BM_Baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDrops)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftRange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// The table after the run: each operation over both baselines, and its growth from 10k to 100k.
void PrintRatios(const TRatioReporter& reporter)
{
    auto at = [&](const char* name, int n) { return reporter.Time(name, n); };
    std::printf("\n%-14s %14s %14s %14s %14s %10s\n", "operation", "/ cells 10k", "/ cells 100k",
                "/ keys 10k", "/ keys 100k", "growth");
    const double c10 = at("BM_Baseline", 10000), c100 = at("BM_Baseline", 100000);
    const double k10 = at("BM_KeyPass", 10000), k100 = at("BM_KeyPass", 100000);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (const char* name : {"BM_Baseline", "BM_KeyPass", "BM_Refresh", "BM_RefreshDrops",
                             "BM_SelectAll", "BM_ShiftRange"}) {
        const double small = at(name, 10000);
        const double large = at(name, 100000);
        std::printf("%-14s %14.2f %14.2f %14.2f %14.2f %10.1f\n", name + 3, ratio(small, c10),
                    ratio(large, c100), ratio(small, k10), ratio(large, k100), ratio(large, small));
    }
    const double r10 = at("BM_Refresh", 10000), r100 = at("BM_Refresh", 100000);
    std::printf("\nrefresh of 100,000 rows / cell pass: %.2fx (goal: <= 3)\n", ratio(r100, c100));
    std::printf("refresh growth from 10,000 to 100,000 rows: %.1f (goal: <= 11)\n",
                ratio(r100, r10));
}

int main(int argc, char** argv)
{
    return BenchMain(
        argc, argv,
        {.Application = TBenchMain::TApplication::Widgets,
         .Report = PrintRatios,
         .CpuTime = true,
         .DefaultFlags = {"--benchmark_repetitions=9",
                          "--benchmark_enable_random_interleaving=true",
                          "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"}});
}
