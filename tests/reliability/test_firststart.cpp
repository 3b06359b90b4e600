// The first start without --db creates the default database and fills it with the demo data:
// killed at random moments or on a full disk it leaves no database or a whole one, never the
// schema without users; a default database that has the schema and no users (as older versions
// left one) is filled at the next start.
#include "pxlmserver.h"
#include "reliabilityfixture.h"
#include "smalldisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>

using namespace reliability;

namespace {

constexpr unsigned kSeed = 20261225;

struct TStart
{
    int Exit = -1;
    QString Err;
};

class TFirstStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.filePath("data");
        FFolder = FData + "/pxlm";
        ASSERT_TRUE(QDir().mkpath(FFolder));
        FDb = FFolder + "/pxlm.sqlite";
    }
    // pxlm-host without --db, as a user's first start; killed after `ms` unless negative.
    TStart Start(int ms = -1)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", FData);
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(Program("pxlm-host"), {"call", "Host_UserAccounts"});
        EXPECT_TRUE(p.waitForStarted(10000));
        if (ms >= 0 && !p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(10000);
            return {};
        }
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The users of the database, or -1 when it cannot be read or fails its integrity check.
    int Users()
    {
        sqlite3* db = nullptr;
        int users = -1;
        if (sqlite3_open_v2(FDb.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok") {
                sqlite3_finalize(stmt);
                stmt = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM users", -1, &stmt, nullptr) ==
                        SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW)
                    users = sqlite3_column_int(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return users;
    }
    QStringList Entries() const
    {
        return QDir(FFolder).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir FDir;
    QString FData, FFolder, FDb;
};

} // namespace

TEST_F(TFirstStart, KilledFirstStartsLeaveNoDatabaseOrAWholeOne)
{
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Start().Exit, 0);
    const int took = int(std::max<qint64>(timer.elapsed(), 50));
    ASSERT_GT(Users(), 0);
    std::mt19937 rng(kSeed);
    constexpr int kTrials = 30;
    int whole = 0, none = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Every trial is a first start.
        for (const QString& name : Entries())
            QFile::remove(FFolder + '/' + name);
        Start(int(rng() % unsigned(took * 3 / 2)));
        if (!QFile::exists(FDb)) {
            ++none;
            continue;
        }
        const int users = Users();
        ASSERT_GT(users, 0) << "trial " << trial << ": a database without users";
        ++whole;
    }
    // After the last kill the next start goes through.
    const TStart last = Start();
    EXPECT_EQ(last.Exit, 0) << last.Err.toStdString();
    EXPECT_GT(Users(), 0);
    std::printf("first start: %d kills over a %d ms start (seed %u): %d left no database, %d a "
                "whole one, 0 a database without users\n",
                kTrials, took, kSeed, none, whole);
    EXPECT_GT(none, 0);
}

TEST_F(TFirstStart, AFullDiskLeavesNoDatabaseAndTheNextStartCreatesIt)
{
    {
        TSmallDisk disk(FFolder, "size=1m"); // less than the demo data takes
        if (!disk.Mounted())
            GTEST_SKIP() << "no tmpfs (not allowed to mount)";
        const TStart full = Start();
        EXPECT_EQ(full.Exit, 1);
        EXPECT_TRUE(full.Err.contains("pxlm.sqlite：磁盘已满")) << full.Err.toStdString();
        EXPECT_EQ(Entries(), QStringList()) << "a database or a part of one was left";
        std::printf("first start on a full disk: \"%s\", nothing left\n",
                    qPrintable(full.Err.trimmed()));
    }
    // With room again, the next start creates and fills it.
    const TStart next = Start();
    EXPECT_EQ(next.Exit, 0) << next.Err.toStdString();
    EXPECT_GT(Users(), 0);
}

TEST_F(TFirstStart, ADefaultDatabaseWithTheSchemaAndNoUsersIsFilledAtTheNextStart)
{
    TPxlmServer::OpenSqlite(FDb); // the schema only
    ASSERT_EQ(Users(), 0);
    const TStart start = Start();
    EXPECT_EQ(start.Exit, 0) << start.Err.toStdString();
    EXPECT_GT(Users(), 0);
}
