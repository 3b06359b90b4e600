// Load test of the shared server: N desktops and M engines against one PostgreSQL database,
// straight and through PgBouncer, on loopback only, bounded in count and time. The straight
// round is the baseline of the pooled one in the same run.
//
//   PXLM_PGBOUNCER_POOL=20 PXLM_PGBOUNCER_CLIENTS=1500 PXLM_PGBOUNCER_WAIT=30
//   PXLM_HOST=build/bin/pxlm-host bash scripts/with-pg.sh build/bin/bench_load
//     --desktops 100,300,1000 --engines 10 --runs-per-minute 1000 --seconds 60
// (one command line, the variables before it).
//
// A desktop opens as the window does (the account-set tree, the stored default, the groups, the
// highest change number), lists its account sets for the day, then every 2 s fetches the runs
// changed since the number it holds (polling: LISTEN does not work through a transaction
// pooler), and about once a minute saves its default. Desktops take the demo users' roles in
// turn (pxlm_u1..3). An engine (role pxlm_e1) reports runs on those account sets at a steady
// rate: start, one step, finish. Desktops open spread over the first seconds (--ramp-seconds).
//
// Prints per round and service the calls, the 50th and 99th percentile in milliseconds and the
// errors (with the first message of each kind), and the most server connections of the
// database seen at once.
#include "pgconnection.h"
#include "pxlmserver.h"
#include "qmxml.h"
#include "recordset.h"

#include <libpq-fe.h>

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TOptions
{
    std::vector<int> Desktops{100, 300, 1000};
    int Engines = 10;
    int RunsPerMinute = 1000;
    int Seconds = 60;
    int Ramp = 20; // seconds over which the desktops open
    QStringList Modes{"direct", "pooled"};
};

// Everything one thread measured; merged when the round ends.
struct TStats
{
    std::map<std::string, std::vector<double>> Ms;
    std::map<std::string, int> Errors;
    std::map<std::string, QString> FirstError;

    void Merge(const TStats& o)
    {
        for (const auto& [k, v] : o.Ms)
            Ms[k].insert(Ms[k].end(), v.begin(), v.end());
        for (const auto& [k, v] : o.Errors)
            Errors[k] += v;
        for (const auto& [k, v] : o.FirstError)
            FirstError.emplace(k, v);
    }
    void Error(const std::string& what, const QString& message)
    {
        ++Errors[what];
        FirstError.emplace(what, message.left(300));
    }
};

struct TRound
{
    QString Base; // connection string without user and database
    int Desktops = 0;
    int Engines = 0;
    int RunsPerMinute = 0;
    int Seconds = 0;
    int Ramp = 0;
    std::atomic<bool> Stop{false};
    std::atomic<int> Connected{0};
    std::mutex Lock;
    TStats All;
};

const QString kFunds = QStringLiteral("1,2,3,4,5,6,7,8,9,10");

QString Params(std::initializer_list<std::pair<const char*, QString>> items)
{
    QString xml = QStringLiteral("<Params>");
    for (const auto& [name, value] : items)
        xml += QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(name), value);
    return xml + QStringLiteral("</Params>");
}

// Sleeps until `until` or the end of the round, whichever comes first.
bool SleepUntil(TRound& round, TClock::time_point until)
{
    while (!round.Stop.load()) {
        const auto now = TClock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<TClock::duration>(until - now, std::chrono::milliseconds(100)));
    }
    return false;
}

// One call, timed; the answer when it succeeded.
bool Timed(TPxlmServer& server, TStats& stats, const char* service, const QString& params,
           QByteArray* answer = nullptr)
{
    QByteArray result;
    QString message;
    const auto t0 = TClock::now();
    const int rc = server.Call(QString::fromLatin1(service), params, result, message);
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
    stats.Ms[service].push_back(ms);
    if (rc < 0) {
        stats.Error(service, message);
        return false;
    }
    if (answer)
        *answer = std::move(result);
    return true;
}

// The change number of the feed's head row (or of PXLM_lastchange's one row); -1 when unread.
qint64 ChangeNumber(const QByteArray& xml)
{
    std::shared_ptr<TRecordset> rows;
    QString error;
    if (!XmlToRecordSet(xml, rows, &error) || !rows || rows->StorageRowCount() == 0)
        return -1;
    const int col = rows->FieldIndex("l_change");
    return col < 0 ? -1 : rows->ValueAt(0, col).toLongLong();
}

