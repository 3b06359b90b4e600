// The default-selection dialog's OK is one transaction: a call that fails anywhere in the
// sequence (a chunk of a four-chunk default, a category's members, the deletion, the order)
// leaves every stored row exactly as it was, and a sequence that goes through stores all of it.
#include "monitorserverfixture.h"
#include "smalldisk.h"

#include <QDir>
#include <cstdio>

namespace {

// 2000 stored default ids the tree does not show: with one account set checked the default is
// written in four chunks (550, 550, 550, 351).
QStringList HiddenDefaultChunks()
{
    QStringList ids;
    for (int i = 0; i < 2000; ++i)
        ids << QString::number(100000 + i);
    QStringList chunks;
    for (qsizetype i = 0; i < ids.size(); i += 550)
        chunks << ids.mid(i, 550).join(u',');
    return chunks;
}

struct TStopCase
{
    const char* name;
    const char* service;
    const char* key; // null: any key
    const char* id;  // null: any chunk
    QString caption;
};

void PrintTo(const TStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class TOkTest : public TMonitorServerTest
{
protected:
    void StoreBefore()
    {
        Store(QStringLiteral("DefaultFund"), HiddenDefaultChunks());
        Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B,Gone"));
        Store(QStringLiteral("A"), QStringLiteral("1"));
        Store(QStringLiteral("B"), QStringLiteral("4"));
        Store(QStringLiteral("Gone"), QStringLiteral("5"));
    }
    // Every row of the user: key, chunk and value.
    QStringList AllRows()
    {
        auto stmt = FServer->Db().Prepare("SELECT vc_key, l_chunk, vc_value FROM user_defaults "
                                          "WHERE l_user = 1 ORDER BY vc_key, l_chunk");
        QStringList rows;
        while (stmt->Step())
            rows << stmt->ColumnText(0) + u'/' + stmt->ColumnText(1) + u'=' + stmt->ColumnText(2);
        return rows;
    }
    void EditAndOk()
    {
        ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
            dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), QStringLiteral("Gone")));
            DialogTool(dialog, dialog.actDelete);
            ClickNode(dialog, 5);
            DialogOk(dialog);
        }));
    }
};

class TOkOneTransaction : public TOkTest, public ::testing::WithParamInterface<TStopCase>
{
};

} // namespace

TEST_P(TOkOneTransaction, AFailedCallLeavesEveryStoredRowAsItWas)
{
    const TStopCase& c = GetParam();
    StoreBefore();
    const QStringList before = AllRows();
    OpenMonitor();
    FCalls.clear();
    FFail = [&c](const TServiceCall& call) {
        return call.Service == QLatin1String(c.service) &&
               (!c.key || call.Attr("key") == QLatin1String(c.key)) &&
               (!c.id || call.Attr("id") == QLatin1String(c.id));
    };
    EditAndOk();
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls()[0].text, kFailMessage);
    EXPECT_EQ(FMsg->Calls()[0].caption, c.caption);
    EXPECT_EQ(AllRows(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TOkOneTransaction,
    ::testing::Values(
        TStopCase{"DefaultChunk3", "UserDefaultSetPub", "DefaultFund", "3",
                  QStringLiteral("设置默认选择账套")},
        TStopCase{"DefaultChunk4", "UserDefaultSetPub", "DefaultFund", "4",
                  QStringLiteral("设置默认选择账套")},
        TStopCase{"SecondCategory", "UserDefaultSetEx", "B", nullptr,
                  QStringLiteral("设置默认选择账套")},
        TStopCase{"Deletion", "UserDefaultDel", nullptr, nullptr,
                  QStringLiteral("删除默认选择账套分类")},
        TStopCase{"Order", "UserDefaultSetPub", "GroupOrder", nullptr,
                  QStringLiteral("设置默认选择账套")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TOkTest, OkWithoutAFailureStoresTheWholeNewState)
{
    StoreBefore();
    OpenMonitor();
    EditAndOk();
    EXPECT_EQ(FMsg->Count(), 0);
    const QStringList rows = Rows(QStringLiteral("DefaultFund"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(SplitStoredList(rows.join(u',')).size(), 2001);
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("5,100000,")));
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("B")), QStringList{QStringLiteral("4")});
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,B")});
}

// The store on a small disk that fills up while OK writes: with more and more room left, OK fails
// further and further into the sequence, and every failure leaves the old rows and names the full
// disk; once there is room, it stores the whole new state.
TEST_F(TOkTest, AFullDiskInTheMiddleOfOkKeepsTheOldStateAndSaysSo)
{
    const QString folder = FDir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TSmallDisk disk(folder, "size=512k");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs (not allowed to mount)";
    const QString db = folder + QStringLiteral("/pxlm.sqlite");
    FServer.reset();
    ASSERT_TRUE(QFile::copy(FDir.filePath(QStringLiteral("pxlm.sqlite")), db));
    FServer = TPxlmServer::OpenSqlite(db, 1000);
    QString message;
    ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    RegisterServiceTransactions(FServer->Transactions());

    StoreBefore();
    const QStringList before = AllRows();
    OpenMonitor();

    int failed = 0;
    bool stored = false;
    for (qint64 room = 0; room <= 256 * 1024 && !stored; room += 2048) {
        SCOPED_TRACE(room);
        disk.Fill(room);
        const int shown = FMsg->Count();
        FCalls.clear();
        EditAndOk();
        QFile::remove(folder + QStringLiteral("/filler"));
        if (FMsg->Count() == shown) {
            stored = true;
            break;
        }
        ++failed;
        ASSERT_EQ(FMsg->Count(), shown + 1);
        EXPECT_TRUE(FMsg->Calls().last().text.contains(QStringLiteral("磁盘已满")))
            << FMsg->Calls().last().text.toStdString();
        ASSERT_EQ(AllRows(), before) << "after " << StoreWrites().size() << " store calls";
    }
    ASSERT_TRUE(stored);
    EXPECT_GT(failed, 0);
    const QStringList rows = Rows(QStringLiteral("DefaultFund"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("5,100000,")));
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    std::printf("full disk during OK: %d failed saves, each with the old rows and a message, then "
                "a whole save\n",
                failed);
}
