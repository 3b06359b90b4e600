#pragma once
// The business-category navigation tree of the monitor window: TYwlbNode, a tree item that is a
// folder or a leaf knowing how to make its list frame, and the two routines that build the tree
// from "|"-separated paths.
#include "baselistframe.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <functional>

class QTreeWidget;

// Makes a leaf's list frame: (owner, the leaf's value, the window's parameter builder).
using TFrameFactory =
    std::function<TBaseListFrame*(QWidget* owner, int value, std::function<bool(QString&)>)>;

class TYwlbNode : public QTreeWidgetItem
{
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 1;
    TYwlbNode() : QTreeWidgetItem(ItemType) {}

    int Value = 0;
    // None for a folder.
    TFrameFactory FrameFactory;
    // Made on the leaf's first selection; the window owns it, the node only points at it.
    QPointer<TBaseListFrame> Frame;

    bool IsFolder() const { return !FrameFactory && !Frame; }
};

// The node of an item of the tree, or none for other items.
TYwlbNode* YwlbNode(QTreeWidgetItem* item);

namespace ywlbtree {
// A folder captioned `caption` under `parent` (its children searched from the last; with no
// parent every node of the tree, in index order from the last), made as the last child when
// there is none.
TYwlbNode* FindOrAddFolder(QTreeWidget* tree, const QString& caption, QTreeWidgetItem* parent);
// A leaf under the folders of `path` ("|"-separated, trimmed; at the top level when empty). None
// without a factory.
TYwlbNode* AddLeaf(QTreeWidget* tree, const QString& path, const QString& caption, int value,
                   TFrameFactory factory);
// Every node of the tree in index order (depth first).
QList<TYwlbNode*> AllNodes(QTreeWidget* tree);
} // namespace ywlbtree
