// The feed of changes. First, on a database where 100,000 runs match the filters and 100 of them
// changed since the number a client holds: the change fetch (PXLM_changes) beside the full list
// of the same filters (PXLM_list), on SQLite and, when PXLM_TEST_PG names a cluster's
// administrator (scripts/with-pg.sh), on PostgreSQL as user 1's desktop role. Then, on
// PostgreSQL, a load of PXLM_FEED_LOAD_SECONDS (default 60, 0 leaves it out): an engine reports
// 1,000 changes a minute while 50 desktops fetch the feed every 2 s; it prints the 50th and 99th
// percentiles of a fetch and of a report under the load beside the same calls on the idle
// database.
#include "benchruns.h"
#include "benchmain.h"
#include "demodata.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "pxlmserver.h"
#include "qmxml.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

namespace {

using TClock = std::chrono::steady_clock;

// Fixed, so the seeded data and the filters don't shift with the day of the run.
const QDate kToday(2026, 12, 22);
// Used for the seed and for the filters alike, so both keep the same span: 119 days back from
// 2026-12-22 is 2026-08-25, which makes 120 days with both ends.
constexpr int kDays = 120;
constexpr int kChanged = 100;

// Without since this gives the filters for PXLM_list. A number from 0 up adds sSince, and the same
// filters then serve PXLM_changes.
QString ListParams(qint64 since = -1)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), DemoFundIds());
    op.SetElement(QStringLiteral("sBegin"), kToday.addDays(-kDays + 1).toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sEnd"), kToday.toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("99"));
    op.SetElement(QStringLiteral("sZT"), QStringLiteral("99"));
    if (since >= 0)
        op.SetElement(QStringLiteral("sSince"), QString::number(since));
    return op.XML();
}

// Reads one whole number from an answer; rows count from 0. The result is -1 when the answer can't
// be parsed or has no such row.
qint64 Field(const QByteArray& xml, const char* name, int row = 0)
{
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(xml, rs) || !rs || rs->StorageRowCount() <= row)
        return -1;
    return rs->ValueAt(row, rs->FieldIndex(QString::fromLatin1(name))).toLongLong();
}

// Folds the server's negative results into false. Both out and error may be null. On failure out
// stays untouched; on success error isn't cleared, so a caller who goes on after a failure has to
// empty it.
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

// The run is dated kToday, the last day of the filters, so the dates in ListParams include it.
QString StartParams(qint64 set)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), QString::number(set));
    op.SetElement(QStringLiteral("sYwrq"), kToday.toString(Qt::ISODate));
    op.SetElement(QStringLiteral("sZzfs"), QStringLiteral("2"));
    return op.XML();
}

// A database of the demo data with about 100,000 runs in the filters, then 100 runs started:
// the number held before them is what the fetch asks after.
struct TFeedDatabase
{
    // Two sessions on one database: Desktop reads the list and the feed, Engine starts runs and
    // reports on them.
    std::unique_ptr<TPxlmServer> Desktop, Engine;
    // The change number read before the kChanged starts. It is not moved on afterwards, so a fetch
    // after it has those starts to bring.
    qint64 Held = 0;
    qint64 Matching = 0;
    // Empty as long as everything worked. For PostgreSQL, SetUp and Report look at it before they
    // use the sessions.
    QString Error;

