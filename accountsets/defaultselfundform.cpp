/*
 * Runs a fixed-size modal dialog around one check tree of account sets. The constructor wires
 * controls, menus and tree together, and idle callbacks keep the commands' enabled states in step
 * with the tree. A click on a node goes through TreeStateChanging, which spreads the new state to
 * related nodes and the enclosing category, and then TreeStateChanged, which refreshes the
 * select-all box. Category commands ask a small dialog where input is needed, pass the change to a
 * TCategoryCommands object and expand the tree again. State and image handlers stay silent until
 * AttachTreeHandlers, which therefore has to follow the loading of the tree.
 */
#include "defaultselfundform.h"

#include "categorycommandrules.h"
#include "checktreebatch.h"
#include "checktreewalk.h"
#include "defaultselfunddriver.h"
#include "defaultselfundedtform.h"
#include "dialogshown.h"
#include "porttypeimages.h"
#include "qmidleupdater.h"
#include "qmmsgbox.h"
#include "selectiontree.h"
#include "ui_defaultselfundform.h"

#include <QAbstractItemDelegate>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

std::function<void(TDefaultSelFundForm_Pub&)> TDefaultSelFundForm_Pub::OnShown;

namespace {
// A menu item that stands for an action: it triggers the action and follows its caption, image
// and enabled state.
QAction* MenuItemFor(QAction* action, const char* name, QMenu* menu)
{
    auto* item = new QAction(action->icon(), action->text(), menu);
    item->setObjectName(QLatin1StringView(name));
    item->setEnabled(action->isEnabled());
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    // The item is the receiver here, so Qt drops the connection when the menu deletes the item,
    // and a later change of the action cannot reach a dead item.
    QObject::connect(action, &QAction::changed, item, [action, item] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
    });
    menu->addAction(item);
    return item;
}

// A checkable menu item whose check mark only its handler changes (Qt would flip it before the
// handler runs).
QAction* HandledItem(QMenu* menu, const QString& caption, const char* name,
                     std::function<void(QAction*)> handler)
{
    auto* item = menu->addAction(caption);
    item->setObjectName(QLatin1StringView(name));
    item->setCheckable(true);
    QObject::connect(item, &QAction::triggered, item, [item, handler = std::move(handler)] {
        // Qt has already flipped the mark when triggered arrives, so this flips it back and the
        // handler sees the state from before the click. Clicking a checked mnidfl, for example,
        // arrives unchecked, is checked again here, and mnidflClick then returns because that mode
        // is already on. setChecked does not raise triggered, so the handler cannot start itself
        // again.
        item->setChecked(!item->isChecked());
        handler(item);
    });
    return item;
}

} // namespace

