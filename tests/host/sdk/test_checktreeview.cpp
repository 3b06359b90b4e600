// The host's check tree: states, the order and power of its events, clicks and keys on boxes,
// absolute indexes across structure changes and the node type of descendants.
#include "picturecheck.h"
#include "qmchecktreeview.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The handlers installed by Attach hold a pointer to this log, so it has to stay alive and in
// place for as long as a state change can still reach them.
struct TEventLog
{
    QStringList entries;
    void Attach(TqmCheckTreeView& tree)
    {
        // Reads the node's own state next to the proposed one. The left number is therefore the
        // old state, which proves the event comes before the change is applied. The handler leaves
        // the reference alone, so logging does not influence the outcome.
        tree.OnStateChanging = [this](TqmCheckTreeNode* node, int& state) {
            entries << QStringLiteral("changing %1 %2->%3")
                           .arg(node->Text())
                           .arg(node->CheckState())
                           .arg(state);
        };
        tree.OnStateChanged = [this](TqmCheckTreeNode* node) {
            entries << QStringLiteral("changed %1 %2").arg(node->Text()).arg(node->CheckState());
        };
    }
};

// root(0) a(1) a1(2) a2(3) b(4) b1(5) c(6)
class CheckTreeTest : public ::testing::Test
{
protected:
    // The states as numbers: root, a, a1 and b1 get the default 1 (unchecked), a2 gets 2, b gets 0
    // (no box) and c gets 3. The tests use these numbers directly. The branches are expanded
    // because a row under a collapsed parent has no visible rectangle to click.
    void SetUp() override
    {
        tree.resize(260, 220);
        root = tree.AddChild(nullptr, "root");
        a = tree.AddChild(root, "a");
        tree.AddChild(a, "a1");
        tree.AddChild(a, "a2", TqmCheckTreeView::csChecked);
        b = tree.AddChild(root, "b", TqmCheckTreeView::csNone);
        tree.AddChild(b, "b1");
        tree.AddChild(nullptr, "c", TqmCheckTreeView::csPartly);
        tree.expandAll();
    }

    // A failed ASSERT in a helper leaves just the helper; the test body that called it continues.
    void ShowTree()
    {
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }

    void ClickBox(TqmCheckTreeNode* node)
    {
        // The rectangle is in viewport coordinates, so the click has to go to the viewport and not
        // to the tree widget. An empty rectangle is ruled out first, as its centre would be a
        // point unrelated to the node.
        const QRect box = tree.CheckBoxRect(node);
        ASSERT_FALSE(box.isEmpty()) << node->Text().toStdString();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
    }

    TqmCheckTreeView tree;
    TqmCheckTreeNode* root = nullptr;
    TqmCheckTreeNode* a = nullptr;
    TqmCheckTreeNode* b = nullptr;
};

TEST_F(CheckTreeTest, AbsoluteIndexIsDepthFirstAndFollowsStructureChanges)
{
    QStringList order;
    for (int i = 0; i < tree.Count(); ++i)
        order << tree.Items(i)->Text();
    EXPECT_EQ(order, (QStringList{"root", "a", "a1", "a2", "b", "b1", "c"}));
    // Seven nodes occupy 0 to 6, so 7 is the first index past the end. Both sides of the range
    // give null.
    EXPECT_EQ(tree.Items(7), nullptr);
    EXPECT_EQ(tree.Items(-1), nullptr);
    EXPECT_EQ(b->AbsoluteIndex(), 4);

    // Insert in the middle, remove a branch, sort: indexes follow every time.
    TqmCheckTreeNode* a3 = tree.AddChild(a, "a3");
    // The new node is appended behind a2 (3) and so takes 4, which moves b from 4 to 5.
    EXPECT_EQ(a3->AbsoluteIndex(), 4);
    EXPECT_EQ(b->AbsoluteIndex(), 5);
    // Removes a with a1, a2 and a3: 8 nodes become 4, in the order root, b, b1, c. The pointers a
    // and a3 are dead from here on and must not be used again.
    tree.DeleteNode(a);
    EXPECT_EQ(tree.Count(), 4);
    EXPECT_EQ(b->AbsoluteIndex(), 1);
    EXPECT_EQ(tree.Items(3)->Text(), "c");

    // A subtree built outside the tree joins with all its nodes.
    auto* loose = new TqmCheckTreeNode;
    loose->SetText("x");
    auto* looseChild = new TqmCheckTreeNode;
    looseChild->SetText("x1");
    loose->addChild(looseChild);
    EXPECT_EQ(looseChild->AbsoluteIndex(), -1);
    // The node enters through addTopLevelItem and not through AddChild, so counting must not
    // depend on AddChild having made it. The tree now owns both nodes: x follows c at 4 and x1
    // gets 5.
    tree.addTopLevelItem(loose);
    EXPECT_EQ(tree.Count(), 6);
    EXPECT_EQ(looseChild->AbsoluteIndex(), 5);
}

