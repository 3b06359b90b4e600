#pragma once
// The administrator's side of the users in the direct modes: adding a user, granting him account
// sets, setting his database password, disabling him, and the pooler's user list.
//
// On SQLite the embedded file knows no passwords (whoever may open it logs in with --user); a
// user is a row. On PostgreSQL each user logs in as his own role (pgsetup::DesktopRole), which
// these functions make, give a password and lock; the connection must be an administrator's
// (a superuser, or a CREATEROLE role that is a member of pxlm_owner), as for pg-setup.
//
// A user is never deleted: his runs name him (runs.l_maker). Disabling marks him (users.
// l_disabled: he can no longer log in on any backend) and, on PostgreSQL, takes his role's
// LOGIN and password and ends his sessions, so that neither a direct connection nor the pooler
// (once its user list is rebuilt without him) lets him in.
#include "dbconnection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace useradmin {

// The rights bits of a grant (grants.l_rights).
inline constexpr int kRightEdit = 1;   // edit and undo
inline constexpr int kRightDelete = 2; // delete
inline constexpr int kRightVerify = 4; // verify
inline constexpr int kAllRights = kRightEdit | kRightDelete | kRightVerify;

// "edit,delete,verify" (any of them, comma-separated), "all", "none", or the number 0-7. False
// with *error for anything else.
bool ParseRights(const QString& text, int* rights, QString* error);

// A user's code: the decimal text of his id (1 to 2,147,483,647, no leading zero).
bool IsUserCode(const QString& code);

struct TUserInfo
{
    QString Code;
    QString Name;
    QString Role; // empty on SQLite
    bool Disabled = false;
    int AccountSets = 0; // account sets he holds a grant with rights on
};

// Each throws TDbError with a message for the administrator when refused or failed; `log` gets
// one line per thing done.
void AddUser(TDbConnection& db, const QString& code, const QString& name, QStringList& log);
// Sets his rights on each account set; rights 0 takes the grant away.
void Grant(TDbConnection& db, const QString& code, const QList<qint64>& accountSets, int rights,
           QStringList& log);
// PostgreSQL only: the role's password as a SCRAM-SHA-256 secret made here, so that the password
// itself never reaches the server or its logs.
void SetPassword(TDbConnection& db, const QString& code, const QByteArray& password,
                 QStringList& log);
// The same for a login role that is no user's: an engine's (a member of pxlm_engine) or a
// standby's replication role. Superusers and the product's own group roles are refused.
void SetRolePassword(TDbConnection& db, const QString& role, const QByteArray& password,
                     QStringList& log);
void Disable(TDbConnection& db, const QString& code, QStringList& log);
std::vector<TUserInfo> List(TDbConnection& db);

// PostgreSQL only, as a superuser: PgBouncer's auth_file, one line "role" "SCRAM secret" for each
// role that may log in and has a SCRAM password (disabled users have neither).
QByteArray PoolerUserList(TDbConnection& admin);

} // namespace useradmin
