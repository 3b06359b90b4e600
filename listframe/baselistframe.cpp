/*
 * Builds the list's grid, actions and popup menu, and serves commands, painting and export from
 * the data set held by dsData. A command takes a node id, passes it to the owner's event and, when
 * an add or edit type of event returns true, calls RefreshData, where OnRefresh may reopen or
 * replace the data set before the row is sought again by id. LookField, its key fields and
 * FKeysFromRecordset together describe how a row is identified, and NodeKeys bundles them for the
 * readers. A non-null FSelection is what multi-select mode means here. Export addresses rows by
 * record number.
 */
#include "baselistframe.h"

#include "columnspec.h"
#include "listframecellpaint.h"
#include "listframemenuitem.h"
#include "qmidleupdater.h"
#include "ui_baselistframe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QStyle>

namespace {

// Restores what a refresh suspends: the data sets' controls and the screen cursor, also when the
// owner's handler throws.
class TRefreshGuard
{
public:
    // Qt keeps override cursors on a stack, so each guard pushes one and pops one, and nested
    // refreshes stay balanced.
    TRefreshGuard() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TRefreshGuard()
    {
        // Undone in reverse order of disabling. An entry is null when the owner's handler deleted
        // that data set, and there is nothing left to enable.
        for (auto it = FDisabled.rbegin(); it != FDisabled.rend(); ++it)
            if (*it)
                (*it)->EnableControls();
        QGuiApplication::restoreOverrideCursor();
    }
    // A copy would enable the controls and pop the cursor a second time.
    TRefreshGuard(const TRefreshGuard&) = delete;
    TRefreshGuard& operator=(const TRefreshGuard&) = delete;

    void Disable(TDataSet* ds)
    {
        // A refresh often returns the data set it was given, which RefreshData then passes here
        // again. Ignoring the repeat keeps one DisableControls matched by one EnableControls.
        for (const auto& d : FDisabled)
            if (d == ds)
                return;
        ds->DisableControls();
        // Recorded after the call, so a DisableControls that throws is not answered by an
        // EnableControls.
        FDisabled.push_back(ds);
    }

private:
    std::vector<QPointer<TDataSet>> FDisabled;
};

} // namespace

// ---------------------------------------------------------------- construction