TEST_F(CheckTreeTest, StatesByIndexAndByNode)
{
    EXPECT_EQ(tree.GetCheckState(0), 1);
    EXPECT_EQ(tree.GetCheckState(3), 2);
    EXPECT_EQ(tree.GetCheckState(4), 0);
    EXPECT_EQ(tree.GetCheckState(6), 3);
    // A missing index reads as 0, the same value as a node without a box, so the state alone
    // cannot tell the two apart.
    EXPECT_EQ(tree.GetCheckState(99), 0);

    // The node starts at 1, so every step in this sequence is a real change, which matters because
    // the result is expected to be true each time.
    for (int state : {0, 1, 2, 3, 1}) {
        EXPECT_TRUE(tree.SetCheckState(2, state));
        EXPECT_EQ(tree.GetCheckState(2), state);
        EXPECT_EQ(tree.GetNodesState(tree.Items(2)), state);
        // What the view paints follows the state: no box for 0.
        const QVariant shown = tree.Items(2)->data(0, Qt::CheckStateRole);
        EXPECT_EQ(shown.isValid(), state != 0);
    }
    // 4 and -1 lie just outside the valid range 0 to 3. A bad state, a bad index and a null node
    // are all refused by a false result.
    EXPECT_FALSE(tree.SetCheckState(2, 4));
    EXPECT_FALSE(tree.SetCheckState(2, -1));
    EXPECT_FALSE(tree.SetCheckState(99, 2));
    EXPECT_FALSE(tree.SetNodesState(nullptr, 2));
    EXPECT_TRUE(tree.SetNodesState(b, 3));
    EXPECT_EQ(tree.GetCheckState(4), 3);

    // A node is accepted by the tree that holds it; one from another tree is refused even though
    // the pointer and the state are valid.
    TqmCheckTreeView other;
    TqmCheckTreeNode* foreign = other.AddChild(nullptr, "foreign");
    EXPECT_FALSE(tree.SetNodesState(foreign, 2));
}

TEST_F(CheckTreeTest, EventsComeInOrderAndMaySteerTheState)
{
    TEventLog log;
    log.Attach(tree);

    tree.SetCheckState(1, 2);
    EXPECT_EQ(log.entries, (QStringList{"changing a 1->2", "changed a 2"}));

    // The same state again: nothing happens, nothing is raised.
    log.entries.clear();
    tree.SetNodesState(a, 2);
    EXPECT_TRUE(log.entries.isEmpty());

    // The changing handler replaces the state; the tree applies the replacement.
    tree.OnStateChanging = [](TqmCheckTreeNode*, int& state) { state = 3; };
    // True means that the state changed, not that the requested value was used: 1 was asked for
    // and 3 was set. The log's changed handler is still attached and records this, hence the
    // clearing before the next step.
    EXPECT_TRUE(tree.SetNodesState(a, 1));
    EXPECT_EQ(a->CheckState(), 3);

    // Giving back the current state (or an invalid one) refuses the change: no changed event.
    log.entries.clear();
    tree.OnStateChanging = [](TqmCheckTreeNode* node, int& state) { state = node->CheckState(); };
    EXPECT_FALSE(tree.SetNodesState(a, 1));
    tree.OnStateChanging = [](TqmCheckTreeNode*, int& state) { state = 9; };
    EXPECT_FALSE(tree.SetNodesState(a, 1));
    EXPECT_EQ(a->CheckState(), 3);
    // The replaced changing handlers do not write to the log, so an empty log here shows that no
    // changed event followed either refusal.
    EXPECT_TRUE(log.entries.isEmpty());

    // Detached handlers (batch changes) raise nothing.
    log.Attach(tree);
    // The log was attached again just before, so it is the null assignment, and not a missing
    // handler from earlier steps, that keeps the log empty.
    tree.OnStateChanging = nullptr;
    tree.OnStateChanged = nullptr;
    tree.BeginUpdate();
    for (int i = 0; i < tree.Count(); ++i)
        tree.SetCheckState(i, 2);
    tree.EndUpdate();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(tree.GetCheckState(6), 2);
}

