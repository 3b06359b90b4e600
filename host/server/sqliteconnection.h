#pragma once
// The SQLite backend of the database interface, over the sqlite3 C API.
#include "dbconnection.h"

struct sqlite3;

class TSqliteConnection : public TDbConnection
{
public:
    // Opens (and creates when asked) the file; throws TDbError when it cannot.
    // `busyTimeoutMs`: how long a statement waits for another connection's lock.
    explicit TSqliteConnection(const QString& path, bool create = true, int busyTimeoutMs = 10000);
    ~TSqliteConnection() override;
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;

    std::unique_ptr<TDbStatement> Prepare(std::string_view sql) override;
    void ExecScript(std::string_view sql) override;
    void Begin(TDbTransactionMode mode) override;
    void Commit() override;
    void Rollback() noexcept override;
    bool InTransaction() const override;
    QString CurrentDateTimeText() override;
    QString Product() const override { return QStringLiteral("sqlite"); }
    bool HasTable(std::string_view name) override;
    // A random token made when the connection opens: SQLite has no server-side session id.
    QString SessionToken() override { return FToken; }

    sqlite3* Handle() const { return FDb; }

private:
    sqlite3* FDb = nullptr;
    QString FToken;
};
