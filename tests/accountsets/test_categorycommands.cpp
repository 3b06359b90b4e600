// The category commands on a tree loaded from the real server, without the dialog: what each
// command leaves in the tree, and what the next opening shows once OK has stored it.
#include "accountsetcategories.h"
#include "accountsetsfixture.h"
#include "categorycommands.h"
#include "defaultselfundstore.h"

#include <QSet>

namespace {

class TCategoryCommandsTest : public TAccountSetsTest
{
protected:
    // Stored: the order A, B, Gone; A holds 1 and 21, B and Gone hold 4.
    void StoreCategories()
    {
        PutPub(QStringLiteral("GroupOrder"), QStringLiteral("A,B,Gone"), 1);
        PutEx(QStringLiteral("A"), QStringLiteral("1,21"), 1);
        PutEx(QStringLiteral("B"), QStringLiteral("4"), 1);
        PutEx(QStringLiteral("Gone"), QStringLiteral("4"), 1);
    }

    // Fills `tree` as the dialog's loading does in the mode.
    void Load(TqmCheckTreeViewEx& tree, bool multi)
    {
        const auto root = Hierarchy();
        ASSERT_TRUE(root);
        if (multi) {
            ASSERT_TRUE(BuildCategoryCopies(&tree, root, kModule));
            AppendHierarchy(root, &tree);
        } else {
            LoadHierarchy(root, &tree);
            ASSERT_TRUE(GroupIntoCategories(&tree, kModule));
        }
        // Every account set starts unchecked, as the dialog opens with nothing stored checked.
        for (int i = 0; i < tree.Count(); ++i)
            if (TqmPortNode* node = tree.PortItems(i); !node->IsCategory())
                tree.SetNodesState(node, TqmCheckTreeView::csUnchecked);
        UpdateCategoryStates(&tree);
        for (int i = 0; i < tree.Count(); ++i)
            FTreeIds.insert(QString::number(tree.PortItems(i)->PortID));
    }

    // OK: the tree stored as the dialog stores it.
    void Ok(TqmCheckTreeViewEx& tree)
    {
        TDefaultSelFundSession session{kModule, true, {}};
        const TDefaultSelFundStore store(tree, session, {{}, FTreeIds, true, true});
        TStoreFailure failure;
        ASSERT_TRUE(store.Store(failure)) << failure.Message.toStdString();
    }

    TqmPortNode* Category(TqmCheckTreeViewEx& tree, const QString& caption)
    {
        for (int i = 0; i < tree.TopCount(); ++i)
            if (TqmPortNode* node = tree.PortTopItem(i);
                node->IsCategory() && node->Caption() == caption)
                return node;
        return nullptr;
    }
    // The last node with the id in index order (the top-level one, after the categories).
    TqmPortNode* LastNode(TqmCheckTreeViewEx& tree, int id)
    {
        for (int i = tree.Count() - 1; i >= 0; --i)
            if (TqmPortNode* node = tree.PortItems(i); node->PortID == id)
                return node;
        return nullptr;
    }

    QSet<QString> FTreeIds;
};

struct TCommandsCase
{
    const char* name;
    bool multi;
    QString loaded;   // the tree as loaded
    QString added;    // after the new category
    QString finished; // after every command, and as the next opening shows it
};

class TEveryCommand : public TCategoryCommandsTest,
                      public ::testing::WithParamInterface<TCommandsCase>
{
};

} // namespace

