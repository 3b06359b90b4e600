#include "defaultselfundstore.h"

#include "accountsetcategories.h"
#include "accountsetids.h"
#include "qmchecktreeviewex.h"
#include "userdefaultstore.h"

const QString kStoreCaption = QStringLiteral("设置默认选择账套");

namespace {

const QString kDeleteCaption = QStringLiteral("删除默认选择账套分类");

bool Failed(TStoreFailure& failure, const QString& message, const QString& caption)
{
    failure.Message = message;
    failure.Caption = caption;
    return false;
}

// Sorts the ids and writes them in chunks of 550, chunk n with the id "n". False (with the
// failure) at the first failed call; true without a call for an empty list.
bool StoreChunks(const QString& moduleCode, const QString& service, const QString& key,
                 const QStringList& ids, TStoreFailure& failure)
{
    QStringList chunks;
    if (!SortIds(ids.join(u','), chunks) || !ChunkIds(chunks))
        return true;
    for (qsizetype n = 0; n < chunks.size(); ++n) {
        const QString id = QString::number(n + 1);
        const QString params = service == QLatin1String("UserDefaultSetEx")
                                   ? UserDefaultSetExParams(moduleCode, key, chunks[n], id)
                                   : UserDefaultSetPubParams(moduleCode, key, chunks[n], id);
        const TStoreAnswer answer = StoreCall(service, params);
        if (!answer.Ok)
            return Failed(failure, answer.Message, kStoreCaption);
    }
    return true;
}

// The members of a category as the tree holds them: each child's id, then its own children's.
QStringList MemberIds(const TqmPortNode* category)
{
    QStringList ids;
    for (int i = 0; i < category->childCount(); ++i) {
        const TqmPortNode* child = category->PortItem(i);
        if (!child)
            continue;
        ids << QString::number(child->PortID);
        for (int j = 0; j < child->childCount(); ++j)
            if (const TqmPortNode* grandchild = child->PortItem(j))
                ids << QString::number(grandchild->PortID);
    }
    return ids;
}

} // namespace

bool TDefaultSelFundStore::Store(TStoreFailure& failure) const
{
    const TqmCheckTreeViewEx* tree = &FTree;
    TDefaultSelFundSession& session = FSession;
    const QStringList& hiddenDefaults = FLoaded.HiddenDefaults;
    const QSet<QString>& treeIds = FLoaded.TreeIds;
    const bool hadCategories = FLoaded.HadCategories;

    // The checked account sets in tree order, each once: a group node only gathers account sets
    // (it is checked when they all are), and an account set shown twice (in a category and at
    // the top) is one account set. Otherwise the combo and the printed title count too many.
    QStringList checked;
    QSet<QString> seen;
    for (int i = 0, n = tree->Count(); i < n; ++i) {
        const TqmPortNode* node = tree->PortItems(i);
        if (!node || node->CheckState() != TqmCheckTreeView::csChecked ||
            (node->PortType != TqmPortNode::ptParent && node->PortType != TqmPortNode::ptSub))
            continue;
        const QString id = QString::number(node->PortID);
        if (!seen.contains(id)) {
            seen.insert(id);
            checked << id;
        }
    }
    session.SelectedFunds = checked.join(u',');

    // The default selection: nothing checked leaves the stored default as it is; otherwise the
    // stored ids that the tree did not show go along, so that they survive.
    if (!checked.isEmpty()) {
        QStringList defaults = checked;
        // A stored id that the tree shows is no hidden one: a repeat, or a group's id.
        for (const QString& id : hiddenDefaults)
            if (!seen.contains(id) && !treeIds.contains(id)) {
                seen.insert(id);
                defaults << id;
            }
        if (!StoreChunks(session.ModuleCode, QStringLiteral("UserDefaultSetPub"),
                         QString(kDefaultFundKey), defaults, failure))
            return false;
    }

    if (!FLoaded.CategoriesLoaded)
        return true;

    // Each category's members. Stored members the tree does not show (no grant any more, say)
    // are kept; they are read under the caption the category was loaded with, and all of them
    // before anything is written: after renames, one category's new caption may be another's
    // old one. All rows count: a category of more than 550 members is stored in several.
    struct TCategoryMembers
    {
        const TqmPortNode* Category;
        QStringList Hidden;
    };
    std::vector<TCategoryMembers> categories;
    for (int i = 0; i < tree->TopCount(); ++i) {
        const TqmPortNode* category = tree->PortTopItem(i);
        if (!category || !category->IsCategory())
            continue;
        TCategoryMembers& entry = categories.emplace_back(TCategoryMembers{category, {}});
        if (category->StoredCaption.isEmpty())
            continue; // made in this dialog: nothing stored is its own
        const TSettingRead stored =
            ReadMembers(session.ModuleCode, category->StoredCaption, TIniFallback::Skip);
        if (!stored.Ok) {
            // What it holds unseen is unknown: rewriting it now would drop those members, so
            // the sequence stops here, as at a failed store.
            return Failed(failure, stored.Message, kStoreCaption);
        }
        for (const QString& id : SplitStoredList(stored.Value))
            if (!treeIds.contains(id))
                entry.Hidden << id;
    }

    QStringList captions;
    for (const auto& [category, hidden] : categories) {
        captions << category->Caption();
        QStringList members = MemberIds(category);
        if (members.isEmpty() && hidden.isEmpty()) {
            // Emptied in the dialog, or made empty: stored as one empty value (chunk 1 drops
            // every later chunk), so that old members do not come back at the next opening.
            const TStoreAnswer answer =
                StoreCall(QStringLiteral("UserDefaultSetEx"),
                          UserDefaultSetExParams(session.ModuleCode, category->Caption(), QString(),
                                                 QStringLiteral("1")));
            if (!answer.Ok)
                return Failed(failure, answer.Message, kStoreCaption);
            continue;
        }
        members += hidden;
        if (!StoreChunks(session.ModuleCode, QStringLiteral("UserDefaultSetEx"),
                         category->Caption(), members, failure))
            return false;
    }

    // The categories of the tree are kept (and stored categories the tree does not show,
    // should there be any).
    captions += tree->EmptyCategories;

    // The category order goes before the deletion: where the calls do not run as one transaction
    // and stop between the two, the order names only categories that are stored (a renamed one
    // under its new caption), and the captions left over go at the next OK. The other way round, a
    // rename stopped there would leave the order naming the deleted old caption, and the next OK
    // would store that one empty.
    // With no category left the order is written empty, once there was one: otherwise the
    // deleted categories would come back, empty, from the old order (or its ini fallback).
    if (!captions.isEmpty() || hadCategories) {
        QStringList order;
        for (const QString& caption : std::as_const(captions))
            if (!caption.trimmed().isEmpty())
                order << caption;
        const TStoreAnswer written =
            StoreCall(QStringLiteral("UserDefaultSetPub"),
                      UserDefaultSetPubParams(session.ModuleCode, QString(kGroupOrderKey),
                                              order.join(u','), QStringLiteral("1")));
        if (!written.Ok)
            return Failed(failure, written.Message, kStoreCaption);
    }

    // Every category key not kept goes: deleted in the dialog, or the old caption of a
    // renamed one.
    const TStoreAnswer deleted =
        StoreCall(QStringLiteral("UserDefaultDel"),
                  UserDefaultDelParams(session.ModuleCode, KeptKeysText(captions)));
    if (!deleted.Ok)
        return Failed(failure, deleted.Message, kDeleteCaption);
    return true;
}
