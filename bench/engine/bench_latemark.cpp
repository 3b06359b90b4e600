// What the engine's leases and late marks cost, on an SQLite file of 3,000 account sets and
// PXLM_BENCH_LATE_RUNS runs (default 10,000,000: a few thousand succeeded runs of each, made by
// one INSERT ... SELECT; the file at PXLM_BENCH_LATE_DB is kept between runs):
//   - PXLM_RunStart on an account set with its whole history (its late mark reads the last 30
//     successful durations through the index of the account set), beside the same start on an
//     account set without any history: the ratio is what the history costs a start;
//   - PXLM_lastchange (the change marks and the count of runs shown 疑似中断 or 超时, through the
//     index of running runs, with 100 runs going) beside the bare read of the change marks.
// Each start is finished at once, so that the running runs stay as many.
#include "benchmain.h"
#include "engineleases.h"
#include "pxlmserver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

constexpr int kSets = 3000;
constexpr qint64 kNoHistorySet = kSets + 1;

qint64 RunCount()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariableIntValue("PXLM_BENCH_LATE_RUNS", &ok);
    return ok && n > 0 ? n : 10'000'000;
}

struct TLateDatabase
{
    QTemporaryDir Dir;
    std::unique_ptr<TPxlmServer> Engine, Desktop;

    TLateDatabase()
    {
        const QString given = qEnvironmentVariable("PXLM_BENCH_LATE_DB");
        const QString path = given.isEmpty() ? Dir.filePath("late.sqlite") : given;
        Engine = TPxlmServer::OpenSqlite(path, 10000, TServerSession::Engine);
        TDbConnection& db = Engine->Db();
        auto count = db.Prepare("SELECT COUNT(*) FROM runs");
        count->Step();
        const qint64 want = RunCount();
        if (count->ColumnInt(0) < want) {
            QElapsedTimer t;
            t.start();
            TDbTransaction tx(db, TDbTransactionMode::Write);
            db.ExecScript("DELETE FROM runs; DELETE FROM grants; DELETE FROM account_sets; "
                          "DELETE FROM users; INSERT INTO users (l_id, vc_code, vc_name) VALUES "
                          "(1, '1', 'bench')");
            db.ExecScript(("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                           "WHERE i < " +
                           std::to_string(kNoHistorySet) +
                           ") INSERT INTO account_sets (l_id, vc_ztlx, vc_name, l_sjzt) "
                           "SELECT i, '1', 'set ' || i, 0 FROM s; "
                           "INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 "
                           "FROM account_sets;")
                              .c_str());
            // Run i: account set i % 3000 + 1, one a day back from 2026-12-22, lasting 5 to 25
            // minutes, every tenth failed.
            db.ExecScript(("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
                           "WHERE i < " +
                           std::to_string(want - 1) +
                           ") INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, "
                           "d_jszxrq, l_zt, vc_zxbz, l_change) SELECT i + 1, i % 3000 + 1, 2, "
                           "date('2026-12-22', '-' || (i / 3000) || ' days'), "
                           "date('2026-12-22', '-' || (i / 3000) || ' days') || 'T18:00:00', "
                           "strftime('%Y-%m-%dT%H:%M:%S', date('2026-12-22', '-' || (i / 3000) "
                           "|| ' days') || ' 18:00:00', '+' || (300 + (i * 7) % 1200) || "
                           "' seconds'), CASE WHEN i % 10 = 0 THEN 2 ELSE 1 END, '完成', i + 1 "
                           "FROM s; UPDATE run_changes SET l_last = (SELECT MAX(l_change) FROM "
                           "runs), l_reset = 0")
                              .c_str());
            tx.Commit();
            std::fprintf(stderr, "filled %lld runs in %.1f s\n", static_cast<long long>(want),
                         double(t.elapsed()) / 1000);
        }
        {
            TDbTransaction tx(db, TDbTransactionMode::Write);
            db.ExecScript("DELETE FROM runs WHERE l_ztbh = 3001; DELETE FROM engines");
            engineleases::SetSiteSeconds(db, engineleases::kLeaseKey, 3600);
            tx.Commit();
        }
        Desktop = TPxlmServer::OpenSqlite(path);
        QString message;
        Desktop->LogIn(QStringLiteral("1"), message);
        // 100 runs going, as on a busy evening.
        for (int i = 0; i < 100; ++i)
            Start(1 + i);
    }

    qint64 Start(qint64 set)
    {
        QByteArray answer;
        QString message;
        const QString params = QStringLiteral("<Params><FundID>%1</FundID><sYwrq>2026-12-22</sYwrq>"
                                              "<sZzfs>2</sZzfs><sEngine>bench</sEngine></Params>")
                                   .arg(set);
        if (Engine->Call(QStringLiteral("PXLM_RunStart"), params, answer, message) < 0) {
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
            return -1;
        }
        const qsizetype at = answer.indexOf("l_id=\"");
        return at < 0 ? -1 : answer.mid(at + 6).split('"').value(0).toLongLong();
    }
    void Finish(qint64 run)
    {
        QByteArray answer;
        QString message;
        Engine->Call(QStringLiteral("PXLM_RunFinish"),
                     QStringLiteral("<Params><RunID>%1</RunID><sZT>1</sZT></Params>").arg(run),
                     answer, message);
    }
};

TLateDatabase& Database()
{
    static TLateDatabase db;
    return db;
}

void StartAndFinish(benchmark::State& state, bool history)
{
    TLateDatabase& db = Database();
    std::mt19937 rng(7);
    for (auto _ : state) {
        const qint64 set = history ? qint64(rng() % kSets) + 1 : kNoHistorySet;
        const qint64 run = db.Start(set);
        state.PauseTiming();
        db.Finish(run);
        // The account set without history stays without.
        if (!history)
            db.Engine->Db().ExecScript("DELETE FROM runs WHERE l_ztbh = 3001");
        state.ResumeTiming();
    }
}

void BM_RunStartWithHistory(benchmark::State& state)
{
    StartAndFinish(state, true);
}
void BM_RunStartWithoutHistory(benchmark::State& state)
{
    StartAndFinish(state, false);
}

void BM_LastChange(benchmark::State& state)
{
    TLateDatabase& db = Database();
    for (auto _ : state) {
        QByteArray answer;
        QString message;
        db.Desktop->Call(QStringLiteral("PXLM_lastchange"), QStringLiteral("<Params/>"), answer,
                         message);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_BareChangeMarks(benchmark::State& state)
{
    TLateDatabase& db = Database();
    auto stmt = db.Desktop->Db().Prepare("SELECT l_last, l_reset FROM run_changes");
    for (auto _ : state) {
        TDbTransaction tx(db.Desktop->Db(), TDbTransactionMode::Read);
        stmt->Step();
        benchmark::DoNotOptimize(stmt->ColumnInt(0));
        stmt->Reset();
        tx.Commit();
    }
}

BENCHMARK(BM_RunStartWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunStartWithoutHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LastChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareChangeMarks)->Unit(benchmark::kMicrosecond);

void PrintRatios(const TRatioReporter& reporter)
{
    reporter.PrintRatio("BM_RunStartWithHistory", "BM_RunStartWithoutHistory",
                        "a start on a long history against one without");
    reporter.PrintRatio("BM_LastChange", "BM_BareChangeMarks",
                        "the poll with its count of clock-moved runs");
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.Report = PrintRatios, .CpuTime = true});
}
