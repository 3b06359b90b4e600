/*
 * Prepares the shared run data for either database: FillBenchRuns seeds whatever connection it is
 * given, and PgBenchRuns calls it once the PostgreSQL database and its schema exist.
 */
#include "benchruns.h"

#include "demodata.h"
#include "pgconnection.h"
#include "pgsetup.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

QString BenchRunsPath(const QTemporaryDir& dir)
{
    return qEnvironmentVariable("PXLM_BENCH_DB", dir.filePath(QStringLiteral("bench.sqlite")));
}

bool FillBenchRuns(TDbConnection& db)
{
    auto count = db.Prepare("SELECT COUNT(*) FROM runs");
    if (count->Step() && count->ColumnInt(0) >= 990000)
        return false;
    // Releases the finished count, so that no read statement stays open on the connection while
    // the seeding writes.
    count.reset();
    TDemoOptions options;
    options.Today = kBenchToday;
    options.Days = 1500;
    options.RunCount = 1000000;
    const auto t0 = std::chrono::steady_clock::now();
    demodata::Seed(db, options);
    std::fprintf(stderr, "database of %d runs seeded in %.1f s\n", options.RunCount,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return true;
}

QString DemoFundIds()
{
    QStringList ids;
    // Leaves 37 of the 40 ids, so the text runs "...,24,26,...".
    for (int id = 1; id <= 40; ++id)
        if (id != 25 && id != 30 && id != 34)
            ids << QString::number(id);
    return ids.join(u',');
}

QString PgBenchRuns(const QString& cluster, QString* error)
{
    const QString admin = cluster + QStringLiteral(" dbname=pxlm_bench");
    try {
        {
            // CREATE DATABASE needs a connection to a database that already exists, so this one
            // lasts only for the block.
            TPgConnection c(cluster);
            auto exists = c.Prepare("SELECT COUNT(*) FROM pg_database WHERE datname = ?");
            exists->BindText(1, std::string_view("pxlm_bench"));
            if (exists->Step() && exists->ColumnInt(0) == 0)
                c.ExecScript("CREATE DATABASE pxlm_bench");
        }
        TPgConnection db(admin);
        QStringList log;
        pgsetup::Setup(db, log);
        pgsetup::ActAsOwner(db);
        // Fresh planner statistics are needed only after a bulk fill; a database already filled
        // skips both steps.
        if (FillBenchRuns(db))
            db.ExecScript("ANALYZE");
    } catch (const TDbError& e) {
        if (error)
            *error = e.Message();
        return {};
    }
    // In a libpq connection string the last value of a repeated keyword counts, so this user
    // replaces one given in `cluster`.
    return admin + QStringLiteral(" user=") + pgsetup::DesktopRole(QStringLiteral("1"));
}
