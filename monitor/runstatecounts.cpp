#include "runstatecounts.h"

#include "recordset.h"

#include <algorithm>
#include <vector>

namespace {

const QString kStateField = QStringLiteral("l_zt");

std::vector<int> DistinctUpdatedRows(const TRecordsetPatch& patch)
{
    std::vector<int> rows;
    rows.reserve(patch.Updates.size());
    for (const auto& [row, srcRow] : patch.Updates)
        rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

const TRunStateCounts::TCounts& TRunStateCounts::Of(const std::shared_ptr<const TRecordset>& rs)
{
    if (!rs) {
        FCounts = {};
        FList.reset();
    } else if (!Holds(*rs)) {
        Recount(rs);
    }
    return FCounts;
}

bool TRunStateCounts::Holds(const TRecordset& rs) const
{
    return FList.lock().get() == &rs && FVersion == rs.DataVersion() && rs.Filter().isEmpty();
}

void TRunStateCounts::Recount(const std::shared_ptr<const TRecordset>& rs)
{
    FCounts = {};
    FFollowing = false;
    const int state = rs->FieldIndex(kStateField);
    if (state >= 0) {
        const int n = rs->RecordCount();
        for (int p = 1; p <= n; ++p)
            Move(*rs, rs->RowAt(p), state, +1);
    }
    Held(rs);
}

void TRunStateCounts::BeforePatch(const TRecordset& rs, const TRecordsetPatch& patch)
{
    FFollowing = Holds(rs);
    FBeforePatch = FCounts;
    const int state = rs.FieldIndex(kStateField);
    // Touched cells were written before the patch: their old states are gone.
    if (FFollowing && !patch.Touched.empty() &&
        std::find(patch.TouchedColumns.begin(), patch.TouchedColumns.end(), state) !=
            patch.TouchedColumns.end())
        FFollowing = false;
    if (!FFollowing || state < 0)
        return;
    // A run named twice leaves once; a removed one is not updated.
    std::vector<int> rows = DistinctUpdatedRows(patch);
    rows.insert(rows.end(), patch.Removes.begin(), patch.Removes.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (row >= 0 && row < rs.StorageRowCount())
            Move(rs, row, state, -1);
}

void TRunStateCounts::AfterPatch(const std::shared_ptr<const TRecordset>& rs,
                                 const TRecordsetPatch& patch,
                                 const TRecordsetPatchResult& result)
{
    if (!FFollowing)
        return;
    FFollowing = false;
    if (rs->DataVersion() == FVersion) {
        // Nothing changed (or the patch was not applied): the counts before it stand.
        FCounts = FBeforePatch;
        return;
    }
    const int state = rs->FieldIndex(kStateField);
    if (state >= 0) {
        // Read back from the list itself: what the patch copied, as it copied it.
        for (int row : DistinctUpdatedRows(patch)) {
            const int now = result.NewRow(row);
            if (now >= 0)
                Move(*rs, now, state, +1);
        }
        // The k-th added row (in storage order) went in before row InsertedBefore[k] of the
        // rows that were there.
        for (size_t k = 0; k < result.InsertedBefore.size(); ++k)
            Move(*rs, result.InsertedBefore[k] + int(k), state, +1);
    }
    Held(rs);
}

void TRunStateCounts::StatesKept(const std::shared_ptr<const TRecordset>& rs, bool heldBefore)
{
    if (heldBefore && rs)
        Held(rs);
}

void TRunStateCounts::Move(const TRecordset& rs, int row, int stateCol, int by)
{
    if (rs.IsNullAt(row, stateCol))
        return;
    switch (rs.IntAt(row, stateCol)) {
    case 0:
        FCounts.Running += by;
        break;
    case 1:
        FCounts.Succeeded += by;
        break;
    case 2:
        FCounts.Failed += by;
        break;
    default:
        break;
    }
}

void TRunStateCounts::Held(const std::shared_ptr<const TRecordset>& rs)
{
    // Counts of a filtered view would not follow the filter when it goes.
    if (!rs->Filter().isEmpty()) {
        FList.reset();
        return;
    }
    FList = rs;
    FVersion = rs->DataVersion();
}
