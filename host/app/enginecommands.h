#pragma once
// The engine's console commands: `run start|step|finish` report one step of a run as the
// bookkeeping engine would, `simulate` stands in for the engine until stopped. Both connect as
// an engine (on PostgreSQL a role in pxlm_engine; no user logs in) and give the exit codes of
// `call`.
#include "hostoptions.h"

#include <QString>

namespace enginecommands {
int RunReport(const THostOptions& options);
int RunSimulate(const THostOptions& options);
// `engine start|renew|stop`: an engine's session from a script.
int RunEngine(const THostOptions& options);
// `site-settings`: shows and writes the site's settings.
int RunSiteSettings(const THostOptions& options);
// pg-setup with its site-setting options; the exit code, *error on failure.
int RunPgSetupWithSettings(const THostOptions& options, QStringList& log, QString* error);
// Their part of --help.
QString EngineUsage();
} // namespace enginecommands
