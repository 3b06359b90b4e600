/*
 * Shows a data set's rows in a table view and keeps the view's current cell and the data set's
 * record number in step in both directions. Data set signals enter through DataSetReset,
 * DataSetCurrentChanged and the pair around a patch; user moves enter through currentChanged, and
 * FSyncing stops one direction from setting off the other. Frozen columns are a second view over
 * the same model and selection model, so widths, row heights and scroll position have to be
 * applied to both. Column changes pass through ApplyColumnLayout, which hides, sizes and then
 * places the frozen part. Painting runs through PaintCell, which fills the cell parameters, lets
 * the events alter them and then draws.
 */
#include "dbgrideh.h"

#include "dbgriddelegate.h"
#include "dbgridmodel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

// Mouse buttons and keyboard modifiers end up in one set, so a Ctrl press with the left button
// gives ssCtrl and ssLeft together.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

// ---------------------------------------------------------------- headers and frozen view

// Titles: the style's header with the columns' sort markers; only title buttons look pressed.
class TDBGridTitleEh : public QHeaderView
{
public:
    TDBGridTitleEh(TDBGridEh* grid, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), FGrid(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
        setMinimumSectionSize(4);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        // The two init calls fill the whole option, including rect-independent state and the
        // header's own sort mark, so the rectangle and the marker from the column are set after
        // them.
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logicalIndex);
        opt.rect = rect;
        TColumnEh* column = FGrid->Column(logicalIndex);
        opt.sortIndicator = QStyleOptionHeader::None;
        if (column) {
            switch (column->Title()->SortMarker()) {
            case TSortMarkerEh::smUpEh:
                opt.sortIndicator = QStyleOptionHeader::SortUp;
                break;
            case TSortMarkerEh::smDownEh:
                opt.sortIndicator = QStyleOptionHeader::SortDown;
                break;
            case TSortMarkerEh::smNoneEh:
                break;
            }
            // Without title buttons a pressed title would still look sunken, because the header's
            // sections are clickable for the click events.
            if (!FGrid->TitleButtons() && !column->Title()->TitleButton())
                opt.state &= ~QStyle::State_Sunken;
        }
        if (!FGrid->OptionsEh().testFlag(dghFixed3D) || FGrid->Flat())
            opt.state &= ~QStyle::State_Raised;
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }

private:
    TDBGridEh* FGrid;
};

// The indicator column: a narrow fixed header that marks the current row with a triangle.
class TDBGridIndicatorEh : public QHeaderView
{
public:
    static constexpr int IndicatorWidth = 12;

    TDBGridIndicatorEh(TDBGridEh* grid, QWidget* parent)
        : QHeaderView(Qt::Vertical, parent), FGrid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        setMinimumSectionSize(1);
        setSectionResizeMode(QHeaderView::Fixed);
    }
    QSize sizeHint() const override { return {IndicatorWidth, defaultSectionSize()}; }

protected:
    // The base class is not called, so the header does no press handling of its own and
    // DoIndicatorMouseDown moves the record.
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click on a row's indicator is a click on the row without a column.
        FGrid->DoIndicatorMouseDown(event, viewport()->mapTo(FGrid, event->position().toPoint()));
    }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        opt.position = QStyleOptionHeader::Middle;
        painter->save();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        TDataSet* ds = FGrid->DataSet();
        // Sections count from 0 and record numbers from 1, so section 4 is marked when RecNo is 5.
        if (ds && ds->Active() && ds->RecNo() == logicalIndex + 1) {
            // The triangle shrinks with the row: 18 pixels give h = 8 and w = 5, with the tip 3
            // right of the centre and the base 2 left of it; 10 pixels give h = 6 and w = 4.
            const int h = std::min(8, rect.height() - 4);
            const int w = h / 2 + 1;
            const QPoint c = rect.center();
            const QPoint tri[3] = {QPoint(c.x() - w / 2, c.y() - h / 2),
                                   QPoint(c.x() - w / 2, c.y() + h / 2),
                                   QPoint(c.x() - w / 2 + w, c.y())};
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().color(QPalette::WindowText));
            painter->drawPolygon(tri, 3);
        }
        painter->restore();
    }

private:
    TDBGridEh* FGrid;
};

namespace {
// The frozen columns: a second view over the grid's model, laid over its left edge. Clicks go
// through the grid's own mouse handling so that a frozen cell behaves like any other.
class TDBGridFrozenViewEh : public QTableView
{
public:
    explicit TDBGridFrozenViewEh(TDBGridEh* grid) : QTableView(grid), FGrid(grid) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base handler runs first: it sets the shared current cell and through it the data
        // set's record, so the grid's mouse event already sees the clicked row. Focus goes to the
        // grid because this view accepts none.
        QTableView::mousePressEvent(event);
        FGrid->setFocus(Qt::MouseFocusReason);
        FGrid->DoMouseDown(event, viewport()->mapTo(FGrid, event->position().toPoint()));
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QTableView::mouseDoubleClickEvent(event);
        FGrid->DoDblClick(viewport()->mapTo(FGrid, event->position().toPoint()));
    }
    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        // Scrolling belongs to the grid; the frozen part follows its scroll bar.
        FGrid->scrollTo(index, hint);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // The wheel scrolls the grid, which the frozen part then follows; scrolling this part's
        // own bar could lead the grid to a position clamped to a range not yet laid out.
        QCoreApplication::sendEvent(FGrid->viewport(), event);
    }
public:
    // Compares before setting, so that a position already equal causes no further scrolling.
    void FollowGrid()
    {
        if (verticalScrollBar()->value() != FGrid->verticalScrollBar()->value())
            verticalScrollBar()->setValue(FGrid->verticalScrollBar()->value());
    }

private:
    TDBGridEh* FGrid;
};
} // namespace

// ---------------------------------------------------------------- grid

