// What one poll of an idle window (PXLM_lastchange) costs pxlm-server's database connection: round
// trips, statements the server ran, and time, on the bench's PostgreSQL database (1,000,000 runs),
// through the server's own role as its pool's workers run it, in the process.
//
//   BM_PollTokenApart    the token looked up in a read transaction of its own, then the call in
//                        another (the baseline: how each request was checked before)
//   BM_PollTokenInCall   the token looked up inside the call's transaction, sent with its BEGIN
//   BM_PollDesktopRole   the same call on the desktop's own database role, no token at all (what
//                        a call costs without any check: the floor)
//
// Run it through scripts/with-pg.sh (PXLM_TEST_PG); the counters are per call, the ratios are
// ratios of medians.
#include "benchmain.h"
#include "benchruns.h"
#include "passwordhash.h"
#include "pgconnection.h"
#include "pxlmserver.h"
#include "qmxml.h"
#include "serveraccounts.h"

#include <QDateTime>
#include <cstdio>

namespace {

struct TSetup
{
    std::unique_ptr<TPxlmServer> Server; // as pxlm_server
    std::unique_ptr<TPxlmServer> Desktop;
    QByteArray Key;
};

TSetup*& Setup()
{
    static TSetup* s = nullptr;
    return s;
}

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

void SetUpAll()
{
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty()) {
        std::fprintf(stderr, "PXLM_TEST_PG is not set: run through scripts/with-pg.sh\n");
        return;
    }
    QString error;
    const QString desktop = PgBenchRuns(cluster, &error);
    if (desktop.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL bench database: %s\n", qPrintable(error));
        return;
    }
    auto* s = new TSetup;
    Setup() = s;
    try {
        TPgConnection admin(cluster + QStringLiteral(" dbname=pxlm_bench"));
        s->Key = passwordhash::TokenKey(passwordhash::NewToken());
        admin.ExecScript("DELETE FROM server_sessions WHERE vc_account = '1';"
                         "DELETE FROM server_accounts WHERE vc_account = '1';"
                         "INSERT INTO server_accounts (vc_kind, vc_account, vc_hash) "
                         "VALUES ('desktop', '1', 'x');"
                         "INSERT INTO server_sessions (vc_token, vc_kind, vc_account, l_expires) "
                         "VALUES ('" +
                         s->Key.toStdString() + "', 'desktop', '1', " +
                         std::to_string(Now() + 3600) + ")");
        s->Server = TPxlmServer::OpenPostgres(
            cluster + QStringLiteral(" dbname=pxlm_bench user=pxlm_server"));
        s->Desktop = TPxlmServer::OpenPostgres(desktop);
        s->Desktop->LogIn(QStringLiteral("1"), error);
    } catch (const TDbError& e) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(e.Message()));
        s->Server.reset();
    }
}

class TDropSink : public TAnswerSink
{
public:
    void Restart() override { Bytes = 0; }
    void Write(const char*, qsizetype size) override { Bytes += size; }
    qsizetype Bytes = 0;
};

// Polls as the window does, with `call` making one call on `server`; counts per call.
void Poll(benchmark::State& state, TPxlmServer* server,
          const std::function<int(TPxlmServer&, TAnswerSink&, QString&)>& call)
{
    if (!server) {
        state.SkipWithError("no PostgreSQL bench database");
        return;
    }
    auto& pg = static_cast<TPgConnection&>(server->Db());
    const quint64 trips = pg.RoundTrips(), statements = pg.Statements();
    for (auto _ : state) {
        TDropSink sink;
        QString message;
        if (call(*server, sink, message) < 0 || sink.Bytes == 0) {
            state.SkipWithError(qPrintable(message));
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["round_trips"] = double(pg.RoundTrips() - trips) / n;
    state.counters["statements"] = double(pg.Statements() - statements) / n;
}

const QString kPoll = QStringLiteral("PXLM_lastchange");
const QString kParams = QStringLiteral("<Params/>");

void BM_PollTokenApart(benchmark::State& state)
{
    Poll(state, Setup() ? Setup()->Server.get() : nullptr,
         [](TPxlmServer& server, TAnswerSink& sink, QString& message) {
             const auto session = serveraccounts::FindSession(server.Db(), Setup()->Key);
             if (!session || session->Expires <= Now())
                 return -1;
             server.ServeUser(session->UserId, session->Code, session->UserName);
             return server.Call(kPoll, kParams, sink, message);
         });
}

void BM_PollTokenInCall(benchmark::State& state)
{
    Poll(state, Setup() ? Setup()->Server.get() : nullptr,
         [](TPxlmServer& server, TAnswerSink& sink, QString& message) {
             TPxlmServer::TCallerCheck caller;
             caller.Prepare = [](TDbConnection& db) {
                 serveraccounts::PrepareCallSession(db, Setup()->Key, Now());
             };
             caller.Check = [](TDbConnection& db) {
                 TPxlmServer::TCaller who;
                 const auto session = serveraccounts::CallSession(db, Setup()->Key);
                 who.Refused = !session || session->Expires <= Now();
                 if (session)
                     who.UserId = session->UserId;
                 return who;
             };
             return server.Call(kPoll, kParams, sink, message, caller);
         });
}

void BM_PollDesktopRole(benchmark::State& state)
{
    Poll(state, Setup() ? Setup()->Desktop.get() : nullptr,
         [](TPxlmServer& server, TAnswerSink& sink, QString& message) {
             return server.Call(kPoll, kParams, sink, message);
         });
}

BENCHMARK(BM_PollTokenApart)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PollTokenInCall)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PollDesktopRole)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void Report(const TRatioReporter& r)
{
    r.PrintRatio("BM_PollTokenInCall", "BM_PollTokenApart");
    r.PrintRatio("BM_PollTokenInCall", "BM_PollDesktopRole");
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.SetUp = SetUpAll,
                      .Report = Report,
                      .DefaultFlags = {"--benchmark_repetitions=5"},
                      .TearDown = [] {
                          delete Setup();
                          Setup() = nullptr;
                      }});
}
