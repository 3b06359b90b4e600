#pragma once
// The small database interface the services speak. One backend per database product implements
// it over the product's native C API, so that every value travels as a real bound parameter.
//
// SQL text uses "?" placeholders (numbered from 1 in bind calls); a backend whose product numbers
// its placeholders differently rewrites them (outside string literals, quoted names and comments).
// Failures throw TDbError; the server turns it into a negative service result.
#include "lostracepause.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

class TDbError : public std::runtime_error
{
public:
    explicit TDbError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }
    // The database was busy or locked beyond the wait we allow.
    bool Busy = false;
    // The transaction lost a race with another one (a serialization failure or a deadlock):
    // running the whole call again may succeed.
    bool Retryable = false;
    // The product's error code where it has one (SQLSTATE on PostgreSQL), for tests and retries.
    QString SqlState;
    // The database file is damaged: nothing read from it in this call can be trusted.
    bool Damaged = false;

private:
    QString FMessage;
};

class TDbStatement
{
public:
    virtual ~TDbStatement() = default;

    // Bind calls take 1-based placeholder numbers. Text is copied by the backend.
    virtual void BindInt(int index, qint64 value) = 0;
    virtual void BindDouble(int index, double value) = 0;
    virtual void BindText(int index, std::string_view utf8) = 0;
    virtual void BindNull(int index) = 0;
    void BindText(int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        BindText(index, std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    // For a statement whose rows may be many (a whole run list): asks for them a batch at a time
    // inside the transaction instead of all at once, so that a backend which would otherwise
    // hold every row before the first is read (PostgreSQL) holds one batch. Call before the
    // first Step; outside a transaction the rows come all at once as usual. Backends that step
    // row by row anyway ignore it.
    virtual void FetchInBatches() {}
    // Runs the statement or moves to its next row: true while a row is there to read.
    virtual bool Step() = 0;
    // Makes the statement ready to run again; bindings stay unless ClearBindings is called.
    virtual void Reset() = 0;
    virtual void ClearBindings() = 0;

    // Column accessors (0-based) for the current row. Text views stay valid until the next
    // Step, Reset or accessor call on the same column; a null value gives a view whose data()
    // is null, an empty text one whose data() is not.
    virtual int ColumnCount() const = 0;
    virtual bool IsNull(int col) const = 0;
    virtual qint64 ColumnInt(int col) const = 0;
    virtual double ColumnDouble(int col) const = 0;
    virtual std::string_view ColumnUtf8(int col) const = 0;
    QString ColumnText(int col) const
    {
        const std::string_view v = ColumnUtf8(col);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }

    // Steps through a statement that gives no rows (insert, update, delete).
    void Exec()
    {
        while (Step()) {
        }
    }
};

enum class TDbTransactionMode {
    Read,  // a consistent read; writes are not expected
    Write, // takes the write lock at the start, so that a read-then-write never meets a busy
           // upgrade in the middle
    // A write that queues behind the writers before it on a row lock and then reads what they
    // committed, instead of failing against them: each statement sees the latest commits (read
    // committed on PostgreSQL; on SQLite the same as Write, whose writers queue anyway). For
    // writes that take their turn on a lock they hold until commit (the run change counter).
    Ordered,
};

class TDbConnection
{
public:
    virtual ~TDbConnection() = default;

    virtual std::unique_ptr<TDbStatement> Prepare(std::string_view sql) = 0;
    // Runs SQL without parameters (schema, transaction control); several statements allowed.
    virtual void ExecScript(std::string_view sql) = 0;

    virtual void Begin(TDbTransactionMode mode) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    virtual bool InTransaction() const = 0;

    // The database's current local time as "yyyy-MM-ddTHH:mm:ss".
    virtual QString CurrentDateTimeText() = 0;
    // Short name of the product ("sqlite", "postgresql"), for messages and product-specific SQL.
    virtual QString Product() const = 0;
    // Whether a table of this name exists where our unqualified names resolve.
    virtual bool HasTable(std::string_view name) = 0;
    // A text that tells this connection from every other connection to the same database while
    // it is open; what a chunked value records as its writer.
    virtual QString SessionToken() = 0;
    // Checks, before a call, that the database is still the one that was opened. A file
    // replaced at its path (restored from a copy) is opened afresh: true, and the caller checks
    // its schema again. A file deleted or moved away throws TDbError saying so. Servers have
    // nothing to check.
    virtual bool ReopenIfReplaced() { return false; }
    // Stops the statement that runs on this connection now, from any thread: it fails soon with
    // an error and its transaction must roll back. Without a statement running, nothing happens.
    virtual void Interrupt() noexcept {}
};

// Rolls back on scope exit unless committed.
class TDbTransaction
{
public:
    TDbTransaction(TDbConnection& db, TDbTransactionMode mode) : FDb(db) { FDb.Begin(mode); }
    ~TDbTransaction()
    {
        if (!FDone)
            FDb.Rollback();
    }
    TDbTransaction(const TDbTransaction&) = delete;
    TDbTransaction& operator=(const TDbTransaction&) = delete;
    void Commit()
    {
        FDb.Commit();
        FDone = true;
    }

private:
    TDbConnection& FDb;
    bool FDone = false;
};

// How many times in all a transaction that keeps losing races to others is run, with
// PauseAfterLostRace before each next attempt: about a second in all before the loss is
// reported. On a busy cluster two desktops saving one value nonstop can lose six times in a row.
constexpr int kConflictAttempts = 10;

// Runs `work`, one whole transaction, again when PostgreSQL cancelled it for a conflict with
// another transaction (a serialization failure or a deadlock, which a busy cluster can report
// even between unrelated transactions). Any other error, and the last conflict, is thrown on.
template <class Work> void RetryConflicts(Work&& work)
{
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const TDbError& e) {
            if (!e.Retryable || attempt >= kConflictAttempts)
                throw;
            PauseAfterLostRace(attempt);
        }
    }
}
