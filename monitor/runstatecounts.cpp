#include "runstatecounts.h"

#include "recordset.h"
#include "runlistfields.h"

#include <algorithm>
#include <vector>

namespace {

const QString kStateField = runfields::kState;

bool IsRunning(const TRecordset& rs, int row, int stateCol)
{
    if (rs.IsNullAt(row, stateCol))
        return false;
    const qint64 state = rs.IntAt(row, stateCol);
    return state == 0 || state == 4;
}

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

const std::vector<int>& TRunStateCounts::RunningRows(const std::shared_ptr<const TRecordset>& rs)
{
    if (!rs) {
        FRunning.clear();
        FRunningList.reset();
    } else if (!HoldsRunning(*rs)) {
        FRunning.clear();
        FRunningFollowing = false;
        const int state = rs->FieldIndex(kStateField);
        if (state >= 0)
            for (int row = 0; row < rs->StorageRowCount(); ++row)
                if (IsRunning(*rs, row, state))
                    FRunning.push_back(row);
        FRunningList = rs;
        FRunningVersion = rs->DataVersion();
    }
    return FRunning;
}

bool TRunStateCounts::HoldsRunning(const TRecordset& rs) const
{
    return FRunningList.lock().get() == &rs && FRunningVersion == rs.DataVersion();
}

void TRunStateCounts::BeforePatch(const TRecordset& rs, const TRecordsetPatch& patch)
{
    FFollowing = Holds(rs);
    FRunningFollowing = HoldsRunning(rs);
    FBeforePatch = FCounts;
    const int state = rs.FieldIndex(kStateField);
    // Touched cells are written outside the patch: their old states are gone.
    if (!patch.Touched.empty() &&
        std::find(patch.TouchedColumns.begin(), patch.TouchedColumns.end(), state) !=
            patch.TouchedColumns.end())
        FFollowing = FRunningFollowing = false;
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
    const bool counts = FFollowing;
    const bool running = FRunningFollowing;
    FFollowing = FRunningFollowing = false;
    if (!counts && !running)
        return;
    const std::vector<int> updated = DistinctUpdatedRows(patch);
    const int state = rs->FieldIndex(kStateField);
    if (running) {
        if (rs->DataVersion() != FRunningVersion)
            FollowRunning(*rs, updated, result);
        FRunningVersion = rs->DataVersion();
    }
    if (!counts)
        return;
    if (rs->DataVersion() == FVersion) {
        // Nothing changed (or the patch was not applied): the counts before it stand.
        FCounts = FBeforePatch;
        return;
    }
    if (state >= 0) {
        // Read back from the list itself: what the patch copied, as it copied it.
        for (int row : updated) {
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

void TRunStateCounts::FollowRunning(const TRecordset& rs, const std::vector<int>& updated,
                                    const TRecordsetPatchResult& result)
{
    const int state = rs.FieldIndex(kStateField);
    std::vector<int> now;
    now.reserve(FRunning.size() + updated.size() + result.InsertedBefore.size());
    // The rows the patch did not update kept their states; removals and rows placed inside
    // renumbered them (a removed one has no number now).
    for (int row : FRunning) {
        if (std::binary_search(updated.begin(), updated.end(), row))
            continue;
        const int n = result.NewRow(row);
        if (n >= 0)
            now.push_back(n);
    }
    if (state >= 0) {
        // The updated and the added ones run if their states say so now.
        for (int row : updated) {
            const int n = result.NewRow(row);
            if (n >= 0 && n < rs.StorageRowCount() && IsRunning(rs, n, state))
                now.push_back(n);
        }
        for (size_t k = 0; k < result.InsertedBefore.size(); ++k) {
            const int n = result.InsertedBefore[k] + int(k);
            if (IsRunning(rs, n, state))
                now.push_back(n);
        }
    }
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    FRunning = std::move(now);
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
    case 3:
        FCounts.Suspect += by;
        break;
    case 4:
        FCounts.Late += by;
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
