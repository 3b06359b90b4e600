/*
 * Keeps the server's login accounts and their sessions in two tables, working through the caller's
 * connection. The account commands check and change inside one write transaction, and a new
 * password or a disabling also deletes the account's sessions there. A login reads the account
 * with Find, then either counts a failure or opens a session. A service call runs
 * PrepareCallSession, begins its transaction and then runs CallSession, both built on the same
 * select text. Lookups report Disabled and Expires instead of refusing, so the caller has to judge
 * them.
 */
#include "serveraccounts.h"

#include "pgconnection.h"

namespace serveraccounts {

namespace {

// Opens no transaction: it runs in the caller's, so the sessions go only if the account change
// commits with them.
void EndSessionsOf(TDbConnection& db, const QString& kind, const QString& code)
{
    auto stmt = db.Prepare("DELETE FROM server_sessions WHERE vc_kind = ? AND vc_account = ?");
    stmt->BindText(1, kind);
    stmt->BindText(2, code);
    stmt->Exec();
}

// Counts disabled accounts too, so Add refuses a disabled account and SetPassword is the way to
// bring it back.
bool AccountExists(TDbConnection& db, const QString& kind, const QString& code)
{
    auto stmt =
        db.Prepare("SELECT COUNT(*) FROM server_accounts WHERE vc_kind = ? AND vc_account = ?");
    stmt->BindText(1, kind);
    stmt->BindText(2, code);
    return stmt->Step() && stmt->ColumnInt(0) > 0;
}

QString KindText(const QString& kind)
{
    return kind == kEngine ? QStringLiteral("引擎账号") : QStringLiteral("用户");
}

} // namespace

bool Add(TDbConnection& db, const QString& kind, const QString& code, const QByteArray& hash,
         QString* error)
{
    // The check and the insert share one write transaction. The early returns skip Commit, having
    // only read.
    TDbTransaction tx(db, TDbTransactionMode::Write);
    if (AccountExists(db, kind, code)) {
        *error = QStringLiteral("%1“%2”已能登录服务器（改密码用 user passwd）")
                     .arg(KindText(kind), code.left(40));
        return false;
    }
    // Only the user's row is required, not that he is enabled. An account added for a disabled
    // user is still reported as Disabled by Find.
    if (kind == kDesktop) {
        auto user = db.Prepare("SELECT COUNT(*) FROM users WHERE vc_code = ?");
        user->BindText(1, code);
        if (!user->Step() || user->ColumnInt(0) == 0) {
            *error = QStringLiteral("没有编号为“%1”的用户").arg(code.left(40));
            return false;
        }
    }
    auto stmt =
        db.Prepare("INSERT INTO server_accounts (vc_kind, vc_account, vc_hash) VALUES (?, ?, ?)");
    stmt->BindText(1, kind);
    stmt->BindText(2, code);
    stmt->BindText(3, std::string_view(hash.constData(), size_t(hash.size())));
    stmt->Exec();
    tx.Commit();
    return true;
}

bool SetPassword(TDbConnection& db, const QString& kind, const QString& code,
                 const QByteArray& hash, QString* error)
{
    TDbTransaction tx(db, TDbTransactionMode::Write);
    if (!AccountExists(db, kind, code)) {
        *error = QStringLiteral("%1“%2”还不能登录服务器（先用 user add）")
                     .arg(KindText(kind), code.left(40));
        return false;
    }
    // A new password also lifts the account's own disabling and forgets its failures. It doesn't
    // touch users.l_disabled, so a desktop account whose user is disabled stays disabled: 0 + 1 is
    // not 0.
    auto stmt = db.Prepare("UPDATE server_accounts SET vc_hash = ?, l_disabled = 0, "
                           "l_failures = 0 WHERE vc_kind = ? AND vc_account = ?");
    stmt->BindText(1, std::string_view(hash.constData(), size_t(hash.size())));
    stmt->BindText(2, kind);
    stmt->BindText(3, code);
    stmt->Exec();
    // Before Commit, so tokens opened under the old password end together with it.
    EndSessionsOf(db, kind, code);
    tx.Commit();
    return true;
}

bool Disable(TDbConnection& db, const QString& kind, const QString& code, QString* error)
{
    TDbTransaction tx(db, TDbTransactionMode::Write);
    if (!AccountExists(db, kind, code)) {
        *error = QStringLiteral("%1“%2”还不能登录服务器").arg(KindText(kind), code.left(40));
        return false;
    }
    // The row keeps its hash and failure count; only the flag changes, and SetPassword clears it
    // again.
    auto stmt = db.Prepare(
        "UPDATE server_accounts SET l_disabled = 1 WHERE vc_kind = ? AND vc_account = ?");
    stmt->BindText(1, kind);
    stmt->BindText(2, code);
    stmt->Exec();
    EndSessionsOf(db, kind, code);
    tx.Commit();
    return true;
}

std::optional<TAccount> Find(TDbConnection& db, const QString& kind, const QString& code)
{
    TDbTransaction tx(db, TDbTransactionMode::Read);
    // The left join keeps accounts without a user row: engine accounts, and desktop ones whose
    // user is gone. For these COALESCE turns the null flag into 0; without it the whole sum would
    // be null.
    auto stmt = db.Prepare(
        "SELECT a.vc_hash, a.l_disabled + COALESCE(u.l_disabled, 0), a.l_failures, a.l_failed, "
        "u.l_id, u.vc_name "
        "FROM server_accounts a LEFT JOIN users u ON a.vc_kind = 'desktop' AND u.vc_code = "
        "a.vc_account WHERE a.vc_kind = ? AND a.vc_account = ?");
    stmt->BindText(1, kind);
    stmt->BindText(2, code);
    if (!stmt->Step())
        return std::nullopt;
    TAccount a;
    a.Kind = kind;
    a.Code = code;
    a.Hash = stmt->ColumnText(0).toLatin1();
    a.Disabled = stmt->ColumnInt(1) != 0;
    a.Failures = int(stmt->ColumnInt(2));
    a.Failed = stmt->ColumnInt(3);
    a.UserId = stmt->IsNull(4) ? 0 : stmt->ColumnInt(4);
    a.UserName = stmt->ColumnText(5);
    tx.Commit();
    return a;
}

void RecordFailure(TDbConnection& db, const QString& kind, const QString& code, qint64 now)
{
    RetryConflicts([&] {
        TDbTransaction tx(db, TDbTransactionMode::Ordered);
        // The count grows in SQL from the row's present value, not from an earlier Find. Two wrong
        // passwords that both saw 3 failures leave 5, not 4. An unknown account matches no row and
        // nothing is recorded.
        auto stmt = db.Prepare("UPDATE server_accounts SET l_failures = l_failures + 1, "
                               "l_failed = ? WHERE vc_kind = ? AND vc_account = ?");
        stmt->BindInt(1, now);
        stmt->BindText(2, kind);
        stmt->BindText(3, code);
        stmt->Exec();
        tx.Commit();
    });
}

void OpenSession(TDbConnection& db, const TAccount& account, const QByteArray& tokenKey,
                 qint64 expires)
{
    RetryConflicts([&] {
        TDbTransaction tx(db, TDbTransactionMode::Ordered);
        // Failures is what the caller's TAccount was read with. At 0 the account row isn't written
        // at all, and the login only inserts its session.
        if (account.Failures != 0) {
            auto clear = db.Prepare("UPDATE server_accounts SET l_failures = 0 WHERE vc_kind = "
                                    "? AND vc_account = ?");
            clear->BindText(1, account.Kind);
            clear->BindText(2, account.Code);
            clear->Exec();
        }
        auto stmt = db.Prepare("INSERT INTO server_sessions (vc_token, vc_kind, vc_account, "
                               "l_expires) VALUES (?, ?, ?, ?)");
        stmt->BindText(1, std::string_view(tokenKey.constData(), size_t(tokenKey.size())));
        stmt->BindText(2, account.Kind);
        stmt->BindText(3, account.Code);
        stmt->BindInt(4, expires);
        stmt->Exec();
        tx.Commit();
    });
}

namespace {

// A session's columns, its account's and its user's; a disabled user ends his sessions as a
// disabled account does.
constexpr const char* kSessionSelect =
    "SELECT s.vc_kind, s.vc_account, s.l_expires, a.l_disabled + COALESCE(u.l_disabled, 0), "
    "u.l_id, u.vc_name";
// Ends in an open comparison that LookUp completes with a placeholder and PrepareCallSession with
// a quoted literal. The inner join hides a session whose account row is gone; the left join keeps
// engine sessions, with null user columns.
constexpr const char* kSessionFrom =
    " FROM server_sessions s JOIN server_accounts a ON a.vc_kind = s.vc_kind AND "
    "a.vc_account = s.vc_account LEFT JOIN users u ON s.vc_kind = 'desktop' AND "
    "u.vc_code = s.vc_account WHERE s.vc_token = ";

std::string_view KeyText(const QByteArray& tokenKey)
{
    return std::string_view(tokenKey.constData(), size_t(tokenKey.size()));
}

// Needs no transaction of its own, so FindSession can wrap it and CallSession can use it inside
// the caller's. Expired and disabled sessions are returned as well.
std::optional<TSession> LookUp(TDbConnection& db, const QByteArray& tokenKey)
{
    auto stmt = db.Prepare(std::string(kSessionSelect) + kSessionFrom + "?");
    stmt->BindText(1, KeyText(tokenKey));
    if (!stmt->Step())
        return std::nullopt;
    TSession s;
    // Columns are read by position in kSessionSelect's order. CallSession relies on the same
    // order, so a change there must be made in both.
    s.Kind = stmt->ColumnText(0);
    s.Code = stmt->ColumnText(1);
    s.Expires = stmt->ColumnInt(2);
    s.Disabled = stmt->ColumnInt(3) != 0;
    s.UserId = stmt->IsNull(4) ? 0 : stmt->ColumnInt(4);
    s.UserName = stmt->ColumnText(5);
    return s;
}

} // namespace

std::optional<TSession> FindSession(TDbConnection& db, const QByteArray& tokenKey)
{
    TDbTransaction tx(db, TDbTransactionMode::Read);
    std::optional<TSession> s = LookUp(db, tokenKey);
    tx.Commit();
    return s;
}

// On other databases this does nothing and CallSession does the lookup. On PostgreSQL set_config
// adds a seventh column after the six of kSessionSelect, and its last argument, true, confines the
// setting to the transaction. A session with l_expires 1000 names its user at now = 999 but gives
// an empty text at 1000. An unknown token yields no row, so set_config doesn't run.
void PrepareCallSession(TDbConnection& db, const QByteArray& tokenKey, qint64 now)
{
    auto* pg = dynamic_cast<TPgConnection*>(&db);
    if (!pg)
        return;
    // Nobody is served unless this lookup names him: not the user of the worker's last scope.
    pg->SetTransactionUser(-1);
    // The policies are told the user in the same statement, only for a desktop session that
    // holds now; the caller refuses every other all the same.
    pg->SetBeginQuery(std::string(kSessionSelect) +
                      ", set_config('pxlm.acting_user', CASE WHEN s.vc_kind = 'desktop' AND "
                      "s.l_expires > " +
                      std::to_string(now) +
                      " AND a.l_disabled + COALESCE(u.l_disabled, 0) = 0 THEN "
                      "COALESCE(u.l_id::text, '') ELSE '' END, true)" +
                      kSessionFrom + pg->Literal(QString::fromLatin1(tokenKey)));
}

std::optional<TSession> CallSession(TDbConnection& db, const QByteArray& tokenKey)
{
    auto* pg = dynamic_cast<TPgConnection*>(&db);
    if (!pg)
        return LookUp(db, tokenKey);
    std::vector<std::optional<QString>> row;
    // The row fetched along with BEGIN, as PrepareCallSession asked; without one the token has no
    // session. Only the first six columns are read, the set_config result being of no use here.
    if (!pg->BeginRow(row) || row.size() < 6)
        return std::nullopt;
    TSession s;
    s.Kind = row[0].value_or(QString());
    s.Code = row[1].value_or(QString());
    // Values arrive as text, with SQL nulls as empty optionals. An empty text converts to 0, so
    // nulls give the same 0 as in LookUp.
    s.Expires = row[2].value_or(QString()).toLongLong();
    s.Disabled = row[3].value_or(QString()).toLongLong() != 0;
    s.UserId = row[4] ? row[4]->toLongLong() : 0;
    s.UserName = row[5].value_or(QString());
    return s;
}

void EndSession(TDbConnection& db, const QByteArray& tokenKey)
{
    RetryConflicts([&] {
        TDbTransaction tx(db, TDbTransactionMode::Ordered);
        // An unknown or already ended token matches no row, so logging out twice does no harm.
        auto stmt = db.Prepare("DELETE FROM server_sessions WHERE vc_token = ?");
        stmt->BindText(1, std::string_view(tokenKey.constData(), size_t(tokenKey.size())));
        stmt->Exec();
        tx.Commit();
    });
}

qint64 Purge(TDbConnection& db, qint64 now)
{
    // Lives outside the lambda to survive it, and is assigned rather than added to, so a repeated
    // attempt replaces the earlier count.
    qint64 open = 0;
    RetryConflicts([&] {
        TDbTransaction tx(db, TDbTransactionMode::Ordered);
        // A session ends at the very second of l_expires: 1000 is dropped at now = 1000, matching
        // the strict comparison in PrepareCallSession.
        auto drop = db.Prepare("DELETE FROM server_sessions WHERE l_expires <= ?");
        drop->BindInt(1, now);
        drop->Exec();
        // Counted after the delete in the same transaction, so expired sessions are left out,
        // while those of a disabled user still count.
        auto count = db.Prepare("SELECT COUNT(*) FROM server_sessions");
        open = count->Step() ? count->ColumnInt(0) : 0;
        tx.Commit();
    });
    return open;
}

} // namespace serveraccounts
