#pragma once
// TRunOverview: the account sets × business dates of the overview, each cell the latest run of
// that account set and day and the number of runs, with the failed days of each account set and
// the failed account sets of each day. Filled from the answer of PXLM_overview and kept up to
// date from the runs of the feed of changes; no widgets.
#include "recordset.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

struct TOverviewCell
{
    static constexpr int NoRun = -1;
    int State = NoRun; // the latest run's l_zt: 0 running, 1 succeeded, 2 failed
    int Count = 0;     // runs of the day
    qint64 LatestId = 0;
    QDateTime Start, Last;
    QString Step, Maker; // vc_zxbz, vc_zzr
};

class TRunOverview
{
public:
    // Days a matrix holds at most (two years, a leap day among them), one column each: a longer
    // range keeps its last days, the latest business dates being the ones still worked on.
    static constexpr int MaxDays = 731;
    // The first day a matrix of the range from `begin` to `end` shows: `begin`, or the first of
    // the last MaxDays days of a longer range.
    static QDate FirstShownDay(QDate begin, QDate end);

    // An empty matrix of `sets` (ids, shown in this order; names as given) and the days from
    // `begin` to `end` (none when begin is after end), at most the last MaxDays of them.
    void Reset(const QList<qint64>& sets, const QStringList& names, QDate begin, QDate end);
    // The days of the range given to Reset; more than DayCount when the range was cut.
    qint64 RangeDays() const { return FRangeDays; }
    bool IsCut() const { return FRangeDays > FDays; }
    // The rows of PXLM_overview; rows of account sets or days outside the matrix are skipped.
    void Load(const TRecordset& answer);
    // Changed runs (the fields of the run list: l_id, l_ztbh, d_ywrq, l_zt, ...): a run newer than
    // its cell's latest one is counted and becomes the latest, the latest run itself is updated.
    // Gives the (set, day) of every cell that changed.
    std::vector<std::pair<int, int>> Apply(const TRecordset& runs);

    int SetCount() const { return int(FSets.size()); }
    int DayCount() const { return FDays; }
    qint64 SetId(int set) const { return FSets[size_t(set)]; }
    QString SetName(int set) const { return FNames.value(set); }
    QDate Day(int day) const { return FBegin.addDays(day); }
    const TOverviewCell& Cell(int set, int day) const
    {
        return FCells[size_t(set) * size_t(FDays) + size_t(day)];
    }
    int FailedDays(int set) const { return FFailedDays[size_t(set)]; }
    int FailedSets(int day) const { return FFailedSets[size_t(day)]; }
    int SetIndex(qint64 id) const;

private:
    // Applies one run's fields to its cell; true when the cell changed.
    bool Take(const TRecordset& rs, int row, bool answerRow);
    void SetState(int set, int day, int state);

    std::vector<qint64> FSets;
    QStringList FNames;
    QDate FBegin;
    int FDays = 0;
    qint64 FRangeDays = 0;
    std::vector<TOverviewCell> FCells;
    std::vector<int> FFailedDays, FFailedSets;
    std::vector<std::pair<qint64, int>> FIndex; // set id → row, sorted by id
    std::vector<std::pair<int, int>> FChanged;
};
