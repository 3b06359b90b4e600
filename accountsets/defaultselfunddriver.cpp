// The default-selection dialog's driver: it creates the dialog, fills its tree from the server,
// marks the stored default selection, shows the dialog and, after OK, stores the tree through
// TDefaultSelFundStore (defaultselfundstore.h, which says what is stored in which order) in one
// server transaction. The failure's message is shown once the transaction is over, so that a
// run that is repeated after losing a race with another desktop shows nothing.
//
// When the account sets or the category order could not be read, the tree lacks the stored
// categories; such a tree stores the default selection only, and the user is told so when the
// dialog opens.
#include "accountsetcategories.h"
#include "accountsetids.h"
#include "accountsetloading.h"
#include "checktreebatch.h"
#include "defaultselfundform.h"
#include "defaultselfundstore.h"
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
constexpr int kWarning = qmmb::kIconWarning;

bool IsAccountSet(const TqmPortNode* node)
{
    return node && (node->PortType == TqmPortNode::ptParent ||
                    node->PortType == TqmPortNode::ptSub || node->PortType == TqmPortNode::ptGroup);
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
            const TDefaultSelFundStore store(
                *tree, session,
                {hiddenDefaults, treeIds, hadCategories, dialog->CategoriesLoaded()});
            const bool stored = store.Store(failure);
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
