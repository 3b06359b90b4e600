// The state counts of the status bar and the running rows whose durations tick, kept from the
// runs a patch changes, adds and removes: after every kind of patch they equal a count and a
// search over the list, and they followed the patch instead of passing over the list again. No screen: the record sets are real, the window's test walks the same
// changes on the server.
#include "recordset.h"
#include "runstatecounts.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

using TCounts = TRunStateCounts::TCounts;
constexpr int kNull = -1;

// Runs (id, account set, state) in the list's order: account set, id. kNull: no state.
std::shared_ptr<TRecordset> Runs(const std::vector<std::array<int, 3>>& rows)
{
    TRecordsetBuilder b;
    const int id = b.AddField(QStringLiteral("l_id"), TFieldType::Integer);
    const int set = b.AddField(QStringLiteral("l_ztbh"), TFieldType::Integer);
    const int state = b.AddField(QStringLiteral("l_zt"), TFieldType::Integer);
    for (const auto& r : rows) {
        b.AppendRow();
        b.SetInt(id, r[0]);
        b.SetInt(set, r[1]);
        if (r[2] != kNull)
            b.SetInt(state, r[2]);
    }
    return b.Finish();
}

// What the status bar must show: the runs in the view, counted one by one.
TCounts CountOver(const TRecordset& rs)
{
    TCounts c;
    const int state = rs.FieldIndex(QStringLiteral("l_zt"));
    for (int p = 1; p <= rs.RecordCount(); ++p) {
        const int row = rs.RowAt(p);
        if (rs.IsNullAt(row, state))
            continue;
        const qint64 s = rs.IntAt(row, state);
        c.Running += s == 0;
        c.Succeeded += s == 1;
        c.Failed += s == 2;
    }
    return c;
}

// The rows whose durations must tick: every running run in storage, hidden by a filter or not.
std::vector<int> RunningOver(const TRecordset& rs)
{
    std::vector<int> rows;
    const int state = rs.FieldIndex(QStringLiteral("l_zt"));
    for (int row = 0; row < rs.StorageRowCount(); ++row)
        if (!rs.IsNullAt(row, state) && rs.IntAt(row, state) == 0)
            rows.push_back(row);
    return rows;
}

std::string Text(const TCounts& c)
{
    return std::to_string(c.Running) + "/" + std::to_string(c.Succeeded) + "/" +
           std::to_string(c.Failed);
}

