// The driver creates the dialog, fills its tree from the server, marks the stored default
// selection, shows the dialog and, after OK, stores the tree (defaultselfunddriver.h).
#include "defaultselfunddriver.h"

#include "accountsetcategories.h"
#include "accountsetfields.h"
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
constexpr int kWarning = qmmb::kIconWarning;

bool IsAccountSet(const TqmPortNode* node)
{
    return node && (node->PortType == TqmPortNode::ptParent ||
                    node->PortType == TqmPortNode::ptSub || node->PortType == TqmPortNode::ptGroup);
}

} // namespace

bool LoadDefaultSelFundTree(TqmCheckTreeViewEx& tree, const TDefaultSelFundSession& session)
{
    // The parameter string of the account-set list is the host's business: it says which
    // account sets the logged-in user's tree shows. Without it nothing is asked.
    const auto moduleInfo = reinterpret_cast<TCurrentModuleInfo>(
        GetLibProcAddress(QString::fromLatin1(qmcommon::kLibrary), qmcommon::kCurrentModuleInfo));
    if (!moduleInfo) {
        qmMsgBox(QStringLiteral("找不到 qmCommon 的 CurrentModuleInfo，无法读取账套列表。"),
                 kAccountListCaption, kWarning);
        return false;
    }
    QVariant info;
    QString message;
    if (moduleInfo(u"", 0, &info, &message) < 0) {
        ReportStoreFailure(message, kAccountListCaption, kWarning);
        return false;
    }

    QByteArray answer;
    if (BussinessMethod(QStringLiteral("Account_List_Valuate"), info.toString(), answer, message) <
        0) {
        ReportStoreFailure(message, kAccountListCaption, kWarning);
        return false;
    }
    std::shared_ptr<ITreeData> root;
    QString error;
    if (!XmlDataToXmlTree(answer, accountsetfields::kParent, accountsetfields::kId, 0, root,
                          &error)) {
        qmMsgBox(QStringLiteral("账套列表的答复无法读取：%1").arg(error), kAccountListCaption,
                 kWarning);
        return false;
    }
    if (!root)
        return false;

    bool orderRead = false;
    {
        const QSignalBlocker noChange(&tree);
        const TCheckTreeBatch batch(&tree);
        if (session.MultiCategory) {
            orderRead = BuildCategoryCopies(&tree, root, session.ModuleCode);
            AppendHierarchy(root, &tree);
        } else {
            LoadHierarchy(root, &tree);
            orderRead = GroupIntoCategories(&tree, session.ModuleCode);
        }
        if (tree.Count() > 0) {
            tree.scrollToItem(tree.Items(0), QAbstractItemView::PositionAtTop);
            TqmPortNode* first = nullptr;
            for (int i = 0, n = tree.Count(); i < n; ++i) {
                TqmPortNode* node = tree.PortItems(i);
                if (!IsAccountSet(node))
                    continue;
                tree.SetNodesState(node, TqmCheckTreeView::csUnchecked);
                if (!first)
                    first = node;
            }
            if (!tree.Selected() && first)
                tree.SetSelected(first);
            UpdateCategoryStates(&tree);
        }
    }
    return orderRead;
}

bool ShowDefaultSelFund(TDefaultSelFundSession& session, const QString& settingSection)
{
    // The dialog has the application as owner: no parent, freed on every path out.
    auto dialog = std::make_unique<TDefaultSelFundForm_Pub>(session);
    dialog->LoadCheckOptions(settingSection);
    // May change session.MultiCategory: everything below uses the mode the dialog settled.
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
    // A call that failed names its step; otherwise the server could not begin or commit, and
    // the caption is the store's own.
    ReportStoreFailure(message, failure.Caption, kWarning);
    return false;
}
