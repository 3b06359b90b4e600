// TBaseListFrame's multi-select mode: the "_Select" column, the click rules, select-all, range
// selection and pruning after a refresh.
//
// The selection is a TVariantList, whose IndexOf is a hash look-up: painting a cell, toggling a
// row and pruning stay independent of the selection's size. Walks over many rows read node ids
// by storage row and never move the data set's cursor, so the grid neither follows nor repaints
// during them.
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

void TBaseListFrame::SetMultiSelect(bool value)
{
    if (value == GetMultiSelect())
        return;
    FAnchorNode = QVariant();
    if (value) {
        FSelection = std::make_unique<TVariantList>();
        TColumnEh* column = FindColumn(SelectFieldName, true);
        ApplyColumnSpec(column, SelectColumnSpec);
        column->OnGetCellParams = [this](TColumnEh* sender, bool editMode,
                                         TColCellParamsEh& params) {
            SelectColumnGetCellParams(sender, editMode, params);
        };
        DBGridEh1->OnTitleClick = TFrameTitleClick{this};
        DBGridEh1->OnMouseDown = TFrameMouseDown{this};
        if (DBGridEh1->FrozenCols() > 0)
            DBGridEh1->SetFrozenCols(DBGridEh1->FrozenCols() + 1);
        const QVariant id = GetNodeID();
        if (!id.isNull())
            FSelection->Add(id);
    } else {
        FSelection.reset();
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

bool TBaseListFrame::CanSelectNode(const QVariant& nodeId) const
{
    bool can = true;
    if (OnCanSelect)
        OnCanSelect(nodeId, can);
    return can;
}

void TBaseListFrame::SelectColumnGetCellParams(TColumnEh*, bool, TColCellParamsEh& Params)
{
    if (!GetMultiSelect())
        return;
    const TNodeIdReader reader(*this);
    Params.CheckState =
        FSelection->IndexOf(reader.Read(Params.Row)) >= 0 ? Qt::Checked : Qt::Unchecked;
}

void TBaseListFrame::ToggleNode(const QVariant& nodeId)
{
    const int index = FSelection->IndexOf(nodeId);
    if (index >= 0)
        FSelection->Delete(index);
    else
        FSelection->Add(nodeId);
}

void TBaseListFrame::SelectRows(int low, int high)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !ds->Recordset())
        return;
    const TNodeIdReader reader(*this);
    if (!reader.Valid())
        return;
    const TRecordset& rs = *ds->Recordset();
    const int first = low < 0 ? 1 : std::max(low, 1);
    const int last = low < 0 ? rs.RecordCount() : std::min(high, rs.RecordCount());
    if (last < first)
        return;
    FSelection->Reserve(FSelection->Count() + (last - first + 1));
    // Without a veto nothing outside the frame sees the selection during the walk, and ids go in
    // by chunks; a veto sees each id after the ones before it are in, as with single adds.
    const bool veto = bool(OnCanSelect);
    constexpr int Chunk = 64;
    QVariant chunk[Chunk];
    int held = 0;
    auto take = [&](int row) {
        QVariant id = reader.Read(row);
        if (id.isNull())
            return;
        if (veto) {
            if (CanSelectNode(id))
                FSelection->Add(id);
            return;
        }
        chunk[held++] = std::move(id);
        if (held == Chunk) {
            FSelection->AddRange(chunk, held);
            held = 0;
        }
    };
    if (low < 0) {
        // Every row that passes the filter, in the record set's own order (the filter, not the
        // sort, decides which rows there are).
        const int rows = rs.StorageRowCount();
        if (rs.RecordCount() == rows) {
            for (int row = 0; row < rows; ++row)
                take(row);
        } else {
            for (int row = 0; row < rows; ++row)
                if (rs.PositionOfRow(row) > 0)
                    take(row);
        }
    } else {
        // Record numbers low..high in the grid's filter and sort order.
        for (int position = first; position <= last; ++position)
            take(rs.RowAt(position));
    }
    FSelection->AddRange(chunk, held);
}

