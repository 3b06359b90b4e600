/*
 * Keeps a check tree and its summary box in step, and searches, illustrates and checks the tree's
 * nodes. ShowAllState carries the nodes' states to the box and ApplyAllState carries the box's
 * state back; both block the box's signals while changing it, so its connected handlers do not
 * answer. No state is kept here: the caller holds the search position between FindNext calls.
 */
#include "selectiontree.h"

#include "checktreebatch.h"
#include "qmchecktreeview.h"
#include "qmportnode.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace selectiontree {

void ShowAllState(QCheckBox* box, const TqmCheckTreeView* tree)
{
    const QSignalBlocker detached(box);
    bool anyChecked = false;
    bool anyOther = false;
    // Stops once both kinds are seen, since further nodes cannot change the result; a null tree
    // leaves the box unchecked.
    for (int i = 0, n = tree ? tree->Count() : 0; i < n && !(anyChecked && anyOther); ++i) {
        const int state = tree->GetCheckState(i);
        if (state == TqmCheckTreeView::csNone)
            continue;
        (state == TqmCheckTreeView::csChecked ? anyChecked : anyOther) = true;
    }
    if (anyChecked && anyOther) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        // Without the third state a click on the box only ever checks or unchecks.
        box->setTristate(false);
        box->setCheckState(anyChecked ? Qt::Checked : Qt::Unchecked);
    }
}

void ApplyAllState(QCheckBox* box, TqmCheckTreeView* tree)
{
    if (!tree)
        return;
    // Read before the box is changed below; a box still partially checked counts as unchecked.
    const bool checked = box->checkState() == Qt::Checked;
    {
        const QSignalBlocker detached(box);
        box->setTristate(false);
        box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    const int state = checked ? TqmCheckTreeView::csChecked : TqmCheckTreeView::csUnchecked;
    // Lives until the function returns, so it spans the whole loop.
    const TCheckTreeBatch batch(tree);
    for (int i = 0, n = tree->Count(); i < n; ++i)
        if (tree->GetCheckState(i) != TqmCheckTreeView::csNone)
            tree->SetCheckState(i, state);
}

bool FindNext(TqmCheckTreeView* tree, const QString& text, int& index)
{
    const int count = tree ? tree->Count() : 0;
    if (count == 0)
        return false;
    // An index of -1 starts the search at node 0.
    if (!text.isEmpty())
        for (int i = index + 1; i < count; ++i) {
            TqmCheckTreeNode* node = tree->Items(i);
            if (node->Text().contains(text, Qt::CaseSensitive)) {
                tree->SetSelected(node);
                tree->scrollToItem(node);
                index = i;
                return true;
            }
        }
    // Node 0 is taken without comparing its caption: with 5 nodes and index 4, the result is 0 and
    // true even if nothing matches.
    index = 0;
    tree->SetSelected(tree->Items(0));
    tree->scrollToItem(tree->Items(0));
    return true;
}

void SetNodeImage(TqmCheckTreeNode* node)
{
    const TqmPortNode* port = AsPortNode(node);
    if (!port)
        return;
    int image = port->PortType;
    // Tested first, so a category gets 4 whatever its PortType.
    if (port->IsCategory())
        image = 4;
    else if (port->PortType == TqmPortNode::ptGroup)
        image = node->isExpanded() ? 0 : 3;
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
}

void SetChildrenState(TqmCheckTreeView* tree, QTreeWidgetItem* parent,
                      const QTreeWidgetItem* except, int state)
{
    // A null `except` leaves no child out; `parent` must not be null.
    for (int i = 0; i < parent->childCount(); ++i)
        if (auto* child = dynamic_cast<TqmCheckTreeNode*>(parent->child(i));
            child && child != except)
            tree->SetNodesState(child, state);
}

} // namespace selectiontree
