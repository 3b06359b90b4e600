// pxlm-host: the host application. The command decides its face: the console commands here, the
// window when no command is given.
#include "consolecommands.h"
#include "hostoptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

QStringList Arguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int UsageError(const QString& why)
{
    const QByteArray text =
        (QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。\n").arg(why)).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return consolecommands::ExitUsage;
}

int RunConsole(int argc, char** argv, const THostOptions& options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pxlm"));
    if (options.Command == QLatin1String("help"))
        return consolecommands::RunHelp();
    if (options.Command == QLatin1String("call"))
        return consolecommands::RunCall(options);
    if (options.Command == QLatin1String("seed"))
        return consolecommands::RunSeed(options);
    return UsageError(QStringLiteral("未知的命令 %1").arg(options.Command));
}

int RunWindow(int, char**, const THostOptions&)
{
    return UsageError(QStringLiteral("需要一个命令（call、seed）；窗口界面尚未提供"));
}

} // namespace

int main(int argc, char** argv)
{
    THostOptions options;
    QString error;
    if (!ParseHostOptions(Arguments(argc, argv), options, &error))
        return UsageError(error);
    if (options.Command.isEmpty())
        return RunWindow(argc, argv, options);
    return RunConsole(argc, argv, options);
}
