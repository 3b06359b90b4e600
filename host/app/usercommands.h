#pragma once
// The administrator's commands for the users of the direct modes (SQLite, PostgreSQL directly or
// behind PgBouncer): pxlm-host user add|grant|passwd|disable|list, and pgbouncer-userlist.
// Passwords come from standard input or a file, never from the command line, where every user
// of the machine could read them.
#include "hostoptions.h"

#include <QString>

namespace usercommands {
int RunUser(const THostOptions& options);
int RunPoolerUserList(const THostOptions& options);
QString UserUsage();
} // namespace usercommands
