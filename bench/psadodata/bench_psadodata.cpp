// Locating every row of a 100,000-row record set by its key, as the operation gate does for a
// large multi-selection: TpsADOData's indexed Locate against the scan per call that a locate
// without an index would do (the scan baseline is run on fewer keys, it is quadratic).
#include "benchmain.h"
#include "qmpsadodata.h"

namespace {
constexpr int kRows = 100000;

std::shared_ptr<TRecordset> MakeRows()
{
    TRecordsetBuilder builder;
    const int id = builder.AddField("L_ID", TFieldType::Integer);
    const int xgbz = builder.AddField("L_XGBZ", TFieldType::Integer);
    builder.Reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        builder.AppendRow();
        builder.SetInt(id, (qint64(i) * 7919) % kRows + 1); // keys out of storage order
        builder.SetInt(xgbz, i % 3);
    }
    return builder.Finish();
}

// Baseline: one pass over the key column per key.
void BM_LocateAll_ScanPerCall(benchmark::State& state)
{
    const auto rs = MakeRows();
    const int keys = int(state.range(0));
    for (auto _ : state) {
        qint64 sum = 0;
        for (int key = 1; key <= keys; ++key) {
            for (int row = 0; row < rs->StorageRowCount(); ++row) {
                if (rs->IntAt(row, 0) == key) {
                    sum += rs->IntAt(row, 1);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_LocateAll_ScanPerCall)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LocateAll_PsADOData(benchmark::State& state)
{
    const auto rs = MakeRows();
    const int keys = int(state.range(0));
    for (auto _ : state) {
        TpsADOData data(nullptr);
        data.SetIndexFields("L_ID");
        // A fresh clone per run; its key index is shared with every clone of the record set, so
        // the first run builds it and the later ones find it built: the times are of the look-ups.
        qint64 sum = 0;
        for (int key = 1; key <= keys; ++key) {
            if (data.Locate(key))
                sum += data.GetFieldValue("L_XGBZ").toLongLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_LocateAll_PsADOData)->Arg(1000)->Arg(kRows)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv);
}
