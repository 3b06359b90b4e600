#pragma once
// TRunStateCounts: the runs of a list by state: how many in each, as the status bar shows them
// (正在执行, 执行成功, 执行失败, 疑似中断, 超时), and which rows are running (正在执行 and 超时: a
// run 疑似中断 stopped at its last report), whose durations tick with the clock.
// Found by one pass over the whole list when a list is loaded; after that a patch of the feed
// moves them by the runs it changes, adds and removes, so that an update and a tick cost what
// changed and what runs, not the length of the list. No widgets.
//
// Both hold one record set as it stood when they were last made or followed (its data version);
// any change they did not follow or another record set makes them pass over the list again. The
// counts are of the view, so a filter on it counts again too; the running rows are storage rows,
// the filter's hidden ones among them (they show again when it goes). A sort changes neither.
#include <memory>
#include <vector>
#include <QtGlobal>

class TRecordset;
struct TRecordsetPatch;
struct TRecordsetPatchResult;

class TRunStateCounts
{
public:
    struct TCounts
    {
        int Running = 0;   // state 0
        int Succeeded = 0; // state 1
        int Failed = 0;    // state 2
        int Suspect = 0;   // shown 3 (疑似中断: its engine is lost)
        int Late = 0;      // shown 4 (超时)
        friend bool operator==(const TCounts&, const TCounts&) = default;
    };

    // The counts of the runs in the view of `rs`, counted again only when they do not hold it.
    const TCounts& Of(const std::shared_ptr<const TRecordset>& rs);
    // Whether the counts are those of `rs` as it stands, without counting again.
    bool Holds(const TRecordset& rs) const;
    // Counts every run in the view of `rs`.
    void Recount(const std::shared_ptr<const TRecordset>& rs);

    // The storage rows of `rs` whose runs are running, ascending; found again by a pass over
    // the storage only when they do not hold it.
    const std::vector<int>& RunningRows(const std::shared_ptr<const TRecordset>& rs);
    // Whether the running rows are those of `rs` as it stands, without a pass.
    bool HoldsRunning(const TRecordset& rs) const;

    // Around a patch of `rs`: before it, the runs it updates or removes leave their states; after
    // it, the updated ones count in the states they have now and the added ones in theirs, and
    // the running rows are numbered as the patch left the storage. The cells of the rows it
    // names as touched may be written between the two, before the patch; when the state is one
    // of the touched columns, or they did not hold `rs` before the patch, the counts and the
    // running rows are made again at their next read.
    void BeforePatch(const TRecordset& rs, const TRecordsetPatch& patch);
    void AfterPatch(const std::shared_ptr<const TRecordset>& rs, const TRecordsetPatch& patch,
                    const TRecordsetPatchResult& result);

    const TCounts& Counts() const { return FCounts; }

private:
    void Move(const TRecordset& rs, int row, int stateCol, int by);
    void Held(const std::shared_ptr<const TRecordset>& rs);
    void FollowRunning(const TRecordset& rs, const std::vector<int>& updated,
                       const TRecordsetPatchResult& result);

    TCounts FCounts;
    std::weak_ptr<const TRecordset> FList;
    quint64 FVersion = 0;
    bool FFollowing = false; // between BeforePatch and AfterPatch of a list the counts held
    TCounts FBeforePatch;

    std::vector<int> FRunning;
    std::weak_ptr<const TRecordset> FRunningList;
    quint64 FRunningVersion = 0;
    bool FRunningFollowing = false; // the same for the running rows
};