TBaseListFrame::TBaseListFrame(QWidget* owner) : QWidget(owner), ui(new Ui::TBaseListFrame)
{
    // Creates the child widgets and actions, so it must run before any pointer below is copied out
    // of ui.
    ui->setupUi(this);
    DBGridEh1 = ui->DBGridEh1;
    // Created before anything can ask for the sort: SortEnabled and RefreshData use FColumnLayout
    // without a null test.
    FColumnLayout = std::make_unique<TListFrameColumnLayout>(DBGridEh1);
    acAdd = ui->acAdd;
    acOpen = ui->acOpen;
    acEdit = ui->acEdit;
    acDel = ui->acDel;
    acUndo = ui->acUndo;
    acVerify = ui->acVerify;
    acUnVerify = ui->acUnVerify;
    acRefresh = ui->acRefresh;
    acFind = ui->acFind;
    acClose = ui->acClose;
    // An action must be in this list to get its icon, shortcut context and trigger connection in
    // the loop below.
    FActions = {acAdd,    acOpen,     acEdit,    acDel,  acUndo,
                acVerify, acUnVerify, acRefresh, acFind, acClose};

    dsData = new TDataSource(this);
    dsData->setObjectName(QStringLiteral("dsData"));
    DBGridEh1->SetDataSource(dsData);
    // The list is read-only and the arrow keys walk its cells: Tab and Shift+Tab leave it for
    // the window's other controls, as in any dialog, instead of trapping the keyboard.
    DBGridEh1->SetOptions(DBGridEh1->Options() & ~dgTabs);

    for (QAction* action : std::as_const(FActions)) {
        // An action without an ImageIndex property reads as 0, for which ImageList returns an
        // empty icon.
        action->setIcon(ImageList(action->property("ImageIndex").toInt()));
        // The shortcut works while the focus is in this frame or one of its children, so several
        // frames in one window can use the same keys. It also needs the addAction below, which
        // ties the action to the frame.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (action->statusTip().isEmpty() && !action->text().isEmpty()) {
            action->setToolTip(action->text());
            action->setStatusTip(action->text());
        }
        addAction(action);
        // The handler is looked up when the action fires, so SetExecuteHandler can replace it
        // later without reconnecting.
        connect(action, &QAction::triggered, this, [this, action] {
            const auto it = FExecuteHandlers.find(action);
            if (it != FExecuteHandlers.end() && it->second) {
                // Runs a copy: the handler may call SetExecuteHandler for its own action, which
                // would destroy the function while it is running.
                const std::function<void()> handler = it->second;
                handler();
            }
        });
    }
    // These defaults go through the map like any owner's handler. The lambdas call through this,
    // so an override of the virtual acFindExecute is reached.
    SetExecuteHandler(acAdd, [this] { acAddExecute(); });
    SetExecuteHandler(acOpen, [this] { acOpenExecute(); });
    SetExecuteHandler(acEdit, [this] { acEditExecute(); });
    SetExecuteHandler(acDel, [this] { acDelExecute(); });
    SetExecuteHandler(acUndo, [this] { acUndoExecute(); });
    SetExecuteHandler(acVerify, [this] { acVerifyExecute(); });
    SetExecuteHandler(acUnVerify, [this] { acUnVerifyExecute(); });
    SetExecuteHandler(acRefresh, [this] { acRefreshExecute(); });
    SetExecuteHandler(acFind, [this] { acFindExecute(); });
    SetExecuteHandler(acClose, [this] { acCloseExecute(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    NacOpen = new TMenuItemEh(QStringLiteral("NacOpen"), acOpen, PopupMenu1);
    NacVerify = new TMenuItemEh(QStringLiteral("NacVerify"), acVerify, PopupMenu1);
    NacUnVerify = new TMenuItemEh(QStringLiteral("NacUnVerify"), acUnVerify, PopupMenu1);
    Nac_Sep1 = new TMenuItemEh(QStringLiteral("Nac_Sep1"), nullptr, PopupMenu1);
    NacAdd = new TMenuItemEh(QStringLiteral("NacAdd"), acAdd, PopupMenu1);
    NacEdit = new TMenuItemEh(QStringLiteral("NacEdit"), acEdit, PopupMenu1);
    NacDel = new TMenuItemEh(QStringLiteral("NacDel"), acDel, PopupMenu1);
    NacUndo = new TMenuItemEh(QStringLiteral("NacUndo"), acUndo, PopupMenu1);
    Nac_Sep2 = new TMenuItemEh(QStringLiteral("Nac_Sep2"), nullptr, PopupMenu1);
    NacRefresh = new TMenuItemEh(QStringLiteral("NacRefresh"), acRefresh, PopupMenu1);
    NacFind = new TMenuItemEh(QStringLiteral("NacFind"), acFind, PopupMenu1);
    PopupMenu1->addActions({NacOpen, NacVerify, NacUnVerify, Nac_Sep1, NacAdd, NacEdit, NacDel,
                            NacUndo, Nac_Sep2, NacRefresh, NacFind});
    // Stays hidden until SetOnOpenNode shows it together with acOpen.
    Nac_Sep1->SetItemVisible(false);
    // The default item is more than bold text: GridListDblClick reads it to choose the command for
    // a double click.
    PopupMenu1->setDefaultAction(NacEdit);

    // 18 pixels at 96 per inch, scaled: 144 gives 27, and 120 gives 22 after truncation.
    // Multiplying first matters, as 18 / 96 in integers would be 0.
    DBGridEh1->SetRowHeight(ScreenPixelsPerInch() * 18 / 96);
    DBGridEh1->OnDrawColumnCell = [this](TDBGridEh* sender, const QRect& rect, int dataCol,
                                         TColumnEh* column, TGridDrawState state) {
        DBGridEh1DrawColumnCell(sender, rect, dataCol, column, state);
    };
    DBGridEh1->OnDblClick = [this](TDBGridEh* sender) { GridListDblClick(sender); };
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this, &TBaseListFrame::ShowPopup);
    DBGridEh1->OnGetCellParams = [this](TDBGridEh* sender, TColumnEh* column, QFont& font,
                                        QColor& fontColor, QColor& background,
                                        TGridDrawState state) {
        DBGridEh1GetCellParams(sender, column, font, fontColor, background, state);
    };
    DBGridEh1->OnKeyDown = [this](TDBGridEh* sender, int& key, TShiftState shift) {
        DBGridEh1KeyDown(sender, key, shift);
    };
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        if (PopupMenu1OnPopup) {
            // Copied because the handler may assign PopupMenu1OnPopup while it runs.
            const auto handler = PopupMenu1OnPopup;
            handler(PopupMenu1);
        }
    });

    // Registered last, when every action that UpdateActions touches exists and has its handler.
    TIdleUpdater::Instance()->Register(this, [this] { UpdateActions(); });
}