void Desktop(TRound& round, int index, TClock::time_point start)
{
    TStats stats;
    std::mt19937 rng(quint32(index) * 7919u + 1);
    const QString user = QString::number(1 + index % 3);
    // Desktops come in spread over the ramp, as a department's morning does, not all at once.
    const auto ramp = std::chrono::milliseconds(qint64(round.Ramp) * 1000);
    const auto begin = start + ramp * index / std::max(1, round.Desktops);
    if (!SleepUntil(round, begin))
        return;
    std::unique_ptr<TPxlmServer> server;
    const auto t0 = TClock::now();
    try {
        server = TPxlmServer::OpenPostgres(round.Base + QStringLiteral(" dbname=pxlm user=pxlm_u") +
                                           user);
        QString message;
        if (!server->LogIn(user, message)) {
            stats.Error("connect", message);
            server.reset();
        }
    } catch (const TDbError& e) {
        stats.Error("connect", e.Message());
    }
    stats.Ms["connect"].push_back(
        std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    if (server) {
        ++round.Connected;
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        Timed(*server, stats, "Account_List_Valuate", QString());
        Timed(*server, stats, "UserDefaultGet",
              QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\"/>"));
        Timed(*server, stats, "Get_PXLM_Ztz", QString());
        QByteArray answer;
        qint64 since = 0;
        if (Timed(*server, stats, "PXLM_lastchange", QString(), &answer))
            since = std::max<qint64>(0, ChangeNumber(answer));
        const QString filters = Params({{"FundID", kFunds},
                                        {"sBegin", today},
                                        {"sEnd", today},
                                        {"sZzfs", "99"},
                                        {"sZT", "99"}});
        Timed(*server, stats, "PXLM_list", filters);
        auto next = TClock::now() + std::chrono::milliseconds(rng() % 2000);
        while (SleepUntil(round, next)) {
            next += std::chrono::seconds(2);
            const QString feed = Params({{"FundID", kFunds},
                                         {"sBegin", today},
                                         {"sEnd", today},
                                         {"sZzfs", "99"},
                                         {"sZT", "99"},
                                         {"sSince", QString::number(since)}});
            if (Timed(*server, stats, "PXLM_changes", feed, &answer)) {
                const qint64 head = ChangeNumber(answer);
                if (head >= 0)
                    since = head;
            }
            if (rng() % 30 == 0)
                Timed(*server, stats, "UserDefaultSetPub",
                      QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" "
                                     "value=\"1,2,3,%1\"/>")
                          .arg(1 + rng() % 10));
        }
    }
    std::lock_guard<std::mutex> hold(round.Lock);
    round.All.Merge(stats);
}

void Engine(TRound& round, int index, TClock::time_point start)
{
    TStats stats;
    std::mt19937 rng(quint32(index) * 104729u + 3);
    std::unique_ptr<TPxlmServer> server;
    try {
        server = TPxlmServer::OpenPostgres(round.Base + QStringLiteral(" dbname=pxlm user=pxlm_e1"),
                                           TServerSession::Engine);
    } catch (const TDbError& e) {
        stats.Error("engine connect", e.Message());
    }
    if (server) {
        // Each engine its share of the rate, the engines out of step with each other.
        const double perMinute = double(round.RunsPerMinute) / std::max(1, round.Engines);
        const auto interval = std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(60.0 / std::max(0.001, perMinute)));
        auto next = start + interval * index / std::max(1, round.Engines);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        while (SleepUntil(round, next)) {
            next += interval;
            QByteArray answer;
            const QString set = QString::number(1 + rng() % 10);
            if (!Timed(*server, stats, "PXLM_RunStart",
                       Params({{"FundID", set}, {"sYwrq", today}, {"sZzfs", "2"}}), &answer))
                continue;
            std::shared_ptr<TRecordset> rows;
            QString error;
            if (!XmlToRecordSet(answer, rows, &error) || !rows || rows->StorageRowCount() == 0)
                continue;
            const QString id = rows->ValueAt(0, rows->FieldIndex("l_id")).toString();
            Timed(*server, stats, "PXLM_RunStep",
                  Params({{"RunID", id}, {"sStep", QStringLiteral("生成凭证")}}));
            Timed(*server, stats, "PXLM_RunFinish",
                  Params({{"RunID", id}, {"sZT", rng() % 10 == 0 ? "2" : "1"}}));
        }
    }
    std::lock_guard<std::mutex> hold(round.Lock);
    round.All.Merge(stats);
}

