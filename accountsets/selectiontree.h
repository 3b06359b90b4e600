#pragma once
// What the default-selection dialog and the category edit dialog do alike on their check tree of
// account sets: the tri-state "all account sets" box, find-next by caption, the node images, and
// spreading a check to a node's children. The dialogs keep their own widgets and rules.
#include <QString>

class QCheckBox;
class QTreeWidgetItem;
class TqmCheckTreeNode;
class TqmCheckTreeView;

namespace selectiontree {

// The box shows whether every node with a box is checked, none is, or some are (then grayed).
void ShowAllState(QCheckBox* box, const TqmCheckTreeView* tree);
// After a click on the box (a grayed box has become checked): checks or unchecks every node that
// has a box, in one batch, and leaves the box two-state.
void ApplyAllState(QCheckBox* box, TqmCheckTreeView* tree);

// Selects and shows the next node after `index` whose caption holds `text` (case-sensitive) and
// sets `index` to it; past the last one, or for an empty text, goes back to the first node
// (index 0). False when the tree is empty.
bool FindNext(TqmCheckTreeView* tree, const QString& text, int& index);

// The image of an account-set node: 4 for a category, 0 or 3 for an expanded or collapsed group
// node, else its account-set type.
void SetNodeImage(TqmCheckTreeNode* node);

// Gives every child of `parent` but `except` the state.
void SetChildrenState(TqmCheckTreeView* tree, QTreeWidgetItem* parent,
                      const QTreeWidgetItem* except, int state);

} // namespace selectiontree
