#pragma once
// The server on both products with the demo data of a fixed day: a real SQLite file in a
// temporary folder, or a real PostgreSQL database on the cluster that scripts/with-pg.sh starts
// (its administrator's connection string in PXLM_TEST_PG, "keyword=value" form), reached
// straight or through the PgBouncer in front of it (PXLM_TEST_PGBOUNCER, transaction pooling
// with a small pool). Each test program gets a database of its own, set up with pgsetup; each
// test seeds it afresh. Desktops connect with their own roles (pxlm_u<code>), so that the
// row-level security is in play.
//
// A helper calls a service and reads its answer back through the host's own XML routine.
//
// The window's tests also run on a fourth backend, Network: the same SQLite file behind a
// pxlm-server of the test's own (netserverprocess.h), the window's calls going to it over TLS as
// user 1 logged in there (InstallProvider).
#include "demodata.h"
#include "netserverprocess.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "pxlmserver.h"
#include "qmxml.h"
#include "recordset.h"
#include "sqliteconnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

// A helper that hands back something to use cannot ASSERT (it returns a value), and going on
// after an EXPECT would read through a null. It throws instead: GoogleTest reports the exception
// as the test's failure and stops only that test, so the later tests still give their results.
class TTestStopped : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The rows of an answer. Reading through it when the answer had no rows document stops the test
// with the reason instead of crashing the whole program.
class TAnswerRows
{
public:
    explicit operator bool() const { return bool(FRows); }
    TRecordset* operator->() const { return &Get(); }
    TRecordset& operator*() const { return Get(); }
    std::shared_ptr<TRecordset>& Ptr() { return FRows; }
    // Why there are no rows, said when something reads them all the same.
    QString Missing = QStringLiteral("the call gave no rows");

private:
    TRecordset& Get() const
    {
        if (!FRows)
            throw TTestStopped(Missing.toStdString());
        return *FRows;
    }
    std::shared_ptr<TRecordset> FRows;
};

struct TCallResult
{
    int Rc = 0;
    QByteArray Xml;
    QString Message;
    TAnswerRows Rows; // empty when the answer has no rows document

    bool Ok() const { return Rc >= 0; }
    int Count() const { return Rows ? Rows->RecordCount() : 0; }
    // Values of one field over all rows, as text.
    QStringList Column(const char* field) const
    {
        QStringList out;
        if (!Rows)
            return out;
        const int col = Rows->FieldIndex(field);
        for (int row = 0; row < Rows->StorageRowCount(); ++row)
            out << (col < 0 || Rows->IsNullAt(row, col) ? QStringLiteral("<null>")
                                                        : Rows->ValueAt(row, col).toString());
        return out;
    }
};

inline TCallResult CallService(TPxlmServer& server, const QString& service, const QString& params)
{
    TCallResult r;
    r.Rc = server.Call(service, params, r.Xml, r.Message);
    if (r.Ok()) {
        QString error;
        EXPECT_TRUE(XmlToRecordSet(r.Xml, r.Rows.Ptr(), &error)) << error.toStdString();
        if (!r.Rows)
            r.Rows.Missing = service + QStringLiteral(" answered no rows: ") + error;
    } else {
        r.Rows.Missing = service + QStringLiteral(" failed: ") + r.Message;
        EXPECT_FALSE(r.Message.isEmpty()) << service.toStdString() << " failed without a message";
        EXPECT_TRUE(r.Xml.isEmpty());
    }
    return r;
}

// Service parameters in element form (<Params><FundID>…</FundID>…</Params>), in the order given.
inline QString Params(std::initializer_list<std::pair<const char*, QString>> values)
{
    TXMLOperator op;
    for (const auto& [name, value] : values)
        op.SetElement(name, value);
    return op.XML();
}

// The demo day of every test: runs from 2026-06-01 to 2026-06-30.
inline const QDate kDemoToday(2026, 6, 30);

// PostgreSQL straight, or through the pooler; the SQLite file through pxlm-server.
enum class TBackend { Sqlite, Postgres, PgBouncer, Network };

inline std::string BackendName(const ::testing::TestParamInfo<TBackend>& info)
{
    switch (info.param) {
    case TBackend::Sqlite:
        return "SQLite";
    case TBackend::Postgres:
        return "PostgreSQL";
    case TBackend::PgBouncer:
        return "PgBouncer";
    case TBackend::Network:
        return "Network";
    }
    return "unknown";
}

