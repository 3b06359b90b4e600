/*
 * Turns the host's argument list into a THostOptions and supplies the help text. Options are read
 * up to the first word that is neither an option nor an option's value; then the combination of
 * options is checked, and what is left becomes the command and its arguments. Fields are written
 * while the parsing goes on, so after a failure the struct may be partly filled and should not be
 * used. Some commands get their arguments checked here, the others pass through with theirs
 * unread.
 */
#include "hostoptions.h"

#include "pgconnection.h"
#include "serverclient.h"
#include "serverstartup.h"

// The first error found ends the parsing. An option given twice keeps its last value: --user 1
// --user 2 leaves 2. Fields that no argument mentions are not reset, so the caller should pass a
// freshly built THostOptions.
bool ParseHostOptions(const QStringList& args, THostOptions& options, QString* error)
{
    // Stores the message if the caller gave a place for it and returns false, so that a bad-usage
    // exit is a single return statement. With a null error the return value alone tells of the
    // failure.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Declared outside the loop because its final value is needed below: it is the index of the
    // command, or args.size() when the options used up the list.
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help ends the parsing at once and skips the checks of the combination below, so --db
            // x --server y --help still succeeds. A faulty option in front of it has already
            // failed by then.
            options.Command = QStringLiteral("help");
            return true;
        }
        // A plain switch, kept out of the table below because it takes no value. --compress=x does
        // not match here and ends as an unknown option.
        if (a == QLatin1String("--compress")) {
            options.Compress = true;
            continue;
        }
        // Stays null when the argument is not one of the value options. --server gets a local
        // string because its text must be split before it is stored as a list.
        QString* target = nullptr;
        QString value;
        QString server;
        bool inlineValue = false;
        // Pairs each value option with the string that receives its value. The loop needs no
        // break, as one argument can match at most one of these flags. A new value option also has
        // to be added to the list in TakeHostWindowOptions.
        for (const auto& [flag, field] :
             {std::pair{QStringLiteral("--db"), &options.DbPath},
              std::pair{QStringLiteral("--read-db"), &options.ReadDbPath},
              std::pair{QStringLiteral("--user"), &options.UserCode},
              std::pair{QStringLiteral("--server"), &server},
              std::pair{QStringLiteral("--ca"), &options.CaFile}}) {
            if (a == flag) {
                target = field;
            } else if (a.startsWith(flag + u'=')) {
                target = field;
                // Cuts at the first '=' only, since connection strings contain more of them: for
                // --db=host=pg the flag has 4 characters and mid(5) gives host=pg. Testing for the
                // flag with its '=' keeps --dbx=1 from passing as --db.
                value = a.mid(flag.size() + 1);
                inlineValue = true;
            }
        }
        if (target) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    return fail(QStringLiteral("%1 需要一个值").arg(a));
                // The next argument is taken whatever it looks like, so --db --user makes --user
                // the database. The increment steps over it; otherwise the loop would read the
                // value as an option or as the command.
                value = args[++i];
            }
            // Catches both --db= and --db followed by an empty argument. The section call leaves
            // the bare flag for the message, so --db= is reported as --db.
            if (value.isEmpty())
                return fail(QStringLiteral("%1 的值不能为空").arg(a.section(u'=', 0, 0)));
            *target = value;
            // Empty parts are dropped: a,,b gives two addresses. A later --server replaces the
            // whole list instead of adding to it.
            if (target == &server)
                options.ServerUrls = server.split(u',', Qt::SkipEmptyParts);
            continue;
        }
        // A lone - is let through to the break and so lands in the place of the command, where it
        // is refused as unknown.
        if (a.startsWith(u'-') && a != QLatin1String("-"))
            return fail(QStringLiteral("未知的选项 %1").arg(a));
        // The command is found. i stays on it, and the words after it are not looked at here, so a
        // command can have arguments that begin with '-'.
        break;
    }
    // A password on the command line is seen by every user of the machine and kept in shell
    // histories: libpq reads it from PGPASSWORD or the password file instead.
    if (serverstartup::IsPostgres(options.DbPath) && TPgConnection::HasPassword(options.DbPath))
        return fail(QStringLiteral("--db 的连接串中不能带密码（%1）：请用环境变量 PGPASSWORD 或"
                                   "密码文件 ~/.pgpass")
                        .arg(serverstartup::Shown(options.DbPath)));
    // A standby can only serve a PostgreSQL main database, so both strings must be of that kind.
    // The read string is then held to the same password rule as --db.
    if (!options.ReadDbPath.isEmpty()) {
        if (!serverstartup::IsPostgres(options.DbPath) ||
            !serverstartup::IsPostgres(options.ReadDbPath))
            return fail(QStringLiteral("--read-db 需要 PostgreSQL 连接串，且 --db 也是 PostgreSQL"));
        if (TPgConnection::HasPassword(options.ReadDbPath))
            return fail(QStringLiteral("--read-db 的连接串中不能带密码（%1）：请用环境变量 "
                                       "PGPASSWORD 或密码文件 ~/.pgpass")
                            .arg(serverstartup::Shown(options.ReadDbPath)));
    }
    if (UsesServer(options)) {
        if (!options.DbPath.isEmpty() || !options.ReadDbPath.isEmpty())
            return fail(QStringLiteral("--server 与 --db、--read-db 不能同时使用"));
        QString why;
        // Only the addresses are filled in, so that a list CheckOptions refuses is reported as bad
        // usage here, before any login. OpenServerClient repeats the check with the complete
        // options.
        TServerClientOptions client;
        client.Urls = options.ServerUrls;
        if (!TServerClient::CheckOptions(client, why))
            return fail(why);
        // check logs nobody in: it looks at the servers' certificates and readiness only.
        const bool check = i < args.size() && args[i] == QLatin1String("check");
        // The command was read through i because options.Command is not set until further down.
        // Without a command, that is for the window, the user is required too.
        if (options.UserCode.isEmpty() && !check)
            return fail(QStringLiteral("--server 需要 --user 给出登录的用户代码"));
    } else if (!options.CaFile.isEmpty() || options.Compress) {
        // Reached without --server, where these two options would have no effect. If both were
        // given, the message names --compress.
        return fail(QStringLiteral("%1 只用于 --server")
                        .arg(options.Compress ? QStringLiteral("--compress") : QStringLiteral("--ca")));
    }
    // Command and Args keep the values the caller passed in, so an empty Command stands for the
    // window.
    if (i >= args.size())
        return true; // no command: the window
    options.Command = args[i];
    // For a command that is the last word, mid gives an empty list, so the tests below can rely on
    // Args holding just what followed the command.
    options.Args = args.mid(i + 1);
    if (options.Command == QLatin1String("call")) {
        // A plain call has one or two arguments, as the parameter string may be left out. In batch
        // mode the first place holds the flag instead of a service name.
        if (options.Args.isEmpty())
            return fail(QStringLiteral("call 需要业务服务名"));
        // Rewrites the one-word form as two words so that the code after it meets a single shape:
        // --batch=calls.txt becomes --batch and calls.txt. The prefix has 8 characters, hence
        // mid(8). Further words move back by one, so --batch=a b ends with three arguments and is
        // refused below.
        if (options.Args[0].startsWith(QLatin1String("--batch="))) {
            const QString file = options.Args[0].mid(8);
            options.Args[0] = QStringLiteral("--batch");
            options.Args.insert(1, file);
        }
        if (options.Args[0] == QLatin1String("--batch")) {
            // The empty name comes from --batch= with nothing behind it, or from an empty
            // argument.
            if (options.Args.size() != 2 || options.Args[1].isEmpty())
                return fail(QStringLiteral("call --batch 需要一个文件名（- 为标准输入）"));
        } else if (options.Args.size() > 2)
            return fail(QStringLiteral("call 只接受业务服务名和一个参数串"));
    } else if (UsesServer(options) &&
               (options.Command == QLatin1String("seed") ||
                options.Command == QLatin1String("pg-setup") ||
                options.Command == QLatin1String("user") ||
                options.Command == QLatin1String("pgbouncer-userlist") ||
                options.Command == QLatin1String("site-settings"))) {
        // This branch stands ahead of those for the single commands, so with --server the refusal
        // comes before their own argument checks.
        return fail(QStringLiteral("%1 作用于数据库本身，不能通过 --server").arg(options.Command));
    } else if (options.Command == QLatin1String("seed")) {
        // A stray word is refused and not ignored: someone who writes a file name after seed would
        // otherwise have the default database filled in its place.
        if (!options.Args.isEmpty())
            return fail(QStringLiteral("seed 不接受参数"));
    } else if (options.Command == QLatin1String("pg-setup")) {
        // Its site-setting options are checked by the command.
        if (!serverstartup::IsPostgres(options.DbPath))
            return fail(QStringLiteral("pg-setup 需要 --db 给出 PostgreSQL 连接串"));
    } else if (options.Command == QLatin1String("check")) {
        if (!options.Args.isEmpty())
            return fail(QStringLiteral("check 不接受参数"));
    } else if (options.Command == QLatin1String("help")) {
    } else if (options.Command == QLatin1String("export") ||
               options.Command == QLatin1String("run") ||
               options.Command == QLatin1String("simulate") ||
               options.Command == QLatin1String("user") ||
               options.Command == QLatin1String("archive") ||
               options.Command == QLatin1String("pgbouncer-userlist") ||
               options.Command == QLatin1String("engine") ||
               options.Command == QLatin1String("site-settings")) {
        // Their own arguments are checked by the commands.
    } else {
        // A new command must be added to the chain above or it ends here; if it works on the
        // database itself, it belongs in the --server branch as well.
        return fail(QStringLiteral("未知的命令 %1").arg(options.Command));
    }
    return true;
}

