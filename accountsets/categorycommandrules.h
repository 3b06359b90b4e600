#pragma once
// TCategoryCommandRules: when the default-selection dialog's category commands may run, read
// from its tree alone (the selected node, the categories, the checked account sets). The
// dialog's update handlers (actAddUpdate, …) enable their actions from it; tests ask it
// directly.
class TqmCheckTreeViewEx;
class TqmPortNode;

class TCategoryCommandRules
{
public:
    explicit TCategoryCommandRules(const TqmCheckTreeViewEx& tree) : FTree(tree) {}

    // actAdd: the tree shows anything at all.
    bool CanAdd() const;
    // actEdit, actDelete, the in-place rename: a category is selected.
    bool CanEdit() const;
    // actDown: a category is selected that is not the last one.
    bool CanMoveDown() const;
    // actUp: a category is selected that is not the first node.
    bool CanMoveUp() const;
    // actMove: the tree starts with a category and something is checked; every checked account
    // set sits at the top level or in one and the same category, a checked sub-account set only
    // under a checked parent, and a member of a group only with the whole group checked.
    bool CanMoveTo() const;

    // The last category in index order (categories live at the top level only); none without.
    TqmPortNode* LastCategory() const;

private:
    const TqmPortNode* SelectedCategory() const;

    const TqmCheckTreeViewEx& FTree;
};
