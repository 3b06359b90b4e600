// The default-selection dialog's driver: it creates the dialog, fills its tree from the server,
// marks the stored default selection, shows the dialog and, after OK, stores the tree through the
// user default settings store:
//   1. "DefaultFund": the checked account sets (plus stored ones the tree does not show), sorted,
//      in chunks of 550 with ids "1", "2", ... (without ids each chunk would replace the one
//      before, and only the last 550 would survive);
//   2. each category's members, in chunks, keeping the stored members the tree does not show
//      (read under the caption the category was loaded with, so that a rename keeps them);
//   3. "GroupOrder", the categories in tree order;
//   4. UserDefaultDel of every category not in the tree (deleted in the dialog, or renamed: the
//      old caption goes).
// Every stored category is in the tree, also one that shows no account set, so that the user
// can delete what he cannot see into, and the menu offers exactly what is stored.
// All of it is one transaction of the server: the sequence stops at the first failed call, and
// then nothing of it is stored (a value cut after its first chunks would be kept for good by the
// next OK). The failure's message is shown once the transaction is over, so that a run that is
// repeated after losing a race with another desktop shows nothing.
//
// When the account sets or the category order could not be read, the tree lacks the stored
// categories: steps 2 to 4 would then delete every category of the user and overwrite their
// order. Such a tree stores the default selection only, and the user is told so when the dialog
// opens.
#include "accountsetcategories.h"
#include "accountsetids.h"
#include "accountsetloading.h"
#include "checktreebatch.h"
#include "defaultselfundform.h"
#include "qmcommonapi.h"
#include "qmlibrary.h"
#include "qmmsgbox.h"
#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"
#include "userdefaultstore.h"

#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <memory>
#include <vector>

namespace {

const QString kAccountListCaption = QStringLiteral("获取账套信息");
const QString kStoreCaption = QStringLiteral("设置默认选择账套");
const QString kDeleteCaption = QStringLiteral("删除默认选择账套分类");
constexpr int kWarning = qmmb::kIconWarning;

bool IsAccountSet(const TqmPortNode* node)
{
    return node && (node->PortType == TqmPortNode::ptParent ||
                    node->PortType == TqmPortNode::ptSub || node->PortType == TqmPortNode::ptGroup);
}

// The first failed call of the OK sequence, shown after the transaction.
struct TStoreFailure
{
    QString Message;
    QString Caption;
};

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

// OK, after the dialog closed with it, inside the transaction. `hiddenDefaults`: stored default
// ids no node matched; `treeIds`: the ids of every node at load; `hadCategories`: the tree held
// a category at load.
bool StoreTree(TDefaultSelFundForm_Pub& dialog, const QStringList& hiddenDefaults,
               const QSet<QString>& treeIds, bool hadCategories, TStoreFailure& failure)
{
    TqmCheckTreeViewEx* tree = dialog.Tree();
    TDefaultSelFundSession& session = dialog.Session();

    // The checked account sets in tree order; an account set shown twice (in a category and
    // at the top) is listed twice.
    QStringList checked;
    for (int i = 0, n = tree->Count(); i < n; ++i) {
        const TqmPortNode* node = tree->PortItems(i);
        if (node && !node->IsCategory() && node->CheckState() == TqmCheckTreeView::csChecked)
            checked << QString::number(node->PortID);
    }
    session.SelectedFunds = checked.join(u',');

    // The default selection: nothing checked leaves the stored default as it is; otherwise the stored ids that
    // the tree did not show go along, so that they survive.
    if (!checked.isEmpty()) {
        QStringList defaults = checked;
        defaults += hiddenDefaults;
        if (!StoreChunks(session.ModuleCode, QStringLiteral("UserDefaultSetPub"), QString(kDefaultFundKey), defaults,
                         failure))
            return false;
    }

    if (!dialog.CategoriesLoaded())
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
        if (!StoreChunks(session.ModuleCode, QStringLiteral("UserDefaultSetEx"), category->Caption(), members, failure))
            return false;
    }

    // The categories of the tree are kept (and stored categories the tree does not show,
    // should there be any).
    captions += tree->EmptyCategories;

    // The category order goes before the deletion: where the calls do not run as one transaction and
    // stop between the two, the order names only categories that are stored (a renamed one under
    // its new caption), and the captions left over go at the next OK. The other way round, a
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
    const TStoreAnswer deleted = StoreCall(
        QStringLiteral("UserDefaultDel"), UserDefaultDelParams(session.ModuleCode, KeptKeysText(captions)));
    if (!deleted.Ok)
        return Failed(failure, deleted.Message, kDeleteCaption);
    return true;
}

} // namespace

