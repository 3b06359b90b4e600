#pragma once
// TqmCheckTreeNode: one node of the host's check tree (TqmCheckTreeView).
//
// A node carries its caption, its image and selected-image index into the tree's image list and
// its check state (0 none: no box, 1 unchecked, 2 checked, 3 partly checked). Trees that need
// more per node (the account-set tree) derive from this class and make the tree create their
// type through TqmCheckTreeView::CreateNode.
//
// The check state is changed through the tree (SetNodesState, SetCheckState, a click), so that
// the tree's events see every change; the node itself only reads it.
#include "qmhost_global.h"

#include <QTreeWidgetItem>

class TqmCheckTreeView;

class QMHOST_EXPORT TqmCheckTreeNode : public QTreeWidgetItem
{
public:
    // Item type that QTreeWidgetItem::type() reports for nodes of this family.
    static constexpr int NodeType = QTreeWidgetItem::UserType + 0x51;

    TqmCheckTreeNode();
    ~TqmCheckTreeNode() override;

    QString Text() const { return text(0); }
    void SetText(const QString& caption) { setText(0, caption); }

    int CheckState() const { return FCheckState; }

    int ImageIndex() const { return FImageIndex; }
    int SelectedIndex() const { return FSelectedIndex; }
    void SetImageIndex(int index);
    void SetSelectedIndex(int index);

    TqmCheckTreeNode* Parent() const;
    int Count() const { return childCount(); }
    TqmCheckTreeNode* Item(int i) const;
    // Position in the whole tree, depth first, each node before its children; -1 outside a tree.
    int AbsoluteIndex() const;
    TqmCheckTreeView* TreeView() const;

    // Copies caption, images and check state from another node (no events: the copy is not a
    // user's change). Descendants extend it for their own fields and call the base first.
    virtual void Assign(const TqmCheckTreeNode& source);

    QVariant data(int column, int role) const override;

private:
    friend class TqmCheckTreeView;
    // Raw change of the state, used by the tree after its events have had their say.
    void StoreCheckState(int state);

    int FCheckState = 1;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    int FAbsoluteIndex = -1; // valid while the owning tree's flat order is valid
};
