#pragma once
// The server: answers the business services and the host's own services from the database, for
// the user logged in on it. One transaction per call; a failure of any kind rolls the call back
// and answers a negative result with a message. A call that lost a race with another desktop's
// (a serialization failure or a deadlock on the shared server) is run again a few times first.
//
// A scope (BeginScope ... CommitScope) runs many calls in one transaction that takes the write
// lock at its start (SQLite BEGIN IMMEDIATE, PostgreSQL SERIALIZABLE): what they write becomes
// visible at the commit, all of it or nothing. A failed call inside undoes its own work only (a
// savepoint) and the caller decides; a call that lost a race spoils the whole scope, whose caller
// then runs it again from the start (ServiceTransaction in the SDK does that).
#include "dbconnection.h"
#include "qmservice.h"
#include "qmservicenotices.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

// Who is on the connection: a desktop (logs a user in, calls every service) or the bookkeeping
// engine (reports runs only, with no user logged in; on PostgreSQL an engine role that reaches
// nothing but the report functions).
enum class TServerSession { Desktop, Engine };

class TAnswerSink;

class TPxlmServer
{
public:
    // Takes the connection over and brings its schema to the current version (TDbError when the
    // schema cannot be read or migrated); an engine on PostgreSQL leaves the schema alone.
    explicit TPxlmServer(std::unique_ptr<TDbConnection> db,
                         TServerSession session = TServerSession::Desktop);
    ~TPxlmServer();
    TPxlmServer(const TPxlmServer&) = delete;
    TPxlmServer& operator=(const TPxlmServer&) = delete;

    // Opens an SQLite file (created when missing); TDbError when it cannot.
    static std::unique_ptr<TPxlmServer>
    OpenSqlite(const QString& path, int busyTimeoutMs = 10000,
               TServerSession session = TServerSession::Desktop);
    // Connects to a PostgreSQL database set up by pgsetup (libpq connection string or URI);
    // TDbError when it cannot.
    static std::unique_ptr<TPxlmServer>
    OpenPostgres(const QString& conninfo, TServerSession session = TServerSession::Desktop);

    // Reads of the run lists and of the feed of changes (PXLM_list, PXLM_overview, PXLM_changes,
    // PXLM_lastchange) go to this connection from now on, typically a streaming standby of the
    // same PostgreSQL database, opened as the same role; the user's settings and every write stay
    // on the main connection, and so does every call inside a scope. Give it before LogIn, which
    // checks that it is the same role on the same database. A standby that lags answers an
    // older state: a change fetch then gives an older highest change number, and the next poll
    // catches up; since change numbers are committed in order, no change is skipped.
    void SetReadConnection(std::unique_ptr<TDbConnection> db);
    // The same given as a way to open it, so that it can be opened again. A read connection that
    // cannot be opened or fails (the standby stopped) does not stop the reads: they go to the
    // main connection, said once through OnReadNotice, and go back once the standby answers
    // again (tried at most every ReadRetryMs) and has replayed at least what the main connection
    // had then, so that no list read there is older than a change number read before.
    void SetReadConnectionOpener(std::function<std::unique_ptr<TDbConnection>()> open);
    TDbConnection* ReadDb() { return FReadDb.get(); }
    // Whether reads meant for the read connection go to the main one now.
    bool ReadsOnMain() const { return FReadDown; }
    void SetReadRetryMs(int ms) { FReadRetryMs = ms; }
    // Told when reads move to the main connection and when they go back; without a handler, a
    // warning on the log.
    std::function<void(const QString& notice)> OnReadNotice;
    // The last of those notices (one given before a handler was set, while opening, included).
    QString LastReadNotice() const { return FLastReadNotice; }

    // Logs the user with this code in; an empty code takes the first user (lowest id). False with
    // a message when there is no such user. On PostgreSQL the user is the one the connection's
    // database role belongs to; a code, when given, must be his.
    bool LogIn(const QString& userCode, QString& message);
    // The network server's form of LogIn: it has checked who the caller is itself and serves
    // this user from now on (0: nobody, for an engine's reports). On PostgreSQL each transaction
    // then names the user to the policies (the connection's role must be the server's role for
    // them to honour it).
    void ServeUser(qint64 userId, const QString& code, const QString& name);
    qint64 UserId() const { return FUserId; }
    QString UserCode() const { return FUserCode; }
    QString UserName() const { return FUserName; }
    // Whether the schema was created by this open (a new, empty database).
    bool SchemaCreated() const { return FSchemaCreated; }

    // The service call, with the signature of the host's service provider. The report services
    // (PXLM_RunStart, PXLM_RunStep, PXLM_RunFinish) need no logged-in user; an engine session
    // answers nothing else.
    int Call(const QString& service, const QString& params, QByteArray& result, QString& message);
    // The same writing the answer into a sink as it goes (the stream provider's signature): the
    // run list hands on its rows piece by piece. A call run again restarts the sink.
    int Call(const QString& service, const QString& params, TAnswerSink& sink, QString& message);

