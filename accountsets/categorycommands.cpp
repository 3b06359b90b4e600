/*
 * Carries out the category commands on the account-set tree: adding, refilling, deleting,
 * reordering and renaming categories, and moving checked account sets between them. What
 * membership means depends on FMultiCategory: when it is set, a category holds copies that can be
 * created and deleted freely; otherwise it holds the account-set nodes themselves, which have to
 * be moved and kept. The commands therefore share small routines for copying, moving and releasing
 * members. Nodes to change are mostly collected before the tree is altered, and box states are
 * worked out again from the children at the end.
 */
#include "categorycommands.h"

#include "categorycommandrules.h"
#include "checktreebatch.h"
#include "checktreewalk.h"
#include "qmchecktreeviewex.h"
#include "userdefaultstore.h"

#include <QSet>
#include <vector>

// MoveCheckedTo compares its target with this text before it looks for a category, so a category
// with this very caption could not be chosen as a target.
const QString kMoveOutOfCategories = QStringLiteral("<移出分类>");

namespace {
// Used only to ask whether an id is a member. The order of the stored list is lost here, so new
// members appear in tree order.
QSet<QString> IdSet(const QString& ids)
{
    const QStringList list = SplitStoredList(ids);
    return QSet<QString>(list.cbegin(), list.cend());
}

// Ids are matched as text in these commands, so an entry has to be written as QString::number
// writes it: 7, not 07.
QString IdText(const TqmPortNode* node)
{
    return QString::number(node->PortID);
}

// Takes a node out of its parent or the top level (with its subtree), keeping it alive.
void TakeNode(QTreeWidget& tree, QTreeWidgetItem* node)
{
    // Both calls hand the node over without deleting it. The caller then owns it and must attach
    // it again, or it leaks.
    if (QTreeWidgetItem* parent = node->parent())
        parent->removeChild(node);
    else
        tree.takeTopLevelItem(tree.indexOfTopLevelItem(node));
}
} // namespace

// --- small routines

TqmPortNode* TCategoryCommands::LastCategoryNode() const
{
    return TCategoryCommandRules(FTree).LastCategory();
}

// Appends without looking for an existing copy. ChangeCategory and MoveCheckedTo check for one
// before they call.
void TCategoryCommands::CopyNodeToCategory(TqmPortNode* node, TqmPortNode* category)
{
    if (!node || !category)
        return;
    TqmCheckTreeNode* copy = FTree.AddChild(category, node->Caption(), node->CheckState());
    copy->Assign(*node);
    RefreshStateImages(copy);
}

bool TCategoryCommands::CategoryHasFund(int id, const QString& caption) const
{
    for (int i = 0; i < FTree.TopCount(); ++i) {
        const TqmPortNode* category = FTree.PortTopItem(i);
        if (!category || !category->IsCategory() ||
            category->Caption().compare(caption, Qt::CaseInsensitive) != 0)
            continue;
        // Only direct children count, so an id that sits deeper under a member is not found.
        for (int c = 0; c < category->childCount(); ++c)
            if (const TqmPortNode* child = category->PortItem(c); child && child->PortID == id)
                return true;
        return false;
    }
    return false;
}

// Going through -1 makes the second call a real change of value although the index ends where it
// began. The moving routines call this after the node is back in the tree, and the walk covers its
// whole subtree.
void TCategoryCommands::RefreshStateImages(TqmCheckTreeNode* node)
{
    if (!node)
        return;
    WalkSubtree(node, [](QTreeWidgetItem* item) {
        if (auto* current = dynamic_cast<TqmCheckTreeNode*>(item)) {
            const int image = current->ImageIndex();
            current->SetImageIndex(-1);
            current->SetImageIndex(image);
        }
    });
}

void TCategoryCommands::MoveToTopEnd(TqmPortNode* node)
{
    TakeNode(FTree, node);
    FTree.addTopLevelItem(node);
    RefreshStateImages(node);
}

// Takes a list collected beforehand, because releasing a member shifts the child indices of its
// category. With copies, the pointers in the list are dead after this call.
void TCategoryCommands::ReleaseMembers(const std::vector<TqmPortNode*>& members)
{
    // With many categories an account set is a copy under each of its categories, so a member
    // that leaves is deleted; with one category it is the account set itself and goes back to
    // the end of the top level.
    for (TqmPortNode* member : members) {
        if (FMultiCategory)
            FTree.DeleteNode(member);
        else
            MoveToTopEnd(member);
    }
}

