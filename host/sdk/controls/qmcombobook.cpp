/*
 * Keeps a list of account-set ids, shows it by name in a read-only edit and lets the user change
 * it in a popup tree. The server's list is loaded on first need into FBooks, with FBookIndex
 * giving an id's position; names, rights and the tree are read from there. FSelected is the
 * committed choice: opening the popup rebuilds the tree from it, and ticks stay in the tree until
 * the popup's Hide event hands them to PopupClosed. FPopupDirty decides whether that commit
 * happens, so cancelling means clearing it before hiding. In single-select mode a click writes
 * FSelected directly.
 */
#include "qmcombobook.h"

#include "accountsetfields.h"
#include "qmchecktreeview.h"
#include "qmhostservices.h"
#include "qmmsgbox.h"
#include "qmservice.h"
#include "qmxml.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Tree nodes carry their account-set id under this role; it is the link from a clicked or ticked
// node back to FBooks.
constexpr int kIdRole = Qt::UserRole + 1;
const char* const kLoadCaption = "获取账套列表";

// A missing column (index -1), a null cell and text that is no number all read as 0, so optional
// fields need no checks in Load.
int IntField(const TRecordset& rs, int col)
{
    if (col < 0 || rs.IsNull(col))
        return 0;
    return rs.Value(col).toInt(); // VC_ZTLX comes as text, the others as integers
}

QString TextField(const TRecordset& rs, int col)
{
    return col < 0 ? QString() : rs.Value(col).toString();
}
// VC_ZTLX of a group of account sets.
constexpr int kGroupType = 3;
} // namespace

TqmComboBook::TqmComboBook(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edit"));
    FEdit->setReadOnly(true);
    FEdit->setPlaceholderText(QStringLiteral("请选择账套"));
    FEdit->installEventFilter(this);
    layout->addWidget(FEdit, 1);

    // The number chosen stays in view however long the names get.
    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("count"));
    FCount->setContentsMargins(4, 0, 4, 0);
    FCount->hide();
    layout->addWidget(FCount);

    FButton = new QToolButton(this);
    FButton->setObjectName(QStringLiteral("editButton"));
    FButton->setArrowType(Qt::DownArrow);
    // Keeps the keyboard focus in the edit when the button is clicked.
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setToolTip(QStringLiteral("选择账套"));
    // The edit's preferred height serves as the width, which makes the button roughly square in
    // any font.
    FButton->setFixedWidth(FEdit->sizeHint().height());
    FButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(FButton, &QToolButton::clicked, this, [this] {
        if (IsPopupVisible())
            HidePopup();
        else
            ShowPopup();
    });
    layout->addWidget(FButton);

    // Focus given to the combo lands in the edit; keys the edit does not use then come up to
    // keyPressEvent.
    setFocusProxy(FEdit);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TqmComboBook::~TqmComboBook() = default;

// The wish is stored apart from the widget, because isVisible() would also be false while a parent
// window is hidden.
void TqmComboBook::SetEditButtonShown(bool shown)
{
    FEditButtonShown = shown;
    FButton->setVisible(shown);
}

void TqmComboBook::SetMultiSelect(bool multi)
{
    if (FMultiSelect == multi)
        return;
    FMultiSelect = multi;
    // Check boxes exist in multi-select mode alone, so a popup already built has to get new nodes
    // and buttons.
    if (FPopup)
        FillPopupTree();
    if (!multi && FSelected.size() > 1) {
        FSelected = FSelected.mid(0, 1);
        UpdateText();
        emit changed();
    }
}

// Ids are compared as numbers and written back in plain form, so differently written equal ids
// merge: "3, 12,x,03" gives "3","12". Empty text splits into one empty part, which fails to parse
// and leaves an empty list.
QStringList TqmComboBook::NormalizeIds(const QString& text)
{
    QStringList ids;
    QSet<qint64> seen;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok || seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(QString::number(id));
    }
    return ids;
}

void TqmComboBook::SetSelectText(const QString& ids)
{
    QStringList selected = NormalizeIds(ids);
    if (!FMultiSelect && selected.size() > 1)
        selected = selected.mid(0, 1);
    // Stored before the tree and the edit are refreshed, since both read FSelected. A closed popup
    // needs no refill here because ShowPopup does it.
    FSelected = selected;
    if (IsPopupVisible()) {
        FillPopupTree();
        FPopupDirty = false; // code's choice replaces what was ticked in the open list
    }
    UpdateText();
    emit changed();
}

