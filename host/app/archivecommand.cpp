/*
 * Checks the archive command's arguments, opens the live database, hands it to runarchive::Archive
 * with a cutoff date and a target file, and prints the counts that come back. The arguments are
 * settled completely before a database is opened, so a usage mistake leaves the data alone.
 * PostgreSQL and SQLite part ways only in how the live connection is obtained; after that both go
 * through one TDbConnection pointer.
 */
#include "archivecommand.h"

#include "consolecommands.h"
#include "pgconnection.h"
#include "runarchive.h"
#include "serverstartup.h"

#include <QDate>
#include <QFileInfo>
#include <cstdio>

namespace archivecommand {

namespace {

using consolecommands::ExitFailed;
using consolecommands::ExitOk;
using consolecommands::PrintErr;

} // namespace

QString ArchiveUsage()
{
    return QStringLiteral(
        "\nKeeping years of runs:\n"
        "  pxlm-host [--db DB] archive (--before DATE | --older-than DAYS) --to FILE\n"
        "      Moves the finished runs of business dates before DATE (or more than DAYS days\n"
        "      before today) out of the database into the SQLite archive FILE, made when\n"
        "      missing and added to when it exists, with the account sets, users and grants;\n"
        "      read it like any database: pxlm-host --db FILE export ... Running runs stay.\n"
        "      On PostgreSQL connect as an administrator. Windows read their lists whole once.\n");
}

int RunArchive(const THostOptions& options)
{
    QString beforeText, olderText, target;
    const QStringList& args = options.Args;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Each option word picks the string its value goes into. An unknown word, or an option
        // standing last without a value, is a usage error; when an option is repeated the later
        // value wins.
        QString* slot = a == QLatin1String("--before")       ? &beforeText
                        : a == QLatin1String("--older-than") ? &olderText
                        : a == QLatin1String("--to")         ? &target
                                                             : nullptr;
        if (!slot || i + 1 >= args.size())
            return consolecommands::UsageError(
                QStringLiteral("archive 的参数不对：%1").arg(a.left(40)));
        *slot = args[++i];
    }
    // The two isEmpty results are equal when neither or both of the date options were given, so
    // this one comparison asks for exactly one of them.
    if (target.isEmpty() || beforeText.isEmpty() == olderText.isEmpty())
        return consolecommands::UsageError(
            QStringLiteral("archive 需要 --to FILE 和 --before DATE 或 --older-than DAYS 之一"));
    QDate before;
    if (!beforeText.isEmpty()) {
        before = QDate::fromString(beforeText, Qt::ISODate);
        if (!before.isValid())
            return consolecommands::UsageError(
                QStringLiteral("--before 的日期“%1”无效（yyyy-MM-dd）").arg(beforeText.left(20)));
    } else {
        bool ok = false;
        const int days = olderText.toInt(&ok);
        // At least 1 day keeps the cutoff before today.
        if (!ok || days < 1 || days > 100000)
            return consolecommands::UsageError(QStringLiteral("--older-than 应是天数（1 以上）"));
        // With 30 days on 2024-03-10 the cutoff is 2024-02-09.
        before = QDate::currentDate().addDays(-days);
    }
    const bool pg = serverstartup::IsPostgres(options.DbPath);
    const QString livePath =
        pg ? QString()
           : (options.DbPath.isEmpty() ? serverstartup::DefaultDatabasePath() : options.DbPath);
    // Canonical paths resolve links and relative parts, so another spelling of the live file is
    // caught too. They are empty for a missing file, hence the test that the target exists.
    if (!pg && QFileInfo::exists(target) &&
        QFileInfo(target).canonicalFilePath() == QFileInfo(livePath).canonicalFilePath())
        return consolecommands::UsageError(QStringLiteral("归档文件不能是当前数据库本身"));

    QString error;
    try {
        // live only borrows from one of these two owners. They are declared outside the branches
        // so that the connection lasts through the Archive call.
        std::unique_ptr<TPxlmServer> server;
        std::unique_ptr<TPgConnection> admin;
        TDbConnection* live = nullptr;
        if (pg) {
            admin = std::make_unique<TPgConnection>(options.DbPath);
            live = admin.get();
        } else {
            server =
                serverstartup::Open(options.DbPath, serverstartup::TOpenMode::Existing, &error);
            if (!server) {
                PrintErr(error);
                return ExitFailed;
            }
            live = &server->Db();
        }
        const runarchive::TArchiveResult r = runarchive::Archive(*live, target, before);
        const QByteArray text = QStringLiteral("已将业务日期 %1 之前的 %2 条运行归档到 "
                                               "%3（归档中共 %4 条）；%5 条仍在执行，留在当前库\n")
                                    .arg(before.toString(Qt::ISODate))
                                    .arg(r.Archived)
                                    .arg(target)
                                    .arg(r.InArchive)
                                    .arg(r.KeptRunning)
                                    .toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } catch (const TDbError& e) {
        PrintErr(e.Message());
        return ExitFailed;
    }
    // Buffered output may fail only here, for instance when redirected to a full disk. The
    // archiving is over by then, so this ExitFailed does not mean that the runs stayed.
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

} // namespace archivecommand
