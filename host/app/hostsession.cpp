/*
 * Connects the host to its data, through a client of pxlm-server or through a server object in the
 * process. Open logs the user in, makes him the current user and registers the provider in that
 * order; the destructor unregisters it. Notices pass from the server's handler through a record
 * shared with the session and guarded by its mutex.
 */
#include "hostsession.h"

#include "passwordprompt.h"
#include "qmservice.h"
#include "serverstartup.h"

#include <QCoreApplication>
#include <QDir>
#include <utility>

std::unique_ptr<TServerClient> OpenServerClient(const THostOptions& host, bool engine,
                                                TPasswordSource password, QString* error)
{
    TServerClientOptions options;
    options.Urls = host.ServerUrls;
    options.CaFile = host.CaFile;
    options.Compress = host.Compress;
    options.UserCode = host.UserCode;
    options.Engine = engine;
    QString why;
    // An empty password source means the prompt on the terminal.
    auto client = std::make_unique<TServerClient>(options, password ? std::move(password)
                                                                    : passwordprompt::Terminal());
    // No login is tried with options that CheckOptions refuses.
    if (TServerClient::CheckOptions(options, why) && client->LogIn(why))
        return client;
    if (error)
        *error = why;
    return nullptr;
}

THostSession::~THostSession()
{
    // The destructor's body runs before the members are destroyed, so the registration ends while
    // the object behind it still exists.
    if (FServer)
        TPxlmServer::RemoveProvider();
    if (FClient)
        TServerClient::RemoveProvider();
}

bool THostSession::Open(const THostOptions& host, QString* error, TPasswordSource password)
{
    QString why;
    if (UsesServer(host)) {
        FClient = OpenServerClient(host, false, std::move(password), error);
        if (!FClient)
            return false;
        SetCurrentUserID(int(FClient->UserId()));
        SetCurrentUserName(FClient->UserName());
        FClient->InstallAsProvider();
        return true;
    }
    std::unique_ptr<TPxlmServer> server =
        serverstartup::Open(host.DbPath, serverstartup::TOpenMode::Existing, &why,
                            TServerSession::Desktop, host.ReadDbPath);
    // server is null when opening failed; why then holds that reason.
    if (server && server->LogIn(host.UserCode, why)) {
        const std::shared_ptr<TNotices> notices = FNotices;
        // This notice arose before there was a handler, so it is fetched here. No lock is needed,
        // as the handler is not installed yet.
        if (server->ReadsOnMain())
            notices->Pending = server->LastReadNotice();
        server->OnReadNotice = [notices](const QString& text) {
            qWarning("%s", qUtf8Printable(text));
            const std::lock_guard lock(notices->Mutex);
            if (!notices->Show) {
                notices->Pending = text;
                return;
            }
            // The call carries its own copy of Show, so one already queued still runs after the
            // handler has been emptied.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [show = notices->Show, text] { show(text); },
                Qt::QueuedConnection);
        };
        SetCurrentUserID(int(server->UserId()));
        SetCurrentUserName(server->UserName());
        server->InstallAsProvider();
        FServer = std::move(server);
        FDbPath = host.DbPath.isEmpty() ? serverstartup::DefaultDatabasePath() : host.DbPath;
        return true;
    }
    if (error)
        *error = why;
    return false;
}

void THostSession::SetNoticeHandler(std::function<void(const QString& notice)> show)
{
    QString pending;
    {
        const std::lock_guard lock(FNotices->Mutex);
        FNotices->Show = std::move(show);
        if (FNotices->Show)
            pending = std::exchange(FNotices->Pending, QString());
    }
    // Called after the lock is released, so that show may set a new handler without a deadlock.
    if (!pending.isEmpty())
        FNotices->Show(pending);
}

QString THostSession::UserCode() const
{
    return FClient ? FClient->UserCode() : FServer ? FServer->UserCode() : QString();
}

QString THostSession::Description() const
{
    if (FClient)
        return QStringLiteral("用户 %1 %2    服务器 %3")
            .arg(FClient->UserCode(), FClient->UserName(), FClient->CurrentUrl());
    // Needs a successful Open, since FServer is used without a test.
    return QStringLiteral("用户 %1 %2    数据库 %3")
        .arg(FServer->UserCode(), FServer->UserName(), QDir::toNativeSeparators(FDbPath));
}
