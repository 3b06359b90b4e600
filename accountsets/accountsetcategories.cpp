/*
 * Arranges account-set nodes under category nodes whose captions and member ids are read from the
 * stored settings. One entry point adds categories filled with fresh copies of matching records;
 * the other takes the existing top level apart and puts the same nodes back, some of them under
 * categories. Both read the caption order first, look members up through a hash from id to
 * candidates, attach children in bulk and finish by expanding the tree. Their result tells the
 * caller whether the reads succeeded, so it has to be checked before the tree is stored again.
 */
#include "accountsetcategories.h"

#include "accountsetfields.h"
#include "accountsetloading.h"
#include "qmxml.h"
#include "userdefaultstore.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <vector>

namespace {

// A member id as an integer: decimal digits, an optional sign.
bool MemberId(const QString& text, qint64& id)
{
    bool ok = false;
    id = text.toLongLong(&ok);
    return ok;
}

// An id may arrive as text or as a number, so text is trimmed before it is converted. A null value
// returns 0 with ok false, so callers must test ok and not the number, since 0 can also be a real
// id.
qint64 RecordId(const ITreeData& record, bool& ok)
{
    const QVariant v = record.Value(accountsetfields::kId);
    ok = false;
    if (v.isNull())
        return 0;
    return v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                            : v.toLongLong(&ok);
}

TqmPortNode* MakeCategory(const QString& caption)
{
    auto* category = new TqmPortNode;
    category->PortType = TqmPortNode::ptCategory;
    category->PortID = TqmPortNode::CategoryId;
    category->SetText(caption);
    category->StoredCaption = caption;
    return category;
}

void FinishLayout(TqmCheckTreeViewEx* tree)
{
    tree->expandAll();
    tree->viewport()->update();
}

} // namespace

QStringList ReadCategoryOrder(const QString& module, bool* ok)
{
    const TSettingRead order = ReadSetting(module, QString(kGroupOrderKey));
    if (ok)
        *ok = order.Ok;
    return order.Ok ? SplitCategoryOrder(order.Value) : QStringList();
}

bool BuildCategoryCopies(TqmCheckTreeViewEx* tree, const std::shared_ptr<ITreeData>& root,
                         const QString& module)
{
    if (!tree)
        return false;
    // Starts as the result of the order read and can only go down afterwards, when a member list
    // fails.
    bool complete = false;
    const QStringList captions = ReadCategoryOrder(module, &complete);
    if (root)
        tree->HoldSource(root);

    // Id -> the records it matches, in the order of the nested walk: each top-level record, then
    // its direct children.
    QHash<qint64, QVarLengthArray<const ITreeData*, 1>> byId;
    if (root) {
        for (int i = 0; i < root->Count(); ++i) {
            const ITreeData* top = root->Item(i);
            if (!top)
                continue;
            bool ok = false;
            qint64 id = RecordId(*top, ok);
            if (ok)
                byId[id].append(top);
            // The children are indexed even when the top-level record itself has no integer id.
            // The walk stops at this depth, so deeper records are never copied into a category.
            for (int c = 0; c < top->Count(); ++c) {
                const ITreeData* child = top->Item(c);
                if (!child)
                    continue;
                id = RecordId(*child, ok);
                if (ok)
                    byId[id].append(child);
            }
        }
    }

    // One filler serves the whole loop, so field positions and dates already read are reused from
    // one category to the next.
    TPortNodeFiller filler;
    for (const QString& caption : captions) {
        auto* category =
            static_cast<TqmPortNode*>(tree->AddChild(nullptr, caption, TqmCheckTreeView::csNone));
        category->PortType = TqmPortNode::ptCategory;
        category->PortID = TqmPortNode::CategoryId;
        category->StoredCaption = caption;

        const TSettingRead members = ReadMembers(module, caption);
        if (!members.Ok) {
            // The category shows empty, which is not what it holds: storing it would empty it.
            ReportReadFailure(members);
            complete = false;
            continue;
        }
        QList<QTreeWidgetItem*> copies;
        for (const QString& member : SplitStoredList(members.Value)) {
            qint64 id = 0;
            if (!MemberId(member, id))
                continue;
            const auto it = byId.constFind(id);
            if (it == byId.constEnd())
                continue;
            // An id carried by two records gives two copies side by side, in walk order.
            for (const ITreeData* record : *it)
                copies << filler.Make(*record);
        }
        category->addChildren(copies);
    }
    FinishLayout(tree);
    return complete;
}

