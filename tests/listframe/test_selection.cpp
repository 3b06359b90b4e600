// The multi-selection on its own, over a data set without a frame or a grid: the click rules and
// the anchor, the anchor kept by run across a sort, select-all and ranges through the filter,
// sort and veto, and pruning after a refresh (rows gone, the veto, composite keys, a veto that
// swaps the data set, where the cursor ends).
#include "listframeselection.h"
#include "recordset.h"

#include <gtest/gtest.h>

namespace {

// Runs 1..n: L_ID i, VC_CODE "c<i>", L_ZT i % 3.
std::shared_ptr<TRecordset> Runs(int n, int firstId = 1)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int code = b.AddField("VC_CODE", TFieldType::String);
    const int state = b.AddField("L_ZT", TFieldType::Integer);
    for (int i = firstId; i < firstId + n; ++i) {
        b.AppendRow();
        b.SetInt(id, i);
        b.SetText(code, QStringLiteral("c%1").arg(i));
        b.SetInt(state, i % 3);
    }
    return b.Finish();
}

struct TList
{
    TDataSet ds;
    TNodeKeys keys;
    TCanSelectEvent veto;
    TListFrameSelection selection{[this] { return keys; }, veto};

    explicit TList(int n, QStringList keyFields = {"L_ID"})
    {
        ds.SetRecordset(Runs(n));
        ds.Open();
        keys = {&ds, keyFields, false, true};
    }
    QVariantList Ids() const { return selection.Items().Values(); }
    // Moves to a record, as the grid does before it reports the press, then clicks.
    bool ClickAt(int recNo, TListFrameSelection::TClick click, bool ex = false)
    {
        ds.SetRecNo(recNo);
        return selection.Click(click, ex);
    }
};

QVariantList Ids(std::initializer_list<qint64> ids)
{
    QVariantList out;
    for (qint64 id : ids)
        out << QVariant(id);
    return out;
}

using TClick = TListFrameSelection::TClick;

struct TStep
{
    int recNo;
    TClick click;
};

struct TRuleCase
{
    const char* name;
    bool ex;
    std::vector<TStep> steps;
    QVariantList selected;
    qint64 anchor; // 0: none
};

class SelectionRules : public ::testing::TestWithParam<TRuleCase>
{
};

