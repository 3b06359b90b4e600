#pragma once
// pxlm-host archive: finished runs of business dates before a day leave the live database for an
// archive file that every command (export among them) reads with --db.
#include "hostoptions.h"

#include <QString>

namespace archivecommand {
int RunArchive(const THostOptions& options);
QString ArchiveUsage();
} // namespace archivecommand