    // Who a call acts for, when the caller finds that out inside the call's own transaction (the
    // network server looks up its token there: one transaction a call, and a logout on any
    // instance holds at once). Prepare runs before each attempt's transaction begins (it may hand
    // the connection a query to send with the BEGIN), Check inside it before the service runs:
    // the user served from then on (0: nobody, for an engine's reports), or a refusal, after
    // which nothing of the call runs.
    struct TCaller
    {
        bool Refused = false;
        QString Message;
        qint64 UserId = 0;
        QString Code, Name;
    };
    struct TCallerCheck
    {
        std::function<void(TDbConnection& db)> Prepare;
        std::function<TCaller(TDbConnection& db)> Check;
    };
    int Call(const QString& service, const QString& params, TAnswerSink& sink, QString& message,
             const TCallerCheck& caller);

    // The transaction scope. BeginScope fails (with a message) when a scope is open already or
    // the database stays busy; CommitScope fails when a call inside lost a race or the commit
    // itself failed, and has rolled back then. RollbackScope does nothing outside a scope.
    bool BeginScope(QString& message);
    bool CommitScope(QString& message);
    void RollbackScope() noexcept;
    // After a failure in the last scope: whether it lost a race (running it again may succeed).
    bool ScopeLostRace() const { return FScopeLostRace; }
    bool InScope() const { return FInScope; }

    // Makes this server the host's service provider, with its transactions, until
    // RemoveProvider (which the owner calls before the server goes). Its calls go through the
    // host's waiter (qmservicewait.h): in the window they run on a thread of their own and can be
    // cancelled; the connection serves one call at a time, and a call made while another runs
    // waits for it. A scope's calls run in place.
    void InstallAsProvider();
    // The provider's call: Call through the waiter, as above.
    int CallWaited(const QString& service, const QString& params, TAnswerSink& sink,
                   QString& message);
    // Stops the statement running on the connections, from any thread (the waiter's cancel): the
    // call fails and stores nothing, and the connection serves the next call.
    void Interrupt() noexcept;
    static void RemoveProvider();
    // The scope as the SDK's transactions, for a provider that wraps Call.
    TServiceTransactions Transactions();
    // The feed's notifications as the SDK's notices.
    TServiceNotices Notices();

    // Whether the server knows the service.
    static bool HasService(const QString& service);
    // Whether it only reads (a call of it stopped halfway loses nothing).
    static bool IsReadService(const QString& service);
    // Whether it is one of the engine's report services, which need no logged-in user.
    static bool IsReportService(const QString& service);
    // How many times a call is run in all when it keeps losing races.
    static constexpr int kAttempts = kConflictAttempts;

    // The feed's notifications (PostgreSQL only): after ListenForChanges (false on SQLite, where
    // clients poll PXLM_lastchange), ChangeSocket becomes readable when one may have arrived and
    // TakeChanges gives those that did, as account set (0: all) and change number. A client
    // fetches PXLM_changes when a number is above the one it holds. TakeChanges throws TDbError
    // when the connection was lost (the client then polls until a call reconnects). Behind a
    // pooler in transaction mode listening cannot work: such clients poll PXLM_lastchange.
    struct TChangeNotice
    {
        qint64 AccountSet = 0;
        qint64 Change = 0;
    };
    bool ListenForChanges();
    int ChangeSocket() const;
    std::vector<TChangeNotice> TakeChanges();

    TDbConnection& Db() { return *FDb; }

private:
    int CallInto(const QString& service, const QString& params, TAnswerSink* sink,
                 QByteArray& result, QString& message, const TCallerCheck* caller = nullptr);

    std::unique_ptr<TDbConnection> FDb;
    std::unique_ptr<TDbConnection> FReadDb; // null: every call on FDb
    // FReadDb's replacement, against Interrupt from the waiter's thread.
    std::mutex FInterruptMutex;
    // Held by the provider's call from its start to its end (which may be on the waiter's
    // thread): one call at a time on the connections.
    std::binary_semaphore FCallGate{1};
    std::function<std::unique_ptr<TDbConnection>()> FReadOpener;
    bool FReadDown = false;   // reads go to FDb until the read connection is back
    QElapsedTimer FReadRetry; // since the last failure or try
    int FReadRetryMs = 30000;
    QString FLastReadNotice;
    QString FSessionRole;
    TServerSession FSession = TServerSession::Desktop;
    qint64 FUserId = 0;
    QString FUserCode;
    QString FUserName;
    bool FSchemaCreated = false;
    bool FInScope = false;
    bool FScopeLostRace = false;
    QString FScopeSpoiled; // why the open scope can only roll back now; empty while it is sound

    std::unique_ptr<TDbConnection> SwapReadDb(std::unique_ptr<TDbConnection> db);
    bool SameSessionOnReadConnection(const QString& role, QString& message);
    bool HasReadSide() const { return FReadDb || FReadOpener; }
    // The connection a read meant for the read connection goes to now.
    TDbConnection& ReadTarget();
    // Whether a failure on the read connection means it is gone (not a failure of the call).
    bool ReadLost(const TDbError& e) const;
    void ReadFailed(const QString& why);
    void ReadNotice(const QString& text);
    // False with the message when the database file went away under the open connection; a file
    // replaced at its path is opened afresh and its schema brought up to date.
    bool DatabaseStillThere(QString& message);
    // One call inside the open scope, under a savepoint of its own.
    int CallInScope(const std::function<QByteArray()>& run, QByteArray& result, QString& message);
    void SpoilScope(const QString& why, bool lostRace);
};
