// The navigation tree's building routines on a plain tree widget: paths into folders, the
// top-level search over every node, and leaves without a factory.
#include "ywlbnode.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TBaseListFrame* NoFrame(QWidget*, int, std::function<bool(QString&)>)
{
    return nullptr;
}

TEST(NavigationTree, PathsBecomeFoldersAndBlankPathsStayAtTheTop)
{
    QTreeWidget tree;
    TYwlbNode* leaf = ywlbtree::AddLeaf(&tree, QStringLiteral(" 估值 | 巡检 "),
                                        QStringLiteral("凭证巡检"), 1001, NoFrame);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Value, 1001);
    EXPECT_FALSE(leaf->IsFolder());
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    // The path is trimmed as a whole; its parts keep their blanks.
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("估值 "));
    EXPECT_EQ(leaf->parent()->text(0), QStringLiteral(" 巡检"));
    EXPECT_TRUE(YwlbNode(leaf->parent())->IsFolder());

    TYwlbNode* top =
        ywlbtree::AddLeaf(&tree, QStringLiteral("   "), QStringLiteral("其他"), 7, NoFrame);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->parent(), nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 2);

    EXPECT_EQ(ywlbtree::AddLeaf(&tree, QStringLiteral("x"), QStringLiteral("y"), 1, nullptr),
              nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 2) << "no folder is made for a leaf without a factory";
}

TEST(NavigationTree, TopLevelLookupFindsADeeperFolderAndChildLookupOnlyChildren)
{
    QTreeWidget tree;
    TYwlbNode* a = ywlbtree::FindOrAddFolder(&tree, QStringLiteral("A"), nullptr);
    TYwlbNode* deepB = ywlbtree::FindOrAddFolder(&tree, QStringLiteral("B"), a);
    EXPECT_EQ(ywlbtree::FindOrAddFolder(&tree, QStringLiteral("B"), nullptr), deepB);
    // Under a parent only its children are searched: a new "A" inside "A".
    TYwlbNode* innerA = ywlbtree::FindOrAddFolder(&tree, QStringLiteral("A"), a);
    EXPECT_NE(innerA, a);
    EXPECT_EQ(innerA->parent(), a);
    EXPECT_EQ(a->childCount(), 2);
    EXPECT_EQ(ywlbtree::AllNodes(&tree).size(), 3);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
}

} // namespace
