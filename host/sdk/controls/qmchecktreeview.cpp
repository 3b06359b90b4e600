/*
 * Runs a tree of check-box nodes on top of QTreeWidget. Box clicks, the space key and
 * SetCheckState meet in SetNodesState, which asks OnStateChanging, stores the result in the node
 * and then reports it through OnStateChanged. Calls by absolute index read FOrder, a flat
 * depth-first list that EnsureOrder rebuilds on demand after a structure change has cleared
 * FOrderValid. A mouse click is handled in two halves: the press remembers the box in FPressedBox,
 * and the release toggles it if the mouse is still over that box.
 */
#include "qmchecktreeview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {
// Gives the view the style option the delegate paints with, so that the box hit test matches
// exactly what is drawn.
class TCheckTreeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;
};

bool ValidState(int state)
{
    return state >= TqmCheckTreeView::csNone && state <= TqmCheckTreeView::csPartly;
}
} // namespace

TqmCheckTreeView::TqmCheckTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true); // keeps layout linear for trees of thousands of nodes
    // CheckBoxRect looks for this delegate class to measure the box; with another delegate it
    // falls back to a plainer option.
    setItemDelegate(new TCheckTreeDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);

    QAbstractItemModel* m = model();
    // These signals catch changes made through plain QTreeWidget calls, such as sorting or taking
    // items out, which bypass AddChild and DeleteNode. FOrder holds raw pointers, so a removal
    // that went unnoticed would leave it pointing at freed nodes.
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { InvalidateOrder(); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { InvalidateOrder(); });
    connect(m, &QAbstractItemModel::rowsMoved, this, [this] { InvalidateOrder(); });
    connect(m, &QAbstractItemModel::layoutChanged, this, [this] { InvalidateOrder(); });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { InvalidateOrder(); });
}

TqmCheckTreeView::~TqmCheckTreeView()
{
    // Handlers may refer to objects already gone; nodes freed with the tree raise nothing.
    OnStateChanging = nullptr;
    OnStateChanged = nullptr;
    // The item model is a child that QObject frees after this class is gone, and it resets on
    // the way out: our order handlers must not run on a half-destroyed view.
    disconnect(model(), nullptr, this, nullptr);
}

TqmCheckTreeNode* TqmCheckTreeView::CreateNode()
{
    // An override must keep the item type NodeType, since the casts and the index order here
    // recognise nodes by it. The node has no owner until AddChild attaches it.
    return new TqmCheckTreeNode;
}

TqmCheckTreeNode* TqmCheckTreeView::AddChild(TqmCheckTreeNode* parent, const QString& caption,
                                             int state)
{
    TqmCheckTreeNode* node = CreateNode();
    node->setText(0, caption);
    // Written straight to the field while the node is still detached, so no handler runs. An
    // invalid state, say 7, becomes csUnchecked.
    node->FCheckState = ValidState(state) ? state : csUnchecked;
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    InvalidateOrder(); // a parent outside any tree raises no model signal
    return node;
}

void TqmCheckTreeView::DeleteNode(TqmCheckTreeNode* node)
{
    // A node that is detached or sits in another tree is left alone and stays alive.
    if (!node || node->treeWidget() != this)
        return;
    // The item's destructor unhooks it from its parent and frees its children, so pointers to
    // descendants are invalid after this too.
    delete node;
    InvalidateOrder();
}

void TqmCheckTreeView::Clear()
{
    clear();
    InvalidateOrder();
}

void TqmCheckTreeView::EnsureOrder() const
{
    if (FOrderValid)
        return;
    // Walks the tree with an explicit stack, so deep branches do not deepen the call stack.
    // Siblings are pushed last to first so that they pop in display order: for top nodes A
    // (children B, C) and D, the indexes are A 0, B 1, C 2, D 3.
    FOrder.clear();
    std::vector<QTreeWidgetItem*> stack;
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        // Items of another type get no index, but their children are still visited.
        if (item->type() == TqmCheckTreeNode::NodeType) {
            auto* node = static_cast<TqmCheckTreeNode*>(item);
            node->FAbsoluteIndex = int(FOrder.size());
            FOrder.push_back(node);
        }
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    FOrderValid = true;
}

int TqmCheckTreeView::Count() const
{
    EnsureOrder();
    return int(FOrder.size());
}

TqmCheckTreeNode* TqmCheckTreeView::Items(int index) const
{
    EnsureOrder();
    return index >= 0 && index < int(FOrder.size()) ? FOrder[size_t(index)] : nullptr;
}

int TqmCheckTreeView::IndexOfNode(const TqmCheckTreeNode* node) const
{
    if (!node || node->treeWidget() != this)
        return -1;
    // FAbsoluteIndex is stale after a structure change until the rebuild rewrites it.
    EnsureOrder();
    return node->FAbsoluteIndex;
}

TqmCheckTreeNode* TqmCheckTreeView::TopItem(int i) const
{
    QTreeWidgetItem* item = topLevelItem(i);
    return item && item->type() == TqmCheckTreeNode::NodeType ? static_cast<TqmCheckTreeNode*>(item)
                                                              : nullptr;
}

TqmCheckTreeNode* TqmCheckTreeView::Selected() const
{
    QTreeWidgetItem* item = currentItem();
    return item && item->type() == TqmCheckTreeNode::NodeType ? static_cast<TqmCheckTreeNode*>(item)
                                                              : nullptr;
}

