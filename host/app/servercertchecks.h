#pragma once
// pxlm-host check with --server: each server's certificate as this desktop sees it (reached,
// trusted by the system's store or the --ca file, host name included, and how long it is still
// valid: 注意 under 30 days, 异常 once expired or not trusted), and whether the server says it is
// ready (/ready: its database answers). Without --server, nothing.
#include "checkcommand.h"

namespace servercertchecks {
std::vector<checkcommand::TCheckLine> CheckServers(const THostOptions& options);
// How long one server may take to answer, connection and handshake included.
inline constexpr int kTimeoutSeconds = 10;
} // namespace servercertchecks
