// The database underneath: schema versions, demo data, and two desktops on one file.
#include "schema.h"
#include "serverfixture.h"
#include "sqliteconnection.h"

#include <QFile>

namespace {

TEST(Schema, MigratesOnceAndRefusesANewerDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.sqlite");
    {
        // The inner block closes this connection before the server opens the same file. The folder
        // is declared outside it and so outlives both.
        TSqliteConnection db(path);
        // Migrate returns the version it found, not the one it leaves behind: 0 for a new file,
        // then the current version on the second call, which has nothing left to do.
        EXPECT_EQ(pxlmschema::Migrate(db), 0);
        EXPECT_EQ(pxlmschema::Migrate(db), pxlmschema::CurrentVersion());
        EXPECT_EQ(pxlmschema::DatabaseVersion(db), pxlmschema::CurrentVersion());
        // The extra row makes the file look as if a later program had migrated it.
        db.ExecScript("INSERT INTO pxlm_schema (l_version) VALUES (999)");
    }
    // The message is checked as well as the type: it has to name the version found, 999. Reaching
    // the line after the constructor is itself a failure.
    try {
        TPxlmServer server(std::make_unique<TSqliteConnection>(path));
        ADD_FAILURE() << "a newer schema was opened";
    } catch (const TDbError& e) {
        EXPECT_TRUE(e.Message().contains("999"));
    }
}

TEST(Schema, ANonDatabaseFileIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("not.sqlite");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite would take an empty file for a new database, so the file needs content without a
    // valid header. SQLite reads the header only when the first statement needs it, so the error
    // comes after the open call itself.
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_THROW(TPxlmServer::OpenSqlite(path), TDbError);
}

TEST(DemoData, HasEveryKindOfRowInRealisticVolume)
{
    QTemporaryDir dir;
    auto server = TPxlmServer::OpenSqlite(dir.filePath("d.sqlite"));
    demodata::Seed(server->Db()); // the default volume and today's date
    demodata::Seed(server->Db()); // seeding again replaces, never adds
    // The check inside only records a failure, so the remaining queries still run.
    auto scalar = [&](const char* sql) {
        auto stmt = server->Db().Prepare(sql);
        EXPECT_TRUE(stmt->Step());
        return stmt->ColumnInt(0);
    };
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM account_sets"), 40);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 3);
    const qint64 runs = scalar("SELECT COUNT(*) FROM runs");
    EXPECT_GT(runs, 15000);
    EXPECT_LT(runs, 25000);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT l_zzfs) FROM runs"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT l_zt) FROM runs"), 3);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT d_ywrq) FROM runs"), 120);
    // A comparison with null is not true in SQL, so a run lacking one of the two times is not
    // counted here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM runs WHERE d_kszxrq > d_jszxrq"), 0);
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM runs r JOIN account_sets a ON a.l_id = r.l_ztbh "
               "WHERE a.vc_ztlx = '3' OR (a.d_destory IS NOT NULL AND r.d_ywrq > a.d_destory)"),
        0)
        << "no runs on group nodes or after an account set was wound up";
}

// Seeded in the morning, late in the evening, just after midnight and at the current time: no
// run starts or ends after the moment of seeding, and the day of seeding still has runs (some of
// them over, once the morning has come).
TEST(DemoData, NoRunStartsOrEndsAfterTheMomentOfSeeding)
{
    const QDate day(2026, 6, 10);
    // The last entry is an invalid date-time and stands for the current time: the options then
    // keep their own defaults for day and moment.
    const QDateTime moments[] = {QDateTime(day, QTime(9, 30)), QDateTime(day, QTime(23, 50)),
                                 QDateTime(day, QTime(0, 10)), QDateTime()};
    for (const QDateTime& moment : moments) {
        SCOPED_TRACE(moment.isValid() ? moment.toString(Qt::ISODate).toStdString() : "now");
        QTemporaryDir dir;
        auto server = TPxlmServer::OpenSqlite(dir.filePath("d.sqlite"));
        TDemoOptions options;
        options.Days = 10;
        options.RunCount = 2000;
        if (moment.isValid()) {
            options.Today = moment.date();
            options.Now = moment;
        }
        demodata::Seed(server->Db(), options);
        // For the current time the clock is read after seeding. Read before it, a run ending in
        // between would wrongly count as later than the seeding.
        const QDateTime seeded = moment.isValid() ? moment : QDateTime::currentDateTime();
        // Year to second in fixed width makes text order the same as time order, which the
        // comparisons in SQL rely on.
        const QByteArray at = seeded.toString("yyyy-MM-ddTHH:mm:ss").toLatin1();
        auto count = [&](const char* where) {
            auto stmt =
                server->Db().Prepare(std::string("SELECT COUNT(*) FROM runs WHERE ") + where);
            // The numbered parameter is bound once even where a condition uses it twice. The bound
            // view points into the text above, which outlives the statement.
            stmt->BindText(1, std::string_view(at.constData(), size_t(at.size())));
            EXPECT_TRUE(stmt->Step());
            return stmt->ColumnInt(0);
        };
        EXPECT_EQ(count("d_kszxrq > ?1 OR d_jszxrq > ?1"), 0);
        EXPECT_GT(count("d_ywrq = substr(?1, 1, 10)"), 0) << "runs of the day of seeding";
        // At 00:10 no run of the day need be over yet, so this is checked only from six o'clock
        // on.
        if (seeded.time() >= QTime(6, 0)) {
            EXPECT_GT(count("d_ywrq = substr(?1, 1, 10) AND l_zt <> 0"), 0) << "some of them over";
        }
        // Runs of the day before may still be going. Seeded on 2026-06-10, the limit is
        // 2026-06-09, and only a running one dated 06-08 or earlier would count.
        EXPECT_EQ(count("l_zt = 0 AND d_ywrq < date(substr(?1, 1, 10), '-1 day')"), 0)
            << "nothing left running from the days before";
    }
}

} // namespace
