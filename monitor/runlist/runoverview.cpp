/*
 * Keeps a matrix of account sets by days in one flat vector, each cell describing its latest run.
 * Reset fixes the size and empties the cells, so it has to come before Load or Apply. Both pass
 * their rows to Take, which finds the cell, decides whether the row counts and fills it. Take sets
 * the state through SetState, so the failure totals per account set and per day stay in step with
 * the cells.
 */
#include "runoverview.h"
#include "runlistfields.h"

#include <algorithm>

QDate TRunOverview::FirstShownDay(QDate begin, QDate end)
{
    // daysTo leaves out the first day: a difference of 730 is 731 days and still fits, while 731
    // moves the start to end minus 730.
    if (begin.isValid() && end.isValid() && begin.daysTo(end) >= MaxDays)
        return end.addDays(-(MaxDays - 1));
    return begin;
}

void TRunOverview::Reset(const QList<qint64>& sets, const QStringList& names, QDate begin,
                         QDate end)
{
    FSets.assign(sets.cbegin(), sets.cend());
    FNames = names;
    // Both ends count, so the 3rd to the 5th gives 3; a begin after the end gives 0 and a matrix
    // without cells.
    FRangeDays = begin.isValid() && end.isValid() ? std::max<qint64>(begin.daysTo(end) + 1, 0) : 0;
    FBegin = FirstShownDay(begin, end);
    FDays = int(std::min<qint64>(FRangeDays, MaxDays));
    FCells.assign(FSets.size() * size_t(FDays), TOverviewCell());
    FFailedDays.assign(FSets.size(), 0);
    FFailedSets.assign(size_t(FDays), 0);
    FIndex.clear();
    for (size_t i = 0; i < FSets.size(); ++i)
        FIndex.emplace_back(FSets[i], int(i));
    std::sort(FIndex.begin(), FIndex.end());
}

int TRunOverview::SetIndex(qint64 id) const
{
    // Row -1 sorts before every real row, so the search lands on the first pair with this id, if
    // there is one.
    const auto it = std::lower_bound(FIndex.cbegin(), FIndex.cend(), std::make_pair(id, -1));
    return it != FIndex.cend() && it->first == id ? it->second : -1;
}

void TRunOverview::SetState(int set, int day, int state)
{
    TOverviewCell& cell = FCells[size_t(set) * size_t(FDays) + size_t(day)];
    const bool wasFailed = cell.State == 2, isFailed = state == 2;
    cell.State = state;
    // The totals move only when a cell enters or leaves state 2: 0 to 2 adds one, 2 to 1 takes one
    // off, 2 to 2 changes nothing.
    if (wasFailed != isFailed) {
        const int step = isFailed ? 1 : -1;
        FFailedDays[size_t(set)] += step;
        FFailedSets[size_t(day)] += step;
    }
}

bool TRunOverview::Take(const TRecordset& rs, int row, bool answerRow)
{
    const int idCol = rs.FieldIndex(runfields::kId), setCol = rs.FieldIndex(runfields::kAccountSet),
              dayCol = rs.FieldIndex(runfields::kBusinessDate),
              stateCol = rs.FieldIndex(runfields::kState);
    if (idCol < 0 || setCol < 0 || dayCol < 0 || stateCol < 0 || rs.IsNullAt(row, idCol) ||
        rs.IsNullAt(row, setCol) || rs.IsNullAt(row, dayCol))
        return false;
    const int set = SetIndex(rs.IntAt(row, setCol));
    const qint64 day = FBegin.isValid() ? FBegin.daysTo(rs.DateAt(row, dayCol)) : -1;
    if (set < 0 || day < 0 || day >= FDays)
        return false;
    TOverviewCell& cell = FCells[size_t(set) * size_t(FDays) + size_t(day)];
    const qint64 id = rs.IntAt(row, idCol);
    // An answer row brings its cell's total, or 1 without a count column. A feed row is compared
    // by id: with latest run 7, run 9 raises the count, run 7 only refreshes the fields and run 5
    // is ignored.
    if (answerRow) {
        const int countCol = rs.FieldIndex(runfields::kCount);
        cell.Count = countCol >= 0 ? int(rs.IntAt(row, countCol)) : 1;
    } else if (id > cell.LatestId) {
        ++cell.Count; // a run new to the cell; an older one changing leaves the cell as it is
    } else if (id < cell.LatestId) {
        return false;
    }
    cell.LatestId = id;
    const auto text = [&](const char* field) {
        const int c = rs.FieldIndex(field);
        return c >= 0 && !rs.IsNullAt(row, c) ? rs.TextAt(row, c) : QString();
    };
    const auto time = [&](const char* field) {
        const int c = rs.FieldIndex(field);
        return c >= 0 && !rs.IsNullAt(row, c) ? rs.DateTimeAt(row, c) : QDateTime();
    };
    cell.Start = time(runfields::kStarted);
    cell.Last = time(runfields::kLastExecuted);
    cell.Step = text(runfields::kStep);
    cell.Maker = text(runfields::kMakerName);
    SetState(set, int(day), rs.IsNullAt(row, stateCol) ? TOverviewCell::NoRun
                                                       : int(rs.IntAt(row, stateCol)));
    FChanged.emplace_back(set, int(day));
    return true;
}

void TRunOverview::Load(const TRecordset& answer)
{
    for (int row = 0; row < answer.StorageRowCount(); ++row)
        Take(answer, row, true);
    FChanged.clear();
}

// A cell that two rows changed is listed twice.
std::vector<std::pair<int, int>> TRunOverview::Apply(const TRecordset& runs)
{
    FChanged.clear();
    for (int row = 0; row < runs.StorageRowCount(); ++row)
        Take(runs, row, false);
    std::vector<std::pair<int, int>> changed;
    changed.swap(FChanged);
    return changed;
}