QString TqmComboBook::Text() const
{
    return FEdit->text();
}

QStringList TqmComboBook::SelectedNames()
{
    // An empty selection needs no names, so a combo without a choice causes no server call; the
    // first non-empty one does.
    if (!FSelected.isEmpty())
        EnsureLoaded();
    QStringList names;
    names.reserve(FSelected.size());
    for (const QString& id : FSelected) {
        const auto it = FBookIndex.constFind(id.toInt());
        names.append(it != FBookIndex.constEnd() ? FBooks[*it].Name : id);
    }
    return names;
}

void TqmComboBook::UpdateText()
{
    const QStringList names = SelectedNames();
    const QString text = names.join(QLatin1Char(','));
    FEdit->setText(text);
    // setText leaves the cursor at the end, which would scroll a long list of names to its tail;
    // this shows the first name.
    FEdit->setCursorPosition(0);
    // A few hundred names would cover the window: the first ones and the total.
    QStringList tip = names.mid(0, TipNames);
    if (names.size() > TipNames)
        tip.append(QStringLiteral("……"));
    if (names.size() > 1)
        tip.append(QStringLiteral("共 %1 个账套").arg(names.size()));
    FEdit->setToolTip(tip.join(QLatin1Char('\n')));
    FCount->setText(names.size() > 1 ? QStringLiteral("共 %1 个").arg(names.size()) : QString());
    FCount->setVisible(names.size() > 1);
}

QString TqmComboBook::CountText() const
{
    return FCount->text();
}

QString TqmComboBook::TipText() const
{
    return FEdit->toolTip();
}

// Loads the list if needed, so the first call may wait for the server. After a failed load the
// list is empty and the answer is 0.
int TqmComboBook::GetBookGrant(int accountSetId)
{
    EnsureLoaded();
    const auto it = FBookIndex.constFind(accountSetId);
    return it != FBookIndex.constEnd() ? FBooks[*it].Rights : 0;
}

int TqmComboBook::GetBookGrant(const QString& accountSetId)
{
    bool ok = false;
    // The whole text must be one integer: " 12 " works, while "3,12" fails to parse and gives 0
    // without loading the list.
    const int id = accountSetId.trimmed().toInt(&ok);
    return ok ? GetBookGrant(id) : 0;
}

const QList<TqmComboBook::TBook>& TqmComboBook::Books()
{
    EnsureLoaded();
    return FBooks;
}

void TqmComboBook::EnsureLoaded()
{
    if (!FLoaded)
        Load();
}

bool TqmComboBook::Reload()
{
    // The selection itself is untouched and changed() is not raised; what can differ afterwards is
    // the names, so the edit is rewritten from the new list, then the popup with its note and
    // retry button.
    const bool ok = Load();
    UpdateText();
    if (FPopup)
        FillPopupTree();
    return ok;
}

bool TqmComboBook::Load()
{
    // Set before the call, so a failure also counts as a load. Otherwise reading names or rights
    // would ask a failing server again and again; after a failure Reload is the way to retry.
    FLoaded = true;
    FBooks.clear();
    FBookIndex.clear();
    FErrorText.clear();
    FErrorShown = false;

    QByteArray answer;
    QString message;
    // A negative result is a failure. FErrorText is then filled even if the server sent no
    // message, because the popup recognises a failure by that text not being empty.
    const int rc = BussinessMethod(qmhost::kServiceUserAccounts, QString(), answer, message);
    if (rc < 0) {
        FErrorText = message.isEmpty() ? QStringLiteral("服务器没有返回账套列表") : message;
        return false;
    }
    std::shared_ptr<TRecordset> rs;
    QString error;
    if (!XmlToRecordSet(answer, rs, &error)) {
        FErrorText = QStringLiteral("账套列表无法读取：%1").arg(error);
        return false;
    }
    if (!rs)
        return true; // no account sets at all

    const int cId = rs->FieldIndex(accountsetfields::kId);
    const int cName = rs->FieldIndex(accountsetfields::kName);
    const int cCode = rs->FieldIndex(accountsetfields::kFundCode);
    const int cType = rs->FieldIndex(accountsetfields::kType);
    const int cParent = rs->FieldIndex(accountsetfields::kParent);
    const int cRights = rs->FieldIndex(accountsetfields::kRights);
    // The id is the one column the list cannot do without; if another is absent, its field falls
    // back to 0 or empty text.
    if (cId < 0) {
        FErrorText = QStringLiteral("账套列表缺少字段 L_ID");
        return false;
    }
    FBooks.reserve(rs->RecordCount());
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        if (rs->IsNull(cId))
            continue;
        TBook book;
        book.Id = IntField(*rs, cId);
        // The first row of a repeated id wins, which keeps the index and the list in step and
        // gives the tree one node per id.
        if (FBookIndex.contains(book.Id))
            continue;
        book.ParentId = IntField(*rs, cParent);
        book.Name = TextField(*rs, cName);
        if (book.Name.isEmpty())
            book.Name = QString::number(book.Id);
        book.FundCode = TextField(*rs, cCode);
        book.Type = IntField(*rs, cType);
        book.Rights = IntField(*rs, cRights);
        // The size before the append is the position the book is about to take, so this has to
        // come before the append.
        FBookIndex.insert(book.Id, int(FBooks.size()));
        FBooks.append(book);
    }
    return true;
}