TDefaultSelFundForm_Pub::TDefaultSelFundForm_Pub(TDefaultSelFundSession& session, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TDefaultSelFundForm_Pub>()), FSession(session)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(712, 466);
    setFont(SelectionDialogFont());

    Panel2 = FUi->Panel2;
    CheckBox_AllPort = FUi->CheckBox_AllPort;
    ToolBar1 = FUi->ToolBar1;
    Panel1 = FUi->Panel1;
    lbl1 = FUi->lbl1;
    edt1 = FUi->edt1;
    btn1 = FUi->btn1;
    BitBtn1 = FUi->BitBtn1;
    BitBtn2 = FUi->BitBtn2;
    actAdd = FUi->actAdd;
    actEdit = FUi->actEdit;
    actDelete = FUi->actDelete;
    actDown = FUi->actDown;
    actUp = FUi->actUp;
    actMove = FUi->actMove;
    actReName = FUi->actReName;
    FSettingAction = FUi->actSetting;
    FdztAction = FUi->actdzt;
    ActionList1 = {actAdd, actEdit, actDelete, actDown, actUp, actMove, actReName};

    ImageList_PortType = PortTypeImages();
    for (QAction* action : {actAdd, actEdit, actDelete, actDown, actUp, actMove, actReName,
                            FSettingAction, FdztAction}) {
        // The form stores each action's image number in the dynamic property "imageIndex".
        // QList::value returns an empty icon for a number outside the list, so a bad index costs
        // the image only.
        action->setIcon(ImageList_PortType.value(action->property("imageIndex").toInt()));
        action->setIconVisibleInMenu(true);
    }
    addActions(ActionList1);
    // Tool buttons show the whole caption ("移至..." keeps its dots).
    for (QAction* action : ActionList1)
        action->setIconText(action->text());

    // The tool bar's buttons: flat, caption beside the image, 75 pixels wide at least.
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; "
                                           "spacing: 0px; }"));
    for (QAction* action : ToolBar1->actions())
        if (QWidget* button = ToolBar1->widgetForAction(action); button && !action->isSeparator())
            button->setMinimumWidth(75);
    // The tool bar makes these buttons itself for its actions, so they are looked up here and
    // given the object names that the form could not give them.
    btnSetting = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(FSettingAction));
    btndzt = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(FdztAction));
    btnSetting->setObjectName(QStringLiteral("btnSetting"));
    btndzt->setObjectName(QStringLiteral("btndzt"));

    // The menus come after the icons and captions are set, because MenuItemFor copies both from
    // the actions. The tree comes after the image list is filled, because CreateTree hands that
    // list to it.
    CreateMenus();
    CreateTree();

    // clicked is raised for the user's clicks but not when code sets the box, so
    // UpdateAllPortCheck can change the mark without starting CheckBox_AllPortClick and
    // overwriting the nodes' states.
    connect(CheckBox_AllPort, &QCheckBox::clicked, this, [this] { CheckBox_AllPortClick(); });
    connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
    connect(actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
    connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
    connect(actDown, &QAction::triggered, this, [this] { actDownExecute(); });
    connect(actUp, &QAction::triggered, this, [this] { actUpExecute(); });
    connect(actMove, &QAction::triggered, this, [this] { actMoveExecute(); });
    connect(actReName, &QAction::triggered, this, [this] { actReNameExecute(); });
    connect(FSettingAction, &QAction::triggered, this, [this] { btnSettingClick(); });
    connect(FdztAction, &QAction::triggered, this, [this] { btndztClick(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(edt1, &QLineEdit::returnPressed, this, [this] { btn1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // The callback captures this dialog, and the destructor removes it under the same key.
    TIdleUpdater::Instance()->Register(this, [this] { UpdateActions(); });
    FormCreate();
}

TDefaultSelFundForm_Pub::~TDefaultSelFundForm_Pub()
{
    // Unregistering comes first, so that no idle pass can call UpdateActions on a dialog that is
    // being taken down.
    TIdleUpdater::Instance()->Unregister(this);
    // Qt deletes the tree as a child widget only after this destructor has run. Its handlers
    // capture the dialog, so they are cleared now and cannot be called during that later deletion.
    if (FTree) {
        FTree->OnStateChanging = nullptr;
        FTree->OnStateChanged = nullptr;
    }
}

void TDefaultSelFundForm_Pub::CreateMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = MenuItemFor(actAdd, "N1", PopupMenu1);
    N9 = MenuItemFor(actEdit, "N9", PopupMenu1);
    N2 = MenuItemFor(actDelete, "N2", PopupMenu1);
    PopupMenu1->addSeparator();
    N4 = MenuItemFor(actDown, "N4", PopupMenu1);
    N5 = MenuItemFor(actUp, "N5", PopupMenu1);
    PopupMenu1->addSeparator();
    N7 = MenuItemFor(actMove, "N7", PopupMenu1);
    N8 = MenuItemFor(actReName, "N8", PopupMenu1);
    // The states are brought up to date just before the menu appears instead of waiting for the
    // next idle pass. PopupMenu1Popup is needed as well, because UpdateActions does not cover the
    // rename command.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        UpdateActions();
        PopupMenu1Popup();
    });

    pmSetting = new QMenu(this);
    pmSetting->setObjectName(QStringLiteral("pmSetting"));
    miParentCheck = HandledItem(pmSetting, QStringLiteral("选子账套默认勾选母账套"),
                                "miParentCheck", [this](QAction*) { miParentCheckClick(); });
    miChildCheck = HandledItem(pmSetting, QStringLiteral("选母账套默认勾选子账套"), "miChildCheck",
                               [this](QAction*) { miChildCheckClick(); });

    Popztsz = new QMenu(this);
    Popztsz->setObjectName(QStringLiteral("Popztsz"));
    // mnidflClick tells the two modes apart by the object name "mnidfl", so renaming this item
    // would make both items select the one-category mode.
    mnidfl = HandledItem(Popztsz, QStringLiteral("账套在多个分类"), "mnidfl",
                         [this](QAction* sender) { mnidflClick(sender); });
    mniyfl = HandledItem(Popztsz, QStringLiteral("账套在一个分类"), "mniyfl",
                         [this](QAction* sender) { mnidflClick(sender); });
}

void TDefaultSelFundForm_Pub::CreateTree()
{
    FTree = new TqmCheckTreeViewEx(this);
    FTree->setObjectName(QStringLiteral("FTree"));
    FTree->setFrameShape(QFrame::StyledPanel);
    FTree->setIndentation(19);
    FTree->SetImages(ImageList_PortType);
    // These three settings take away the user's usual ways to fold a node with the mouse. The
    // itemCollapsed slot below deals with any collapse that still happens.
    FTree->setRootIsDecorated(false);
    FTree->setItemsExpandable(false);
    FTree->setExpandsOnDoubleClick(false);
    // Keep the selection visible while the tree has no focus.
    QPalette palette = FTree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    FTree->setPalette(palette);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    FUi->TreeLayout->addWidget(FTree);

    connect(FTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(FTree->viewport()->mapToGlobal(pos)); });
    // Qt reports a collapse after it has happened, so a refusal can only be carried out by
    // expanding the item again. Before the handlers are attached, collapses pass untouched.
    connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        auto* node = dynamic_cast<TqmCheckTreeNode*>(item);
        if (!node || !FHandlersAttached)
            return;
        bool allow = true;
        TreeCollapsing(node, allow);
        if (!allow)
            item->setExpanded(true);
        TreeGetImageIndex(node);
    });
    connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (auto* node = dynamic_cast<TqmCheckTreeNode*>(item); node && FHandlersAttached)
            TreeGetImageIndex(node);
    });
    // Nodes that join the tree get their images as they would from the tree's image event.
    connect(FTree->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // While the tree is being loaded this returns at once, and AttachTreeHandlers sets
                // the images of all nodes in one pass afterwards.
                if (!FHandlersAttached)
                    return;
                // An invalid parent index, which stands for the top level, gives a null item, and
                // the rows are then taken from the tree itself. The range from first to last
                // includes both ends.
                QTreeWidgetItem* p = FTree->itemFromIndex(parent);
                for (int row = first; row <= last; ++row)
                    SetImagesOfSubtree(p ? p->child(row) : FTree->topLevelItem(row));
            });
    // In-place caption edits: the editor writes the caption, then TreeEdited may put it back.
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // itemChanged is raised for any change of an item, such as flags or images, so only the
        // node under rename counts. FInEdited keeps the SetText below from entering this slot a
        // second time.
        if (FInEdited || !FEditingNode || item != FEditingNode)
            return;
        const QString written = FEditingNode->Text();
        // An unchanged text means that something else about the node changed, for example the
        // editable flag that actReNameExecute sets before the editor opens.
        if (written == FEditingCaption)
            return;
        QString caption = written;
        TreeEdited(FEditingNode, caption);
        // TreeEdited may hand back another caption than the one written. If the editor wrote "A,B"
        // and "A" comes back, the node is set to "A" and FEditingCaption keeps "A" as the base for
        // the next comparison.
        if (caption != written) {
            FInEdited = true;
            FEditingNode->SetText(caption);
            FInEdited = false;
        }
        FEditingCaption = caption;
    });
    // The delegate raises closeEditor for a committed edit and for a cancelled one, so the rename
    // state is cleared in both cases.
    connect(FTree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { EndCaptionEdit(); });
}

