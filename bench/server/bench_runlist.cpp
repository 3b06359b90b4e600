// PXLM_list for 10 account sets over 30 days on a database of 1,000,000 runs, beside the bare
// query of the same rows (every row stepped, every column read) through the product's C API in
// the same program: on SQLite always, on PostgreSQL when PXLM_TEST_PG names a cluster's
// administrator (scripts/with-pg.sh sets it; the database pxlm_bench is set up and filled there
// once). On PostgreSQL both run as the desktop role of user 1, under the row-level security,
// and the bare query takes its rows as the service takes a run list: through a cursor of the
// transaction, a batch of kFetchRows at a time, planned for every row (a second bare pass takes
// them whole, for what the cursor costs).
// The bare SQLite query opens the file with the server connection's flags (read-write, without
// the library's mutexes), so that neither side pays for locking the other does not.
// Also PXLM_overview of 40 account sets over 120 days beside its bare aggregate, on both (on
// PostgreSQL the service's one statement over every account set, prepared by name).
// Prints the ratio of each pair at the end.
#include "benchmain.h"
#include "benchruns.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "pxlmserver.h"
#include "servicecontext.h"
#include "sqliteconnection.h"

#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <tuple>

namespace {

const QDate kToday = kBenchToday;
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
        Path = BenchRunsPath(Dir);
        Server = TPxlmServer::OpenSqlite(Path);
        FillBenchRuns(Server->Db());
        Runs = CountRuns();
        QString message;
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

// The parameters of PXLM_list and PXLM_overview: account sets 1 to `sets` from `begin` to kToday.
QString Params(int sets, const QDate& begin)
{
    QStringList ids;
    for (int i = 1; i <= sets; ++i)
        ids << QString::number(i);
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                          "<sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(ids.join(u','), begin.toString(Qt::ISODate), kToday.toString(Qt::ISODate));
}

// The columns a bare pass reads of every row: as integers and as texts.
struct TBareColumns
{
    std::vector<int> Ints, Texts;
};

// The bare pass on SQLite: `sql` prepared once a pass in a transaction and stepped for account
// sets 1 to `sets` (bound first), the business dates from `begin` to kToday bound second and
// third, the given columns of every row read. The file is opened with the server's flags.
void BareSqlite(benchmark::State& state, const std::string& sql, int sets, const QDate& begin,
                const TBareColumns& columns, const char* counter)
{
    TBenchDatabase& db = Database();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.Path.toUtf8().constData(), &handle,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const QByteArray from = begin.toString(Qt::ISODate).toLatin1();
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
        for (int id = 1; id <= sets; ++id) {
            sqlite3_bind_int64(stmt, 1, id);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++rows;
                for (int c : columns.Ints)
                    sum += sqlite3_column_int64(stmt, c);
                for (int c : columns.Texts) {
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
    state.counters[counter] = double(rows);
}

// A service of the server called with `params`, its whole answer taken.
void CallService(benchmark::State& state, TPxlmServer& server, const char* service,
                 const QString& params)
{
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray xml;
        QString message;
        if (server.Call(QString::fromLatin1(service), params, xml, message) < 0) {
            state.SkipWithError(message.toStdString().c_str());
            return;
        }
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["answer_bytes"] = double(bytes);
}

void BM_BareQuery(benchmark::State& state)
{
    BareSqlite(state, runservices::RunListSql(false, false), kSets, kBegin,
               {{0, 1, 3, 7}, {2, 4, 5, 6, 8, 9, 10}}, "rows");
}

void BM_PxlmList(benchmark::State& state)
{
    CallService(state, *Database().Server, "PXLM_list", Params(kSets, kBegin));
}

// Half a second a repetition: run with many repetitions in random order, the medians ride out
// the load of a shared machine better than a few long runs.
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PxlmList)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The overview of every account set over 120 days: PXLM_overview beside its aggregate run bare
// through the C API (every column of every cell read): on SQLite one statement bound per
// account set, as the service runs it there.
constexpr int kOverviewSets = 40;
const QDate kOverviewBegin = kToday.addDays(-119);

void BM_BareOverview(benchmark::State& state)
{
    BareSqlite(state, runservices::OverviewSql(false), kOverviewSets, kOverviewBegin,
               {{0, 2, 3, 9}, {1, 4, 5, 6, 7, 8}}, "cells");
}

void BM_PxlmOverview(benchmark::State& state)
{
    CallService(state, *Database().Server, "PXLM_overview", Params(kOverviewSets, kOverviewBegin));
}

BENCHMARK(BM_BareOverview)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PxlmOverview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The PostgreSQL database of the bench, set up and filled on first use.
struct TPgBenchDatabase
{
    QString Desktop, Error;
    std::unique_ptr<TPxlmServer> Server;

    explicit TPgBenchDatabase(const QString& cluster)
    {
        Desktop = PgBenchRuns(cluster, &Error);
        if (Desktop.isEmpty())
            return;
        try {
            Server = TPxlmServer::OpenPostgres(Desktop);
            QString message;
            if (!Server->LogIn(QStringLiteral("1"), message))
                Error = message;
        } catch (const TDbError& e) {
            Error = e.Message();
        }
    }
};

TPgBenchDatabase* PgDatabase()
{
    static std::unique_ptr<TPgBenchDatabase> db;
    if (!db && !qEnvironmentVariableIsEmpty("PXLM_TEST_PG"))
        db = std::make_unique<TPgBenchDatabase>(qEnvironmentVariable("PXLM_TEST_PG"));
    return db.get();
}

// How the bare pass on PostgreSQL sends its statement: prepared by name once for the session
// (planned once, or with the generic plan after a few runs), or unnamed at every run (planned
// for its values each time, as the server sends it).
enum class TPgStatement { Named, Unnamed };
// How it takes the rows: all at once (one result of every row), as the service takes a run
// list, through a cursor of the transaction, kFetchRows at a time until a short batch, planned
// for every row (cursor_tuple_fraction 1, which the service's transactions set), or in libpq's
// single-row mode (a result of its own for each row), the other way to hold few rows.
enum class TPgFetch { Whole, Cursor, SingleRow };

// The bare pass on PostgreSQL: `sql` run once for each list of parameters in a read-only
// transaction a pass (after `settings`, when given), every cell read.
void BarePg(benchmark::State& state, const std::string& sql,
            const std::vector<std::vector<std::string>>& calls, const char* counter,
            TPgStatement how = TPgStatement::Named, const char* settings = nullptr,
            TPgFetch fetch = TPgFetch::Whole)
{
    TPgBenchDatabase* db = PgDatabase();
    PGconn* conn = PQconnectdb(db->Desktop.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    PQclear(PQexec(conn, "SET search_path = pxlm"));
    const std::string text = TPgConnection::TranslatePlaceholders(sql, nullptr);
    // Through a cursor each call has one of its own, as each statement of the service has: a
    // statement prepared by name declares its own cursor.
    auto statement = [&](size_t call) {
        return fetch == TPgFetch::Cursor
                   ? "DECLARE bare_rows_" + std::to_string(call) + " NO SCROLL CURSOR FOR " + text
                   : text;
    };
    auto name = [](size_t call) { return "bare_" + std::to_string(call); };
    if (how == TPgStatement::Named)
        for (size_t i = 0; i < calls.size(); ++i)
            PQclear(PQprepare(conn, name(i).c_str(), statement(i).c_str(), 0, nullptr));
    const std::string begin = std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") +
                              (fetch == TPgFetch::Cursor ? "; SET LOCAL cursor_tuple_fraction = 1"
                                                         : "");
    const std::string batch = std::to_string(TPgConnection::kFetchRows);
    qint64 rows = 0;
    for (auto _ : state) {
        PQclear(PQexec(conn, begin.c_str()));
        if (settings)
            PQclear(PQexec(conn, settings));
        qint64 sum = 0;
        rows = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            std::vector<const char*> values;
            for (const std::string& v : calls[i])
                values.push_back(v.c_str());
            if (fetch == TPgFetch::SingleRow) {
                PQsendQueryPrepared(conn, name(i).c_str(), int(values.size()), values.data(),
                                    nullptr, nullptr, 0);
                PQsetSingleRowMode(conn);
                while (PGresult* row = PQgetResult(conn)) {
                    if (PQntuples(row) == 1) {
                        ++rows;
                        for (int c = 0; c < PQnfields(row); ++c)
                            sum += PQgetisnull(row, 0, c)
                                       ? 0
                                       : PQgetlength(row, 0, c) + *PQgetvalue(row, 0, c);
                    }
                    PQclear(row);
                }
                continue;
            }
            PGresult* res =
                how == TPgStatement::Named
                    ? PQexecPrepared(conn, name(i).c_str(), int(values.size()), values.data(),
                                     nullptr, nullptr, 0)
                    : PQexecParams(conn, statement(i).c_str(), int(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
            const std::string fetchSql =
                "FETCH FORWARD " + batch + " FROM bare_rows_" + std::to_string(i);
            for (bool more = true; more;) {
                if (fetch == TPgFetch::Cursor) {
                    PQclear(res);
                    res = PQexecParams(conn, fetchSql.c_str(), 0, nullptr, nullptr, nullptr,
                                       nullptr, 0);
                }
                const int n = PQntuples(res), fields = PQnfields(res);
                for (int r = 0; r < n; ++r) {
                    ++rows;
                    for (int c = 0; c < fields; ++c)
                        sum += PQgetisnull(res, r, c)
                                   ? 0
                                   : PQgetlength(res, r, c) + *PQgetvalue(res, r, c);
                }
                more = fetch == TPgFetch::Cursor && n == TPgConnection::kFetchRows;
            }
            PQclear(res);
        }
        PQclear(PQexec(conn, "COMMIT"));
        benchmark::DoNotOptimize(sum);
    }
    PQfinish(conn);
    state.counters[counter] = double(rows);
}

// The bare run query's parameters: one statement for each account set.
std::vector<std::vector<std::string>> RunListCalls()
{
    const std::string from = kBegin.toString(Qt::ISODate).toStdString();
    const std::string to = kToday.toString(Qt::ISODate).toStdString();
    std::vector<std::vector<std::string>> calls;
    for (int id = 1; id <= kSets; ++id)
        calls.push_back({std::to_string(id), from, to});
    return calls;
}

// Taking the rows as the service does, through a cursor.
void BM_BareQueryPg(benchmark::State& state)
{
    BarePg(state, runservices::RunListSql(false, false), RunListCalls(), "rows",
           TPgStatement::Named, nullptr, TPgFetch::Cursor);
}

// The same, taking each statement's rows all at once: what the cursor costs.
void BM_BareQueryWholePg(benchmark::State& state)
{
    BarePg(state, runservices::RunListSql(false, false), RunListCalls(), "rows");
}

// The same row by row in single-row mode: what that way would cost.
void BM_BareQuerySingleRowPg(benchmark::State& state)
{
    BarePg(state, runservices::RunListSql(false, false), RunListCalls(), "rows",
           TPgStatement::Named, nullptr, TPgFetch::SingleRow);
}

void BM_PxlmListPg(benchmark::State& state)
{
    CallService(state, *PgDatabase()->Server, "PXLM_list", Params(kSets, kBegin));
}

// The statement of the service on PostgreSQL, every account set at once, after its settings.
void BareOverviewPg(benchmark::State& state, TPgStatement how)
{
    std::vector<qint64> ids;
    for (int id = 1; id <= kOverviewSets; ++id)
        ids.push_back(id);
    BarePg(state, runservices::OverviewSql(false, true),
           {{runservices::SetArray(ids, 0, ids.size()),
             kOverviewBegin.toString(Qt::ISODate).toStdString(),
             kToday.toString(Qt::ISODate).toStdString()}},
           "cells", how, runservices::kOverviewSettings);
}

// Unnamed, as the server sends it: planned for its values at every run.
void BM_BareOverviewPg(benchmark::State& state)
{
    BareOverviewPg(state, TPgStatement::Unnamed);
}

// Named, for comparison: after its fifth run it takes the generic plan, which costs more here
// than planning each run.
void BM_BareOverviewNamedPg(benchmark::State& state)
{
    BareOverviewPg(state, TPgStatement::Named);
}

void BM_PxlmOverviewPg(benchmark::State& state)
{
    CallService(state, *PgDatabase()->Server, "PXLM_overview",
                Params(kOverviewSets, kOverviewBegin));
}

// The shared server's pair joins when the test scripts started PostgreSQL.
void RegisterPgBenchmarks()
{
    Database();
    if (TPgBenchDatabase* pg = PgDatabase()) {
        if (pg->Error.isEmpty()) {
            // Most of a pass is spent waiting on the server: the passes are counted in real
            // time, as the ratios are taken, not in this program's own CPU time.
            using TBench = void (*)(benchmark::State&);
            const std::pair<const char*, TBench> benches[] = {
                {"BM_BareQueryPg", BM_BareQueryPg},
                {"BM_BareQueryWholePg", BM_BareQueryWholePg},
                {"BM_BareQuerySingleRowPg", BM_BareQuerySingleRowPg},
                {"BM_PxlmListPg", BM_PxlmListPg},
                {"BM_BareOverviewPg", BM_BareOverviewPg},
                {"BM_BareOverviewNamedPg", BM_BareOverviewNamedPg},
                {"BM_PxlmOverviewPg", BM_PxlmOverviewPg},
            };
            for (const auto& [name, bench] : benches)
                benchmark::RegisterBenchmark(name, bench)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(2.0)
                    ->UseRealTime();
        } else {
            std::fprintf(stderr, "PostgreSQL left out: %s\n", pg->Error.toUtf8().constData());
        }
    } else {
        std::fprintf(stderr, "PostgreSQL left out: PXLM_TEST_PG is not set (scripts/with-pg.sh)\n");
    }
}

void PrintRatios(const TRatioReporter& reporter)
{
    for (const auto& [bareName, oursName, product] :
         {std::tuple{"BM_BareQuery", "BM_PxlmList", "SQLite"},
          std::tuple{"BM_BareQueryPg", "BM_PxlmListPg", "PostgreSQL"},
          std::tuple{"BM_BareQueryWholePg", "BM_PxlmListPg",
                     "PostgreSQL (bare query taking its rows whole)"},
          std::tuple{"BM_BareQuerySingleRowPg", "BM_PxlmListPg",
                     "PostgreSQL (bare query in single-row mode)"}}) {
        const double ratio = reporter.Ratio(oursName, bareName);
        if (ratio > 0)
            std::printf("%s: PXLM_list / bare query: %.2fx (goal <= 1.3x)\n", product, ratio);
    }
    for (const auto& [bareName, oursName, product] :
         {std::tuple{"BM_BareOverview", "BM_PxlmOverview", "SQLite"},
          std::tuple{"BM_BareOverviewPg", "BM_PxlmOverviewPg", "PostgreSQL"},
          std::tuple{"BM_BareOverviewNamedPg", "BM_PxlmOverviewPg",
                     "PostgreSQL (bare statement named)"}}) {
        const double ratio = reporter.Ratio(oursName, bareName);
        if (ratio > 0)
            std::printf("%s: PXLM_overview / bare aggregate: %.2fx (goal <= 1.5x)\n", product,
                        ratio);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.SetUp = RegisterPgBenchmarks, .Report = PrintRatios});
}
