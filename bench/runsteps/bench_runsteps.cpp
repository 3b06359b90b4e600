// What keeping every report of a run costs the window's reads, and what the detail's chart of
// an account set's recent durations costs, on SQLite files of PXLM_BENCH_STEPS_RUNS runs
// (default 10,000,000) over 3,000 account sets, one run a day each:
//   - PXLM_list of 100 account sets over 120 days (12,000 runs) and PXLM_changes of the same
//     filters with the last business day pending (3,000 runs changed, 100 of them the window's),
//     on a history with 7 kept steps per run (and its end report: 8 rows a run in run_steps)
//     beside the same history without any. The history with steps is written a day at a time,
//     the runs then their steps, so that their pages interleave as an engine leaves them.
//   - PXLM_rundurations (the last 60 business days of one account set) of a random account set
//     with 3,333 days of history beside a random one of 3,000 more with 60 days only: the ratio
//     is what the history costs it.
// The file without steps is made, measured and removed before the one with steps, so that the
// disk holds one at a time (10 M runs: about 1.4 GB without steps, 6.7 GB with). Run it without
// random interleaving: the benchmarks' order is what makes each file once.
#include "benchmain.h"
#include "pxlmserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

constexpr int kSets = 3000;
constexpr int kShortDays = 60;
constexpr int kWindowSets = 100;
constexpr int kWindowDays = 120;
const QDate kToday(2026, 12, 22);

qint64 RunCount()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariableIntValue("PXLM_BENCH_STEPS_RUNS", &ok);
    return ok && n >= kSets * kWindowDays ? n : 10'000'000;
}

int Days()
{
    return int(RunCount() / kSets);
}

std::string Text(const QDate& d)
{
    return d.toString(Qt::ISODate).toStdString();
}

class TStepsDatabase
{
public:
    explicit TStepsDatabase(bool steps) : FSteps(steps)
    {
        FPath = FDir.filePath(steps ? "steps.sqlite" : "bare.sqlite");
        auto owner = TPxlmServer::OpenSqlite(FPath, 10000, TServerSession::Engine);
        QElapsedTimer t;
        t.start();
        Fill(owner->Db());
        std::fprintf(stderr, "%s: %lld runs%s in %.1f s, %.2f GB\n", steps ? "steps" : "bare",
                     static_cast<long long>(qint64(Days()) * kSets + qint64(kSets) * kShortDays),
                     steps ? " with 8 step rows each" : "", double(t.elapsed()) / 1000,
                     double(QFile(FPath).size()) / 1e9);
        owner.reset();
        Desktop = TPxlmServer::OpenSqlite(FPath);
        QString message;
        Desktop->LogIn(QStringLiteral("1"), message);
    }
    bool Steps() const { return FSteps; }
    std::unique_ptr<TPxlmServer> Desktop;
    qint64 Since = 0;

private:
    void Fill(TDbConnection& db)
    {
        TDbTransaction tx(db, TDbTransactionMode::Write);
        db.ExecScript("DELETE FROM runs; DELETE FROM run_steps; DELETE FROM grants; DELETE FROM "
                      "account_sets; DELETE FROM users; INSERT INTO users (l_id, vc_code, "
                      "vc_name) VALUES (1, '1', 'bench')");
        db.ExecScript(("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                       std::to_string(2 * kSets) +
                       ") INSERT INTO account_sets (l_id, vc_ztlx, vc_name, l_sjzt) SELECT i, "
                       "'1', 'set ' || i, 0 FROM s; INSERT INTO grants (l_user, l_ztbh, "
                       "l_rights) SELECT 1, l_id, 7 FROM account_sets")
                          .c_str());
        // A day's runs: ids from ? + 1, one for each account set from ? + 1 on (? of them), on
        // the date; lasting 5 to 25 minutes, every tenth failed.
        auto runs = db.Prepare(
            "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < ?3) "
            "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
            "vc_zzr, l_change) SELECT ?1 + i + 1, ?2 + i + 1, 2, ?4, ?4 || 'T18:00:00', "
            "strftime('%Y-%m-%dT%H:%M:%S', ?4 || ' 18:00:00', '+' || (300 + ((?1 + i) * 7) % "
            "1200) || ' seconds'), CASE WHEN (?1 + i) % 10 = 0 THEN 2 ELSE 1 END, '完成', "
            "'bench', ?1 + i + 1 FROM s");
        // Their reports: 7 steps a minute apart and the end.
        auto steps = db.Prepare(
            "INSERT INTO run_steps (l_run, l_seq, vc_step, d_time, l_zt) SELECT r.l_id, k.n, "
            "k.step, strftime('%Y-%m-%dT%H:%M:%S', r.d_kszxrq, '+' || (k.n * 60) || ' seconds'), "
            "CASE WHEN k.n = 8 THEN r.l_zt ELSE 0 END FROM runs r CROSS JOIN (SELECT 1 AS n, "
            "'读取估值表' AS step UNION ALL SELECT 2, '核对持仓' UNION ALL SELECT 3, '计提费用' "
            "UNION ALL SELECT 4, '生成凭证' UNION ALL SELECT 5, '核对凭证' UNION ALL SELECT 6, "
            "'登记台账' UNION ALL SELECT 7, '生成报表' UNION ALL SELECT 8, '完成') k WHERE "
            "r.l_id > ?1 AND r.l_id <= ?2");
        qint64 next = 0;
        auto day = [&](qint64 firstSet, int sets, const QDate& date) {
            runs->BindInt(1, next);
            runs->BindInt(2, firstSet);
            runs->BindInt(3, sets);
            runs->BindText(4, Text(date));
            runs->Exec();
            runs->Reset();
            if (FSteps) {
                steps->BindInt(1, next);
                steps->BindInt(2, next + sets);
                steps->Exec();
                steps->Reset();
            }
            next += sets;
        };
        const int days = Days();
        for (int d = 0; d < days; ++d) {
            const QDate date = kToday.addDays(d - days + 1);
            day(0, kSets, date);
            // The account sets with a short history have their days among the others'.
            if (d >= days - kShortDays)
                day(kSets, kSets, date);
        }
        // The client holds the number before the last day.
        Since = next - 2 * kSets;
        db.ExecScript(
            ("UPDATE run_changes SET l_last = " + std::to_string(next) + ", l_reset = 0").c_str());
        tx.Commit();
        db.ExecScript("ANALYZE");
    }