void TDefaultSelFundForm_Pub::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogShown(this, event);
}

void TDefaultSelFundForm_Pub::LoadFundTree()
{
    FCategoriesLoaded = LoadDefaultSelFundTree(*FTree, FSession);
}

// --- tree handlers

void TDefaultSelFundForm_Pub::AttachTreeHandlers()
{
    FTree->OnStateChanging = [this](TqmCheckTreeNode* node, int& state) {
        TreeStateChanging(node, state);
    };
    FTree->OnStateChanged = [this](TqmCheckTreeNode* node) { TreeStateChanged(node); };
    // From here on the slots for inserted, expanded and collapsed nodes act. The nodes already
    // loaded missed them, which is why the loop below sets their images.
    FHandlersAttached = true;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        SetImagesOfSubtree(FTree->topLevelItem(i));
}

void TDefaultSelFundForm_Pub::SetImagesOfSubtree(QTreeWidgetItem* item)
{
    WalkSubtree(item, [this](QTreeWidgetItem* current) {
        if (auto* node = dynamic_cast<TqmCheckTreeNode*>(current))
            TreeGetImageIndex(node);
    });
}

void TDefaultSelFundForm_Pub::TreeGetImageIndex(TqmCheckTreeNode* node)
{
    selectiontree::SetNodeImage(node);
}