TDBGridEh::TDBGridEh(QWidget* parent) : QTableView(parent)
{
    FModel = new TDBGridModelEh(this);
    FDelegate = new TDBGridDelegateEh(this);
    // The title needs no model yet; its paint code asks the grid for columns by index.
    FTitle = new TDBGridTitleEh(this, this);
    FIndicator = new TDBGridIndicatorEh(this, this);
    // The frozen part exists before the grid gets its model: the grid's layout code touches it.
    FFrozen = new TDBGridFrozenViewEh(this);
    FFrozenTitle = new TDBGridTitleEh(this, FFrozen);
    // The frozen view takes ownership of its title here, so deleting the view deletes the title
    // too.
    FFrozen->setHorizontalHeader(FFrozenTitle);
    setHorizontalHeader(FTitle);
    setVerticalHeader(FIndicator);
    setModel(FModel);
    setItemDelegate(FDelegate);
    // The view selects nothing; the highlight of the current row and cell comes from PaintCell,
    // which compares record numbers.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Pixel scrolling sideways lets moveCursor and scrollTo shift by exact cell offsets, while
    // item scrolling makes the vertical bar's value a row index, which the patch handlers rely on.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);

    FFrozen->setModel(FModel);
    // Sharing the selection model gives both parts one current cell. It has to come after
    // setModel, which installs a fresh selection model, and both views must use the same model for
    // it to be accepted.
    FFrozen->setSelectionModel(selectionModel());
    FFrozen->setItemDelegate(FDelegate);
    FFrozen->setSelectionMode(QAbstractItemView::NoSelection);
    FFrozen->setSelectionBehavior(QAbstractItemView::SelectRows);
    FFrozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FFrozen->setFocusPolicy(Qt::NoFocus);
    FFrozen->setContextMenuPolicy(Qt::NoContextMenu); // the grid's menu serves both parts
    FFrozen->verticalHeader()->hide();
    // Row heights are set from SetRowHeight only; a height that differed here would put frozen
    // cells out of line with the rest of their row.
    FFrozen->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FFrozen->verticalHeader()->setMinimumSectionSize(1);
    FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FFrozen->setFrameShape(QFrame::NoFrame);
    FFrozen->setWordWrap(false);
    FFrozen->setCornerButtonEnabled(false);
    FFrozen->hide();
    viewport()->stackUnder(FFrozen);

    // Above both parts, so frozen columns never cover it; clicks go through to the grid.
    FEmptyHint = new QLabel(this);
    FEmptyHint->setObjectName(QStringLiteral("lblEmptyHint"));
    FEmptyHint->setAlignment(Qt::AlignCenter);
    FEmptyHint->setWordWrap(true);
    FEmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    FEmptyHint->setForegroundRole(QPalette::PlaceholderText);
    FEmptyHint->hide();
    connect(FModel, &QAbstractItemModel::modelReset, this, &TDBGridEh::UpdateEmptyHint);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, &TDBGridEh::UpdateEmptyHint);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TDBGridEh::UpdateEmptyHint);

    // The frozen part only follows the grid's rows: whenever the grid scrolls, and whenever the
    // frozen part's own range changes. After a reset this part lays out later than the grid: a
    // position the grid took in the meantime was clamped here to the old range, and would stay
    // so until the new range comes.
    auto* frozen = static_cast<TDBGridFrozenViewEh*>(FFrozen);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen,
            &TDBGridFrozenViewEh::FollowGrid);
    connect(FFrozen->verticalScrollBar(), &QAbstractSlider::rangeChanged, frozen,
            &TDBGridFrozenViewEh::FollowGrid);
    connect(FTitle, &QHeaderView::sectionResized, this, &TDBGridEh::SectionResized);
    // Taken through a lambda because hiding a section also reports a resize, which for other
    // columns has nothing to do with the user.
    connect(FFrozenTitle, &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int oldSize, int newSize) {
                // The frozen part hides every column but the frozen ones: only those count.
                if (IsFrozenColumn(logicalIndex))
                    SectionResized(logicalIndex, oldSize, newSize);
            });
    connect(FTitle, &QHeaderView::sectionClicked, this, &TDBGridEh::DoTitleClick);
    connect(FFrozenTitle, &QHeaderView::sectionClicked, this, &TDBGridEh::DoTitleClick);
    connect(FTitle, &QHeaderView::sectionMoved, this, &TDBGridEh::SectionMoved);

    // Assigned straight to the members, so the Apply calls below do what SetOptions would
    // otherwise do.
    FOptions = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
               dgConfirmDelete | dgCancelOnExit;
    FOptionsEh = dghFixed3D | dghFocusHighlight | dghClearSelection | dghRowHighlight;
    // Leaves 4 pixels over the font's height and never goes under 18: a 16 pixel font gives 20, a
    // 12 pixel font 18.
    FRowHeight = std::max(fontMetrics().height() + 4, 18);
    SetRowHeight(FRowHeight);
    ApplyHeaders();
    ApplyGridLines();
}

TDBGridEh::~TDBGridEh()
{
    // The columns' events may refer to their owners; drop them before the view goes.
    disconnect(FResetConn);
    disconnect(FDataConn);
    disconnect(FCurrentConn);
    FColumns.clear();
    // The frozen part follows this grid's scroll bar: it goes while the grid is still whole, not
    // among the children that the widget's destructor hides after this part of the grid is gone.
    // The titles' signals reach this grid no more either.
    disconnect(FTitle, nullptr, this, nullptr);
    delete FFrozen; // and its title, which it owns
    // Invalidate and UpdateFrozenGeometry test this pointer, so a late call skips the frozen part
    // instead of reaching the deleted view.
    FFrozen = nullptr;
    FFrozenTitle = nullptr;
}

// ---------------------------------------------------------------- data

void TDBGridEh::SetDataSource(TDataSource* dataSource)
{
    if (FDataSource == dataSource)
        return;
    // Drops both connections to the old source, so its later changes or its end no longer rebind
    // this grid.
    if (FDataSource)
        disconnect(FDataSource, nullptr, this, nullptr);
    FDataSource = dataSource;
    if (FDataSource) {
        connect(FDataSource, &TDataSource::dataSetChanged, this, &TDBGridEh::BindDataSet);
        connect(FDataSource, &QObject::destroyed, this, [this] {
            // Cleared before rebinding, so BindDataSet finds no source and empties the grid.
            FDataSource = nullptr;
            BindDataSet();
        });
    }
    BindDataSet();
}

TDataSet* TDBGridEh::DataSet() const
{
    return FDataSet.data();
}

bool TDBGridEh::DataSetActive() const
{
    return FDataSet && FDataSet->Active() && FDataSet->Recordset();
}

