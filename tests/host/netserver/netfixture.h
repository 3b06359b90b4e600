#pragma once
// The network server in the test's own process, over the same databases as the server's tests
// (SQLite file, PostgreSQL straight and through PgBouncer): TLS with a certificate made for the
// test, the pool connected as pxlm_server on PostgreSQL, and accounts for users 1 and 2 and the
// engine E1. Cheap password hashes keep logins fast.
#include "../server/serverfixture.h"
#include "netclient.h"
#include "netserver.h"
#include "passwordhash.h"
#include "serveraccounts.h"
#include "testcertificate.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>

inline const char* kPassword1 = "secret-one";
inline const char* kPassword2 = "secret-two";
inline const char* kEnginePassword = "engine-pass";

class TNetTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        passwordhash::Init();
        const passwordhash::TCost cheap{1, 64};
        QString error;
        // The seed keeps who may log in to the server; each test starts without accounts.
        Admin().ExecScript("DELETE FROM server_sessions; DELETE FROM server_accounts");
        for (const auto& [kind, code, password] :
             {std::tuple{serveraccounts::kDesktop, "1", kPassword1},
              std::tuple{serveraccounts::kDesktop, "2", kPassword2},
              std::tuple{serveraccounts::kEngine, "E1", kEnginePassword}})
            ASSERT_TRUE(serveraccounts::Add(Admin(), kind, code,
                                            passwordhash::Hash(password, cheap), &error))
                << error.toStdString();
        FCert = FDir.filePath(QStringLiteral("cert.pem"));
        FKey = FDir.filePath(QStringLiteral("key.pem"));
        ASSERT_TRUE(MakeTestCertificate(FCert, FKey));
        Config.Listen = QStringLiteral("127.0.0.1:0");
        Config.Database =
            Pg() ? TPgTestDatabase::Get().Admin(Pooled()) + QStringLiteral(" user=pxlm_server")
                 : FPath;
        Config.TlsCert = FCert;
        Config.TlsKey = FKey;
        Config.Threads = 2;
        Config.PoolSize = 3;
        Config.HashThreads = 2;
        Config.LoginDelayMs = 20;
        Config.LogFile = FDir.filePath(QStringLiteral("server.log"));
        ASSERT_TRUE(Config.Resolve(&error)) << error.toStdString();
    }
    void TearDown() override { FNet.reset(); }

    // Starts the server with Config as the test left it.
    void StartServer()
    {
        FNet = std::make_unique<TNetServer>(Config);
        QString error;
        ASSERT_TRUE(FNet->Start(&error)) << error.toStdString();
    }
    std::unique_ptr<TNetClient> Client()
    {
        return std::make_unique<TNetClient>(FNet->Port(), FCert);
    }
    // A client logged in as the user (1 or 2) or the engine.
    std::unique_ptr<TNetClient> Desktop(const char* code)
    {
        auto c = Client();
        const TNetReply r =
            c->LogIn(code, QByteArray(code) == "1" ? kPassword1 : kPassword2, "desktop");
        EXPECT_EQ(r.Status, 200) << r.Body;
        return c;
    }
    std::unique_ptr<TNetClient> EngineClient()
    {
        auto c = Client();
        EXPECT_EQ(c->LogIn("E1", kEnginePassword, "engine").Status, 200);
        return c;
    }
    // Begins a scope on the server; its id (empty when refused).
    std::string BeginScope(TNetClient& c)
    {
        const TNetReply r = c.Post("/v1/scope");
        EXPECT_EQ(r.Status, 200) << r.Body;
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.Body))
            .object()
            .value(QStringLiteral("scope"))
            .toString()
            .toStdString();
    }
    std::string ServerLog() const
    {
        QFile f(Config.LogFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }

    TServerConfig Config;
    std::unique_ptr<TNetServer> FNet;
    QString FCert, FKey;
};
