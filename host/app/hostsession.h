#pragma once
// THostSession: what every face of the host that shows the module sets up first, and takes down
// last: the database opened, the user logged in, the SDK's current user set to them and the
// server registered as the service provider that the module's calls reach.
#include "hostoptions.h"
#include "pxlmserver.h"

#include <QString>
#include <memory>

class THostSession
{
public:
    THostSession() = default;
    // Unregisters the server, so that no call reaches it once it is gone.
    ~THostSession();
    THostSession(const THostSession&) = delete;
    THostSession& operator=(const THostSession&) = delete;

    // Opens the database of `host` (which must exist), logs its user in and registers the server.
    // False with *error saying why.
    bool Open(const THostOptions& host, QString* error);

    TPxlmServer& Server() const { return *FServer; }
    // "用户 <code> <name>    数据库 <path>": who works on which database, for a status line.
    QString Description() const;

private:
    std::unique_ptr<TPxlmServer> FServer;
    QString FDbPath;
};