TEST_F(CheckTreeTest, ClickingABoxCyclesItAndRaisesTheEvents)
{
    ShowTree();
    TqmCheckTreeNode* c = tree.Items(6);
    struct Case
    {
        TqmCheckTreeNode* node;
        int before;
        int after;
    };
    TEventLog log;
    log.Attach(tree);
    // The order matters: the second case starts from the 2 that the first one left behind.
    // Together they show 1 to 2, 2 to 1, and partly checked (3) going to 2.
    for (const Case& k : {Case{a, 1, 2}, Case{a, 2, 1}, Case{c, 3, 2}}) {
        ASSERT_EQ(k.node->CheckState(), k.before);
        log.entries.clear();
        ClickBox(k.node);
        EXPECT_EQ(k.node->CheckState(), k.after) << k.node->Text().toStdString();
        EXPECT_EQ(
            log.entries,
            (QStringList{
                QStringLiteral("changing %1 %2->%3").arg(k.node->Text()).arg(k.before).arg(k.after),
                QStringLiteral("changed %1 %2").arg(k.node->Text()).arg(k.after)}));
    }

    // A veto in the changing handler keeps the box as it was.
    tree.OnStateChanging = [](TqmCheckTreeNode* node, int& state) { state = node->CheckState(); };
    ClickBox(a);
    EXPECT_EQ(a->CheckState(), 1);
    tree.OnStateChanging = nullptr;

    // A double click on a box toggles twice and does not fold the branch.
    ASSERT_TRUE(a->isExpanded());
    const QPoint centre = tree.CheckBoxRect(a).center();
    // The state runs 1, 2, 1 and ends where it began. The expansion needs its own check because a
    // tree view normally folds or unfolds a branch on a double click.
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(a->CheckState(), 1);
    EXPECT_TRUE(a->isExpanded());

    // A click on the caption selects without touching the box; a node without box has no box.
    const QRect caption = tree.visualItemRect(a);
    // Aims 5 pixels inside the right edge of the item, well away from the box at its left.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      QPoint(caption.right() - 5, caption.center().y()));
    EXPECT_EQ(tree.Selected(), a);
    EXPECT_EQ(a->CheckState(), 1);
    EXPECT_TRUE(tree.CheckBoxRect(b).isEmpty());

    // Space toggles the selected node's box.
    tree.setFocus();
    // Works on the node selected by the caption click above, so that click has to come first.
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(a->CheckState(), 2);
    tree.SetSelected(b);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(b->CheckState(), 0);
}

// The account-set tree derives its nodes; the tree must create and hand out that type.
class TPortLikeNode : public TqmCheckTreeNode
{
public:
    int PortID = 0;
    // The base copies the common part, then the cast tells whether the source has a PortID. A
    // plain node gives a null pointer and leaves the present PortID as it is.
    void Assign(const TqmCheckTreeNode& source) override
    {
        TqmCheckTreeNode::Assign(source);
        if (auto* port = dynamic_cast<const TPortLikeNode*>(&source))
            PortID = port->PortID;
    }
};

