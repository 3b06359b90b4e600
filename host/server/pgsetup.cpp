/*
 * Prepares a PostgreSQL database so that desktops, engines and the network server can log in with
 * limited rights. The work alternates between two identities on one connection: the login role
 * creates roles, memberships and the schema, and the owner role creates tables and writes rows.
 * The order matters, since each step needs the roles or tables made before it. Most steps look at
 * the catalog first and act only on what is missing, so a run that stopped halfway can be
 * repeated. The two console entry points open the connection and turn database errors into a false
 * result with a message.
 */
#include "pgsetup.h"

#include "engineleases.h"
#include "pgconnection.h"
#include "schema.h"

#include <QRegularExpression>

namespace pgsetup {

// Takes two round trips: the first asks the server to build the statement, the second runs it. For
// example "GRANT %I TO %I" with pxlm_desktop and pxlm_u7 comes back as GRANT pxlm_desktop TO
// pxlm_u7.
void RunFormatted(TDbConnection& db, const char* pattern, const QString& a, const QString& b)
{
    // A null b, not merely an empty one, selects the form with a single value. The casts fix the
    // parameter types, because format itself accepts values of any type.
    auto stmt = db.Prepare(b.isNull() ? "SELECT format(?::text, ?::text)"
                                      : "SELECT format(?::text, ?::text, ?::text)");
    stmt->BindText(1, std::string_view(pattern));
    stmt->BindText(2, a);
    if (!b.isNull())
        stmt->BindText(3, b);
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库没有给出语句"));
    // The bytes need a variable of their own: the view passed to ExecScript only points into them.
    const QByteArray sql = stmt->ColumnText(0).toUtf8();
    db.ExecScript(std::string_view(sql.constData(), size_t(sql.size())));
}

namespace {

// Expects a query that selects one count; a null b means the query has a single placeholder.
bool Exists(TDbConnection& db, const char* sql, const QString& a, const QString& b = {})
{
    auto stmt = db.Prepare(sql);
    stmt->BindText(1, a);
    if (!b.isNull())
        stmt->BindText(2, b);
    return stmt->Step() && stmt->ColumnInt(0) > 0;
}

bool RoleExists(TDbConnection& db, const QString& role)
{
    return Exists(db, "SELECT COUNT(*) FROM pg_roles WHERE rolname = ?", role);
}

// Looks for a direct membership only; one inherited through another group does not count.
bool IsMember(TDbConnection& db, const QString& member, const QString& group)
{
    return Exists(db,
                  "SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                  "JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ? AND g.rolname = ?",
                  member, group);
}

// Another administrator (or a test beside us) may create the same role at the same moment:
// a failure is no failure when the role is there afterwards.
void EnsureRole(TDbConnection& db, const QString& role, const char* createPattern, QStringList& log)
{
    // A role that exists is left as it is, its attributes included.
    if (RoleExists(db, role))
        return;
    // Must be called outside a transaction: a failed CREATE ROLE would abort the surrounding one,
    // and the second look in the handler would then fail too.
    try {
        RunFormatted(db, createPattern, role);
        log << QStringLiteral("已建立角色 %1").arg(role);
    } catch (const TDbError&) {
        if (!RoleExists(db, role))
            throw;
    }
}

void EnsureMember(TDbConnection& db, const QString& member, const QString& group, QStringList& log)
{
    if (IsMember(db, member, group))
        return;
    try {
        // GRANT names the group first and the member second, the reverse of this function's
        // parameters.
        RunFormatted(db, "GRANT %I TO %I", group, member);
        log << QStringLiteral("已将角色 %1 加入 %2").arg(member, group);
    } catch (const TDbError&) {
        if (!IsMember(db, member, group))
            throw;
    }
}

QString Scalar(TDbConnection& db, const char* sql)
{
    auto stmt = db.Prepare(sql);
    return stmt->Step() ? stmt->ColumnText(0) : QString();
}

} // namespace

QString DesktopRole(const QString& userCode)
{
    // With the six characters of the prefix the longest name has 46, within PostgreSQL's limit of
    // 63 bytes, so a role name is never cut short. The code AB12 gives pxlm_uab12.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    if (!code.match(userCode).hasMatch())
        return {};
    return QStringLiteral("pxlm_u") + userCode.toLower();
}

void ActAsOwner(TDbConnection& admin)
{
    // Per transaction, never for the session: a pooler may hand the session to somebody else.
    if (auto* pg = dynamic_cast<TPgConnection*>(&admin))
        pg->SetTransactionRole(QString::fromLatin1(kOwnerRole));
}

void ActAsSelf(TDbConnection& admin)
{
    if (auto* pg = dynamic_cast<TPgConnection*>(&admin))
        pg->SetTransactionRole({});
}

void Setup(TDbConnection& admin, QStringList& log)
{
    if (admin.Product() != QLatin1String("postgresql"))
        throw TDbError(QStringLiteral("pg-setup 只用于 PostgreSQL 数据库"));
    const QString owner = QString::fromLatin1(kOwnerRole);
    const QString desktop = QString::fromLatin1(kDesktopRole);
    // session_user stays the login role whatever SET ROLE is in force, unlike current_user.
    const QString self = Scalar(admin, "SELECT session_user");
    const bool superuser =
        Scalar(admin, "SELECT CASE WHEN rolsuper THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = "
                      "session_user") == QLatin1String("1");

    // The owner comes first because the schema and the administrator's own membership below refer
    // to it.
    EnsureRole(admin, owner, "CREATE ROLE %I NOLOGIN", log);
    EnsureRole(admin, desktop, "CREATE ROLE %I NOLOGIN", log);
    EnsureRole(admin, QString::fromLatin1(kEngineRole), "CREATE ROLE %I NOLOGIN", log);
    const QString server = QString::fromLatin1(kServerRole);
    EnsureRole(admin, server,
               "CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS",
               log);
    EnsureMember(admin, server, desktop, log);
    EnsureMember(admin, server, QString::fromLatin1(kEngineRole), log);
    // An administrator who is no superuser acts as the owner through membership.
    if (!superuser)
        EnsureMember(admin, self, owner, log);

    const QString schema = QString::fromLatin1(TPgConnection::kSchema);
    // Created before the switch to the owner, which is given no right here to create schemas in
    // the database. A non-superuser needs the membership granted above to name another role as the
    // schema's owner.
    if (!Exists(admin, "SELECT COUNT(*) FROM pg_namespace WHERE nspname = ?", schema)) {
        RunFormatted(admin, "CREATE SCHEMA %I AUTHORIZATION %I", schema, owner);
        log << QStringLiteral("已建立模式 %1（属于 %2）").arg(schema, owner);
    }

    // From here on new tables and functions belong to the owner role.
    ActAsOwner(admin);
    const int before = pxlmschema::Migrate(admin);
    if (before != pxlmschema::CurrentVersion())
        log << QStringLiteral("数据库结构已由版本 %1 升级到 %2")
                   .arg(before)
                   .arg(pxlmschema::CurrentVersion());
    // The engine's rights, given by the owner of what they reach (again on every run: a
    // schema upgrade may bring functions of its own).
    admin.ExecScript("GRANT USAGE ON SCHEMA pxlm TO pxlm_engine; "
                     "GRANT EXECUTE ON FUNCTION run_start(bigint, date, integer, text, text), "
                     "run_report(bigint, integer, text), engine_start(text), engine_renew(text), "
                     "engine_stop(text), rerun_take(text), engine_sweep() "
                     "TO pxlm_engine");
    // Counted as the owner, who sees every row; under a role limited by policies a filled table
    // could look empty. Seeding comes before the users are read, so that demo users get login
    // roles in the same run.
    if (Scalar(admin, "SELECT COUNT(*) FROM users") == QLatin1String("0")) {
        demodata::Seed(admin);
        log << QStringLiteral("已生成演示数据");
    }

    // Users and the roles they log in as.
    struct TUser
    {
        qint64 Id;
        QString Code, Name, Role;
    };
    // Read into memory because the rows are needed under both identities: to create roles as the
    // administrator, then to store the mapping as the owner.
    std::vector<TUser> users;
    {
        auto stmt =
            admin.Prepare("SELECT l_id, vc_code, vc_name, vc_dbrole FROM users ORDER BY l_id");
        while (stmt->Step())
            users.push_back({stmt->ColumnInt(0), stmt->ColumnText(1), stmt->ColumnText(2),
                             stmt->ColumnText(3)});
    }
    // Creating roles takes the administrator's rights, which the owner role lacks.
    ActAsSelf(admin);
    for (TUser& u : users) {
        // A role already mapped is kept, even if it differs from what the code would give. The
        // loop runs by reference so that a name filled in here reaches the update below.
        if (u.Role.isEmpty())
            u.Role = DesktopRole(u.Code);
        if (u.Role.isEmpty()) {
            log << QStringLiteral("用户 %1 的编号不能作角色名，未建立角色").arg(u.Code.left(40));
            continue;
        }
        // Login only: no superuser, no role or database creation, no bypassing of policies.
        EnsureRole(admin, u.Role,
                   "CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION "
                   "NOBYPASSRLS",
                   log);
        EnsureMember(admin, u.Role, desktop, log);
    }
    ActAsOwner(admin);
    {
        // Begun after the switch to the owner, so that the transaction starts with that role; the
        // mappings are committed together.
        TDbTransaction tx(admin, TDbTransactionMode::Write);
        // The test for NULL is needed because NULL <> 'x' is not true in SQL, so a user without a
        // mapping would be passed over. Rows that already hold the role are not written again.
        auto map = admin.Prepare("UPDATE users SET vc_dbrole = ? WHERE l_id = ? AND "
                                 "(vc_dbrole IS NULL OR vc_dbrole <> ?)");
        for (const TUser& u : users) {
            if (u.Role.isEmpty())
                continue;
            map->BindText(1, u.Role);
            map->BindInt(2, u.Id);
            map->BindText(3, u.Role);
            map->Exec();
            map->Reset();
            log << QStringLiteral("用户 %1 %2 以角色 %3 登录").arg(u.Code, u.Name, u.Role);
        }
        tx.Commit();
    }
    ActAsSelf(admin);
    // A desktop or engine that leaves a transaction open (psql, a program stopped halfway) is
    // ended after this long idle, also outside our programs, which set the same per
    // transaction: an engine's open transaction holds the change counter, which every report
    // waits for.
    std::vector<QString> logins;
    {
        // DISTINCT matters for a role in both groups, as pxlm_server is. A role with no settings
        // has a null rolconfig, which unnest turns into no rows, so it is selected. The
        // backslashes make LIKE take the underscores literally instead of as wildcards.
        auto stmt = admin.Prepare(
            "SELECT DISTINCT r.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
            "JOIN pg_roles r ON r.oid = m.member WHERE g.rolname IN (?, ?) AND r.rolcanlogin "
            "AND NOT r.rolsuper AND NOT EXISTS (SELECT 1 FROM unnest(r.rolconfig) c "
            "WHERE c LIKE 'idle\\_in\\_transaction\\_session\\_timeout=%') ORDER BY 1");
        stmt->BindText(1, desktop);
        stmt->BindText(2, std::string_view(kEngineRole));
        while (stmt->Step())
            logins.push_back(stmt->ColumnText(0));
    }
    // (A value an administrator set for a role stays.)
    for (const QString& role : logins) {
        // Caught for each role separately, so that one refusal does not keep the others from
        // getting the limit.
        try {
            RunFormatted(admin, "ALTER ROLE %I SET idle_in_transaction_session_timeout = %L", role,
                         QString::fromLatin1(TPgConnection::kIdleInTransactionTimeout));
        } catch (const TDbError& e) {
            // Another pg-setup at the same moment, or an administrator without the right: said,
            // and the roles keep the server's default.
            log << QStringLiteral("角色 %1 未能设置空闲事务时限：%2").arg(role, e.Message());
        }
    }
}

// Settings are written only after the whole set-up has succeeded, together in one transaction. On
// failure the log still holds the lines of the steps done before it.
bool RunSetup(const QString& conninfo, QStringList& log, QString* error,
              const std::vector<std::pair<QString, qint64>>& settings)
{
    try {
        TPgConnection admin(conninfo);
        Setup(admin, log);
        if (!settings.empty()) {
            ActAsOwner(admin);
            TDbTransaction tx(admin, TDbTransactionMode::Write);
            for (const auto& [key, seconds] : settings) {
                // Keeps the key's bytes alive for the plain pointer passed on the next line.
                const QByteArray k = key.toLatin1();
                engineleases::SetSiteSeconds(admin, k.constData(), seconds);
                log << QStringLiteral("站点设置 %1 = %2 秒").arg(key).arg(seconds);
            }
            tx.Commit();
            ActAsSelf(admin);
        }
        return true;
    } catch (const TDbError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}

bool RunSeed(const QString& conninfo, const TDemoOptions& options, QString* error)
{
    try {
        TPgConnection admin(conninfo);
        // Checked before taking the owner's role, which may not exist yet in a database that was
        // never set up; the user then gets advice instead of a role error.
        if (!admin.HasTable("pxlm_schema"))
            throw TDbError(QStringLiteral("数据库（%1）尚未设置，请先运行 pxlm-host pg-setup")
                               .arg(admin.Description()));
        ActAsOwner(admin);
        // Only an older schema is migrated before seeding.
        if (pxlmschema::DatabaseVersion(admin) < pxlmschema::CurrentVersion())
            pxlmschema::Migrate(admin);
        // Unlike the set-up, this does not first check that the users table is empty.
        demodata::Seed(admin, options);
        return true;
    } catch (const TDbError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}

} // namespace pgsetup
