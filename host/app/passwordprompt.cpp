/*
 * Supplies a user's password from the environment, or else by asking on the terminal with echo
 * off. The function returned by Terminal looks at the variable on each call and prompts only when
 * it is not set.
 */
#include "passwordprompt.h"

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace passwordprompt {

bool FromEnvironment(QString& password)
{
    // A variable that is set but empty still counts as given, so no prompt follows.
    if (!qEnvironmentVariableIsSet(kPasswordVariable))
        return false;
    password = qEnvironmentVariable(kPasswordVariable);
    return true;
}

namespace {
bool AskTerminal(const QString& userCode, QString& password, QString& message)
{
    // Opens the controlling terminal itself, so the prompt works even when standard input or
    // output is redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        message = QStringLiteral("需要用户 %1 的密码：请在终端运行，或用环境变量 %2 给出")
                      .arg(userCode, QLatin1String(kPasswordVariable));
        return false;
    }
    const QByteArray prompt = QStringLiteral("用户 %1 的密码：").arg(userCode).toUtf8();
    (void)!::write(fd, prompt.constData(), size_t(prompt.size()));
    termios old{};
    const bool haveTerm = ::tcgetattr(fd, &old) == 0;
    if (haveTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Still echoes the newline, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n' && line.size() < 4096)
        line.append(c);
    if (haveTerm)
        ::tcsetattr(fd, TCSAFLUSH, &old);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    line.fill(0);
    return true;
}
} // namespace

TPasswordSource Terminal()
{
    return [](const QString& userCode, QString& password, QString& message) {
        if (FromEnvironment(password))
            return true;
        return AskTerminal(userCode, password, message);
    };
}

} // namespace passwordprompt