// --- drop-down list

void TqmComboBook::BuildPopup()
{
    // The widgets are made once and reused; later openings just refill the tree.
    if (FPopup)
        return;
    // Qt::Popup makes the frame a window of its own that closes on a click outside, while the
    // combo still owns it.
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("popup"));
    FPopup->setFrameShape(QFrame::StyledPanel);
    FPopup->installEventFilter(this);
    auto* layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    FFind = new QLineEdit(FPopup);
    FFind->setObjectName(QStringLiteral("find"));
    FFind->setPlaceholderText(QStringLiteral("查找账套（名称或代码）"));
    FFind->setClearButtonEnabled(true);
    FFind->installEventFilter(this);
    connect(FFind, &QLineEdit::textChanged, this, &TqmComboBook::ApplyFilter);
    layout->addWidget(FFind);

    FTree = new TqmCheckTreeView(FPopup);
    FTree->setObjectName(QStringLiteral("books"));
    FTree->setIndentation(16);
    FTree->installEventFilter(this);
    // Notes that something was ticked; the ticks themselves are read from the tree when the popup
    // closes. FillPopupTree detaches this handler while it works.
    FTree->OnStateChanged = [this](TqmCheckTreeNode*) { FPopupDirty = true; };
    connect(FTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        // The type check makes the static_cast valid, as the signal delivers plain QTreeWidgetItem
        // pointers.
        if (item && item->type() == TqmCheckTreeNode::NodeType)
            PopupItemClicked(static_cast<TqmCheckTreeNode*>(item), false);
    });
    layout->addWidget(FTree, 1);

    auto* noteRow = new QHBoxLayout;
    FNote = new QLabel(FPopup);
    FNote->setObjectName(QStringLiteral("note"));
    FNote->setWordWrap(true);
    FNote->setStyleSheet(QStringLiteral("color: #a4262c;"));
    noteRow->addWidget(FNote, 1);
    FRetry = new QPushButton(QStringLiteral("重试"), FPopup);
    FRetry->setObjectName(QStringLiteral("retry"));
    connect(FRetry, &QPushButton::clicked, this, [this] { Reload(); });
    noteRow->addWidget(FRetry);
    layout->addLayout(noteRow);

    auto* buttons = new QHBoxLayout;
    FAll = new QPushButton(QStringLiteral("全选"), FPopup);
    FAll->setObjectName(QStringLiteral("all"));
    connect(FAll, &QPushButton::clicked, this, [this] { SetAllTicked(true); });
    FNone = new QPushButton(QStringLiteral("全不选"), FPopup);
    FNone->setObjectName(QStringLiteral("none"));
    connect(FNone, &QPushButton::clicked, this, [this] { SetAllTicked(false); });
    buttons->addWidget(FAll);
    buttons->addWidget(FNone);
    buttons->addStretch(1);
    FOk = new QPushButton(QStringLiteral("确定"), FPopup);
    FOk->setObjectName(QStringLiteral("ok"));
    FOk->setDefault(true);
    // Confirming is nothing more than hiding: the Hide event commits the ticks, just as a click
    // outside the popup does.
    connect(FOk, &QPushButton::clicked, this, &TqmComboBook::HidePopup);
    buttons->addWidget(FOk);
    layout->addLayout(buttons);
}

