// Patches of a record set in place: rows updated from another record set, added and removed,
// with the view's sort kept by moving only the rows whose sort cells changed.
#include "recordsetdata.h"

#include <algorithm>

using namespace RecordsetInternal;

int TRecordsetPatchResult::NewRow(int oldRow) const
{
    const auto it = std::lower_bound(RemovedRows.begin(), RemovedRows.end(), oldRow);
    if (it != RemovedRows.end() && *it == oldRow)
        return -1;
    return oldRow - int(it - RemovedRows.begin());
}

namespace {

// Copies a cell between two columns of the same type; gives whether the value changed.
bool CopyCell(TColumn& dst, size_t drow, const TColumn& src, size_t srow)
{
    const bool null = src.IsNull(srow);
    const bool wasNull = dst.IsNull(drow);
    bool changed = null != wasNull;
    if (!null) {
        switch (dst.Def.Type) {
        case TFieldType::Integer:
        case TFieldType::Decimal:
        case TFieldType::DateTime:
            changed = changed || dst.I64[drow] != src.I64[srow];
            dst.I64[drow] = src.I64[srow];
            break;
        case TFieldType::Float:
            changed = changed || dst.F64[drow] != src.F64[srow];
            dst.F64[drow] = src.F64[srow];
            break;
        case TFieldType::Date:
            changed = changed || dst.I32[drow] != src.I32[srow];
            dst.I32[drow] = src.I32[srow];
            break;
        case TFieldType::String: {
            const QStringView text = src.Texts.View(src.I32[srow]);
            const qint32 code =
                dst.Texts.Intern(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
            changed = changed || dst.I32[drow] != code;
            dst.I32[drow] = code;
            break;
        }
        case TFieldType::Boolean:
            changed = changed || dst.B8[drow] != src.B8[srow];
            dst.B8[drow] = src.B8[srow];
            break;
        }
    }
    dst.SetNullBit(drow, null);
    return changed;
}

// Drops the rows marked in `gone` from every column, keeping the order of the others.
void CompactColumns(TRecordsetData& data, const std::vector<char>& gone)
{
    const size_t rows = size_t(data.Rows);
    for (TColumn& c : data.Columns) {
        auto compact = [&](auto& values) {
            size_t out = 0;
            for (size_t r = 0; r < rows; ++r)
                if (!gone[r])
                    values[out++] = values[r];
            values.resize(out);
            values.shrink_to_fit();
        };
        switch (c.Def.Type) {
        case TFieldType::Integer:
        case TFieldType::Decimal:
        case TFieldType::DateTime:
            compact(c.I64);
            break;
        case TFieldType::Float:
            compact(c.F64);
            break;
        case TFieldType::Date:
        case TFieldType::String:
            compact(c.I32);
            break;
        case TFieldType::Boolean:
            compact(c.B8);
            break;
        }
        std::vector<quint64> nulls((rows + 63) / 64, 0);
        size_t out = 0;
        for (size_t r = 0; r < rows; ++r) {
            if (gone[r])
                continue;
            if (c.IsNull(r))
                nulls[out >> 6] |= quint64(1) << (out & 63);
            ++out;
        }
        nulls.resize((out + 63) / 64);
        nulls.shrink_to_fit();
        c.Nulls = std::move(nulls);
    }
}

// The view's order: the sort keys, then the storage row, as the stable sort leaves ties.
struct TViewOrder
{
    const TRecordsetData& Data;
    const std::vector<TSortKey>& Keys;
    bool operator()(qint32 a, qint32 b) const
    {
        for (const TSortKey& key : Keys) {
            qint64 ka = RecordsetSortKey(Data, key.Col, a);
            qint64 kb = RecordsetSortKey(Data, key.Col, b);
            if (key.Descending) {
                ka = ~ka;
                kb = ~kb;
            }
            if (ka != kb)
                return ka < kb;
        }
        return a < b;
    }
};

} // namespace

TRecordsetPatchResult TRecordset::Patch(const TRecordsetPatch& patch)
{
    TRecordsetPatchResult result;
    if (FReadOnly)
        return result;
    TRecordsetData& data = *FData;
    TRecordsetView& view = *FView;
    const qint32 oldRows = data.Rows;
    const bool sorted = !view.Identity && !view.FilterExpr && !view.SortKeys.empty();
    std::vector<char> sortCol(data.Columns.size(), 0);
    for (const TSortKey& key : view.SortKeys)
        sortCol[size_t(key.Col)] = 1;

    // Source columns by name; a field the source lacks stays as it is.
    std::vector<int> from(data.Columns.size(), -1);
    if (patch.Source) {
        for (size_t col = 0; col < data.Columns.size(); ++col)
            from[col] = patch.Source->FieldIndex(data.Columns[col].Def.Name);
    }
    std::vector<char> colChanged(data.Columns.size(), 0);
    auto copyRow = [&](qint32 row, int srcRow, bool* sortChanged) {
        bool any = false;
        for (size_t col = 0; col < data.Columns.size(); ++col) {
            if (from[col] < 0)
                continue;
            TColumn& dst = data.Columns[col];
            const TColumn& src = patch.Source->Data().Columns[size_t(from[col])];
            bool changed;
            if (src.Def.Type == dst.Def.Type && src.Def.Scale == dst.Def.Scale) {
                changed = CopyCell(dst, size_t(row), src, size_t(srcRow));
            } else {
                const QVariant before = ValueAt(row, int(col));
                SetValueAt(row, int(col), patch.Source->ValueAt(srcRow, from[col]));
                changed = ValueAt(row, int(col)) != before;
            }
            if (changed) {
                any = true;
                colChanged[col] = 1;
                if (sortChanged && sortCol[col])
                    *sortChanged = true;
            }
        }
        return any;
    };

    const int oldPosition = AbsolutePosition();
    const qint32 currentRow = CurrentRow();

    // Rows taken out of the view: the removed ones and the sorted ones whose place may change.
    std::vector<char> gone(size_t(oldRows), 0);
    for (int row : patch.Removes)
        if (row >= 0 && row < oldRows)
            gone[size_t(row)] = 1;
    std::vector<char> moved(size_t(oldRows), 0);
    std::vector<qint32> changedOld;
    for (const auto& [row, srcRow] : patch.Updates) {
        if (row < 0 || row >= oldRows || gone[size_t(row)] || !patch.Source || srcRow < 0 ||
            srcRow >= patch.Source->StorageRowCount())
            continue;
        bool sortChanged = false;
        if (copyRow(row, srcRow, &sortChanged))
            changedOld.push_back(row);
        if (sortChanged)
            moved[size_t(row)] = 1;
    }
    bool touchedSort = false;
    for (int col : patch.TouchedColumns)
        touchedSort = touchedSort || (col >= 0 && size_t(col) < sortCol.size() && sortCol[size_t(col)]);
    for (int row : patch.Touched) {
        if (row < 0 || row >= oldRows || gone[size_t(row)])
            continue;
        changedOld.push_back(row);
        if (touchedSort)
            moved[size_t(row)] = 1;
    }

    // Old positions of what leaves the view, for the removal steps.
    std::vector<int> outPositions;
    if (view.Identity) {
        for (qint32 r = 0; r < oldRows; ++r)
            if (gone[size_t(r)])
                outPositions.push_back(r + 1);
    } else if (sorted) {
        for (size_t i = 0; i < view.Rows.size(); ++i) {
            const qint32 r = view.Rows[i];
            if (gone[size_t(r)] || moved[size_t(r)])
                outPositions.push_back(int(i) + 1);
        }
    }

    // Rows added at the end of storage.
    std::vector<qint32> added;
    if (patch.Source) {
        for (int srcRow : patch.Appends) {
            if (srcRow < 0 || srcRow >= patch.Source->StorageRowCount())
                continue;
            const qint32 row = data.Rows;
            for (TColumn& c : data.Columns)
                c.AppendNull(size_t(row));
            ++data.Rows;
            copyRow(row, srcRow, nullptr);
            added.push_back(row);
        }
    }

    // Storage without the removed rows; every row number above one of them goes down.
    for (qint32 r = 0; r < oldRows; ++r)
        if (gone[size_t(r)])
            result.RemovedRows.push_back(r);
    if (!result.RemovedRows.empty()) {
        gone.resize(size_t(data.Rows), 0);
        CompactColumns(data, gone);
        data.Rows -= qint32(result.RemovedRows.size());
    }
    const auto newRow = [&](qint32 old) { return qint32(result.NewRow(old)); };
    const qint32 removedCount = qint32(result.RemovedRows.size());
    for (qint32& row : added)
        row -= removedCount;

    if (!result.RemovedRows.empty()) {
        data.Changed();
    } else {
        // Indexes over the fields that kept their values still hold (the key of a live list
        // never changes), and take the added rows in place: no index is built anew for a few rows.
        for (size_t col = 0; col < colChanged.size(); ++col)
            if (colChanged[col])
                data.ChangedColumn(int(col));
        if (!added.empty())
            data.IndexAppendedRows(added.front());
    }

    // The view.
    ++view.Version;
    view.InverseValid = false;
    if (view.Identity) {
        std::sort(outPositions.begin(), outPositions.end(), std::greater<>());
        for (int p : outPositions)
            result.Steps.push_back({false, p});
        for (qint32 row : added)
            result.Steps.push_back({true, row + 1});
    } else if (!sorted) {
        view.Rebuild(data);
        result.Rebuilt = true;
    } else {
        std::sort(outPositions.begin(), outPositions.end(), std::greater<>());
        for (int p : outPositions)
            result.Steps.push_back({false, p});
        std::vector<qint32> kept;
        kept.reserve(view.Rows.size() + added.size());
        std::vector<qint32> incoming = added;
        for (qint32 r : view.Rows) {
            if (gone[size_t(r)])
                continue;
            if (moved[size_t(r)])
                incoming.push_back(newRow(r));
            else
                kept.push_back(newRow(r));
        }
        const TViewOrder order{data, view.SortKeys};
        std::sort(incoming.begin(), incoming.end(), order);
        std::vector<qint32> rows;
        rows.reserve(kept.size() + incoming.size());
        size_t k = 0;
        for (qint32 r : incoming) {
            // Everything kept that comes before it goes first; it lands on its final position.
            const auto end = std::lower_bound(kept.begin() + qsizetype(k), kept.end(), r, order);
            const size_t upTo = size_t(end - kept.begin());
            rows.insert(rows.end(), kept.begin() + qsizetype(k), kept.begin() + qsizetype(upTo));
            k = upTo;
            rows.push_back(r);
            result.Steps.push_back({true, int(rows.size())});
        }
        rows.insert(rows.end(), kept.begin() + qsizetype(k), kept.end());
        view.Rows = std::move(rows);
    }

    for (qint32 row : changedOld) {
        const qint32 r = newRow(row);
        if (r >= 0)
            result.ChangedRows.push_back(r);
    }
    result.ChangedRows.insert(result.ChangedRows.end(), added.begin(), added.end());
    std::sort(result.ChangedRows.begin(), result.ChangedRows.end());
    result.ChangedRows.erase(std::unique(result.ChangedRows.begin(), result.ChangedRows.end()),
                             result.ChangedRows.end());

    // The cursor stays on its row; a removed row leaves it on the same position.
    const qint32 kept = currentRow >= 0 ? newRow(currentRow) : -1;
    const int count = RecordCount();
    if (kept >= 0 && PositionOfRow(kept) > 0)
        view.Position = PositionOfRow(kept);
    else if (oldPosition > 0)
        view.Position = std::min(oldPosition, count);
    else
        view.Position = count > 0 ? std::clamp(view.Position, 0, count + 1) : 0;
    return result;
}
