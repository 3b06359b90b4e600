#pragma once
// The engines' leases and what hangs on them, as the SQLite side writes them (on PostgreSQL the
// owner's functions engine_touch, engine_end_runs, engine_start and run_start do the same). An
// engine holds a lease under its name; every report and every renewal moves it on by the site's
// lease time. Past the lease's end plus the site's grace the engine counts as lost: its running
// runs are shown as 疑似中断 until an engine start ends them as failed.
#include "dbconnection.h"

#include <QString>

namespace engineleases {

inline constexpr const char* kLostText = "做账中断：引擎已失联";
inline constexpr const char* kStoppedText = "做账中断：引擎已停止";
inline constexpr int kMaxNameLength = 100;

// The site settings (table site_settings) and their defaults, in seconds.
inline constexpr const char* kLeaseKey = "engine_lease_seconds";
inline constexpr const char* kLostKey = "engine_lost_seconds";
inline constexpr const char* kLateMinKey = "late_min_seconds";
qint64 SiteSeconds(TDbConnection& db, const char* key);
qint64 DefaultSeconds(const char* key);
// Whether `key` is one of them.
bool IsSiteKey(const QString& key);
// Writes one (an administrator's connection; on PostgreSQL acting as the owner).
void SetSiteSeconds(TDbConnection& db, const char* key, qint64 seconds);
// The console options that name them: --engine-lease, --engine-lost, --late-min.
struct TSiteOption
{
    const char* Option;
    const char* Key;
};
inline constexpr TSiteOption kSiteOptions[] = {
    {"--engine-lease", kLeaseKey}, {"--engine-lost", kLostKey}, {"--late-min", kLateMinKey}};

// A stored time moved by `seconds` (wall-clock arithmetic, as the times are stored).
QString AddSeconds(const QString& time, qint64 seconds);
// Seconds from one stored time to another; 0 when either is no time.
qint64 SecondsBetween(const QString& from, const QString& to);

// The refusal of a name no engine may have; empty when it is a good one.
QString BadName(const QString& name);

// Moves the engine's lease on from now; its length.
qint64 Touch(TDbConnection& db, const QString& name, const QString& now);
// Ends the engine's running runs as failed with `text`, each a change of its own; how many.
int EndRuns(TDbConnection& db, const QString& name, const QString& text, const QString& now);
// Ends the runs of every other engine lost before `now`, and forgets lost engines that have
// nothing left running; how many runs.
int Sweep(TDbConnection& db, const QString& except, const QString& now);
// The sweep of a server holding no lease of its own (pxlm-server, every so often): the runs of
// every engine lost before now are ended, on either product, in the caller's write transaction;
// how many.
int SweepLost(TDbConnection& db);
// Keeps a report of a run as its next step.
void KeepStep(TDbConnection& db, qint64 run, const QString& text, const QString& time,
              qint64 state);
// When a run of the account set that starts at `start` counts as late: after the longer of the
// site's minimum and the 90th percentile of the account set's last 30 successful durations.
QString LateAt(TDbConnection& db, qint64 accountSet, const QString& start);

} // namespace engineleases
