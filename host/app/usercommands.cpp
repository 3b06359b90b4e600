/*
 * Carries out the administrator's user commands on a SQLite or PostgreSQL database. RunUser checks
 * the whole command line and reads any password before it opens the database, so a mistyped
 * command changes nothing. TTarget then keeps the database open while the useradmin functions do
 * the work and fill a log, which Report prints even when one of them throws TDbError.
 * RunPoolerUserList takes a path of its own: it fetches the complete list from PostgreSQL first
 * and only then replaces the file.
 */
#include "usercommands.h"

#include "consolecommands.h"
#include "pgconnection.h"
#include "serverstartup.h"
#include "useradmin.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace usercommands {

namespace {

using consolecommands::ExitFailed;
using consolecommands::ExitOk;
using consolecommands::PrintErr;

// Output is buffered here; whether it really got out is known only when Report flushes.
void PrintOut(const QString& text)
{
    const QByteArray utf8 = text.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
}

// The database the command works on, held with what keeps it open.
struct TTarget
{
    // After a successful Open exactly one of Server and Pg is set.
    std::unique_ptr<TPxlmServer> Server; // SQLite
    std::unique_ptr<TPgConnection> Pg;
    // Call only after Open has succeeded: without Pg it dereferences Server, which would otherwise
    // be null.
    TDbConnection& Db() { return Pg ? static_cast<TDbConnection&>(*Pg) : Server->Db(); }
};

// Turns both ways of failing into false with *error: a TDbError thrown on the way, and a null
// server from serverstartup::Open, which receives error itself.
bool Open(const THostOptions& options, TTarget& target, QString* error)
{
    try {
        if (serverstartup::IsPostgres(options.DbPath)) {
            target.Pg = std::make_unique<TPgConnection>(options.DbPath);
            return true;
        }
        target.Server =
            serverstartup::Open(options.DbPath, serverstartup::TOpenMode::Existing, error);
        return bool(target.Server);
    } catch (const TDbError& e) {
        *error = e.Message();
        return false;
    }
}

// The first line of the file, or of standard input for "-"; at a terminal without echo.
bool ReadPassword(const QString& source, QByteArray* password, QString* error)
{
    QFile file;
    QByteArray line;
    if (source == QLatin1String("-")) {
        // The prompt and the echo change apply only at a terminal; piped input is read without
        // either. The prompt goes to stderr, so redirected output does not contain it.
        const bool tty = isatty(STDIN_FILENO);
        termios saved{};
        if (tty) {
            std::fputs("新密码：", stderr);
            std::fflush(stderr);
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取标准输入");
            return false;
        }
        line = file.readLine(4096);
        if (tty) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            // With echo off the Enter key left no line break on the screen, so one is written
            // here.
            std::fputc('\n', stderr);
        }
    } else {
        file.setFileName(source);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取密码文件 %1：%2").arg(source, file.errorString());
            return false;
        }
        line = file.readLine(4096);
    }
    // Takes off Unix and Windows line ends alike: "abc\r\n" becomes "abc". Spaces are kept, as
    // they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // An empty line counts as a failure, so a blank password never reaches the database.
    if (line.isEmpty()) {
        *error = QStringLiteral("没有读到密码（空行或空文件），未修改");
        return false;
    }
    *password = line;
    return true;
}

// Reads positive ids separated by commas: "1, 2,,3" gives 1, 2 and 3, since blanks are trimmed and
// empty parts skipped. "0", "-1", "1,x" and an empty text all fail. On failure ids may already
// hold the earlier numbers, so the caller must not use it. Duplicates are kept.
bool ParseIds(const QString& text, QList<qint64>* ids)
{
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok || id <= 0)
            return false;
        ids->append(id);
    }
    return !ids->isEmpty();
}

// "--name VALUE" or "--name=VALUE" out of args; false when it is there without a value.
bool TakeOption(QStringList& args, const QString& name, QString* value)
{
    // Takes the first occurrence only. From "7 --name Li" it leaves "7"; a second --name would
    // stay in args and fail the count of arguments in RunUser. The argument after the name is its
    // value, whatever it looks like.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 >= args.size())
                return false;
            *value = args[i + 1];
            args.remove(i, 2);
            return true;
        }
        if (args[i].startsWith(name + u'=')) {
            *value = args[i].mid(name.size() + 1);
            args.removeAt(i);
            return true;
        }
    }
    // An absent option is no error: *value keeps what it held, and RunUser decides which options
    // an action needs.
    return true;
}

// A failed flush, as on a full disk, makes the command fail even though its work in the database
// was done.
int Report(const QStringList& log)
{
    for (const QString& line : log)
        PrintOut(line);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

} // namespace