TBaseListFrame::~TBaseListFrame()
{
    // Goes first, so that no idle update reaches a frame that is being taken apart.
    TIdleUpdater::Instance()->Unregister(this);
    // The grid's events point back into this frame; silence them before the children go.
    DBGridEh1->OnDrawColumnCell = nullptr;
    DBGridEh1->OnDblClick = nullptr;
    DBGridEh1->OnMouseDown = nullptr;
    DBGridEh1->OnTitleClick = nullptr;
    DBGridEh1->OnGetCellParams = nullptr;
    DBGridEh1->OnKeyDown = nullptr;
    DBGridEh1->OnTitleBtnClick = nullptr;
    // The grid is deleted by the QWidget base, after this class's own members are gone. Its
    // columns are dropped now, while those members still exist.
    DBGridEh1->ClearColumns();
    FSelection.reset();
}

// Maps an action's image number to one of the current style's standard icons. A number without a
// case yields a null icon, and the action then shows no image.
QIcon TBaseListFrame::ImageList(int index)
{
    QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
    switch (index) {
    case 2:
        pixmap = QStyle::SP_FileIcon;
        break;
    case 3:
        pixmap = QStyle::SP_FileDialogDetailedView;
        break;
    case 4:
        pixmap = QStyle::SP_TrashIcon;
        break;
    case 6:
        pixmap = QStyle::SP_ArrowBack;
        break;
    case 11:
        pixmap = QStyle::SP_BrowserReload;
        break;
    case 12:
        pixmap = QStyle::SP_DialogCloseButton;
        break;
    case 19:
        pixmap = QStyle::SP_FileDialogContentsView;
        break;
    case 21:
        pixmap = QStyle::SP_FileDialogStart;
        break;
    case 25:
        pixmap = QStyle::SP_DialogApplyButton;
        break;
    case 29:
        pixmap = QStyle::SP_DialogCancelButton;
        break;
    default:
        return {};
    }
    const QIcon icon = QApplication::style()->standardIcon(pixmap);
    // Holds just the 16 x 16 rendering, so a larger size from the style's icon is not picked up.
    return QIcon(icon.pixmap(16, 16));
}

// ---------------------------------------------------------------- properties

TDataSet* TBaseListFrame::DataSet() const
{
    // Null is a normal result before an owner's first refresh, so callers test it before use.
    return dsData ? dsData->DataSet() : nullptr;
}

bool TBaseListFrame::FindEnabled() const
{
    // There is no separate flag: find counts as enabled while acFind has a handler.
    return HasExecuteHandler(acFind);
}

void TBaseListFrame::SetFindEnabled(bool value)
{
    // Turning find off stores an empty function. The map entry remains, but HasExecuteHandler
    // reports false and triggering acFind does nothing. Turning it on puts back the default
    // handler, replacing one an owner had set.
    SetExecuteHandler(acFind, value ? std::function<void()>([this] { acFindExecute(); })
                                    : std::function<void()>());
}

void TBaseListFrame::SetLookField(const QString& value)
{
    if (value == FLookField)
        return;
    QString normalised;
    QStringList fields;
    // The text is split into key field names and brought to one form; both results are taken over
    // together, so FLookField and FKeyFields match after a success.
    if (!NormaliseLookField(value, normalised, fields)) {
        FLookField = normalised; // empty; the key fields stay as they were
        return;
    }
    FLookField = normalised;
    FKeyFields = fields;
}

void TBaseListFrame::SetOnOpenNode(TEditNodeEvent handler)
{
    FOnOpenNode = std::move(handler);
    // Clearing the event leaves the menu as it is, with NacOpen still the default item;
    // acOpenExecute then returns without doing anything.
    if (FOnOpenNode) {
        acOpen->setVisible(true);
        Nac_Sep1->SetItemVisible(true);
        PopupMenu1->setDefaultAction(NacOpen);
    }
}

bool TBaseListFrame::HasExecuteHandler(const QAction* action) const
{
    const auto it = FExecuteHandlers.find(action);
    return it != FExecuteHandlers.end() && bool(it->second);
}

void TBaseListFrame::SetExecuteHandler(QAction* action, std::function<void()> handler)
{
    FExecuteHandlers[action] = std::move(handler);
}

// ---------------------------------------------------------------- columns

