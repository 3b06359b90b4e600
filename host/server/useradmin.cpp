/*
 * Administers users over a direct database connection, from adding them to writing the pooler's
 * user list. The users row is the base on both databases; on PostgreSQL it also names a database
 * role, which carries the password and the login right, so those steps follow the row's own
 * transaction. FindUser turns a code into the row that Grant, SetPassword and Disable work on.
 * Both password functions end in StoreSecret, after their own checks on whether the role may have
 * a password.
 */
#include "useradmin.h"

#include "pgconnection.h"
#include "pgsetup.h"

#include <QRegularExpression>
#include <libpq-fe.h>

namespace useradmin {

namespace {

bool IsPostgres(TDbConnection& db)
{
    return db.Product() == QLatin1String("postgresql");
}

// Serves as a check as well as a cast: callers that need no handle call it just for the exception
// it throws on a connection other than PostgreSQL.
TPgConnection& Pg(TDbConnection& db)
{
    auto* pg = dynamic_cast<TPgConnection*>(&db);
    if (!pg)
        throw TDbError(QStringLiteral("嵌入式数据库（SQLite）没有登录密码：能打开文件的人即可以 "
                                      "--user 登录；密码只用于 PostgreSQL"));
    return *pg;
}

struct TUserRow
{
    qint64 Id = 0;
    QString Role;
    bool Disabled = false;
};

TUserRow FindUser(TDbConnection& db, const QString& code)
{
    if (!IsUserCode(code))
        throw TDbError(QStringLiteral("用户编号“%1”不是正整数").arg(code.left(40)));
    auto stmt = db.Prepare("SELECT l_id, vc_dbrole, l_disabled FROM users WHERE vc_code = ?");
    stmt->BindText(1, code);
    if (!stmt->Step())
        throw TDbError(QStringLiteral("没有编号为“%1”的用户").arg(code));
    return {stmt->ColumnInt(0), stmt->ColumnText(1), stmt->ColumnInt(2) != 0};
}

} // namespace

bool IsUserCode(const QString& code)
{
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,9}$"));
    // The pattern stops at ten digits, so the conversion cannot overflow; the bound then refuses
    // codes such as 3000000000, which fit the pattern but exceed the largest id.
    return digits.match(code).hasMatch() && code.toLongLong() <= 2147483647LL;
}

// A number is taken as the bits themselves; otherwise the names are joined, so "edit,verify" gives
// 1 | 4 = 5, the same as "5". On failure *rights is left untouched. Empty text is refused, since
// splitting it yields one empty name.
bool ParseRights(const QString& text, int* rights, QString* error)
{
    bool number = false;
    const int value = text.toInt(&number);
    if (number) {
        if (value < 0 || value > kAllRights) {
            *error = QStringLiteral("权限值 %1 不在 0 到 7 之间（1 修改和撤销，2 删除，4 审核）")
                         .arg(text.left(20));
            return false;
        }
        *rights = value;
        return true;
    }
    // "none" counts only when it is the whole text, so "edit,none" is refused instead of quietly
    // clearing the bits.
    int bits = 0;
    for (const QString& name : text.split(u',')) {
        const QString n = name.trimmed().toLower();
        if (n == QLatin1String("edit"))
            bits |= kRightEdit;
        else if (n == QLatin1String("delete"))
            bits |= kRightDelete;
        else if (n == QLatin1String("verify"))
            bits |= kRightVerify;
        else if (n == QLatin1String("all"))
            bits |= kAllRights;
        else if (n == QLatin1String("none") && text.trimmed().toLower() == QLatin1String("none"))
            bits = 0;
        else {
            *error =
                QStringLiteral("不认识的权限“%1”（可用 edit、delete、verify、all、none 或 0 到 7）")
                    .arg(n.left(20));
            return false;
        }
    }
    *rights = bits;
    return true;
}

void AddUser(TDbConnection& db, const QString& code, const QString& name, QStringList& log)
{
    if (!IsUserCode(code))
        throw TDbError(QStringLiteral("用户编号“%1”不是正整数").arg(code.left(40)));
    if (name.trimmed().isEmpty())
        throw TDbError(QStringLiteral("用户姓名不能为空"));
    const bool pg = IsPostgres(db);
    {
        pgsetup::TActAsOwner owner(db);
        TDbTransaction tx(db, TDbTransactionMode::Write);
        // Either match blocks the new user, since the code is stored twice, as the number l_id and
        // as the text vc_code.
        auto exists = db.Prepare("SELECT COUNT(*) FROM users WHERE l_id = ? OR vc_code = ?");
        exists->BindInt(1, code.toLongLong());
        exists->BindText(2, code);
        if (exists->Step() && exists->ColumnInt(0) > 0)
            throw TDbError(QStringLiteral("编号为 %1 的用户已经存在").arg(code));
        auto insert = db.Prepare("INSERT INTO users (l_id, vc_code, vc_name) VALUES (?, ?, ?)");
        insert->BindInt(1, code.toLongLong());
        insert->BindText(2, code);
        insert->BindText(3, name);
        insert->Exec();
        tx.Commit();
    }
    log << QStringLiteral("已添加用户 %1 %2").arg(code, name);
    if (pg) {
        // pg-setup makes the role of every user without one and maps it; it changes nothing else
        // that is already there.
        QStringList setupLog;
        pgsetup::Setup(db, setupLog);
        log << QStringLiteral(
                   "用户 %1 以角色 %2 登录（尚无密码：用 pxlm-host user passwd %1 设置）")
                   .arg(code, pgsetup::DesktopRole(code));
    }
}