class TPortLikeTree : public TqmCheckTreeView
{
protected:
    // The factory behind AddChild: the casts in the test below succeed only because new nodes are
    // made here. The caller takes over the returned node.
    TqmCheckTreeNode* CreateNode() override { return new TPortLikeNode; }
};

TEST(CheckTreeSubclass, CreatesAndCopiesDerivedNodes)
{
    TPortLikeTree tree;
    tree.SetImages({QApplication::style()->standardIcon(QStyle::SP_DirIcon),
                    QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon)});
    auto* node = dynamic_cast<TPortLikeNode*>(tree.AddChild(nullptr, "fund", 2));
    ASSERT_NE(node, nullptr);
    node->PortID = 42;
    node->SetImageIndex(0);
    node->SetSelectedIndex(1);

    auto* copy = dynamic_cast<TPortLikeNode*>(tree.AddChild(nullptr, "copy"));
    ASSERT_NE(copy, nullptr);
    // Replaces the caption "copy" by "fund" along with state and image indexes, but not the
    // position: the node is still found at index 1.
    copy->Assign(*node);
    EXPECT_EQ(copy->Text(), "fund");
    EXPECT_EQ(copy->PortID, 42);
    EXPECT_EQ(copy->CheckState(), 2);
    EXPECT_EQ(copy->SelectedIndex(), 1);
    EXPECT_EQ(tree.Items(1), copy);

    // Decoration: the image index, the selected index once selected.
    const auto iconKey = [](const QVariant& v) { return qvariant_cast<QIcon>(v).cacheKey(); };
    // Icons have no equality operator. The cache key is the same for copies that share their
    // content, so it serves to compare them.
    EXPECT_EQ(iconKey(node->data(0, Qt::DecorationRole)), tree.Image(0).cacheKey());
    tree.SetSelected(node);
    node->setSelected(true);
    EXPECT_EQ(iconKey(node->data(0, Qt::DecorationRole)), tree.Image(1).cacheKey());
}

TEST(CheckTreeLarge, IndexedLoopOverThousandsOfNodes)
{
    TqmCheckTreeView tree;
    tree.BeginUpdate();
    for (int p = 0; p < 100; ++p) {
        TqmCheckTreeNode* parent = tree.AddChild(nullptr, QString::number(p));
        for (int c = 0; c < 49; ++c)
            tree.AddChild(parent, QStringLiteral("%1.%2").arg(p).arg(c));
    }
    tree.EndUpdate();
    // 100 parents with 49 children each: 100 * (1 + 49) = 5000. Parent p therefore sits at 50 * p,
    // so index 50 is "1", and child c of p is at 50 * p + 1 + c, so "99.48" is 4950 + 49 = 4999.
    ASSERT_EQ(tree.Count(), 5000);
    int changed = 0;
    tree.OnStateChanged = [&changed](TqmCheckTreeNode*) { ++changed; };
    // Visits the even indexes 0 to 4998, which makes 2500 nodes. All start unchecked, so each call
    // is a real change and raises one event.
    for (int i = 0; i < tree.Count(); i += 2)
        tree.SetCheckState(i, 2);
    EXPECT_EQ(changed, 2500);
    EXPECT_EQ(tree.Items(4999)->Text(), "99.48");
    EXPECT_EQ(tree.Items(50)->Text(), "1");
}

TEST_F(CheckTreeTest, Screenshot)
{
    tree.SetImages({QApplication::style()->standardIcon(QStyle::SP_DirIcon),
                    QApplication::style()->standardIcon(QStyle::SP_FileIcon)});
    // Nodes with children get image 0, leaves get image 1.
    for (int i = 0; i < tree.Count(); ++i)
        tree.Items(i)->SetImageIndex(tree.Items(i)->Count() ? 0 : 1);
    ShowTree();
    tree.SetSelected(a);
    QCoreApplication::processEvents();
    // The directory and the picture in it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExpectSavedPicture(&tree, dir.filePath("qm_checktree.png"));
}

} // namespace
