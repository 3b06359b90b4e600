#pragma once
// The server's schema as a versioned list of steps. Opening a database brings it to the newest
// version in one transaction; later versions are added to the list, never edited into old steps.
#include "dbconnection.h"

namespace pxlmschema {
// The version this program writes and reads.
int CurrentVersion();
// The version the database is at (0 for a database that has no schema yet).
int DatabaseVersion(TDbConnection& db);
// Applies the missing steps; returns the version found before. Throws TDbError, also when the
// database is newer than this program. On PostgreSQL the steps also set the rights and the
// row-level security; they expect the roles of pgsetup and run as the owner role.
int Migrate(TDbConnection& db);
} // namespace pxlmschema
