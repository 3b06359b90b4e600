/*
 * Answers which category commands are possible by inspecting the tree, without changing it or
 * remembering anything between calls. The edit and move rules start from the selected node, while
 * moving account sets into a category depends on the checked nodes.
 */
#include "categorycommandrules.h"

#include "qmchecktreeviewex.h"

#include <unordered_map>

const TqmPortNode* TCategoryCommandRules::SelectedCategory() const
{
    const TqmPortNode* node = AsPortNode(FTree.Selected());
    return node && node->IsCategory() ? node : nullptr;
}

bool TCategoryCommandRules::CanAdd() const
{
    return FTree.TopCount() > 0;
}

bool TCategoryCommandRules::CanEdit() const
{
    return SelectedCategory() != nullptr;
}

bool TCategoryCommandRules::CanMoveDown() const
{
    const TqmPortNode* node = SelectedCategory();
    // Account sets below the last category do not count as room to move down.
    return node && node != LastCategory();
}

bool TCategoryCommandRules::CanMoveUp() const
{
    const TqmPortNode* node = SelectedCategory();
    // Compares with the first node of any kind, so a category that stands below an account set may
    // still move up past it.
    return node && node != FTree.TopItem(0);
}

TqmPortNode* TCategoryCommandRules::LastCategory() const
{
    for (int i = FTree.TopCount() - 1; i >= 0; --i)
        if (TqmPortNode* node = FTree.PortTopItem(i); node && node->IsCategory())
            return node;
    return nullptr;
}

bool TCategoryCommandRules::CanMoveTo() const
{
    const TqmPortNode* first = FTree.PortTopItem(0);
    if (!first || !first->IsCategory())
        return false;
    bool enabled = false;
    const QTreeWidgetItem* previousParent = nullptr; // the category of the checked ones
    // Whether all children of a group node are checked, worked out once per group.
    std::unordered_map<const QTreeWidgetItem*, bool> groupAllChecked;
    const auto allChildrenChecked = [&groupAllChecked](const QTreeWidgetItem* group) {
        // Starts as true and is corrected on the first visit. Further members of the same group
        // take the stored answer, so a large group is not scanned again for each checked member.
        auto [it, added] = groupAllChecked.try_emplace(group, true);
        if (added)
            for (int i = 0; i < group->childCount(); ++i) {
                const auto* child = dynamic_cast<const TqmCheckTreeNode*>(group->child(i));
                if (child && child->CheckState() != TqmCheckTreeView::csChecked) {
                    it->second = false;
                    break;
                }
            }
        return it->second;
    };
    for (int i = 0, n = FTree.Count(); i < n; ++i) {
        const TqmPortNode* node = FTree.PortItems(i);
        if (!node || node->CheckState() != TqmCheckTreeView::csChecked)
            continue;
        enabled = true;
        if (node->IsCategory())
            continue;
        const TqmPortNode* parent = node->PortParent();
        if (parent && parent->PortType == TqmPortNode::ptGroup && !allChildrenChecked(parent))
            enabled = false;
        if (parent && !parent->IsCategory()) {
            // A checked parent takes its subtree along, so this node needs no check of its own
            // category. Under an unchecked parent it would have to move alone, which is refused.
            if (parent->CheckState() == TqmCheckTreeView::csChecked)
                continue;
            return false;
        }
        // At the top level or directly in a category: the categories must agree; a node at the
        // top level matches any.
        if (parent) {
            // Checked nodes in category A, at the top level and in A again pass; A, top level,
            // then B is refused at B.
            if (previousParent && parent != previousParent)
                return false;
            previousParent = parent;
        }
    }
    // Still false when nothing was checked.
    return enabled;
}
