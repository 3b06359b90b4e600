// The SQLite file itself in trouble: bit-flipped, deleted or replaced under an open server,
// read-only, and a seed into a new file on a full disk; and pxlm-host check, which looks it over.
// Whatever happens, a call either answers from a sound file or says which file is the trouble and
// what to do, in Chinese; never a short list as if it were whole.
#include "pgconnection.h"
#include "qmxml.h"
#include "recordset.h"
#include "reliabilityfixture.h"
#include "serverstartup.h"
#include "smalldisk.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sys/mount.h>
#include <unistd.h>

using namespace reliability;

namespace {

using TRun = THostRun;

// Every run of the demo data's account sets and days.
QString AllRuns()
{
    // The call takes its account sets as one comma-separated list, so the ids 1 to 60 are spelled
    // out.
    QStringList funds;
    for (int i = 1; i <= 60; ++i)
        funds << QString::number(i);
    // The window moves with the clock, from 130 days back up to today. An expected row count
    // therefore has to come from a call made in the same test, not from a constant.
    const QDate today = QDate::currentDate();
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                          "<sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(funds.join(u','), today.addDays(-130).toString(Qt::ISODate),
             today.toString(Qt::ISODate));
}

// Gives -1 for an answer that does not parse, so that a broken answer is told apart from an empty
// list, which gives 0.
int RowCount(const QByteArray& answer)
{
    std::shared_ptr<TRecordset> rs;
    return XmlToRecordSet(answer, rs) && rs ? rs->RecordCount() : -1;
}

// Each test works in a temporary folder of its own, which goes away with the fixture. FDb is only
// a path there: no database exists until the test seeds one.
class DamagedFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FDb = QDir(FDir.path()).absoluteFilePath("pxlm.sqlite");
    }
    // A seeded file at `path` with one more run of today on account set 1; its id.
    qint64 SeedWithRun(const QString& path)
    {
        // EXPECT and not ASSERT here: a gtest ASSERT returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_EQ(Host({"--db", path, "seed"}).Exit, 0);
        const TRun r = Host({"--db", path, "run", "start", "--fund", "1", "--date",
                             QDate::currentDate().toString(Qt::ISODate), "--method", "2"});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        return r.Out.trimmed().toLongLong();
    }
    // False has two meanings: the call failed, or it succeeded and the run is not in the list. A
    // caller that expects false has to look at `message` to know which one it got.
    static bool Lists(TPxlmServer& server, qint64 run, QString& message)
    {
        QByteArray answer;
        if (server.Call("PXLM_list", AllRuns(), answer, message) < 0)
            return false;
        // The closing quote belongs to the search text: without it run 12 would also be found in
        // l_id="123".
        return answer.contains(QByteArray("l_id=\"") + QByteArray::number(run) + '"');
    }
    QTemporaryDir FDir;
    QString FDb;
};

