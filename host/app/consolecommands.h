#pragma once
// The console face of the host: commands that print to standard output and error and give the
// process's exit code.
#include "hostoptions.h"

namespace consolecommands {
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Writes `text` and a line end (unless it has one) to the error output, as UTF-8.
void PrintErr(const QString& text);
// Says what is wrong with the command line and where the usage is; gives ExitUsage.
int UsageError(const QString& why);

int RunCall(const THostOptions& options);
int RunSeed(const THostOptions& options);
int RunPgSetup(const THostOptions& options);
int RunHelp();
} // namespace consolecommands
