// Patches of a record set in place: rows updated from another record set, added (where the
// storage's order puts them) and removed, with the view's sort kept by moving only the rows whose
// sort cells changed.
#include "recordsetdata.h"

#include <algorithm>

using namespace RecordsetInternal;

int TRecordsetPatchResult::NewRow(int oldRow) const
{
    const auto it = std::lower_bound(RemovedRows.begin(), RemovedRows.end(), oldRow);
    if (it != RemovedRows.end() && *it == oldRow)
        return -1;
    const int kept = oldRow - int(it - RemovedRows.begin());
    return kept + int(std::upper_bound(InsertedBefore.begin(), InsertedBefore.end(), kept) -
                      InsertedBefore.begin());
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

// Drops the given storage rows (ascending, distinct) from every column in place, keeping the
// order of the others. The columns keep their capacity: the rows that come next take it, and a
// list that follows the server neither copies its storage nor leaves the old one to the allocator.
void CompactColumns(TRecordsetData& data, const std::vector<qint32>& removed)
{
    const size_t rows = size_t(data.Rows);
    for (TColumn& c : data.Columns) {
        auto compact = [&](auto& values) {
            size_t out = size_t(removed.front());
            for (size_t i = 0; i < removed.size(); ++i) {
                const size_t end = i + 1 < removed.size() ? size_t(removed[i + 1]) : rows;
                for (size_t r = size_t(removed[i]) + 1; r < end; ++r)
                    values[out++] = values[r];
            }
            values.resize(out);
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
        // A bit is written only at or below the one read, which was read already.
        size_t out = size_t(removed.front());
        for (size_t i = 0; i < removed.size(); ++i) {
            const size_t end = i + 1 < removed.size() ? size_t(removed[i + 1]) : rows;
            for (size_t r = size_t(removed[i]) + 1; r < end; ++r, ++out)
                c.SetNullBit(out, c.IsNull(r));
        }
        c.Nulls.resize((out + 63) / 64);
    }
}

// Moves the rows added at the end of the storage to their places: `places` holds, in the order
// they go in, the row each goes before (numbered among the rows that were there) and its row now.
// One pass from the back over the rows that move; the rows before the first place stay.
void PlaceAddedRows(TRecordsetData& data, const std::vector<std::pair<qint32, qint32>>& places)
{
    const size_t rows = size_t(data.Rows);
    const size_t kept = rows - places.size();
    for (TColumn& c : data.Columns) {
        auto place = [&](auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            std::vector<T> saved;
            saved.reserve(places.size());
            for (const auto& p : places)
                saved.push_back(values[size_t(p.second)]);
            size_t write = rows;
            size_t read = kept;
            for (size_t i = places.size(); i-- > 0;) {
                while (read > size_t(places[i].first))
                    values[--write] = values[--read];
                values[--write] = saved[i];
            }
        };
        switch (c.Def.Type) {
        case TFieldType::Integer:
        case TFieldType::Decimal:
        case TFieldType::DateTime:
            place(c.I64);
            break;
        case TFieldType::Float:
            place(c.F64);
            break;
        case TFieldType::Date:
        case TFieldType::String:
            place(c.I32);
            break;
        case TFieldType::Boolean:
            place(c.B8);
            break;
        }
        // A column without nulls from the first place on stays without: its bits need no move.
        bool nulls = false;
        for (size_t w = size_t(places.front().first) >> 6; w < c.Nulls.size() && !nulls; ++w)
            nulls = c.Nulls[w] != 0;
        if (!nulls)
            continue;
        std::vector<char> savedNull;
        savedNull.reserve(places.size());
        for (const auto& p : places)
            savedNull.push_back(c.IsNull(size_t(p.second)));
        size_t write = rows;
        size_t read = kept;
        for (size_t i = places.size(); i-- > 0;) {
            while (read > size_t(places[i].first)) {
                --read;
                c.SetNullBit(--write, c.IsNull(read));
            }
            c.SetNullBit(--write, savedNull[size_t(i)] != 0);
        }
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
    // What the patch costs follows what changed: the rows it names are kept in short sorted
    // lists, not in flags over the whole list, and the view is changed in place.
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
    const auto contains = [](const std::vector<qint32>& rows, qint32 row) {
        return std::binary_search(rows.begin(), rows.end(), row);
    };
    const auto sortUnique = [](std::vector<qint32>& rows) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    };

    // Source columns by name; a field the source lacks stays as it is.
    std::vector<int> from(data.Columns.size(), -1);
    if (patch.Source) {
        for (size_t col = 0; col < data.Columns.size(); ++col)
            from[col] = patch.Source->FieldIndex(data.Columns[col].Def.Name);
    }
    // Columns whose cells changed in rows that were there before: their indexes go. The cells of
    // added rows go into the indexes with their rows.
    std::vector<char> colChanged(data.Columns.size(), 0);
    auto copyRow = [&](qint32 row, int srcRow, bool added, bool& sortChanged) {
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
                if (!added)
                    colChanged[col] = 1;
                if (sortCol[col])
                    sortChanged = true;
            }
        }
        return any;
    };

    const int oldPosition = AbsolutePosition();
    const qint32 currentRow = CurrentRow();

    // Rows taken out of the view: the removed ones, and the sorted ones whose place may change.
    std::vector<qint32> removed;
    for (int row : patch.Removes)
        if (row >= 0 && row < oldRows)
            removed.push_back(row);
    sortUnique(removed);
    std::vector<qint32> moved;
    std::vector<qint32> changedOld;
    for (const auto& [row, srcRow] : patch.Updates) {
        if (row < 0 || row >= oldRows || contains(removed, row) || !patch.Source || srcRow < 0 ||
            srcRow >= patch.Source->StorageRowCount())
            continue;
        bool sortChanged = false;
        if (copyRow(row, srcRow, false, sortChanged))
            changedOld.push_back(row);
        if (sortChanged)
            moved.push_back(row);
    }
    bool touchedSort = false;
    for (int col : patch.TouchedColumns)
        touchedSort = touchedSort || (col >= 0 && size_t(col) < sortCol.size() && sortCol[size_t(col)]);
    for (int row : patch.Touched) {
        if (row < 0 || row >= oldRows || contains(removed, row))
            continue;
        changedOld.push_back(row);
        if (touchedSort)
            moved.push_back(row);
    }
    sortUnique(moved);
    if (!sorted)
        moved.clear();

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
            bool sortChanged = false;
            copyRow(row, srcRow, true, sortChanged);
            added.push_back(row);
        }
    }

    // Storage without the removed rows; every row number above one of them goes down.
    result.RemovedRows.assign(removed.begin(), removed.end());
    const qint32 removedCount = qint32(removed.size());
    if (removedCount > 0) {
        CompactColumns(data, removed);
        data.Rows -= removedCount;
    }
    for (qint32& row : added)
        row -= removedCount;

    // Added rows where the storage's order puts them: after the last row not above them.
    bool placedInside = false;
    if (!patch.StorageOrder.empty() && !added.empty()) {
        const qint32 keptRows = data.Rows - qint32(added.size());
        const auto less = [&](qint32 a, qint32 b) {
            for (int col : patch.StorageOrder) {
                const qint64 ka = RecordsetSortKey(data, col, a);
                const qint64 kb = RecordsetSortKey(data, col, b);
                if (ka != kb)
                    return ka < kb;
            }
            return false;
        };
        std::vector<std::pair<qint32, qint32>> places;
        for (qint32 row : added) {
            qint32 low = 0;
            qint32 high = keptRows;
            while (low < high) {
                const qint32 mid = low + (high - low) / 2;
                if (less(row, mid))
                    high = mid;
                else
                    low = mid + 1;
            }
            places.emplace_back(low, row);
        }
        std::stable_sort(places.begin(), places.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : less(a.second, b.second);
        });
        // Rows that all go after the kept ones still take the order among themselves: a batch
        // of changes comes in the order of its change numbers, not the storage's.
        bool addedInOrder = true;
        for (size_t i = 0; i < places.size() && addedInOrder; ++i)
            addedInOrder = places[i].second == added[i];
        placedInside = places.front().first < keptRows || !addedInOrder;
        if (placedInside)
            PlaceAddedRows(data, places);
        for (size_t i = 0; i < places.size(); ++i) {
            result.InsertedBefore.push_back(places[i].first);
            added[i] = places[i].first + qint32(i);
        }
    } else {
        for (size_t i = 0; i < added.size(); ++i)
            result.InsertedBefore.push_back(data.Rows - qint32(added.size()));
    }
    const auto newRow = [&](qint32 old) { return qint32(result.NewRow(old)); };
    const bool renumbered = removedCount > 0 || placedInside;

    if (removedCount > 0 || placedInside) {
        // Row numbers moved: the indexes are built again when next used.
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

    // The view, and where the current row is in it afterwards (0: not known yet).
    ++view.Version;
    // A sorted view whose rows all stay where they are (cells changed outside the sort keys, as
    // the durations' tick changes them) is left as it is, its inverse too.
    const bool sortedKept = sorted && removedCount == 0 && added.empty() && moved.empty();
    if (!sortedKept)
        view.InverseValid = false;
    const qint32 current = currentRow >= 0 ? newRow(currentRow) : -1;
    int currentPosition = 0;
    if (sortedKept) {
        currentPosition = oldPosition;
    } else if (view.Identity) {
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            result.Steps.push_back({false, *it + 1});
        for (qint32 row : added)
            result.Steps.push_back({true, row + 1});
        currentPosition = current >= 0 ? current + 1 : 0;
    } else if (!sorted) {
        view.Rebuild(data);
        result.Rebuilt = true;
        currentPosition = current >= 0 ? PositionOfRow(current) : 0;
    } else {
        // Out go the removed and the moved rows; the others keep their order and close up.
        std::vector<qint32> incoming = added;
        std::vector<int> outPositions;
        size_t kept = 0;
        size_t currentKept = size_t(-1);
        for (size_t i = 0; i < view.Rows.size(); ++i) {
            const qint32 r = view.Rows[i];
            const bool isRemoved = removedCount > 0 && contains(removed, r);
            const bool isMoved = !moved.empty() && contains(moved, r);
            if (isRemoved || isMoved) {
                outPositions.push_back(int(i) + 1);
                if (isMoved)
                    incoming.push_back(newRow(r));
            } else {
                if (r == currentRow)
                    currentKept = kept;
                view.Rows[kept++] = renumbered ? newRow(r) : r;
            }
        }
        for (auto it = outPositions.rbegin(); it != outPositions.rend(); ++it)
            result.Steps.push_back({false, *it});
        // The incoming rows merge in from the back, each straight to its final place.
        const TViewOrder order{data, view.SortKeys};
        std::sort(incoming.begin(), incoming.end(), order);
        view.Rows.resize(kept + incoming.size());
        size_t k = kept;
        size_t in = incoming.size();
        size_t outAt = view.Rows.size();
        std::vector<int> inPositions(incoming.size());
        while (in > 0) {
            --outAt;
            if (k > 0 && order(incoming[in - 1], view.Rows[k - 1])) {
                view.Rows[outAt] = view.Rows[--k];
            } else {
                view.Rows[outAt] = incoming[--in];
                inPositions[in] = int(outAt) + 1;
            }
            if (view.Rows[outAt] == current)
                currentPosition = int(outAt) + 1;
        }
        for (int p : inPositions)
            result.Steps.push_back({true, p});
        // The rows before the first incoming one stayed where they closed up to.
        if (currentKept < k)
            currentPosition = int(currentKept) + 1;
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
    const int count = RecordCount();
    if (currentPosition > 0)
        view.Position = currentPosition;
    else if (oldPosition > 0)
        view.Position = std::min(oldPosition, count);
    else
        view.Position = count > 0 ? std::clamp(view.Position, 0, count + 1) : 0;
    return result;
}
