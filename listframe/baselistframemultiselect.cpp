// TBaseListFrame's multi-select mode: the "_Select" column and the grid's title-click and
// mouse-down handlers, which tell the selection (TListFrameSelection) what was clicked and
// repaint the grid. The rules themselves are the selection's.
#include "baselistframe.h"
#include "columnspec.h"

namespace {

// The frame's grid handlers as named types, so that leaving the mode removes them only when they
// are still this frame's.
struct TFrameTitleClick
{
    TBaseListFrame* Frame;
    void operator()(TColumnEh* column) const { Frame->GridTitleClick(column); }
};

struct TFrameMouseDown
{
    TBaseListFrame* Frame;
    void operator()(TDBGridEh* sender, TMouseButton button, TShiftState shift, int x, int y) const
    {
        Frame->GridMouseDown(sender, button, shift, x, y);
    }
};

const QString SelectColumnSpec = QStringLiteral("Width=30;Title=选择;Checkbox=true;Index=0");

} // namespace

// Returns a reference, so the case without a selection needs an object that outlives the call; the
// static null variant serves for that.
const QVariant& TBaseListFrame::AnchorNode() const
{
    static const QVariant none;
    return FSelection ? FSelection->AnchorNode() : none;
}

// Switches the mode by building or tearing down the selection, its column, the grid handlers and
// the frozen-column count together. Each step made on entering has its counterpart on leaving, so
// a change to one branch needs the matching change in the other.
void TBaseListFrame::SetMultiSelect(bool value)
{
    if (value == GetMultiSelect())
        return;
    if (value) {
        // The selection gets a callback for the node keys instead of a list, so it can ask for the
        // keys whenever it needs them.
        FSelection =
            std::make_unique<TListFrameSelection>([this] { return NodeKeys(); }, OnCanSelect);
        TColumnEh* column = FindColumn(SelectFieldName, true);
        ApplyColumnSpec(column, SelectColumnSpec);
        column->OnGetCellParams = [this](TColumnEh* sender, bool editMode,
                                         TColCellParamsEh& params) {
            SelectColumnGetCellParams(sender, editMode, params);
        };
        DBGridEh1->OnTitleClick = TFrameTitleClick{this};
        DBGridEh1->OnMouseDown = TFrameMouseDown{this};
        // The new column goes to index 0 and would push the last frozen column out of the frozen
        // part: 2 frozen columns become 3. A count of 0 means nothing is frozen and stays 0.
        if (DBGridEh1->FrozenCols() > 0)
            DBGridEh1->SetFrozenCols(DBGridEh1->FrozenCols() + 1);
        // The mode starts with the current node selected; a null id adds nothing.
        const QVariant id = GetNodeID();
        if (!id.isNull())
            FSelection->Items().Add(id);
    } else {
        FSelection.reset();
        // target() yields null unless the stored callable has exactly this type, and the Frame
        // test then rules out a handler that belongs to another frame.
        if (const auto* h = DBGridEh1->OnTitleClick.target<TFrameTitleClick>();
            h && h->Frame == this)
            DBGridEh1->OnTitleClick = nullptr;
        if (const auto* h = DBGridEh1->OnMouseDown.target<TFrameMouseDown>(); h && h->Frame == this)
            DBGridEh1->OnMouseDown = nullptr;
        if (TColumnEh* column = FindColumn(SelectFieldName, false))
            column->Free();
        if (DBGridEh1->FrozenCols() > 0)
            DBGridEh1->SetFrozenCols(DBGridEh1->FrozenCols() - 1);
    }
    DBGridEh1->Invalidate();
}

void TBaseListFrame::SelectColumnGetCellParams(TColumnEh*, bool, TColCellParamsEh& Params)
{
    if (!GetMultiSelect())
        return;
    Params.CheckState = FSelection->IsRowSelected(Params.Row) ? Qt::Checked : Qt::Unchecked;
}

void TBaseListFrame::GridTitleClick(TColumnEh* Column)
{
    if (!GetMultiSelect() || !Column || Column->FieldName() != SelectFieldName)
        return;
    FSelection->TitleClick();
    DBGridEh1->Invalidate();
}

void TBaseListFrame::GridMouseDown(TDBGridEh* Sender, TMouseButton Button, TShiftState Shift, int X,
                                   int Y)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || !GetMultiSelect())
        return;
    const TGridCoord cell = Sender->MouseCoord(X, Y);
    const bool titles = Sender->Options().testFlag(dgTitles);
    // With titles shown, row 0 is the title row and data starts at row 1; title clicks are left to
    // GridTitleClick.
    if (cell.X < 0 || cell.Y < (titles ? 1 : 0))
        return;
    TColumnEh* column = nullptr;
    // The indicator takes cell column 0 and shifts the others by one: X = 3 means Column(2). A
    // click on the indicator leaves no column and is judged by button and keys alone.
    if (Sender->Options().testFlag(dgIndicator))
        column = cell.X >= 1 ? Sender->Column(cell.X - 1) : nullptr;
    else
        column = Sender->Column(cell.X);
    using TClick = TListFrameSelection::TClick;
    // The order of the tests matters. The "_Select" column wins with whatever button or keys. Ctrl
    // must match exactly, so Ctrl+Shift+left fails that test and counts as ShiftLeft, while a
    // right click on another column stays Other.
    TClick click = TClick::Other;
    if (column && column->FieldName() == SelectFieldName)
        click = TClick::SelectColumn;
    else if (Button == mbLeft && Shift == TShiftState(ssCtrl | ssLeft))
        click = TClick::CtrlLeft;
    else if (Button == mbLeft && Shift.testFlag(ssShift))
        click = TClick::ShiftLeft;
    else if (Button == mbLeft)
        click = TClick::PlainLeft;
    if (FSelection->Click(click, FMultiSelectEx))
        DBGridEh1->Invalidate();
}

void TBaseListFrame::PruneSelection()
{
    if (GetMultiSelect())
        FSelection->Prune();
}

void TBaseListFrame::DeselectNodes(const QVariantList& nodeIds)
{
    if (!GetMultiSelect() || nodeIds.isEmpty())
        return;
    FSelection->Deselect(nodeIds);
    DBGridEh1->Invalidate();
}