    // Takes the connection from outside because the two databases are filled differently: SQLite
    // through the desktop session's own connection, PostgreSQL through the administrator's.
    void Fill(TDbConnection& admin)
    {
        TDemoOptions options;
        options.Today = kToday;
        options.Days = kDays;
        options.RunCount = 100000;
        demodata::Seed(admin, options);
    }
    // The order matters: first the number, then the starts, so that they lie after it, and the
    // list last, so that Matching counts them as well. The first failing call ends it with Error
    // set.
    void Prepare()
    {
        QByteArray xml;
        if (!Call(*Desktop, "PXLM_lastchange", {}, &xml, &Error))
            return;
        Held = Field(xml, "l_change");
        // The starts go round account sets 1 to 20: i = 0 takes set 1, i = 19 set 20, i = 20 set 1
        // again, five starts for each set in all.
        for (int i = 0; i < kChanged; ++i)
            if (!Call(*Engine, "PXLM_RunStart", StartParams(1 + i % 20), nullptr, &Error))
                return;
        if (!Call(*Desktop, "PXLM_list", ListParams(), &xml, &Error))
            return;
        std::shared_ptr<TRecordset> rs;
        XmlToRecordSet(xml, rs);
        Matching = rs ? rs->RecordCount() : 0;
        std::fprintf(stderr, "%s: %lld runs match the filters, %d changed\n",
                     Desktop->Db().Product().toUtf8().constData(), static_cast<long long>(Matching),
                     kChanged);
    }
};

TFeedDatabase& Sqlite()
{
    // Declared before db and so destroyed after it: the folder with the file outlasts the sessions
    // that have it open.
    static QTemporaryDir dir;
    static TFeedDatabase db = [] {
        TFeedDatabase d;
        const QString path = dir.filePath(QStringLiteral("feed.sqlite"));
        d.Desktop = TPxlmServer::OpenSqlite(path);
        d.Fill(d.Desktop->Db());
        QString message;
        d.Desktop->LogIn(QStringLiteral("1"), message);
        // A second session on the same file, opened only after the fill, which therefore has the
        // file to itself.
        d.Engine = TPxlmServer::OpenSqlite(path, 10000, TServerSession::Engine);
        d.Prepare();
        return d;
    }();
    return db;
}

// On the cluster: the database pxlm_feedbench, set up and filled afresh; the engine logs in as
// pxlm_e1 when the scripts made it, else as the administrator.
QString gCluster;
// The database is appended as a further keyword, and PgDesktop adds the user the same way, so
// PXLM_TEST_PG has to be in the keyword=value form.
QString PgAdmin()
{
    return gCluster + QStringLiteral(" dbname=pxlm_feedbench");
}
QString PgDesktop()
{
    return PgAdmin() + QStringLiteral(" user=") + pgsetup::DesktopRole(QStringLiteral("1"));
}
// Set in Pg() before the engine's session is opened with it.
QString gPgEngine;

// Set up at the first call that finds gCluster filled. Null means that no cluster was named; an
// object with Error set means that the setup failed. Callers have to check both before they use
// the sessions.
TFeedDatabase* Pg()
{
    static std::unique_ptr<TFeedDatabase> db;
    if (db || gCluster.isEmpty())
        return db.get();
    db = std::make_unique<TFeedDatabase>();
    try {
        {
            // Connects with the cluster's own settings, since pxlm_feedbench may not exist yet.
            // The block closes this connection before the one to the new database is opened.
            TPgConnection c(gCluster);
            auto exists = c.Prepare("SELECT COUNT(*) FROM pg_database WHERE datname = ?");
            exists->BindText(1, std::string_view("pxlm_feedbench"));
            if (exists->Step() && exists->ColumnInt(0) == 0)
                c.ExecScript("CREATE DATABASE pxlm_feedbench");
            auto engine = c.Prepare("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'pxlm_e1'");
            gPgEngine = engine->Step() && engine->ColumnInt(0) == 1
                            ? PgAdmin() + QStringLiteral(" user=pxlm_e1")
                            : PgAdmin();
        }
        TPgConnection admin(PgAdmin());
        QStringList log;
        pgsetup::Setup(admin, log);
        // The strings differ only when the role pxlm_e1 was found above. The grant comes after
        // Setup because the role pxlm_engine must exist by then.
        if (gPgEngine != PgAdmin())
            admin.ExecScript("GRANT pxlm_engine TO pxlm_e1");
        pgsetup::ActAsOwner(admin);
        db->Fill(admin);
        // Gives the planner statistics on the rows just loaded. Without it the first queries could
        // be planned on none, and the timings would depend on when autovacuum comes by.
        admin.ExecScript("ANALYZE");
        db->Desktop = TPxlmServer::OpenPostgres(PgDesktop());
        QString message;
        // On a refused login the object is returned without an engine session, with the reason in
        // Error.
        if (!db->Desktop->LogIn(QStringLiteral("1"), message)) {
            db->Error = message;
            return db.get();
        }
        db->Engine = TPxlmServer::OpenPostgres(gPgEngine, TServerSession::Engine);
        db->Prepare();
    } catch (const TDbError& e) {
        // The object stays in db, so later calls return the same failed setup and don't try again.
        db->Error = e.Message();
    }
    return db.get();
}

