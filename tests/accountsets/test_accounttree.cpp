// The account-set tree: its nodes, the empty-category list and the category state rule.
#include "qmchecktreeviewex.h"

#include <gtest/gtest.h>

namespace {

// Checks the tree's data rules on small trees built by hand in memory, with no dialog and no
// stored settings. The fixture gives each test its own tree and id counter, and its helpers add
// nodes to that tree. States are plain numbers throughout: 0 is no box, 1 unchecked, 2 checked and
// 3 partly checked.
class TAccountTreeTest : public ::testing::Test
{
protected:
    TqmPortNode* Add(TqmPortNode* parent, const QString& caption, int state, quint8 type = 1)
    {
        // The cast is unchecked, so it holds only while the tree creates its nodes as TqmPortNode.
        auto* node = static_cast<TqmPortNode*>(FTree.AddChild(parent, caption, state));
        node->PortType = type;
        // Categories share one id and leave the counter alone; other nodes get 1, 2, 3 and so on,
        // unique within a test.
        node->PortID = type == TqmPortNode::ptCategory ? TqmPortNode::CategoryId : ++FNextId;
        return node;
    }
    TqmPortNode* Category(const QString& caption, int state = 0)
    {
        return Add(nullptr, caption, state, TqmPortNode::ptCategory);
    }

    TqmCheckTreeViewEx FTree;
    int FNextId = 0;
};

TEST_F(TAccountTreeTest, NodesAreAccountSetNodesAndCopiesDropTheirRecord)
{
    TqmPortNode* source = Add(nullptr, QStringLiteral("Fund A"), 2);
    ASSERT_NE(FTree.PortItems(0), nullptr);
    source->PortType = TqmPortNode::ptSub;
    source->PortID = 42;
    source->CreateDate = TqmPortNode::DateToFloat(QDate(2020, 1, 15));
    source->DestroyDate = TqmPortNode::DateToFloat(QDate(2030, 12, 31));
    source->AccountDate = TqmPortNode::DateToFloat(QDate(2026, 6, 29));
    source->FundCode = QStringLiteral("F001");
    source->ProductType = 3;
    source->Source = reinterpret_cast<const ITreeData*>(source); // any record will do

    // Starts with an empty caption, state 1 and its own id, so the values expected below can only
    // come from Assign.
    TqmPortNode* copy = Add(nullptr, QString(), 1);
    copy->Assign(*source);
    EXPECT_EQ(copy->Caption(), QStringLiteral("Fund A"));
    EXPECT_EQ(copy->CheckState(), 2);
    EXPECT_EQ(copy->PortType, TqmPortNode::ptSub);
    EXPECT_EQ(copy->PortID, 42);
    EXPECT_EQ(TqmPortNode::FloatToDate(copy->CreateDate), QDate(2020, 1, 15));
    EXPECT_EQ(TqmPortNode::FloatToDate(copy->DestroyDate), QDate(2030, 12, 31));
    EXPECT_EQ(TqmPortNode::FloatToDate(copy->AccountDate), QDate(2026, 6, 29));
    EXPECT_EQ(copy->FundCode, QStringLiteral("F001"));
    EXPECT_EQ(copy->ProductType, 3);
    EXPECT_EQ(copy->Source, nullptr);

    // From a plain check-tree node only the check tree's part is copied.
    TqmCheckTreeNode plain;
    plain.SetText(QStringLiteral("plain"));
    copy->Assign(plain);
    EXPECT_EQ(copy->Caption(), QStringLiteral("plain"));
    EXPECT_EQ(copy->PortID, 42);

    TqmPortNode fresh;
    EXPECT_EQ(fresh.PortID, 0);
    EXPECT_EQ(fresh.DestroyDate, 0.0);
    // Zero converts to a real date, so a date field left unset does not read back as an invalid
    // QDate.
    EXPECT_EQ(TqmPortNode::FloatToDate(0), QDate(1899, 12, 30));
}

TEST_F(TAccountTreeTest, EmptyCategoriesIgnoreLetterCase)
{
    FTree.EmptyCategories << QStringLiteral("Bonds") << QStringLiteral("货币类");
    EXPECT_TRUE(FTree.IsEmptyCategory(QStringLiteral("bONDS")));
    EXPECT_TRUE(FTree.IsEmptyCategory(QStringLiteral("货币类")));
    EXPECT_FALSE(FTree.IsEmptyCategory(QStringLiteral("Bond")));
    EXPECT_FALSE(FTree.IsEmptyCategory(QString()));
}

TEST_F(TAccountTreeTest, CategoryTakesTheCommonStateOfItsDescendants)
{
    struct TCase
    {
        const char* name;
        // A parent must stand earlier in the list, because its node is looked up while the list is
        // still being built.
        std::vector<std::pair<int, int>> members; // (state, parent index in this list or -1)
        int expected;
    };
    // The order of nodes matters: those without a box are passed over until the first box, so {0,
    // 2} gives 2, but {2, 0} gives 3. With no box at all the result is 1.
    const TCase cases[] = {
        {"all checked", {{2, -1}, {2, -1}}, 2},
        {"all unchecked", {{1, -1}, {1, -1}}, 1},
        {"checked and unchecked", {{2, -1}, {1, -1}}, 3},
        {"empty", {}, 1},
        {"checked member with mixed children", {{2, -1}, {2, 0}, {1, 0}}, 3},
        {"a member's child differs", {{1, -1}, {2, 0}}, 3},
        {"only nodes without a box", {{0, -1}, {0, 0}}, 1},
        {"a box after none", {{0, -1}, {2, -1}}, 2},
        {"no box after a box", {{2, -1}, {0, -1}}, 3},
    };
    std::vector<TqmPortNode*> categories;
    for (const TCase& c : cases) {
        TqmPortNode* category = Category(QString::fromUtf8(c.name));
        categories.push_back(category);
        std::vector<TqmPortNode*> made;
        for (const auto& [state, parent] : c.members)
            made.push_back(Add(parent < 0 ? category : made[size_t(parent)], {}, state));
    }
    // Checked above an unchecked child, this node would turn to 3 if the rule reached beyond
    // categories.
    TqmPortNode* plain = Add(nullptr, QStringLiteral("not a category"), 2);
    Add(plain, {}, 1);

    std::vector<TqmCheckTreeNode*> changed;
    // Attached after the trees are built, so only changes made by the update are recorded. Each
    // category starts at 0 and ends at 1, 2 or 3, so each one must change.
    FTree.OnStateChanged = [&](TqmCheckTreeNode* node) { changed.push_back(node); };
    UpdateCategoryStates(&FTree);
    for (size_t i = 0; i < categories.size(); ++i)
        EXPECT_EQ(categories[i]->CheckState(), cases[i].expected) << cases[i].name;
    EXPECT_EQ(plain->CheckState(), 2) << "only categories are set";
    // Set through the tree: the attached event saw every category.
    EXPECT_EQ(changed.size(), categories.size());
}

} // namespace