// Runs whenever the source is swapped, names another data set or is destroyed. The same live data
// set is left alone; with none, the code always goes on to DataSetReset, so the grid ends up
// without rows of an earlier data set.
void TDBGridEh::BindDataSet()
{
    TDataSet* ds = FDataSource ? FDataSource->DataSet() : nullptr;
    if (FDataSet == ds && ds)
        return;
    // Every link to the old data set is cut before the new one is stored; otherwise its signals
    // would keep resetting or scrolling a grid that shows other data.
    disconnect(FResetConn);
    disconnect(FDataConn);
    disconnect(FCurrentConn);
    disconnect(FPatchConn);
    disconnect(FPrePatchConn);
    if (FDataSet)
        disconnect(FDataSet, &QObject::destroyed, this, nullptr);
    FDataSet = ds;
    if (ds) {
        FResetConn = connect(ds, &TDataSet::reset, this, &TDBGridEh::DataSetReset);
        // Only cell contents changed here, so a refresh is enough and the scroll position and
        // columns stay.
        FDataConn = connect(ds, &TDataSet::dataChanged, this, [this] {
            FModel->RefreshCells();
            Invalidate();
        });
        FCurrentConn =
            connect(ds, &TDataSet::currentChanged, this, &TDBGridEh::DataSetCurrentChanged);
        FPrePatchConn = connect(ds, &TDataSet::rowsAboutToBePatched, this,
                                &TDBGridEh::DataSetAboutToBePatched);
        FPatchConn = connect(ds, &TDataSet::rowsPatched, this, &TDBGridEh::DataSetPatched);
        connect(ds, &QObject::destroyed, this, [this] {
            FDataSet = nullptr;
            DataSetReset();
        });
    }
    DataSetReset();
}

// The order matters: default columns are made before the model resets, the layout then sizes the
// model's new sections, and the cursor is placed last, when its row and column exist.
void TDBGridEh::DataSetReset()
{
    RebuildDefaultColumns();
    FModel->ResetRows();
    ApplyColumnLayout();
    SyncCurrentFromDataSet();
    Invalidate();
}

// Remembers the top visible row by its storage row, since its position may change in the patch. At
// the very top nothing is remembered, so the view stays at the start and rows added there come
// into sight.
void TDBGridEh::DataSetAboutToBePatched()
{
    FPatching = true;
    FPatchTopRow = -1;
    TDataSet* ds = DataSet();
    const int top = verticalScrollBar()->value();
    // The bar's value is a row index from 0 and record numbers start at 1: a value of 7 means
    // record 8 is on top.
    if (ds && top > 0)
        FPatchTopRow = ds->RowOfRecNo(top + 1);
}

// Applies the patch as row steps instead of a reset, then scrolls so that the row remembered by
// DataSetAboutToBePatched is on top again. FPatching stays set until the end, which keeps
// SyncCurrentFromDataSet from scrolling to the current record meanwhile.
void TDBGridEh::DataSetPatched(const TRecordsetPatchResult& result)
{
    // Both parts share the model: the frozen one takes the same steps at the same time.
    FModel->ApplySteps(result.Steps);
    FModel->RefreshCells();
    TDataSet* ds = DataSet();
    if (FPatchTopRow >= 0 && ds && ds->Recordset()) {
        // The patch may have renumbered storage rows, so the remembered one is translated first. A
        // row that is gone, or has no position in the view, leaves the scroll bar as the steps
        // left it.
        const int row = result.NewRow(FPatchTopRow);
        const int position = row >= 0 ? ds->Recordset()->PositionOfRow(row) : 0;
        if (position > 0)
            verticalScrollBar()->setValue(position - 1);
    }
    FPatching = false;
    FPatchTopRow = -1;
    Invalidate();
}

void TDBGridEh::DataSetCurrentChanged(int)
{
    // A change that this grid itself started from currentChanged is already shown; only the
    // repaint is needed.
    if (!FSyncing)
        SyncCurrentFromDataSet();
    Invalidate();
}

// Carries the data set's record number to the view's current cell. FSyncing is set around it so
// that currentChanged does not write the number back to the data set.
void TDBGridEh::SyncCurrentFromDataSet()
{
    TDataSet* ds = DataSet();
    const int recNo = ds && ds->Active() ? ds->RecNo() : 0;
    FSyncing = true;
    // With no record, no columns, or a record number the model has no row for yet, the view has no
    // current cell at all.
    if (recNo <= 0 || recNo > FModel->rowCount() || ColumnCount() == 0) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // The cursor keeps its column across records. If that column is gone or hidden, the first
        // visible one takes over, or column 0 when none is visible.
        int col = currentIndex().isValid() ? currentIndex().column() : -1;
        if (col < 0 || col >= ColumnCount() || !FColumns[size_t(col)]->Visible()) {
            col = 0;
            for (int i = 0; i < ColumnCount(); ++i)
                if (FColumns[size_t(i)]->Visible()) {
                    col = i;
                    break;
                }
        }
        const QModelIndex index = FModel->index(recNo - 1, col);
        if (index != currentIndex())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        // A patch keeps the scroll position: the current run may move out of view.
        if (!FPatching)
            scrollTo(index);
    }
    FSyncing = false;
}

// The opposite direction of SyncCurrentFromDataSet: a move by mouse or keyboard becomes the data
// set's record number.
void TDBGridEh::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (!FSyncing && current.isValid()) {
        TDataSet* ds = DataSet();
        // A move inside the same row changes only the column, so the data set is not asked to move
        // and sends no needless signal.
        if (ds && ds->Active() && current.row() + 1 != ds->RecNo()) {
            // Setting the record makes the data set report the change back; the flag lets
            // DataSetCurrentChanged repaint without setting the current cell a second time.
            FSyncing = true;
            ds->SetRecNo(current.row() + 1);
            FSyncing = false;
        }
    }
    Invalidate();
}

// ---------------------------------------------------------------- columns

TColumnEh* TDBGridEh::Column(int index) const
{
    return index >= 0 && index < ColumnCount() ? FColumns[size_t(index)].get() : nullptr;
}

