// The feed of changes. First, for a history of 1,000,000 and 10,000,000 runs (PXLM_FEED_HISTORY,
// a comma list): the demo's account sets hold 100,000 runs in the window's filters (every one of
// them, 120 days), 3,000 account sets more hold the rest of the history, made by bulk SQL
// (a recursive count on SQLite, generate_series on PostgreSQL); then a business day's changes
// are pending after the number the client holds: 12,000 runs started across all account sets.
// The change fetch (PXLM_changes) beside the full list of the same filters (PXLM_list), on SQLite
// and, when PXLM_TEST_PG names a cluster's administrator (scripts/with-pg.sh), on PostgreSQL as
// user 1's desktop role; a fetch reads the changes of the window's account sets only. Then, on
// PostgreSQL, a load of PXLM_FEED_LOAD_SECONDS (default 60, 0 leaves it out): an engine reports
// 1,000 changes a minute while 50 desktops fetch the feed every 2 s; it prints the 50th and 99th
// percentiles of a fetch and of a report under the load beside the same calls on the idle
// database.
#include "benchmain.h"
#include "benchruns.h"
#include "demodata.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "pxlmserver.h"
#include "qmxml.h"

#include <QTemporaryDir>

#include <map>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

namespace {

using TClock = std::chrono::steady_clock;

// Both the data (Seed, AddRuns, StartParams) and the filters (ListParams) count from this one
// date. Reading the clock in one of them would move its days out of the window of the others.
const QDate kToday(2026, 12, 22);
constexpr int kDays = 120;

// Builds the filters shared by PXLM_list and PXLM_changes, so that both calls are measured on the
// same window. The default of -1 leaves sSince out, which is the full list; 0 is a valid change
// number and is sent.
QString ListParams(qint64 since = -1)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), DemoFundIds());
    // The window counts both of its ends: 119 days back from 2026-12-22 is 2026-08-25, which makes
    // 120 days.
    op.SetElement(QStringLiteral("sBegin"), kToday.addDays(-kDays + 1).toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sEnd"), kToday.toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("99"));
    op.SetElement(QStringLiteral("sZT"), QStringLiteral("99"));
    if (since >= 0)
        op.SetElement(QStringLiteral("sSince"), QString::number(since));
    return op.XML();
}

// Reads one number out of an answer. An answer that does not parse, or has no such row, gives -1,
// so a caller can't tell that from a stored -1.
qint64 Field(const QByteArray& xml, const char* name, int row = 0)
{
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(xml, rs) || !rs || rs->StorageRowCount() <= row)
        return -1;
    return rs->ValueAt(row, rs->FieldIndex(QString::fromLatin1(name))).toLongLong();
}

// A negative result of the server is a failure: `error` gets the service's name and message, and
// `out` keeps what it held before. Either pointer may be null when the caller has no use for it.
bool Call(TPxlmServer& server, const char* service, const QString& params, QByteArray* out,
          QString* error)
{
    QByteArray xml;
    QString message;
    if (server.Call(QString::fromLatin1(service), params, xml, message) < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(service, message);
        return false;
    }
    if (out)
        *out = std::move(xml);
    return true;
}

QString StartParams(qint64 set)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), QString::number(set));
    op.SetElement(QStringLiteral("sYwrq"), kToday.toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("2"));
    return op.XML();
}

// Fill writes these two out as the literals 10001 and 13000 in its SQL for account_sets and
// grants. Change them together, or AddRuns puts runs on account sets that don't exist.
constexpr qint64 kExtraSets = 3000;
constexpr qint64 kFirstExtraSet = 10001;
// Fill also takes this number off the history, so that a database reaches its full size only once
// Prepare has added these runs.
constexpr qint64 kPending = 12000;

double Seconds(TClock::time_point t0)
{
    return std::chrono::duration<double>(TClock::now() - t0).count();
}

// Gives the first column of the first row, or -1 when the query returns no row.
qint64 Scalar(TDbConnection& db, const char* sql)
{
    auto stmt = db.Prepare(sql);
    return stmt->Step() ? stmt->ColumnInt(0) : -1;
}

