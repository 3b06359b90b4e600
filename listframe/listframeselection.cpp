#include "listframeselection.h"

#include "listframenodelocator.h"
#include "recordset.h"

#include <algorithm>

TListFrameSelection::TListFrameSelection(std::function<TNodeKeys()> keys,
                                         const TCanSelectEvent& onCanSelect)
    : FKeys(std::move(keys)), FOnCanSelect(onCanSelect)
{
}

TListFrameSelection::~TListFrameSelection() = default;

bool TListFrameSelection::IsRowSelected(int row) const
{
    if (FSelection.Count() == 0)
        return false;
    const TNodeIdReader reader(FKeys());
    return FSelection.IndexOf(reader.Read(row)) >= 0;
}

bool TListFrameSelection::CanSelect(const QVariant& nodeId) const
{
    bool can = true;
    if (FOnCanSelect)
        FOnCanSelect(nodeId, can);
    return can;
}

void TListFrameSelection::Toggle(const QVariant& nodeId)
{
    const int index = FSelection.IndexOf(nodeId);
    if (index >= 0)
        FSelection.Delete(index);
    else
        FSelection.Add(nodeId);
}

bool TListFrameSelection::Click(TClick kind, bool multiSelectEx)
{
    const TNodeKeys keys = FKeys();
    const QVariant id = CurrentNodeId(keys);
    switch (kind) {
    case TClick::SelectColumn:
    case TClick::CtrlLeft:
        if (kind == TClick::CtrlLeft)
            FAnchorNode = id;
        if (id.isNull() || !CanSelect(id))
            return false;
        Toggle(id);
        return true;
    case TClick::ShiftLeft: {
        // Range from the anchor run, wherever it now is; the anchor stays for further clicks.
        if (FAnchorNode.isNull()) {
            FAnchorNode = id;
            return false;
        }
        const int recNo = keys.DataSet ? keys.DataSet->RecNo() : 0;
        int anchorRecNo = TNodeLocator(keys).Position(FAnchorNode);
        if (anchorRecNo <= 0) {
            // The anchor run is gone: the range starts at the current row, now the anchor.
            anchorRecNo = recNo;
            FAnchorNode = id;
        }
        FSelection.Clear();
        SelectRows(std::min(recNo, anchorRecNo), std::max(recNo, anchorRecNo));
        return true;
    }
    case TClick::PlainLeft:
        FAnchorNode = id;
        if (id.isNull() || !CanSelect(id))
            return false;
        if (multiSelectEx) {
            Toggle(id);
        } else {
            FSelection.Clear();
            FSelection.Add(id);
        }
        return true;
    case TClick::Other:
        FAnchorNode = QVariant();
        return false;
    }
    return false;
}

void TListFrameSelection::TitleClick()
{
    FAnchorNode = QVariant();
    if (FSelection.Count() > 0) {
        FSelection.Clear();
        return;
    }
    FSelection.Clear();
    TDataSet* ds = FKeys().DataSet;
    if (ds && ds->Active() && ds->RecordCount() > 0)
        SelectAll();
}

void TListFrameSelection::SelectRows(int low, int high)
{
    const TNodeKeys keys = FKeys();
    TDataSet* ds = keys.DataSet;
    if (!ds || !ds->Active() || !ds->Recordset())
        return;
    const TNodeIdReader reader(keys);
    if (!reader.Valid())
        return;
    const TRecordset& rs = *ds->Recordset();
    const int first = low < 0 ? 1 : std::max(low, 1);
    const int last = low < 0 ? rs.RecordCount() : std::min(high, rs.RecordCount());
    if (last < first)
        return;
    FSelection.Reserve(FSelection.Count() + (last - first + 1));
    // Without a veto nothing outside sees the set during the walk, and ids go in by chunks; a
    // veto sees each id after the ones before it are in, as with single adds.
    const bool veto = bool(FOnCanSelect);
    constexpr int Chunk = 64;
    QVariant chunk[Chunk];
    int held = 0;
    auto take = [&](int row) {
        QVariant id = reader.Read(row);
        if (id.isNull())
            return;
        if (veto) {
            if (CanSelect(id))
                FSelection.Add(id);
            return;
        }
        chunk[held++] = std::move(id);
        if (held == Chunk) {
            FSelection.AddRange(chunk, held);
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
        // Record numbers low..high in the view's filter and sort order.
        for (int position = first; position <= last; ++position)
            take(rs.RowAt(position));
    }
    FSelection.AddRange(chunk, held);
}

void TListFrameSelection::Prune()
{
    TNodeKeys keys = FKeys();
    TDataSet* ds = keys.DataSet;
    if (!ds || !ds->Active() || !keys.HasLookField) {
        FSelection.Clear();
        return;
    }
    // From the last id to the first, as the veto sees them: each found id's row is made current
    // before the veto is asked, and the cursor ends on the last row found, as one locate after
    // another would leave it. Without a veto nobody sees the cursor on the way, and it moves once.
    const bool veto = bool(FOnCanSelect);
    auto locator = std::make_unique<TNodeLocator>(keys);
    const int count = FSelection.Count();
    std::vector<char> keep(size_t(count), 0);
    bool all = true;
    int lastFound = 0;
    if (veto) {
        for (int i = count - 1; i >= 0; --i) {
            const QVariant id = FSelection.Get(i);
            const int position = locator->Position(id);
            bool kept = false;
            if (position > 0) {
                if (TDataSet* current = FKeys().DataSet)
                    current->SetRecNo(position);
                kept = CanSelect(id);
                // A veto that changed the data set, its rows or the key fields: find the rest
                // in what is there now.
                keys = FKeys();
                if (!locator->Serves(keys))
                    locator = std::make_unique<TNodeLocator>(keys);
            }
            keep[size_t(i)] = kept;
            all = all && kept;
        }
    } else {
        // Nobody sees the order here: the ids are found in list order, straight from the list,
        // all in one call, so that a fresh answer in the same order is matched row after row.
        std::vector<int> positions(size_t(count), 0);
        locator->Positions(FSelection.Values().constData(), count, positions.data(),
                           FSelection.Distinct());
        for (int k = 0; k < count; ++k) {
            const bool kept = positions[size_t(k)] > 0;
            if (kept && lastFound == 0)
                lastFound = positions[size_t(k)]; // the first id found is the last one located
            keep[size_t(k)] = kept;
            all = all && kept;
        }
    }
    if (lastFound > 0)
        ds->SetRecNo(lastFound);
    if (!all)
        FSelection.Retain(keep); // survivors keep their order
}

void TListFrameSelection::Deselect(const QVariantList& nodeIds)
{
    for (const QVariant& id : nodeIds) {
        const int index = FSelection.IndexOf(id);
        if (index >= 0)
            FSelection.Delete(index);
    }
}
