#pragma once
// Opening the server the way the host does: an SQLite file given by the user, a PostgreSQL
// database (a libpq connection string or URI, set up with pg-setup), or the embedded default in
// the user's data directory, created and filled with demo data on first use.
#include "pxlmserver.h"

#include <memory>

namespace serverstartup {

// "<user data dir>/pxlm/pxlm.sqlite".
QString DefaultDatabasePath();

enum class TOpenMode {
    Existing, // the file must exist
    Create,   // created (empty) when missing
};

// Creates the SQLite file `file` (which does not exist) filled with the demo data, built under
// another name beside it and renamed into place: whatever stops it leaves no file. TDbError
// when it cannot.
void CreateSeeded(const QString& file);

// Whether --db names a PostgreSQL database rather than a file.
bool IsPostgres(const QString& target);
// The --db text as it may be shown: a connection string without its password.
QString Shown(const QString& target);

// Opens `path`, or the default database when `path` is empty (which is created and seeded when
// missing, whatever the mode). A PostgreSQL database is never created here (the mode does not
// apply). `readPath`, when given, is a second PostgreSQL connection (a streaming standby) that
// answers the run lists and the feed of changes (TPxlmServer::SetReadConnection). Null with
// *error when it cannot be opened.
std::unique_ptr<TPxlmServer> Open(const QString& path, TOpenMode mode, QString* error,
                                  TServerSession session = TServerSession::Desktop,
                                  const QString& readPath = {});

} // namespace serverstartup