TqmPortNode* TDefaultSelFundForm_Pub::CategoryOf(TqmCheckTreeNode* node) const
{
    // The climb includes the node itself, so a category returns itself. TreeStateChanging relies
    // on this when it tests whether the found category differs from the clicked node.
    QTreeWidgetItem* top = node;
    while (top && top->parent())
        top = top->parent();
    TqmPortNode* port = AsPortNode(top);
    return port && port->IsCategory() ? port : nullptr;
}

void TDefaultSelFundForm_Pub::TreeStateChanging(TqmCheckTreeNode* node, int& state)
{
    // The tree has not applied the new state yet: CheckState() still gives the old one, and what
    // is left in `state` on return is the node's new state. For the same reason CategoryState at
    // the end receives `state` along with the node.
    TqmPortNode* port = AsPortNode(node);
    if (!port)
        return;
    // Both events stay detached while the change spreads: the select-all box is refreshed once,
    // by the changed event of the node itself, and only this node's category is recomputed.
    TCheckTreeBatch batch(FTree);
    switch (port->PortType) {
    // Children follow their parent only while miChildCheck is ticked. Without a settings section
    // LoadCheckOptions returns before setting that item, so it stays unticked as created and the
    // children keep their states.
    case TqmPortNode::ptParent:
        if (miChildCheck->isChecked())
            selectiontree::SetChildrenState(FTree, port, nullptr, state);
        break;
    case TqmPortNode::ptSub:
        // The change goes to the parent and on to the parent's other children, in both directions:
        // unchecking one of three subs unchecks the parent and the other two. This happens if
        // miParentCheck is ticked, and also whenever the settings action is hidden, since the user
        // then has no option to choose.
        if (TqmCheckTreeNode* parent = port->Parent();
            parent && (!FSettingAction->isVisible() || miParentCheck->isChecked())) {
            FTree->SetNodesState(parent, state);
            selectiontree::SetChildrenState(FTree, parent, port, state);
        }
        break;
    case TqmPortNode::ptGroup:
        selectiontree::SetChildrenState(FTree, port, nullptr, state);
        break;
    case TqmPortNode::ptCategory: {
        // A click on a partly checked category checks all of it.
        if (port->CheckState() == TqmCheckTreeView::csPartly &&
            state == TqmCheckTreeView::csUnchecked)
            state = TqmCheckTreeView::csChecked;
        // The walk reaches every level below the category and leaves out the category itself,
        // whose state goes back through `state`. With two of five members checked, a click that
        // proposes unchecked is turned into checked above, and all five members become checked
        // here.
        WalkSubtree(
            port,
            [&](QTreeWidgetItem* item) {
                if (auto* child = dynamic_cast<TqmCheckTreeNode*>(item))
                    FTree->SetNodesState(child, state);
            },
            TWalkFrom::Children);
        break;
    }
    default:
        break;
    }
    // Only the category that holds the node can change: the change stays within the node's
    // parent's subtree, and copies in other categories are nodes of their own.
    if (TqmPortNode* category = CategoryOf(port); category && category != port)
        FTree->SetNodesState(category, CategoryState(category, port, state));
}

void TDefaultSelFundForm_Pub::TreeStateChanged(TqmCheckTreeNode*)
{
    UpdateAllPortCheck();
}