QString UserUsage()
{
    return QStringLiteral(
        "\nThe administrator's commands for users (SQLite, or PostgreSQL as an administrator):\n"
        "  pxlm-host [--db DB] user add CODE --name NAME [--password-file FILE|-]\n"
        "      Adds the user CODE (a positive number) named NAME. On PostgreSQL also his\n"
        "      login role pxlm_u<CODE>, a member of pxlm_desktop, with the password read from\n"
        "      FILE's first line (- for standard input) when given.\n"
        "  pxlm-host [--db DB] user grant CODE --funds IDS --rights RIGHTS\n"
        "      Sets his rights on the account sets IDS (1,2,3). RIGHTS: edit (1, edit and\n"
        "      undo), delete (2), verify (4), comma-separated, all (7), or none (0: the grant\n"
        "      is taken away; he no longer sees the account set).\n"
        "  pxlm-host --db CONNINFO user passwd CODE [--password-file FILE|-]\n"
        "      Sets his role's password (PostgreSQL), read from FILE's first line or standard\n"
        "      input (without echo at a terminal); stored as a SCRAM-SHA-256 secret made here.\n"
        "      Never give a password as an argument.\n"
        "  pxlm-host --db CONNINFO user passwd --role ROLE [--password-file FILE|-]\n"
        "      The same for a login role that is no user's: an engine's (pxlm_e1) or a\n"
        "      standby's replication role.\n"
        "  pxlm-host [--db DB] user disable CODE\n"
        "      Disables him: he can no longer log in; his runs and grants stay. On PostgreSQL\n"
        "      his role loses LOGIN and its password, and his sessions end; rebuild the\n"
        "      pooler's user list afterwards.\n"
        "  pxlm-host [--db DB] user list\n"
        "      One line per user: code, name, role, state, account sets granted.\n"
        "  pxlm-host --db CONNINFO pgbouncer-userlist FILE\n"
        "      Writes PgBouncer's auth_file (mode 0600, replaced whole): the SCRAM secret of\n"
        "      every role that may log in; read as a superuser. Reload PgBouncer after it.\n");
}

int RunUser(const THostOptions& options)
{
    QStringList args = options.Args;
    const QString action = args.value(0);
    if (!args.isEmpty())
        args.removeFirst();
    // Looks at all arguments before any option is taken out, so the refusal holds for every
    // action. --password-file passes, because only the exact name or the name followed by "="
    // matches.
    for (const QString& a : std::as_const(args))
        if (a == QLatin1String("--password") || a.startsWith(QLatin1String("--password=")))
            return consolecommands::UsageError(
                QStringLiteral("密码不能写在命令行上：用 --password-file FILE "
                               "或从标准输入读（--password-file -）"));
    QString name, funds, rightsText, passwordFile, role;
    if (!TakeOption(args, QStringLiteral("--role"), &role) ||
        !TakeOption(args, QStringLiteral("--name"), &name) ||
        !TakeOption(args, QStringLiteral("--funds"), &funds) ||
        !TakeOption(args, QStringLiteral("--rights"), &rightsText) ||
        !TakeOption(args, QStringLiteral("--password-file"), &passwordFile))
        return consolecommands::UsageError(QStringLiteral("选项缺少值"));
    // The options and their values are gone by now, so what is left should be the user's code
    // alone.
    const QString code = args.value(0);
    // A role that is no user's (an engine's, a standby's) is named instead of a user.
    const bool byRole = action == QLatin1String("passwd") && !role.isEmpty();
    if (!role.isEmpty() && !byRole)
        return consolecommands::UsageError(QStringLiteral("--role 只用于 user passwd"));
    // "list" and "passwd --role" take no code, the other actions exactly one. "user passwd 7
    // --role pxlm_e1" leaves one argument where none is wanted and is refused. An unknown option
    // stays in args and is caught by the same count.
    const int wanted = action == QLatin1String("list") || byRole ? 0 : 1;
    if (args.size() != wanted)
        return consolecommands::UsageError(
            action.isEmpty() ? QStringLiteral("user 后面应是 add、grant、passwd、disable 或 list")
                             : QStringLiteral("user %1 的参数不对").arg(action));
    // The code is echoed back cut to 40 characters, so a long argument cannot flood the message.
    if (wanted && !useradmin::IsUserCode(code))
        return consolecommands::UsageError(
            QStringLiteral("用户编号“%1”不是正整数").arg(code.left(40)));

    int rights = 0;
    QList<qint64> ids;
    QByteArray password;
    QString error;
    if (action == QLatin1String("add")) {
        if (name.trimmed().isEmpty())
            return consolecommands::UsageError(QStringLiteral("user add 需要 --name NAME"));
    } else if (action == QLatin1String("grant")) {
        if (!ParseIds(funds, &ids))
            return consolecommands::UsageError(
                QStringLiteral("user grant 需要 --funds 账套编号（如 1,2,3）"));
        // The empty case is tested first, so ParseRights sees only a text that was given, and its
        // error is shown only when it has run.
        if (rightsText.isEmpty() || !useradmin::ParseRights(rightsText, &rights, &error))
            return consolecommands::UsageError(
                rightsText.isEmpty() ? QStringLiteral("user grant 需要 --rights") : error);
    } else if (action == QLatin1String("passwd")) {
        // "passwd" cannot do without a password and falls back to standard input. "add" without
        // the option simply sets none.
        if (passwordFile.isEmpty())
            passwordFile = QStringLiteral("-");
    } else if (action != QLatin1String("disable") && action != QLatin1String("list")) {
        return consolecommands::UsageError(QStringLiteral("未知的 user 命令 %1").arg(action));
    }
    // Comes before Open, so no database connection is held while someone types.
    if (!passwordFile.isEmpty() && !ReadPassword(passwordFile, &password, &error)) {
        PrintErr(error);
        return ExitFailed;
    }

    TTarget target;
    if (!Open(options, target, &error)) {
        PrintErr(error);
        return ExitFailed;
    }
    QStringList log;
    try {
        TDbConnection& db = target.Db();
        if (action == QLatin1String("add")) {
            // Checked before AddUser, so a refused password leaves no user behind, as the message
            // promises.
            if (!password.isEmpty() && !target.Pg)
                throw TDbError(QStringLiteral("嵌入式数据库（SQLite）没有登录密码，未添加用户"));
            useradmin::AddUser(db, code, name, log);
            if (!password.isEmpty())
                useradmin::SetPassword(db, code, password, log);
        } else if (action == QLatin1String("grant")) {
            useradmin::Grant(db, code, ids, rights, log);
        } else if (byRole) {
            // byRole implies the action "passwd", so this branch must stand before the general
            // one, which would go on with an empty code.
            useradmin::SetRolePassword(db, role, password, log);
        } else if (action == QLatin1String("passwd")) {
            useradmin::SetPassword(db, code, password, log);
        } else if (action == QLatin1String("disable")) {
            useradmin::Disable(db, code, log);
        } else {
            // Five columns separated by tabs. A user without a role gets "-", so that no column is
            // ever blank there.
            for (const useradmin::TUserInfo& u : useradmin::List(db))
                log << QStringLiteral("%1\t%2\t%3\t%4\t%5")
                           .arg(u.Code, u.Name, u.Role.isEmpty() ? QStringLiteral("-") : u.Role,
                                u.Disabled ? QStringLiteral("已停用") : QStringLiteral("正常"))
                           .arg(u.AccountSets);
        }
    } catch (const TDbError& e) {
        // Shows the steps logged before the failure. When AddUser succeeds and SetPassword then
        // throws, whatever AddUser logged is still printed ahead of the error.
        Report(log);
        PrintErr(e.Message());
        return ExitFailed;
    }
    return Report(log);
}