// The changes share one transaction, and an unknown account set throws before Commit is reached. A
// disabled user is refused even when rights is 0. rights is stored as given, so it must already be
// a valid mask, as ParseRights yields.
void Grant(TDbConnection& db, const QString& code, const QList<qint64>& accountSets, int rights,
           QStringList& log)
{
    if (accountSets.isEmpty())
        throw TDbError(QStringLiteral("没有给出账套"));
    pgsetup::TActAsOwner owner(db);
    TDbTransaction tx(db, TDbTransactionMode::Write);
    const TUserRow user = FindUser(db, code);
    if (user.Disabled)
        throw TDbError(QStringLiteral("用户 %1 已停用，不能再授权").arg(code));
    auto known = db.Prepare("SELECT COUNT(*) FROM account_sets WHERE l_id = ?");
    auto remove = db.Prepare("DELETE FROM grants WHERE l_user = ? AND l_ztbh = ?");
    auto insert = db.Prepare("INSERT INTO grants (l_user, l_ztbh, l_rights) VALUES (?, ?, ?)");
    for (qint64 id : accountSets) {
        known->BindInt(1, id);
        const bool found = known->Step() && known->ColumnInt(0) > 0;
        known->Reset();
        if (!found)
            throw TDbError(QStringLiteral("没有编号为 %1 的账套，未授权任何账套").arg(id));
        // Deleting before inserting replaces earlier rights instead of adding to them, and lets an
        // id occur twice in the list: the second pass removes the first one's row.
        remove->BindInt(1, user.Id);
        remove->BindInt(2, id);
        remove->Exec();
        remove->Reset();
        if (rights == 0)
            continue;
        insert->BindInt(1, user.Id);
        insert->BindInt(2, id);
        insert->BindInt(3, rights);
        insert->Exec();
        insert->Reset();
    }
    tx.Commit();
    log << (rights == 0 ? QStringLiteral("已收回用户 %1 在 %2 个账套上的权限")
                              .arg(code)
                              .arg(accountSets.size())
                        : QStringLiteral("已授予用户 %1 在 %2 个账套上的权限 %3")
                              .arg(code)
                              .arg(accountSets.size())
                              .arg(rights));
}

namespace {

// The role's password as a SCRAM-SHA-256 secret made on this side of the connection.
void StoreSecret(TDbConnection& db, const QString& role, const QByteArray& password)
{
    TPgConnection& pg = Pg(db);
    if (password.isEmpty())
        throw TDbError(QStringLiteral("密码为空，未修改"));
    // The password is passed on as a C string, which would end at the first zero byte and set a
    // shorter password than the one given.
    if (password.contains('\0'))
        throw TDbError(QStringLiteral("密码中不能有空字符"));
    const QByteArray name = role.toUtf8();
    char* secret =
        PQencryptPasswordConn(pg.Handle(), password.constData(), name.constData(), "scram-sha-256");
    if (!secret)
        throw TDbError(QStringLiteral("无法生成密码的 SCRAM 密文：%1")
                           .arg(QString::fromUtf8(PQerrorMessage(pg.Handle())).trimmed()));
    const QString verifier = QString::fromLatin1(secret);
    PQfreemem(secret);
    // ALTER ROLE takes no bound parameters, so the name and the secret go in as a quoted
    // identifier and a quoted literal. LOGIN is granted along with the password, which is why the
    // callers first refuse a disabled user or a role that cannot log in.
    pgsetup::RunFormatted(db, "ALTER ROLE %I LOGIN PASSWORD %L", role, verifier);
}

} // namespace

void SetRolePassword(TDbConnection& db, const QString& role, const QByteArray& password,
                     QStringList& log)
{
    Pg(db);
    auto stmt = db.Prepare("SELECT CASE WHEN rolsuper THEN 1 ELSE 0 END, CASE WHEN rolcanlogin "
                           "THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = ?");
    stmt->BindText(1, role);
    if (!stmt->Step())
        throw TDbError(QStringLiteral("没有名为“%1”的数据库角色").arg(role.left(60)));
    const bool super = stmt->ColumnInt(0) == 1;
    const bool canLogin = stmt->ColumnInt(1) == 1;
    if (super || role == QLatin1String(pgsetup::kOwnerRole) ||
        role == QLatin1String(pgsetup::kDesktopRole) || role == QLatin1String(pgsetup::kEngineRole))
        throw TDbError(QStringLiteral("角色 %1 不由本命令设置密码").arg(role.left(60)));
    if (!canLogin)
        throw TDbError(
            QStringLiteral("角色 %1 不能登录（已停用或是组角色），未设置密码").arg(role.left(60)));
    StoreSecret(db, role, password);
    log << QStringLiteral("已为角色 %1 设置密码").arg(role);
}

