// The million-run list through pxlm-server beside the same list on the embedded SQLite file:
// PXLM_list for every account set over all 1,500 days (1,000,000 runs, about 246 MB of answer)
// read into a record set through BussinessMethod, as the window's run list reads it.
//
//   BM_ListEmbeddedSqlite   the server in the process on the SQLite file (the baseline)
//   BM_ListThroughServer    a pxlm-server on the same file, over TLS on loopback, its answer
//                           streamed into the record set as it comes
//   BM_ListPostgresDirect / BM_ListThroughServerPg
//                           the same on the bench's PostgreSQL database, when PXLM_TEST_PG names
//                           a cluster
//
// Run it through scripts/with-pg.sh, which makes the certificate and names pxlm-server
// (PXLM_SERVER_PROGRAM); the ratios printed are ratios of medians.
#include "benchmain.h"
#include "benchruns.h"
#include "netserverprocess.h"
#include "pxlmserver.h"
#include "qmservice.h"
#include "recordset.h"
#include "serverclient.h"
#include "serverstartup.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString AllRunsParams()
{
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>2000-01-01</sBegin>"
                          "<sEnd>%2</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(DemoFundIds(), kBenchToday.toString(Qt::ISODate));
}

struct TSetup
{
    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TPxlmServer> Embedded;
    TNetServerProcess Net;
    std::unique_ptr<TServerClient> Client;
    std::unique_ptr<TPxlmServer> PgDirect;
    TNetServerProcess PgNet;
    std::unique_ptr<TServerClient> PgClient;
    QString Error;
};

TSetup*& Setup()
{
    static TSetup* s = nullptr;
    return s;
}

std::unique_ptr<TServerClient> LogIn(const TNetServerProcess& net, QString& error)
{
    auto client = std::make_unique<TServerClient>(net.ClientOptions(QStringLiteral("1")),
                                                  TNetServerProcess::TestPassword());
    if (!client->LogIn(error))
        return nullptr;
    return client;
}

void SetUpAll()
{
    auto* s = new TSetup;
    Setup() = s;
    s->Path = BenchRunsPath(s->Dir);
    s->Embedded = TPxlmServer::OpenSqlite(s->Path);
    FillBenchRuns(s->Embedded->Db());
    QString error;
    s->Embedded->LogIn(QStringLiteral("1"), error);
    if (TNetServerProcess::Available()) {
        if (s->Net.Start(s->Path, &error))
            s->Client = LogIn(s->Net, error);
        if (!s->Client)
            std::fprintf(stderr, "pxlm-server on SQLite: %s\n", qPrintable(error));
    } else {
        std::fprintf(stderr, "%s\n", TNetServerProcess::kUnavailable);
    }
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty() || !s->Client)
        return;
    const QString desktop = PgBenchRuns(cluster, &error);
    if (desktop.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL bench database: %s\n", qPrintable(error));
        return;
    }
    s->PgDirect = TPxlmServer::OpenPostgres(desktop);
    s->PgDirect->LogIn(QStringLiteral("1"), error);
    if (s->PgNet.Start(cluster + QStringLiteral(" dbname=pxlm_bench user=pxlm_server"), &error))
        s->PgClient = LogIn(s->PgNet, error);
    if (!s->PgClient)
        std::fprintf(stderr, "pxlm-server on PostgreSQL: %s\n", qPrintable(error));
}

void ListThrough(benchmark::State& state, const std::function<void()>& install)
{
    install();
    const QString params = AllRunsParams();
    int rows = 0;
    for (auto _ : state) {
        std::shared_ptr<TRecordset> rs;
        QString message;
        if (BussinessMethod(QStringLiteral("PXLM_list"), params, rs, message) < 0 || !rs) {
            state.SkipWithError(message.toUtf8().constData());
            break;
        }
        rows = rs->RecordCount();
    }
    state.counters["rows"] = rows;
    TPxlmServer::RemoveProvider();
}

void BM_ListEmbeddedSqlite(benchmark::State& state)
{
    ListThrough(state, [] { Setup()->Embedded->InstallAsProvider(); });
}

void BM_ListThroughServer(benchmark::State& state)
{
    if (!Setup()->Client) {
        state.SkipWithError("no pxlm-server");
        return;
    }
    ListThrough(state, [] { Setup()->Client->InstallAsProvider(); });
}

void BM_ListPostgresDirect(benchmark::State& state)
{
    if (!Setup()->PgDirect) {
        state.SkipWithError("no PostgreSQL");
        return;
    }
    ListThrough(state, [] { Setup()->PgDirect->InstallAsProvider(); });
}

void BM_ListThroughServerPg(benchmark::State& state)
{
    if (!Setup()->PgClient) {
        state.SkipWithError("no pxlm-server on PostgreSQL");
        return;
    }
    ListThrough(state, [] { Setup()->PgClient->InstallAsProvider(); });
}

BENCHMARK(BM_ListEmbeddedSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ListThroughServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ListPostgresDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ListThroughServerPg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Report(const TRatioReporter& r)
{
    r.PrintRatio("BM_ListThroughServer", "BM_ListEmbeddedSqlite", "<= 1.5x");
    r.PrintRatio("BM_ListThroughServerPg", "BM_ListEmbeddedSqlite", "<= 1.5x");
    r.PrintRatio("BM_ListPostgresDirect", "BM_ListEmbeddedSqlite");
    r.PrintRatio("BM_ListThroughServerPg", "BM_ListPostgresDirect");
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
