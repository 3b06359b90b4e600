#pragma once
// TDBGridEh: the data-aware grid. A QTableView over a table model that reads the data set of its
// data source directly (one model row per record, nothing stored per row), with columns that name
// their fields, an indicator column (the vertical header), titles with sort markers and title
// buttons, frozen columns (a second view over the same model, laid over the left edge), a fixed
// row height, and the events a list frame hooks into.
//
// The current row follows the data set's cursor and moves it: clicking a row or moving with the
// keys sets the data set's record number; moving the data set moves the grid.
//
// How new rows reach the screen: the grid follows the data set of its data source (SetDataSet
// there rebinds it). Whenever that data set's rows change as a whole (it opens or closes, takes a
// new record set, is sorted or filtered: its reset signal, sent once at the end while its
// controls are suspended), the grid rebuilds its one-per-field columns when it has no columns of
// its own (csDefault), resets its model's rows (the model reads the record set by record number
// on demand, nothing is copied), lays the columns out again, puts its current row on the data
// set's record number and repaints. Changed values repaint the cells; patched rows are replayed
// in place, keeping the current row and the scroll position. Each cell is painted by the
// delegate after OnGetCellParams and OnDrawColumnCell have had their say.
//
// Grid coordinates (MouseCoord, OnMouseDown): X and Y are in the grid widget's own coordinates;
// cell column 0 is the indicator when it is shown, cell row 0 the title row when titles are shown.
#include "dataset.h"
#include "dbgridcolumn.h"
#include "dbgriddatasource.h"
#include "platform_global.h"

#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class TDBGridModelEh;
class TDBGridDelegateEh;
class TDBGridTitleEh;
class TDBGridIndicatorEh;
class QPainter;
class QLabel;

enum TDBGridOption {
    dgTitles = 0x1,
    dgIndicator = 0x2,
    dgColumnResize = 0x4,
    dgColLines = 0x8,
    dgRowLines = 0x10,
    dgTabs = 0x20,
    dgConfirmDelete = 0x40,
    dgCancelOnExit = 0x80,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

enum TDBGridEhOption {
    dghFixed3D = 0x1,        // titles and indicator drawn raised
    dghData3D = 0x2,         // data cells drawn as raised three-dimensional cells
    dghFocusHighlight = 0x4, // the current cell in the selection colour while focused
    dghClearSelection = 0x8, // moving the cursor clears a cell selection
    dghRowHighlight = 0x10,  // the current row tinted
};
Q_DECLARE_FLAGS(TDBGridEhOptions, TDBGridEhOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridEhOptions)

enum TGridDrawStateFlag { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4, gdCurrent = 0x8 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

enum TShiftStateFlag {
    ssShift = 0x1,
    ssAlt = 0x2,
    ssCtrl = 0x4,
    ssLeft = 0x8,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state of keys and buttons held (buttons: those down, including the one just pressed).
PXLM_PLATFORM_EXPORT TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers,
                                              Qt::MouseButtons buttons = Qt::NoButton);

enum class TColumnsStateEh {
    csDefault,   // one column per field, rebuilt whenever the fields change
    csCustomized // the columns code made; no field adds or removes any
};

struct TGridCoord
{
    int X = -1;
    int Y = -1;
};

// What a draw-column-cell handler paints with: the painter, the brush and font the grid chose
// for the cell, and the cell's parameters (text, check state, painted row).
struct TGridCanvasEh
{
    QPainter* Painter = nullptr;
    QBrush Brush;
    QFont Font;
    QColor FontColor;
    const TColCellParamsEh* Params = nullptr;
    QWidget* Widget = nullptr; // the view painted on (the grid or its frozen part)
};

class PXLM_PLATFORM_EXPORT TDBGridEh : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGridEh(QWidget* parent = nullptr);
    ~TDBGridEh() override;

    // --- data
    TDataSource* DataSource() const { return FDataSource.data(); }
    void SetDataSource(TDataSource* dataSource);
    // The data source's data set; none without one.
    TDataSet* DataSet() const;
    // Open, with a record set.
    bool DataSetActive() const;

    // A line shown in the middle of the grid while it has no rows, saying why or what to do
    // (empty: nothing shown). The label is the grid's child "lblEmptyHint".
    void SetEmptyText(const QString& text);
    QString EmptyText() const { return FEmptyText; }
    QLabel* EmptyHint() const { return FEmptyHint; }

    // --- columns (index order is the display order)
    int ColumnCount() const { return int(FColumns.size()); }
    TColumnEh* Column(int index) const;
    TColumnEh* AddColumn();
    // Removes and frees a column of this grid.
    void DeleteColumn(TColumnEh* column);
    void ClearColumns();
    int IndexOfColumn(const TColumnEh* column) const;
    void MoveColumn(int from, int to);
    TColumnsStateEh ColumnsState() const { return FColumnsState; }
    void SetColumnsState(TColumnsStateEh state);
    // Number of visible columns.
    int VisibleColumnCount() const;

