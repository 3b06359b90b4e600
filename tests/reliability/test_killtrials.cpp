// kill -9 at random moments while a process writes the ini file, the settings store and a
// workbook: afterwards each is the old or the new content, never half, and the database passes
// its integrity check. The random moments come from a fixed seed (printed), so a failing trial
// can be run again.
#include "demodata.h"
#include "pxlmserver.h"
#include "qmini.h"
#include "qmxml.h"
#include "reliabilityfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>

using namespace reliability;

namespace {

// Each trial starts a writing process, kills it after a random delay and checks what is on disk
// before the next trial starts. RunAndKill does the starting and killing for all three tests, and
// each test draws its delays from its own generator, seeded at a fixed distance from kSeed. What
// was read after one kill is carried into the next trial: the ini and store tests take the last
// generation as a lower bound, the export test takes the last bytes as the accepted old file.
// Nothing is restored between trials, so damage in one would carry into those after it.
constexpr unsigned kSeed = 20261222;

// Starts `program`, lets it run for `ms` (from its start, or from its first "ready" line), then
// kills it with SIGKILL.
void RunAndKill(const QString& program, const QStringList& args, int ms, bool afterReady,
                const QStringList& env = {})
{
    QProcess p;
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The value is everything after the first '=', so "A=b=c" sets A to "b=c". The pairs are
        // added to the inherited environment because setProcessEnvironment replaces it whole.
        for (const QString& kv : env)
            e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        p.setProcessEnvironment(e);
    }
    // Only the error channel is forwarded; standard output stays a pipe, which waitForReadyRead
    // needs to notice the "ready" line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // In a helper, ASSERT leaves only the helper: the calling trial goes on to its own checks even
    // when the program did not start.
    ASSERT_TRUE(p.waitForStarted(10000)) << program.toStdString();
    if (afterReady)
        p.waitForReadyRead(10000);
    QThread::msleep(ms);
    // SIGKILL gives the process no chance to clean up. Waiting for its end matters as much: the
    // caller reads the files next, and nothing may still be writing them.
    p.kill();
    p.waitForFinished(10000);
}

// Files left beside `file` by writes that were cut off.
int Leftovers(const QString& folder, const QStringList& keep)
{
    int n = 0;
    // Hidden entries and folders count too. Names starting with pxlm.sqlite do not, which covers
    // the journal files SQLite keeps beside the database.
    for (const QString& name :
         QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!keep.contains(name) && !name.startsWith(QLatin1String("pxlm.sqlite")))
            ++n;
    return n;
}

// Only the payload depends on `gen`. Comparing the whole file with this text therefore also shows
// that the comment, the other section, the quotes and the non-ASCII characters survived.
QString IniText(int gen)
{
    return QStringLiteral(
               "; kept by hand\n[Keep]\nKept=账套 \"quoted\" = kept\n\n[PXLM]\nPayload=") +
           IniPayload(gen) + u'\n';
}

} // namespace

TEST(KillTrials, IniFileIsAlwaysTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("host.ini");
    ASSERT_TRUE(WriteAll(file, IniText(0).toUtf8()));
    std::mt19937 rng(kSeed);
    constexpr int kTrials = 150;
    int last = 0, advanced = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Even trials count from the process start (0 to 119 ms) and can hit the start-up; odd
        // ones count from the first output (0 to 29 ms) and aim at the writing itself.
        const bool afterReady = trial % 2 == 1;
        const int ms = int(rng() % (afterReady ? 30 : 120));
        RunAndKill(Program("reliability_writer"), {"ini", file, QString::number(last + 1)}, ms,
                   afterReady);
        const QString text = QString::fromUtf8(ReadAll(file));
        QString value;
        ASSERT_TRUE(ReadIniValue(file, "PXLM", "Payload", value)) << "trial " << trial;
        // Several generations may be written before the kill, so any step forward is accepted.
        // With last = 7 the writer starts at 8; if the file then holds 10, the trial counts once
        // as advanced and the next writer starts at 11.
        const int gen = PayloadGeneration(value);
        ASSERT_GE(gen, last) << "trial " << trial << ": torn or older value";
        ASSERT_EQ(text, IniText(gen)) << "trial " << trial << ": the rest of the file changed";
        advanced += gen > last;
        last = gen;
    }
    std::printf("ini: %d kills, %d of them after at least one new write, %d generations, %d "
                "temporary files left beside the file\n",
                kTrials, advanced, last, Leftovers(dir.path(), {"host.ini"}));
    EXPECT_GT(advanced, kTrials / 4); // the kills did land while it was writing
}

