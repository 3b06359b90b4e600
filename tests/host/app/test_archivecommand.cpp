// pxlm-host archive, run as the built program on SQLite and on the test cluster's PostgreSQL: the
// finished runs before the day leave the live table for an archive that export reads.
#include "hostprocess.h"
#include "pgconnection.h"
#include "pgtestdatabase.h"
#include "qmxml.h"
#include "recordset.h"
#include "sqliteconnection.h"

#include <QDate>
#include <functional>

namespace {

using TRun = THostRun;

// Binds `day` as the first parameter and reads the first column of the first row, so a statement
// passed here needs one placeholder, even if its condition has no use for a date.
qint64 Count(TDbConnection& db, const char* sql, const QString& day)
{
    auto stmt = db.Prepare(sql);
    stmt->BindText(1, day);
    EXPECT_TRUE(stmt->Step());
    return stmt->ColumnInt(0);
}

// State 0 is a run still going; any other state counts as finished.
constexpr const char* kOldFinished = "SELECT COUNT(*) FROM runs WHERE d_ywrq < ? AND l_zt <> 0";
constexpr const char* kOldRunning = "SELECT COUNT(*) FROM runs WHERE d_ywrq < ? AND l_zt = 0";
// The test `? <> ''` holds for any non-empty day and is there only to take the parameter that
// Count binds. What is counted is steps whose run is gone.
constexpr const char* kOrphanSteps = "SELECT COUNT(*) FROM run_steps s WHERE ? <> '' AND NOT "
                                     "EXISTS (SELECT 1 FROM runs r WHERE r.l_id = s.l_run)";
// The complement of kOldFinished: a run with a day and a state falls under exactly one of the two.
// The old running runs are among the kept ones.
constexpr const char* kKept = "SELECT COUNT(*) FROM runs WHERE d_ywrq >= ? OR l_zt = 0";

// The reset mark of the feed: a client holding a lower change number reads its list whole.
qint64 ResetMark(const TRun& r)
{
    std::shared_ptr<TRecordset> rs;
    QString error;
    EXPECT_TRUE(XmlToRecordSet(r.Out, rs, &error)) << error.toStdString() << r.Err.toStdString();
    // The mark is read from the first row. Without a record set the result is -1, and the
    // expectation above has already failed the test.
    return rs ? rs->ValueAt(0, rs->FieldIndex("l_reset")).toLongLong() : -1;
}

// Both database kinds go through the same check; the tests differ in how they prepare the data,
// which logins they use and how they count on the live side.
class TArchiveCommandTest : public THostProcessTest
{
protected:
    // Archives `db` before `day` into `archive` and checks what moved, what stayed and that
    // export reads the archive; `countLive` counts on the live database.
    // `reader` is a desktop's connection to the same database.
    void ArchiveAndCheck(const QString& db, const QString& reader,
                         const std::function<qint64(const char*)>& countLive,
                         const QString& archive, const QString& day)
    {
        // Both counts are taken before the command runs, as they are what the live table and the
        // archive are compared with afterwards.
        const qint64 oldFinished = countLive(kOldFinished);
        const qint64 kept = countLive(kKept);
        ASSERT_GT(oldFinished, 0);
        // Without an old running run, the later check of the kept runs could pass even if the
        // command took running runs as well.
        ASSERT_GT(countLive(kOldRunning), 0) << "the fixture has an old run still running";
        const qint64 lastBefore = ResetMark(Run({"--db", reader, "call", "PXLM_lastchange"}));

        const TRun r = Run({"--db", db, "archive", "--before", day, "--to", archive});
        ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_EQ(countLive(kOldFinished), 0);
        EXPECT_EQ(countLive(kOrphanSteps), 0) << "the steps of the runs that went go with them";
        EXPECT_EQ(countLive(kKept), kept) << "runs of later days and running runs stay";
        {
            // The block ends this connection before the program is run on the archive again.
            TSqliteConnection a(archive, false);
            EXPECT_EQ(Count(a, kOldFinished, day), oldFinished);
            EXPECT_EQ(Count(a, "SELECT COUNT(*) FROM runs WHERE d_ywrq >= ? OR l_zt = 0", day), 0);
            // An archive without any steps would also have no orphans, so the next check means
            // something only if steps did arrive.
            EXPECT_GT(Count(a, "SELECT COUNT(*) FROM run_steps WHERE ? <> ''", day), 0);
            EXPECT_EQ(Count(a, kOrphanSteps, day), 0);
        }
        EXPECT_GT(ResetMark(Run({"--db", reader, "call", "PXLM_lastchange"})), lastBefore)
            << "windows are told to read their lists whole";

        // The archive answers as the live database did, with the users and their grants.
        const QString book = FDir.filePath(QStringLiteral("old.xlsx"));
        // The archive holds nothing from `day` on, so ending the range at `day` matches the count
        // of runs before it. Funds 1 and 4 are the ones CountInArchive counts.
        const TRun exported = Run({"--db", archive, "--user", "1", "export", "--funds", "1,4",
                                   "--from", "2000-01-01", "--to", day, "--out", book});
        ASSERT_EQ(exported.Exit, 0) << exported.Err.toStdString();
        // It says how many runs it wrote.
        const QString said = QString::fromUtf8(exported.Out) + exported.Err;
        EXPECT_TRUE(said.contains(QStringLiteral("%1 条运行").arg(CountInArchive(archive, day))))
            << said.toStdString();

        // Again: nothing more to move, the archive keeps each run once.
        const TRun again = Run({"--db", db, "archive", "--before", day, "--to", archive});
        ASSERT_EQ(again.Exit, 0) << again.Err.toStdString();
        TSqliteConnection a(archive, false);
        // An equal count after the second pass shows that no run was added twice and none was
        // lost.
        EXPECT_EQ(Count(a, kOldFinished, day), oldFinished);
    }

