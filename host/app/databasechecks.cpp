/*
 * Examines the configured database and describes its state in lines that are each good or bad.
 * CheckDatabase picks the SQLite or the PostgreSQL path; both begin with whether the database can
 * be reached at all, and look for stranded runs only after the schema line is good. Database
 * errors are caught close to where they arise and turned into lines, so that one failure does not
 * discard what was found before it.
 */
#include "databasechecks.h"

#include "pgconnection.h"
#include "serverstartup.h"
#include "sqliteconnection.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <unistd.h>

namespace databasechecks {

using checkcommand::TCheckLine;

namespace {

// Catches its own errors, because the caller's handler on PostgreSQL would report them as an
// unreadable schema version.
TCheckLine StrandedRuns(TDbConnection& db)
{
    try {
        return installchecks::StrandedRunsLine(db);
    } catch (const TDbError& e) {
        return {false, QStringLiteral("无法检查正在执行的做账的引擎：%1").arg(e.Message())};
    }
}

// Goes from the outside in: the file exists, it can be written, its pages are sound, its schema
// fits. A missing file or a damaged one ends the check early; missing write permission does not,
// since the content can still be read.
std::vector<TCheckLine> CheckSqlite(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        return {{false,
                 QStringLiteral("数据库文件 %1 不存在（可用 pxlm-host --db %1 seed 生成演示数据，"
                                "或从备份恢复）")
                     .arg(shown)}};
    std::vector<TCheckLine> lines;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The journal is written beside the file: the folder must be writable too.
    if (::access(file.constData(), R_OK | W_OK) == 0 && ::access(dir.constData(), W_OK) == 0)
        lines.push_back(
            {true, QStringLiteral("数据库文件 %1 可读写（%2 字节）").arg(shown).arg(info.size())});
    else
        lines.push_back(
            {false, QStringLiteral("数据库文件 %1 或其所在文件夹不可写：窗口能读，但保存"
                                   "设置和布局会失败。请检查权限")
                        .arg(shown)});
    try {
        TSqliteConnection db(path, false);
        auto stmt = db.Prepare("PRAGMA integrity_check(20)");
        QStringList problems;
        while (stmt->Step())
            problems << stmt->ColumnText(0);
        // The whole list must equal that one row, so an empty result counts as damage too.
        if (problems == QStringList{QStringLiteral("ok")}) {
            lines.push_back({true, QStringLiteral("数据库文件 %1 完整性检查通过").arg(shown)});
        } else {
            // At most five problems are shown: with eight found, the first five are followed by an
            // ellipsis.
            lines.push_back(
                {false,
                 QStringLiteral("数据库文件 %1 已损坏（SQLite 完整性检查：%2）。请关闭所有使用它"
                                "的窗口和程序，用最近的备份替换该文件")
                     .arg(shown, problems.mid(0, 5).join(QStringLiteral("；")) +
                                     (problems.size() > 5 ? QStringLiteral("……") : QString()))});
            // Schema and runs would be read from the same damaged file, so they are not looked at.
            return lines;
        }
        const TCheckLine schema = installchecks::SchemaLine(db);
        lines.push_back(schema);
        if (schema.Ok)
            lines.push_back(StrandedRuns(db));
    } catch (const TDbError& e) {
        lines.push_back({false, e.Message()});
    }
    return lines;
}

// Looks at replication from both ends: the standbys that db reports, then the read database over a
// connection of its own. An error in the first part goes up to the caller, while one in the second
// becomes a line here.
std::vector<TCheckLine> CheckStandbys(TDbConnection& db, const QString& readDb)
{
    std::vector<TCheckLine> lines;
    // What the primary knows of its streaming standbys (the lag needs pg_read_all_stats or an
    // administrator; without it the columns are empty).
    auto stmt =
        db.Prepare("SELECT coalesce(application_name, ''), coalesce(client_addr::text, ''), "
                   "state, EXTRACT(EPOCH FROM replay_lag)::float8 FROM pg_stat_replication");
    while (stmt->Step()) {
        const QString name =
            QStringLiteral("%1 %2").arg(stmt->ColumnText(0), stmt->ColumnText(1)).trimmed();
        // The lag is also NULL when a standby has caught up and nothing new is being written, so a
        // missing figure is reported as good.
        if (stmt->IsNull(3)) {
            lines.push_back(
                {true, QStringLiteral("备库 %1：%2（无延迟数据）").arg(name, stmt->ColumnText(2))});
            continue;
        }
        const double lag = stmt->ColumnDouble(3);
        // The limit itself still passes: 60.0 seconds is good, 60.1 is bad and adds the text about
        // lagging lists.
        lines.push_back({lag <= kMaxStandbyLagSeconds,
                         QStringLiteral("备库 %1：重放延迟 %2 秒%3")
                             .arg(name)
                             .arg(lag, 0, 'f', 1)
                             .arg(lag <= kMaxStandbyLagSeconds
                                      ? QString()
                                      : QStringLiteral("，超过 %1 秒：窗口的列表会落后")
                                            .arg(kMaxStandbyLagSeconds))});
    }
    if (readDb.isEmpty())
        return lines;
    try {
        TPgConnection reads(readDb);
        // The age of the last replayed transaction alone would mislead on a quiet primary: ten
        // minutes after the last commit it reads 600 seconds with nothing left to replay. The CASE
        // therefore gives 0 when everything received has been replayed.
        auto r = reads.Prepare(
            "SELECT pg_is_in_recovery(), "
            "CASE WHEN pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0 ELSE "
            "EXTRACT(EPOCH FROM now() - pg_last_xact_replay_timestamp())::float8 END");
        if (!r->Step())
            return lines;
        // Tested before the lag, which means nothing for a database that is not in recovery.
        if (r->ColumnInt(0) == 0) {
            lines.push_back({false, QStringLiteral("读库（--read-db）不是备库：它不在恢复状态")});
        } else {
            // NULL here means no transaction has been replayed yet, so there is no age to give and
            // the lag counts as 0.
            const double lag = r->IsNull(1) ? 0 : r->ColumnDouble(1);
            lines.push_back(
                {lag <= kMaxStandbyLagSeconds,
                 QStringLiteral("读库（--read-db）落后主库 %1 秒").arg(lag, 0, 'f', 1)});
        }
    } catch (const TDbError& e) {
        lines.push_back({false, QStringLiteral("读库（--read-db）：%1").arg(e.Message())});
    }
    return lines;
}

// Only a failed connection ends the check at once. Schema, roles and standbys each have their own
// try block, so a role refused in one of them still gets the lines of the others.
std::vector<TCheckLine> CheckPostgres(const QString& conninfo, const QString& readDb)
{
    std::vector<TCheckLine> lines;
    std::unique_ptr<TPgConnection> db;
    try {
        db = std::make_unique<TPgConnection>(conninfo);
        auto who = db->Prepare("SELECT current_setting('server_version'), current_database(), "
                               "session_user");
        who->Step();
        lines.push_back(
            {true, QStringLiteral("已连接 PostgreSQL %1，数据库 %2，角色 %3")
                       .arg(who->ColumnText(0), who->ColumnText(1), who->ColumnText(2))});
    } catch (const TDbError& e) {
        return {{false, e.Message()}};
    }
    try {
        const TCheckLine schema = installchecks::SchemaLine(*db);
        lines.push_back(schema);
        if (schema.Ok)
            lines.push_back(StrandedRuns(*db));
    } catch (const TDbError& e) {
        lines.push_back({false, QStringLiteral("无法读出数据库结构版本（引擎角色读不到任何表）：%1")
                                    .arg(e.Message())});
    }
    try {
        auto roles = db->Prepare(
            "SELECT string_agg(r, ', ' ORDER BY r) FROM unnest(ARRAY['pxlm_owner', 'pxlm_desktop', "
            "'pxlm_engine']) r WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r)");
        // string_agg over no rows is NULL, so NULL means that none of the three roles is missing.
        // With only pxlm_engine absent the column reads "pxlm_engine".
        roles->Step();
        if (roles->IsNull(0))
            lines.push_back(
                {true, QStringLiteral("角色 pxlm_owner、pxlm_desktop、pxlm_engine 都在")});
        else
            lines.push_back({false, QStringLiteral("缺少角色 %1：请管理员运行 pxlm-host pg-setup")
                                        .arg(roles->ColumnText(0))});
        // The users this role may see (an administrator sees all).
        auto logins = db->Prepare(
            "SELECT count(*), string_agg(u.vc_dbrole, ', ' ORDER BY u.vc_dbrole) FILTER (WHERE "
            "r.oid IS NULL OR NOT r.rolcanlogin) FROM users u LEFT JOIN pg_roles r ON r.rolname = "
            "u.vc_dbrole");
        // The LEFT JOIN keeps users whose role does not exist. Column 0 counts all the users seen,
        // while the FILTER lets only roles that are missing or cannot log in into column 1: with
        // three users and one such role, 3 and that role's name.
        logins->Step();
        if (logins->IsNull(1))
            lines.push_back(
                {true,
                 QStringLiteral("%1 个用户都有可登录的数据库角色").arg(logins->ColumnInt(0))});
        else
            lines.push_back(
                {false, QStringLiteral("用户的数据库角色 %1 不存在或不能登录：请管理员运行 "
                                       "pxlm-host pg-setup")
                            .arg(logins->ColumnText(1))});
    } catch (const TDbError& e) {
        lines.push_back({false, QStringLiteral("无法检查角色：%1").arg(e.Message())});
    }
    try {
        // The lines are added only once CheckStandbys has returned; if it throws, those it had
        // gathered are lost and the message below stands in their place.
        for (TCheckLine& line : CheckStandbys(*db, readDb))
            lines.push_back(std::move(line));
    } catch (const TDbError& e) {
        lines.push_back({false, QStringLiteral("无法检查备库：%1").arg(e.Message())});
    }
    return lines;
}

} // namespace

// The server case must come first, since it gives no lines whatever DbPath holds. An empty DbPath
// means the default SQLite file.
std::vector<TCheckLine> CheckDatabase(const THostOptions& options)
{
    // Through pxlm-server the desktop reaches no database: `pxlm-server check` looks at it.
    if (UsesServer(options))
        return {};
    if (serverstartup::IsPostgres(options.DbPath))
        return CheckPostgres(options.DbPath, options.ReadDbPath);
    return CheckSqlite(options.DbPath.isEmpty() ? serverstartup::DefaultDatabasePath()
                                                : options.DbPath);
}

} // namespace databasechecks