// Rebuilds the tree from FBooks and FSelected, dropping ticks not yet committed, and sets the note
// and buttons to suit the mode and the last load. Before BuildPopup there is no tree and it does
// nothing.
void TqmComboBook::FillPopupTree()
{
    if (!FTree)
        return;
    const QSet<QString> chosen(FSelected.cbegin(), FSelected.cend());
    // Filling the list is not a user's change.
    const auto changed = std::move(FTree->OnStateChanged);
    // A moved-from std::function has an unspecified state, so the handler is emptied explicitly.
    FTree->OnStateChanged = nullptr;
    FTree->BeginUpdate();
    FTree->Clear();
    QHash<int, TqmCheckTreeNode*> nodes;
    TqmCheckTreeNode* current = nullptr;
    for (const TBook& book : std::as_const(FBooks)) {
        // A parent is found only if its row came earlier in FBooks; a book whose parent is 0,
        // unknown or later goes to the top level.
        TqmCheckTreeNode* parent = book.ParentId ? nodes.value(book.ParentId) : nullptr;
        const bool isChosen = chosen.contains(QString::number(book.Id));
        const int state = !FMultiSelect ? TqmCheckTreeView::csNone
                          : isChosen    ? TqmCheckTreeView::csChecked
                                        : TqmCheckTreeView::csUnchecked;
        TqmCheckTreeNode* node = FTree->AddChild(parent, book.Name, state);
        node->setData(0, kIdRole, book.Id);
        node->setToolTip(0, book.FundCode.isEmpty()
                                ? book.Name
                                : QStringLiteral("%1  %2").arg(book.FundCode, book.Name));
        nodes.insert(book.Id, node);
        // The first chosen book in list order becomes the current row, which is then scrolled into
        // view.
        if (isChosen && !current)
            current = node;
    }
    FTree->expandAll();
    if (current) {
        FTree->SetSelected(current);
        FTree->scrollToItem(current);
    }
    FTree->EndUpdate();
    FTree->OnStateChanged = changed;

    const bool failed = !FErrorText.isEmpty();
    FNote->setText(failed ? FErrorText
                          : (FBooks.isEmpty() ? QStringLiteral("没有可用的账套") : QString()));
    FNote->setVisible(failed || FBooks.isEmpty());
    FRetry->setVisible(failed);
    FAll->setVisible(FMultiSelect);
    FNone->setVisible(FMultiSelect);
    FOk->setVisible(FMultiSelect);
    // New nodes start visible, so a search text still in the field, as after a retry, has to be
    // applied again.
    if (FFind && !FFind->text().isEmpty())
        ApplyFilter(FFind->text());
}

void TqmComboBook::ApplyFilter(const QString& text)
{
    const QString needle = text.trimmed();
    // A node stays visible when it or one of its descendants matches, so that matches keep
    // their parents.
    for (int i = FTree->Count() - 1; i >= 0; --i) {
        TqmCheckTreeNode* node = FTree->Items(i);
        bool visible = needle.isEmpty() || node->Text().contains(needle, Qt::CaseInsensitive) ||
                       node->toolTip(0).contains(needle, Qt::CaseInsensitive);
        for (int c = 0; !visible && c < node->Count(); ++c)
            visible = !node->Item(c)->isHidden();
        node->setHidden(!visible);
    }
}

// Nodes hidden by the search keep their ticks, so a user can search, tick all matches and search
// again to add more. The changes go through SetCheckState and so mark the popup dirty.
void TqmComboBook::SetAllTicked(bool ticked)
{
    for (int i = 0; i < FTree->Count(); ++i) {
        if (!FTree->Items(i)->isHidden())
            FTree->SetCheckState(i, ticked ? TqmCheckTreeView::csChecked
                                           : TqmCheckTreeView::csUnchecked);
    }
}