TColumnEh* TDBGridEh::AddColumn()
{
    // A column made by code makes the column set the code's own, as a persistent column set.
    FColumnsState = TColumnsStateEh::csCustomized;
    FColumns.push_back(std::unique_ptr<TColumnEh>(new TColumnEh(this)));
    FModel->ResetRows();
    ApplyColumnLayout();
    SyncCurrentFromDataSet();
    // Columns are held by pointer, so the returned address stays valid when others are added or
    // moved. The grid owns the column; callers must not delete it directly.
    return FColumns.back().get();
}

// A column that is not in this grid is ignored, and the set then stays in its present state.
void TDBGridEh::DeleteColumn(TColumnEh* column)
{
    const int index = IndexOfColumn(column);
    if (index < 0)
        return;
    FColumnsState = TColumnsStateEh::csCustomized;
    // Keeps the column alive until the end of the function, so it is destroyed only after the
    // model, layout and cursor no longer count it.
    std::unique_ptr<TColumnEh> gone = std::move(FColumns[size_t(index)]);
    FColumns.erase(FColumns.begin() + index);
    FModel->ResetRows();
    ApplyColumnLayout();
    SyncCurrentFromDataSet();
}

// Leaves the columns state as it is: in the default state the next data set reset finds too few
// columns and builds them again, while a customized set stays empty.
void TDBGridEh::ClearColumns()
{
    FColumns.clear();
    FModel->ResetRows();
    ApplyColumnLayout();
    SyncCurrentFromDataSet();
}

int TDBGridEh::IndexOfColumn(const TColumnEh* column) const
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].get() == column)
            return int(i);
    return -1;
}

// `to` is the column's final index. With A B C D, moving 1 to 3 takes B out, leaving A C D, and
// inserts it at 3: A C D B.
void TDBGridEh::MoveColumn(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= ColumnCount() || to >= ColumnCount())
        return;
    FColumnsState = TColumnsStateEh::csCustomized;
    std::unique_ptr<TColumnEh> moving = std::move(FColumns[size_t(from)]);
    FColumns.erase(FColumns.begin() + from);
    FColumns.insert(FColumns.begin() + to, std::move(moving));
    // The model's reset would take the view back to its first rows and columns, and the cursor's
    // sync would scroll to the current row: a dragged title leaves the view where it was.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    FModel->ResetRows();
    ApplyColumnLayout();
    const bool patching = FPatching;
    // Borrows the patch flag so that placing the cursor does not scroll. The old value is put
    // back, not false, because the move may fall inside a patch.
    FPatching = true;
    SyncCurrentFromDataSet();
    FPatching = patching;
    // The bars are set last, after the layout has given the columns their widths and so the scroll
    // range its size.
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void TDBGridEh::SetColumnsState(TColumnsStateEh state)
{
    if (FColumnsState == state)
        return;
    FColumnsState = state;
    if (state == TColumnsStateEh::csDefault) {
        // Forgetting the names forces the rebuild: with the old list still stored,
        // RebuildDefaultColumns could take the customized columns for the default ones and keep
        // them.
        FDefaultFieldNames.clear();
        DataSetReset();
    }
}

int TDBGridEh::VisibleColumnCount() const
{
    int n = 0;
    for (const auto& c : FColumns)
        n += c->Visible() ? 1 : 0;
    return n;
}

// Makes one column per field, and only while the set is in its default state. An inactive or
// missing data set has no names, so its default columns disappear.
void TDBGridEh::RebuildDefaultColumns()
{
    if (FColumnsState != TColumnsStateEh::csDefault)
        return;
    TDataSet* ds = DataSet();
    const QStringList names = ds && ds->Active() ? ds->FieldNames() : QStringList();
    // Reopening a data set with the same fields keeps the existing columns, and with them the
    // widths the user dragged.
    if (names == FDefaultFieldNames && int(FColumns.size()) == names.size())
        return;
    FDefaultFieldNames = names;
    FColumns.clear();
    const QFontMetrics fm(font());
    for (const QString& name : names) {
        auto column = std::unique_ptr<TColumnEh>(new TColumnEh(this));
        // The members are written directly because the setters would report through ColumnChanged,
        // which would mark the set as customized while it is being built.
        column->FFieldName = name;
        column->FTitle.FCaption = name;
        // Wide enough for the name plus 16 pixels: a name 60 wide gives 76, one 40 wide would give
        // 56 and takes the default 64.
        column->FWidth = std::max(TColumnEh::DefaultWidth, fm.horizontalAdvance(name) + 16);
        FColumns.push_back(std::move(column));
    }
}

// Every column and title setter ends here. Width, auto-width and visibility changes pass `layout`;
// the others need just the titles and cells refreshed.
void TDBGridEh::ColumnChanged(TColumnEh* column, bool layout)
{
    // Changing a column of the default set makes the set the code's own.
    FColumnsState = TColumnsStateEh::csCustomized;
    if (layout)
        ApplyColumnLayout();
    FModel->RefreshTitles();
    Q_UNUSED(column);
    Invalidate();
}

// Counts visible columns only. With FFrozenCols at 2 and columns A, B (hidden), C, D, the ordinals
// are A 0, C 1 and D 2, so A and C are frozen and B and D are not.
bool TDBGridEh::IsFrozenColumn(int columnIndex) const
{
    if (FFrozenCols <= 0 || columnIndex < 0 || columnIndex >= ColumnCount() ||
        !FColumns[size_t(columnIndex)]->Visible())
        return false;
    int ordinal = 0;
    for (int i = 0; i < columnIndex; ++i)
        ordinal += FColumns[size_t(i)]->Visible() ? 1 : 0;
    return ordinal < FFrozenCols;
}

// Visibility comes first, as it decides which columns share the width and which are frozen; the
// frozen part's geometry comes last, as it sums the widths just applied.
void TDBGridEh::ApplyColumnLayout()
{
    // Hiding and showing sections send resize signals; the flag keeps SectionResized from storing
    // them as widths chosen by the user.
    FApplyingWidths = true;
    for (int i = 0; i < ColumnCount(); ++i)
        setColumnHidden(i, !FColumns[size_t(i)]->Visible());
    FApplyingWidths = false;
    ApplyWidths();
    UpdateFrozenColumns();
    UpdateFrozenGeometry();
}