void SetPassword(TDbConnection& db, const QString& code, const QByteArray& password,
                 QStringList& log)
{
    Pg(db);
    TUserRow user;
    {
        // The lookup has its own block, so the owner guard and the read transaction are gone
        // before StoreSecret alters the role.
        pgsetup::TActAsOwner owner(db);
        TDbTransaction tx(db, TDbTransactionMode::Read);
        user = FindUser(db, code);
        tx.Commit();
    }
    if (user.Disabled)
        throw TDbError(QStringLiteral("用户 %1 已停用，不能设置密码").arg(code));
    if (user.Role.isEmpty())
        throw TDbError(QStringLiteral("用户 %1 还没有数据库角色（先运行 pg-setup）").arg(code));
    StoreSecret(db, user.Role, password);
    log << QStringLiteral("已为用户 %1（角色 %2）设置密码").arg(code, user.Role);
}

// The users row is marked and committed first, so the mark stays even if a later step on the role
// fails. Repeating the call for a disabled user sets the same state again.
void Disable(TDbConnection& db, const QString& code, QStringList& log)
{
    const bool pg = IsPostgres(db);
    TUserRow user;
    {
        pgsetup::TActAsOwner owner(db);
        TDbTransaction tx(db, TDbTransactionMode::Write);
        user = FindUser(db, code);
        auto mark = db.Prepare("UPDATE users SET l_disabled = 1 WHERE l_id = ?");
        mark->BindInt(1, user.Id);
        mark->Exec();
        tx.Commit();
    }
    log << QStringLiteral("已停用用户 %1（保留其做账记录）").arg(code);
    if (!pg || user.Role.isEmpty())
        return;
    // Login goes before the sessions are ended, so a client that is cut off cannot connect again
    // in between.
    pgsetup::RunFormatted(db, "ALTER ROLE %I NOLOGIN PASSWORD NULL", user.Role);
    log << QStringLiteral("角色 %1 已不能登录，密码已清除").arg(user.Role);
    // His open sessions end now; a pooler's server connections for him go with them.
    auto end = db.Prepare("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                          "WHERE usename = ? AND pid <> pg_backend_pid()");
    end->BindText(1, user.Role);
    if (end->Step() && end->ColumnInt(0) > 0)
        log << QStringLiteral("已结束角色 %1 的 %2 个会话").arg(user.Role).arg(end->ColumnInt(0));
    log << QStringLiteral("请重建连接池的用户文件（pxlm-host pgbouncer-userlist FILE）并让 "
                          "PgBouncer 重新读取");
}

// Sorted by the numeric id, so user 9 comes before user 10, which sorting by the text code would
// reverse. A grant row with rights 0 is not counted.
std::vector<TUserInfo> List(TDbConnection& db)
{
    pgsetup::TActAsOwner owner(db);
    TDbTransaction tx(db, TDbTransactionMode::Read);
    auto stmt =
        db.Prepare("SELECT u.vc_code, u.vc_name, u.vc_dbrole, u.l_disabled, "
                   "(SELECT COUNT(*) FROM grants g WHERE g.l_user = u.l_id AND g.l_rights <> 0) "
                   "FROM users u ORDER BY u.l_id");
    std::vector<TUserInfo> users;
    while (stmt->Step())
        users.push_back({stmt->ColumnText(0), stmt->ColumnText(1), stmt->ColumnText(2),
                         stmt->ColumnInt(3) != 0, int(stmt->ColumnInt(4))});
    tx.Commit();
    return users;
}

QByteArray PoolerUserList(TDbConnection& admin)
{
    Pg(admin);
    // Reads pg_authid because pg_roles shows a password only as asterisks. Roles whose password
    // has expired are left out; a null rolvaliduntil means it does not expire.
    auto stmt =
        admin.Prepare("SELECT rolname, rolpassword FROM pg_authid WHERE rolcanlogin "
                      "AND rolpassword LIKE 'SCRAM-SHA-256$%' "
                      "AND (rolvaliduntil IS NULL OR rolvaliduntil > now()) ORDER BY rolname");
    QByteArray out;
    // A quote inside a value is doubled, so a"b becomes "a""b". The text is taken by value because
    // replace changes it in place.
    const auto quoted = [](QByteArray text) { return '"' + text.replace('"', "\"\"") + '"'; };
    while (stmt->Step())
        out += quoted(stmt->ColumnText(0).toUtf8()) + ' ' + quoted(stmt->ColumnText(1).toUtf8()) +
               '\n';
    return out;
}

} // namespace useradmin