void TCategoryCommands::MoveUnder(TqmPortNode* node, TqmPortNode* category)
{
    TakeNode(FTree, node);
    category->addChild(node);
    RefreshStateImages(node);
}

// A negative start counts as 0. Gives -1 when no account set follows, which callers must handle
// before using it as an index.
int TCategoryCommands::FirstAccountSetTop(int from) const
{
    for (int i = std::max(from, 0); i < FTree.TopCount(); ++i)
        if (const TqmPortNode* node = FTree.PortTopItem(i); node && !node->IsCategory())
            return i;
    return -1;
}

// csNone stands for "no state seen yet". Children checked, checked, unchecked take the state to
// checked and then to partly, where the loop can stop because later children cannot change it. A
// category without children ends as unchecked.
void TCategoryCommands::SetStateFromChildren(TqmPortNode* category)
{
    int state = TqmCheckTreeView::csNone;
    for (int i = 0; i < category->childCount(); ++i) {
        const TqmCheckTreeNode* child = category->Item(i);
        if (!child)
            continue;
        if (state == TqmCheckTreeView::csNone)
            state = child->CheckState();
        else if (child->CheckState() != state) {
            state = TqmCheckTreeView::csPartly;
            break;
        }
    }
    FTree.SetNodesState(category,
                        state == TqmCheckTreeView::csNone ? TqmCheckTreeView::csUnchecked : state);
}

// --- commands

TqmPortNode* TCategoryCommands::AddCategory(const QString& caption, const QString& ids)
{
    if (FTree.TopCount() == 0)
        return nullptr;
    // A new category goes in front of the first account set and so behind the categories that
    // precede it. With A, B, 10, 20 the index is 2 and the result is A, B, new, 10, 20.
    const int anchorIndex = std::max(FirstAccountSetTop(), 0);
    TCheckTreeBatch batch(&FTree);

    auto* category = static_cast<TqmPortNode*>(
        FTree.AddChild(nullptr, caption.trimmed(), TqmCheckTreeView::csNone));
    // StoredCaption is not set here, unlike for categories built from the stored order.
    category->PortType = TqmPortNode::ptCategory;
    category->PortID = TqmPortNode::CategoryId;
    // AddChild put the node at the end of the top level, so taking it out again does not shift
    // anchorIndex.
    FTree.takeTopLevelItem(FTree.indexOfTopLevelItem(category));
    FTree.insertTopLevelItem(anchorIndex, category);

    const QSet<QString> members = IdSet(ids);
    if (!members.isEmpty()) {
        // Starts behind the new category, so that it is never tested as its own member.
        const int from = anchorIndex + 1;
        if (FMultiCategory) {
            // Each top-level node's children first, then the node itself.
            std::vector<TqmPortNode*> found;
            for (int i = from; i < FTree.TopCount(); ++i) {
                TqmPortNode* top = FTree.PortTopItem(i);
                if (!top)
                    continue;
                for (int c = 0; c < top->childCount(); ++c)
                    if (TqmPortNode* child = top->PortItem(c);
                        child && members.contains(IdText(child)))
                        found.push_back(child);
                if (members.contains(IdText(top)))
                    found.push_back(top);
            }
            for (TqmPortNode* node : found)
                CopyNodeToCategory(node, category);
        } else {
            // The index advances only when nothing was moved, because moving a node brings the
            // next one to the same index. With new, 10, 20, 30 and members 10 and 20, both are
            // taken at index 1, and 30 is then passed over. Only top-level nodes are candidates
            // here; their children travel with them.
            for (int i = from; i < FTree.TopCount();) {
                TqmPortNode* top = FTree.PortTopItem(i);
                if (top && members.contains(IdText(top)))
                    MoveUnder(top, category);
                else
                    ++i;
            }
        }
    }
    // The state of the account sets placed in it; unchecked when none was placed.
    SetStateFromChildren(category);
    return category;
}