// Sets the shown widths in both views without touching the columns' own FWidth, so auto columns
// can be worked out afresh from their own widths at each resize.
void TDBGridEh::ApplyWidths()
{
    FApplyingWidths = true;
    std::vector<int> widths(FColumns.size(), 0);
    int total = 0;
    int autoTotal = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        widths[i] = FColumns[i]->Width();
        if (!FColumns[i]->Visible())
            continue;
        total += widths[i];
        // Counting at least 1 lets a column of width 0 still take a share, and keeps the divisor
        // above 0 once an auto column is visible.
        if (FAutoFitColWidths || FColumns[i]->AutoFitColWidth())
            autoTotal += std::max(widths[i], 1);
    }
    // Auto-width columns share the client width the others leave free, after their own widths.
    const int spare = viewport()->width() - total;
    // When the columns already fill or exceed the view, nobody shrinks: own widths stay and the
    // grid scrolls sideways.
    if (autoTotal > 0 && spare > 0) {
        int given = 0;
        int lastAuto = -1;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            if (!FColumns[i]->Visible() || !(FAutoFitColWidths || FColumns[i]->AutoFitColWidth()))
                continue;
            // Shares are in proportion to width and rounded down; the product is formed in 64 bits
            // before dividing.
            const int share = int(qint64(spare) * std::max(widths[i], 1) / autoTotal);
            widths[i] += share;
            given += share;
            lastAuto = int(i);
        }
        // The last auto column takes what rounding left over. Three auto columns of 64 in a 292
        // pixel view have 100 to spare: each gets 33, the last one 1 more, giving 97, 97 and 98.
        if (lastAuto >= 0)
            widths[size_t(lastAuto)] += spare - given;
    }
    for (size_t i = 0; i < FColumns.size(); ++i) {
        setColumnWidth(int(i), widths[i]);
        FFrozen->setColumnWidth(int(i), widths[i]);
    }
    FApplyingWidths = false;
}

// Takes a drag from either title and applies it to both views, so the frozen copy and the column
// beneath it stay equally wide.
void TDBGridEh::SectionResized(int logicalIndex, int, int newSize)
{
    // Hiding a section reports it as resized to 0; that is no width of the user's.
    if (FApplyingWidths || newSize <= 0)
        return;
    TColumnEh* column = Column(logicalIndex);
    if (!column)
        return;
    // Bypassing SetWidth also leaves the columns state alone: a dragged default column is still a
    // default column.
    column->FWidth = newSize; // the user's width, without a round trip through the layout
    FApplyingWidths = true;
    setColumnWidth(logicalIndex, newSize);
    FFrozen->setColumnWidth(logicalIndex, newSize);
    FApplyingWidths = false;
    UpdateFrozenGeometry();
}

// The second view would show every column of the shared model, so all but the frozen ones are
// hidden in it. Without a frozen column the whole view is hidden.
void TDBGridEh::UpdateFrozenColumns()
{
    bool any = false;
    FApplyingWidths = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        const bool frozen = IsFrozenColumn(i);
        FFrozen->setColumnHidden(i, !frozen);
        any = any || frozen;
    }
    FApplyingWidths = false;
    FFrozen->setVisible(any);
}

// Sums the widths as shown, including auto-width shares, not the columns' stored widths.
int TDBGridEh::FrozenWidth() const
{
    int width = 0;
    for (int i = 0; i < ColumnCount(); ++i)
        if (IsFrozenColumn(i))
            width += columnWidth(i);
    return width;
}

// Lays the frozen view over the grid's left edge, beginning after the indicator and the frame. Its
// height is the titles plus the rows' area, so the grid's horizontal scroll bar stays uncovered.
void TDBGridEh::UpdateFrozenGeometry()
{
    if (!FFrozen || !FFrozen->isVisibleTo(this))
        return;
    const int left =
        (verticalHeader()->isVisibleTo(this) ? verticalHeader()->width() : 0) + frameWidth();
    const int titleHeight =
        horizontalHeader()->isVisibleTo(this) ? horizontalHeader()->height() : 0;
    FFrozenTitle->setVisible(horizontalHeader()->isVisibleTo(this));
    // The two title bars must be equally high, or the frozen rows would begin at another height
    // than the grid's.
    FFrozenTitle->setFixedHeight(std::max(titleHeight, 1));
    FFrozen->setGeometry(left, frameWidth(), FrozenWidth(), viewport()->height() + titleHeight);
    // A new height changes the range of the frozen view's own bar, so its position is matched to
    // the grid's again.
    static_cast<TDBGridFrozenViewEh*>(FFrozen)->FollowGrid();
}

// Qt calls this when the table's headers and scroll ranges are laid out, which is when the frozen
// part's place may change.
void TDBGridEh::updateGeometries()
{
    QTableView::updateGeometries();
    UpdateFrozenGeometry();
}

// ---------------------------------------------------------------- options

