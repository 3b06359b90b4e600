/*
 * Builds the navigation tree from paths and tells its own nodes from other tree items by their
 * item type. AddLeaf walks a path from the top, has FindOrAddFolder reuse or create a folder for
 * each part, and hangs the leaf under the last one.
 */
#include "ywlbnode.h"

#include "pxlmimagelist.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

TYwlbNode* YwlbNode(QTreeWidgetItem* item)
{
    // The type check is what makes the static_cast valid; a null item gives null.
    return item && item->type() == TYwlbNode::ItemType ? static_cast<TYwlbNode*>(item) : nullptr;
}

namespace ywlbtree {

QList<TYwlbNode*> AllNodes(QTreeWidget* tree)
{
    QList<TYwlbNode*> nodes;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (TYwlbNode* node = YwlbNode(*it))
            nodes << node;
    return nodes;
}

TYwlbNode* FindOrAddFolder(QTreeWidget* tree, const QString& caption, QTreeWidgetItem* parent)
{
    if (parent) {
        for (int i = parent->childCount() - 1; i >= 0; --i)
            if (TYwlbNode* node = YwlbNode(parent->child(i)); node && node->text(0) == caption)
                return node;
    } else {
        // At the top level the whole tree is searched, so a deeper folder of that name is found.
        const QList<TYwlbNode*> nodes = AllNodes(tree);
        // Walked backwards, so the last node in index order wins when several share the caption.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if ((*it)->text(0) == caption)
                return *it;
    }
    auto* folder = new TYwlbNode;
    folder->setText(0, caption);
    folder->setIcon(0, PXLMImages::TreeViewIcon(PXLMImages::TreeFolder));
    if (parent)
        parent->addChild(folder);
    else
        tree->addTopLevelItem(folder);
    return folder;
}

TYwlbNode* AddLeaf(QTreeWidget* tree, const QString& path, const QString& caption, int value,
                   TFrameFactory factory)
{
    // Refused before the path is walked, so a leaf that cannot be made leaves no new folders
    // behind.
    if (!factory)
        return nullptr;
    TYwlbNode* folder = nullptr;
    const QString trimmed = path.trimmed();
    // For "A|B", A is looked up with no parent and B then among A's children. An empty path leaves
    // `folder` null, and the leaf goes to the top level.
    if (!trimmed.isEmpty())
        for (const QString& part : trimmed.split(QLatin1Char('|')))
            folder = FindOrAddFolder(tree, part, folder);
    auto* leaf = new TYwlbNode;
    leaf->Value = value;
    leaf->FrameFactory = std::move(factory);
    leaf->setText(0, caption);
    // Normal and selected images of a leaf.
    QIcon icon = PXLMImages::TreeViewIcon(PXLMImages::TreeLeaf);
    const QIcon selected = PXLMImages::TreeViewIcon(PXLMImages::TreeLeafSelected);
    if (!selected.isNull())
        for (const QSize& size : selected.availableSizes())
            icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    leaf->setIcon(0, icon);
    if (folder)
        folder->addChild(leaf);
    else
        tree->addTopLevelItem(leaf);
    return leaf;
}

} // namespace ywlbtree