// Each id is written with a comma in front, and the children of a member come before the member. A
// member 5 with children 51 and 52, followed by a member 6, gives ",51,52,5,6". ChangeCategory
// adds the closing comma when it searches such a text.
QString TCategoryCommands::MemberText(const TqmPortNode* category)
{
    QString current;
    if (!category)
        return current;
    for (int c = 0; c < category->childCount(); ++c) {
        const TqmPortNode* child = category->PortItem(c);
        if (!child)
            continue;
        for (int g = 0; g < child->childCount(); ++g)
            if (const TqmPortNode* grandchild = child->PortItem(g))
                current += u',' + IdText(grandchild);
        current += u',' + IdText(child);
    }
    return current;
}

bool TCategoryCommands::ChangeCategory(TqmPortNode* category, const QString& current,
                                       const QString& ids)
{
    if (!category || !category->IsCategory())
        return false;
    const int categoryIndex = FTree.indexOfTopLevelItem(category);
    int start = FirstAccountSetTop(categoryIndex + 1);
    // Without an account set behind it, the walk starts at the category itself, which is why the
    // loops below have to cope with meeting it.
    if (start < 0)
        start = categoryIndex;

    TCheckTreeBatch batch(&FTree);
    const QSet<QString> members = IdSet(ids);
    if (members.isEmpty()) {
        // The members stay where they are; only the box is cleared.
        FTree.SetNodesState(category, TqmCheckTreeView::csUnchecked);
        return true;
    }

    // Members that are no longer chosen leave the category.
    std::vector<TqmPortNode*> leaving;
    for (int c = 0; c < category->childCount(); ++c)
        if (TqmPortNode* child = category->PortItem(c); child && !members.contains(IdText(child)))
            leaving.push_back(child);
    ReleaseMembers(leaving);
    // Leaving members may have gone to the end of the top level; the walk start keeps its node.
    TqmPortNode* startNode = FTree.PortTopItem(start);
    if (FMultiCategory) {
        // Commas on both sides make the search match whole ids. From ",51,52" comes ",51,52,", in
        // which ",51," is found but ",5," is not. Ids found on the way are added too, so an
        // account set met twice is copied once.
        QString memberText = current + u',';
        std::vector<TqmPortNode*> found;
        for (int i = FTree.indexOfTopLevelItem(startNode); i >= 0 && i < FTree.TopCount(); ++i) {
            TqmPortNode* top = FTree.PortTopItem(i);
            if (!top)
                continue;
            // Only the top node and its direct children are looked at. Entries may be null and are
            // filtered in the loop below.
            std::vector<TqmPortNode*> visit{top};
            for (int c = 0; c < top->childCount(); ++c)
                visit.push_back(top->PortItem(c));
            for (TqmPortNode* node : visit) {
                if (!node || !members.contains(IdText(node)))
                    continue;
                const QString key = u',' + IdText(node) + u',';
                if (memberText.contains(key))
                    continue;
                found.push_back(node);
                memberText += IdText(node) + u',';
            }
        }
        // Copying waits until the walk is over, since the walk may have started at this category
        // and would otherwise run over children being added to it.
        for (TqmPortNode* node : found)
            CopyNodeToCategory(node, category);
    } else {
        for (int i = FTree.indexOfTopLevelItem(startNode); i >= 0 && i < FTree.TopCount();) {
            TqmPortNode* top = FTree.PortTopItem(i);
            // The category is excluded because the walk may start at it, and moving it under
            // itself would break the tree.
            if (top && top != category && members.contains(IdText(top)))
                MoveUnder(top, category);
            else
                ++i;
        }
    }
    SetStateFromChildren(category);
    return true;
}

bool TCategoryCommands::DeleteCategory(TqmPortNode* category)
{
    if (!category || !category->IsCategory())
        return false;
    TCheckTreeBatch batch(&FTree);
    std::vector<TqmPortNode*> children;
    for (int c = 0; c < category->childCount(); ++c)
        if (TqmPortNode* child = category->PortItem(c))
            children.push_back(child);
    // The members must leave before the category is deleted, because deleting an item deletes its
    // children too. With one category per account set these are the only nodes for them, and they
    // would be lost.
    ReleaseMembers(children);
    const int index = FTree.indexOfTopLevelItem(category);
    // The selection moves to the following top-level node while the category still exists, so it
    // does not rest on a deleted item.
    FTree.SetSelected(FTree.TopItem(index + 1));
    FTree.DeleteNode(category);
    return true;
}