void TDBGridEh::ApplyHeaders()
{
    horizontalHeader()->setVisible(FOptions.testFlag(dgTitles));
    verticalHeader()->setVisible(FOptions.testFlag(dgIndicator));
    const QHeaderView::ResizeMode mode =
        FOptions.testFlag(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed;
    FTitle->setSectionResizeMode(mode);
    FFrozenTitle->setSectionResizeMode(mode);
    // Titles that resize columns also move them by dragging, as on every data grid. The frozen
    // part's titles stay put: they lie over the scrolling part's and a drag there would move
    // columns the user cannot see land.
    FTitle->setSectionsMovable(FOptions.testFlag(dgColumnResize));
    UpdateFrozenGeometry();
}

// Depends on visual and logical order being equal before each drag, which makes the visual indexes
// valid as column indexes in MoveColumn.
void TDBGridEh::SectionMoved(int, int oldVisualIndex, int newVisualIndex)
{
    if (FMovingSection)
        return;
    // The header's own order goes back at once: the columns' index order is the one order of
    // the grid (the frozen part, painting, the layout and every caller read it). The columns
    // then move once the header has finished with the drag.
    FMovingSection = true;
    // Moving the section back sends sectionMoved again; the flag makes that nested call return at
    // once.
    FTitle->moveSection(newVisualIndex, oldVisualIndex);
    FMovingSection = false;
    QMetaObject::invokeMethod(
        this,
        [this, oldVisualIndex, newVisualIndex] {
            MoveColumn(oldVisualIndex, newVisualIndex);
            if (OnColumnMoved)
                OnColumnMoved(this, oldVisualIndex, newVisualIndex);
        },
        Qt::QueuedConnection);
}

// The table has a single switch for its lines, so either option turns on both directions.
void TDBGridEh::ApplyGridLines()
{
    const bool lines = FOptions.testFlag(dgColLines) || FOptions.testFlag(dgRowLines);
    setShowGrid(lines);
    FFrozen->setShowGrid(lines);
    setTabKeyNavigation(FOptions.testFlag(dgTabs));
}

void TDBGridEh::SetOptions(TDBGridOptions options)
{
    if (FOptions == options)
        return;
    FOptions = options;
    ApplyHeaders();
    ApplyGridLines();
}

void TDBGridEh::SetOptionsEh(TDBGridEhOptions options)
{
    FOptionsEh = options;
    Invalidate();
}

void TDBGridEh::SetFlat(bool value)
{
    FFlat = value;
    Invalidate();
}

void TDBGridEh::SetFrozenCols(int count)
{
    count = std::max(count, 0);
    if (FFrozenCols == count)
        return;
    FFrozenCols = count;
    UpdateFrozenColumns();
    UpdateFrozenGeometry();
}

// Both vertical headers get the same height, which keeps a frozen cell level with the rest of its
// row.
void TDBGridEh::SetRowHeight(int height)
{
    FRowHeight = std::max(height, 1);
    for (QHeaderView* header : {verticalHeader(), FFrozen->verticalHeader()}) {
        // A header does not go below its minimum size, so the minimum is lowered first when the
        // new height is smaller. It is never raised here.
        header->setMinimumSectionSize(std::min(FRowHeight, header->minimumSectionSize()));
        header->setDefaultSectionSize(FRowHeight);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
}

void TDBGridEh::SetTitleButtons(bool value)
{
    FTitleButtons = value;
    FTitle->viewport()->update();
    FFrozenTitle->viewport()->update();
}

// Turning it on treats every visible column as an auto-width one in ApplyWidths, whatever its own
// setting.
void TDBGridEh::SetAutoFitColWidths(bool value)
{
    if (FAutoFitColWidths == value)
        return;
    FAutoFitColWidths = value;
    ApplyColumnLayout();
}

// ---------------------------------------------------------------- current cell

int TDBGridEh::SelectedIndex() const
{
    if (currentIndex().isValid())
        return currentIndex().column();
    // Without a current cell the first column stands in, so callers get a column whenever there is
    // one.
    return ColumnCount() > 0 ? 0 : -1;
}

// Moves the cursor inside its row, so the data set's record stays. Without a current cell there is
// no row to keep and the call does nothing.
void TDBGridEh::SetSelectedIndex(int index)
{
    if (index < 0 || index >= ColumnCount() || !currentIndex().isValid())
        return;
    selectionModel()->setCurrentIndex(FModel->index(currentIndex().row(), index),
                                      QItemSelectionModel::NoUpdate);
}

TColumnEh* TDBGridEh::SelectedColumn() const
{
    return Column(SelectedIndex());
}

TField TDBGridEh::SelectedField() const
{
    TColumnEh* column = SelectedColumn();
    return column ? column->Field() : TField();
}

// ---------------------------------------------------------------- geometry

QTableView* TDBGridEh::FrozenView() const
{
    return FFrozen;
}

// Counts the indicator and the titles as column 0 and row 0 when they are shown. The cell at model
// row 4, column 2 is then X 3, Y 5; with both hidden it is X 2, Y 4. Empty space past the last row
// or column gives -1.
TGridCoord TDBGridEh::MouseCoord(int X, int Y) const
{
    TGridCoord coord;
    const QPoint p(X, Y);
    if (!rect().contains(p))
        return coord;
    const bool titles = horizontalHeader()->isVisibleTo(this);
    const bool indicator = verticalHeader()->isVisibleTo(this);
    const QPoint vp = viewport()->mapFrom(this, p);
    const bool inFrozen = FFrozen->isVisibleTo(this) && FFrozen->geometry().contains(p);

    // Column.
    if (vp.x() < 0 && !inFrozen) {
        coord.X = indicator && p.x() >= verticalHeader()->geometry().left() ? 0 : -1;
    } else if (vp.x() < viewport()->width()) {
        // Under the frozen part the grid's own columns may be scrolled to other places, so the
        // view on top has to be asked. Rows line up in both, so the grid's rowAt serves either.
        const int logical = inFrozen ? FFrozen->columnAt(FFrozen->viewport()->mapFrom(this, p).x())
                                     : columnAt(vp.x());
        coord.X = logical < 0 ? -1 : logical + (indicator ? 1 : 0);
    }
    // Row.
    if (vp.y() < 0) {
        coord.Y = titles && p.y() >= horizontalHeader()->geometry().top() ? 0 : -1;
    } else if (vp.y() < viewport()->height()) {
        const int row = rowAt(vp.y());
        coord.Y = row < 0 ? -1 : row + (titles ? 1 : 0);
    }
    return coord;
}

// The result is in the grid's own coordinates, not those of a viewport, and is empty for a record
// or column the model does not have.
QRect TDBGridEh::CellRect(int recNo, int columnIndex) const
{
    const QModelIndex index = FModel->index(recNo - 1, columnIndex);
    if (!index.isValid())
        return {};
    // A frozen column also exists, possibly scrolled away, in the grid below; the visible place is
    // the one in the frozen view.
    if (IsFrozenColumn(columnIndex) && FFrozen->isVisibleTo(this)) {
        const QRect r = FFrozen->visualRect(index);
        return r.translated(FFrozen->viewport()->mapTo(this, QPoint(0, 0)));
    }
    return visualRect(index).translated(viewport()->mapTo(this, QPoint(0, 0)));
}

// Only schedules repaints, which Qt merges, so the many callers may ask repeatedly within one
// event.
void TDBGridEh::Invalidate()
{
    viewport()->update();
    FIndicator->viewport()->update();
    if (FFrozen)
        FFrozen->viewport()->update();
}

// ---------------------------------------------------------------- scrolling

QModelIndex TDBGridEh::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    const int frozenWidth = FFrozen->isVisibleTo(this) ? FrozenWidth() : 0;
    // The base view takes a cell behind the frozen columns for visible. Moving left onto one
    // scrolls it out to the frozen part's right edge.
    if (cursorAction == MoveLeft && current.isValid() && !IsFrozenColumn(current.column()) &&
        visualRect(current).left() < frozenWidth) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                        visualRect(current).left() - frozenWidth);
    }
    return current;
}

