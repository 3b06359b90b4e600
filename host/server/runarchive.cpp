/*
 * Moves finished runs dated before a given day, with their steps, from the live database into an
 * SQLite archive. Archive works in two phases: it copies everything under one read of the live
 * database and commits the archive, then deletes from the live tables in a separate transaction.
 * The highest change number seen by the read links the two, limiting the delete to runs unchanged
 * since. Columns and Copy build the SQL from the archive's own table layout, so the live tables
 * must have every column the archive has.
 */
#include "runarchive.h"

#include "pgsetup.h"
#include "pxlmserver.h"
#include "runchanges.h"

#include <QStringList>

namespace runarchive {

namespace {

// The columns of a table as this program's schema has them (the archive is made by it).
QStringList Columns(TDbConnection& archive, const char* table)
{
    auto stmt = archive.Prepare(
        QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)).toUtf8().toStdString());
    QStringList columns;
    while (stmt->Step())
        columns << stmt->ColumnText(1);
    return columns;
}

std::string Sql(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Copies the rows `select` gives (the columns in `columns`' order) into `table`, replacing rows
// of the same key (its columns, comma-separated) when one is given.
qint64 Copy(TDbStatement& select, TDbConnection& archive, const char* table,
            const QStringList& columns, const char* key)
{
    // With a key the insert becomes an upsert that sets only the columns outside the key: for l_id
    // and vc_name with key l_id it ends in "ON CONFLICT (l_id) DO UPDATE SET vc_name =
    // excluded.vc_name". A keyed table therefore needs at least one column outside its key, or the
    // SET list would be empty.
    const QStringList keys = key ? QString::fromLatin1(key).split(u',') : QStringList();
    QStringList marks, updates;
    for (const QString& c : columns) {
        marks << QStringLiteral("?");
        if (!keys.contains(c))
            updates << QStringLiteral("%1 = excluded.%1").arg(c);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(QLatin1String(table), columns.join(u','), marks.join(u','));
    if (key)
        sql += QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
                   .arg(QLatin1String(key), updates.join(u','));
    auto insert = archive.Prepare(Sql(sql));
    qint64 rows = 0;
    while (select.Step()) {
        // Result columns count from 0 and parameters from 1. Values travel as text, and SQLite's
        // column affinity turns "42" back into a number where the column is declared as one; NULL
        // is bound apart so that it does not become an empty text.
        for (int i = 0; i < columns.size(); ++i) {
            if (select.IsNull(i))
                insert->BindNull(i + 1);
            else
                insert->BindText(i + 1, select.ColumnUtf8(i));
        }
        insert->Exec();
        insert->Reset();
        ++rows;
    }
    return rows;
}

} // namespace

TArchiveResult Archive(TDbConnection& live, const QString& archivePath, const QDate& before)
{
    // Refused before the archive is opened, so a bad date creates no file.
    if (!before.isValid())
        throw TDbError(QStringLiteral("归档日期无效"));
    const QString day = before.toString(Qt::ISODate);
    const std::unique_ptr<TPxlmServer> store = TPxlmServer::OpenSqlite(archivePath);
    TDbConnection& archive = store->Db();
    // Declared outside both transaction blocks, so it stays in force for the copy and for the
    // delete.
    pgsetup::TActAsOwner owner(live);

    TArchiveResult result;
    qint64 upTo = 0;
    {
        TDbTransaction read(live, TDbTransactionMode::Read);
        TDbTransaction write(archive, TDbTransactionMode::Write);
        // Read inside the same transaction as the rows, so that the number matches what is copied.
        upTo = runchanges::Marks(live).Last;
        // What the archive's answers need beside the runs: names, groups, users, rights.
        archive.ExecScript("DELETE FROM grants; DELETE FROM account_group_members;");
        // Tables without a key get plain inserts, which is why they are emptied first. Those with
        // a key are updated in place, so an account set or user since removed from the live
        // database keeps its name for runs archived earlier.
        const struct
        {
            const char* Table;
            const char* Key;
        } tables[] = {{"account_sets", "l_id"},
                      {"account_groups", "l_id"},
                      {"account_group_members", nullptr},
                      {"users", "l_id"},
                      {"grants", nullptr}};
        for (const auto& t : tables) {
            const QStringList columns = Columns(archive, t.Table);
            auto select = live.Prepare(Sql(QStringLiteral("SELECT %1 FROM %2")
                                               .arg(columns.join(u','), QLatin1String(t.Table))));
            Copy(*select, archive, t.Table, columns, t.Key);
        }
        // The reported steps of the runs that go, with them.
        const QStringList stepColumns = Columns(archive, "run_steps");
        auto steps = live.Prepare(
            Sql(QStringLiteral("SELECT %1 FROM run_steps WHERE l_run IN (SELECT l_id FROM runs "
                               "WHERE d_ywrq < ? AND l_zt <> 0) ORDER BY l_run, l_seq")
                    .arg(stepColumns.join(u','))));
        steps->BindText(1, day);
        steps->FetchInBatches();
        Copy(*steps, archive, "run_steps", stepColumns, "l_run,l_seq");
        const QStringList columns = Columns(archive, "runs");
        auto runs = live.Prepare(
            Sql(QStringLiteral("SELECT %1 FROM runs WHERE d_ywrq < ? AND l_zt <> 0 ORDER BY l_id")
                    .arg(columns.join(u','))));
        runs->BindText(1, day);
        runs->FetchInBatches();
        // Counts the rows copied, including those that replace a run already archived: with 100
        // runs held and 30 copied, 5 of them known, InArchive becomes 125.
        result.Archived = Copy(*runs, archive, "runs", columns, "l_id");
        auto running = live.Prepare("SELECT COUNT(*) FROM runs WHERE d_ywrq < ? AND l_zt = 0");
        running->BindText(1, day);
        if (running->Step())
            result.KeptRunning = running->ColumnInt(0);
        auto held = archive.Prepare("SELECT COUNT(*) FROM runs");
        if (held->Step())
            result.InArchive = held->ColumnInt(0);
        // The archive must be committed before anything is deleted; if this throws, the delete
        // below is not reached.
        write.Commit();
        read.Commit();
    }
    {
        TDbTransaction tx(live, TDbTransactionMode::Write);
        // Steps go first, because they are found through their runs. With upTo at 500, a run that
        // was still running during the copy and has since ended carries 501 or more, so it and its
        // steps stay.
        auto removeSteps = live.Prepare(
            "DELETE FROM run_steps WHERE l_run IN (SELECT l_id FROM runs WHERE d_ywrq < ? AND "
            "l_zt <> 0 AND l_change <= ?)");
        removeSteps->BindText(1, day);
        removeSteps->BindInt(2, upTo);
        removeSteps->Exec();
        auto remove =
            live.Prepare("DELETE FROM runs WHERE d_ywrq < ? AND l_zt <> 0 AND l_change <= ?");
        remove->BindText(1, day);
        remove->BindInt(2, upTo);
        remove->Exec();
        // Clients holding runs that left read their lists whole once.
        const qint64 mark = runchanges::Take(live);
        runchanges::MarkReset(live, mark);
        runchanges::Notify(live, 0, mark);
        tx.Commit();
    }
    return result;
}

} // namespace runarchive
