// The list frame's find and title sort over 1,000,000 run rows laid out as the run list (nine
// columns, two of them coded through key/caption lists):
// - a find pass that matches nothing, over every column, beside a plain substring pass over the
//   same shown texts held in memory (one buffer per column);
// - a title-click sort by a date, an integer and a text column (the sort text set on the data
//   set, the markers, the current row found again by its key), beside std::stable_sort of a copy
//   of the same column's values. The integer column is the account-set number (the run's id is
//   the key, not a column of the list).
#include "baselistframe.h"
#include "benchmain.h"
#include "runlistcolumns.h"
#include "runrows.h"

#include <algorithm>

namespace {

constexpr int Rows = 1000000;
const QString NoMatch = QStringLiteral("不存在的步骤");

struct TRunListFrame
{
    TDataSet ds;
    TBaseListFrame frame;

    TRunListFrame()
    {
        ds.SetRecordset(BenchRuns::MakeRuns(Rows));
        frame.OnRefresh = [this](TDataSet*& d) {
            ds.Open();
            d = &ds;
        };
        BenchRuns::SetUpRunListColumns(frame);
        frame.SetSortEnabled(true);
        frame.RefreshList();
    }
};

TRunListFrame& Frame()
{
    static TRunListFrame* frame = new TRunListFrame; // lives until the program ends
    return *frame;
}

void BM_FindNoMatch(benchmark::State& state)
{
    TRunListFrame& f = Frame();
    f.ds.SetRecNo(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.frame.FindNextRecord(NoMatch, QStringLiteral("All")));
    state.SetItemsProcessed(state.iterations() * Rows);
}

// The shown texts of every column, held in one buffer per column with row offsets.
struct TTextColumn
{
    QString Text;
    std::vector<qsizetype> Offsets;
};

void BM_FindBaseline(benchmark::State& state)
{
    TRunListFrame& f = Frame();
    std::vector<TTextColumn> columns;
    for (int c = 0; c < f.frame.DBGridEh1->ColumnCount(); ++c) {
        const TColumnEh* column = f.frame.DBGridEh1->Column(c);
        TTextColumn text;
        text.Offsets.reserve(size_t(Rows) + 1);
        for (int r = 1; r <= Rows; ++r) {
            text.Offsets.push_back(text.Text.size());
            text.Text += column->DisplayTextAt(f.ds.RowOfRecNo(r));
        }
        text.Offsets.push_back(text.Text.size());
        columns.push_back(std::move(text));
    }
    for (auto _ : state) {
        bool found = false;
        for (int r = 0; r < Rows && !found; ++r)
            for (const TTextColumn& c : columns) {
                const QStringView cell(c.Text.constData() + c.Offsets[size_t(r)],
                                       c.Offsets[size_t(r) + 1] - c.Offsets[size_t(r)]);
                if (cell.contains(NoMatch)) {
                    found = true;
                    break;
                }
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

// One title click on a column of an unsorted list, with the cursor on a row in the middle.
void BM_SortByTitle(benchmark::State& state, const char* field)
{
    TRunListFrame& f = Frame();
    TColumnEh* column = f.frame.FindColumn(field, false);
    for (auto _ : state) {
        state.PauseTiming();
        f.ds.SetSort(QString());
        for (int c = 0; c < f.frame.DBGridEh1->ColumnCount(); ++c)
            f.frame.DBGridEh1->Column(c)->Title()->SetSortMarker(TSortMarkerEh::smNoneEh);
        f.ds.SetRecNo(Rows / 2);
        const QVariant id = f.frame.GetNodeID();
        state.ResumeTiming();
        f.frame.DBGridEh1TitleBtnClick(f.frame.DBGridEh1, column->Index(), column);
        state.PauseTiming();
        if (f.frame.GetNodeID() != id)
            state.SkipWithError("the current row was lost");
        state.ResumeTiming();
    }
    f.ds.SetSort(QString());
}

template <typename T, typename Get> void BaselineSort(benchmark::State& state, Get get)
{
    const TRecordset& rs = *Frame().ds.Recordset();
    std::vector<T> values(size_t(rs.StorageRowCount()));
    for (int r = 0; r < rs.StorageRowCount(); ++r)
        values[size_t(r)] = get(rs, r);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<T> copy = values;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_BaselineDate(benchmark::State& state)
{
    const int col = Frame().ds.Recordset()->FieldIndex("d_ywrq");
    BaselineSort<qint32>(state,
                         [col](const TRecordset& rs, int r) { return rs.DateDayAt(r, col); });
}
void BM_BaselineInteger(benchmark::State& state)
{
    const int col = Frame().ds.Recordset()->FieldIndex("l_ztbh");
    BaselineSort<qint64>(state, [col](const TRecordset& rs, int r) { return rs.IntAt(r, col); });
}
void BM_BaselineText(benchmark::State& state)
{
    const int col = Frame().ds.Recordset()->FieldIndex("vc_name");
    BaselineSort<QString>(state, [col](const TRecordset& rs, int r) { return rs.TextAt(r, col); });
}

} // namespace

BENCHMARK(BM_FindBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortByTitle, date, "d_ywrq")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineInteger)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortByTitle, integer, "l_ztbh")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortByTitle, text, "vc_name")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.Application = TBenchMain::TApplication::Widgets});
}
