// The monitor's category menu and its default-selection dialog at a realistic size: 3,000
// account sets and 10 categories of 300, with a default of 300, on a real SQLite file. Each
// operation is driven as a user drives it: a category item of pm1 triggered (the combo takes its
// members, the run list refreshes), 账套分类 triggered until the dialog is shown and running, and
// OK pressed there until the menu is rebuilt. Baseline of each: the service calls that the
// operation made, recorded once and replayed straight to the server in the same run (in one
// transaction where the operation uses one), so the ratio is what the module adds to its
// server's work. Opening and OK run in both category modes (argument 1 many, 2 one).
#include "benchmain.h"
#include "defaultselfundform.h"
#include "pxlmserver.h"
#include "qmini.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "userdefaultstore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

const QString kModule = QStringLiteral("ckyw_1");
constexpr int kAccountSets = 3000;
constexpr int kCategories = 10;
constexpr int kMembers = 300;

using TClock = std::chrono::steady_clock;

struct TCall
{
    QString Service;
    QString Params;
};

struct TBench
{
    QTemporaryDir Dir;
    std::unique_ptr<TPxlmServer> Server;
    std::unique_ptr<TMsgBoxRecorder> Msg;
    std::unique_ptr<TqmPXLMForm> Form;
    bool Recording = false;
    QList<TCall> Recorded;

    TBench()
    {
        SetIniFilename(Dir.filePath(QStringLiteral("host.ini")));
        SetHostExeIniFilename(Dir.filePath(QStringLiteral("pxlm-host.ini")));
        Server = TPxlmServer::OpenSqlite(Dir.filePath(QStringLiteral("bench.sqlite")));
        Server->Db().ExecScript(
            "INSERT INTO users (l_id, vc_code, vc_name) VALUES (1, '1', 'Bench');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kAccountSets) +
            ") INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, vc_name, l_sjzt) "
            "SELECT i, '1', printf('F%05d', i), '2020-01-01', 'Fund ' || i, 0 FROM n;"
            "INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 FROM account_sets;");
        QString message;
        if (!Server->LogIn(QStringLiteral("1"), message))
            std::fprintf(stderr, "log-in failed: %s\n", message.toUtf8().constData());
        SetCurrentUserID(1);
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            if (Recording)
                Recorded.append({service, params});
            return Server->Call(service, params, result, message);
        });
        RegisterServiceTransactions(Server->Transactions());
        Msg = std::make_unique<TMsgBoxRecorder>();

        QStringList order;
        for (int c = 0; c < kCategories; ++c) {
            const QString caption = QStringLiteral("C%1").arg(c + 1);
            order << caption;
            QStringList ids;
            for (int i = 0; i < kMembers; ++i)
                ids << QString::number(c * kMembers + i + 1);
            StoreCall(QStringLiteral("UserDefaultSetEx"),
                      UserDefaultSetExParams(kModule, caption, ids.join(u','), QStringLiteral("1")));
            if (c == 0)
                StoreCall(QStringLiteral("UserDefaultSetPub"),
                          UserDefaultSetPubParams(kModule, QString(kDefaultFundKey),
                                                  ids.join(u','), QStringLiteral("1")));
        }
        StoreCall(QStringLiteral("UserDefaultSetPub"),
                  UserDefaultSetPubParams(kModule, QString(kGroupOrderKey), order.join(u','),
                                          QStringLiteral("1")));

        Form = std::make_unique<TqmPXLMForm>();
        Form->resize(999, 549);
        Form->show();
        QCoreApplication::processEvents();
    }

    ~TBench()
    {
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        Form.reset();
        Msg.reset();
        RegisterServiceTransactions({});
        RegisterServiceProvider({});
        SetCurrentUserID(0);
        SetIniFilename({});
        SetHostExeIniFilename({});
    }

    QAction* Item(const QString& hint) const
    {
        for (QAction* a : Form->findChild<QMenu*>(QStringLiteral("pm1"))->actions())
            if (a->statusTip() == hint)
                return a;
        return nullptr;
    }

    void SetMode(long long mode)
    {
        WriteIniValue(HostExeIniFilename(), QStringLiteral("ModalCheck_ckyw_1"),
                      QStringLiteral("ModalCheck"), QString::number(mode));
    }

    // The recorded calls straight to the server.
    void Replay(const QList<TCall>& calls, bool inOneTransaction)
    {
        QString message;
        if (inOneTransaction)
            Server->BeginScope(message);
        for (const TCall& call : calls) {
            QByteArray result;
            Server->Call(call.Service, call.Params, result, message);
            benchmark::DoNotOptimize(result.data());
        }
        if (inOneTransaction)
            Server->CommitScope(message);
    }
};

