/*
 * Opens the database and logs the user in, and only when both succeed makes the user current and
 * the server reachable, so a failed Open leaves the session empty.
 */
#include "hostsession.h"

#include "qmservice.h"
#include "serverstartup.h"

#include <QDir>

THostSession::~THostSession()
{
    // A session that never opened registered nothing, so it leaves the provider alone.
    if (FServer)
        TPxlmServer::RemoveProvider();
}

bool THostSession::Open(const THostOptions& host, QString* error)
{
    QString why;
    std::unique_ptr<TPxlmServer> server =
        serverstartup::Open(host.DbPath, serverstartup::TOpenMode::Existing, &why,
                            TServerSession::Desktop, host.ReadDbPath);
    if (server && server->LogIn(host.UserCode, why)) {
        SetCurrentUserID(int(server->UserId()));
        SetCurrentUserName(server->UserName());
        server->InstallAsProvider();
        // Moving the pointer leaves the server at its address, so the registration stays valid.
        FServer = std::move(server);
        FDbPath = host.DbPath.isEmpty() ? serverstartup::DefaultDatabasePath() : host.DbPath;
        return true;
    }
    if (error)
        *error = why;
    return false;
}

QString THostSession::Description() const
{
    return QStringLiteral("用户 %1 %2    数据库 %3")
        .arg(FServer->UserCode(), FServer->UserName(), QDir::toNativeSeparators(FDbPath));
}
