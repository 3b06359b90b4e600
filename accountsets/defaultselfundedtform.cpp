/*
 * Runs three modal dialogs from one class: name and fill a new category, change a category's
 * members, or pick a move target. A static entry point builds the dialog on the stack, fills it
 * from the caller's tree, runs it and hands the answer back through its reference parameters,
 * leaving the caller's tree as it was. The two member roles work on unchecked copies of the
 * account-set nodes in a tree of their own; the move role shows a plain list instead. That tree
 * must be created, filled in a batch and only then given its handlers. OK goes through one method
 * that checks the input by role before it accepts.
 */
#include "defaultselfundedtform.h"

#include "checktreebatch.h"
#include "checktreewalk.h"
#include "defaultselfundform.h"
#include "dialogshown.h"
#include "porttypeimages.h"
#include "qmmsgbox.h"
#include "selectiontree.h"
#include "ui_defaultselfundedtform.h"

#include <QHash>
#include <QListWidget>
#include <QShowEvent>
#include <QTimer>
#include <iconv.h>

std::function<void(TDefaultSelFund_EdtFormPub&)> TDefaultSelFund_EdtFormPub::OnShown;
const QString kCategoryCommaHint = QStringLiteral("分类名称不能包含逗号");

namespace {
const QString kHintCaption = QStringLiteral("提示");
constexpr int kHintFlags = qmmb::kIconInformation;

void Hint(const QString& text)
{
    qmMsgBox(text, kHintCaption, kHintFlags);
}

} // namespace

// Counts the bytes `text` takes in GB2312, one code point at a time: ASCII is 1, a character iconv
// converts exactly counts its output bytes, and everything else counts 2. "A类" gives 1 + 2 = 3.
// Working on UCS-4 makes a surrogate pair count once.
int Gb2312Length(const QString& text)
{
    iconv_t cd = iconv_open("GB2312", "UTF-32LE");
    int length = 0;
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 0x80) {
            ++length;
            continue;
        }
        // Without a converter, non-ASCII characters still count 2 each, so the length limit keeps
        // working.
        if (cd == iconv_t(-1)) {
            length += 2;
            continue;
        }
        // The shifts lay the bytes out low byte first, as UTF-32LE asks, whatever the byte order
        // of the host.
        char in[4] = {char(cp & 0xff), char((cp >> 8) & 0xff), char((cp >> 16) & 0xff),
                      char((cp >> 24) & 0xff)};
        char out[8];
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = sizeof in;
        size_t outLeft = sizeof out;
        // Resets the converter, so that a character that failed before cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv answers (size_t)-1 on failure and otherwise the number of inexact conversions, so
        // the one comparison with zero below covers both cases.
        const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // A character GB2312 lacks (or one converted only approximately) counts as a Chinese one.
        if (converted != 0 || inLeft != 0)
            length += 2;
        else
            length += int(sizeof out - outLeft);
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    return length;
}