// Adds `count` runs in bulk, numbered from `firstId` and from the change counter (which moves
// past them), `perSet` to an account set from `firstSet` on, the sets taken one after another
// so that every index of the runs grows at its end. `backDays` puts a set's runs on the days
// before `today`, a few a day; 0 puts them all on `today`, running.
void AddRuns(TDbConnection& db, qint64 count, qint64 firstId, qint64 firstSet, qint64 perSet,
             qint64 setCount, bool today)
{
    const bool pg = db.Product() == QLatin1String("postgresql");
    TDbTransaction tx(db, TDbTransactionMode::Write);
    if (pg)
        db.ExecScript("SET LOCAL statement_timeout = 0"); // ten million rows take a while
    // The first change number to hand out. With l_last at 100,000 and 12,000 runs, they get
    // 100,001 to 112,000, and the update at the end leaves l_last at 112,000. Reading and moving
    // the counter in one write transaction keeps other writers from taking the same numbers.
    const qint64 change = Scalar(db, "SELECT l_last FROM run_changes") + 1;
    // i: the run; its account set and day follow from it.
    const std::string set = today ? "(? + i % ?)" : "(? + i / ?)";
    // Days before today, four runs to a day, the oldest first within a set. With perSet at 296,
    // run 0 lies (296 - 1 - 0) / 4 = 73 days back and run 295 lies 0 days back, so numbers and
    // dates rise together.
    const std::string back = today ? "0" : "((? - 1 - i % ?) / 4)";
    std::string sql = "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, "
                      "vc_zxbz, vc_zzr, l_maker, l_change) ";
    if (pg) {
        // PostgreSQL subtracts whole days from a date only when the right side is an integer,
        // hence the cast of the bigint; to_char then gives the same text form as SQLite's date().
        const std::string day = "to_char(CAST(? AS date) - CAST(" + back +
                                " AS integer), "
                                "'YYYY-MM-DD')";
        // The inner query names the day d, so the three date columns share one computed value.
        // Every fourth run gets l_zzfs 2 and the others 1; PostgreSQL needs the cast because a
        // comparison there is a boolean, while SQLite's is already 0 or 1.
        sql += "SELECT ? + i, " + set +
               ", 1 + CAST(i % 4 = 0 AS integer), d, d || 'T17:00:00', "
               "d || 'T17:20:00', " +
               (today ? "0, '生成凭证'" : "1, '完成'") + ", '管理员', 1, ? + i FROM (SELECT i, " +
               day + " AS d FROM generate_series(0, CAST(? AS bigint) - 1) AS g (i)) n";
    } else {
        const std::string day = "date(?, '-' || " + back + " || ' days')";
        sql = "WITH RECURSIVE n (i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1) " +
              sql + "SELECT ? + i, " + set + ", 1 + (i % 4 = 0), d, d || 'T17:00:00', " +
              "d || 'T17:20:00', " + (today ? "0, '生成凭证'" : "1, '完成'") +
              ", '管理员', 1, ? + i FROM (SELECT i, " + day + " AS d FROM n)";
    }
    auto stmt = db.Prepare(sql);
    // The placeholders are bound by position in the text, so this order must follow the SQL above.
    // `count` comes first on SQLite, where it ends the recursion in the WITH clause, and last on
    // PostgreSQL, where it sits in generate_series.
    int next = 1;
    if (!pg)
        stmt->BindInt(next++, count);
    stmt->BindInt(next++, firstId);
    stmt->BindInt(next++, firstSet);
    stmt->BindInt(next++, today ? setCount : perSet);
    stmt->BindInt(next++, change);
    stmt->BindText(next++, kToday.toString(Qt::ISODate));
    // The two extra values belong to the day expression, which has placeholders for history only;
    // for today's runs it is the constant 0.
    if (!today) {
        stmt->BindInt(next++, perSet);
        stmt->BindInt(next++, perSet);
    }
    if (pg)
        stmt->BindInt(next++, count);
    stmt->Exec();
    auto bump = db.Prepare("UPDATE run_changes SET l_last = l_last + ?");
    bump->BindInt(1, count);
    bump->Exec();
    tx.Commit();
}

