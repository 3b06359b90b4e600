// The default-selection dialog's OK is one transaction: a call that fails anywhere in the
// sequence (a chunk of a four-chunk default, a category's members, the deletion, the order)
// leaves every stored row exactly as it was, and a sequence that goes through stores all of it.
#include "monitorserverfixture.h"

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

class TOkOneTransaction : public TMonitorServerTest,
                          public ::testing::WithParamInterface<TStopCase>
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

TEST_F(TMonitorServerTest, OkWithoutAFailureStoresTheWholeNewState)
{
    Store(QStringLiteral("DefaultFund"), HiddenDefaultChunks());
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B,Gone"));
    Store(QStringLiteral("Gone"), QStringLiteral("5"));
    Store(QStringLiteral("A"), QStringLiteral("1"));
    OpenMonitor();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), QStringLiteral("Gone")));
        DialogTool(dialog, dialog.actDelete);
        ClickNode(dialog, 5);
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 0);
    const QStringList rows = Rows(QStringLiteral("DefaultFund"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(SplitStoredList(rows.join(u',')).size(), 2001);
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("5,100000,")));
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    // B has no members at load: hidden, yet kept in the order.
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,B")});
}