QString HostUsage()
{
    // Nothing ties this text to the parser, so a change to the options or commands in
    // ParseHostOptions has to be repeated here by hand. The options of the window are described in
    // HostWindowUsage.
    return QStringLiteral(
        "用法 / usage:\n"
        "  pxlm-host [--db PATH] [--user CODE] call SERVICE [PARAMS]\n"
        "      Calls a business service as the user and prints the answer XML on standard\n"
        "      output. On failure the message goes to standard error and the exit code is 1.\n"
        "      PARAMS is the service's XML parameter string, for example\n"
        "        '<Params><FundID>1,4</FundID><sBegin>2026-12-01</sBegin>"
        "<sEnd>2026-12-22</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>'\n"
        "        '<Param module=\"ckyw_1\" key=\"GroupOrder\"/>'\n"
        "  pxlm-host [--db PATH] [--user CODE] call --batch FILE\n"
        "      Runs one call per line of FILE (- for standard input), each line SERVICE\n"
        "      PARAMS, all in one transaction: either every call is stored or none is.\n"
        "      Blank lines and lines starting with # are skipped. After the commit each\n"
        "      answer is printed after a line <!-- N SERVICE --> (N: its line); at the\n"
        "      first failed call nothing is stored and the message names the line. A\n"
        "      value of more than 550 ids is stored this way, one chunk per line.\n"
        "  pxlm-host [--db PATH] seed\n"
        "      Replaces every row of the database with the demo data (account sets, users,\n"
        "      grants, bookkeeping runs of the last 120 days, stored categories). On\n"
        "      PostgreSQL it runs as the owner role and keeps the users' database roles.\n"
        "  pxlm-host --db CONNINFO pg-setup [--engine-lease S] [--engine-lost S] [--late-min S]\n"
        "      Sets a PostgreSQL database up as the shared server, connected as an\n"
        "      administrator: the owner role pxlm_owner, the group role pxlm_desktop, the\n"
        "      schema pxlm with row-level security, the demo data when there are no users,\n"
        "      and a login role pxlm_u<code> per user (give it a password with psql's\n"
        "      \\password). Running it again only adds what is missing. The options write\n"
        "      site settings in seconds (see site-settings).\n"
        "  pxlm-host --server https://HOST:PORT[,https://HOST:PORT...] --user CODE [--ca FILE]\n"
        "            [--compress]\n"
        "            call|export|run|simulate ...   (or no command: the window)\n"
        "      Works through pxlm-server instead of a database: the user logs in to the server\n"
        "      with his password (asked for on the terminal, in a dialog for the window, or\n"
        "      taken from PXLM_PASSWORD; never on the command line). Several addresses are\n"
        "      tried in turn; a desktop whose server goes away goes on with the next one.\n"
        "      run and simulate log in with the engine's credentials (--user the engine's\n"
        "      code). The server's certificate is checked against the system's store, or\n"
        "      against the certificate in FILE (--ca). --compress asks for gzip answers (for a\n"
        "      slow link; on a LAN it costs more than it saves).\n"
        "  pxlm-host [--db PATH|CONNINFO] [--read-db CONNINFO] check\n"
        "  pxlm-host --server URL[,URL...] [--ca FILE] check\n"
        "      Looks the installation over and prints one line per finding, 正常, 注意\n"
        "      (works, needs doing soon) or 异常: SQLite: the file is there and writable,\n"
        "      SQLite's integrity check, the schema version; PostgreSQL: the connection,\n"
        "      the schema version, the roles, every user's login role, each standby's lag;\n"
        "      both: runs left running by an engine whose lease ran out. With --server:\n"
        "      each server's certificate (trusted, host name, 注意 within 30 days of its\n"
        "      end) and /ready. Always: the PDF font WenQuanYi Micro Hei and Qt's Chinese\n"
        "      translations. Exit 0 when no line is 异常.\n"
        "  pxlm-host --help\n"
        "      Shows this text.\n"
        "\n"
        "Options:\n"
        "  --db PATH     SQLite database file. Without it the default database in the user's\n"
        "                data directory is used (%1), created and filled\n"
        "                with demo data on first use. A file given with --db must exist for\n"
        "                call; seed creates it.\n"
        "  --db CONNINFO A PostgreSQL database: postgresql://user@host:port/dbname or\n"
        "                'host=... port=... dbname=... user=...'. Never put the password in\n"
        "                it: libpq takes it from PGPASSWORD or ~/.pgpass.\n"
        "  --read-db CONNINFO\n"
        "                Optional, with a PostgreSQL --db: a streaming standby of the same\n"
        "                database, reached as the same role, that answers the run lists, the\n"
        "                overview and the feed of changes (PXLM_list, PXLM_overview,\n"
        "                PXLM_changes, PXLM_lastchange). The\n"
        "                user's settings and every write go to --db, so what he saves he\n"
        "                reads back at once. While the standby lags, a list may miss the\n"
        "                latest runs and a change fetch may give an older highest number;\n"
        "                the next poll catches up, and no change is skipped.\n"
        "  --user CODE   Log in as the user with this code (the demo users are 1 基金会计主管,\n"
        "                2 复核员, 3 基金会计); without it the first user. On PostgreSQL the\n"
        "                user is the one the database role belongs to (pxlm_u1, ...).\n"
        "\n"
        "Services: PXLM_list, PXLM_overview, Get_PXLM_Ztz, Account_List_Valuate, UserDefaultGet,\n"
        "  UserDefaultSetPub, UserDefaultSetEx, UserDefaultDel, CheckUserDefaultGet,\n"
        "  Host_Dictionary, Host_DatabaseDate, Host_ModuleInfo, Host_UserAccounts,\n"
        "  PXLM_changes, PXLM_lastchange, PXLM_runsteps, PXLM_rundurations,\n"
        "  PXLM_RequestRerun.\n"
        "\n"
        "Exit codes: 0 success, 1 the service or the database failed, 2 bad usage.\n");
}
