// PXLM_list for 10 account sets over 30 days on a database of 1,000,000 runs, beside the bare
// query of the same rows (every row stepped, every column read) through the sqlite3 C API in the
// same program. Prints the ratio of the two at the end.
#include "demodata.h"
#include "pxlmserver.h"
#include "servicecontext.h"
#include "sqliteconnection.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

const QDate kToday(2026, 12, 22);
const QDate kBegin = kToday.addDays(-29);
constexpr int kSets = 10;

struct TBenchDatabase
{
    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TPxlmServer> Server;
    qint64 Runs = 0;

    TBenchDatabase()
    {
        // PXLM_BENCH_DB keeps the database between runs (it is filled when it has no runs yet).
        Path = qEnvironmentVariable("PXLM_BENCH_DB", Dir.filePath(QStringLiteral("bench.sqlite")));
        Server = TPxlmServer::OpenSqlite(Path);
        QString message;
        Server->LogIn(QStringLiteral("1"), message);
        Runs = CountRuns();
        if (Runs >= 990000)
            return;
        TDemoOptions options;
        options.Today = kToday;
        options.Days = 1500;
        options.RunCount = 1000000;
        const auto t0 = std::chrono::steady_clock::now();
        demodata::Seed(Server->Db(), options);
        const auto t1 = std::chrono::steady_clock::now();
        Runs = CountRuns();
        std::fprintf(stderr, "database: %lld runs, seeded in %.1f s\n",
                     static_cast<long long>(Runs), std::chrono::duration<double>(t1 - t0).count());
        Server->LogIn(QStringLiteral("1"), message);
    }

    qint64 CountRuns()
    {
        auto count = Server->Db().Prepare("SELECT COUNT(*) FROM runs");
        count->Step();
        return count->ColumnInt(0);
    }
};

TBenchDatabase& Database()
{
    static TBenchDatabase db;
    return db;
}

QString Params()
{
    QStringList ids;
    for (int i = 1; i <= kSets; ++i)
        ids << QString::number(i);
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                          "<sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(ids.join(u','), kBegin.toString(Qt::ISODate), kToday.toString(Qt::ISODate));
}

void BM_BareQuery(benchmark::State& state)
{
    TBenchDatabase& db = Database();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.Path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    const std::string sql = runservices::RunListSql(false, false);
    const QByteArray from = kBegin.toString(Qt::ISODate).toLatin1();
    const QByteArray to = kToday.toString(Qt::ISODate).toLatin1();
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr);
        sqlite3_bind_text(stmt, 2, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, to.constData(), int(to.size()), SQLITE_STATIC);
        qint64 sum = 0;
        rows = 0;
        for (int id = 1; id <= kSets; ++id) {
            sqlite3_bind_int64(stmt, 1, id);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++rows;
                sum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 1) +
                       sqlite3_column_int64(stmt, 3) + sqlite3_column_int64(stmt, 7);
                for (int c : {2, 4, 5, 6, 8, 9, 10}) {
                    sqlite3_column_text(stmt, c);
                    sum += sqlite3_column_bytes(stmt, c);
                }
            }
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(handle);
    state.counters["rows"] = double(rows);
}

void BM_PxlmList(benchmark::State& state)
{
    TBenchDatabase& db = Database();
    const QString params = Params();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray xml;
        QString message;
        if (db.Server->Call(QStringLiteral("PXLM_list"), params, xml, message) < 0) {
            state.SkipWithError(message.toStdString().c_str());
            return;
        }
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["answer_bytes"] = double(bytes);
}

BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PxlmList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the time per iteration of each benchmark for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Names carry their arguments ("BM_PxlmList/min_time:2.000"): keep the function's.
            const std::string name = r.benchmark_name();
            if (r.iterations > 0)
                Times[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Database();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.Times.find("BM_BareQuery");
    const auto ours = reporter.Times.find("BM_PxlmList");
    if (bare != reporter.Times.end() && ours != reporter.Times.end() && bare->second > 0)
        std::printf("PXLM_list / bare query: %.2fx (goal <= 1.5x)\n", ours->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
