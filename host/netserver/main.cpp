// pxlm-server: the business services over HTTPS for desktops and engines that log in to it.
//   pxlm-server [--config FILE]                 serve (default /etc/pxlm/server.conf)
//   pxlm-server [--config FILE] --check-config  read the file, open the database and the TLS
//                                               files, print the settings in force, exit
//   pxlm-server [--config FILE] user add|passwd|disable CODE [--engine]
#include "netserver.h"
#include "serverconfig.h"
#include "usercommands.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <semaphore.h>

namespace {

sem_t gStop;

void OnSignal(int)
{
    sem_post(&gStop);
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "pxlm-server: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString configPath = QStringLiteral("/etc/pxlm/server.conf");
    if (const auto i = args.indexOf(QStringLiteral("--config")); i >= 0) {
        if (i + 1 >= args.size())
            return Fail(QStringLiteral("--config 后须有文件名"));
        configPath = args[i + 1];
        args.remove(i, 2);
    }
    const bool check = args.removeAll(QStringLiteral("--check-config")) > 0;
    TServerConfig config;
    QString error;
    const bool userCommand = !args.isEmpty() && args[0] == QLatin1String("user");
    if (!config.Load(configPath, &error))
        return Fail(error);
    if (userCommand) {
        if (config.Database.isEmpty())
            return Fail(QStringLiteral("配置中缺少 database"));
        return usercommands::Run(config, args.mid(1));
    }
    if (!args.isEmpty())
        return Fail(QStringLiteral("不认识的参数：%1").arg(args.join(QLatin1Char(' '))));
    if (!config.Resolve(&error))
        return Fail(error);

    if (check) {
        // The whole start but the serving: a bad file, key or database shows here.
        config.PoolSize = 1;
        TServerConfig probe = config;
        probe.Listen =
            probe.Listen.left(probe.Listen.lastIndexOf(QLatin1Char(':'))) + QStringLiteral(":0");
        TNetServer server(probe);
        if (!server.Start(&error))
            return Fail(error);
        server.Stop();
        for (const QString& line : config.Describe())
            std::printf("%s\n", line.toUtf8().constData());
        std::printf("配置无误\n");
        return 0;
    }

    sem_init(&gStop, 0, 0);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    TNetServer server(config);
    if (!server.Start(&error))
        return Fail(error);
    std::fprintf(stderr, "pxlm-server: listening on %s (port %d), %d database connections\n",
                 config.Listen.toUtf8().constData(), server.Port(), config.PoolSize);
    while (sem_wait(&gStop) != 0) {
    }
    server.Stop();
    return 0;
}