TEST_P(TEveryCommand, LeavesTheTreeThatTheNextOpeningShowsAfterOk)
{
    const TCommandsCase& c = GetParam();
    StoreCategories();
    TqmCheckTreeViewEx tree;
    Load(tree, c.multi);
    ASSERT_EQ(Describe(tree), c.loaded);
    TCategoryCommands commands(tree, c.multi);

    TqmPortNode* added = commands.AddCategory(QStringLiteral(" 新 "), QStringLiteral("5,2"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Describe(tree), c.added);
    EXPECT_EQ(added->PortType, TqmPortNode::ptCategory);
    EXPECT_EQ(added->CheckState(), TqmCheckTreeView::csUnchecked) << "its members' state";

    TqmPortNode* a = Category(tree, QStringLiteral("A"));
    EXPECT_TRUE(
        commands.ChangeCategory(a, TCategoryCommands::MemberText(a), QStringLiteral("1,3")));
    EXPECT_TRUE(commands.MoveUp(added));
    TqmPortNode* gone = Category(tree, QStringLiteral("Gone"));
    QTreeWidgetItem* after = tree.topLevelItem(tree.indexOfTopLevelItem(gone) + 1);
    ASSERT_TRUE(commands.DeleteCategory(gone));
    EXPECT_EQ(tree.Selected(), after) << "the node after it, none after the last";
    EXPECT_TRUE(commands.MoveDown(a));
    EXPECT_EQ(tree.Selected(), a);
    added->SetText(commands.RenamedCaption(added, added->Caption(), QStringLiteral(" C ")));
    tree.SetNodesState(LastNode(tree, 5), TqmCheckTreeView::csChecked);
    EXPECT_TRUE(commands.MoveCheckedTo(QStringLiteral("A")));
    EXPECT_EQ(Describe(tree), c.finished);
    EXPECT_EQ(a->CheckState(), TqmCheckTreeView::csPartly) << "5 checked, 1 and 3 not";
    EXPECT_FALSE(tree.OnStateChanging || tree.OnStateChanged);
    EXPECT_FALSE(tree.IsUpdating());

    Ok(tree);
    EXPECT_EQ(ReadCategoryOrder(kModule), (QStringList{"B", "A", "C"}));
    for (const char* gone : {"Gone", "新"})
        EXPECT_TRUE(ReadSetting(kModule, QString::fromUtf8(gone)).Value.isEmpty()) << gone;
    TqmCheckTreeViewEx next;
    Load(next, c.multi);
    EXPECT_EQ(Describe(next), c.finished);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TEveryCommand,
    ::testing::Values(
        // Categories hold copies; the whole hierarchy follows them.
        TCommandsCase{"ManyCategories", true, "A(1,21),B(4),Gone(4),1(11,12),2(21),3(31(311)),4,5",
                      "A(1,21),B(4),Gone(4),新(2,5),1(11,12),2(21),3(31(311)),4,5",
                      "B(4),A(1,3,5),C(2,5),1(11,12),2(21),3(31(311)),4,5"},
        // Account sets move with their subtrees; 21 is no top-level node and stays where it is.
        TCommandsCase{"OneCategory", false, "A(1(11,12)),B(4),Gone,2(21),3(31(311)),5",
                      "A(1(11,12)),B(4),Gone,新(2(21),5),3(31(311))",
                      "B(4),A(1(11,12),3(31(311)),5),C(2(21))"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TCategoryCommandsTest, MovesAddNoSecondCopyAndTakeAccountSetsOutOfTheirCategories)
{
    StoreCategories();
    TqmCheckTreeViewEx tree;
    Load(tree, true);
    TCategoryCommands many(tree, true);
    // 1 is checked at the top and already in A; 4 joins A.
    tree.SetNodesState(LastNode(tree, 1), TqmCheckTreeView::csChecked);
    tree.SetNodesState(LastNode(tree, 4), TqmCheckTreeView::csChecked);
    EXPECT_TRUE(many.CategoryHasFund(1, QStringLiteral("a"))) << "letter case ignored";
    many.MoveCheckedTo(QStringLiteral("A"));
    EXPECT_EQ(Describe(tree), "A(1,21,4),B(4),Gone(4),1(11,12),2(21),3(31(311)),4,5");
    // Out of the categories: every checked copy goes, the top-level nodes too.
    many.MoveCheckedTo(kMoveOutOfCategories);
    EXPECT_EQ(Describe(tree), "A(1,21),B(4),Gone(4),2(21),3(31(311)),5");

    TqmCheckTreeViewEx one;
    Load(one, false);
    TCategoryCommands single(one, false);
    one.SetNodesState(Category(one, QStringLiteral("A"))->PortItem(0), TqmCheckTreeView::csChecked);
    single.MoveCheckedTo(kMoveOutOfCategories);
    EXPECT_EQ(Describe(one), "A,B(4),Gone,2(21),3(31(311)),5,1(11,12)");
    // An empty member list keeps the members and only clears the box.
    TqmPortNode* b = Category(one, QStringLiteral("B"));
    one.SetNodesState(b->PortItem(0), TqmCheckTreeView::csChecked);
    one.SetNodesState(b, TqmCheckTreeView::csChecked);
    EXPECT_TRUE(single.ChangeCategory(b, TCategoryCommands::MemberText(b), QString()));
    EXPECT_EQ(Describe(one), "A,B(4),Gone,2(21),3(31(311)),5,1(11,12)");
    EXPECT_EQ(b->CheckState(), TqmCheckTreeView::csUnchecked);

    Ok(one);
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("A")).Value, QString());
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("B")).Value, QStringLiteral("4"));
}

TEST_F(TCategoryCommandsTest, RenameKeepsTheOldCaptionUnlessTheNewOneCanBeStored)
{
    StoreCategories();
    TqmCheckTreeViewEx tree;
    Load(tree, true);
    const TCategoryCommands commands(tree, true);
    TqmPortNode* a = Category(tree, QStringLiteral("A"));
    EXPECT_TRUE(TCategoryCommands::CanRename(a));
    EXPECT_FALSE(TCategoryCommands::CanRename(LastNode(tree, 1)));

    const struct
    {
        const char* wanted;
        const char* kept;
        bool comma;
    } cases[] = {
        {"  新名  ", "新名", false}, // trimmed
        {"   ", "A", false},         // blank: it would drop out of the order
        {"C,D", "A", true},          // a comma would split it in two
        {"B", "A", false},           // another category's caption
        {"b", "b", false},           // letter case counts
        {"DefaultFund", "A", false}, // the key of the default selection
        {"A", "A", false},
    };
    for (const auto& c : cases) {
        bool comma = !c.comma;
        EXPECT_EQ(
            commands.RenamedCaption(a, QStringLiteral("A"), QString::fromUtf8(c.wanted), &comma),
            QString::fromUtf8(c.kept))
            << c.wanted;
        EXPECT_EQ(comma, c.comma) << c.wanted;
    }

    // A rename stored by OK: the members under the new caption, the old caption gone.
    a->SetText(commands.RenamedCaption(a, a->Caption(), QStringLiteral("新名")));
    Ok(tree);
    EXPECT_EQ(ReadCategoryOrder(kModule), (QStringList{"新名", "B", "Gone"}));
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("新名")).Value, QStringLiteral("1,21"));
    EXPECT_TRUE(ReadSetting(kModule, QStringLiteral("A")).Value.isEmpty());
}