    // --- layout and options
    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions options);
    TDBGridEhOptions OptionsEh() const { return FOptionsEh; }
    void SetOptionsEh(TDBGridEhOptions options);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    bool ReadOnly() const { return true; }
    int FrozenCols() const { return FFrozenCols; }
    void SetFrozenCols(int count);
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int height);
    // Every title acts as a button.
    bool TitleButtons() const { return FTitleButtons; }
    void SetTitleButtons(bool value);
    // The grid stretches its auto-width columns over the client width left free.
    bool AutoFitColWidths() const { return FAutoFitColWidths; }
    void SetAutoFitColWidths(bool value);
    // Whether the grid paints a cell before the draw-column-cell event (true) or leaves all of it
    // to the event.
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value) { FDefaultDrawing = value; }

    // --- current cell
    // The selected column (index into the columns), -1 without columns.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    TColumnEh* SelectedColumn() const;
    TField SelectedField() const;

    // --- geometry
    TGridCoord MouseCoord(int X, int Y) const;
    // Rectangle in grid coordinates of a data cell (record number, column index); empty when the
    // cell is not shown. Frozen columns give their rectangle in the frozen part.
    QRect CellRect(int recNo, int columnIndex) const;
    // Last mouse position over the grid, in grid coordinates (the double-click rule reads it).
    QPoint LastMousePos() const { return FLastMousePos; }
    // The view that shows the frozen columns (the same model); hidden while FrozenCols is 0.
    QTableView* FrozenView() const;
    TDBGridModelEh* GridModel() const { return FModel; }

    // Repaints every part of the grid.
    void Invalidate();

    // --- painting (valid inside OnDrawColumnCell and OnGetCellParams)
    TGridCanvasEh& Canvas() { return FCanvas; }
    // Record number and storage row of the row being painted.
    int DrawRecNo() const { return FDrawRecNo; }
    int DrawRow() const { return FDrawRow; }
    // The grid's own painting of a cell (what the event paints over).
    void DefaultDrawColumnCell(const QRect& rect, int dataCol, TColumnEh* column,
                               TGridDrawState state);

    // --- events
    std::function<void(TDBGridEh* Sender, TColumnEh* Column, QFont& AFont, QColor& FontColor,
                       QColor& Background, TGridDrawState State)>
        OnGetCellParams;
    std::function<void(TDBGridEh* Sender, const QRect& Rect, int DataCol, TColumnEh* Column,
                       TGridDrawState State)>
        OnDrawColumnCell;
    std::function<void(TColumnEh* Column)> OnTitleClick;
    std::function<void(TDBGridEh* Sender, int ACol, TColumnEh* Column)> OnTitleBtnClick;
    std::function<void(TDBGridEh* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>
        OnMouseDown;
    std::function<void(TDBGridEh* Sender)> OnDblClick;
    std::function<void(TDBGridEh* Sender, int& Key, TShiftState Shift)> OnKeyDown;
    // A column the user dragged by its title from one index to another (already moved).
    std::function<void(TDBGridEh* Sender, int FromIndex, int ToIndex)> OnColumnMoved;

    // --- internal, for the model, the delegate and the frozen view
    void PaintCell(QPainter* painter, const QRect& rect, int recNo, int columnIndex,
                   QWidget* widget);
    void ColumnChanged(TColumnEh* column, bool layout);
    void DoMouseDown(QMouseEvent* event, const QPoint& gridPos);
    // A press on the indicator: the row under it becomes current, then OnMouseDown.
    void DoIndicatorMouseDown(QMouseEvent* event, const QPoint& gridPos);
    void DoDblClick(const QPoint& gridPos);
    void DoTitleClick(int columnIndex);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;

private:
    void BindDataSet();
    void DataSetReset();
    void DataSetAboutToBePatched();
    void DataSetPatched(const TRecordsetPatchResult& result);
    void DataSetCurrentChanged(int recNo);
    void SyncCurrentFromDataSet();
    void RebuildDefaultColumns();
    void ApplyColumnLayout();
    void ApplyWidths();
    void UpdateFrozenGeometry();
    void UpdateFrozenColumns();
    int FrozenWidth() const;
    void SectionResized(int logicalIndex, int oldSize, int newSize);
    void SectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    bool IsFrozenColumn(int columnIndex) const;
    void ApplyGridLines();
    void ApplyHeaders();
    void UpdateEmptyHint();

    friend class TColumnEh;
    QPointer<TDataSource> FDataSource;
    QPointer<TDataSet> FDataSet;
    QMetaObject::Connection FResetConn, FDataConn, FCurrentConn, FPatchConn, FPrePatchConn;
    // While a patch runs: the storage row at the top of the view before it (-1: the view was at
    // its top), so that the same run stays at the top.
    bool FPatching = false;
    bool FMovingSection = false;
    int FPatchTopRow = -1;
    QString FEmptyText;
    QLabel* FEmptyHint = nullptr;
    std::vector<std::unique_ptr<TColumnEh>> FColumns;
    TColumnsStateEh FColumnsState = TColumnsStateEh::csDefault;
    QStringList FDefaultFieldNames;
    TDBGridModelEh* FModel = nullptr;
    TDBGridDelegateEh* FDelegate = nullptr;
    TDBGridTitleEh* FTitle = nullptr;
    TDBGridIndicatorEh* FIndicator = nullptr;
    QTableView* FFrozen = nullptr;
    TDBGridTitleEh* FFrozenTitle = nullptr;
    TDBGridOptions FOptions;
    TDBGridEhOptions FOptionsEh;
    bool FFlat = false;
    int FFrozenCols = 0;
    int FRowHeight = 18;
    bool FTitleButtons = false;
    bool FAutoFitColWidths = false;
    bool FDefaultDrawing = true;
    bool FSyncing = false;
    bool FApplyingWidths = false;
    QPoint FLastMousePos;
    TGridCanvasEh FCanvas;
    int FDrawRecNo = 0;
    int FDrawRow = -1;
};
