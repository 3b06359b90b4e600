#pragma once
// The SQLite backend of the database interface, over the sqlite3 C API.
#include "dbconnection.h"

#include <mutex>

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
    // The file is known by its device and inode, looked at again before every call; a file
    // opened afresh is checked as by CheckIntegrity.
    bool ReopenIfReplaced() override;
    // SQLite's integrity check (every page, and every index against its table: damage that
    // reads without an error, as a list short of the runs an index lost, shows only here). A
    // damaged file throws TDbError naming it and what to do. About a second for a million runs.
    void CheckIntegrity();
    // sqlite3_interrupt: the running statement fails with SQLITE_INTERRUPT.
    void Interrupt() noexcept override;

    sqlite3* Handle() const { return FDb; }
    QString Path() const { return FPath; }

private:
    void Open(bool create);
    void Close() noexcept;

    sqlite3* FDb = nullptr;
    std::mutex FHandleMutex; // FDb's replacement, against Interrupt from another thread
    QString FToken;
    QString FPath;
    int FBusyTimeoutMs = 0;
    quint64 FDevice = 0, FInode = 0;
};