void TqmComboBook::PopupItemClicked(TqmCheckTreeNode* node, bool)
{
    if (FMultiSelect) {
        FTree->SetNodesState(node, TqmCheckTreeView::NextClickState(node->CheckState()));
        return;
    }
    const QString id = QString::number(node->data(0, kIdRole).toInt());
    // Compared before hiding, so picking the book already chosen just closes the list without
    // raising changed().
    const bool differs = FSelected != QStringList{id};
    FPopupDirty = false;
    // The list is closed before changed() is raised, so handlers run with the popup gone.
    HidePopup();
    if (differs) {
        FSelected = {id};
        UpdateText();
        emit changed();
    }
}

void TqmComboBook::ShowPopup()
{
    EnsureLoaded();
    if (!FErrorText.isEmpty() && !FErrorShown) {
        // Set before the box opens, so that later openings show just the note in the list; Load
        // clears it for a new error.
        FErrorShown = true;
        qmMsgBox(FErrorText, QString::fromUtf8(kLoadCaption), qmmb::kIconWarning);
    }
    BuildPopup();
    // Cleared before the fill, so the list opens complete and not narrowed by the last search.
    FFind->clear();
    FillPopupTree();
    FPopupDirty = false;

    const int width = qMax(this->width(), 280);
    // One row is added to spare, and 90 pixels for the other widgets. With 20-pixel rows, 5 books
    // give 20*6+90 = 210 and 30 books give 710, cut to 360. An empty tree reports a row height of
    // -1, giving 89, raised to 160.
    const int height = qBound(160, FTree->sizeHintForRow(0) * (int(FBooks.size()) + 1) + 90, 360);
    QPoint pos = mapToGlobal(QPoint(0, this->height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (pos.y() + height > area.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - height); // open upwards near the bottom
        // Moves the popup sideways to stay on the screen; the inner qMax keeps the upper bound
        // from falling below the lower one when the popup is wider than the screen.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - width)));
    }
    FPopup->setGeometry(QRect(pos, QSize(width, height)));
    FPopup->show();
    FTree->setFocus();
}

void TqmComboBook::HidePopup()
{
    if (FPopup && FPopup->isVisible())
        FPopup->hide();
}

bool TqmComboBook::IsPopupVisible() const
{
    return FPopup && FPopup->isVisible();
}

// Runs on the popup's Hide event, however it was closed. Without a tick the selection stays as it
// is, including ids that are not in the list; after one, it becomes the ticked books in tree
// order.
void TqmComboBook::PopupClosed()
{
    if (!FPopupDirty || !FMultiSelect)
        return;
    FPopupDirty = false;
    QStringList ticked;
    for (int i = 0; i < FTree->Count(); ++i) {
        if (FTree->GetCheckState(i) != TqmCheckTreeView::csChecked)
            continue;
        // A group only gathers account sets: ticking it (or 全选) chooses its members, not it.
        const int id = FTree->Items(i)->data(0, kIdRole).toInt();
        const auto it = FBookIndex.constFind(id);
        // With group 5 and its members 3 and 12 all ticked, the result is "3,12".
        if (it != FBookIndex.constEnd() && FBooks[*it].Type == kGroupType)
            continue;
        ticked.append(QString::number(id));
    }
    // The comparison covers order as well as content, so ticking and unticking the same book
    // normally ends here without changed().
    if (ticked == FSelected)
        return;
    FSelected = ticked;
    UpdateText();
    emit changed();
}

bool TqmComboBook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FEdit && event->type() == QEvent::MouseButtonPress && isEnabled()) {
        ShowPopup();
        // The press is consumed, so the edit does not start a text selection under the opening
        // popup.
        return true;
    }
    if (watched == FPopup && event->type() == QEvent::Hide) {
        PopupClosed();
        return false;
    }
    if ((watched == FTree || watched == FFind || watched == FPopup) &&
        event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Has to precede HidePopup, because hiding runs PopupClosed, which commits whenever
            // the flag is still set.
            FPopupDirty = false; // Escape drops what was ticked in this round
            HidePopup();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // In single-select mode Enter takes the current row like a click; in multi-select
            // mode, or with no row current, it closes the list and lets PopupClosed commit.
            if (!FMultiSelect && FTree->Selected())
                PopupItemClicked(FTree->Selected(), false);
            else
                HidePopup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TqmComboBook::keyPressEvent(QKeyEvent* event)
{
    // F4 and Alt+Down open the list, the usual combo box keys; a plain Down goes on to the base
    // class.
    const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if (event->key() == Qt::Key_F4 || altDown) {
        ShowPopup();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