void TBaseListFrame::GridTitleClick(TColumnEh* Column)
{
    if (!GetMultiSelect() || !Column || Column->FieldName() != SelectFieldName)
        return;
    FAnchorNode = QVariant();
    if (FSelection->Count() > 0) {
        FSelection->Clear();
    } else {
        FSelection->Clear();
        TDataSet* ds = DataSet();
        if (ds && ds->Active() && ds->RecordCount() > 0)
            SelectRows(-1, -1);
    }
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
    if (cell.X < 0 || cell.Y < (titles ? 1 : 0))
        return;
    TColumnEh* column = nullptr;
    if (Sender->Options().testFlag(dgIndicator))
        column = cell.X >= 1 ? Sender->Column(cell.X - 1) : nullptr;
    else
        column = Sender->Column(cell.X);
    const int recNo = ds->RecNo();
    const bool onSelect = column && column->FieldName() == SelectFieldName;
    const QVariant id = GetNodeID();

    // Toggle: any button on the selection column, or Ctrl with the left button and nothing else.
    if (onSelect || (Button == mbLeft && Shift == TShiftState(ssCtrl | ssLeft))) {
        if (!onSelect)
            FAnchorNode = id;
        if (id.isNull() || !CanSelectNode(id))
            return;
        ToggleNode(id);
        DBGridEh1->Invalidate();
        return;
    }
    // Range from the anchor run, wherever it now is; the anchor stays for further Shift-clicks.
    if (Button == mbLeft && Shift.testFlag(ssShift)) {
        if (FAnchorNode.isNull()) {
            FAnchorNode = id;
            return;
        }
        int anchorRecNo = TNodeLocator(*this).Position(FAnchorNode);
        if (anchorRecNo <= 0) {
            // The anchor run is gone: the range starts at the current row, now the anchor.
            anchorRecNo = recNo;
            FAnchorNode = id;
        }
        FSelection->Clear();
        SelectRows(std::min(recNo, anchorRecNo), std::max(recNo, anchorRecNo));
        DBGridEh1->Invalidate();
        return;
    }
    if (Button == mbLeft) {
        FAnchorNode = id;
        if (id.isNull() || !CanSelectNode(id))
            return;
        if (FMultiSelectEx) {
            ToggleNode(id);
        } else {
            FSelection->Clear();
            FSelection->Add(id);
        }
        DBGridEh1->Invalidate();
        return;
    }
    FAnchorNode = QVariant();
}

void TBaseListFrame::PruneSelection()
{
    if (!GetMultiSelect())
        return;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || FLookField.isEmpty()) {
        FSelection->Clear();
        return;
    }
    // From the last id to the first, as the veto sees them: each found id's row is made current
    // before the veto is asked, and the cursor ends on the last row found, as one locate after
    // another would leave it. Without a veto nobody sees the cursor on the way, and it moves once.
    const bool veto = bool(OnCanSelect);
    auto locator = std::make_unique<TNodeLocator>(*this);
    const int count = FSelection->Count();
    std::vector<char> keep(size_t(count), 0);
    bool all = true;
    int lastFound = 0;
    if (veto) {
        for (int i = count - 1; i >= 0; --i) {
            const QVariant id = FSelection->Get(i);
            const int position = locator->Position(id);
            bool kept = false;
            if (position > 0) {
                if (TDataSet* current = DataSet())
                    current->SetRecNo(position);
                kept = CanSelectNode(id);
                // A veto that changed the data set, its rows or the key fields: find the rest
                // in what is there now.
                if (!locator->Serves(*this))
                    locator = std::make_unique<TNodeLocator>(*this);
            }
            keep[size_t(i)] = kept;
            all = all && kept;
        }
    } else {
        // Nobody sees the order here: the ids are found in list order, straight from the list.
        const QVariant* ids = FSelection->Values().constData();
        constexpr int Chunk = 256;
        int positions[Chunk];
        for (int begin = 0; begin < count; begin += Chunk) {
            const int n = std::min(Chunk, count - begin);
            locator->Positions(ids + begin, n, positions);
            for (int k = 0; k < n; ++k) {
                const bool kept = positions[k] > 0;
                if (kept && lastFound == 0)
                    lastFound = positions[k]; // the first id found is the last one located
                keep[size_t(begin + k)] = kept;
                all = all && kept;
            }
        }
    }
    if (lastFound > 0)
        ds->SetRecNo(lastFound);
    if (!all)
        FSelection->Retain(keep); // survivors keep their order
}

void TBaseListFrame::DeselectNodes(const QVariantList& nodeIds)
{
    if (!GetMultiSelect() || nodeIds.isEmpty())
        return;
    for (const QVariant& id : nodeIds) {
        const int index = FSelection->IndexOf(id);
        if (index >= 0)
            FSelection->Delete(index);
    }
    DBGridEh1->Invalidate();
}