// Scrolls as the base view does and then corrects for the strip the frozen columns cover. The
// frozen view sends its own scroll requests here as well.
void TDBGridEh::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    if (IsFrozenColumn(index.column())) {
        // A frozen cell is always in sight sideways: only the rows scroll.
        const int horizontal = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(horizontal);
        return;
    }
    QTableView::scrollTo(index, hint);
    const int frozenWidth = FFrozen->isVisibleTo(this) ? FrozenWidth() : 0;
    // Read after the base scroll, since that moves the cell. With a left edge at 30 and 100 frozen
    // pixels the bar goes back by 70, which puts the cell at 100.
    const QRect r = visualRect(index);
    if (frozenWidth > 0 && r.left() < frozenWidth)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + r.left() - frozenWidth);
}

void TDBGridEh::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Auto-width columns depend on the viewport's width, so their shares are worked out again at
    // every resize.
    ApplyWidths();
    UpdateFrozenGeometry();
    UpdateEmptyHint();
}

void TDBGridEh::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    ApplyWidths();
    UpdateFrozenGeometry();
    UpdateEmptyHint();
}

void TDBGridEh::SetEmptyText(const QString& text)
{
    FEmptyText = text;
    FEmptyHint->setText(text);
    UpdateEmptyHint();
}

// Shows the text only while the model has no rows; it is called for row changes, resizes and a new
// text.
void TDBGridEh::UpdateEmptyHint()
{
    const bool shown = !FEmptyText.isEmpty() && FModel->rowCount() == 0;
    if (shown) {
        // The rows' area, below the titles, a little in from the sides.
        const QRect area = viewport()->geometry().adjusted(12, 0, -12, 0);
        // The label is as high as its wrapped text plus 24 pixels, but no higher than the rows'
        // area.
        FEmptyHint->setGeometry(area.x(), area.y(), area.width(),
                                std::min(area.height(), FEmptyHint->heightForWidth(area.width()) + 24));
        FEmptyHint->raise();
    }
    FEmptyHint->setVisible(shown);
}

// ---------------------------------------------------------------- events

void TDBGridEh::mousePressEvent(QMouseEvent* event)
{
    // The current row moves first, so that the event sees the clicked row as the data set's.
    QTableView::mousePressEvent(event);
    DoMouseDown(event, viewport()->mapTo(this, event->position().toPoint()));
}

void TDBGridEh::DoIndicatorMouseDown(QMouseEvent* event, const QPoint& gridPos)
{
    setFocus(Qt::MouseFocusReason);
    // The row is looked up by height alone, as the position lies left of the viewport. Below the
    // last row it is -1, and the record stays while the event is still sent.
    const int row = rowAt(viewport()->mapFrom(this, gridPos).y());
    TDataSet* ds = DataSet();
    if (row >= 0 && ds && ds->Active())
        ds->SetRecNo(row + 1); // the grid follows, as after a click on a cell
    DoMouseDown(event, gridPos);
}

// Common end of presses on the grid, the frozen part and the indicator. All pass a position in the
// grid's coordinates, so a handler can give it to MouseCoord unchanged.
void TDBGridEh::DoMouseDown(QMouseEvent* event, const QPoint& gridPos)
{
    // Stored before the handler test, so the position is up to date even when nobody listens.
    // Buttons other than right and middle are reported as left.
    FLastMousePos = gridPos;
    if (!OnMouseDown)
        return;
    TMouseButton button = mbLeft;
    if (event->button() == Qt::RightButton)
        button = mbRight;
    else if (event->button() == Qt::MiddleButton)
        button = mbMiddle;
    OnMouseDown(this, button, ShiftStateOf(event->modifiers(), event->buttons() | event->button()),
                gridPos.x(), gridPos.y());
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    DoDblClick(viewport()->mapTo(this, event->position().toPoint()));
}

// The double-click event carries no position, so the place is kept in FLastMousePos before the
// handler runs.
void TDBGridEh::DoDblClick(const QPoint& gridPos)
{
    FLastMousePos = gridPos;
    if (OnDblClick)
        OnDblClick(this);
}

void TDBGridEh::mouseMoveEvent(QMouseEvent* event)
{
    FLastMousePos = viewport()->mapTo(this, event->position().toPoint());
    QTableView::mouseMoveEvent(event);
}

