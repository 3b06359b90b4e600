#pragma once
// Keeping years of runs: finished runs of business dates before a day leave the live table for
// an archive, an SQLite file of the same schema that `pxlm-host --db ARCHIVE export` (and every
// other command) reads like any database. The live list, the feed and the overview then only
// ever hold the runs kept.
//
// The runs are copied from one consistent read of the live database (with the account sets,
// groups, users and grants, so that the archive answers with the same names and rights), the
// archive is committed, and only then are they deleted from the live table: the runs whose
// change number is at most the one read, so that a run changed after the copy (a late report)
// stays live and goes with the next archiving. A cut anywhere leaves every run in the live table,
// the archive or both; archiving again mends it (runs are kept in the archive by id). Running
// runs are never archived. Clients are told to read their lists whole once (the reset mark).
#include "dbconnection.h"

#include <QDate>
#include <QString>

namespace runarchive {

struct TArchiveResult
{
    qint64 Archived = 0;    // runs moved out of the live table
    qint64 KeptRunning = 0; // runs before the day still running, left live
    qint64 InArchive = 0;   // runs the archive holds now
};

// `live`: the database (on PostgreSQL an administrator's connection, which acts as the owner).
// `archivePath`: the SQLite archive, created when missing, added to when it exists. TDbError on
// failure.
TArchiveResult Archive(TDbConnection& live, const QString& archivePath, const QDate& before);

} // namespace runarchive
