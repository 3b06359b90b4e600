#pragma once
// The network server's accounts and sessions in the database (tables server_accounts and
// server_sessions), so that every instance behind a balancer knows every login and a logout ends
// a token everywhere. A desktop account is a user of the users table (by his code); an engine
// account stands alone and acts for no user. Each function is one transaction of its own (but
// the two that look a session up inside the caller's) and throws TDbError.
#include "dbconnection.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace serveraccounts {

inline const QString kDesktop = QStringLiteral("desktop");
inline const QString kEngine = QStringLiteral("engine");

struct TAccount
{
    QString Kind, Code;
    QByteArray Hash;
    bool Disabled = false;
    int Failures = 0;  // wrong passwords in a row
    qint64 Failed = 0; // when the last one came (Unix seconds)
    qint64 UserId = 0; // desktops: the user (0 when his row is gone)
    QString UserName;
};

struct TSession
{
    QString Kind, Code;
    qint64 UserId = 0;
    QString UserName;
    qint64 Expires = 0;
    bool Disabled = false;
};

// The administrator's commands. Add fails (false, *error) when the account exists or a desktop
// account names no user; SetPassword and Disable when there is no such account. Both end the
// account's sessions.
bool Add(TDbConnection& db, const QString& kind, const QString& code, const QByteArray& hash,
         QString* error);
bool SetPassword(TDbConnection& db, const QString& kind, const QString& code,
                 const QByteArray& hash, QString* error);
bool Disable(TDbConnection& db, const QString& kind, const QString& code, QString* error);

std::optional<TAccount> Find(TDbConnection& db, const QString& kind, const QString& code);
void RecordFailure(TDbConnection& db, const QString& kind, const QString& code, qint64 now);
// Clears the failures and opens a session under the token's key.
void OpenSession(TDbConnection& db, const TAccount& account, const QByteArray& tokenKey,
                 qint64 expires);
std::optional<TSession> FindSession(TDbConnection& db, const QByteArray& tokenKey);
// The session of a token inside a transaction of the caller's (a service call's), so that the
// check costs no transaction of its own: PrepareCallSession before the transaction begins (on
// PostgreSQL the lookup goes with the BEGIN, in its round trip, and names the session's user to
// the policies in the same statement, only for a desktop session that holds at `now`), then
// CallSession inside it. Neither opens a transaction.
void PrepareCallSession(TDbConnection& db, const QByteArray& tokenKey, qint64 now);
std::optional<TSession> CallSession(TDbConnection& db, const QByteArray& tokenKey);
void EndSession(TDbConnection& db, const QByteArray& tokenKey);
// Drops expired sessions; the sessions still open.
qint64 Purge(TDbConnection& db, qint64 now);

} // namespace serveraccounts
