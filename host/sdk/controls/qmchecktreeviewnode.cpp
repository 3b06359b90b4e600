/*
 * Keeps the data of one tree node and serves it to Qt's views through data(), which turns the
 * check state and image indexes into roles. Setters store a value and call emitDataChanged so that
 * the view repaints; the absolute index comes from the owning tree's cached order.
 */
#include "qmchecktreeviewnode.h"

#include "qmchecktreeview.h"

TqmCheckTreeNode::TqmCheckTreeNode() : QTreeWidgetItem(NodeType) {}

TqmCheckTreeNode::~TqmCheckTreeNode() = default;

void TqmCheckTreeNode::SetImageIndex(int index)
{
    if (FImageIndex == index)
        return;
    FImageIndex = index;
    emitDataChanged();
}

void TqmCheckTreeNode::SetSelectedIndex(int index)
{
    if (FSelectedIndex == index)
        return;
    FSelectedIndex = index;
    emitDataChanged();
}

TqmCheckTreeNode* TqmCheckTreeNode::Parent() const
{
    QTreeWidgetItem* p = parent();
    // The type test is what makes the static_cast valid, as the parent may be a plain
    // QTreeWidgetItem.
    return p && p->type() == NodeType ? static_cast<TqmCheckTreeNode*>(p) : nullptr;
}

TqmCheckTreeNode* TqmCheckTreeNode::Item(int i) const
{
    QTreeWidgetItem* c = child(i);
    return c && c->type() == NodeType ? static_cast<TqmCheckTreeNode*>(c) : nullptr;
}

TqmCheckTreeView* TqmCheckTreeNode::TreeView() const
{
    return qobject_cast<TqmCheckTreeView*>(treeWidget());
}

int TqmCheckTreeNode::AbsoluteIndex() const
{
    const TqmCheckTreeView* tree = TreeView();
    return tree ? tree->IndexOfNode(this) : -1;
}

void TqmCheckTreeNode::Assign(const TqmCheckTreeNode& source)
{
    if (&source == this)
        return;
    setText(0, source.text(0));
    setToolTip(0, source.toolTip(0));
    FImageIndex = source.FImageIndex;
    FSelectedIndex = source.FSelectedIndex;
    // Copied directly rather than through SetNodesState, so the tree's handlers are not called.
    FCheckState = source.FCheckState;
    emitDataChanged();
}

void TqmCheckTreeNode::StoreCheckState(int state)
{
    FCheckState = state;
    emitDataChanged();
}

QVariant TqmCheckTreeNode::data(int column, int role) const
{
    if (column == 0) {
        if (role == Qt::CheckStateRole) {
            switch (FCheckState) {
            case 1:
                return Qt::Unchecked;
            case 2:
                return Qt::Checked;
            case 3:
                return Qt::PartiallyChecked;
            default:
                // This role is answered from FCheckState alone; a check state set through
                // QTreeWidgetItem's own functions would not show.
                return {}; // no box
            }
        }
        if (role == Qt::DecorationRole) {
            const TqmCheckTreeView* tree = TreeView();
            if (tree && !tree->Images().isEmpty()) {
                const int index =
                    isSelected() && FSelectedIndex >= 0 ? FSelectedIndex : FImageIndex;
                // An index outside the list gives a null icon, and the base class then supplies
                // any icon set on the item itself.
                const QIcon icon = tree->Image(index);
                if (!icon.isNull())
                    return icon;
            }
        }
    }
    return QTreeWidgetItem::data(column, role);
}