// Both products, PostgreSQL straight and through the pooler.
#define PXLM_BOTH_BACKENDS(suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Backends, suite,                                                                           \
        ::testing::Values(TBackend::Sqlite, TBackend::Postgres, TBackend::PgBouncer), BackendName)
// The window's backends: both products, the pooler, and the network server.
#define PXLM_WINDOW_BACKENDS(suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                      \
                             ::testing::Values(TBackend::Sqlite, TBackend::Postgres,              \
                                               TBackend::PgBouncer, TBackend::Network),           \
                             BackendName)
// PostgreSQL only, straight and through the pooler.
#define PXLM_PG_BACKENDS(suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Backends, suite, ::testing::Values(TBackend::Postgres, TBackend::PgBouncer), BackendName)

// The administrator's connection string of the test cluster; empty when none was started.
inline QString TestClusterConninfo()
{
    return qEnvironmentVariable("PXLM_TEST_PG");
}
// The same through the pooler; empty when none runs.
inline QString TestPoolerConninfo()
{
    return qEnvironmentVariable("PXLM_TEST_PGBOUNCER");
}

inline const char* kNoClusterMessage =
    "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run, PostgreSQL cases skipped "
    "(run the tests through scripts/with-pg.sh)";
inline const char* kNoPoolerMessage =
    "PXLM_TEST_PGBOUNCER is not set: no PgBouncer for this run, pooled cases skipped "
    "(run the tests through scripts/with-pg.sh with pgbouncer installed)";

// This program's own database on the test cluster, set up once and dropped at exit.
class TPgTestDatabase
{
public:
    static TPgTestDatabase& Get()
    {
        static TPgTestDatabase db;
        return db;
    }
    ~TPgTestDatabase()
    {
        if (FName.isEmpty())
            return;
        try {
            TPgConnection admin(TestClusterConninfo());
            admin.ExecScript(("DROP DATABASE IF EXISTS " + FName.toStdString() + " WITH (FORCE)"));
        } catch (const TDbError&) {
        }
    }
    // Connection string of the database as the administrator, or as a user's desktop role,
    // straight or through the pooler.
    QString Admin(bool pooled = false) const
    {
        return (pooled ? TestPoolerConninfo() : TestClusterConninfo()) +
               QStringLiteral(" dbname=") + FName;
    }
    QString Desktop(const QString& userCode, bool pooled = false) const
    {
        return Admin(pooled) + QStringLiteral(" user=") + pgsetup::DesktopRole(userCode);
    }
    // The bookkeeping engine's login role (made by scripts/with-pg.sh, member of pxlm_engine).
    QString Engine(bool pooled = false) const
    {
        return Admin(pooled) + QStringLiteral(" user=pxlm_e1");
    }
    const QString& Name() const { return FName; }
    const QString& Error() const { return FError; }

private:
    TPgTestDatabase()
    {
        // A name of digits and letters only: it goes into CREATE DATABASE as it is.
        const QString name = QStringLiteral("pxlm_t%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        try {
            TPgConnection cluster(TestClusterConninfo());
            cluster.ExecScript(("CREATE DATABASE " + name.toStdString()));
            FName = name;
            TPgConnection admin(Admin());
            QStringList log;
            pgsetup::Setup(admin, log);
        } catch (const TDbError& e) {
            FError = e.Message();
        }
    }
    QString FName;
    QString FError;
};

class TServerTest : public ::testing::TestWithParam<TBackend>
{
protected:
    void SetUp() override
    {
        if (Pg()) {
            if (TestClusterConninfo().isEmpty())
                GTEST_SKIP() << kNoClusterMessage;
            if (Pooled() && TestPoolerConninfo().isEmpty())
                GTEST_SKIP() << kNoPoolerMessage;
            ASSERT_TRUE(TPgTestDatabase::Get().Error().isEmpty())
                << TPgTestDatabase::Get().Error().toStdString();
            FAdmin = std::make_unique<TPgConnection>(TPgTestDatabase::Get().Admin(Pooled()));
            // The owner's policies see and change every row: the tests' view from outside.
            pgsetup::ActAsOwner(*FAdmin);
        } else {
            if (Networked() && !TNetServerProcess::Available())
                GTEST_SKIP() << TNetServerProcess::kUnavailable;
            ASSERT_TRUE(FDir.isValid());
            FPath = FDir.filePath(QStringLiteral("pxlm.sqlite"));
            TPxlmServer::OpenSqlite(FPath); // creates the schema
            FAdmin = std::make_unique<TSqliteConnection>(FPath);
        }
        TDemoOptions options;
        options.Today = kDemoToday;
        options.Days = 30;
        options.RunCount = 4000;
        demodata::Seed(*FAdmin, options);
        FServer = Session(QStringLiteral("1"));
        ASSERT_TRUE(FServer);
        if (Networked()) {
            FNet = std::make_unique<TNetServerProcess>();
            QString error;
            ASSERT_TRUE(FNet->Start(FPath, &error)) << error.toStdString();
        }
    }

