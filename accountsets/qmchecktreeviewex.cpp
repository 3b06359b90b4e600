/*
 * Supplies the account-set tree's node type, decides which category captions are free, and derives
 * a category's check state from its descendants. The nodes hold raw pointers into record
 * hierarchies that the tree shares ownership of, so nodes must go before the hierarchies are
 * released.
 */
#include "qmchecktreeviewex.h"

#include "checktreewalk.h"
#include "qmxml.h"
#include "userdefaultstore.h"

TqmCheckTreeViewEx::TqmCheckTreeViewEx(QWidget* parent) : TqmCheckTreeView(parent) {}

// Without the explicit Clear, FSources would be destroyed before the base class destructor runs,
// while nodes could still point into it.
TqmCheckTreeViewEx::~TqmCheckTreeViewEx()
{
    // Nodes point into the hierarchies: they go first.
    Clear();
}

bool TqmCheckTreeViewEx::IsEmptyCategory(const QString& caption) const
{
    return EmptyCategories.contains(caption, Qt::CaseInsensitive);
}

bool TqmCheckTreeViewEx::CategoryCaptionTaken(const QString& caption, Qt::CaseSensitivity cs,
                                              const QTreeWidgetItem* except) const
{
    if (caption.compare(kDefaultFundKey, cs) == 0 || caption.compare(kGroupOrderKey, cs) == 0 ||
        EmptyCategories.contains(caption, cs))
        return true;
    for (int i = 0; i < TopCount(); ++i) {
        const TqmPortNode* top = PortTopItem(i);
        // Only categories clash: an account set or group node with the same caption does not
        // count. Skipping the excepted node lets a category keep its own caption.
        if (top && top != except && top->IsCategory() && top->Caption().compare(caption, cs) == 0)
            return true;
    }
    return false;
}

void TqmCheckTreeViewEx::HoldSource(std::shared_ptr<ITreeData> root)
{
    if (!root)
        return;
    // Compared by pointer, so a root handed in twice is held once.
    for (const auto& held : FSources)
        if (held == root)
            return;
    FSources.push_back(std::move(root));
}

void TqmCheckTreeViewEx::ReleaseSources()
{
    FSources.clear();
}

TqmCheckTreeNode* TqmCheckTreeViewEx::CreateNode()
{
    return new TqmPortNode;
}

int CategoryState(const QTreeWidgetItem* category, const TqmCheckTreeNode* changing,
                  int changingState)
{
    int state = TqmCheckTreeView::csNone; // unset
    const bool alike = WalkSubtree(
        category,
        [&](const QTreeWidgetItem* item) {
            if (const auto* node = dynamic_cast<const TqmCheckTreeNode*>(item)) {
                const int s = node == changing ? changingState : node->CheckState();
                // Boxless nodes leave the state unset until a boxed one is met: none, checked,
                // checked gives checked, but checked, none gives partly.
                if (state == TqmCheckTreeView::csNone)
                    state = s;
                else if (s != state)
                    return false;
            }
            return true;
        },
        TWalkFrom::Children);
    if (!alike)
        return TqmCheckTreeView::csPartly;
    return state == TqmCheckTreeView::csNone ? TqmCheckTreeView::csUnchecked : state;
}

void UpdateCategoryStates(TqmCheckTreeViewEx* tree)
{
    if (!tree)
        return;
    for (int i = 0; i < tree->TopCount(); ++i) {
        TqmPortNode* node = tree->PortTopItem(i);
        if (node && node->IsCategory())
            tree->SetNodesState(node, CategoryState(node));
    }
}
