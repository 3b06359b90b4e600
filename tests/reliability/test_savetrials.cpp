// A value of four chunks saved in one transaction, on both products: kill -9 at random moments of
// `pxlm-host call --batch` (the four chunks and the order, one line each) leaves the old value or
// the new one, whole; and a desktop that reads in a loop while another saves never sees a value
// cut between two chunks. The random moments come from a fixed seed (printed with the figures).
#include "serverfixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace {

constexpr unsigned kSeed = 20261224;
constexpr int kChunkSizes[] = {550, 550, 550, 350};

// The chunks of generation `gen`: ids gen * 10000 + chunk * 1000 + i, so that a row tells its
// generation and its place.
QString ChunkValue(int gen, int chunk)
{
    QStringList ids;
    for (int i = 0; i < kChunkSizes[chunk - 1]; ++i)
        ids << QString::number(qint64(gen) * 10000 + chunk * 1000 + i);
    return ids.join(u',');
}

QString ChunkParams(int gen, int chunk)
{
    return QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"%1\" id=\"%2\"/>")
        .arg(ChunkValue(gen, chunk))
        .arg(chunk);
}

QByteArray Batch(int gen)
{
    QByteArray text;
    for (int c = 1; c <= 4; ++c)
        text += "UserDefaultSetPub " + ChunkParams(gen, c).toUtf8() + '\n';
    text += QStringLiteral("UserDefaultSetPub <Param module=\"ckyw_1\" key=\"GroupOrder\" "
                           "value=\"order %1\" id=\"1\"/>\n")
                .arg(gen)
                .toUtf8();
    return text;
}

// The generation of the stored value, or -1 when it is not one whole generation.
int Generation(const QStringList& rows)
{
    if (rows.size() != 4)
        return -1;
    const int gen = int(rows[0].section(u',', 0, 0).toLongLong() / 10000);
    for (int c = 1; c <= 4; ++c)
        if (rows[c - 1] != ChunkValue(gen, c))
            return -1;
    return gen;
}

class TSaveTrials : public ::testing::TestWithParam<TBackend>
{
protected:
    void SetUp() override
    {
        if (Pg()) {
            if (TestClusterConninfo().isEmpty())
                GTEST_SKIP() << kNoClusterMessage;
            ASSERT_TRUE(TPgTestDatabase::Get().Error().isEmpty())
                << TPgTestDatabase::Get().Error().toStdString();
            TPgConnection admin(TPgTestDatabase::Get().Admin());
            pgsetup::ActAsOwner(admin);
            Seed(admin);
            FTarget = TPgTestDatabase::Get().Desktop(QStringLiteral("1"));
        } else {
            ASSERT_TRUE(FDir.isValid());
            FTarget = FDir.filePath(QStringLiteral("pxlm.sqlite"));
            auto server = TPxlmServer::OpenSqlite(FTarget);
            Seed(server->Db());
        }
        auto writer = Session();
        for (int c = 1; c <= 4; ++c) {
            const TCallResult r = CallService(*writer, "UserDefaultSetPub", ChunkParams(0, c));
            ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        }
    }
    static void Seed(TDbConnection& db)
    {
        TDemoOptions options;
        options.Today = kDemoToday;
        options.Days = 5;
        options.RunCount = 200;
        demodata::Seed(db, options);
    }
    bool Pg() const { return GetParam() == TBackend::Postgres; }
    std::unique_ptr<TPxlmServer> Session()
    {
        auto server = Pg() ? TPxlmServer::OpenPostgres(FTarget) : TPxlmServer::OpenSqlite(FTarget);
        QString message;
        EXPECT_TRUE(server->LogIn(QStringLiteral("1"), message)) << message.toStdString();
        return server;
    }
    static QStringList Rows(TPxlmServer& server, const char* key)
    {
        const TCallResult r = CallService(
            server, "UserDefaultGet",
            QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(QLatin1String(key)));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("vc_value");
    }
    // Runs the batch of `gen`, killed after `ms` (never, when negative). Its exit code, or -1.
    int RunBatch(int gen, int ms)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pxlm-host"),
                {"--db", FTarget, "call", "--batch", "-"});
        EXPECT_TRUE(p.waitForStarted(10000));
        p.write(Batch(gen));
        p.closeWriteChannel();
        if (ms >= 0 && !p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(10000);
            return -1;
        }
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir FDir;
    QString FTarget;
};