TEST(KillTrials, SettingsStoreKeepsAWholeValueAndPassesItsIntegrityCheck)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath("pxlm.sqlite");
    {
        // The block closes this server before any writer process opens the same database.
        auto server = TPxlmServer::OpenSqlite(db);
        TDemoOptions options;
        options.Days = 10;
        options.RunCount = 2000;
        demodata::Seed(server->Db(), options);
    }
    // Opens a new server for each read, so the value comes from the file and not from an earlier
    // session. Failures are returned as text, which the failing assertion then prints. The value
    // may span several rows, joined here by commas in the order answered.
    auto readBack = [&db]() -> QString {
        auto server = TPxlmServer::OpenSqlite(db);
        QString message;
        EXPECT_TRUE(server->LogIn("1", message)) << message.toStdString();
        QByteArray answer;
        if (server->Call("UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>", answer,
                         message) < 0)
            return QStringLiteral("failed: ") + message;
        std::shared_ptr<TRecordset> rs;
        if (!XmlToRecordSet(answer, rs) || !rs)
            return QStringLiteral("no rows");
        QStringList values;
        const int col = rs->FieldIndex("VC_VALUE");
        for (int row = 0; row < rs->StorageRowCount(); ++row)
            values << rs->ValueAt(row, col).toString();
        return values.join(u',');
    };

    // Until the writer's first store commits, the value is the one the demo seeded.
    const QString seeded = readBack();
    std::mt19937 rng(kSeed + 1);
    constexpr int kTrials = 60;
    // -1 means that no generation has been seen yet, so the first writer starts at 0.
    int last = -1, advanced = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const bool afterReady = trial % 2 == 1;
        const int ms = int(rng() % (afterReady ? 40 : 250));
        RunAndKill(Program("reliability_writer"), {"store", db, QString::number(last + 1)}, ms,
                   afterReady);

        sqlite3* handle = nullptr;
        // Opened for writing, as SQLite may first have to roll back a journal the killed writer
        // left. Without the create flag a missing database is an error, not a new empty file.
        ASSERT_EQ(sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // Copied into a string because the column's text is gone once the statement is finalized.
        const std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
        ASSERT_EQ(verdict, "ok") << "trial " << trial;

        const QString value = readBack();
        if (last < 0 && value == seeded)
            continue; // killed before the first write was committed
        const int gen = StoreGeneration(value);
        // While last is still -1, the bound is 0, so a negative generation fails instead of
        // passing as equal to last.
        ASSERT_GE(gen, std::max(last, 0))
            << "trial " << trial << ": " << value.left(80).toStdString();
        advanced += gen > last;
        last = gen;
    }
    std::printf("settings store: %d kills, %d of them after at least one new write, integrity "
                "check ok after every kill\n",
                kTrials, advanced);
    // At least 16 of the 60 kills must follow a new commit; otherwise the trials would prove
    // little.
    EXPECT_GT(advanced, kTrials / 4);
}

TEST(KillTrials, ExportedWorkbookIsAlwaysTheOldOrAWholeNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath("pxlm.sqlite");
    const QString target = dir.filePath("runs.xlsx");
    const QString host = Program("pxlm-host");
    ASSERT_TRUE(QFile::exists(host));
    const QStringList env{"QT_QPA_PLATFORM=offscreen"};
    ASSERT_EQ(QProcess::execute(host, {"--db", db, "seed"}), 0);
    const QStringList exportArgs{"--db",        db,       "export",     "--funds",
                                 "1,2,3,4,5,6", "--from", "2000-01-01", "--to",
                                 "2100-12-31",  "--out",  target};
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(QProcess::execute(host, exportArgs), 0);
    // The uncut time sets the range of the delays: 400 ms gives 0 to 479 ms, so some kills fall
    // after the usual end. The floor of 50 keeps the range from shrinking to nothing.
    const int took = int(std::max<qint64>(timer.elapsed(), 50));
    QByteArray previous = ReadAll(target);
    ASSERT_TRUE(IsWholeWorkbook(previous));

    std::mt19937 rng(kSeed + 2);
    constexpr int kTrials = 30;
    int replaced = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        RunAndKill(host, exportArgs, int(rng() % unsigned(took * 12 / 10)), false, env);
        const QByteArray now = ReadAll(target);
        ASSERT_TRUE(now == previous || IsWholeWorkbook(now))
            << "trial " << trial << ": a torn workbook of " << now.size() << " bytes";
        // Counted by comparing bytes, for the printed figure only; no assertion depends on it.
        replaced += now != previous;
        previous = now;
    }
    // What the killed writers left is removed by the next export into the folder (once it is a
    // second old: a file just being made is never taken for a leftover).
    const int left = Leftovers(dir.path(), {"runs.xlsx"});
    QThread::msleep(1100);
    ASSERT_EQ(QProcess::execute(host, exportArgs), 0);
    EXPECT_TRUE(IsWholeWorkbook(ReadAll(target)));
    const int after = Leftovers(dir.path(), {"runs.xlsx"});
    EXPECT_EQ(after, 0)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    std::printf("export: %d kills over a %d ms export, %d of them after the new workbook was in "
                "place, %d temporary files left beside it, %d after the next export\n",
                kTrials, took, replaced, left, after);
}
