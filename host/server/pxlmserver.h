#pragma once
// The server: answers the business services and the host's own services from the database, for
// the user logged in on it. One transaction per call; a failure of any kind rolls the call back
// and answers a negative result with a message. A call that lost a race with another desktop's
// (a serialization failure or a deadlock on the shared server) is run again a few times first.
#include "dbconnection.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TPxlmServer
{
public:
    // Takes the connection over and brings its schema to the current version (TDbError when the
    // schema cannot be read or migrated).
    explicit TPxlmServer(std::unique_ptr<TDbConnection> db);
    ~TPxlmServer();
    TPxlmServer(const TPxlmServer&) = delete;
    TPxlmServer& operator=(const TPxlmServer&) = delete;

    // Opens an SQLite file (created when missing); TDbError when it cannot.
    static std::unique_ptr<TPxlmServer> OpenSqlite(const QString& path, int busyTimeoutMs = 10000);
    // Connects to a PostgreSQL database set up by pgsetup (libpq connection string or URI);
    // TDbError when it cannot.
    static std::unique_ptr<TPxlmServer> OpenPostgres(const QString& conninfo);

    // Logs the user with this code in; an empty code takes the first user (lowest id). False with
    // a message when there is no such user. On PostgreSQL the user is the one the connection's
    // database role belongs to; a code, when given, must be his.
    bool LogIn(const QString& userCode, QString& message);
    qint64 UserId() const { return FUserId; }
    QString UserCode() const { return FUserCode; }
    QString UserName() const { return FUserName; }
    // Whether the schema was created by this open (a new, empty database).
    bool SchemaCreated() const { return FSchemaCreated; }

    // The service call, with the signature of the host's service provider.
    int Call(const QString& service, const QString& params, QByteArray& result, QString& message);

    // Whether the server knows the service.
    static bool HasService(const QString& service);
    // How many times a call is run in all when it keeps losing races.
    static constexpr int kAttempts = 6;

    TDbConnection& Db() { return *FDb; }

private:
    std::unique_ptr<TDbConnection> FDb;
    qint64 FUserId = 0;
    QString FUserCode;
    QString FUserName;
    bool FSchemaCreated = false;
};
