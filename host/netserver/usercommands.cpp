/*
 * Adds a login account, changes its password or disables it from the command line. Run checks the
 * arguments, then obtains and hashes the password, and only then opens the database, so a mistyped
 * password ends the command before the database is involved. The password has three possible
 * sources, tried in a fixed order, and one length check serves them all. Errors go to stderr with
 * exit code 1, the confirmation to stdout with 0.
 */
#include "usercommands.h"

#include "passwordhash.h"
#include "serveraccounts.h"
#include "serverstartup.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace usercommands {

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "pxlm-server: %s\n", message.toUtf8().constData());
    return 1;
}

QByteArray AskHidden(const char* prompt, std::FILE* tty)
{
    std::fprintf(tty, "%s", prompt);
    std::fflush(tty);
    termios before{};
    const int fd = fileno(tty);
    // The old settings are needed to restore the terminal, so echo is changed only when they could
    // be read.
    const bool echoOff = tcgetattr(fd, &before) == 0;
    if (echoOff) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Larger than the 1024-byte limit on purpose: fgets keeps up to 1099 bytes, so an overlong
    // password is refused instead of being cut to a length that passes.
    char line[1100];
    const bool got = std::fgets(line, sizeof line, tty) != nullptr;
    if (echoOff)
        tcsetattr(fd, TCSAFLUSH, &before);
    // The user's own Enter was not echoed, so the line is ended here.
    std::fprintf(tty, "\n");
    if (!got)
        return {};
    QByteArray p(line);
    while (p.endsWith('\n') || p.endsWith('\r'))
        p.chop(1);
    return p;
}

} // namespace

bool ReadPassword(QByteArray& password, QString* error)
{
    // A variable that is set but empty still wins over the other sources, and then fails the
    // length check.
    if (qEnvironmentVariableIsSet("PXLM_PASSWORD")) {
        password = qgetenv("PXLM_PASSWORD");
    } else if (isatty(STDIN_FILENO)) {
        // Opened for reading and writing, so the prompts reach the terminal even when stdout is
        // redirected.
        std::FILE* tty = std::fopen("/dev/tty", "r+");
        if (!tty) {
            *error = QStringLiteral("不能打开终端读密码");
            return false;
        }
        password = AskHidden("密码：", tty);
        const QByteArray again = AskHidden("再输一次：", tty);
        std::fclose(tty);
        if (password != again) {
            *error = QStringLiteral("两次输入的密码不同");
            return false;
        }
    } else {
        std::string line;
        std::getline(std::cin, line);
        password = QByteArray::fromStdString(line);
        // getline removes only the line feed; a CRLF line would leave its carriage return in the
        // password.
        while (password.endsWith('\r'))
            password.chop(1);
    }
    // Counts bytes, not characters: three Chinese characters in UTF-8 make 9 bytes and pass, seven
    // ASCII letters do not.
    if (password.size() < 8) {
        *error = QStringLiteral("密码至少要 8 个字节");
        return false;
    }
    if (password.size() > 1024) {
        *error = QStringLiteral("密码不能超过 1024 个字节");
        return false;
    }
    return true;
}

int Run(const TServerConfig& config, const QStringList& args)
{
    QStringList rest = args;
    // Taken out wherever it stands, so "--engine add X" and "add X --engine" both leave the verb
    // and the code as the two remaining arguments.
    const bool engine = rest.removeAll(QStringLiteral("--engine")) > 0;
    if (rest.size() != 2 || !QStringList{"add", "passwd", "disable"}.contains(rest[0]))
        return Fail(QStringLiteral("用法：pxlm-server [--config 文件] user add|passwd|disable 编号 "
                                   "[--engine]"));
    const QString verb = rest[0];
    const QString code = rest[1];
    if (code.isEmpty() || code.size() > 64)
        return Fail(QStringLiteral("编号须有 1 到 64 个字符"));
    if (!passwordhash::Init())
        return Fail(QStringLiteral("libsodium 不能启动"));
    const QString kind = engine ? serveraccounts::kEngine : serveraccounts::kDesktop;
    QByteArray hash;
    // Disabling needs no password, so the hash stays empty and is not passed on.
    if (verb != QLatin1String("disable")) {
        QByteArray password;
        QString error;
        if (!ReadPassword(password, &error))
            return Fail(error);
        hash = passwordhash::Hash(password, {quint64(config.HashOps), quint64(config.HashMemKib)});
        // Comes before the check of the hash, so the failure return also passes through it.
        password.fill('\0');
        if (hash.isEmpty())
            return Fail(QStringLiteral("内存不足，不能计算密码散列"));
    }
    QString error;
    auto server = serverstartup::Open(config.Database, serverstartup::TOpenMode::Create, &error);
    if (!server)
        return Fail(error);
    try {
        bool ok = false;
        if (verb == QLatin1String("add"))
            ok = serveraccounts::Add(server->Db(), kind, code, hash, &error);
        else if (verb == QLatin1String("passwd"))
            ok = serveraccounts::SetPassword(server->Db(), kind, code, hash, &error);
        else
            ok = serveraccounts::Disable(server->Db(), kind, code, &error);
        // The account calls can fail in two ways, by returning false with the error text or by
        // throwing TDbError; both end in Fail.
        if (!ok)
            return Fail(error);
    } catch (const TDbError& e) {
        return Fail(e.Message());
    }
    std::printf("%s\n", (verb == QLatin1String("add") ? QStringLiteral("已允许 %1 登录服务器")
                         : verb == QLatin1String("passwd")
                             ? QStringLiteral("已改 %1 的密码，其登录均已注销")
                             : QStringLiteral("已停用 %1，其登录均已注销"))
                            .arg(kind + QLatin1Char(':') + code)
                            .toUtf8()
                            .constData());
    return 0;
}

} // namespace usercommands