void TDefaultSelFundForm_Pub::TreeCollapsing(TqmCheckTreeNode*, bool& allowCollapse)
{
    // Every collapse is refused, so the itemCollapsed slot opens the node again and the tree stays
    // fully expanded.
    allowCollapse = false;
}

void TDefaultSelFundForm_Pub::TreeEditing(TqmCheckTreeNode* node, bool& allowEdit)
{
    allowEdit = TCategoryCommands::CanRename(node);
}

void TDefaultSelFundForm_Pub::TreeEdited(TqmCheckTreeNode* node, QString& caption)
{
    // During an in-place edit the node already holds the new text, so the old caption has to come
    // from FEditingCaption. For a node that is not being edited, its present text is the old
    // caption.
    const QString old = FEditingNode == node ? FEditingCaption : node->Text();
    bool comma = false;
    caption = Commands().RenamedCaption(node, old, caption, &comma);
    if (comma)
        // After the editor has closed: a message box during its commit would take the focus
        // from it and make it commit again.
        QTimer::singleShot(0, this, [] {
            qmMsgBox(kCategoryCommaHint, QStringLiteral("提示"), qmmb::kIconInformation);
        });
}

void TDefaultSelFundForm_Pub::EndCaptionEdit()
{
    TqmPortNode* node = FEditingNode;
    // The node is forgotten before its flags change, because setFlags raises itemChanged and that
    // slot would otherwise still take the node for one under rename. Removing the editable flag
    // stops Qt's own triggers, such as a double click, from opening an editor without the check in
    // actReNameExecute.
    FEditingNode = nullptr;
    if (node)
        node->setFlags(node->flags() & ~Qt::ItemIsEditable);
}

void TDefaultSelFundForm_Pub::ExpandAll()
{
    // The commands call this after changing the tree because Qt shows newly inserted items
    // collapsed, and the user has no expand mark to open them with.
    FTree->expandAll();
    // expandAll raises no expanded signal per node: the group images follow here.
    if (!FHandlersAttached)
        return;
    for (int i = 0, n = FTree->Count(); i < n; ++i) {
        TqmPortNode* node = FTree->PortItems(i);
        if (node && node->PortType == TqmPortNode::ptGroup)
            TreeGetImageIndex(node);
    }
}

// --- select-all

void TDefaultSelFundForm_Pub::UpdateAllPortCheck()
{
    selectiontree::ShowAllState(CheckBox_AllPort, FTree);
}

void TDefaultSelFundForm_Pub::CheckBox_AllPortClick()
{
    selectiontree::ApplyAllState(CheckBox_AllPort, FTree);
}

// --- enabling rules

void TDefaultSelFundForm_Pub::actAddUpdate()
{
    // The rules object is made anew for each query and reads the tree as it is now, so no cached
    // answer has to be refreshed after a command.
    actAdd->setEnabled(TCategoryCommandRules(*FTree).CanAdd());
}

void TDefaultSelFundForm_Pub::actEditUpdate()
{
    actEdit->setEnabled(TCategoryCommandRules(*FTree).CanEdit());
}

void TDefaultSelFundForm_Pub::actDeleteUpdate()
{
    // Deleting uses the same rule as editing, and so does the rename item in PopupMenu1Popup; a
    // change to CanEdit affects all three.
    actDelete->setEnabled(TCategoryCommandRules(*FTree).CanEdit());
}

void TDefaultSelFundForm_Pub::actDownUpdate()
{
    actDown->setEnabled(TCategoryCommandRules(*FTree).CanMoveDown());
}

void TDefaultSelFundForm_Pub::actUpUpdate()
{
    actUp->setEnabled(TCategoryCommandRules(*FTree).CanMoveUp());
}

void TDefaultSelFundForm_Pub::actMoveUpdate()
{
    actMove->setEnabled(TCategoryCommandRules(*FTree).CanMoveTo());
}

void TDefaultSelFundForm_Pub::PopupMenu1Popup()
{
    // This sets the menu item and not actReName. MenuItemFor copies the action's enabled state
    // whenever the action changes, so the state set here holds only until then and is worked out
    // again at each opening.
    N8->setEnabled(TCategoryCommandRules(*FTree).CanEdit());
}

