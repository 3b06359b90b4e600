// pxlm-host: the host application. The command decides its face: the console commands here, the
// window when no command is given.
#include "archivecommand.h"
#include "checkcommand.h"
#include "consolecommands.h"
#include "enginecommands.h"
#include "exportcommand.h"
#include "hostoptions.h"
#include "hostwindow.h"
#include "processsettings.h"
#include "usercommands.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Runs before an application object exists, so the raw argv is decoded here from the local 8-bit
// encoding. Counting from 1 drops the program's own name: "pxlm-host check" gives the single entry
// "check".
QStringList Arguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Returns the exit code as well as printing, so that callers can end with "return
// UsageError(...)". The text goes to stderr and leaves stdout to a command's results.
int UsageError(const QString& why)
{
    const QByteArray text =
        (QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。\n").arg(why)).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return consolecommands::ExitUsage;
}

// Neither an empty command nor "export" reaches this function, because main has already sent both
// elsewhere.
int RunConsole(int argc, char** argv, const THostOptions& options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pxlm"));
    if (options.Command == QLatin1String("help")) {
        // The exit code is RunHelp's alone; the usage texts of the other command groups are
        // appended after it and do not change it.
        const int rc = consolecommands::RunHelp();
        const QByteArray window =
            (enginecommands::EngineUsage() + usercommands::UserUsage() +
             archivecommand::ArchiveUsage() +
             exportcommand::ExportUsage() + HostWindowUsage())
                .toUtf8();
        std::fwrite(window.constData(), 1, size_t(window.size()), stdout);
        return rc;
    }
    if (options.Command == QLatin1String("call"))
        return consolecommands::RunCall(options);
    if (options.Command == QLatin1String("seed"))
        return consolecommands::RunSeed(options);
    if (options.Command == QLatin1String("pg-setup"))
        return consolecommands::RunPgSetup(options);
    if (options.Command == QLatin1String("check"))
        return checkcommand::RunCheck(options);
    if (options.Command == QLatin1String("run"))
        return enginecommands::RunReport(options);
    if (options.Command == QLatin1String("simulate"))
        return enginecommands::RunSimulate(options);
    if (options.Command == QLatin1String("archive"))
        return archivecommand::RunArchive(options);
    if (options.Command == QLatin1String("user"))
        return usercommands::RunUser(options);
    if (options.Command == QLatin1String("pgbouncer-userlist"))
        return usercommands::RunPoolerUserList(options);
    if (options.Command == QLatin1String("engine"))
        return enginecommands::RunEngine(options);
    if (options.Command == QLatin1String("site-settings"))
        return enginecommands::RunSiteSettings(options);
    return UsageError(QStringLiteral("未知的命令 %1").arg(options.Command));
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first because the allocator setting must be made before any thread runs.
    hostprocess::ApplyProcessSettings();
    THostOptions options;
    THostWindowOptions windowOptions;
    QString error;
    QStringList args = Arguments(argc, argv);
    // The window options have to leave args before ParseHostOptions reads what remains. From
    // "--screenshot a.png check" it sees just "check". The || stops at the first failure, so error
    // holds that failure's message.
    if (!TakeHostWindowOptions(args, windowOptions, &error) ||
        !ParseHostOptions(args, options, &error))
        return UsageError(error);
    if (options.Command.isEmpty())
        return RunHostWindow(argc, argv, options, windowOptions);
    // Handled ahead of RunConsole, which builds a QCoreApplication: Qt allows one application
    // object per process, and the export is handed argc and argv itself.
    if (options.Command == QLatin1String("export"))
        return exportcommand::RunExport(argc, argv, options);
    return RunConsole(argc, argv, options);
}
