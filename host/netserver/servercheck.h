#pragma once
// pxlm-server check: looks the server's installation over and says, one line each in Chinese,
// what is well (正常), what needs doing soon (注意) and what is not (异常): the configuration
// file, the TLS certificate and key (they match, how long the certificate is still valid, the
// key not readable by everyone), the database reached as pxlm_server (its schema version, its
// memberships and grants, no way around row-level security), the accounts that may log in, and
// the runs left running by an engine whose lease ran out.
// Exit 0 when no line is 异常.
#include "installchecks.h"

#include <QString>

namespace servercheck {
// The lines of the configuration file at `configPath`.
installchecks::TCheckLines Check(const QString& configPath);
// Prints them; the exit code.
int Run(const QString& configPath);
} // namespace servercheck