// A database of the demo data with about 100,000 runs in the filters, history up to `History`
// runs on other account sets, then a day's runs started: the number held before them is what
// the fetch asks after.
struct TFeedDatabase
{
    // The total aimed at, with the seeded runs and the pending ones counted in, not just the rows
    // added by bulk.
    qint64 History = 0;
    std::unique_ptr<TPxlmServer> Desktop, Engine;
    // The change number taken before the pending runs were added. RunChanges sends it on each
    // iteration, so the same changes are fetched every time.
    qint64 Held = 0;
    qint64 Matching = 0;
    qint64 Fetched = 0;
    // Empty means the database is ready to measure. SetUp registers no benchmarks for one with a
    // text here, and Report runs no load on it.
    QString Error;

    // Seeds the demo data, then adds the history in three transactions: drop the indexes and make
    // the account sets, insert the runs, build the indexes again. It must run before Prepare,
    // which numbers its runs after the highest one here.
    void Fill(TDbConnection& admin)
    {
        const auto t0 = TClock::now();
        TDemoOptions options;
        options.Today = kToday;
        options.Days = kDays;
        options.RunCount = 100000;
        demodata::Seed(admin, options);
        const bool pg = admin.Product() == QLatin1String("postgresql");
        // The indexes of the runs are built once after the rows, not row by row.
        std::vector<std::string> indexes;
        qint64 rest = 0, perSet = 1, firstId = 0;
        {
            TDbTransaction tx(admin, TDbTransactionMode::Write);
            // The definitions are read from the catalog, so the indexes come back just as the
            // schema made them. The primary key's index on PostgreSQL, and SQLite's automatic
            // ones, which have no SQL text, belong to constraints and can't be dropped by
            // themselves.
            auto stmt = admin.Prepare(
                pg ? "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'pxlm' AND "
                     "tablename = 'runs' AND indexname <> 'runs_pkey'"
                   : "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                     "tbl_name = 'runs' AND sql IS NOT NULL");
            std::vector<std::string> names;
            while (stmt->Step()) {
                names.push_back(stmt->ColumnText(0).toStdString());
                indexes.push_back(stmt->ColumnText(1).toStdString());
            }
            // The catalog query has to be finished first: SQLite refuses to drop an index while a
            // statement of the same connection is still reading. That is also why the names are
            // gathered before the first drop.
            stmt.reset();
            for (const std::string& name : names)
                admin.ExecScript("DROP INDEX " + name);
            admin.ExecScript(
                std::string("INSERT INTO account_sets (l_id, vc_ztlx, vc_name, l_sjzt) SELECT ") +
                (pg ? "i, '1', '历史账套' || i, 0 FROM generate_series(10001, 13000) AS g (i)"
                    : "i, '1', '历史账套' || i, 0 FROM (WITH RECURSIVE n (i) AS (SELECT 10001 "
                      "UNION ALL SELECT i + 1 FROM n WHERE i < 13000) SELECT i FROM n)"));
            // User 1, whom the desktops log in as, gets a grant on the extra sets as well, so the
            // FundID filter sets them apart from the window and not a lack of grants.
            admin.ExecScript("INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 "
                             "FROM account_sets WHERE l_id >= 10001");
            const qint64 have = Scalar(admin, "SELECT COUNT(*) FROM runs");
            // For 1,000,000 runs with 100,000 seeded, 1,000,000 - 100,000 - 12,000 leaves 888,000
            // to add. A history smaller than what is already there gives 0, not a negative count.
            rest = std::max<qint64>(0, History - have - kPending);
            // Rounded up so that the runs fit into the 3,000 sets: 888,000 / 3,000 = 296 each, and
            // one run more would make it 297. At least 1, because AddRuns divides by it.
            perSet = std::max<qint64>(1, (rest + kExtraSets - 1) / kExtraSets);
            firstId = Scalar(admin, "SELECT MAX(l_id) FROM runs") + 1;
            tx.Commit();
        }
        AddRuns(admin, rest, firstId, kFirstExtraSet, perSet, kExtraSets, false);
        {
            TDbTransaction tx(admin, TDbTransactionMode::Write);
            if (pg)
                admin.ExecScript("SET LOCAL maintenance_work_mem = '512MB'; "
                                 "SET LOCAL statement_timeout = 0");
            for (const std::string& sql : indexes)
                admin.ExecScript(sql);
            tx.Commit();
        }
        // PostgreSQL gathers statistics by itself; SQLite only when told, which the server
        // never does: its plans hold without.
        if (pg)
            admin.ExecScript("VACUUM ANALYZE pxlm.runs");
        TDbTransaction tx(admin, TDbTransactionMode::Read);
        std::fprintf(stderr, "%s: %lld runs of history made in %.1f s\n",
                     admin.Product().toUtf8().constData(),
                     static_cast<long long>(Scalar(admin, "SELECT COUNT(*) FROM runs")),
                     Seconds(t0));
    }
    // Puts the day's changes behind the number the client holds and counts what both calls answer.
    // Desktop must be open and logged in; when a call fails, Error is set and the rest is left
    // undone.
    void Prepare(TDbConnection& admin)
    {
        QByteArray xml;
        qint64 firstId = 0;
        {
            // On SQLite `admin` is Desktop's own connection, so this transaction is ended before
            // the server is called on it.
            TDbTransaction tx(admin, TDbTransactionMode::Read);
            firstId = Scalar(admin, "SELECT MAX(l_id) FROM runs") + 1;
            tx.Commit();
        }
        // The number must be read before AddRuns moves the counter; read afterwards, it would
        // leave nothing pending to fetch.
        if (!Call(*Desktop, "PXLM_lastchange", {}, &xml, &Error))
            return;
        Held = Field(xml, "l_change");
        // A day: new runs on every account set in turn, the window's and the others.
        std::vector<qint64> window;
        for (const QString& id : DemoFundIds().split(u','))
            window.push_back(id.toLongLong());
        // perSet is 0 here because runs of today are spread by setCount and don't use it.
        AddRuns(admin, kPending, firstId, kFirstExtraSet, 0, kExtraSets, true);
        // Those of the window's account sets, in the same share as the others.
        const qint64 share =
            kPending * qint64(window.size()) / (kExtraSets + qint64(window.size()));
        {
            TDbTransaction tx(admin, TDbTransactionMode::Write);
            auto move = admin.Prepare("UPDATE runs SET l_ztbh = ? WHERE l_id = ?");
            for (qint64 i = 0; i < share; ++i) {
                move->BindInt(1, window[size_t(i) % window.size()]);
                // Takes the moved runs evenly from the whole day: for a share of 79 the step is
                // 12,000 / 79 = 151, so the offsets are 0, 151, 302 and so on up to 11,778, still
                // within the 12,000. Only the account set is rewritten here.
                move->BindInt(2, firstId + i * (kPending / share));
                move->Exec();
                move->Reset();
            }
            tx.Commit();
        }
        if (!Call(*Desktop, "PXLM_list", ListParams(), &xml, &Error))
            return;
        std::shared_ptr<TRecordset> rs;
        XmlToRecordSet(xml, rs);
        Matching = rs ? rs->RecordCount() : 0;
        if (!Call(*Desktop, "PXLM_changes", ListParams(Held), &xml, &Error))
            return;
        XmlToRecordSet(xml, rs);
        // One record is taken off the count: the answer's first row is where RunLoad reads the
        // next number to hold.
        Fetched = rs ? rs->RecordCount() - 1 : 0;
        std::fprintf(stderr,
                     "%s, %lld runs: %lld match the filters; %lld changed, %lld of them in the "
                     "window's account sets\n",
                     Desktop->Db().Product().toUtf8().constData(), static_cast<long long>(History),
                     static_cast<long long>(Matching), static_cast<long long>(kPending),
                     static_cast<long long>(Fetched));
    }
};

// Parts that are not a number above 0 are dropped and larger ones are cut to 50,000,000, so
// "1000000,x,99000000" gives 1,000,000 and 50,000,000. A variable that is set but empty gives no
// sizes at all; the default stands in only when it is not set.
std::vector<qint64> HistorySizes()
{
    const QString text =
        qEnvironmentVariable("PXLM_FEED_HISTORY", QStringLiteral("1000000,10000000"));
    std::vector<qint64> sizes;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        if (part.trimmed().toLongLong() > 0)
            sizes.push_back(std::min<qint64>(part.trimmed().toLongLong(), 50000000));
    return sizes;
}

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The map lives until the program ends and holds each database by pointer, so the addresses that
// Register keeps for its benchmarks stay valid while further sizes are added.
std::map<qint64, std::unique_ptr<TFeedDatabase>>& SqliteDatabases()
{
    static std::map<qint64, std::unique_ptr<TFeedDatabase>> all;
    return all;
}

// Makes the database on the first call for a size and returns the same one afterwards. The slot is
// filled before the work starts, so a failed set-up is remembered with its Error and not tried
// again.
TFeedDatabase& Sqlite(qint64 history)
{
    auto& slot = SqliteDatabases()[history];
    if (slot)
        return *slot;
    slot = std::make_unique<TFeedDatabase>();
    TFeedDatabase& d = *slot;
    d.History = history;
    try {
        const QString path = Dir().filePath(QStringLiteral("feed%1.sqlite").arg(history));
        d.Desktop = TPxlmServer::OpenSqlite(path);
        d.Fill(d.Desktop->Db());
        QString message;
        d.Desktop->LogIn(QStringLiteral("1"), message);
        // The engine is a second connection to the same file, opened once the bulk load is over.
        d.Engine = TPxlmServer::OpenSqlite(path, 10000, TServerSession::Engine);
        d.Prepare(d.Desktop->Db());
    } catch (const TDbError& e) {
        d.Error = e.Message();
    }
    return d;
}

// On the cluster: the database pxlm_feedbench<history>, set up and filled afresh; the engine
// logs in as pxlm_e1 when the scripts made it, else as the administrator.
QString gCluster;
QString PgAdmin(qint64 history)
{
    return gCluster + QStringLiteral(" dbname=pxlm_feedbench%1").arg(history);
}
// The user is appended last because libpq takes the last value of a repeated keyword, so it
// replaces a user named in gCluster. This needs gCluster in the keyword=value form, not as a URI.
QString PgDesktop(qint64 history)
{
    return PgAdmin(history) + QStringLiteral(" user=") + pgsetup::DesktopRole(QStringLiteral("1"));
}

std::map<qint64, std::unique_ptr<TFeedDatabase>>& PgDatabases()
{
    static std::map<qint64, std::unique_ptr<TFeedDatabase>> all;
    return all;
}

// Returns null when no cluster is named. The lookup has by then left an empty entry in the map,
// which is why Report and TearDown test the pointer they find.
TFeedDatabase* Pg(qint64 history)
{
    auto& db = PgDatabases()[history];
    if (db || gCluster.isEmpty())
        return db.get();
    db = std::make_unique<TFeedDatabase>();
    db->History = history;
    // Must stay the same name as the dbname in PgAdmin, through which the new database is opened.
    const std::string name = "pxlm_feedbench" + std::to_string(history);
    try {
        QString engineInfo;
        {
            TPgConnection c(gCluster);
            // A database left by an earlier run is dropped, and FORCE ends sessions still
            // connected to it, which would otherwise make the drop fail. Both statements have to
            // run outside a transaction block.
            c.ExecScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
            c.ExecScript("CREATE DATABASE " + name);
            auto engine = c.Prepare("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'pxlm_e1'");
            engineInfo = engine->Step() && engine->ColumnInt(0) == 1
                             ? PgAdmin(history) + QStringLiteral(" user=pxlm_e1")
                             : PgAdmin(history);
        }
        TPgConnection admin(PgAdmin(history));
        QStringList log;
        pgsetup::Setup(admin, log);
        // The grant is needed only for the separate engine login; when the role is missing,
        // engineInfo is the administrator's own connection.
        if (engineInfo != PgAdmin(history))
            admin.ExecScript("GRANT pxlm_engine TO pxlm_e1");
        pgsetup::ActAsOwner(admin);
        db->Fill(admin);
        db->Desktop = TPxlmServer::OpenPostgres(PgDesktop(history));
        QString message;
        if (!db->Desktop->LogIn(QStringLiteral("1"), message)) {
            db->Error = message;
            return db.get();
        }
        db->Engine = TPxlmServer::OpenPostgres(engineInfo, TServerSession::Engine);
        db->Prepare(admin);
        // Fill gathered its statistics before the day's runs existed, so they are renewed for the
        // planner once Prepare has added them.
        admin.ExecScript("ANALYZE pxlm.runs");
    } catch (const TDbError& e) {
        db->Error = e.Message();
    }
    return db.get();
}

void RunFull(benchmark::State& state, TFeedDatabase& db)
{
    const QString params = ListParams();
    for (auto _ : state) {
        QByteArray xml;
        if (!Call(*db.Desktop, "PXLM_list", params, &xml, &db.Error)) {
            state.SkipWithError(db.Error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["rows"] = double(db.Matching);
}

// Sends the same Held on every iteration and does not move on to the number in the answer;
// otherwise the second iteration would already find nothing pending.
void RunChanges(benchmark::State& state, TFeedDatabase& db)
{
    const QString params = ListParams(db.Held);
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray xml;
        if (!Call(*db.Desktop, "PXLM_changes", params, &xml, &db.Error)) {
            state.SkipWithError(db.Error.toStdString().c_str());
            return;
        }
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["answer_bytes"] = double(bytes);
}

void Register(const std::string& name, TFeedDatabase& db, bool full)
{
    // The benchmark runs long after this call has returned, so the lambda copies a pointer to the
    // database, which the static map keeps alive.
    TFeedDatabase* d = &db;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [d, full](benchmark::State& state) {
                                     if (full)
                                         RunFull(state, *d);
                                     else
                                         RunChanges(state, *d);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

// Register and Report both build their names here, for example BM_ChangeFetchPg/1000000, because
// Report looks up the measured times by name.
std::string Name(const char* what, const char* product, qint64 history)
{
    return std::string(what) + product + "/" + std::to_string(history);
}

void SetUp()
{
    // Has to be set before the first call of Pg, which takes an empty gCluster to mean that there
    // is no cluster.
    gCluster = qEnvironmentVariable("PXLM_TEST_PG");
    for (qint64 history : HistorySizes()) {
        TFeedDatabase& lite = Sqlite(history);
        if (lite.Error.isEmpty()) {
            Register(Name("BM_FullList", "", history), lite, true);
            Register(Name("BM_ChangeFetch", "", history), lite, false);
        } else {
            std::fprintf(stderr, "SQLite left out: %s\n", lite.Error.toUtf8().constData());
        }
        TFeedDatabase* pg = Pg(history);
        if (!pg) {
            std::fprintf(stderr,
                         "PostgreSQL left out: PXLM_TEST_PG is not set (scripts/with-pg.sh)\n");
        } else if (pg->Error.isEmpty()) {
            Register(Name("BM_FullList", "Pg", history), *pg, true);
            Register(Name("BM_ChangeFetch", "Pg", history), *pg, false);
        } else {
            std::fprintf(stderr, "PostgreSQL left out: %s\n", pg->Error.toUtf8().constData());
        }
    }
}

// --- the load

struct TLatencies
{
    std::vector<double> Ms;
    // Sorts a copy and takes the value at p percent of the count: of 200 values, the 50th
    // percentile is index 100 and the 99th is index 198. The index is held to the last value,
    // which p = 100 would pass. No values give 0.
    double Percentile(double p) const
    {
        if (Ms.empty())
            return 0;
        std::vector<double> v = Ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
    }
};

double Since(TClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// One run walked through: start, five steps, finish; each report timed.
class TReporter
{
public:
    explicit TReporter(TPxlmServer& engine) : FEngine(engine) {}
    // Sends one report and moves on only when it succeeds. After a failure no time is recorded and
    // FStep stays, so the next call sends the same kind of report again.
    bool Next(TLatencies& out, QString* error)
    {
        const QStringList& steps = demodata::StepTexts();
        QString service, params;
        TXMLOperator op;
        if (FStep < 0) {
            service = QStringLiteral("PXLM_RunStart");
            // Goes round account sets 1 to 20: the 20th run starts on set 20, the 21st on set 1
            // again.
            params = StartParams(1 + (FRuns++ % 20));
        } else {
            op.SetElement(QStringLiteral("RunID"), QString::number(FId));
            if (FStep < steps.size()) {
                service = QStringLiteral("PXLM_RunStep");
                op.SetElement(QStringLiteral("sStep"), steps[FStep]);
            } else {
                service = QStringLiteral("PXLM_RunFinish");
                op.SetElement(QStringLiteral("sZT"), QStringLiteral("1"));
            }
            params = op.XML();
        }
        QByteArray xml;
        const auto t0 = TClock::now();
        if (!Call(FEngine, service.toLatin1().constData(), params, &xml, error))
            return false;
        out.Ms.push_back(Since(t0));
        // The id comes from the answer to the start; the steps and the finish that follow name
        // their run by it.
        if (FStep < 0)
            FId = Field(xml, "l_id");
        FStep = FStep < steps.size() ? FStep + 1 : -1;
        return true;
    }

private:
    TPxlmServer& FEngine;
    qint64 FId = 0;
    int FStep = -1;
    int FRuns = 0;
};

// Measures the calls on the idle database first, then with 50 fetching threads while the calling
// thread sends the reports. It adds runs and changes to the database, so it belongs after the
// benchmarks that count on the pending changes.
void RunLoad(TFeedDatabase& db, double seconds)
{
    constexpr int kClients = 50;
    constexpr double kReportMs = 60.0; // 1,000 a minute
    constexpr double kFetchMs = 2000.0;
    QString error;

    // The idle baseline: the same calls one after another on a quiet database.
    TLatencies idleFetch, idleReport;
    TReporter idleReporter(*db.Engine);
    QByteArray xml;
    Call(*db.Desktop, "PXLM_lastchange", {}, &xml, &error);
    qint64 held = Field(xml, "l_change");
    for (int i = 0; i < 200; ++i) {
        if (!idleReporter.Next(idleReport, &error))
            break;
        const auto t0 = TClock::now();
        if (!Call(*db.Desktop, "PXLM_changes", ListParams(held), &xml, &error))
            break;
        idleFetch.Ms.push_back(Since(t0));
        // Each fetch asks after the number of the one before, so in the idle loop it has just the
        // latest report to bring. The last number is where the 50 clients start.
        held = Field(xml, "l_change");
    }
    if (!error.isEmpty()) {
        std::printf("load left out: %s\n", error.toUtf8().constData());
        return;
    }

    // Each client has a server session of its own, opened and logged in before the clock starts,
    // so connecting is not part of the load.
    std::vector<std::unique_ptr<TPxlmServer>> desktops;
    try {
        for (int i = 0; i < kClients; ++i) {
            desktops.push_back(TPxlmServer::OpenPostgres(PgDesktop(db.History)));
            QString message;
            desktops.back()->LogIn(QStringLiteral("1"), message);
        }
    } catch (const TDbError& e) {
        std::printf("load left out: %s\n", e.Message().toUtf8().constData());
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // One entry per thread, sized before the threads start and not resized while they run, so they
    // can record without a lock. They are read after the joins.
    std::vector<TLatencies> fetches(kClients);
    std::vector<std::thread> threads;
    const auto begin = TClock::now();
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            qint64 mine = held;
            // Spread over the 2 s, as desktops that opened at different moments.
            double due = kFetchMs * i / kClients;
            while (!stop.load()) {
                const double now = Since(begin);
                if (now < due) {
                    // Sleeps at most 50 ms at a time, so that a waiting client soon sees `stop`
                    // and doesn't sit out its 2 s.
                    std::this_thread::sleep_for(
                        std::chrono::duration<double, std::milli>(std::min(due - now, 50.0)));
                    continue;
                }
                // Counted from the planned time and not from now, so a slow fetch doesn't lower
                // the rate. It moves before the call, so a failed fetch waits for its next turn;
                // `mine` then stays as it was and the same changes are asked for again.
                due += kFetchMs;
                QByteArray answer;
                const auto t0 = TClock::now();
                if (!Call(*desktops[size_t(i)], "PXLM_changes", ListParams(mine), &answer,
                          nullptr)) {
                    ++failures;
                    continue;
                }
                fetches[size_t(i)].Ms.push_back(Since(t0));
                mine = Field(answer, "l_change");
            }
        });
    TLatencies reports;
    TReporter reporter(*db.Engine);
    double due = 0;
    while (Since(begin) < seconds * 1000) {
        const double now = Since(begin);
        if (now < due) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(due - now));
            continue;
        }
        // One report is due every 60 ms. After one that took 300 ms the schedule is behind, and
        // the next ones follow without a pause until it has caught up.
        due += kReportMs;
        if (!reporter.Next(reports, &error)) {
            ++failures;
            error.clear();
        }
    }
    // The threads use `desktops`, `fetches` and `stop` of this function by reference, so they must
    // be joined before it returns and before their times are merged.
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    TLatencies allFetches;
    for (const TLatencies& f : fetches)
        allFetches.Ms.insert(allFetches.Ms.end(), f.Ms.begin(), f.Ms.end());
    const double minutes = Since(begin) / 60000.0;
    std::printf("PostgreSQL load, %.0f s: %zu reports (%.0f a minute), %zu fetches by %d clients, "
                "%d failed calls\n",
                minutes * 60, reports.Ms.size(), double(reports.Ms.size()) / minutes,
                allFetches.Ms.size(), kClients, failures.load());
    std::printf("  fetch  p50 %.2f ms  p99 %.2f ms   (idle: p50 %.2f ms  p99 %.2f ms)\n",
                allFetches.Percentile(50), allFetches.Percentile(99), idleFetch.Percentile(50),
                idleFetch.Percentile(99));
    std::printf("  report p50 %.2f ms  p99 %.2f ms   (idle: p50 %.2f ms  p99 %.2f ms)\n",
                reports.Percentile(50), reports.Percentile(99), idleReport.Percentile(50),
                idleReport.Percentile(99));
}

void Report(const TRatioReporter& reporter)
{
    for (qint64 history : HistorySizes())
        for (const auto& [suffix, product, dbs] :
             {std::tuple{"", "SQLite", &SqliteDatabases()},
              std::tuple{"Pg", "PostgreSQL", &PgDatabases()}}) {
            const double ratio = reporter.Ratio(Name("BM_ChangeFetch", suffix, history),
                                                Name("BM_FullList", suffix, history));
            // Uses find, not the index operator, so that looking up a size adds no empty entry. A
            // database that was left out has no positive ratio, which the division 1 / ratio
            // needs; a ratio of 0.0125 prints as 1/80.
            const auto found = dbs->find(history);
            if (ratio > 0 && found != dbs->end() && found->second)
                std::printf("%s, %lld runs of history, %lld changes pending (%lld of the "
                            "window's): change fetch / full list of %lld runs: %.4fx, 1/%.0f "
                            "(goal <= 1/20)\n",
                            product, static_cast<long long>(history),
                            static_cast<long long>(kPending),
                            static_cast<long long>(found->second->Fetched),
                            static_cast<long long>(found->second->Matching), ratio, 1 / ratio);
        }
    // A value that is not a number reads as 0 and leaves the load out, just as 0 does. Longer
    // loads are cut to 600 s below.
    const double seconds = qEnvironmentVariableIsSet("PXLM_FEED_LOAD_SECONDS")
                               ? qEnvironmentVariable("PXLM_FEED_LOAD_SECONDS").toDouble()
                               : 60.0;
    const std::vector<qint64> sizes = HistorySizes();
    // The load runs on the first size of the list only. Pg returns the database that SetUp made,
    // without filling it again.
    TFeedDatabase* pg = sizes.empty() ? nullptr : Pg(sizes.front());
    if (pg && pg->Error.isEmpty() && seconds > 0)
        RunLoad(*pg, std::min(seconds, 600.0));
}

// Closes the servers while the temporary directory still exists. Dir is created after the SQLite
// map and so is destroyed before it, which would remove the files under open connections. The
// PostgreSQL databases stay on the cluster until a later run of the same size drops them.
void TearDown()
{
    for (auto* all : {&PgDatabases(), &SqliteDatabases()})
        for (auto& [history, db] : *all)
            if (db) {
                db->Desktop.reset();
                db->Engine.reset();
            }
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.SetUp = SetUp, .Report = Report, .TearDown = TearDown});
}
