#pragma once
// The PostgreSQL backend of the database interface, over libpq. Statements run as unnamed
// statements with their values as real parameters (the "?" placeholders rewritten to $1, $2,
// ...), never in the query text.
//
// No state outlives a transaction on the server, so that the connection works the same straight
// to PostgreSQL and through a pooler in transaction mode (PgBouncer), which hands each
// transaction whatever server connection is free: no named prepared statements, no session-level
// SET. Every transaction begins, in the same round trip as its BEGIN, with one set_config select
// (transaction-local) of the schema path, the lock and statement timeouts and the settings of the
// connection string's "options" (which the pooler would refuse at start-up, so they are never
// sent there). A statement run outside a transaction gets one of its own with the same settings.
//
// A statement asked to fetch in batches is a cursor of the transaction (DECLARE, then FETCH of
// kFetchRows rows until a short batch; COMMIT or ROLLBACK closes it), so libpq holds one batch
// instead of the whole result. Its plan is made for reading every row, as the plain statement's
// (cursor_tuple_fraction 1 in every transaction, unless the options say otherwise). An error on
// the way (the connection lost, the statement cancelled or timed out at a fetch) is thrown from
// Step like any other, never taken for the end of the rows; statement_timeout bounds each fetch.
//
// A connection found lost at the start of a transaction is opened again, once per transaction;
// when that fails the error says so and the next transaction tries again.
//
// The password never passes through this program: libpq takes it from its own sources
// (PGPASSWORD, the password file, a service file). Connection strings shown in messages have
// any password removed.
#include "dbconnection.h"

#include <QStringList>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

class TPgConnection : public TDbConnection
{
public:
    // The schema that holds the server's tables; unqualified names resolve there only.
    static constexpr const char* kSchema = "pxlm";
    // How long a statement waits for a lock another session holds, and how long one statement
    // may run, unless the connection string's options say otherwise
    // (options='-c lock_timeout=2s -c statement_timeout=5min').
    static constexpr const char* kLockTimeout = "5s";
    static constexpr const char* kStatementTimeout = "60s";
    // A transaction left open (a desktop or engine stopped between two statements) ends after
    // this long idle, so that whatever it holds (the change counter's row) is free again.
    static constexpr const char* kIdleInTransactionTimeout = "10s";
    // How long opening the connection may take when the connection string does not say.
    static constexpr const char* kConnectTimeout = "10";
    // The rows of one fetch of a statement that fetches in batches (TDbStatement::FetchInBatches):
    // a batch of run-list rows holds about 3 MB in libpq.
    static constexpr int kFetchRows = 10000;

    // `conninfo`: a libpq connection string ("host=... dbname=...") or URI ("postgresql://...").
    // Throws TDbError (without the password) when it cannot connect or its options cannot be
    // applied.
    explicit TPgConnection(const QString& conninfo);
    ~TPgConnection() override;
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    std::unique_ptr<TDbStatement> Prepare(std::string_view sql) override;
    // Outside a transaction the script runs in one of its own, unless it is a statement that
    // refuses a transaction (CREATE DATABASE and the like), which then runs alone.
    void ExecScript(std::string_view sql) override;
    // Read: a consistent read-only snapshot; Write: serializable, so that a call that lost a
    // race with another one fails with a retryable error instead of mixing their work.
    // Ordered: read committed, each statement seeing what committed before it.
    void Begin(TDbTransactionMode mode) override;
    void Commit() override;
    void Rollback() noexcept override;
    bool InTransaction() const override;
    QString CurrentDateTimeText() override;
    QString Product() const override { return QStringLiteral("postgresql"); }
    bool HasTable(std::string_view name) override;
    // A random token made when the connection opens. Not the server process: through a pooler
    // each transaction may meet another one.
    QString SessionToken() override { return FToken; }
    // Asks the server to cancel the running statement (a cancel request of its own); the
    // statement fails with SQLSTATE 57014.
    void Interrupt() noexcept override;

    // A connection for reads only (a standby's): every transaction is READ ONLY, and one that
    // would write is refused before it starts.
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    bool ReadOnly() const { return FReadOnly; }