INSTANTIATE_TEST_SUITE_P(Backends, TSaveTrials,
                         ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

} // namespace

TEST_P(TSaveTrials, KilledFourChunkSavesLeaveTheOldOrTheNewValueWhole)
{
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(RunBatch(1, -1), 0);
    const int took = int(std::max<qint64>(timer.elapsed(), 20));
    auto reader = Session();
    ASSERT_EQ(Generation(Rows(*reader, "DefaultFund")), 1);

    std::mt19937 rng(kSeed + (Pg() ? 1 : 0));
    constexpr int kTrials = 100;
    int last = 1, replaced = 0, torn = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int gen = last + 1;
        RunBatch(gen, int(rng() % unsigned(took * 12 / 10 + 1)));
        const QStringList rows = Rows(*reader, "DefaultFund");
        const int now = Generation(rows);
        const QStringList order = Rows(*reader, "GroupOrder");
        // The order belongs to the same save: it moves with the value, never alone.
        const bool whole = (now == last || now == gen) &&
                           order == QStringList{QStringLiteral("order %1").arg(now)};
        torn += !whole;
        EXPECT_TRUE(whole) << "trial " << trial << ": " << rows.size() << " rows, generation "
                           << now << ", order " << order.join(u'|').toStdString();
        replaced += now == gen;
        if (now == gen)
            last = gen;
    }
    std::printf("%s: %d kills of a four-chunk save (%d ms uncut, seed %u), %d after its commit, "
                "%d truncated values\n",
                Pg() ? "PostgreSQL" : "SQLite", kTrials, took, kSeed, replaced, torn);
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, kTrials); // some kills did land before the commit
}

TEST_P(TSaveTrials, ADesktopReadingWhileAnotherSavesNeverSeesAPartialValue)
{
    // Saves one after another on a connection of their own: in one transaction each, or (the
    // baseline that shows what the reads can catch) one transaction per chunk.
    auto runSaves = [this](bool scoped, std::atomic<bool>& stop, std::atomic<int>& saves,
                           QString& failure) {
        try {
            auto writer = Session();
            QByteArray answer;
            QString message;
            for (int gen = 1000; !stop; ++gen) {
                if (scoped && !writer->BeginScope(message))
                    continue;
                bool ok = true;
                for (int c = 1; c <= 4 && ok; ++c)
                    ok = writer->Call("UserDefaultSetPub", ChunkParams(gen, c), answer, message) >=
                         0;
                if (scoped) {
                    if (ok)
                        ok = writer->CommitScope(message);
                    else
                        writer->RollbackScope();
                }
                saves += ok;
            }
        } catch (const TDbError& e) {
            // Told to the test's own thread: an exception leaving this one would end the program.
            failure = e.Message();
        }
    };
    auto readDuringSaves = [&](bool scoped, int& reads, int& partial) {
        std::atomic<bool> stop{false};
        std::atomic<int> saves{0};
        QString failure;
        std::thread writer([&] { runSaves(scoped, stop, saves, failure); });
        // Stopped and joined on every way out, a failed assertion or an exception included.
        auto joinWriter = qScopeGuard([&] {
            stop = true;
            writer.join();
        });
        auto reader = Session();
        reads = partial = 0;
        QElapsedTimer timer;
        timer.start();
        while ((reads < 400 || saves < 20) && timer.elapsed() < 8000) {
            partial += Generation(Rows(*reader, "DefaultFund")) < 0;
            ++reads;
        }
        joinWriter.dismiss();
        stop = true;
        writer.join();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return saves.load();
    };
    int reads = 0, partial = 0, baseReads = 0, basePartial = 0;
    const int saves = readDuringSaves(true, reads, partial);
    const int baseSaves = readDuringSaves(false, baseReads, basePartial);
    std::printf("%s: %d reads during %d saves in one transaction each: %d partial; one transaction "
                "per chunk (baseline): %d of %d reads partial during %d saves\n",
                Pg() ? "PostgreSQL" : "SQLite", reads, saves, partial, basePartial, baseReads,
                baseSaves);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(partial, 0);
}