bool TCategoryCommands::MoveDown(TqmCheckTreeNode* node)
{
    if (!node || node->parent())
        return false;
    const int index = FTree.indexOfTopLevelItem(node);
    // The node two places down is remembered as the anchor, and its index is asked for again after
    // the removal. Moving A in A, B, C: the anchor is C, the removal leaves B, C with C at 1, and
    // inserting there gives B, A, C. Without an anchor the node goes to the end.
    QTreeWidgetItem* after = FTree.topLevelItem(index + 2);
    FTree.takeTopLevelItem(index);
    if (after)
        FTree.insertTopLevelItem(FTree.indexOfTopLevelItem(after), node);
    else
        FTree.addTopLevelItem(node);
    FTree.SetSelected(node);
    RefreshStateImages(node);
    return true;
}

bool TCategoryCommands::MoveUp(TqmCheckTreeNode* node)
{
    if (!node || node->parent())
        return false;
    const int index = FTree.indexOfTopLevelItem(node);
    if (index <= 0)
        return false;
    FTree.takeTopLevelItem(index);
    // The removal does not affect indices before the node, so index - 1 is still its predecessor's
    // place. Moving C in A, B, C takes it from 2 and inserts it at 1, giving A, C, B.
    FTree.insertTopLevelItem(index - 1, node);
    FTree.SetSelected(node);
    RefreshStateImages(node);
    return true;
}

bool TCategoryCommands::MoveCheckedTo(const QString& target)
{
    // The nodes are collected first, because moving or deleting them changes the numbering that
    // PortItems walks.
    std::vector<TqmPortNode*> moving;
    for (int i = 0, n = FTree.Count(); i < n; ++i) {
        TqmPortNode* node = FTree.PortItems(i);
        if (!node || node->IsCategory() || node->CheckState() != TqmCheckTreeView::csChecked)
            continue;
        const TqmPortNode* parent = node->PortParent();
        // A checked account set below another account set is left out. When its parent moves, it
        // goes along in the subtree.
        if (!parent || parent->IsCategory())
            moving.push_back(node);
    }
    const bool outOfCategories = target == kMoveOutOfCategories;
    TqmPortNode* category = nullptr;
    if (!outOfCategories)
        for (int i = 0; i < FTree.TopCount() && !category; ++i)
            if (TqmPortNode* top = FTree.PortTopItem(i);
                top && top->IsCategory() && top->Caption() == target)
                category = top;

    TCheckTreeBatch batch(&FTree);
    for (TqmPortNode* node : moving) {
        if (outOfCategories) {
            if (FMultiCategory)
                FTree.DeleteNode(node);
            else
                MoveToTopEnd(node);
        } else if (category) {
            if (FMultiCategory) {
                if (!CategoryHasFund(node->PortID, target))
                    CopyNodeToCategory(node, category);
            } else {
                MoveUnder(node, category);
            }
        }
    }
    // The categories that gained or lost members show their new common state.
    UpdateCategoryStates(&FTree);
    return true;
}

bool TCategoryCommands::CanRename(const TqmCheckTreeNode* node)
{
    const TqmPortNode* port = AsPortNode(node);
    return port && port->IsCategory();
}

// Gives the caption to use: the trimmed wish, or the old caption when the wish is refused. " Funds
// " becomes "Funds", while "A,B" returns the old caption with comma set to true. The flag marks
// that one refusal, so the caller can tell it from a blank or an already used caption.
QString TCategoryCommands::RenamedCaption(const TqmCheckTreeNode* category, const QString& old,
                                          const QString& wanted, bool* comma) const
{
    if (comma)
        *comma = false;
    // A blank caption would be lost when the category order is stored: the old one stays.
    if (wanted.trimmed().isEmpty())
        return old;
    // The order is read back trimmed, and the members are stored under the caption: blanks
    // around it would part the category from its members.
    const QString caption = wanted.trimmed();
    // A comma would split the caption into two categories when the order is read back.
    if (caption.contains(u',')) {
        if (comma)
            *comma = true;
        return old;
    }
    // Two categories of one caption would share one stored key and come back as one.
    if (FTree.CategoryCaptionTaken(caption, Qt::CaseSensitive, category))
        return old;
    return caption;
}
