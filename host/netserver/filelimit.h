#pragma once
// The open files a server process may hold. Every connection is a descriptor, and so is each
// connection of the pool; a soft limit below what max_connections asks for (systemd gives a
// service 1,024 unless its unit says otherwise) leaves the connections above it waiting
// unanswered in the listen queue. The server raises its soft limit as far as the hard limit
// lets it and says so when that is not far enough.
#include <QString>
#include <QtGlobal>

struct TFileLimit
{
    qint64 Soft = 0;   // the soft limit in force after the raise
    qint64 Hard = 0;   // the hard limit (what the unit's LimitNOFILE or ulimit -Hn give)
    qint64 Needed = 0; // what the configuration may hold open
    bool Enough() const { return Soft >= Needed; }
};

namespace filelimit {

// Descriptors beyond the connections and the pool: the listening socket, the log, the change
// watcher's connection, the libraries' own files.
inline constexpr qint64 kMargin = 64;

// Raises this process's soft limit of open files to `needed` (or to the hard limit when that is
// lower); never lowers it. The limits as they stand afterwards.
TFileLimit Raise(qint64 needed);

// The warning for a limit that is not enough (empty when it is).
QString Warning(const TFileLimit& limit, int maxConnections);

} // namespace filelimit