// Sets up only what the roles share. The tree is left to CreateTree, because the move role does
// without one; code that every role reaches must therefore allow for a null FTree.
TDefaultSelFund_EdtFormPub::TDefaultSelFund_EdtFormPub(TqmCheckTreeViewEx* callerTree)
    : QDialog(nullptr), FUi(std::make_unique<Ui::TDefaultSelFund_EdtFormPub>()),
      FCallerTree(callerTree)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(361, 363);
    setFont(SelectionDialogFont());
    pnNew = FUi->pnNew;
    Label1 = FUi->Label1;
    edtFlmc = FUi->edtFlmc;
    Label2 = FUi->Label2;
    CheckBox_AllPort = FUi->CheckBox_AllPort;
    Panel2 = FUi->Panel2;
    edt1 = FUi->edt1;
    btn1 = FUi->btn1;
    BitBtn1 = FUi->BitBtn1;
    BitBtn2 = FUi->BitBtn2;
    ImageList_PortType = PortTypeImages();

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // `clicked` comes from the user only, not from setting the box in code, so UpdateAllPortCheck
    // can change the box without starting CheckBox_AllPortClick.
    connect(CheckBox_AllPort, &QCheckBox::clicked, this, [this] { CheckBox_AllPortClick(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    FormCreate();
}

// The handlers capture `this`, while the tree, a child widget, is deleted only in the base class
// destructor, after this class's members are gone. Detaching them here keeps a late event from
// reaching a half-destroyed dialog.
TDefaultSelFund_EdtFormPub::~TDefaultSelFund_EdtFormPub()
{
    if (FTree) {
        FTree->OnStateChanging = nullptr;
        FTree->OnStateChanged = nullptr;
    }
}

void TDefaultSelFund_EdtFormPub::FormCreate()
{
    FSearchIndex = -1;
}

void TDefaultSelFund_EdtFormPub::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogShown(this, event);
}

// Must run before CopySubtree, AttachHandlers and ExpandAndTop, which use FTree unchecked. The
// dialog owns the tree as its Qt parent.
void TDefaultSelFund_EdtFormPub::CreateTree()
{
    FTree = new TqmCheckTreeViewEx(this);
    FTree->setObjectName(QStringLiteral("FTree"));
    FTree->setFrameShape(QFrame::StyledPanel);
    FTree->setIndentation(19);
    FTree->SetImages(ImageList_PortType);
    FTree->setRootIsDecorated(false);
    FTree->setItemsExpandable(false); // collapsing is refused
    FTree->setExpandsOnDoubleClick(false);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selected row keeps its active colours while the focus is elsewhere, for example in the
    // search box.
    QPalette palette = FTree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    FTree->setPalette(palette);
    // setItemsExpandable stops only the user; a collapse made by code is undone here.
    connect(FTree, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { item->setExpanded(true); });
    FUi->TreeLayout->addWidget(FTree);
}

// Copies `source` and everything below it into FTree, under `parent`, or at the top level when
// that is null. The map leads from each source item to its copy, which works because the walk
// visits a parent before its children.
void TDefaultSelFund_EdtFormPub::CopySubtree(const TqmPortNode* source, TqmPortNode* parent)
{
    // Parents come before their children: each copy goes under its source parent's copy.
    QHash<const QTreeWidgetItem*, TqmPortNode*> copies;
    WalkSubtree(source, [&](const QTreeWidgetItem* item) {
        const TqmPortNode* port = AsPortNode(item);
        if (!port)
            return;
        TqmPortNode* under = item == source ? parent : copies.value(item->parent());
        auto* copy = static_cast<TqmPortNode*>(
            FTree->AddChild(under, port->Caption(), TqmCheckTreeView::csUnchecked));
        // The state is set again after Assign, so the copy starts unchecked whatever Assign took
        // over from the source.
        copy->Assign(*port);
        FTree->SetNodesState(copy, TqmCheckTreeView::csUnchecked);
        selectiontree::SetNodeImage(copy);
        copies.insert(item, copy);
    });
}

// Call this after the filling batch has ended: a batch puts back the handlers it found at its
// start, here none, and would overwrite any attached while it lives.
void TDefaultSelFund_EdtFormPub::AttachHandlers()
{
    FTree->OnStateChanging = [this](TqmCheckTreeNode* node, int& state) {
        TreeStateChanging(node, state);
    };
    FTree->OnStateChanged = [this](TqmCheckTreeNode* node) { TreeStateChanged(node); };
}

void TDefaultSelFund_EdtFormPub::ExpandAndTop()
{
    FTree->expandAll();
    // CopySubtree set these images while the groups still had no children and were not expanded,
    // so they are set once more now.
    for (int i = 0, n = FTree->Count(); i < n; ++i)
        if (TqmPortNode* node = FTree->PortItems(i); node && node->PortType == TqmPortNode::ptGroup)
            selectiontree::SetNodeImage(node);
    FTree->scrollToTop();
}

// Both results are cleared first, so they stay empty after Cancel. Only top-level account sets are
// offered; in one-category mode this leaves out those that already sit in a category.
bool TDefaultSelFund_EdtFormPub::NewCategory(TqmCheckTreeViewEx* tree, bool multiCategory,
                                             QString& caption, QString& ids)
{
    caption.clear();
    ids.clear();
    if (!tree)
        return false;
    TDefaultSelFund_EdtFormPub dialog(tree);
    dialog.FRole = rlNew;
    dialog.FMultiCategory = multiCategory;
    dialog.setWindowTitle(QStringLiteral("新增账套分类"));
    dialog.CreateTree();
    {
        const TCheckTreeBatch batch(dialog.FTree);
        for (int i = 0; i < tree->TopCount(); ++i)
            if (const TqmPortNode* top = tree->PortTopItem(i); top && !top->IsCategory())
                dialog.CopySubtree(top, nullptr);
    }
    dialog.AttachHandlers();
    dialog.UpdateAllPortCheck();
    dialog.ExpandAndTop();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ids = dialog.CheckedIds();
    caption = dialog.edtFlmc->text().trimmed();
    return true;
}

// `ids` goes both ways: on entry the current members, which are shown checked, and after OK the
// checked ids. Cancel leaves it untouched. The caption is shown but cannot be edited.
bool TDefaultSelFund_EdtFormPub::ChangeCategory(TqmCheckTreeViewEx* tree, const QString& caption,
                                                bool multiCategory, QString& ids)
{
    if (!tree)
        return false;
    TDefaultSelFund_EdtFormPub dialog(tree);
    dialog.FRole = rlChange;
    dialog.FMultiCategory = multiCategory;
    dialog.setWindowTitle(QStringLiteral("修改账套分类"));
    dialog.edtFlmc->setText(caption);
    dialog.edtFlmc->setEnabled(false);
    dialog.CreateTree();
    {
        const TCheckTreeBatch batch(dialog.FTree);
        for (int i = 0; i < tree->TopCount(); ++i) {
            const TqmPortNode* top = tree->PortTopItem(i);
            if (!top)
                continue;
            if (!top->IsCategory()) {
                dialog.CopySubtree(top, nullptr);
            } else if (!multiCategory && top->Caption() == caption) {
                // With one category the members sit only here: they are offered at the top level.
                for (int c = 0; c < top->childCount(); ++c)
                    if (const TqmPortNode* member = top->PortItem(c))
                        dialog.CopySubtree(member, nullptr);
            }
        }
        // Commas around both the list and each id make only whole ids match. ",11,12,1,21" becomes
        // ",,11,12,1,21,", where ",1," is found but ",2," is not, although 12 and 21 contain a 2.
        const QString current = u',' + ids + u',';
        for (int i = 0, n = dialog.FTree->Count(); i < n; ++i) {
            TqmPortNode* node = dialog.FTree->PortItems(i);
            const QString key = u',' + QString::number(node->PortID) + u',';
            dialog.FTree->SetNodesState(node, current.contains(key)
                                                  ? TqmCheckTreeView::csChecked
                                                  : TqmCheckTreeView::csUnchecked);
        }
    }
    dialog.AttachHandlers();
    dialog.UpdateAllPortCheck();
    dialog.ExpandAndTop();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ids = dialog.CheckedIds();
    return true;
}

// `target` is empty whenever this returns false. Otherwise it is a category caption or
// kMoveOutOfCategories.
bool TDefaultSelFund_EdtFormPub::ChooseMoveTarget(TqmCheckTreeViewEx* tree, QString& target)
{
    target.clear();
    if (!tree)
        return false;
    TDefaultSelFund_EdtFormPub dialog(tree);
    dialog.FRole = rlMove;
    // From the constructor's 361 by 363 this gives a height of 363 / 2 + 20 = 201.
    dialog.setFixedSize(dialog.width(), dialog.height() / 2 + 20);
    dialog.pnNew->hide();
    // The search works on a tree, which this role has not.
    dialog.edt1->hide();
    dialog.btn1->hide();
    dialog.setWindowTitle(QStringLiteral("将勾选账套移至其它分类或移出分类"));
    auto* topPanel = new QFrame(&dialog);
    topPanel->setObjectName(QStringLiteral("pnTop"));
    topPanel->setFixedHeight(18);
    // The cast is unchecked: the form's outer layout must remain a box layout.
    static_cast<QBoxLayout*>(dialog.layout())->insertWidget(0, topPanel);
    dialog.FMoveList = new QListWidget(&dialog);
    dialog.FMoveList->setObjectName(QStringLiteral("lstMove"));
    dialog.FUi->TreeLayout->setContentsMargins(8, 0, 8, 0);
    dialog.FUi->TreeLayout->addWidget(dialog.FMoveList);
    // A double click takes the same path as the OK button, so the same check applies.
    connect(dialog.FMoveList, &QListWidget::itemDoubleClicked, &dialog,
            [&dialog] { dialog.BitBtn1Click(); });

    QStringList captions;
    for (int i = 0, n = tree->Count(); i < n; ++i)
        if (const TqmPortNode* node = tree->PortItems(i); node && node->IsCategory())
            captions << node->Caption();
    // Only the first checked account set that has a parent decides, hence the unconditional break.
    // If it sits directly in a category, that category is no target and moving out is offered
    // first: with A, B and C and the node in B, the list reads kMoveOutOfCategories, A, C.
    for (int i = 0, n = tree->Count(); i < n; ++i) {
        const TqmPortNode* node = tree->PortItems(i);
        if (!node || node->IsCategory() || node->CheckState() != TqmCheckTreeView::csChecked ||
            !node->PortParent())
            continue;
        if (const TqmPortNode* parent = node->PortParent(); parent->IsCategory()) {
            captions.removeOne(parent->Caption());
            captions.prepend(kMoveOutOfCategories);
        }
        break;
    }
    dialog.FMoveList->addItems(captions);
    if (dialog.FMoveList->count() > 0)
        dialog.FMoveList->setCurrentRow(0);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QList<QListWidgetItem*> chosen = dialog.FMoveList->selectedItems();
    if (chosen.isEmpty())
        return false;
    target = chosen.first()->text();
    return true;
}

// With several categories every checked node counts, as each is copied singly. In one-category
// mode a node moves with its subtree, so only top-level ids are given: a checked 1 with checked
// children 11 and 12 yields all three ids in the first mode and just 1 in the second.
QString TDefaultSelFund_EdtFormPub::CheckedIds() const
{
    QStringList ids;
    for (int i = 0, n = FTree->Count(); i < n; ++i) {
        const TqmPortNode* node = FTree->PortItems(i);
        if (!node || node->CheckState() != TqmCheckTreeView::csChecked)
            continue;
        if (FMultiCategory || !node->parent())
            ids << QString::number(node->PortID);
    }
    return ids.join(u',');
}

// A partly checked node does not count. Without a tree the answer is false.
bool TDefaultSelFund_EdtFormPub::AnyChecked() const
{
    for (int i = 0, n = FTree ? FTree->Count() : 0; i < n; ++i)
        if (FTree->GetCheckState(i) == TqmCheckTreeView::csChecked)
            return true;
    return false;
}

// Each failed check shows its hint, puts the focus on the control concerned and leaves the dialog
// open. The move role returns before the name and tree checks, since it has neither.
void TDefaultSelFund_EdtFormPub::BitBtn1Click()
{
    if (FRole == rlMove) {
        if (FMoveList->selectedItems().isEmpty()) {
            Hint(QStringLiteral("请选择分类"));
            FMoveList->setFocus();
            return;
        }
        accept();
        return;
    }
    const QString name = edtFlmc->text().trimmed();
    // The limit is in GB2312 bytes, so a Chinese character uses up two.
    if (Gb2312Length(name) > kMaxCategoryNameBytes) {
        Hint(QStringLiteral("分类名称过长，请控制在100个字符内"));
        edtFlmc->setFocus();
        return;
    }
    if (name.isEmpty()) {
        Hint(QStringLiteral("请输入分类名称"));
        edtFlmc->setFocus();
        return;
    }
    if (name.contains(u',')) {
        Hint(kCategoryCommaHint);
        edtFlmc->setFocus();
        return;
    }
    if (!AnyChecked()) {
        Hint(QStringLiteral("请选择归入分类的账套"));
        FTree->setFocus();
        return;
    }
    // An existing category skips the test below, which would find its own caption taken.
    if (FRole == rlChange) {
        accept();
        return;
    }
    // The caller's tree is asked because this dialog's tree holds no categories. Letter case is
    // ignored, so "abc" is refused beside "ABC".
    if (FCallerTree->CategoryCaptionTaken(name, Qt::CaseInsensitive)) {
        Hint(QStringLiteral("该分类名称已经存在，请录入新的分类名称"));
        edtFlmc->setFocus();
        return;
    }
    accept();
}

// Spreads the state a node is about to take to its relatives. With several categories only a group
// passes it on, so parents and subs can be chosen separately; in one-category mode a family moves
// as a whole and is therefore checked as a whole.
void TDefaultSelFund_EdtFormPub::TreeStateChanging(TqmCheckTreeNode* node, int& state)
{
    const TqmPortNode* port = AsPortNode(node);
    if (!port)
        return;
    // Detaches both handlers, so the state changes made below do not call this method again.
    const TCheckTreeBatch batch(FTree);
    switch (port->PortType) {
    case TqmPortNode::ptParent:
    case TqmPortNode::ptSub:
        if (FMultiCategory)
            break;
        if (TqmCheckTreeNode* parent = node->Parent()) {
            FTree->SetNodesState(parent, state);
            selectiontree::SetChildrenState(FTree, parent, node, state);
        }
        // A sub has passed the state to its parent and siblings by now; a parent must also pass it
        // down to its own children.
        if (port->PortType == TqmPortNode::ptParent)
            selectiontree::SetChildrenState(FTree, node, nullptr, state);
        break;
    case TqmPortNode::ptGroup:
        selectiontree::SetChildrenState(FTree, node, nullptr, state);
        break;
    default:
        break;
    }
}

void TDefaultSelFund_EdtFormPub::TreeStateChanged(TqmCheckTreeNode*)
{
    UpdateAllPortCheck();
}

// Also called once after filling, because the states set there raised no event.
void TDefaultSelFund_EdtFormPub::UpdateAllPortCheck()
{
    selectiontree::ShowAllState(CheckBox_AllPort, FTree);
}

void TDefaultSelFund_EdtFormPub::CheckBox_AllPortClick()
{
    selectiontree::ApplyAllState(CheckBox_AllPort, FTree);
}

// FSearchIndex outlives the click, so the search position is kept while the dialog is open; a new
// dialog starts from -1 again.
void TDefaultSelFund_EdtFormPub::btn1Click()
{
    selectiontree::FindNext(FTree, edt1->text().trimmed(), FSearchIndex);
}