// Times the call up to the finished XML, without parsing it. The rows counter is the number
// Prepare counted, not one taken from these answers.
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

// Every pass asks after the same Held, so each fetch has the same changes to bring and the passes
// can be compared. The counter shows the size of the last answer.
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

void BM_FullList(benchmark::State& state)
{
    RunFull(state, Sqlite());
}
void BM_ChangeFetch(benchmark::State& state)
{
    RunChanges(state, Sqlite());
}
// Dereferences Pg() unchecked: SetUp registers this benchmark and the next only when the cluster's
// database is ready.
void BM_FullListPg(benchmark::State& state)
{
    RunFull(state, *Pg());
}
void BM_ChangeFetchPg(benchmark::State& state)
{
    RunChanges(state, *Pg());
}

// Only the SQLite pair is registered statically. Whether PostgreSQL is there is known at run time,
// so SetUp registers that pair.
BENCHMARK(BM_FullList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeFetch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void SetUp()
{
    // Must come before the first call of Pg(), which returns null while gCluster is empty.
    gCluster = qEnvironmentVariable("PXLM_TEST_PG");
    Sqlite();
    if (TFeedDatabase* pg = Pg()) {
        if (pg->Error.isEmpty()) {
            benchmark::RegisterBenchmark("BM_FullListPg", BM_FullListPg)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
            benchmark::RegisterBenchmark("BM_ChangeFetchPg", BM_ChangeFetchPg)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        } else {
            std::fprintf(stderr, "PostgreSQL left out: %s\n", pg->Error.toUtf8().constData());
        }
    } else {
        std::fprintf(stderr, "PostgreSQL left out: PXLM_TEST_PG is not set (scripts/with-pg.sh)\n");
    }
}

// --- the load

struct TLatencies
{
    std::vector<double> Ms;
    // Sorts a copy, so Ms keeps its order, and takes the value at p percent of the count. With 200
    // samples p50 is index 100; p = 100 would give 200 and is held to the last index, 199. Without
    // samples it is 0.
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
    // FStep says which report is due: -1 the start, 0 to 4 the steps, 5 the finish, then -1 again,
    // so a run takes seven calls. A failed call leaves FStep as it is, and the next call tries the
    // same report again.
    bool Next(TLatencies& out, QString* error)
    {
        const QStringList& steps = demodata::StepTexts();
        QString service, params;
        TXMLOperator op;
        if (FStep < 0) {
            service = QStringLiteral("PXLM_RunStart");
            // FRuns is counted up even if the start then fails, so the next try goes to the next
            // account set.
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
        // The clock starts once the parameters are built, and only calls that succeed add a
        // sample.
        const auto t0 = TClock::now();
        if (!Call(FEngine, service.toLatin1().constData(), params, &xml, error))
            return false;
        out.Ms.push_back(Since(t0));
        // The steps and the finish name their run by this number. It is read outside the timed
        // part, and before FStep moves on, as the test needs the old value.
        if (FStep < 0)
            FId = Field(xml, "l_id");
        FStep = FStep < steps.size() ? FStep + 1 : -1;
        return true;
    }

private:
    // Only a reference: the session must outlive the reporter. The position in the run is the
    // reporter's own, so the two in RunLoad walk through separate runs.
    TPxlmServer& FEngine;
    qint64 FId = 0;
    int FStep = -1;
    int FRuns = 0;
};

// Measures the idle calls first, then opens the desktops, then lets one thread per desktop fetch
// while the calling thread reports at a fixed pace. The samples are joined only when all the
// threads have ended.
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
    // Report and fetch take turns, and held moves on after each fetch, so every fetch asks only
    // for what came after the one before.
    for (int i = 0; i < 200; ++i) {
        if (!idleReporter.Next(idleReport, &error))
            break;
        const auto t0 = TClock::now();
        if (!Call(*db.Desktop, "PXLM_changes", ListParams(held), &xml, &error))
            break;
        idleFetch.Ms.push_back(Since(t0));
        held = Field(xml, "l_change");
    }
    // Call sets error only on failure, so this one test covers the first call and the whole loop.
    if (!error.isEmpty()) {
        std::printf("load left out: %s\n", error.toUtf8().constData());
        return;
    }

    // A session for each thread, all opened before the clock starts, so connecting isn't part of
    // the figures.
    std::vector<std::unique_ptr<TPxlmServer>> desktops;
    try {
        for (int i = 0; i < kClients; ++i) {
            desktops.push_back(TPxlmServer::OpenPostgres(PgDesktop()));
            QString message;
            desktops.back()->LogIn(QStringLiteral("1"), message);
        }
    } catch (const TDbError& e) {
        std::printf("load left out: %s\n", e.Message().toUtf8().constData());
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // One slot per thread, made up front: the vector never grows while the threads write, so they
    // need no lock. The slots are read only after the join.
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
                    // Sleeps 50 ms at most at a time, so that a waiting thread soon notices stop.
                    std::this_thread::sleep_for(
                        std::chrono::duration<double, std::milli>(std::min(due - now, 50.0)));
                    continue;
                }
                // Counted from the planned moment, not from the end of the fetch, so slow answers
                // don't thin out the load: a client that is late fetches again at once until it
                // has caught up.
                due += kFetchMs;
                QByteArray answer;
                const auto t0 = TClock::now();
                // No error text is asked for, because error belongs to the reporting thread. After
                // a failure mine stays as it was, and the next fetch asks after the same number.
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
        // The same fixed pace as the clients': reports fall due at 0, 60, 120 ms and so on, and
        // late ones follow without a pause.
        due += kReportMs;
        if (!reporter.Next(reports, &error)) {
            ++failures;
            error.clear();
        }
    }
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    TLatencies allFetches;
    for (const TLatencies& f : fetches)
        allFetches.Ms.insert(allFetches.Ms.end(), f.Ms.begin(), f.Ms.end());
    // Taken after the join, so it includes the time the last fetches needed; the rate printed is
    // per minute of this longer span.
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
    for (const auto& [fetch, full, product] :
         {std::tuple{"BM_ChangeFetch", "BM_FullList", "SQLite"},
          std::tuple{"BM_ChangeFetchPg", "BM_FullListPg", "PostgreSQL"}}) {
        // Only a positive ratio is printed, which also keeps 1 / ratio from dividing by zero. A
        // ratio of 0.02 is shown as 1/50.
        const double ratio = reporter.Ratio(fetch, full);
        if (ratio > 0)
            std::printf("%s: change fetch / full list: %.4fx, 1/%.0f (goal <= 1/20)\n", product,
                        ratio, 1 / ratio);
    }
    TFeedDatabase* pg = Pg();
    const double seconds = qEnvironmentVariableIsSet("PXLM_FEED_LOAD_SECONDS")
                               ? qEnvironmentVariable("PXLM_FEED_LOAD_SECONDS").toDouble()
                               : 60.0;
    if (pg && pg->Error.isEmpty() && seconds > 0)
        RunLoad(*pg, std::min(seconds, 600.0));
}

// The databases are static objects, destroyed only after main has returned. Resetting the sessions
// here closes them earlier, and resetting one that was never opened does nothing.
void TearDown()
{
    if (TFeedDatabase* pg = Pg()) {
        pg->Desktop.reset();
        pg->Engine.reset();
    }
    Sqlite().Desktop.reset();
    Sqlite().Engine.reset();
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.SetUp = SetUp, .Report = Report, .TearDown = TearDown});
}