TColumnEh* TBaseListFrame::FindColumn(const QString& fieldName, bool create)
{
    // The leading :: is needed, since inside the class this method's own name hides the free
    // function.
    return ::FindColumn(DBGridEh1, fieldName, create);
}

void TBaseListFrame::ApplyColumnSpec(TColumnEh* column, const QString& spec)
{
    TListFrameColumnLayout::ApplyColumnSpec(column, spec);
}

// ---------------------------------------------------------------- sorting by title clicks

void TBaseListFrame::SetSortEnabled(bool value)
{
    // The flag itself lives in the column layout. The title button event is installed just while
    // sorting is on, so the two must change together.
    if (value == SortEnabled())
        return;
    FColumnLayout->SetSortEnabled(value);
    if (value)
        DBGridEh1->OnTitleBtnClick = [this](TDBGridEh* sender, int col, TColumnEh* column) {
            DBGridEh1TitleBtnClick(sender, col, column);
        };
    else
        DBGridEh1->OnTitleBtnClick = nullptr;
}

void TBaseListFrame::DBGridEh1TitleBtnClick(TDBGridEh* Sender, int, TColumnEh* Column)
{
    // A column with a negative field index, such as the field-less selection column, has nothing
    // to sort by.
    if (!Sender || !Column || Column->FieldIndex() < 0)
        return;
    // The current row is found again by its key afterwards.
    const QVariant id = GetNodeID();
    SortGridByField(Sender, Column->FieldName());
    if (!id.isNull())
        LocateNode(id);
}

void TBaseListFrame::SortGridByField(TDBGridEh* grid, const QString& fieldName)
{
    TListFrameColumnLayout::SortGridByField(grid, fieldName);
}

// ---------------------------------------------------------------- node ids and refresh

TNodeKeys TBaseListFrame::NodeKeys() const
{
    // Assembled on each call, so a reader gets the data set and keys of the moment. The last value
    // says whether a LookField is set, because FKeyFields alone can still hold names from an
    // earlier one.
    return {DataSet(), FKeyFields, FKeysFromRecordset, !FLookField.isEmpty()};
}

QVariant TBaseListFrame::GetNodeID() const
{
    return CurrentNodeId(NodeKeys());
}

void TBaseListFrame::ComputeKeysFromRecordset()
{
    // Reset first, so that every early return below leaves the flag false.
    FKeysFromRecordset = false;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !ds->IsADODataSet())
        return;
    // Decimals with more than 4 places lose digits as fixed-point fields; hidden key columns are
    // not meant for the data set's display values. Both are read from the record set instead.
    auto wideDecimal = [](const TField& f) {
        return f.DataType() == TFieldType::Decimal && f.Scale() > 4;
    };
    if (!FLookField.isEmpty()) {
        for (const QString& name : std::as_const(FKeyFields)) {
            const TField f = ds->FieldByName(name);
            // A key name that the data set lacks has no say in the choice.
            if (!f.IsValid())
                continue;
            // For a decimal the scale decides alone: scale 6 sets the flag, while a hidden decimal
            // of scale 2 does not. A hidden integer does. One such key is enough to read all keys
            // from the record set.
            if (f.DataType() == TFieldType::Decimal ? wideDecimal(f) : f.IsHidden()) {
                FKeysFromRecordset = true;
                return;
            }
        }
    } else if (ds->FieldCount() > 0) {
        // Without a LookField the first field is judged, the one RefreshData adopts as the key
        // right after.
        FKeysFromRecordset = wideDecimal(ds->Fields(0));
    }
}

bool TBaseListFrame::LocateNode(const QVariant& nodeId)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || FKeyFields.isEmpty() || nodeId.isNull())
        return false;
    QVariantList values;
    // With one key field the id is the bare value; with several it is a list in the order of
    // FKeyFields. For two fields, the list 7, 12 fits, while a plain 7 converts to an empty list
    // and the size test rejects it with the cursor unmoved.
    if (FKeyFields.size() == 1)
        values << nodeId;
    else
        values = nodeId.toList();
    if (values.size() != FKeyFields.size())
        return false;
    return ds->Locate(FKeyFields, values, loCaseInsensitive);
}

