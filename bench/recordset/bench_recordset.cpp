// Record set: resident bytes per row of 1,000,000 run rows, and sorting by a date, an integer and
// a text column beside std::stable_sort of the same column's values.
#include "benchmain.h"
#include "recordset.h"
#include "runrows.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Measures memory first and speed second, on one shared record set. The main function reads the
// process's resident size around the first call that builds the rows, prints the growth per row,
// then starts the benchmarks. Those sort the record set through its own sort text, or sort a plain
// vector filled from the same column.
constexpr int Rows = 1000000;

// Takes the second figure of statm, which counts pages, and multiplies it by the page size. Gives
// 0 when the file cannot be opened or parsed.
long ResidentBytes()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Built on the first call and kept for the whole run, so a sort left on it would be seen by later
// benchmarks.
std::shared_ptr<TRecordset>& Runs()
{
    static std::shared_ptr<TRecordset> rs = BenchRuns::MakeRuns(Rows);
    return rs;
}

void BM_SortRecordset(benchmark::State& state, const char* sort)
{
    auto& rs = Runs();
    for (auto _ : state) {
        // Clears the order left by the previous iteration, so that the next call has sorting to
        // do; the clearing is timed too.
        rs->SetSort(QString());
        rs->SetSort(QString::fromLatin1(sort));
        benchmark::DoNotOptimize(rs->RowAt(1));
    }
    rs->SetSort(QString());
}

// The baseline: the column's values alone, copied out and sorted.
template <typename T, typename Get> void BaselineSort(benchmark::State& state, Get get)
{
    auto& rs = Runs();
    std::vector<T> values(size_t(rs->StorageRowCount()));
    for (int r = 0; r < rs->StorageRowCount(); ++r)
        values[size_t(r)] = get(*rs, r);
    for (auto _ : state) {
        // The copy is part of the measured time; without it, later iterations would sort values
        // already in order.
        std::vector<T> copy = values;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_BaselineDate(benchmark::State& state)
{
    const int col = Runs()->FieldIndex("d_ywrq");
    // Dates are compared as 32-bit day numbers.
    BaselineSort<qint32>(state,
                         [col](const TRecordset& rs, int r) { return rs.DateDayAt(r, col); });
}
void BM_BaselineInteger(benchmark::State& state)
{
    const int col = Runs()->FieldIndex("l_id");
    BaselineSort<qint64>(state, [col](const TRecordset& rs, int r) { return rs.IntAt(r, col); });
}
void BM_BaselineText(benchmark::State& state)
{
    const int col = Runs()->FieldIndex("vc_name");
    BaselineSort<QString>(state, [col](const TRecordset& rs, int r) { return rs.TextAt(r, col); });
}

} // namespace

BENCHMARK_CAPTURE(BM_SortRecordset, date, "d_ywrq")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRecordset, integer, "l_id")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineInteger)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRecordset, text, "vc_name")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRecordset, two_keys, "l_ztbh ASC, d_ywrq DESC")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Has to come before the first call of Runs(), or the rows would already be counted. A growth
    // of 120,000,000 bytes prints as 120.0.
    const long before = ResidentBytes();
    Runs();
    const long after = ResidentBytes();
    std::printf("resident bytes per row (%d run rows): %.1f (goal <= 150)\n", Rows,
                double(after - before) / Rows);
    return BenchMain(argc, argv);
}
