#pragma once
// TServerClient: the desktop's and the engine's side of pxlm-server. It logs in over HTTPS,
// calls the business services by name with their XML parameters and streams each framed answer
// straight into the caller's sink, and runs the SDK's transaction scope as a scope held by the
// server. Installed as the host's service provider, the module cannot tell it from the server
// in the process.
//
// Several base URLs may be given: a server that cannot be reached (or answers that it is not
// ready) is passed over for the next one, and later calls stay there. A call that reached a
// server is never sent again to another (it may have run there); only a scope is run again from
// its start, by ServiceTransaction, when the server lost it.
//
// The server's certificate is always checked, against the system's store or the CA file given.
// The password is asked for each time a login needs it and never kept.
#include "qmservice.h"
#include "qmservicenotices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAnswerSink;
struct TServiceCallProgress;
struct TServerConnection;
struct TServerReply;

struct TServerClientOptions
{
    QStringList Urls;      // https://host:port, in the order tried
    QString CaFile;        // empty: the system's certificate store
    QString UserCode;      // who logs in
    bool Engine = false;   // logs in as the bookkeeping engine (reports runs only)
    bool Compress = false; // asks for gzip answers (for slow links)
    // While the change stream is open, a call's connection idle this long is closed: an idle
    // desktop then holds the stream's connection only.
    int IdleCallSeconds = 30;
};

// Asks for the password of `userCode` (a dialog, the terminal, the environment). False with
// *message when there is none to be had (the login then fails with that message).
using TPasswordSource =
    std::function<bool(const QString& userCode, QString& password, QString& message)>;

class TServerClient
{
public:
    TServerClient(TServerClientOptions options, TPasswordSource password);
    // Logs out (the token is dead on every server from then on) and unregisters itself when it
    // is the provider.
    ~TServerClient();
    TServerClient(const TServerClient&) = delete;
    TServerClient& operator=(const TServerClient&) = delete;

    // Checks the options (URLs must be https). False with *message.
    static bool CheckOptions(const TServerClientOptions& options, QString& message);

    // Asks for the password and logs in. False with the server's message (or why no server
    // could be reached).
    bool LogIn(QString& message);
    void LogOut();
    qint64 UserId() const { return FUserId; }
    QString UserCode() const { return FUserCode; }
    QString UserName() const { return FUserName; }
    // The base URL the last call went to.
    QString CurrentUrl() const;

    // A service call (the stream provider's signature). A token that expired is renewed once
    // with a new login. Result as the service gave it, or -1 with a message when the server
    // could not be reached, the answer broke off (no end frame) or was cancelled.
    int Call(const QString& service, const QString& params, TAnswerSink& sink, QString& message);
    int Call(const QString& service, const QString& params, QByteArray& result, QString& message);

    // The transaction scope, held by one server on one connection.
    bool BeginScope(QString& message);
    bool CommitScope(QString& message);
    void RollbackScope();
    bool ScopeLostRace() const { return FScopeLostRace; }
    bool InScope() const { return !FScopeId.isEmpty(); }

    // Makes this client the host's service provider with its transactions, until
    // RemoveProvider or the client's end.
    void InstallAsProvider();
    static void RemoveProvider();
    TServiceTransactions Transactions();
    // The server's change stream as the host's notices: followers of this process fetch when it
    // tells of a change and ask the server nothing while it is quiet.
    TServiceNotices Notices();
    // Closes the connections kept for calls that have been idle this long.
    void DropIdleConnections(std::chrono::milliseconds idle);
    // How many connections are kept for calls (for tests).
    std::size_t IdleConnections() const
    {
        const std::lock_guard lock(FMutex);
        return FIdle.size();
    }

private:
    // One request on `conn` to the server at `urlIndex`.
    void Send(TServerConnection& conn, int urlIndex, const QByteArray& path, const QByteArray& body,
              bool withToken, TServerReply& reply);
    // A request tried on each server in turn from the current one until one answers.
    void SendAnywhere(TServerConnection& conn, const QByteArray& path, const QByteArray& body,
                      bool withToken, TServerReply& reply);
    int CallOnce(const QString& service, const QString& params, TAnswerSink& sink, QString& message,
                 bool& expired);
    bool BeginOnce(QString& message, bool& expired);
    bool StoreLogin(const QByteArray& body, QString& message);
    std::unique_ptr<TServerConnection> TakeConnection();
    void GiveConnection(std::unique_ptr<TServerConnection> conn);
    QByteArray Token() const;

    TServerClientOptions FOptions;
    TPasswordSource FPassword;
    std::atomic<int> FUrlIndex{0};
    mutable std::mutex FMutex; // the token and the idle connections
    QByteArray FToken;
    std::vector<std::unique_ptr<TServerConnection>> FIdle;
    qint64 FUserId = 0;
    QString FUserCode;
    QString FUserName;

    // The open scope: its id, the server that holds it and the one connection it goes on.
    QByteArray FScopeId;
    int FScopeUrl = 0;
    std::unique_ptr<TServerConnection> FScopeConn;
    bool FScopeLostRace = false;

    // The change stream, shared with the notices registered (which may outlive this client).
    struct TNoticeState;
    std::shared_ptr<TNoticeState> FNotices;
};