    bool FSteps;
    QTemporaryDir FDir;
    QString FPath;
};

// One database at a time: asking for the other kind removes the one there.
TStepsDatabase& Database(bool steps)
{
    static std::unique_ptr<TStepsDatabase> db;
    if (!db || db->Steps() != steps) {
        db.reset();
        db = std::make_unique<TStepsDatabase>(steps);
    }
    return *db;
}

QString WindowParams(qint64 since = -1)
{
    QStringList ids;
    for (int i = 1; i <= kWindowSets; ++i)
        ids << QString::number(i);
    QString params = QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                                    "<sZzfs>99</sZzfs><sZT>99</sZT>")
                         .arg(ids.join(u','), kToday.addDays(1 - kWindowDays).toString(Qt::ISODate),
                              kToday.toString(Qt::ISODate));
    if (since >= 0)
        params += QStringLiteral("<sSince>%1</sSince>").arg(since);
    return params + QStringLiteral("</Params>");
}

void Call(benchmark::State& state, TPxlmServer& server, const char* service, const QString& params)
{
    QByteArray answer;
    QString message;
    if (server.Call(QString::fromLatin1(service), params, answer, message) < 0)
        state.SkipWithError(message.toUtf8().constData());
    benchmark::DoNotOptimize(answer);
}

void List(benchmark::State& state, bool steps)
{
    TStepsDatabase& db = Database(steps);
    const QString params = WindowParams();
    for (auto _ : state)
        Call(state, *db.Desktop, "PXLM_list", params);
}
void Changes(benchmark::State& state, bool steps)
{
    TStepsDatabase& db = Database(steps);
    const QString params = WindowParams(db.Since);
    for (auto _ : state)
        Call(state, *db.Desktop, "PXLM_changes", params);
}
// A random account set of the long histories (1 to 3,000) or of the short ones.
void Durations(benchmark::State& state, bool longHistory)
{
    TStepsDatabase& db = Database(true);
    std::vector<QString> params;
    std::mt19937 rng(11);
    for (int i = 0; i < 4096; ++i)
        params.push_back(QStringLiteral("<Params><FundID>%1</FundID><sYwrq>%2</sYwrq></Params>")
                             .arg(qint64(rng() % kSets) + 1 + (longHistory ? 0 : kSets))
                             .arg(kToday.toString(Qt::ISODate)));
    size_t at = 0;
    for (auto _ : state)
        Call(state, *db.Desktop, "PXLM_rundurations", params[at++ % params.size()]);
}

void BM_ListWithoutSteps(benchmark::State& state)
{
    List(state, false);
}
void BM_ChangesWithoutSteps(benchmark::State& state)
{
    Changes(state, false);
}
void BM_ListWithSteps(benchmark::State& state)
{
    List(state, true);
}
void BM_ChangesWithSteps(benchmark::State& state)
{
    Changes(state, true);
}
void BM_DurationsLongHistory(benchmark::State& state)
{
    Durations(state, true);
}
void BM_DurationsShortHistory(benchmark::State& state)
{
    Durations(state, false);
}

// In this order: each database is made once.
BENCHMARK(BM_ListWithoutSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesWithoutSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListWithSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesWithSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurationsLongHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurationsShortHistory)->Unit(benchmark::kMicrosecond);

void PrintRatios(const TRatioReporter& reporter)
{
    reporter.PrintRatio("BM_ListWithSteps", "BM_ListWithoutSteps",
                        "the run list on a history with kept steps");
    reporter.PrintRatio("BM_ChangesWithSteps", "BM_ChangesWithoutSteps",
                        "the change fetch on a history with kept steps");
    reporter.PrintRatio("BM_DurationsLongHistory", "BM_DurationsShortHistory",
                        "60 days' durations on 3,333 days of history against 60");
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.Report = PrintRatios, .CpuTime = true});
}
