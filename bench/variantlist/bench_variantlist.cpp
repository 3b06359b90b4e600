// TVariantList lookups and deletes on id lists of the usual size, against the plain scan of a
// QVariantList that a list without an index would do.
#include "benchmain.h"
#include "qmvariantlist.h"

#include <QVariantList>

namespace {
constexpr int kIds = 100000;

void BM_IndexOf_PlainScan(benchmark::State& state)
{
    // The list is filled before the timed loop starts, so only the lookups count, not the 100,000
    // appends.
    QVariantList list;
    for (int i = 0; i < kIds; ++i)
        list.append(i);
    int probe = 0;
    for (auto _ : state) {
        // DoNotOptimize makes the compiler treat the result as used; without it the whole search
        // could be dropped from the loop.
        benchmark::DoNotOptimize(list.indexOf(QVariant((probe * 7919) % kIds)));
        ++probe;
    }
}
BENCHMARK(BM_IndexOf_PlainScan);

void BM_IndexOf_VariantList(benchmark::State& state)
{
    TVariantList list;
    for (int i = 0; i < kIds; ++i)
        list.Add(i);
    int probe = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.IndexOf(QVariant((probe * 7919) % kIds)));
        ++probe;
    }
}
BENCHMARK(BM_IndexOf_VariantList);

// Delete the first entry, then look one up: the pattern of pruning a selection.
void BM_DeleteFirstThenIndexOf_PlainScan(benchmark::State& state)
{
    QVariantList list;
    for (auto _ : state) {
        // Each pass leaves 1,000 entries fewer, so the list is emptied and refilled to 100,000
        // with the clock stopped; otherwise later passes would work on ever shorter lists.
        state.PauseTiming();
        list.clear();
        for (int i = 0; i < kIds; ++i)
            list.append(i);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            list.removeFirst();
            // After i + 1 removals the list starts at id i + 1, so id 50000 + i is found at
            // position 49999 in every round, and each scan has the same length.
            benchmark::DoNotOptimize(list.indexOf(QVariant(kIds / 2 + i)));
        }
    }
}
BENCHMARK(BM_DeleteFirstThenIndexOf_PlainScan)->Unit(benchmark::kMillisecond);

void BM_DeleteFirstThenIndexOf_VariantList(benchmark::State& state)
{
    TVariantList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.Clear();
        for (int i = 0; i < kIds; ++i)
            list.Add(i);
        state.ResumeTiming();
        // Same deletes and same ids as in the plain scan, so the two timings compare directly.
        // Each delete moves every remaining entry down by one position, which the lookup that
        // follows has to reflect.
        for (int i = 0; i < 1000; ++i) {
            list.Delete(0);
            benchmark::DoNotOptimize(list.IndexOf(QVariant(kIds / 2 + i)));
        }
    }
}
BENCHMARK(BM_DeleteFirstThenIndexOf_VariantList)->Unit(benchmark::kMillisecond);

void BM_Add100k_VariantList(benchmark::State& state)
{
    for (auto _ : state) {
        // Created inside the timed loop, so construction and destruction of the list are part of
        // the figure along with the 100,000 adds.
        TVariantList list;
        for (int i = 0; i < kIds; ++i)
            list.Add(i);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_Add100k_VariantList)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv);
}
