#pragma once
// The PostgreSQL backend of the database interface, over libpq. Every statement is prepared on
// the server once per connection (its "?" placeholders rewritten to $1, $2, ...) and run with its
// values as real parameters, never in the query text.
//
// The password never passes through this program: libpq takes it from its own sources
// (PGPASSWORD, the password file, a service file). Connection strings shown in messages have
// any password removed.
#include "dbconnection.h"

#include <string>
#include <unordered_map>

struct pg_conn;

class TPgConnection : public TDbConnection
{
public:
    // The schema that holds the server's tables; unqualified names resolve there only.
    static constexpr const char* kSchema = "pxlm";

    // `conninfo`: a libpq connection string ("host=... dbname=...") or URI ("postgresql://...").
    // Throws TDbError (without the password) when it cannot connect.
    explicit TPgConnection(const QString& conninfo);
    ~TPgConnection() override;
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    std::unique_ptr<TDbStatement> Prepare(std::string_view sql) override;
    void ExecScript(std::string_view sql) override;
    // Read: a consistent read-only snapshot; Write: serializable, so that a call that lost a
    // race with another one fails with a retryable error instead of mixing their work.
    void Begin(TDbTransactionMode mode) override;
    void Commit() override;
    void Rollback() noexcept override;
    bool InTransaction() const override;
    QString CurrentDateTimeText() override;
    QString Product() const override { return QStringLiteral("postgresql"); }
    bool HasTable(std::string_view name) override;
    // The server process and its start time: unique among the sessions of the cluster.
    QString SessionToken() override;

    // The role this connection logged in as.
    QString SessionRole();
    // The connection string as it may be shown (no password).
    QString Description() const { return FDescription; }
    pg_conn* Handle() const { return FConn; }

    // Whether the text names a PostgreSQL database rather than a file: a postgres URI or a
    // libpq "keyword=value" string.
    static bool IsConninfo(const QString& text);
    // The connection string with any password left out; a text libpq cannot read is not echoed.
    static QString Redacted(const QString& conninfo);
    // Whether the connection string carries a password itself.
    static bool HasPassword(const QString& conninfo);
    // "?" placeholders to $1, $2, ... outside string literals, quoted names, dollar-quoted texts
    // and comments; *count gets the number of placeholders.
    static std::string TranslatePlaceholders(std::string_view sql, int* count);

private:
    pg_conn* FConn = nullptr;
    QString FDescription;
    QString FToken;
    std::unordered_map<std::string, std::pair<std::string, int>> FPrepared; // sql -> name, params
    int FNextName = 0;
};