// NodeID is taken by value because a null one is replaced by the current row's id. The order of
// steps matters: note the row and sort, let the owner fetch, attach the result, work out the keys,
// prune, and find the row last.
void TBaseListFrame::RefreshData(QVariant NodeID)
{
    if (!OnRefresh)
        return;
    TDataSet* ds = DataSet();
    // Lives to the end of the method, so each return and any exception from the handler restores
    // the cursor and the controls.
    TRefreshGuard guard;
    if (ds && ds->Active())
        guard.Disable(ds);

    // A refresh that loses the current run keeps the cursor at its row number, whether a
    // command or a plain reload lost it: jumping to the first row would also scroll the list away
    // from where the user was looking.
    const int recNo = ds && ds->Active() ? ds->RecNo() : -1;
    // Has to be read before the handler runs, as fetching changes or closes the current row.
    if (NodeID.isNull())
        NodeID = GetNodeID();

    // Passed by reference, so the handler may point it at another data set or at none. The code
    // after the call works with this pointer alone, since the old data set may have been deleted.
    TDataSet* returned = ds;
    const TRefreshEvent handler = OnRefresh;
    // The sort is read off the old data before the fetch and applied to the new data after it.
    const QString sort = FColumnLayout->SortToKeep(ds);
    handler(returned);
    FColumnLayout->KeepSort(returned, sort);
    // DataSet() answers from dsData, so the key, pruning and locating steps below would look at
    // the old data set if this came later.
    if (dsData->DataSet() != returned)
        dsData->SetDataSet(returned);
    // Pruning and re-finding move the cursor of the returned data set many times: the grid waits
    // for the end, whichever data set it is.
    if (returned && returned->Active())
        guard.Disable(returned);

    if (returned && returned->Active())
        ComputeKeysFromRecordset();
    // Pruning moves the cursor, so it must come before the row is located.
    PruneSelection();

    if (!returned || !returned->Active())
        return;
    // On a first refresh without a LookField the first field becomes the key, and no row is
    // sought, as there was no id to seek.
    if (FLookField.isEmpty()) {
        if (returned->FieldCount() > 0)
            SetLookField(returned->Fields(0).FieldName());
    } else if (!NodeID.isNull() && !returned->IsEmpty()) {
        // The id is gone when this fails, for instance after a delete. The old record number is
        // then used, limited to the new count: 12 of a list now 9 long gives 9, and 5 stays 5.
        if (LocateNode(NodeID))
            return;
        if (recNo > 0)
            returned->SetRecNo(std::min(recNo, returned->RecordCount()));
    }
}

void TBaseListFrame::RefreshList()
{
    RefreshData(QVariant());
    // An empty selection in multi-select mode would leave the commands without a target, so the
    // current row is selected. The repaint is needed to show the new check mark.
    if (GetMultiSelect() && FSelection->Items().Count() == 0) {
        const QVariant id = GetNodeID();
        if (!id.isNull())
            FSelection->Items().Add(id);
        DBGridEh1->Invalidate();
    }
}

// ---------------------------------------------------------------- commands

QVariant TBaseListFrame::CommandNodeID() const
{
    // An empty selection gives null rather than the current row, so a command does not act on a
    // row the user has not checked.
    if (GetMultiSelect())
        return FSelection->Items().Count() > 0 ? FSelection->Items().Get(0) : QVariant();
    return GetNodeID();
}

void TBaseListFrame::RunEditCommand(const TEditNodeEvent& handler)
{
    if (!handler)
        return;
    const TEditNodeEvent call = handler; // the handler may reassign the event
    // Taken before the event runs, since the handler may move the cursor or change the selection.
    const QVariant id = CommandNodeID();
    if (id.isNull())
        return;
    // False means nothing changed, for example after a cancelled dialog, and saves the fetch.
    if (call(id))
        RefreshData(id);
}

void TBaseListFrame::acAddExecute()
{
    if (!OnAddNode)
        return;
    const TAddNodeEvent call = OnAddNode;
    // Filled in by the handler with the new node's id. If it returns true but leaves this null,
    // RefreshData falls back to the row that was current.
    QVariant id;
    if (call(id))
        RefreshData(id);
}

void TBaseListFrame::acOpenExecute()
{
    if (!FOnOpenNode)
        return;
    const TEditNodeEvent call = FOnOpenNode;
    const QVariant id = CommandNodeID();
    // Opening is not taken as a change: the result is ignored and no data is fetched.
    if (!id.isNull())
        call(id);
}

void TBaseListFrame::acEditExecute()
{
    RunEditCommand(OnEditNode);
}

void TBaseListFrame::acDelExecute()
{
    RunEditCommand(OnDelNode);
}

void TBaseListFrame::acUndoExecute()
{
    RunEditCommand(OnUndoNode);
}

void TBaseListFrame::acVerifyExecute()
{
    RunEditCommand(OnVerifyNode);
}