std::unique_ptr<TBench> gBench;

TBench& Bench()
{
    return *gBench;
}

// --- picking a category in the menu

// Two categories in turn, so that every pick changes the combo.
void BM_PickCategory(benchmark::State& state)
{
    TBench& b = Bench();
    QAction* items[] = {b.Item(QStringLiteral("C5")), b.Item(QStringLiteral("C6"))};
    int round = 0;
    for (auto _ : state) {
        items[round++ % 2]->trigger();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PickCategory)->Unit(benchmark::kMillisecond);

void BM_Baseline_PickCalls(benchmark::State& state)
{
    TBench& b = Bench();
    b.Item(QStringLiteral("C6"))->trigger();
    b.Recorded.clear();
    b.Recording = true;
    b.Item(QStringLiteral("C5"))->trigger();
    QCoreApplication::processEvents();
    b.Recording = false;
    const QList<TCall> calls = b.Recorded;
    for (auto _ : state)
        b.Replay(calls, false);
    state.counters["calls"] = double(calls.size());
}
BENCHMARK(BM_Baseline_PickCalls)->Unit(benchmark::kMillisecond);

// --- opening the dialog (until it is shown and runs), and OK (until the menu is rebuilt)

// One opening of the dialog through 账套分类: the time until it shows, and the OK or Cancel that
// `close` gives it. Returns the seconds from `from` (the trigger, or OK) to the end point.
struct TDialogRun
{
    double ToShown = 0;
    double OkToEnd = 0;
};

TDialogRun RunDialog(TBench& b, bool ok, bool recordOpen, bool recordOk)
{
    TDialogRun run;
    TClock::time_point start;
    TClock::time_point okAt;
    TDefaultSelFundForm_Pub::OnShown = [&](TDefaultSelFundForm_Pub& dialog) {
        run.ToShown = std::chrono::duration<double>(TClock::now() - start).count();
        b.Recording = recordOk;
        okAt = TClock::now();
        if (ok)
            dialog.accept();
        else
            dialog.reject();
    };
    b.Recording = recordOpen;
    start = TClock::now();
    b.Item(QStringLiteral("0"))->trigger();
    run.OkToEnd = std::chrono::duration<double>(TClock::now() - okAt).count();
    b.Recording = false;
    TDefaultSelFundForm_Pub::OnShown = nullptr;
    return run;
}

void BM_OpenDialog(benchmark::State& state)
{
    TBench& b = Bench();
    b.SetMode(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(RunDialog(b, false, false, false).ToShown);
}
BENCHMARK(BM_OpenDialog)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_OpenCalls(benchmark::State& state)
{
    TBench& b = Bench();
    b.SetMode(state.range(0));
    b.Recorded.clear();
    RunDialog(b, false, true, false);
    const QList<TCall> calls = b.Recorded;
    for (auto _ : state)
        b.Replay(calls, false);
    state.counters["calls"] = double(calls.size());
}
BENCHMARK(BM_Baseline_OpenCalls)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// OK stores the whole tree again each time: the same calls, the same rows.
void BM_Ok(benchmark::State& state)
{
    TBench& b = Bench();
    b.SetMode(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(RunDialog(b, true, false, false).OkToEnd);
}
BENCHMARK(BM_Ok)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_OkCalls(benchmark::State& state)
{
    TBench& b = Bench();
    b.SetMode(state.range(0));
    b.Recorded.clear();
    RunDialog(b, true, false, true);
    const QList<TCall> calls = b.Recorded;
    for (auto _ : state)
        b.Replay(calls, true);
    state.counters["calls"] = double(calls.size());
}
BENCHMARK(BM_Baseline_OkCalls)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The goals are absolute (picking <= 10 ms, opening <= 30 ms, OK <= 20 ms): read them from the
// table above; the ratios say how much of it is the module's own work.
void Report(const TRatioReporter& r)
{
    std::printf("\n%d account sets, %d categories of %d, SQLite:\n", kAccountSets, kCategories,
                kMembers);
    r.PrintRatio("BM_PickCategory", "BM_Baseline_PickCalls");
    for (const char* mode : {"1", "2"}) {
        const std::string m = mode;
        r.PrintRatio("BM_OpenDialog/" + m, "BM_Baseline_OpenCalls/" + m);
        r.PrintRatio("BM_Ok/" + m, "BM_Baseline_OkCalls/" + m);
    }
    if (Bench().Msg->Count() > 0)
        std::printf("messages shown: %d (first: %s)\n", Bench().Msg->Count(),
                    Bench().Msg->Calls()[0].text.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .SetUp = [] { gBench = std::make_unique<TBench>(); },
                      .Report = Report,
                      .TearDown = [] { gBench.reset(); }});
}