    // An engine's run of that day with its steps, finished: it goes with its steps.
    void ReportFinishedRun(const QString& engine, const QString& day)
    {
        const TRun started =
            Run({"--db", engine, "run", "start", "--fund", "1", "--date", day, "--method", "2"});
        ASSERT_EQ(started.Exit, 0) << started.Err.toStdString();
        // `run start` prints the new run's id; the line end is trimmed so the id can be passed to
        // the next two commands.
        const QString id = QString::fromUtf8(started.Out).trimmed();
        ASSERT_EQ(Run({"--db", engine, "run", "step", id, "生成凭证"}).Exit, 0);
        ASSERT_EQ(Run({"--db", engine, "run", "finish", id, "--state", "1"}).Exit, 0);
    }

    static qint64 CountInArchive(const QString& archive, const QString& day)
    {
        TSqliteConnection a(archive, false);
        return Count(a, "SELECT COUNT(*) FROM runs WHERE d_ywrq < ? AND l_ztbh IN (1, 4)", day);
    }
};

TEST_F(TArchiveCommandTest, OnSqliteOldFinishedRunsMoveToAnArchiveExportReads)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const QString day = QDate::currentDate().addDays(-60).toString(Qt::ISODate);
    const QString old = QDate::currentDate().addDays(-90).toString(Qt::ISODate);
    // This run is never finished: it is the old running run that ArchiveAndCheck requires. At 90
    // days back it lies 30 days before the cut-off.
    ASSERT_EQ(
        Run({"--db", FDb, "run", "start", "--fund", "4", "--date", old, "--method", "2"}).Exit, 0);
    ReportFinishedRun(FDb, old);
    const QString archive = FDir.filePath(QStringLiteral("archive.sqlite"));
    ArchiveAndCheck(
        FDb, FDb,
        [&](const char* sql) {
            // Each count opens its own connection, so the test holds none on the live file while
            // the program works on it.
            TSqliteConnection live(FDb, false);
            return Count(live, sql, day);
        },
        archive, day);
}

TEST_F(TArchiveCommandTest, BadUsageAndTheLiveFileAsItsOwnArchiveExitWithTwo)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    // In order: no day, no archive, a day that is not in the calendar, two ways of giving the day
    // at once, an age of zero, and the live database as the target.
    const QStringList cases[] = {
        {"archive", "--to", "x.sqlite"},
        {"archive", "--before", "2026-01-01"},
        {"archive", "--before", "2026-02-30", "--to", "x.sqlite"},
        {"archive", "--before", "2026-01-01", "--older-than", "30", "--to", "x.sqlite"},
        {"archive", "--older-than", "0", "--to", "x.sqlite"},
        {"archive", "--before", "2026-01-01", "--to", FDb},
    };
    for (const QStringList& args : cases) {
        const TRun r = Run(QStringList{"--db", FDb} + args);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
}

TEST_F(TArchiveCommandTest, OnPostgresOldFinishedRunsMoveToAnArchiveExportReads)
{
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run, PostgreSQL "
                        "cases skipped (run the tests through scripts/with-pg.sh)";
    // The process id keeps test programs running at the same time apart, and adds only digits, as
    // FreshDatabase requires.
    const QString name = QStringLiteral("pxlm_ar%1").arg(QCoreApplication::applicationPid());
    const QString db = FreshDatabase(cluster, name);
    ASSERT_EQ(Run({"--db", db, "pg-setup"}).Exit, 0);
    const QString day = QDate::currentDate().addDays(-60).toString(Qt::ISODate);
    const QString old = QDate::currentDate().addDays(-90).toString(Qt::ISODate);
    // The engine's login reports the runs, the connection without a user archives and counts, and
    // pxlm_u1 reads the feed as a desktop does.
    ASSERT_EQ(Run({"--db", db + " user=pxlm_e1", "run", "start", "--fund", "4", "--date", old,
                   "--method", "2"})
                  .Exit,
              0);
    ReportFinishedRun(db + " user=pxlm_e1", old);
    TPgConnection admin(db);
    ArchiveAndCheck(
        db, db + " user=pxlm_u1", [&](const char* sql) { return Count(admin, sql, day); },
        FDir.filePath(QStringLiteral("archive.sqlite")), day);
    // A failed assertion inside ArchiveAndCheck returns only from that method, so the database is
    // still dropped. `admin` is still connected here; the FORCE option ends its session.
    DropDatabase(cluster, name);
}

} // namespace
