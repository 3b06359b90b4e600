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

} // namespace
