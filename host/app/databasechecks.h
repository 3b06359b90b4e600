#pragma once
// The database's part of pxlm-host check. SQLite: the file is there and writable, SQLite's own
// integrity check passes, the schema is this program's version, no run is left running by an
// engine whose lease ran out. PostgreSQL: it answers, the
// schema's version, the roles pg-setup makes and every user's login role, and how far each
// standby lags. Through pxlm-server nothing: the server's own check looks at its database.
#include "checkcommand.h"

namespace databasechecks {
std::vector<checkcommand::TCheckLine> CheckDatabase(const THostOptions& options);
// A standby whose replay lags more than this is reported.
inline constexpr double kMaxStandbyLagSeconds = 60;
} // namespace databasechecks