void TDefaultSelFundForm_Pub::UpdateActions()
{
    actAddUpdate();
    actEditUpdate();
    actDeleteUpdate();
    actDownUpdate();
    actUpUpdate();
    actMoveUpdate();
}

// --- category commands

void TDefaultSelFundForm_Pub::actAddExecute()
{
    if (FTree->TopCount() == 0)
        return;
    QString caption;
    QString ids;
    // On Cancel nothing has been changed yet, so the command can simply return.
    if (!TDefaultSelFund_EdtFormPub::NewCategory(FTree, FSession.MultiCategory, caption, ids))
        return;
    if (TqmPortNode* category = Commands().AddCategory(caption, ids))
        TreeGetImageIndex(category);
    ExpandAll();
}

void TDefaultSelFundForm_Pub::actEditExecute()
{
    TqmPortNode* category = AsPortNode(FTree->Selected());
    if (!category || !category->IsCategory())
        return;
    const QString current = TCategoryCommands::MemberText(category);
    // `ids` goes in with the present members and comes back with the chosen ones, while `current`
    // keeps the old list, so that ChangeCategory receives both.
    QString ids = current;
    if (!TDefaultSelFund_EdtFormPub::ChangeCategory(FTree, category->Caption(),
                                                    FSession.MultiCategory, ids))
        return;
    Commands().ChangeCategory(category, current, ids);
    ExpandAll();
}

void TDefaultSelFundForm_Pub::actDeleteExecute()
{
    if (!Commands().DeleteCategory(AsPortNode(FTree->Selected())))
        return;
    // The deleted category may have held the only checked or the only unchecked nodes, so the
    // select-all box is worked out again.
    UpdateAllPortCheck();
    ExpandAll();
}

void TDefaultSelFundForm_Pub::actDownExecute()
{
    // The selection is passed on without a test here; the command's answer decides whether there
    // is anything to expand.
    if (Commands().MoveDown(FTree->Selected()))
        ExpandAll();
}

void TDefaultSelFundForm_Pub::actUpExecute()
{
    if (Commands().MoveUp(FTree->Selected()))
        ExpandAll();
}

void TDefaultSelFundForm_Pub::actMoveExecute()
{
    QString target;
    if (!TDefaultSelFund_EdtFormPub::ChooseMoveTarget(FTree, target))
        return;
    // ChooseMoveTarget only read the tree, so the nodes checked before the dialog opened are still
    // the ones that move. The box is refreshed last, when the nodes are in their new places.
    Commands().MoveCheckedTo(target);
    ExpandAll();
    UpdateAllPortCheck();
}

void TDefaultSelFundForm_Pub::actReNameExecute()
{
    TqmPortNode* node = AsPortNode(FTree->Selected());
    if (!node)
        return;
    // UpdateActions never disables actReName, so the command asks for permission itself, and
    // `allow` starts as false to refuse by default.
    bool allow = false;
    TreeEditing(node, allow);
    if (!allow)
        return;
    // Node and caption are recorded before setFlags, which raises itemChanged; the slot then finds
    // the caption unchanged and returns. The flag has to be set before editItem, because Qt opens
    // no editor on an item that is not editable. EndCaptionEdit undoes both when the editor
    // closes.
    FEditingNode = node;
    FEditingCaption = node->Caption();
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    FTree->editItem(node, 0);
}

TqmPortNode* TDefaultSelFundForm_Pub::LastCategoryNode() const
{
    // Commands() builds a new object from the tree and the session's present mode on each call, so
    // a switch of category mode takes effect without anything to update here.
    return Commands().LastCategoryNode();
}

void TDefaultSelFundForm_Pub::CopyNodeToCategory(TqmPortNode* node, TqmPortNode* category)
{
    Commands().CopyNodeToCategory(node, category);
}

bool TDefaultSelFundForm_Pub::CategoryHasFund(int id, const QString& caption) const
{
    return Commands().CategoryHasFund(id, caption);
}

void TDefaultSelFundForm_Pub::RefreshStateImages(TqmCheckTreeNode* node)
{
    // This one is a static routine, so it works from the node alone and depends on neither the
    // dialog's tree nor the category mode.
    TCategoryCommands::RefreshStateImages(node);
}
