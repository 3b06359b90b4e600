// The database underneath: schema versions, demo data, and two desktops on one file.
#include "schema.h"
#include "serverfixture.h"
#include "sqliteconnection.h"

#include <QFile>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

TEST(Schema, MigratesOnceAndRefusesANewerDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.sqlite");
    {
        TSqliteConnection db(path);
        EXPECT_EQ(pxlmschema::Migrate(db), 0);
        EXPECT_EQ(pxlmschema::Migrate(db), pxlmschema::CurrentVersion());
        EXPECT_EQ(pxlmschema::DatabaseVersion(db), pxlmschema::CurrentVersion());
        db.ExecScript("INSERT INTO pxlm_schema (l_version) VALUES (999)");
    }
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
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM runs WHERE d_kszxrq > d_jszxrq"), 0);
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM runs r JOIN account_sets a ON a.l_id = r.l_ztbh "
               "WHERE a.vc_ztlx = '3' OR (a.d_destory IS NOT NULL AND r.d_ywrq > a.d_destory)"),
        0)
        << "no runs on group nodes or after an account set was wound up";
}

// Two sessions on one file write and read at once; with the write lock taken at the start of a
// call and a busy timeout, none of them ever sees a busy error.
TEST(Concurrency, TwoDesktopsOnOneFileNeverSeeBusy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.sqlite");
    {
        auto server = TPxlmServer::OpenSqlite(path);
        TDemoOptions options;
        options.Days = 5;
        options.RunCount = 500;
        demodata::Seed(server->Db(), options);
    }
    std::atomic<int> failures{0};
    QStringList messages;
    std::mutex lock;
    std::atomic<int> ready{0};
    auto desktop = [&](const QString& user, int offset) {
        auto server = TPxlmServer::OpenSqlite(path);
        QString message;
        if (!server->LogIn(user, message)) {
            ++failures;
            return;
        }
        // Both start together, so that their calls overlap.
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            const QString key = QStringLiteral("分类%1").arg((i + offset) % 7);
            const QString params[] = {
                QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" id=\"1\"/>")
                    .arg(key)
                    .arg(i),
                QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" id=\"2\"/>")
                    .arg(key)
                    .arg(i),
                QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(key),
                QStringLiteral("<Param module=\"ckyw_1\" exceptKeys=\"'分类1','分类2'\"/>"),
            };
            const char* services[] = {"UserDefaultSetEx", "UserDefaultSetEx", "UserDefaultGet",
                                      "UserDefaultDel"};
            for (int k = 0; k < 4; ++k) {
                QByteArray xml;
                if (server->Call(services[k], params[k], xml, message) < 0) {
                    // Chunk 2 may find chunk 1 just removed by the other desktop's deletion.
                    if (k == 1 && message.contains(QStringLiteral("缺少第")))
                        continue;
                    ++failures;
                    std::lock_guard<std::mutex> g(lock);
                    messages << message;
                }
            }
        }
    };
    // The same user on two desktops, so that both work on the same rows.
    std::thread a(desktop, QStringLiteral("1"), 0);
    std::thread b(desktop, QStringLiteral("1"), 3);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << messages.join('\n').toStdString();
}

} // namespace