    // The role this connection logged in as.
    QString SessionRole();
    // The role every transaction acts as from now on (SET LOCAL ROLE); empty for the login role.
    // Takes effect at once inside a transaction.
    void SetTransactionRole(const QString& role);
    // The user every transaction acts for from now on (SET LOCAL pxlm.acting_user), which the
    // policies honour only on the network server's role; a negative id sets nothing. The next
    // transaction takes it.
    void SetTransactionUser(qint64 userId);
    // A query sent with the next BEGIN, in its round trip, after the transaction's settings; its
    // first row is kept for BeginRow. For the one next transaction only (a lost connection opened
    // again sends it again). Values in it must be quoted with Literal.
    void SetBeginQuery(std::string sql) { FBeginQuery = std::move(sql); }
    // The first row of the last begin query (texts, nullopt for nulls); false when it had none or
    // the transaction had no begin query.
    bool BeginRow(std::vector<std::optional<QString>>& row) const;
    // A text as an SQL string literal, quoted by libpq for the connection's encoding.
    std::string Literal(const QString& text) const;
    // The connection string as it may be shown (no password).
    QString Description() const { return FDescription; }
    pg_conn* Handle() const { return FConn; }
    // How often the connection was opened again after it was lost.
    int Reconnects() const { return FReconnects; }

    // Runs a translated statement with its values (null pointers for nulls) and gives its
    // result; the statements of Prepare use it.
    pg_result* Run(const std::string& sql, const std::vector<const char*>& values);
    // A name for a cursor that no other cursor of this connection has.
    std::string NewCursorName();
    // Counts the transactions begun on this connection: tells one transaction from the next.
    quint64 Transaction() const { return FTransactions; }
    // Runs SQL text (one statement or several) and gives the last result, or the first failed
    // one; counts the round trip and the statements the server answered.
    pg_result* Exec(const std::string& sql);
    // What this connection sent: requests that waited for the server, and statements it ran.
    quint64 RoundTrips() const { return FRoundTrips; }
    quint64 Statements() const { return FStatements; }

    // Whether the text names a PostgreSQL database rather than a file: a postgres URI or a
    // libpq "keyword=value" string.
    static bool IsConninfo(const QString& text);
    // The connection string with any password left out; a text libpq cannot read is not echoed.
    static QString Redacted(const QString& conninfo);
    // Whether the connection string carries a password itself.
    static bool HasPassword(const QString& conninfo);
    // Notifications: LISTEN on a channel (a fixed name of ours, quoted by the server), the
    // socket to watch for their arrival, and the payloads that arrived since the last call
    // (read without waiting). Notifications come between transactions, after the sender's commit.
    void Listen(const char* channel);
    int Socket() const;
    QStringList TakeNotifications(const char* channel);

    // "?" placeholders to $1, $2, ... outside string literals, quoted names, dollar-quoted texts
    // and comments; *count gets the number of placeholders.
    static std::string TranslatePlaceholders(std::string_view sql, int* count);
    // The settings of a libpq "options" value ("-c name=value", "-cname=value", "--name=value",
    // blanks escaped with a backslash), in order. False with *error for anything else.
    static bool ParseOptions(const QString& options,
                             std::vector<std::pair<QString, QString>>& settings, QString* error);

private:
    // Opens the transaction with our settings; a lost connection is opened again first.
    void Start(const char* begin);
    void Reconnect();
    void BuildLocalSettings();
    std::string Quoted(const QString& text, bool identifier) const;
    // The error of a failed result (cleared here), in our words where we know the cause.
    TDbError ResultError(pg_result* res) const;
    [[noreturn]] void Fail(pg_result* res);
    // The cancel key of the server process behind FConn (a new one after each reconnect).
    void RenewCancel() noexcept;

    pg_conn* FConn = nullptr;
    pg_cancel* FCancel = nullptr; // under FCancelMutex: Interrupt comes from another thread
    std::mutex FCancelMutex;
    QString FDescription;
    QString FToken;
    // From the connection string's options, then our defaults where it says nothing.
    std::vector<std::pair<QString, QString>> FSettings;
    QString FRole;
    std::string FLocal;      // the settings every transaction starts with
    std::string FUserLocal;  // and the acting user's, after them
    std::string FBeginQuery; // for the next transaction, after those
    std::vector<std::optional<QString>> FBeginRow;
    bool FBeginHasRow = false;
    quint64 FRoundTrips = 0;
    quint64 FStatements = 0;
    std::unordered_map<std::string, std::pair<std::string, int>> FTranslated; // sql -> $n, params
    int FReconnects = 0;
    quint64 FCursors = 0;
    quint64 FTransactions = 0;
    bool FReadOnly = false;
};