// The most server sessions of the database seen at once, sampled every 250 ms.
void Sampler(TRound& round, const QString& admin, int& most)
{
    PGconn* conn = PQconnectdb((admin + QStringLiteral(" dbname=postgres")).toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "sampler: %s\n", PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    while (!round.Stop.load()) {
        PGresult* res =
            PQexec(conn, "SELECT count(*) FROM pg_stat_activity WHERE datname = 'pxlm'");
        if (PQresultStatus(res) == PGRES_TUPLES_OK)
            most = std::max(most, std::atoi(PQgetvalue(res, 0, 0)));
        PQclear(res);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    PQfinish(conn);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Only loopback: the load never leaves the machine.
bool IsLoopback(const QString& conninfo)
{
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        PQfreemem(err);
        return false;
    }
    bool ok = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (qstrcmp(o->keyword, "host") == 0 && o->val)
            ok = qstrcmp(o->val, "127.0.0.1") == 0 || qstrcmp(o->val, "localhost") == 0 ||
                 qstrcmp(o->val, "::1") == 0;
    PQconninfoFree(opts);
    return ok;
}

// The connection string of the test scripts (keyword=value, no quoting) without its dbname, and
// without its user where the round names the role itself.
QString Without(const QString& conninfo, bool user)
{
    QStringList kept;
    for (const QString& item : conninfo.split(u' ', Qt::SkipEmptyParts))
        if (!item.startsWith(QLatin1String("dbname=")) &&
            !(user && item.startsWith(QLatin1String("user="))))
            kept << item;
    return kept.join(u' ');
}

std::vector<int> IntList(const char* text)
{
    std::vector<int> out;
    for (const QString& part : QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts))
        out.push_back(part.toInt());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--desktops")
            o.Desktops = IntList(argv[i + 1]);
        else if (a == "--engines")
            o.Engines = std::atoi(argv[i + 1]);
        else if (a == "--runs-per-minute")
            o.RunsPerMinute = std::atoi(argv[i + 1]);
        else if (a == "--seconds")
            o.Seconds = std::atoi(argv[i + 1]);
        else if (a == "--ramp-seconds")
            o.Ramp = std::atoi(argv[i + 1]);
        else if (a == "--modes")
            o.Modes = QString::fromLatin1(argv[i + 1]).split(u',', Qt::SkipEmptyParts);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Bounded: a round has at most 2,000 desktops, 100 engines and 10 minutes.
    for (int d : o.Desktops)
        if (d < 1 || d > 2000) {
            std::fprintf(stderr, "--desktops: 1 to 2000 each\n");
            return 2;
        }
    if (o.Engines < 0 || o.Engines > 100 || o.Seconds < 5 || o.Seconds > 600 || o.Ramp < 0 ||
        o.Ramp >= o.Seconds || o.RunsPerMinute < 0 || o.RunsPerMinute > 60000) {
        std::fprintf(stderr, "--engines 0..100, --seconds 5..600, --ramp-seconds below "
                             "--seconds, --runs-per-minute 0..60000\n");
        return 2;
    }
    const QString direct = qEnvironmentVariable("PXLM_TEST_PG");
    const QString pooled = qEnvironmentVariable("PXLM_TEST_PGBOUNCER");
    if (direct.isEmpty()) {
        std::fprintf(stderr, "PXLM_TEST_PG is not set: run through scripts/with-pg.sh\n");
        return 2;
    }
    std::printf(
        "| connection | desktops | connected | service | calls | p50 ms | p99 ms | errors |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (const QString& mode : o.Modes) {
        const QString target = mode == QLatin1String("pooled") ? pooled : direct;
        if (target.isEmpty() || !IsLoopback(target)) {
            std::fprintf(stderr, "%s left out: no loopback connection string\n",
                         mode.toUtf8().constData());
            continue;
        }
        for (int desktops : o.Desktops) {
            TRound round;
            round.Base = Without(target, true);
            round.Desktops = desktops;
            round.Engines = o.Engines;
            round.RunsPerMinute = o.RunsPerMinute;
            round.Seconds = o.Seconds;
            round.Ramp = o.Ramp;
            const auto start = TClock::now();
            int most = 0;
            std::vector<std::thread> threads;
            threads.emplace_back(Sampler, std::ref(round), Without(direct, false), std::ref(most));
            for (int e = 0; e < o.Engines; ++e)
                threads.emplace_back(Engine, std::ref(round), e, start);
            for (int d = 0; d < desktops; ++d)
                threads.emplace_back(Desktop, std::ref(round), d, start);
            std::this_thread::sleep_for(std::chrono::seconds(o.Seconds));
            round.Stop = true;
            for (std::thread& t : threads)
                t.join();
            for (const auto& [service, ms] : round.All.Ms) {
                const int errors = round.All.Errors.count(service) ? round.All.Errors[service] : 0;
                std::printf("| %s | %d | %d | %s | %zu | %.1f | %.1f | %d |\n",
                            mode.toUtf8().constData(), desktops, round.Connected.load(),
                            service.c_str(), ms.size(), Percentile(ms, 0.50), Percentile(ms, 0.99),
                            errors);
            }
            for (const auto& [what, message] : round.All.FirstError)
                std::fprintf(stderr, "%s %d, %s: %s\n", mode.toUtf8().constData(), desktops,
                             what.c_str(), message.toUtf8().constData());
            std::printf("| %s | %d | %d | server sessions at most | %d | | | |\n",
                        mode.toUtf8().constData(), desktops, round.Connected.load(), most);
            std::fflush(stdout);
            // Let the sessions of this round go before the next one counts.
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    }
    return 0;
}