TEST_F(DamagedFilesTest, BitFlippedFilesStopTheListNamingTheFileOrGiveItWhole)
{
    ASSERT_EQ(Host({"--db", FDb, "seed"}).Exit, 0);
    const TRun whole = Host({"--db", FDb, "call", "PXLM_list", AllRuns()});
    ASSERT_EQ(whole.Exit, 0) << whole.Err.toStdString();
    const int rows = RowCount(whole.Out);
    // The row count of the undamaged file is the measure for all trials. The lower bound makes
    // sure that the list is long enough for a shortened one to show.
    ASSERT_GT(rows, 10000);
    const QByteArray clean = ReadAll(FDb);
    const QString damaged = FDir.filePath("damaged.sqlite");

    // The fixed seed repeats the same draws for a file of the same size, so a failing trial can be
    // run again.
    std::mt19937 rng(20270105);
    int refused = 0, intact = 0, flagged = 0;
    constexpr int kTrials = 40;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Starts from the clean bytes each time: a trial has exactly one flipped bit, and damage
        // does not add up over the trials.
        QByteArray bytes = clean;
        // The first 100 bytes are SQLite's file header and are left out; the flips go into the
        // pages' contents behind it.
        const qsizetype at = std::uniform_int_distribution<qsizetype>(100, bytes.size() - 1)(rng);
        // XOR with a single set bit changes just that bit: with bit 3 drawn, the mask is 8 and a
        // byte 0x41 becomes 0x49.
        bytes[at] = char(bytes[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
        ASSERT_TRUE(WriteAll(damaged, bytes));
        const TRun list = Host({"--db", damaged, "call", "PXLM_list", AllRuns()});
        const TRun check = Host({"--db", damaged, "check"});
        // Counted for whole lists too: check may find damage in a part of the file that the list
        // did not read. The reverse, a refused list that check passes, fails below.
        flagged += check.Exit != 0;
        if (list.Exit == 0) {
            ++intact;
            EXPECT_EQ(RowCount(list.Out), rows) << "byte " << at << ": a short list as a whole one";
            continue;
        }
        ++refused;
        EXPECT_EQ(list.Exit, 1);
        // The message has to say that the file is damaged (已损坏), give its path and mention the
        // backup (备份).
        EXPECT_TRUE(list.Err.contains("已损坏") && list.Err.contains(damaged) &&
                    list.Err.contains("备份"))
            << "byte " << at << ": " << list.Err.toStdString();
        EXPECT_NE(check.Exit, 0) << "byte " << at << ": check found nothing the list met";
        EXPECT_TRUE(QString::fromUtf8(check.Out).contains("异常")) << check.Out.toStdString();
    }
    std::printf("%d bit flips: %d lists refused naming the file, %d whole; check flagged %d\n",
                kTrials, refused, intact, flagged);
    // Without a single refusal the checks of the error message would never have run, and the test
    // would pass without showing anything.
    EXPECT_GT(refused, 0);
}

TEST_F(DamagedFilesTest, CheckSaysEachFindingOnALineAndExitsZeroOnlyWhenAllIsWell)
{
    ASSERT_EQ(Host({"--db", FDb, "seed"}).Exit, 0);
    const TRun good = Host({"--db", FDb, "check"});
    EXPECT_EQ(good.Exit, 0) << good.Out.toStdString();
    const QStringList lines = QString::fromUtf8(good.Out).split(u'\n', Qt::SkipEmptyParts);
    // Keeps the loop below from passing on empty output.
    EXPECT_GE(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("正常　")) << line.toStdString();
    EXPECT_TRUE(good.Out.contains("完整性检查通过"));

    const QString missing = FDir.filePath("missing.sqlite");
    const TRun none = Host({"--db", missing, "check"});
    EXPECT_EQ(none.Exit, 1);
    EXPECT_TRUE(QString::fromUtf8(none.Out).contains("异常　数据库文件 " + missing + " 不存在"))
        << none.Out.toStdString();
    // SQLite creates a missing file by default when it opens one, so check has to find out that
    // the file is absent without opening it that way.
    EXPECT_FALSE(QFile::exists(missing)) << "check created the file it looked for";

    // The value is the start of a key=value connection string, to which dbname and user are
    // appended. Without it the test is reported as skipped, but the SQLite part above has already
    // run.
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG is not set: the PostgreSQL checks are not tried";
    const QString pxlm = cluster + " dbname=pxlm"; // the database the script set up
    const TRun pg = Host({"--db", pxlm, "check"});
    EXPECT_EQ(pg.Exit, 0) << pg.Out.toStdString() << pg.Err.toStdString();
    const QString out = QString::fromUtf8(pg.Out);
    EXPECT_TRUE(out.contains("数据库结构版本") && out.contains("pxlm_engine") &&
                out.contains("可登录的数据库角色"))
        << out.toStdString();
    // An engine role reads no table: the schema's version is out of its reach, and check says so.
    const TRun engine = Host({"--db", pxlm + " user=pxlm_e1", "check"});
    EXPECT_EQ(engine.Exit, 1);
    EXPECT_TRUE(QString::fromUtf8(engine.Out).contains("异常　无法读出数据库结构版本"))
        << engine.Out.toStdString();
}

TEST_F(DamagedFilesTest, AFileDeletedUnderAnOpenServerIsSaidAndOneRestoredByCopyIsOpenedAgain)
{
    const QString backup = FDir.filePath("backup.sqlite");
    const QString other = FDir.filePath("other.sqlite");
    SeedWithRun(FDb);
    // Both files are seeded alike and so number their runs alike. If SeedWithRun returns 900, the
    // extra run started next in the backup gets 901, an id that the open file does not have.
    const qint64 restoredRun = SeedWithRun(backup) + 1;
    // The backup gets one run more than the open file will ever have.
    ASSERT_EQ(Host({"--db", backup, "run", "start", "--fund", "1", "--date",
                    QDate::currentDate().toString(Qt::ISODate), "--method", "2"})
                  .Exit,
              0);
    const qint64 otherRun = SeedWithRun(other);

    QString error;
    // This one server object lives through the deletion, the copy and the replacement below,
    // without a second Open or LogIn.
    auto server = serverstartup::Open(FDb, serverstartup::TOpenMode::Existing, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->LogIn("1", error)) << error.toStdString();
    QString message;
    ASSERT_FALSE(Lists(*server, restoredRun, message)) << message.toStdString();
    // An empty message shows that the run is really absent and that the call did not fail.
    ASSERT_TRUE(message.isEmpty()) << message.toStdString();

    // On Unix a deleted file stays readable through a handle that is already open, so the server
    // could go on answering from it. It has to notice that the path is gone.
    ASSERT_TRUE(QFile::remove(FDb));
    QByteArray answer;
    EXPECT_LT(server->Call("PXLM_lastchange", {}, answer, message), 0);
    EXPECT_TRUE(message.contains("数据库文件 " + FDb + " 已不存在")) << message.toStdString();
    // Neither failed call may leave a new file at the path: QFile::copy does not overwrite, so the
    // copy below would fail.
    EXPECT_LT(server->Call("UserDefaultGet", "<Param module=\"ckyw_1\" key=\"GroupOrder\"/>",
                           answer, message),
              0);

    // Restored by copy: the next call reads the restored file.
    ASSERT_TRUE(QFile::copy(backup, FDb));
    EXPECT_TRUE(Lists(*server, restoredRun, message)) << message.toStdString();

    // Replaced by another file moved over it.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(FDb).constData()),
              0);
    EXPECT_TRUE(Lists(*server, otherRun, message)) << message.toStdString();
    // This is the check that tells the files apart: the run numbered one higher exists only in the
    // restored copy, so finding it would mean that the old file is still being read.
    EXPECT_FALSE(Lists(*server, restoredRun, message)) << message.toStdString();
}

