// The run operation gate in multi-select mode: 10,000 and 100,000 selected ids over a list of
// 100,000 runs, each id located in the indexed clone and its row judged (grant, change state,
// maker), beside a plain pass over the same ids (each id read from the selection once). After the
// run the program prints the gate's time over the baseline's and its growth from 10,000 to
// 100,000 ids (10 means linear in the number of ids).
#include "baselistframe.h"
#include "benchmain.h"
#include "qmcombobook.h"
#include "qmhostservices.h"
#include "qmservice.h"
#include "qmxml.h"
#include "rungate.h"

#include <cstdio>

namespace {

constexpr int kRows = 100000;
constexpr int kUserId = 5;

// Runs over the account sets 11..17 (rights bits 1..7), every state, makers 4..6.
std::shared_ptr<TRecordset> MakeRuns(int n)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int book = b.AddField("L_ZTBH", TFieldType::Integer);
    const int state = b.AddField("L_XGBZ", TFieldType::Integer);
    const int maker = b.AddField("VC_MAKER", TFieldType::String);
    b.Reserve(n);
    for (int i = 1; i <= n; ++i) {
        b.AppendRow();
        b.SetInt(id, i);
        b.SetInt(book, 11 + i % 7);
        b.SetInt(state, i % 4);
        b.SetText(maker, QString::number(4 + i % 3));
    }
    return b.Finish();
}

void ServeGrants()
{
    SetCurrentUserID(kUserId);
    RegisterServiceProvider(
        [](const QString& service, const QString&, QByteArray& result, QString&) {
            TXmlRowWriter w;
            if (service == qmhost::kServiceUserAccounts) {
                w.AddField(QStringLiteral("L_ID"), TFieldType::Integer);
                w.AddField(QStringLiteral("L_RIGHTS"), TFieldType::Integer);
                for (int book = 11; book <= 17; ++book) {
                    w.BeginRow();
                    w.AddInt(book);
                    w.AddInt(book % 10);
                    w.EndRow();
                }
            }
            result = w.Finish();
            return 0;
        });
}

// A verify-mode list of kRows runs with `selected` ids selected (every kRows / selected-th run).
struct TBenchGate
{
    TqmComboBook books;
    TDataSet ds;
    TBaseListFrame frame;
    TRunGate gate{[this] { return &frame; }, &books};

    explicit TBenchGate(int selected)
    {
        frame.OnRefresh = [this](TDataSet*& d) {
            ds.SetRecordset(MakeRuns(kRows));
            ds.Open();
            d = &ds;
        };
        frame.SetLookField("L_ID");
        frame.RefreshList();
        frame.SetVerifyEnabled(true);
        frame.SetMultiSelect(true);
        const int step = kRows / selected;
        frame.OnCanSelect = [step](const QVariant& id, bool& can) {
            can = id.toLongLong() % step == 0;
        };
        TColumnEh* select = frame.FindColumn("_Select", false);
        frame.GridTitleClick(select); // clears the current row's id
        frame.GridTitleClick(select); // selects every allowed run
        frame.OnCanSelect = nullptr;
        books.GetBookGrant(11); // the account sets' list is loaded once, before the timing
    }
};

void BM_PlainPass(benchmark::State& state)
{
    TBenchGate b(int(state.range(0)));
    const TVariantList& selection = *b.frame.Selection();
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < selection.Count(); ++i)
            sum += selection.Get(i).toLongLong();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ids"] = selection.Count();
}

void BM_RunGateMulti(benchmark::State& state)
{
    TBenchGate b(int(state.range(0)));
    int allowed = 0;
    for (auto _ : state) {
        QVariant selects;
        b.gate.RunGate(&b.frame, selects, QStringLiteral("verify"));
        allowed = TRunGate::SelectionCount(selects);
        benchmark::DoNotOptimize(selects);
    }
    state.counters["ids"] = b.frame.Selection()->Count();
    state.counters["allowed"] = allowed;
    if (b.frame.Selection()->Count() != state.range(0) || allowed == 0)
        state.SkipWithError("the selection or the gate's answer is not what was set up");
}

BENCHMARK(BM_PlainPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunGateMulti)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// The table after the run: the gate over the plain pass, and each one's growth.
void PrintRatios(const TRatioReporter& reporter)
{
    auto at = [&](const char* name, int n) { return reporter.Time(name, n); };
    std::printf("\n%-12s %16s %16s %20s\n", "operation", "/ baseline 10k", "/ baseline 100k",
                "growth 10k->100k");
    for (const char* name : {"BM_PlainPass", "BM_RunGateMulti"}) {
        const double small = at(name, 10000);
        const double large = at(name, 100000);
        const double b10 = at("BM_PlainPass", 10000);
        const double b100 = at("BM_PlainPass", 100000);
        std::printf("%-12s %16.1f %16.1f %20.1f\n", name + 3, b10 > 0 ? small / b10 : 0,
                    b100 > 0 ? large / b100 : 0, small > 0 ? large / small : 0);
    }
}

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .SetUp = ServeGrants,
                      .Report = PrintRatios,
                      .TearDown = [] { RegisterServiceProvider({}); }});
}
