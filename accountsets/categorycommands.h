#pragma once
// TCategoryCommands: the category commands of the default-selection dialog (new, change, delete,
// down, up, move to, rename) as changes of its account-set tree alone. The dialog asks its small
// modal dialogs (defaultselfundedtform.h) for the caption, the members or the target and hands
// the answers in; nothing reaches the server here, and the OK sequence (defaultselfundstore.h)
// stores the tree as the commands leave it. When a command may run is TCategoryCommandRules'
// business (categorycommandrules.h).
//
// Modes: with `multiCategory` a category holds copies (without children) of account-set nodes,
// and the whole hierarchy stays at the top level after the categories; without it an account set
// sits at the top level or in one category, and the commands move nodes with their subtrees
// instead of copying them. Categories form the leading block of the top level.
//
// Every change of the tree's shape runs as one batch (TCheckTreeBatch: check events detached,
// painting suspended). A command that changed the tree returns true (or the new category); the
// dialog then expands every node, as collapsing is refused there, and refreshes its select-all
// box. Commands without what they need (no category, the tree empty) change nothing.
#include <QString>
#include <vector>

class TqmCheckTreeNode;
class TqmCheckTreeViewEx;
class TqmPortNode;

// The move target that takes account sets out of their categories.
extern const QString kMoveOutOfCategories; // "<移出分类>"

class TCategoryCommands
{
public:
    TCategoryCommands(TqmCheckTreeViewEx& tree, bool multiCategory)
        : FTree(tree), FMultiCategory(multiCategory)
    {
    }

    // New category `caption` (trimmed), inserted before the first top-level account set (first
    // of all when the top level holds categories only), with the nodes whose ids are in `ids`
    // (comma-separated), walked from there on: with copies of each top-level node's children,
    // then of the node itself; or, in one-category mode, the top-level nodes themselves, moved.
    // Its state is its members' common state, unchecked when it has none. None when the tree
    // is empty.
    TqmPortNode* AddCategory(const QString& caption, const QString& ids);

    // The member ids of a category as the change dialog is given them: each child's own
    // children, then the child, every id after a comma (",11,12,1,21").
    static QString MemberText(const TqmPortNode* category);
    // Makes `ids` (comma-separated) the members of `category`; `current` is MemberText from
    // before the change dialog. Members not in `ids` leave (a copy is deleted; in one-category
    // mode the node goes to the end of the top level); nodes in `ids` that are not members yet
    // join, walked from the first top-level account set after the category on, each top-level
    // node before its children (copies), or moved in one-category mode. Empty `ids` keep every
    // member and only clear the category's box.
    bool ChangeCategory(TqmPortNode* category, const QString& current, const QString& ids);
    // Deletes `category` without asking; its members go with it (copies) or, in one-category
    // mode, to the end of the top level. The next top-level node is selected (none after the
    // last one).
    bool DeleteCategory(TqmPortNode* category);
    // A top-level node one place down (past its next sibling, to the end when that is the last)
    // or up; it stays selected.
    bool MoveDown(TqmCheckTreeNode* node);
    bool MoveUp(TqmCheckTreeNode* node);
    // The checked account sets that sit at the top level or directly in a category (a checked
    // sub-account set goes with its parent) into the category captioned `target`, or out of
    // every category for kMoveOutOfCategories: a copy is added unless the category already
    // holds that account set, and a copy moved out is deleted; in one-category mode the nodes
    // move. The categories then show their members' common state.
    bool MoveCheckedTo(const QString& target);

    // Whether an in-place rename may start at `node`: only a category's caption is edited.
    static bool CanRename(const TqmCheckTreeNode* node);
    // The caption a category keeps when the user has written `wanted` over `old`: `wanted`
    // trimmed, or `old` again when that is blank (it would drop out of the stored order), holds
    // a comma (it would split into two categories there; *comma is then set, for the user to be
    // told why) or is taken by another category (exact comparison; CategoryCaptionTaken).
    QString RenamedCaption(const TqmCheckTreeNode* category, const QString& old,
                           const QString& wanted, bool* comma = nullptr) const;

    // The last category in index order; none without.
    TqmPortNode* LastCategoryNode() const;
    // Adds a copy of `node` (its data and caption, without children) as `category`'s last child.
    void CopyNodeToCategory(TqmPortNode* node, TqmPortNode* category);
    // Whether the first top-level category captioned `caption` (letter case ignored) directly
    // holds the account set `id`.
    bool CategoryHasFund(int id, const QString& caption) const;
    // Redraws the check images of a node and its subtree after a move.
    static void RefreshStateImages(TqmCheckTreeNode* node);

private:
    // Moves a node with its subtree to the end of the top level / under a category (last child).
    void MoveToTopEnd(TqmPortNode* node);
    void ReleaseMembers(const std::vector<TqmPortNode*>& members);
    void MoveUnder(TqmPortNode* node, TqmPortNode* category);
    // The first top-level node that is not a category, from `from` on; -1 when none.
    int FirstAccountSetTop(int from = 0) const;
    // The category's state from its direct children: the first one's, partly checked as soon as
    // one differs, unchecked without children.
    void SetStateFromChildren(TqmPortNode* category);

    TqmCheckTreeViewEx& FTree;
    bool FMultiCategory;
};
