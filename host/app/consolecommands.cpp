/*
 * Carries out the console commands for service calls, demo data, PostgreSQL setup and help, and
 * gives each one's exit code. Results go to standard output and messages to standard error, so an
 * answer can be piped without messages mixed in. A mistake in the command line gives ExitUsage,
 * while work that was tried and failed gives ExitFailed.
 */
#include "consolecommands.h"
#include "enginecommands.h"

#include "batchcommand.h"
#include "demodata.h"
#include "hostsession.h"
#include "pgsetup.h"
#include "serverstartup.h"

#include <QFileInfo>
#include <cstdio>

namespace consolecommands {

void PrintErr(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    if (!utf8.endsWith('\n'))
        std::fputc('\n', stderr);
}

int UsageError(const QString& why)
{
    PrintErr(QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。").arg(why));
    return ExitUsage;
}

// Runs one service, or hands over to the batch command. Both ways of reaching the service, through
// a server or in this process, fill the same rc, answer and message, so the reporting at the end
// is shared. A missing parameter argument is passed on as an empty string.
int RunCall(const THostOptions& options)
{
    if (options.Args.value(0) == QLatin1String("--batch"))
        return batchcommand::RunBatch(options);
    const QString service = options.Args.value(0);
    const QString params = options.Args.value(1);
    if (!TPxlmServer::HasService(service)) {
        PrintErr(
            QStringLiteral("没有名为“%1”的业务服务（pxlm-host --help 列出所有服务）").arg(service));
        return ExitUsage;
    }
    QString error;
    // The report services are the engine's, as `run` calls them: an engine role reaches nothing
    // but its functions (not even the schema's version), and no user is logged in for them;
    // through pxlm-server they take the engine's login.
    const bool report = TPxlmServer::IsReportService(service);
    QByteArray answer;
    QString message;
    int rc = -1;
    if (UsesServer(options)) {
        auto client = OpenServerClient(options, report, {}, &error);
        if (!client) {
            PrintErr(error);
            return ExitFailed;
        }
        rc = client->Call(service, params, answer, message);
    } else {
        // The session kind has to fit the service: Engine for a report, which skips the login
        // below, and Desktop with the user's login for the others.
        auto server = serverstartup::Open(
            options.DbPath, serverstartup::TOpenMode::Existing, &error,
            report ? TServerSession::Engine : TServerSession::Desktop, options.ReadDbPath);
        if (!server) {
            PrintErr(error);
            return ExitFailed;
        }
        if (!report && !server->LogIn(options.UserCode, error)) {
            PrintErr(error);
            return ExitFailed;
        }
        rc = server->Call(service, params, answer, message);
    }
    if (rc < 0) {
        // A service may fail without a message; the error output then names the service instead of
        // staying blank.
        PrintErr(message.isEmpty() ? QStringLiteral("业务服务 %1 失败").arg(service) : message);
        return ExitFailed;
    }
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    if (!answer.isEmpty() && !answer.endsWith('\n'))
        std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

// Seeds in one of three ways: through pgsetup on PostgreSQL, by building a new file when a path is
// given that does not exist yet, or else directly in an opened database.
int RunSeed(const THostOptions& options)
{
    QString error;
    if (serverstartup::IsPostgres(options.DbPath)) {
        if (!pgsetup::RunSeed(options.DbPath, TDemoOptions{}, &error)) {
            PrintErr(error);
            return ExitFailed;
        }
        return ExitOk;
    }
    // A new file is built aside and renamed into place: a full disk leaves none behind.
    if (!options.DbPath.isEmpty() && !QFileInfo::exists(options.DbPath)) {
        try {
            serverstartup::CreateSeeded(options.DbPath);
            return ExitOk;
        } catch (const TDbError& e) {
            PrintErr(e.Message());
            return ExitFailed;
        }
    }
    // Reached with an existing file or with no path given.
    auto server = serverstartup::Open(options.DbPath, serverstartup::TOpenMode::Create, &error);
    if (!server) {
        PrintErr(error);
        return ExitFailed;
    }
    try {
        demodata::Seed(server->Db());
    } catch (const TDbError& e) {
        PrintErr(e.Message());
        return ExitFailed;
    }
    return ExitOk;
}

int RunPgSetup(const THostOptions& options)
{
    QStringList log;
    QString error;
    const int rc = enginecommands::RunPgSetupWithSettings(options, log, &error);
    // Wrong settings end here before the log is printed, in the same wording as UsageError.
    if (rc == ExitUsage) {
        PrintErr(QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。").arg(error));
        return rc;
    }
    const bool ok = rc == ExitOk;
    // The log is printed before ok is looked at, so a setup that failed part way still shows the
    // steps it logged.
    for (const QString& line : log) {
        const QByteArray utf8 = (line + u'\n').toUtf8();
        std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    }
    // Flushed ahead of the error text, so that on a shared terminal the log comes first.
    std::fflush(stdout);
    if (!ok) {
        PrintErr(error);
        return ExitFailed;
    }
    return ExitOk;
}

int RunHelp()
{
    // The usage text has a place for the default database path, filled in here.
    const QByteArray text = HostUsage().arg(serverstartup::DefaultDatabasePath()).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return ExitOk;
}

} // namespace consolecommands