bool GroupIntoCategories(TqmCheckTreeViewEx* tree, const QString& module)
{
    if (!tree)
        return false;
    // Everything is read before the tree is taken apart, so that a message box never shows a
    // half-arranged tree.
    bool complete = false;
    const QStringList captions = ReadCategoryOrder(module, &complete);
    std::vector<QStringList> members;
    members.reserve(size_t(captions.size()));
    for (const QString& caption : captions) {
        const TSettingRead read = ReadMembers(module, caption);
        ReportReadFailure(read);
        complete = complete && read.Ok;
        // A failed read still pushes an empty list, because members[c] must stay paired with
        // captions[c] in the loop below.
        members.push_back(read.Ok ? SplitStoredList(read.Value) : QStringList());
    }

    QTreeWidgetItem* current = tree->currentItem();
    QList<QTreeWidgetItem*> queue = tree->invisibleRootItem()->takeChildren();

    // Dissolve the categories: their children join the end of the top level.
    std::vector<QTreeWidgetItem*> rest;
    rest.reserve(size_t(queue.size()));
    // The queue grows while it is walked, so the size is tested again on each round and the
    // pointer is copied out before any append. With a top level of category (1, 2) and then 3,
    // rest becomes 3, 1, 2.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        QTreeWidgetItem* item = queue[i];
        TqmPortNode* node = AsPortNode(item);
        if (node && node->IsCategory()) {
            // The children must be taken out before the delete below, because a QTreeWidgetItem
            // deletes the children it still has.
            queue.append(node->takeChildren());
            // The remembered current item must not point to a deleted category when it is restored
            // at the end.
            if (current == node)
                current = nullptr;
            delete node;
            continue;
        }
        rest.push_back(item);
    }

    // Id -> top-level account-set nodes in order, with how many of them have been moved already.
    struct TSlot
    {
        QVarLengthArray<TqmPortNode*, 1> Nodes;
        qsizetype Taken = 0;
    };
    QHash<int, TSlot> byId;
    byId.reserve(qsizetype(rest.size()));
    for (QTreeWidgetItem* item : rest)
        if (TqmPortNode* node = AsPortNode(item))
            byId[node->PortID].Nodes.append(node);

    QList<QTreeWidgetItem*> top;
    top.reserve(captions.size() + qsizetype(rest.size()));
    QSet<const QTreeWidgetItem*> moved;
    for (qsizetype c = 0; c < captions.size(); ++c) {
        TqmPortNode* category = MakeCategory(captions[c]);
        QList<QTreeWidgetItem*> children;
        for (const QString& member : members[size_t(c)]) {
            bool ok = false;
            const int id = member.toInt(&ok);
            const auto it = byId.find(ok ? id : -1); // a non-integer reads as -1
            if (it == byId.end() || it->Taken == it->Nodes.size())
                continue;
            // Taken moves past nodes already handed out, so no node lands in two categories. With
            // a single node of id 7 listed in categories A and B, A gets it and B finds Taken
            // equal to the size, 1, and skips it.
            TqmPortNode* node = it->Nodes[it->Taken++];
            moved.insert(node);
            children << node;
        }
        category->addChildren(children);
        top << category;
    }
    // Nodes that no category claimed follow the categories in the order of rest.
    for (QTreeWidgetItem* item : rest)
        if (!moved.contains(item))
            top << item;
    tree->addTopLevelItems(top);
    if (current)
        tree->setCurrentItem(current);
    FinishLayout(tree);
    return complete;
}
