#pragma once
// THostSession: what every face of the host that shows the module sets up first, and takes down
// last: the database opened (or pxlm-server reached), the user logged in, the SDK's current user
// set to them and the service provider registered that the module's calls reach.
#include "hostoptions.h"
#include "pxlmserver.h"
#include "serverclient.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class THostSession
{
public:
    THostSession() = default;
    // Unregisters the provider, so that no call reaches it once it is gone.
    ~THostSession();
    THostSession(const THostSession&) = delete;
    THostSession& operator=(const THostSession&) = delete;

    // Opens the database of `host` (which must exist) or logs in to its pxlm-server (asking
    // `password` for the password), logs its user in and registers the provider. False with
    // *error saying why.
    bool Open(const THostOptions& host, QString* error, TPasswordSource password = {});

    // Notices of the database for the user (reads moved from the standby to the main
    // connection, and back): logged, and handed to `show` on the application's thread, whichever
    // thread the call that found them ran on. One that came while opening is handed over at once.
    // An empty function stops them.
    void SetNoticeHandler(std::function<void(const QString& notice)> show);
    // The server in the process; null through pxlm-server.
    TPxlmServer* Server() const { return FServer.get(); }

    QString UserCode() const;
    // "用户 <code> <name>    数据库 <path>" (or "服务器 <url>"): who works where, for a status
    // line.
    QString Description() const;

private:
    struct TNotices
    {
        std::mutex Mutex;
        std::function<void(const QString&)> Show;
        QString Pending;
    };
    // Shared with the server's handler, which may outlive nothing but runs on the waiter's thread.
    std::shared_ptr<TNotices> FNotices = std::make_shared<TNotices>();
    std::unique_ptr<TPxlmServer> FServer;
    std::unique_ptr<TServerClient> FClient;
    QString FDbPath;
};

// Logs in to the pxlm-server of `host` as a desktop or as the engine. Null with *error.
std::unique_ptr<TServerClient> OpenServerClient(const THostOptions& host, bool engine,
                                                TPasswordSource password, QString* error);