void TBaseListFrame::acUnVerifyExecute()
{
    RunEditCommand(OnUnVerifyNode);
}

void TBaseListFrame::acRefreshExecute()
{
    // RefreshList rather than RefreshData, so that an empty multi-selection gets the current row
    // afterwards.
    RefreshList();
}

void TBaseListFrame::acCloseExecute()
{
    QWidget* form = window();
    // For a frame that is itself the top-level window, window() returns the frame, and there is no
    // form to close.
    if (form && form != this)
        form->close();
}

void TBaseListFrame::acSelectUpdate(QAction* sender)
{
    if (!sender)
        return;
    TDataSet* ds = DataSet();
    // Needs an open data set with rows and a handler for the action. In multi-select mode
    // something must be selected too, because CommandNodeID would otherwise give null.
    bool enabled = ds && ds->Active() && !ds->IsEmpty() && HasExecuteHandler(sender);
    if (enabled && GetMultiSelect())
        enabled = FSelection->Items().Count() > 0;
    sender->setEnabled(enabled);
}

void TBaseListFrame::UpdateActions()
{
    acSelectUpdate(acOpen);
    acSelectUpdate(acEdit);
    acSelectUpdate(acDel);
    acFindUpdate();
    RunUpdateHandlers();
}

void TBaseListFrame::SetUpdateHandler(QAction* action, std::function<void(QAction* Sender)> handler)
{
    if (!action)
        return;
    // An empty handler is removed rather than stored, which lets RunUpdateHandlers call each entry
    // without testing it.
    if (handler)
        FUpdateHandlers[action] = std::move(handler);
    else
        FUpdateHandlers.erase(action);
}

void TBaseListFrame::RunUpdateHandlers()
{
    // Copies: a handler may replace handlers, its own included.
    const auto handlers = FUpdateHandlers;
    for (const auto& [action, handler] : handlers)
        handler(action);
}

void TBaseListFrame::GridListDblClick(TDBGridEh* Sender)
{
    const QPoint pos = Sender->LastMousePos();
    const TGridCoord cell = Sender->MouseCoord(pos.x(), pos.y());
    const bool titles = Sender->Options().testFlag(dgTitles);
    // The indicator column and the title row take up coordinate 0 when shown. With both on, the
    // first data cell is 1, 1, and a double click on a title has Y 0 and is ignored.
    const int firstColumn = Sender->Options().testFlag(dgIndicator) ? 1 : 0;
    if (cell.X < firstColumn || cell.Y < (titles ? 1 : 0))
        return;
    // The popup menu's default command; actions refuse to run while their update disables them.
    auto run = [this](TMenuItemEh* item, QAction* fallback) {
        UpdateActions();
        // The item's own action is preferred, so an owner that gives the menu item another action
        // changes the double click as well.
        if (item->Action())
            item->Action()->trigger();
        else if (fallback)
            fallback->trigger();
    };
    if (PopupMenu1->defaultAction() == NacEdit)
        run(NacEdit, acEdit);
    if (PopupMenu1->defaultAction() == NacOpen)
        run(NacOpen, acOpen);
}