void TqmCheckTreeView::SetSelected(TqmCheckTreeNode* node)
{
    setCurrentItem(node);
}

int TqmCheckTreeView::GetCheckState(int index) const
{
    const TqmCheckTreeNode* node = Items(index);
    return node ? node->FCheckState : csNone;
}

bool TqmCheckTreeView::SetCheckState(int index, int state)
{
    return SetNodesState(Items(index), state);
}

int TqmCheckTreeView::GetNodesState(const TqmCheckTreeNode* node) const
{
    return node ? node->FCheckState : csNone;
}

bool TqmCheckTreeView::SetNodesState(TqmCheckTreeNode* node, int state)
{
    if (!node || node->treeWidget() != this || !ValidState(state))
        return false;
    // Besides saving work, this ends the recursion when handlers pass states between parents and
    // children and come back to a node already set.
    if (node->FCheckState == state)
        return true;
    int newState = state;
    if (OnStateChanging) {
        // Copy: the handler may detach itself.
        const TStateChangingEvent handler = OnStateChanging;
        // For a node at 1 asked to become 2: a handler that writes 3 gets 3 stored and true
        // returned, while one that writes 1 or 9 leaves the node as it was and false is returned.
        // The handler must not delete the node, which is read again right after.
        handler(node, newState);
    }
    if (!ValidState(newState) || newState == node->FCheckState)
        return false;
    node->StoreCheckState(newState);
    if (OnStateChanged) {
        const TStateChangedEvent handler = OnStateChanged;
        handler(node);
    }
    return true;
}

int TqmCheckTreeView::NextClickState(int state)
{
    switch (state) {
    case csUnchecked:
    case csPartly:
        return csChecked;
    case csChecked:
        return csUnchecked;
    // A node without a box keeps 0, which SetNodesState then treats as no change.
    default:
        return state;
    }
}

void TqmCheckTreeView::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TqmCheckTreeView::EndUpdate()
{
    // An unpaired call is ignored; a negative count would stop the next BeginUpdate from
    // suspending painting.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TqmCheckTreeView::SetImages(const QList<QIcon>& images)
{
    FImages = images;
    // Nodes look their icon up each time they are painted, so a repaint is enough.
    viewport()->update();
}

QIcon TqmCheckTreeView::Image(int index) const
{
    return index >= 0 && index < FImages.size() ? FImages[index] : QIcon();
}

QRect TqmCheckTreeView::CheckBoxRect(const TqmCheckTreeNode* node) const
{
    if (!node || node->treeWidget() != this || node->FCheckState == csNone)
        return {};
    const QModelIndex index = indexFromItem(node, 0);
    const QRect itemRect = visualRect(index);
    // A node inside a collapsed branch has no visual rectangle, hence no box to hit.
    if (!index.isValid() || itemRect.isEmpty())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = itemRect;
    // A dynamic_cast is needed because the delegate class has no Q_OBJECT macro for qobject_cast
    // to rely on.
    if (auto* delegate = dynamic_cast<TCheckTreeDelegate*>(itemDelegateForIndex(index)))
        delegate->initStyleOption(&option, index);
    else
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

TqmCheckTreeNode* TqmCheckTreeView::BoxAt(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item || item->type() != TqmCheckTreeNode::NodeType)
        return nullptr;
    auto* node = static_cast<TqmCheckTreeNode*>(item);
    // A little slack around the box, as users aim near it rather than exactly at it.
    return CheckBoxRect(node).adjusted(-1, -1, 1, 1).contains(pos) ? node : nullptr;
}

void TqmCheckTreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (TqmCheckTreeNode* node = BoxAt(event->position().toPoint())) {
            // The persistent index follows the node when rows move and turns invalid if the node
            // is deleted before the release.
            FPressedBox = indexFromItem(node, 0);
            // The base class does not see this press, so the node has to be made current here.
            setCurrentItem(node);
            event->accept();
            return;
        }
    }
    // A press elsewhere forgets the earlier box, so its release cannot toggle it.
    FPressedBox = QPersistentModelIndex();
    QTreeWidget::mousePressEvent(event);
}

void TqmCheckTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && FPressedBox.isValid()) {
        const QPersistentModelIndex pressed = FPressedBox;
        // Cleared before SetNodesState, whose handlers may run arbitrary code. Releasing away from
        // the box cancels the click, yet the event is still swallowed because the base class never
        // saw the press; itemClicked is therefore not raised for box clicks.
        FPressedBox = QPersistentModelIndex();
        TqmCheckTreeNode* node = BoxAt(event->position().toPoint());
        if (node && indexFromItem(node, 0) == pressed)
            SetNodesState(node, NextClickState(node->FCheckState));
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TqmCheckTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click on a box toggles it again instead of expanding.
    if (event->button() == Qt::LeftButton) {
        if (TqmCheckTreeNode* node = BoxAt(event->position().toPoint())) {
            // Qt sends this event in place of the second press, so it must arm the box for the
            // second release: an unchecked box goes 1 to 2, then back to 1.
            FPressedBox = indexFromItem(node, 0);
            event->accept();
            return;
        }
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void TqmCheckTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (TqmCheckTreeNode* node = Selected(); node && node->FCheckState != csNone) {
            SetNodesState(node, NextClickState(node->FCheckState));
            event->accept();
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}