void TDefaultSelFundForm_Pub::LoadFundTree()
{
    FCategoriesLoaded = false;

    // The parameter string of the account-set list is the host's business: it says which
    // account sets the logged-in user's tree shows. Without it nothing is asked.
    const auto moduleInfo = reinterpret_cast<TCurrentModuleInfo>(
        GetLibProcAddress(QString::fromLatin1(qmcommon::kLibrary), qmcommon::kCurrentModuleInfo));
    if (!moduleInfo) {
        qmMsgBox(QStringLiteral("找不到 qmCommon 的 CurrentModuleInfo，无法读取账套列表。"),
                 kAccountListCaption, kWarning);
        return;
    }
    QVariant info;
    QString message;
    if (moduleInfo(u"", 0, &info, &message) < 0) {
        ReportStoreFailure(message, kAccountListCaption, kWarning);
        return;
    }

    QByteArray answer;
    if (BussinessMethod(QStringLiteral("Account_List_Valuate"), info.toString(), answer, message) <
        0) {
        ReportStoreFailure(message, kAccountListCaption, kWarning);
        return;
    }
    std::shared_ptr<ITreeData> root;
    QString error;
    if (!XmlDataToXmlTree(answer, QStringLiteral("L_SJZT"), QStringLiteral("L_ID"), 0, root,
                          &error)) {
        qmMsgBox(QStringLiteral("账套列表的答复无法读取：%1").arg(error), kAccountListCaption,
                 kWarning);
        return;
    }
    if (!root)
        return;

    bool orderRead = false;
    {
        const QSignalBlocker noChange(FTree);
        const TCheckTreeBatch batch(FTree);
        if (FSession.MultiCategory) {
            orderRead = BuildCategoryCopies(FTree, root, FSession.ModuleCode);
            AppendHierarchy(root, FTree);
        } else {
            LoadHierarchy(root, FTree);
            orderRead = GroupIntoCategories(FTree, FSession.ModuleCode);
        }
        if (FTree->Count() > 0) {
            FTree->scrollToItem(FTree->Items(0), QAbstractItemView::PositionAtTop);
            TqmPortNode* first = nullptr;
            for (int i = 0, n = FTree->Count(); i < n; ++i) {
                TqmPortNode* node = FTree->PortItems(i);
                if (!IsAccountSet(node))
                    continue;
                FTree->SetNodesState(node, TqmCheckTreeView::csUnchecked);
                if (!first)
                    first = node;
            }
            if (!FTree->Selected() && first)
                FTree->SetSelected(first);
            UpdateCategoryStates(FTree);
        }
    }
    FCategoriesLoaded = orderRead;
}

bool ShowDefaultSelFund(TDefaultSelFundSession& session, const QString& settingSection)
{
    // The dialog has the application as owner: no parent, freed on every path out.
    auto dialog = std::make_unique<TDefaultSelFundForm_Pub>(session);
    dialog->LoadCheckOptions(settingSection);
    // May change the session's session.MultiCategory: everything below uses the mode the dialog settled.
    dialog->InitCategoryMode(
        IIF(session.MultiCategory, QStringLiteral("1"), QStringLiteral("2")).toString());
    session.SelectedFunds.clear();

    TqmCheckTreeViewEx* tree = dialog->Tree();
    dialog->LoadFundTree();
    tree->expandAll();

    // The stored default selection (all its chunks), with its ini fallback.
    const TSettingRead stored = ReadSetting(session.ModuleCode, QString(kDefaultFundKey));
    const QStringList defaults = stored.Ok ? SplitStoredList(stored.Value) : QStringList();

    // Mark from the last node down: of the nodes that carry one id, the last ones in index order
    // (the top-level account sets, which follow the categories) take the stored entries. An
    // empty category stays in the tree, unchecked, so that it can be renamed, filled or deleted.
    QHash<QString, int> unmatched; // stored id -> entries not yet given to a node
    for (const QString& id : defaults)
        ++unmatched[id];
    QHash<QString, int> matched;
    QSet<QString> treeIds;
    bool hadCategories = false;
    {
        const TCheckTreeBatch batch(tree);
        for (int i = tree->Count() - 1; i >= 0; --i) {
            TqmPortNode* node = tree->PortItems(i);
            if (!node)
                continue;
            const QString id = QString::number(node->PortID);
            treeIds.insert(id);
            hadCategories = hadCategories || node->IsCategory();
            auto it = unmatched.find(id);
            if (it != unmatched.end() && *it > 0) {
                --*it;
                ++matched[id];
                tree->SetNodesState(node, TqmCheckTreeView::csChecked);
            } else {
                tree->SetNodesState(node, TqmCheckTreeView::csUnchecked);
            }
        }
        UpdateCategoryStates(tree);
    }
    // The stored ids that no node took, in stored order.
    QStringList hiddenDefaults;
    for (const QString& id : defaults) {
        auto it = matched.find(id);
        if (it != matched.end() && *it > 0)
            --*it;
        else
            hiddenDefaults << id;
    }

    dialog->AttachTreeHandlers();
    dialog->UpdateAllPortCheck();
    tree->scrollToTop();

    if (!dialog->CategoriesLoaded())
        qmMsgBox(QStringLiteral("账套分类未能读取，本次不会修改账套分类及其顺序；"
                                "确定时只保存默认选中的账套。"),
                 kReadFailureCaption, kWarning);

    if (dialog->exec() != QDialog::Accepted)
        return false;
    TStoreFailure failure;
    QString message;
    const int rc = ServiceTransaction(
        [&](QString& why) {
            failure = {};
            const bool stored = StoreTree(*dialog, hiddenDefaults, treeIds, hadCategories, failure);
            why = failure.Message;
            return stored;
        },
        message);
    if (rc == 0)
        return true;
    // A call that failed names its step; otherwise the server could not begin or commit.
    ReportStoreFailure(message, failure.Caption.isEmpty() ? kStoreCaption : failure.Caption,
                       kWarning);
    return false;
}