void TBaseListFrame::ShowPopup(const QPoint& pos)
{
    // The idle update may not have run since the last click, so the items are brought up to date
    // before the menu opens.
    UpdateActions();
    PopupMenu1->popup(DBGridEh1->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- painting

void TBaseListFrame::DBGridEh1DrawColumnCell(TDBGridEh* Sender, const QRect& Rect, int,
                                             TColumnEh* Column, TGridDrawState)
{
    bool boxEnabled = true;
    // Reading a node id for each painted cell costs time, so it is done just for the check-box
    // column and when an owner can veto.
    if (GetMultiSelect() && Column && Column->FieldName() == SelectFieldName && OnCanSelect) {
        const TNodeIdReader reader(NodeKeys());
        // DrawRow is the row being painted, which is usually not the data set's current one.
        boxEnabled = FSelection->CanSelect(reader.Read(Sender->DrawRow()));
    }
    PaintListCell(Sender, Rect, Column, boxEnabled);
}

// ---------------------------------------------------------------- print and export

QList<TColumnEh*> TBaseListFrame::RepColumns() const
{
    QList<TColumnEh*> columns;
    for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
        TColumnEh* c = DBGridEh1->Column(i);
        // Leaves out hidden and field-less columns, so a report's column number is a position in
        // this list, not in the grid. With the selection column first and the rest visible, report
        // column 0 is grid column 1.
        if (c->Visible() && c->FieldIndex() >= 0)
            columns << c;
    }
    return columns;
}

namespace {
// The visible columns read straight from the record set, in the view's order: typed values
// without a QVariant, captions for coded columns.
class TListFrameRepReader final : public IRepReader
{
public:
    // Looks up each column's properties once, into vectors indexed by report column, to keep the
    // per-cell work small. The data set and the columns are borrowed and must outlive the reader,
    // and a later change to the grid's layout is not seen.
    TListFrameRepReader(TDataSet* dataSet, QList<TColumnEh*> columns)
        : FDataSet(dataSet), FColumns(std::move(columns))
    {
        for (const TColumnEh* c : FColumns) {
            FFields.push_back(c->FieldIndex());
            FCoded.push_back(!c->KeyList().isEmpty());
            FDuration.push_back(c->DurationFormat());
            // A coded column's key looks, numbered on from the columns before.
            FStyleBase.push_back(c->KeyStyles().isEmpty() ? -1 : int(FStyles.size()));
            // With 3 looks in the first column, none in the second and 2 in the third, the bases
            // are 0, -1 and 3. Key 1 of the third column is then style 4.
            for (const TKeyStyleEh& k : c->KeyStyles())
                FStyles.push_back({k.FontColor, k.Bold});
        }
    }
    int TextStyleCount() const override { return int(FStyles.size()); }
    TRepTextStyle TextStyle(int index) const override
    {
        return index >= 0 && index < int(FStyles.size()) ? FStyles[size_t(index)] : TRepTextStyle();
    }
    int TextStyleAt(int row, int column) override
    {
        if (column < 0 || column >= FColumns.size() || FStyleBase[size_t(column)] < 0)
            return -1;
        // The key of the cell just read (Cell comes first for each cell of a pass).
        int key = -1;
        if (row == FKeyRow && column == FKeyColumn) {
            key = FKey;
        } else {
            const int r = StorageRow(row, column);
            key = r < 0 ? -1 : FColumns[column]->KeyIndexAt(r);
        }
        // The style number is the column's base plus the key, which works because the looks were
        // appended in key order. A key without a look gives -1.
        return FColumns[column]->KeyStyle(key) ? FStyleBase[size_t(column)] + key : -1;
    }
    void Cell(int row, int column, TRepCell& cell) override
    {
        // Set first, so that every early return leaves an empty cell.
        cell.Kind = TRepCell::TKind::Null;
        const int r = StorageRow(row, column);
        if (r < 0)
            return;
        const size_t c = size_t(column);
        // A coded column goes out as the caption the user sees, not as its code.
        if (FCoded[c]) {
            const TColumnEh* col = FColumns[column];
            FKeyRow = row;
            FKeyColumn = column;
            FKey = col->KeyIndexAt(r);
            if (FKey >= 0 && col->GetColumnType() == TColumnEhType::ctKeyPickList)
                FText = FKey < col->PickList().size() ? col->PickList()[FKey] : QString();
            else
                FText = col->DisplayTextAt(r);
            if (!FText.isEmpty()) {
                cell.Kind = TRepCell::TKind::Text;
                // FText is a member, so the string lives on after this call until the next coded
                // cell replaces it.
                cell.Text = FText;
            }
            return;
        }
        const TRecordset& rs = *FDataSet->Recordset();
        const int f = FFields[c];
        if (rs.IsNullAt(r, f))
            return;
        switch (rs.FieldType(f)) {
        case TFieldType::Integer:
            // The column's duration format matters for integers alone; fractional and decimal
            // fields go out as plain numbers.
            cell.Kind = FDuration[c] ? TRepCell::TKind::Duration : TRepCell::TKind::Number;
            cell.Number = double(rs.IntAt(r, f));
            break;
        case TFieldType::Float:
        case TFieldType::Decimal: // decimals are numbers in a workbook
            cell.Kind = TRepCell::TKind::Number;
            cell.Number = rs.FloatAt(r, f);
            break;
        case TFieldType::String:
            cell.Kind = TRepCell::TKind::Text;
            cell.Text = rs.TextViewAt(r, f);
            break;
        case TFieldType::Date:
            cell.Kind = TRepCell::TKind::Date;
            cell.Time = rs.DateDayAt(r, f);
            break;
        case TFieldType::DateTime:
            cell.Kind = TRepCell::TKind::DateTime;
            cell.Time = rs.DateTimeMsAt(r, f);
            break;
        case TFieldType::Boolean:
            cell.Kind = TRepCell::TKind::Boolean;
            cell.Number = rs.BoolAt(r, f) ? 1 : 0;
            break;
        }
    }
    QString Text(int row, int column) override
    {
        const int r = StorageRow(row, column);
        return r < 0 ? QString() : FColumns[column]->DisplayTextAt(r);
    }

private:
    // Converts a report row, counted from 0, to a record number, counted from 1, and then to the
    // row in the record set: row 0 asks for record 1. Since the column is checked as well, a
    // result of 0 or more also lets callers index the column vectors.
    int StorageRow(int row, int column) const
    {
        if (column < 0 || column >= FColumns.size() || !FDataSet || !FDataSet->Active())
            return -1;
        return FDataSet->RowOfRecNo(row + 1);
    }

    TDataSet* FDataSet;
    QList<TColumnEh*> FColumns;
    std::vector<int> FFields;
    std::vector<bool> FCoded;
    std::vector<bool> FDuration;
    std::vector<int> FStyleBase; // first look of a column, -1 without any
    std::vector<TRepTextStyle> FStyles;
    QString FText;
    // The key of the coded cell read last, which its look asks for next.
    int FKeyRow = -1, FKeyColumn = -1, FKey = -1;
};
} // namespace

std::unique_ptr<IRepReader> TBaseListFrame::RepReader() const
{
    // The columns are captured now. A reader should be used for one pass and made anew after a
    // refresh or a layout change.
    return std::make_unique<TListFrameRepReader>(DataSet(), RepColumns());
}

QString TBaseListFrame::RepTitle() const
{
    const QWidget* form = window();
    // The form's caption names the report; a frame without a titled form around it uses its ID.
    if (form && form != this && !form->windowTitle().isEmpty())
        return form->windowTitle();
    return FID;
}

int TBaseListFrame::RepColumnCount() const
{
    // The Rep methods rebuild the column list on each call, so they follow the grid's present
    // order and visibility. RepReader avoids that cost for a full pass.
    return int(RepColumns().size());
}

QString TBaseListFrame::RepColumnTitle(int column) const
{
    const QList<TColumnEh*> columns = RepColumns();
    return column >= 0 && column < columns.size() ? columns[column]->Title()->Caption() : QString();
}

int TBaseListFrame::RepColumnWidth(int column) const
{
    const QList<TColumnEh*> columns = RepColumns();
    return column >= 0 && column < columns.size() ? columns[column]->Width() : 0;
}

Qt::Alignment TBaseListFrame::RepColumnAlignment(int column) const
{
    const QList<TColumnEh*> columns = RepColumns();
    return column >= 0 && column < columns.size() ? QtAlignmentOf(columns[column]->Alignment())
                                                  : Qt::AlignLeft;
}

int TBaseListFrame::RepRowCount() const
{
    TDataSet* ds = DataSet();
    // A closed data set counts as having no rows, so an export yields the column titles alone.
    return ds && ds->Active() ? ds->RecordCount() : 0;
}

QString TBaseListFrame::RepCellText(int row, int column) const
{
    const QList<TColumnEh*> columns = RepColumns();
    TDataSet* ds = DataSet();
    if (!ds || column < 0 || column >= columns.size())
        return {};
    return columns[column]->DisplayTextAt(ds->RowOfRecNo(row + 1));
}

QVariant TBaseListFrame::RepCellValue(int row, int column) const
{
    const QList<TColumnEh*> columns = RepColumns();
    TDataSet* ds = DataSet();
    if (!ds || column < 0 || column >= columns.size())
        return {};
    // A coded column goes out as the caption the user sees, not as its code.
    if (!columns[column]->KeyList().isEmpty()) {
        const QString text = RepCellText(row, column);
        // An empty caption becomes a null value, which leaves the cell empty rather than holding
        // an empty text.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    const int storageRow = ds->RowOfRecNo(row + 1);
    const int col = columns[column]->FieldIndex();
    // Covers a record number without a row, a column without a field and a null value alike; the
    // first two must be ruled out before the record set is asked.
    if (storageRow < 0 || col < 0 || ds->Recordset()->IsNullAt(storageRow, col))
        return {};
    const QVariant value = ds->Recordset()->FullValueAt(storageRow, col);
    // Decimals are numbers in a workbook; the exact text would turn them into text cells.
    if (ds->Recordset()->FieldType(col) == TFieldType::Decimal)
        return value.toString().toDouble();
    return value;
}
