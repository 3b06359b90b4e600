#pragma once
// The change numbers of runs: one counter for the whole database (table run_changes). Every
// write to a run takes the next number inside its transaction and stores it in the run; the
// writer holds the counter's row until it commits, so the numbers become visible in the order
// they were given and a client that has seen number n has seen every change up to n. A seed,
// which replaces every run, also moves the reset mark: a client holding a number below it must
// read the whole list again.
//
// On PostgreSQL a committed change notifies the channel kChannel with the payload
// "<account set>:<change number>" ("0:<number>" when every run was replaced). Clients that
// cannot listen (behind a pooler in transaction mode, or on SQLite) poll the highest number
// with the service PXLM_lastchange, one row read.
#include "dbconnection.h"

#include <QString>

namespace runchanges {

inline constexpr const char* kChannel = "pxlm_runs";

struct TChangeMarks
{
    qint64 Last = 0;  // the highest change number committed
    qint64 Reset = 0; // the first number after the last replacement of every run
};

// The marks as this transaction sees them.
TChangeMarks Marks(TDbConnection& db);

// The change number of the user's last change of grants (0: none since the schema had them).
// A client holding an older number may hold runs he no longer sees, or miss runs he now sees.
qint64 GrantsMark(TDbConnection& db, qint64 userId);

// Takes `count` numbers for writes in this transaction (which must be a write transaction: on
// PostgreSQL the row lock then queues the writers) and gives the first. A transaction that rolls
// back gives its numbers back with it.
qint64 Take(TDbConnection& db, qint64 count = 1);
// Every run was replaced by runs numbered from `first`: older numbers mean "read everything".
void MarkReset(TDbConnection& db, qint64 first);

// Queues the notification of a change of this account set (0: all); sent when the transaction
// commits. Nothing on SQLite.
void Notify(TDbConnection& db, qint64 accountSet, qint64 change);

// A notification's payload back to its parts; false for a text that is not one of ours.
bool ParsePayload(const QString& payload, qint64& accountSet, qint64& change);

} // namespace runchanges
