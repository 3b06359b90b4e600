#pragma once
// The database of runs that the benches of the server, the export and the memory share:
// 1,000,000 runs of the demo's account sets over the 1,500 days up to kBenchToday. A SQLite file
// at PXLM_BENCH_DB is kept between runs and filled only while it has fewer runs.
#include "dbconnection.h"

#include <QDate>
#include <QString>

class QTemporaryDir;

inline const QDate kBenchToday(2026, 12, 22);

// Every account set of the demo data that is no group node, as the FundID parameter lists them.
QString DemoFundIds();

// PXLM_BENCH_DB, or a file in `dir`.
QString BenchRunsPath(const QTemporaryDir& dir);
// Fills `db` unless it holds 990,000 runs or more already, saying on stderr how long it took;
// true when it filled.
bool FillBenchRuns(TDbConnection& db);

// The same runs on PostgreSQL: the database pxlm_bench on the cluster whose administrator
// `cluster` names (PXLM_TEST_PG of scripts/with-pg.sh), created, set up and filled on first use.
// Gives the connection string of user 1's desktop role, or an empty text with *error.
QString PgBenchRuns(const QString& cluster, QString* error);