TEST_P(SelectionRules, ChangeTheSetAndTheAnchor)
{
    const TRuleCase& c = GetParam();
    TList l(12);
    for (const TStep& s : c.steps)
        l.ClickAt(s.recNo, s.click, c.ex);
    EXPECT_EQ(l.Ids(), c.selected);
    EXPECT_EQ(l.selection.AnchorNode(), c.anchor ? QVariant(c.anchor) : QVariant());
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, SelectionRules,
    ::testing::Values(
        TRuleCase{"PlainReplaces", false, {{3, TClick::PlainLeft}, {5, TClick::PlainLeft}},
                  Ids({5}), 5},
        TRuleCase{"PlainTogglesWithEx", true,
                  {{3, TClick::PlainLeft}, {5, TClick::PlainLeft}, {3, TClick::PlainLeft}},
                  Ids({5}), 3},
        TRuleCase{"CtrlTogglesAndAnchors", false,
                  {{3, TClick::CtrlLeft}, {5, TClick::CtrlLeft}, {3, TClick::CtrlLeft}}, Ids({5}),
                  3},
        TRuleCase{"SelectColumnTogglesWithoutAnchoring", false,
                  {{2, TClick::PlainLeft}, {6, TClick::SelectColumn}}, Ids({2, 6}), 2},
        TRuleCase{"ShiftWithoutAnchorOnlyAnchors", false, {{7, TClick::ShiftLeft}}, Ids({}), 7},
        TRuleCase{"ShiftRangesDownwardsBothEndsIn", false,
                  {{10, TClick::PlainLeft}, {4, TClick::ShiftLeft}},
                  Ids({4, 5, 6, 7, 8, 9, 10}), 10},
        TRuleCase{"ShiftAgainRangesFromTheSameAnchor", false,
                  {{10, TClick::PlainLeft}, {4, TClick::ShiftLeft}, {12, TClick::ShiftLeft}},
                  Ids({10, 11, 12}), 10},
        TRuleCase{"OtherButtonUnanchors", false, {{6, TClick::PlainLeft}, {9, TClick::Other}},
                  Ids({6}), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Selection, TheAnchorIsTheRunNotTheRowAcrossASortAndWhenItsRunIsGone)
{
    TList l(10);
    l.ClickAt(3, TClick::PlainLeft); // run 3
    ASSERT_TRUE(l.ds.SetSort("L_ID DESC"));
    // Run 3 is now record 8; run 7 record 4: the range is runs 7..3 in view order.
    EXPECT_TRUE(l.ClickAt(4, TClick::ShiftLeft));
    EXPECT_EQ(l.Ids(), Ids({7, 6, 5, 4, 3}));

    // A refresh without run 3: the range starts at the clicked row, which becomes the anchor.
    l.ds.SetRecordset(Runs(6, 4)); // runs 4..9
    l.ds.Open();
    l.ClickAt(2, TClick::ShiftLeft);
    EXPECT_EQ(l.Ids(), Ids({5}));
    EXPECT_EQ(l.selection.AnchorNode(), QVariant(qint64(5)));
}

TEST(Selection, SelectAllAndRangesTakeWhatTheFilterSortAndVetoLet)
{
    TList l(9);
    l.veto = [](const QVariant& id, bool& can) { can = id.toLongLong() != 5; };
    ASSERT_TRUE(l.ds.SetFilter("L_ZT <> 0")); // runs 3, 6 and 9 filtered out
    ASSERT_TRUE(l.ds.SetSort("L_ID DESC"));
    l.selection.TitleClick();
    // Every row there is, in the record set's own order, without the refused one.
    EXPECT_EQ(l.Ids(), Ids({1, 2, 4, 7, 8}));
    l.selection.TitleClick();
    EXPECT_EQ(l.Ids(), Ids({}));

    // Records 2..4 in view order: 7, 5 (refused), 4.
    l.selection.SelectRange(2, 4);
    EXPECT_EQ(l.Ids(), Ids({7, 4}));
    // A refused row cannot be clicked in or out.
    EXPECT_FALSE(l.ClickAt(3, TClick::SelectColumn));
    EXPECT_EQ(l.Ids(), Ids({7, 4}));
}

TEST(Selection, PruneDropsGoneAndRefusedRunsKeepsTheOrderAndEndsOnTheLastFound)
{
    TList l(10);
    for (qint64 id : {8, 2, 11, 5, 3})
        l.selection.Items().Add(id);
    l.ds.SetRecordset(Runs(6)); // runs 1..6: 8 is gone (11 never was)
    l.ds.Open();
    l.ds.SetRecNo(6);
    l.selection.Prune();
    EXPECT_EQ(l.Ids(), Ids({2, 5, 3}));
    EXPECT_EQ(l.ds.RecNo(), 2); // run 2, the last one a locate from the end found

    // With a veto, each run is current when it is asked, from the last to the first.
    QVariantList asked;
    l.veto = [&](const QVariant& id, bool& can) {
        EXPECT_EQ(l.ds.RecNo(), id.toInt());
        asked << id;
        can = id.toLongLong() != 5;
    };
    l.selection.Prune();
    EXPECT_EQ(asked, Ids({3, 5, 2}));
    EXPECT_EQ(l.Ids(), Ids({2, 3}));

    // Without a key named the set is emptied.
    l.keys.HasLookField = false;
    l.veto = nullptr;
    l.selection.Prune();
    EXPECT_EQ(l.Ids(), Ids({}));
}

TEST(Selection, PruneFindsCompositeKeysIgnoringCaseAndFollowsAVetoThatSwapsTheData)
{
    TList l(6, {"VC_CODE", "L_ID"});
    TDataSet other(Runs(3, 4)); // runs 4..6
    other.Open();
    // Keys as the list read them, the text in other case: still the same runs.
    for (int id : {1, 4, 6})
        l.selection.Items().Add(QVariantList{QStringLiteral("C%1").arg(id), qint64(id)});
    l.veto = [&](const QVariant& id, bool& can) {
        can = true;
        if (id.toList().value(1).toInt() == 6)
            l.keys.DataSet = &other; // the owner swapped the data set while asked
    };
    l.selection.Prune();
    // Run 6 is asked first and kept; 4 and 1 are then looked for in the new data: 1 is gone.
    ASSERT_EQ(l.Ids().size(), 2);
    EXPECT_EQ(l.Ids()[0].toList().value(1).toInt(), 4);
    EXPECT_EQ(l.Ids()[1].toList().value(1).toInt(), 6);
}

} // namespace