const std::vector<std::array<int, 3>> kList{
    {1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {4, 2, 1}, {5, 2, 0}, {6, 2, kNull}, {7, 3, 1}, {8, 3, 7},
};

TEST(RunStateCounts, EachKindOfPatchIsFollowedAndEqualsACountAndTheRunningRowsOfTheList)
{
    struct TCase
    {
        const char* name;
        std::vector<std::array<int, 3>> source; // rows of the batch
        std::vector<std::pair<int, int>> updates;
        std::vector<int> appends;
        std::vector<int> removes;
        const char* sort = "";
    };
    const TCase cases[] = {
        {"a running run finishes", {{1, 1, 1}}, {{0, 0}}, {}, {}},
        {"a running run fails, another steps", {{1, 1, 2}, {5, 2, 0}}, {{0, 0}, {4, 1}}, {}, {}},
        {"new runs, placed inside and at the end", {{9, 1, 0}, {10, 2, 2}, {11, 9, 1}},
         {}, {0, 1, 2}, {}},
        {"runs leave the list", {}, {}, {}, {0, 2, 7}},
        {"a run's account set changes with its state", {{4, 3, 2}}, {{3, 0}}, {}, {}},
        {"a run named twice in one batch", {{1, 1, 1}, {1, 1, 2}}, {{0, 0}, {0, 1}}, {}, {}},
        {"a run updated and removed in one batch", {{2, 1, 0}}, {{1, 0}}, {}, {1}},
        {"states to none, and out of none and an unknown one", {{2, 1, kNull}, {6, 2, 0}, {8, 3, 2}},
         {{1, 0}, {5, 1}, {7, 2}}, {}, {}},
        {"everything at once, sorted by state",
         {{1, 1, 2}, {12, 1, 0}, {13, 3, 1}}, {{0, 0}}, {1, 2}, {3, 6}, "l_zt DESC"},
        {"a batch that changes nothing", {{2, 1, 1}}, {{1, 0}}, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rs = Runs(kList);
        if (*c.sort) {
            ASSERT_TRUE(rs->SetSort(QString::fromLatin1(c.sort)));
        }
        auto src = Runs(c.source);
        TRunStateCounts counts;
        ASSERT_EQ(Text(counts.Of(rs)), Text(CountOver(*rs)));
        ASSERT_EQ(counts.RunningRows(rs), RunningOver(*rs));
        TRecordsetPatch patch;
        patch.Source = src.get();
        patch.Updates = c.updates;
        patch.Appends = c.appends;
        patch.Removes = c.removes;
        patch.StorageOrder = {rs->FieldIndex(QStringLiteral("l_ztbh")),
                              rs->FieldIndex(QStringLiteral("l_id"))};
        counts.BeforePatch(*rs, patch);
        const TRecordsetPatchResult result = rs->Patch(patch);
        counts.AfterPatch(rs, patch, result);
        EXPECT_TRUE(counts.Holds(*rs)) << "counted the list again instead of following";
        EXPECT_EQ(Text(counts.Counts()), Text(CountOver(*rs)));
        EXPECT_TRUE(counts.HoldsRunning(*rs)) << "searched the list again instead of following";
        EXPECT_EQ(counts.RunningRows(rs), RunningOver(*rs));
    }
}

TEST(RunStateCounts, ChangesTheyDidNotFollowAFilterOrAnotherListAreCountedAgain)
{
    auto rs = Runs(kList);
    TRunStateCounts counts;
    ASSERT_EQ(Text(counts.Of(rs)), "2/3/1");
    const int state = rs->FieldIndex(QStringLiteral("l_zt"));

    // A cell written outside a patch.
    ASSERT_TRUE(rs->SetIntAt(1, state, 2));
    EXPECT_FALSE(counts.Holds(*rs));
    EXPECT_EQ(Text(counts.Of(rs)), "2/2/2");

    // Cells of the state written before a patch that names them (touched): not followed.
    TRecordsetPatch touched;
    ASSERT_TRUE(rs->SetIntAt(0, state, 1));
    touched.Touched = {0};
    touched.TouchedColumns = {state};
    counts.BeforePatch(*rs, touched);
    counts.AfterPatch(rs, touched, rs->Patch(touched));
    EXPECT_EQ(Text(counts.Of(rs)), "1/3/2");

    // The durations' tick: the running rows' cells of another column written between the two
    // halves of the patch; the counts and the running rows still hold the list.
    const int set = rs->FieldIndex(QStringLiteral("l_ztbh"));
    ASSERT_EQ(counts.RunningRows(rs), RunningOver(*rs));
    TRecordsetPatch tick;
    tick.Touched = counts.RunningRows(rs);
    tick.TouchedColumns = {set};
    counts.BeforePatch(*rs, tick);
    for (int row : tick.Touched)
        ASSERT_TRUE(rs->SetIntAt(row, set, 5));
    counts.AfterPatch(rs, tick, rs->Patch(tick));
    EXPECT_TRUE(counts.Holds(*rs));
    EXPECT_TRUE(counts.HoldsRunning(*rs));
    EXPECT_EQ(counts.RunningRows(rs), RunningOver(*rs));

    // A filter counts what it shows; without it again the whole list. The running rows it hides
    // still tick, to show the time they have taken when it goes.
    ASSERT_TRUE(rs->SetFilter(QStringLiteral("l_ztbh = 1")));
    EXPECT_TRUE(counts.HoldsRunning(*rs));
    EXPECT_EQ(Text(counts.Of(rs)), Text(CountOver(*rs)));
    EXPECT_EQ(Text(counts.Of(rs)), "0/1/2");
    EXPECT_EQ(counts.RunningRows(rs), RunningOver(*rs));
    EXPECT_EQ(counts.RunningRows(rs).size(), 1u);
    ASSERT_TRUE(rs->SetFilter(QString()));
    EXPECT_EQ(Text(counts.Of(rs)), "1/3/2");

    // The running rows, after changes they did not follow: found again.
    ASSERT_TRUE(rs->SetIntAt(1, state, 0));
    EXPECT_FALSE(counts.HoldsRunning(*rs));
    EXPECT_EQ(counts.RunningRows(rs), RunningOver(*rs));
    TRecordsetPatch stateTouched;
    stateTouched.Touched = {1};
    stateTouched.TouchedColumns = {state};
    counts.BeforePatch(*rs, stateTouched);
    ASSERT_TRUE(rs->SetIntAt(1, state, 2));
    counts.AfterPatch(rs, stateTouched, rs->Patch(stateTouched));
    EXPECT_EQ(counts.RunningRows(rs), RunningOver(*rs));
    EXPECT_EQ(Text(counts.Of(rs)), "1/3/2");

    // A sort leaves them as they are.
    ASSERT_TRUE(rs->SetSort(QStringLiteral("l_zt")));
    EXPECT_TRUE(counts.Holds(*rs));
    EXPECT_TRUE(counts.HoldsRunning(*rs));
    EXPECT_EQ(Text(counts.Of(rs)), "1/3/2");

    // Another list, even one of the same version at the same place, is counted anew.
    auto other = Runs({{1, 1, 0}});
    EXPECT_FALSE(counts.Holds(*other));
    EXPECT_EQ(Text(counts.Of(other)), "1/0/0");
    EXPECT_FALSE(counts.HoldsRunning(*other));
    EXPECT_EQ(counts.RunningRows(other), std::vector<int>{0});
    EXPECT_EQ(Text(counts.Of(nullptr)), "0/0/0");
    EXPECT_TRUE(counts.RunningRows(nullptr).empty());
}

} // namespace