// Needs exactly one file name and a PostgreSQL connection; anything else is a usage error, found
// before connecting.
int RunPoolerUserList(const THostOptions& options)
{
    if (options.Args.size() != 1 || options.Args[0].isEmpty())
        return consolecommands::UsageError(QStringLiteral("pgbouncer-userlist 需要一个文件名"));
    if (!serverstartup::IsPostgres(options.DbPath))
        return consolecommands::UsageError(
            QStringLiteral("pgbouncer-userlist 只用于 PostgreSQL（--db 连接串）"));
    const QString path = options.Args[0];
    QByteArray list;
    try {
        // The connection lives only inside this block and is closed before the file is touched. If
        // the query fails, the old list stays as it was.
        TPgConnection admin(options.DbPath);
        list = useradmin::PoolerUserList(admin);
    } catch (const TDbError& e) {
        PrintErr(e.Message());
        return ExitFailed;
    }
    // Written beside the file and renamed over it: PgBouncer never reads half a list. The
    // secrets are for its owner alone.
    // A list replaced keeps its owner, group and mode (PgBouncer's user must still read it),
    // never more than its owner and group may read; a new one is its owner's alone.
    struct stat before
    {
    };
    // Must be read before the commit, because the rename puts a new file in place of the one whose
    // owner and mode are wanted.
    const bool existed = ::stat(QFile::encodeName(path).constData(), &before) == 0;
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && existed) {
        // Ordinary users usually may not give a file to another owner, so a failed fchown is
        // accepted from them; for root it is a real error and stops the write.
        if (::fchown(file.handle(), before.st_uid, before.st_gid) != 0 && geteuid() == 0)
            ok = false;
        // The mask drops every right of others and all execute bits: 0644 becomes 0640, and 0600
        // stays 0600.
        ok = ok && ::fchmod(file.handle(), before.st_mode & 0660) == 0;
    } else if (ok) {
        ok = ::fchmod(file.handle(), 0600) == 0;
    }
    // Until commit the data sits in a temporary file. If a step before it fails, QSaveFile
    // discards that file when destroyed and the list at path is unchanged.
    if (!ok || file.write(list) != list.size() || !file.commit()) {
        PrintErr(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
        return ExitFailed;
    }
    // The number of roles is the number of line breaks in the list, so it is right as long as each
    // entry ends with one.
    PrintOut(QStringLiteral("已写入 %1 个角色到 %2；请让 PgBouncer 重新读取（RELOAD 或 systemctl "
                            "reload pgbouncer）")
                 .arg(list.count('\n'))
                 .arg(path));
    return ExitOk;
}

} // namespace usercommands
