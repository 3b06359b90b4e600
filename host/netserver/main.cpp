// pxlm-server: the business services over HTTPS for desktops and engines that log in to it.
// Usage() is the whole command line (and, through help2man, the man page).
#include "netserver.h"
#include "servercheck.h"
#include "serverconfig.h"
#include "usercommands.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <semaphore.h>

namespace {

// Counts stop requests from OnSignal to the wait at the end of main. A semaphore, because sem_post
// is one of the few calls a signal handler may make; a mutex or condition variable is not.
sem_t gStop;

void OnSignal(int)
{
    sem_post(&gStop);
}

// The message goes to standard error, so that it never mixes with what check or --help print; the
// 1 is returned so that main can end with "return Fail(...)".
int Fail(const QString& message)
{
    std::fprintf(stderr, "pxlm-server: %s\n", message.toUtf8().constData());
    return 1;
}

// A paragraph indented by two, wrapped at the spaces before column 80 (help2man fills it the
// same way for the man page).
QString Wrapped(const QString& text)
{
    QString out, line = QStringLiteral("  ");
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // A size over 2 means the line holds a word besides its indent. At 70 characters a word of
        // 7 still fits (70 + 1 + 7 = 78) and one of 8 starts a new line. A word too long for any
        // line gets one to itself, uncut, with no blank line before it.
        if (line.size() > 2 && line.size() + 1 + word.size() > 78) {
            out += line + u'\n';
            line = QStringLiteral("  ");
        }
        line += (line.size() > 2 ? QStringLiteral(" ") : QString()) + word;
    }
    // The loop writes a line only when the next one starts, so the last is added here.
    return out + line + u'\n';
}

// The keys' paragraph comes from TServerConfig itself, so a key added there shows in the help
// without a change here. The rest is fixed text and has to be kept in step with main by hand.
QString Usage()
{
    return QStringLiteral(
               "用法 / usage:\n"
               "  pxlm-server [--config FILE]\n"
               "      Serves the business services over HTTPS (TLS 1.2 and 1.3) to the desktops\n"
               "      and engines that log in to it (pxlm-host --server URL). Listens until\n"
               "      SIGTERM or SIGINT; health and metrics on /health, /ready and /metrics.\n"
               "  pxlm-server [--config FILE] check\n"
               "      Looks the installation over and prints one line per finding, 正常, 注意\n"
               "      (works, needs doing soon) or 异常: the configuration file; the TLS\n"
               "      certificate and key (they match, the certificate's end: 注意 within 30\n"
               "      days, 异常 once it has ended; the key not readable by everyone); the\n"
               "      database reached as pxlm_server with its schema version, its membership of\n"
               "      pxlm_desktop and pxlm_engine, its grants on the accounts' tables and no way\n"
               "      around row-level security; the desktop and engine accounts that may log in;\n"
               "      runs left running by an engine whose lease ran out.\n"
               "      Exit 0 when no line is 异常.\n"
               "  pxlm-server [--config FILE] --check-config\n"
               "      Starts as far as serving (reads the file, opens the TLS files and one\n"
               "      database connection on a free port), prints the settings in force (without\n"
               "      the database password) and exits: 0 when it would start.\n"
               "  pxlm-server [--config FILE] user add|passwd|disable CODE [--engine]\n"
               "      Who may log in: add the user CODE of the database (--engine: the engine\n"
               "      NAME, an account of its own), change the password, or disable the account;\n"
               "      passwd and disable end its sessions at once. The password comes from\n"
               "      PXLM_PASSWORD, the terminal (asked twice, not shown) or one line of\n"
               "      standard input, never from the command line; it is kept as an argon2id\n"
               "      hash.\n"
               "  pxlm-server --help\n"
               "      Shows this text.\n"
               "\n"
               "Options:\n"
               "  --config FILE  The configuration file (default /etc/pxlm/server.conf).\n"
               "  --engine       With user: the account is an engine's, not a desktop user's.\n"
               "\n"
               "Configuration:\n"
               "  One key = value a line, # starts a comment; an unknown key or a value out of\n"
               "  range stops the server with the line named. database, tls_cert and tls_key\n"
               "  are needed. docs/deployment.md (\"The configuration file\") says what each key\n"
               "  does. The keys, their defaults (0: by the number of cores) and ranges:\n") +
           Wrapped(TServerConfig::KeysHelp().join(QStringLiteral("; ")) + u'.') +
           QStringLiteral("\n"
                          "Exit status:\n"
                          "  0 when it stopped on a signal, or the command did what it says;\n"
                          "  1 when it could not start, a check found something 异常, or the\n"
                          "  command failed (the message on standard error).\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Looked for before any file is read, so the help works with no configuration, and wherever
    // the option stands among the arguments.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(Usage().toUtf8().constData(), stdout);
        return 0;
    }
    QString configPath = QStringLiteral("/etc/pxlm/server.conf");
    // The option and its value are taken out of args, so the tests below see just the command,
    // whether --config stood before or after it. A second --config stays in args.
    if (const auto i = args.indexOf(QStringLiteral("--config")); i >= 0) {
        if (i + 1 >= args.size())
            return Fail(QStringLiteral("--config 后须有文件名"));
        configPath = args[i + 1];
        args.remove(i, 2);
    }
    // Runs before Load, since the configuration file is itself one of the things checked. The
    // match is exact: "check" with another word after it ends as an unknown argument.
    if (args == QStringList{QStringLiteral("check")})
        return servercheck::Run(configPath);
    const bool check = args.removeAll(QStringLiteral("--check-config")) > 0;
    TServerConfig config;
    QString error;
    const bool userCommand = !args.isEmpty() && args[0] == QLatin1String("user");
    if (!config.Load(configPath, &error))
        return Fail(error);
    // Account commands need no more than the database, so they run before Resolve, and an error it
    // would report does not stop them.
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
        // The port is changed in a copy, so that Describe below still prints the configured
        // address.
        TServerConfig probe = config;
        // The last colon is the port's, as an IPv6 address has colons of its own: "[::1]:8443"
        // becomes "[::1]:0". Port 0 takes a free one, so the check also passes while the real
        // server holds its port.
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

    // Must come before the handlers, which post to it. These are set before Start, so a SIGTERM
    // during a slow start is kept in the count and ends the wait below at once.
    sem_init(&gStop, 0, 0);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Without this, writing to a connection the client has closed could kill the whole process;
    // now the write fails with an error for that connection alone.
    std::signal(SIGPIPE, SIG_IGN);
    TNetServer server(config);
    if (!server.Start(&error))
        return Fail(error);
    // Port() is asked for as well, because with a configured port of 0 only the socket knows which
    // one was taken.
    std::fprintf(stderr, "pxlm-server: listening on %s (port %d), %d database connections\n",
                 config.Listen.toUtf8().constData(), server.Port(), config.PoolSize);
    const QString files = filelimit::Warning(server.FileLimit(), config.MaxConnections);
    if (!files.isEmpty())
        std::fprintf(stderr, "pxlm-server: %s\n", files.toUtf8().constData());
    // sem_wait also returns non-zero when a signal interrupts it. The loop waits again, and a post
    // made by the handler lets the next call through.
    while (sem_wait(&gStop) != 0) {
    }
    server.Stop();
    return 0;
}
