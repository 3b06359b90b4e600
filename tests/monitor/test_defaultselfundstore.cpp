// The OK sequence without the dialog: a tree and a session stored on the real server, in the
// order the sequence promises, and nothing but the default when the categories were not read.
#include "defaultselfundstore.h"
#include "monitorserverfixture.h"

namespace {

// Runs TDefaultSelFundStore inside ServiceTransaction and checks both the recorded service calls
// and the rows left behind. A test seeds rows with Store, fills the shared tree and session,
// clears FCalls so that StoreWrites covers the run alone, then calls RunOk. Tree and session
// outlive a run, so one test can press OK twice on the same choice.
class TDefaultSelFundStoreTest : public TMonitorServerTest
{
protected:
    // Category "A" holding account set 1, checked; account set 5 at the top, checked; 4 not.
    void FillTree()
    {
        TqmPortNode* a = AddCategory(FTree, QStringLiteral("A"));
        // The last argument is the check state: 2 is checked, 1 is not, so these three nodes give
        // the default "1,5".
        AddPort(FTree, a, TqmPortNode::ptParent, 1, QStringLiteral("Fund A"), 2);
        AddPort(FTree, nullptr, TqmPortNode::ptParent, 4, QStringLiteral("Fund D"), 1);
        AddPort(FTree, nullptr, TqmPortNode::ptParent, 5, QStringLiteral("Fund E"), 2);
        FSession.ModuleCode = kMonitorModule;
    }

    // True when the transaction returns 0; the reason for a failed store stays in failure, while
    // the transaction's own message is dropped.
    bool RunOk(bool categoriesLoaded, TStoreFailure& failure)
    {
        const TDefaultSelFundStore store(FTree, FSession,
                                         {{}, {"1", "4", "5", "-1"}, true, categoriesLoaded});
        QString message;
        return ServiceTransaction(
                   [&](QString& why) {
                       const bool stored = store.Store(failure);
                       why = failure.Message;
                       return stored;
                   },
                   message) == 0;
    }

    TqmCheckTreeViewEx FTree;
    TDefaultSelFundSession FSession;
};

} // namespace

TEST_F(TDefaultSelFundStoreTest, StoresDefaultMembersOrderThenDeletionAndHandsTheIdsBack)
{
    // "Gone" is in the old order and has a row but no node in the tree, so the run must delete it.
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,Gone"));
    Store(QStringLiteral("Gone"), QStringLiteral("2"));
    FillTree();
    FCalls.clear();
    TStoreFailure failure;
    ASSERT_TRUE(RunOk(true, failure)) << failure.Message.toStdString();
    EXPECT_EQ(StoreWrites(), (QStringList{"UserDefaultSetPub DefaultFund 1", "UserDefaultSetEx A 1",
                                          "UserDefaultSetPub GroupOrder 1", "UserDefaultDel"}));
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")), QStringList{QStringLiteral("1,5")});
    EXPECT_EQ(Rows(QStringLiteral("A")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    EXPECT_EQ(FSession.SelectedFunds, QStringLiteral("1,5"));
}

TEST_F(TDefaultSelFundStoreTest, CategoriesNotReadStoreTheDefaultOnlyAndAFailureStoresNothing)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,Gone"));
    FillTree();
    FCalls.clear();
    TStoreFailure failure;
    ASSERT_TRUE(RunOk(false, failure));
    EXPECT_EQ(StoreWrites(), QStringList{"UserDefaultSetPub DefaultFund 1"});
    // The tree holds only A, yet the old order survives because categoriesLoaded is false.
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,Gone")});

    // This fails GroupOrder too, but DefaultFund is written first, so the run ends before
    // UserDefaultSetEx; the refused call is still recorded.
    FFail = [](const TServiceCall& call) { return call.Service == "UserDefaultSetPub"; };
    FCalls.clear();
    EXPECT_FALSE(RunOk(true, failure));
    EXPECT_EQ(failure.Message, kFailMessage);
    EXPECT_EQ(StoreWrites(), QStringList{"UserDefaultSetPub DefaultFund 1"}) << "stops there";
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")), QStringList{QStringLiteral("1,5")})
        << "the earlier OK stays";
}