void TDBGridEh::keyPressEvent(QKeyEvent* event)
{
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(this, key, ShiftStateOf(event->modifiers()));
        // A handler that sets the key to 0 has dealt with it: the table does no navigation and the
        // event goes no further.
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Serves both title bars. Each click on a title raises OnTitleClick; OnTitleBtnClick follows only
// when the grid's or the column's title-button setting is on.
void TDBGridEh::DoTitleClick(int columnIndex)
{
    TColumnEh* column = Column(columnIndex);
    if (!column)
        return;
    if (OnTitleClick)
        OnTitleClick(column);
    // The handler may have freed the column.
    column = Column(columnIndex);
    if (column && (FTitleButtons || column->Title()->TitleButton()) && OnTitleBtnClick)
        OnTitleBtnClick(this, columnIndex, column);
}

// ---------------------------------------------------------------- painting

void TDBGridEh::PaintCell(QPainter* painter, const QRect& rect, int recNo, int columnIndex,
                          QWidget* widget)
{
    TColumnEh* column = Column(columnIndex);
    TDataSet* ds = DataSet();
    if (!column || !ds || !ds->Active())
        return;
    // The painted record is looked up by number without moving the data set's cursor, so painting
    // changes no state that others follow.
    const int row = ds->RowOfRecNo(recNo);
    if (row < 0)
        return;

    TGridDrawState state;
    const bool currentRow = recNo == ds->RecNo();
    const bool currentCell = currentRow && currentIndex().column() == columnIndex;
    if (currentRow)
        state |= gdSelected;
    if (currentCell)
        state |= gdCurrent;
    if (currentCell && hasFocus())
        state |= gdFocused;

    TColCellParamsEh params;
    params.RecNo = recNo;
    params.Row = row;
    params.Font = font();
    params.FontColor = palette().color(QPalette::Text);
    params.Background = palette().color(QPalette::Base);
    // Later settings win: the row highlight replaces the base colour, and the focused cell's
    // colours replace both. The events further down can still change the result.
    if (currentRow && FOptionsEh.testFlag(dghRowHighlight))
        params.Background = QColor(0xDF, 0xE8, 0xF6);
    if (state.testFlag(gdFocused) && FOptionsEh.testFlag(dghFocusHighlight)) {
        params.Background = palette().color(QPalette::Highlight);
        params.FontColor = palette().color(QPalette::HighlightedText);
    }
    params.Alignment = column->Alignment();
    if (column->Checkboxes()) {
        const int col = column->FieldIndex();
        const TRecordset& rs = *ds->Recordset();
        // A null, or a column without a field, paints as unchecked. The cell's text stays empty,
        // since check boxes draw none.
        params.CheckState = col >= 0 && !rs.IsNullAt(row, col) && rs.ValueAt(row, col).toBool()
                                ? Qt::Checked
                                : Qt::Unchecked;
    } else {
        params.Text = column->DisplayTextAt(row);
    }

    // Set before the events, so that handlers can tell which record is being painted; the data
    // set's RecNo names the current one instead.
    FDrawRecNo = recNo;
    FDrawRow = row;
    // The grid's event runs first and the column's own second, so the column has the last word on
    // font and colours.
    if (OnGetCellParams)
        OnGetCellParams(this, column, params.Font, params.FontColor, params.Background, state);
    if (column->OnGetCellParams)
        column->OnGetCellParams(column, false, params);

    // Filled after both events because it copies their final brush, font and colour. It also
    // points at the local `params`, so it is valid only until the reset at the end of this
    // function.
    FCanvas = TGridCanvasEh{
        painter, QBrush(params.Background), params.Font, params.FontColor, &params, widget};
    painter->save();
    // Default drawing also steps in when it is switched off but no draw event is set, so a cell is
    // never left unpainted.
    if (FDefaultDrawing || !OnDrawColumnCell)
        DefaultDrawColumnCell(rect, columnIndex, column, state);
    if (OnDrawColumnCell) {
        // Gives the draw event a painter in its original state, without the pen and font that
        // default drawing left behind.
        painter->restore();
        painter->save();
        OnDrawColumnCell(this, rect, columnIndex, column, state);
    }
    painter->restore();
    if (currentCell) {
        // The current cell is framed over whatever the cell drew, so that the keyboard's place
        // shows inside the highlighted row: in the highlight colour while the grid has the
        // focus, in a dark grey without it.
        painter->save();
        painter->setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight)
                                        : palette().color(QPalette::Dark),
                             1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
    // The painter and `params` end with this call; clearing the canvas makes a later
    // DefaultDrawColumnCell return instead of using them.
    FCanvas = TGridCanvasEh{};
    FDrawRecNo = 0;
    FDrawRow = -1;
}

// Draws from FCanvas, so it works only during PaintCell; a draw event may call it to get the
// standard look and then paint over it.
void TDBGridEh::DefaultDrawColumnCell(const QRect& rect, int, TColumnEh* column, TGridDrawState)
{
    QPainter* p = FCanvas.Painter;
    const TColCellParamsEh* params = FCanvas.Params;
    if (!p || !params || !column)
        return;
    p->fillRect(rect, FCanvas.Brush);
    QRect r = rect;
    if (FOptionsEh.testFlag(dghData3D)) {
        // A raised cell: light top and left edge, shadow on the bottom and right.
        p->setPen(palette().color(QPalette::Light));
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        p->setPen(palette().color(QPalette::Mid));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomRight());
        // The content moves inside the drawn edges, so neither a box nor text covers them.
        r.adjust(1, 1, -1, -1);
    }
    switch (column->GetColumnType()) {
    case TColumnEhType::ctCheckboxes: {
        const int size = 13;
        // Centres the 13 pixel box: in a cell from 10 and 64 wide it starts at 10 + 32 - 6 = 36.
        QRect box(r.left() + r.width() / 2 - 6, r.top() + r.height() / 2 - 6, size, size);
        // A cell narrower than the box gets a box of its own width, so nothing is drawn into the
        // neighbour; the next test does the same for height. The size is set after the edge
        // because setLeft alone keeps the right edge.
        if (r.width() < size)
            box.setLeft(r.left()), box.setWidth(r.width());
        if (r.height() < size)
            box.setTop(r.top()), box.setHeight(r.height());
        DrawCheckBoxEh(p, box, params->CheckState, true, FFlat, FCanvas.Widget);
        return;
    }
    case TColumnEhType::ctKeyImageList: {
        const int key = column->KeyIndexAt(params->Row);
        // A value without a key, or a key past the end of the image list, leaves just the
        // background.
        if (key >= 0 && key < column->ImageList().size()) {
            const QPixmap& pm = column->ImageList()[key];
            // The logical size is used, so an image made for a high-density screen is still
            // centred properly.
            const QSize size = pm.deviceIndependentSize().toSize();
            p->drawPixmap(QPoint(r.left() + (r.width() - size.width()) / 2,
                                 r.top() + (r.height() - size.height()) / 2),
                          pm);
        }
        return;
    }
    default:
        break;
    }
    p->setFont(FCanvas.Font);
    p->setPen(FCanvas.FontColor);
    const int margin = 2;
    // Taken from the parameters and not from the column, so an alignment set by the column's event
    // takes effect.
    int flags = int(QtAlignmentOf(params->Alignment));
    // Wrapped text starts at the top with a 2 pixel margin, so its first lines show when the row
    // is too low; other text is one line centred in height.
    flags |= column->WordWrap() ? int(Qt::AlignTop | Qt::TextWordWrap)
                                : int(Qt::AlignVCenter | Qt::TextSingleLine);
    p->drawText(r.adjusted(margin, column->WordWrap() ? margin : 0, -margin, 0), flags,
                params->Text);
}