TEST_F(DamagedFilesTest, AReadOnlyDatabaseSaysSoInChineseWithTheFile)
{
    const QString folder = FDir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The default size of 256 KiB would not hold the demo data, which has to fit here.
    TSmallDisk disk(folder, "size=16m");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs (not allowed to mount): a read-only disk cannot be made";
    const QString db = folder + "/pxlm.sqlite";
    // Seeding comes before the remount and in a process that has ended: Linux refuses to make a
    // file system read-only while a file on it is open for writing.
    ASSERT_EQ(Host({"--db", db, "seed"}).Exit, 0);
    // A disk mounted read-only (a share given for reading, a backup medium): the file opens for
    // reading only.
    ASSERT_EQ(mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr),
              0);
    QString error;
    auto server = serverstartup::Open(db, serverstartup::TOpenMode::Existing, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->LogIn("1", error)) << error.toStdString();
    QByteArray answer;
    QString message;
    EXPECT_LT(server->Call("UserDefaultSetPub",
                           "<Param module=\"ckyw_1\" key=\"Layout\" value=\"{}\"/>", answer,
                           message),
              0);
    EXPECT_TRUE(message.contains("数据库文件 " + db + " 只能读、不能写")) << message.toStdString();
    // Reading goes on.
    EXPECT_EQ(server->Call("PXLM_lastchange", {}, answer, message), 0) << message.toStdString();
    const TRun check = Host({"--db", db, "check"});
    EXPECT_EQ(check.Exit, 1);
    EXPECT_TRUE(
        QString::fromUtf8(check.Out).contains("异常　数据库文件 " + db + " 或其所在文件夹不可写"))
        << check.Out.toStdString();
    // The server lets go of the database before the disk is made writable again. When an ASSERT
    // above ends the test early, this remount is skipped and the destructor of `disk` still
    // unmounts it.
    server.reset();
    mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr);
}

TEST_F(DamagedFilesTest, SeedIntoANewFileOnAFullDiskLeavesNoFileAndSaysSo)
{
    const QString folder = FDir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    TSmallDisk disk(folder, "size=1m"); // less than the demo data takes
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs (not allowed to mount)";
    const QString db = folder + "/new.sqlite";
    const TRun seed = Host({"--db", db, "seed"});
    EXPECT_EQ(seed.Exit, 1);
    EXPECT_TRUE(seed.Err.contains(db + "：磁盘已满，没有留下数据库文件")) << seed.Err.toStdString();
    // Hidden files are listed too, so a temporary file with a leading dot or a journal beside the
    // database also counts as something left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "a database or a part of one was left";
    std::printf("seed into a new file on a full disk: \"%s\"\n", qPrintable(seed.Err.trimmed()));
}

} // namespace
