#pragma once
// TRunStateCounts: the runs of a list by state, as the status bar shows them (正在执行, 执行成功,
// 执行失败). Counted over the whole list when a list is loaded; after that a patch of the feed
// moves them by the runs it changes, adds and removes, so that an update costs what changed and
// not the length of the list. No widgets.
//
// The counts hold one record set as it stood when they were last made or followed (its data
// version); any change they did not follow, a filter on the view or another record set makes
// them count again in full. A sort does not change them.
#include <memory>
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
        friend bool operator==(const TCounts&, const TCounts&) = default;
    };

    // The counts of the runs in the view of `rs`, counted again only when they do not hold it.
    const TCounts& Of(const std::shared_ptr<const TRecordset>& rs);
    // Whether the counts are those of `rs` as it stands, without counting again.
    bool Holds(const TRecordset& rs) const;
    // Counts every run in the view of `rs`.
    void Recount(const std::shared_ptr<const TRecordset>& rs);

    // Around a patch of `rs`: before it, the runs it updates or removes leave their states; after
    // it, the updated ones count in the states they have now and the added ones in theirs. Counts
    // that did not hold `rs` before the patch are counted again at the next Of.
    void BeforePatch(const TRecordset& rs, const TRecordsetPatch& patch);
    void AfterPatch(const std::shared_ptr<const TRecordset>& rs, const TRecordsetPatch& patch,
                    const TRecordsetPatchResult& result);
    // A change of `rs` that left every run's state as it was (the durations' tick): counts that
    // held it before still hold it.
    void StatesKept(const std::shared_ptr<const TRecordset>& rs, bool heldBefore);

    const TCounts& Counts() const { return FCounts; }

private:
    void Move(const TRecordset& rs, int row, int stateCol, int by);
    void Held(const std::shared_ptr<const TRecordset>& rs);

    TCounts FCounts;
    std::weak_ptr<const TRecordset> FList;
    quint64 FVersion = 0;
    bool FFollowing = false; // between BeforePatch and AfterPatch of a list the counts held
    TCounts FBeforePatch;
};