    bool Pg() const { return GetParam() == TBackend::Postgres || GetParam() == TBackend::PgBouncer; }
    bool Networked() const { return GetParam() == TBackend::Network; }
    // The network server's client logged in as this user: one per user, kept for the test.
    TServerClient& NetClient(const QString& userCode)
    {
        auto& client = FClients[userCode];
        if (!client) {
            client = std::make_unique<TServerClient>(FNet->ClientOptions(userCode),
                                                     TNetServerProcess::TestPassword());
            QString error;
            EXPECT_TRUE(client->LogIn(error)) << error.toStdString();
        }
        return *client;
    }
    // Makes the session's user the window's service provider: the server in the process, or
    // the user's client of the network server.
    void InstallProvider(TPxlmServer& session)
    {
        if (Networked())
            NetClient(session.UserCode()).InstallAsProvider();
        else
            session.InstallAsProvider();
    }
    void InstallProvider() { InstallProvider(*FServer); }
    bool Pooled() const { return GetParam() == TBackend::PgBouncer; }

    // A server on a desktop's own connection, not logged in.
    std::unique_ptr<TPxlmServer> Connect(const QString& userCode)
    {
        if (Pg())
            return TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Desktop(userCode, Pooled()));
        return TPxlmServer::OpenSqlite(FPath);
    }
    // Another desktop, logged in as the given user.
    std::unique_ptr<TPxlmServer> Session(const QString& userCode)
    {
        auto server = Connect(userCode);
        QString message;
        if (!server->LogIn(userCode, message))
            throw TTestStopped("user " + userCode.toStdString() +
                               " could not log in: " + message.toStdString());
        return server;
    }
    // The bookkeeping engine's session: its own role on PostgreSQL, no user logged in.
    std::unique_ptr<TPxlmServer> Engine()
    {
        if (Pg())
            return TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Engine(Pooled()),
                                             TServerSession::Engine);
        return TPxlmServer::OpenSqlite(FPath, 10000, TServerSession::Engine);
    }
    TCallResult Call(const QString& service, const QString& params = {})
    {
        return CallService(*FServer, service, params);
    }
    // The database seen from outside every desktop.
    TDbConnection& Admin() { return *FAdmin; }
    qint64 Scalar(const std::string& sql)
    {
        auto stmt = FAdmin->Prepare(sql);
        if (!stmt->Step())
            throw TTestStopped("no row from " + sql);
        return stmt->ColumnInt(0);
    }
    // Doubles the runs `times` times over (copies under new ids, same account sets and dates):
    // lists longer than what the server fetches from PostgreSQL in one batch.
    void DoubleRuns(int times)
    {
        for (int i = 0; i < times; ++i)
            FAdmin->ExecScript(
                "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, "
                "vc_zxbz, vc_zzr, l_maker) SELECT l_id + (SELECT MAX(l_id) FROM runs), l_ztbh, "
                "l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, vc_zzr, l_maker FROM runs");
    }

    QTemporaryDir FDir;
    QString FPath;
    std::unique_ptr<TDbConnection> FAdmin;
    std::unique_ptr<TPxlmServer> FServer;
    std::unique_ptr<TNetServerProcess> FNet; // Network only
    std::map<QString, std::unique_ptr<TServerClient>> FClients;
};

// The server tests beside the bookkeeping engine, which reports runs on its own session.
class TEngineTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FEngine = Engine();
        ASSERT_TRUE(FEngine);
    }
    TCallResult Report(const QString& service, const QString& params)
    {
        return CallService(*FEngine, service, params);
    }

    std::unique_ptr<TPxlmServer> FEngine;
};
