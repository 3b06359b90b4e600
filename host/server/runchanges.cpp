/*
 * Keeps the counter that numbers changes to runs, and tells listening clients about them. A writer
 * calls Take, stores the number in its rows and then calls Notify, all in one transaction; readers
 * compare the number they hold with Marks and GrantsMark.
 */
#include "runchanges.h"

namespace runchanges {

TChangeMarks Marks(TDbConnection& db)
{
    auto stmt = db.Prepare("SELECT l_last, l_reset FROM run_changes");
    TChangeMarks marks;
    // An empty table reads as 0 and 0 here, whereas Take throws on it.
    if (stmt->Step()) {
        marks.Last = stmt->ColumnInt(0);
        marks.Reset = stmt->ColumnInt(1);
    }
    return marks;
}

qint64 GrantsMark(TDbConnection& db, qint64 userId)
{
    auto stmt = db.Prepare("SELECT l_change FROM grant_changes WHERE l_user = ?");
    stmt->BindInt(1, userId);
    return stmt->Step() ? stmt->ColumnInt(0) : 0;
}

qint64 Take(TDbConnection& db, qint64 count)
{
    // The update comes first: it takes the row lock before the number is read, so that two
    // writers never read the same number.
    auto bump = db.Prepare("UPDATE run_changes SET l_last = l_last + ?");
    bump->BindInt(1, count);
    bump->Exec();
    auto stmt = db.Prepare("SELECT l_last FROM run_changes");
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库中缺少变更计数（表 run_changes 为空）"));
    // The first number of the block: with l_last at 10 and count 3, the counter becomes 13 and the
    // caller owns 11 to 13.
    return stmt->ColumnInt(0) - count + 1;
}

void MarkReset(TDbConnection& db, qint64 first)
{
    auto stmt = db.Prepare("UPDATE run_changes SET l_reset = ?");
    stmt->BindInt(1, first);
    stmt->Exec();
}

void Notify(TDbConnection& db, qint64 accountSet, qint64 change)
{
    if (db.Product() != QLatin1String("postgresql"))
        return;
    auto stmt = db.Prepare("SELECT pg_notify(?, ?)");
    stmt->BindText(1, std::string_view(kChannel));
    stmt->BindText(2, QStringLiteral("%1:%2").arg(accountSet).arg(change));
    stmt->Exec();
}

bool ParsePayload(const QString& payload, qint64& accountSet, qint64& change)
{
    const qsizetype colon = payload.indexOf(u':');
    // Rejects a text with no colon or with nothing before it.
    if (colon <= 0)
        return false;
    bool okSet = false, okChange = false;
    // Both outputs are written even when the result is false, so callers must check it first.
    accountSet = payload.left(colon).toLongLong(&okSet);
    change = payload.mid(colon + 1).toLongLong(&okChange);
    return okSet && okChange && accountSet >= 0 && change >= 0;
}

} // namespace runchanges
