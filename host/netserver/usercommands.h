#pragma once
// pxlm-server user add|passwd|disable CODE [--engine]: who may log in to the server. The
// password comes from PXLM_PASSWORD, the terminal (asked twice, not echoed) or one line of
// standard input, never from the command line.
#include "serverconfig.h"

#include <QStringList>

namespace usercommands {
// Runs the command of `args` (after "user"); the exit code.
int Run(const TServerConfig& config, const QStringList& args);
// The password as described; false with *error.
bool ReadPassword(QByteArray& password, QString* error);
} // namespace usercommands
