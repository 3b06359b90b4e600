// Multi-select mode driven with real mouse events on the grid: plain, Ctrl, Shift and right
// clicks, the "_Select" column and its title, the owner's veto, pruning on refresh, and the
// commands' first selected id.
#include "listframefixture.h"

#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

constexpr int kSelectCol = 0; // "_Select" goes to index 0
constexpr int kIdCol = 1;     // L_ID
constexpr int kIndicator = -1;

// The anchor as a node id; -1 for none.
QVariant Anchor(int id)
{
    return id < 0 ? QVariant() : QVariant(qint64(id));
}

struct TClick
{
    int recNo;
    int column;
    Qt::MouseButton button = Qt::LeftButton;
    Qt::KeyboardModifiers mods = {};
};

struct ClickCase
{
    const char* name;
    bool multiSelectEx;
    std::vector<TClick> clicks;
    QVariantList selected; // after the clicks; the cursor starts on record 1 (selected)
    int anchor;            // the anchor run's id (ids are record numbers here), -1 for none
};

class ClickRulesTest : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(ClickRulesTest, ChangeTheSelectionAsTheRulesSay)
{
    const ClickCase& c = GetParam();
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.Load(RunRows(20));
    o.frame.SetMultiSelect(true);
    o.frame.SetMultiSelectEx(c.multiSelectEx);
    o.frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
    for (const TClick& click : c.clicks)
        o.Click(click.recNo, click.column, click.button, click.mods);
    EXPECT_EQ(o.Selected(), c.selected);
    EXPECT_EQ(o.frame.AnchorNode(), Anchor(c.anchor));
}

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickRulesTest,
    ::testing::Values(
        ClickCase{"PlainClickReplaces", false, {{5, kIdCol}}, Ids({5}), 5},
        ClickCase{"PlainClickTwiceKeepsIt", false, {{5, kIdCol}, {5, kIdCol}}, Ids({5}), 5},
        ClickCase{"PlainClickTogglesWithEx", true, {{5, kIdCol}, {5, kIdCol}}, Ids({1}), 5},
        ClickCase{"PlainClickAddsWithEx", true, {{5, kIdCol}, {8, kIdCol}}, Ids({1, 5, 8}), 8},
        ClickCase{"CtrlClickToggles",
                  false,
                  {{3, kIdCol, Qt::LeftButton, kCtrl}, {1, kIdCol, Qt::LeftButton, kCtrl}},
                  Ids({3}),
                  1},
        ClickCase{"CtrlAltIsAPlainClick",
                  false,
                  {{3, kIdCol, Qt::LeftButton, kCtrl | Qt::AltModifier}},
                  Ids({3}),
                  3},
        ClickCase{"SelectColumnTogglesWithoutAnchor", false, {{4, kSelectCol}}, Ids({1, 4}), -1},
        ClickCase{"RightClickOnSelectToggles",
                  false,
                  {{4, kSelectCol, Qt::RightButton}, {1, kSelectCol, Qt::RightButton}},
                  Ids({4}),
                  -1},
        ClickCase{"RightClickElsewhereUnsetsAnchor",
                  false,
                  {{6, kIdCol}, {9, kIdCol, Qt::RightButton}},
                  Ids({6}),
                  -1},
        ClickCase{"ShiftWithoutAnchorOnlySetsIt",
                  false,
                  {{7, kIdCol, Qt::RightButton}, {7, kIdCol, Qt::LeftButton, kShift}},
                  Ids({1}),
                  7},
        ClickCase{"ShiftRangeUpwards",
                  false,
                  {{10, kIdCol}, {4, kIdCol, Qt::LeftButton, kShift}},
                  IdRange(4, 10),
                  10},
        ClickCase{"ShiftExtendsFromTheSameAnchor",
                  false,
                  {{10, kIdCol},
                   {4, kIdCol, Qt::LeftButton, kShift},
                   {12, kIdCol, Qt::LeftButton, kShift | kCtrl}},
                  IdRange(10, 12),
                  10},
        // The indicator is a click on the row without a column.
        ClickCase{"IndicatorPlainClickReplaces", false, {{5, kIndicator}}, Ids({5}), 5},
        ClickCase{"IndicatorCtrlClickToggles",
                  false,
                  {{5, kIndicator, Qt::LeftButton, kCtrl}, {1, kIndicator, Qt::LeftButton, kCtrl}},
                  Ids({5}),
                  1},
        ClickCase{"IndicatorShiftClickExtends",
                  false,
                  {{3, kIdCol}, {6, kIndicator, Qt::LeftButton, kShift}},
                  IdRange(3, 6),
                  3}),
    [](const auto& info) { return std::string(info.param.name); });

struct MultiFixture : ::testing::Test
{
    TFrameOwner o;
    void SetUp() override
    {
        o.frame.SetLookField("L_ID");
        o.Load(RunRows(20));
        o.frame.SetMultiSelect(true);
        o.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
    }
    void ClickSelectTitle()
    {
        QHeaderView* titles = o.Grid()->horizontalHeader();
        QTest::mouseClick(
            titles->viewport(), Qt::LeftButton, {},
            QPoint(titles->sectionViewportPosition(kSelectCol) + 5, titles->height() / 2));
    }
};

TEST(MultiSelect, TurningOnSelectsTheCurrentRowAndAddsTheColumn)
{
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.Load(RunRows(5));
    o.ds.SetRecNo(3);
    o.Grid()->SetFrozenCols(2);
    o.frame.SetMultiSelect(true);
    EXPECT_TRUE(o.frame.GetMultiSelect());
    EXPECT_EQ(o.Selected(), Ids({3}));
    TColumnEh* column = o.frame.FindColumn("_Select", false);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->Index(), 0);
    EXPECT_EQ(column->Title()->Caption(), "选择");
    EXPECT_TRUE(column->Checkboxes());
    EXPECT_EQ(column->Width(), 30 * ScreenPixelsPerInch() / 96);
    EXPECT_EQ(o.Grid()->FrozenCols(), 3);

    o.frame.SetMultiSelect(false);
    EXPECT_EQ(o.frame.Selection(), nullptr);
    EXPECT_EQ(o.frame.FindColumn("_Select", false), nullptr);
    EXPECT_EQ(o.Grid()->FrozenCols(), 2);
    EXPECT_FALSE(bool(o.Grid()->OnMouseDown));
}

TEST(MultiSelect, TurningOnOverAnEmptyListGivesAnEmptySet)
{
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.Load({});
    o.frame.SetMultiSelect(true);
    ASSERT_NE(o.frame.Selection(), nullptr);
    EXPECT_EQ(o.frame.Selection()->Count(), 0);
}

TEST_F(MultiFixture, SelectTitleClearsThenSelectsEveryAllowedRow)
{
    o.frame.OnCanSelect = [](const QVariant& id, bool& can) { can = id.toInt() % 5 != 0; };
    ClickSelectTitle();
    EXPECT_TRUE(o.Selected().isEmpty());
    ClickSelectTitle();
    EXPECT_EQ(o.Selected().size(), 16);
    EXPECT_FALSE(o.Selected().contains(QVariant(qint64(5))));
    EXPECT_TRUE(o.frame.AnchorNode().isNull());
}

TEST_F(MultiFixture, RefusedRowsCannotBeClickedInOrOut)
{
    o.frame.OnCanSelect = [](const QVariant& id, bool& can) { can = id.toInt() != 4; };
    o.Click(4, kSelectCol);
    o.Click(4, kIdCol, Qt::LeftButton, Qt::ControlModifier);
    o.Click(4, kIdCol);
    EXPECT_EQ(o.Selected(), Ids({1}));
    o.Click(2, kIdCol);
    o.Click(6, kIdCol, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(o.Selected(), Ids({2, 3, 5, 6}));
}

TEST_F(MultiFixture, RangeFollowsTheSortOrderBothEndsIncluded)
{
    o.ds.SetSort("VC_CODE, L_ID DESC"); // C0: 18,15,...  C1: 19,16,...
    o.Click(2, kIdCol);
    o.Click(4, kIdCol, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(o.Selected(), Ids({15, 12, 9}));
}

TEST_F(MultiFixture, ShiftRangeStartsAtTheAnchorRunAfterASort)
{
    o.Click(5, kIdCol);
    o.ds.SetSort("L_ID DESC"); // run 5 is now record 16
    o.Click(8, kIdCol, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(o.Selected(), IdRange(13, 5));
}

TEST_F(MultiFixture, ShiftRangeStartsAtTheAnchorRunAfterARefresh)
{
    o.Click(5, kIdCol);
    auto rows = RunRows(20);
    std::vector<TRunRow> all = RunRows(10, 101); // ten new runs come first
    all.insert(all.end(), rows.begin(), rows.end());
    o.next = MakeRunRecordset(all);
    o.frame.RefreshList(); // run 5 is now record 15
    o.Click(18, kIdCol, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(o.Selected(), IdRange(5, 8));
    EXPECT_EQ(o.frame.AnchorNode(), Anchor(5));
}

TEST_F(MultiFixture, ShiftRangeOfAGoneAnchorStartsAtTheCurrentRow)
{
    o.Click(5, kIdCol);
    auto rows = RunRows(20);
    rows.erase(rows.begin() + 4); // run 5
    o.next = MakeRunRecordset(rows);
    o.frame.RefreshList();
    o.Click(8, kIdCol, Qt::LeftButton, Qt::ShiftModifier); // run 9
    EXPECT_EQ(o.Selected(), Ids({9}));
    EXPECT_EQ(o.frame.AnchorNode(), Anchor(9));
}

TEST_F(MultiFixture, RefreshDropsDeletedAndRefusedIdsAndKeepsTheOrder)
{
    o.Click(2, kIdCol);
    for (int rec : {9, 5, 14, 7})
        o.Click(rec, kIdCol, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(o.Selected(), Ids({2, 9, 5, 14, 7}));
    auto rows = RunRows(20);
    rows.erase(rows.begin() + 4); // id 5
    o.next = MakeRunRecordset(rows);
    o.frame.OnCanSelect = [](const QVariant& id, bool& can) { can = id.toInt() != 14; };
    o.frame.RefreshList();
    EXPECT_EQ(o.Selected(), Ids({2, 9, 7}));
}

TEST_F(MultiFixture, RefreshOfAnEmptySelectionSelectsTheCurrentRow)
{
    ClickSelectTitle(); // clears
    o.ds.SetRecNo(6);
    o.frame.RefreshList();
    EXPECT_EQ(o.Selected(), Ids({6}));
}

TEST_F(MultiFixture, CommandsActOnTheFirstSelectedId)
{
    QVariant seen;
    o.frame.OnEditNode = [&](const QVariant& id) {
        seen = id;
        return false;
    };
    o.Click(8, kIdCol);
    o.Click(3, kIdCol, Qt::LeftButton, Qt::ControlModifier);
    o.ds.SetRecNo(12); // the cursor does not decide
    o.frame.UpdateActions();
    o.frame.acEdit->trigger();
    EXPECT_EQ(seen, QVariant(qint64(8)));

    ClickSelectTitle(); // clears
    o.frame.UpdateActions();
    EXPECT_FALSE(o.frame.acEdit->isEnabled());
    seen = QVariant();
    o.frame.acEditExecute();
    EXPECT_TRUE(seen.isNull());
}

TEST_F(MultiFixture, SelectColumnShowsTheSetAndRefusedRowsDisabled)
{
    o.Click(3, kIdCol, Qt::LeftButton, Qt::ControlModifier);
    TColumnEh* column = o.frame.FindColumn("_Select", false);
    TColCellParamsEh params;
    params.Row = o.ds.RowOfRecNo(3);
    o.frame.SelectColumnGetCellParams(column, false, params);
    EXPECT_EQ(params.CheckState, Qt::Checked);
    params.Row = o.ds.RowOfRecNo(2);
    o.frame.SelectColumnGetCellParams(column, false, params);
    EXPECT_EQ(params.CheckState, Qt::Unchecked);
}

TEST_F(MultiFixture, ClicksOnFrozenColumnsFollowTheSameRules)
{
    o.Grid()->SetFrozenCols(2);
    o.Click(5, kSelectCol);
    o.Click(7, kIdCol, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(o.Selected(), Ids({1, 5, 7}));
    EXPECT_EQ(o.frame.AnchorNode(), Anchor(7));
}

} // namespace

// A selection of several hundred ids pruned by a refresh that drops some rows and the current
// one and reverses the order, with one key field and with two, with and without a veto: the
// survivors keep their order, a veto is asked from the last id to the first with the cursor on
// each id's row, and the cursor ends at the lost current run's row number either way.
TEST(MultiSelectPrune, ManyIdsWithAndWithoutVetoEndAlike)
{
    for (const char* lookField : {"L_ID", "L_ID;VC_CODE"}) {
        for (const bool veto : {false, true}) {
            SCOPED_TRACE(std::string(lookField) + (veto ? " with veto" : " without veto"));
            TFrameOwner o;
            o.frame.SetLookField(QString::fromLatin1(lookField));
            o.Load(RunRows(300));
            o.frame.SetMultiSelect(true);
            TColumnEh* select = o.frame.FindColumn(TBaseListFrame::SelectFieldName, false);
            o.frame.GridTitleClick(select); // clears the current row's id
            o.frame.GridTitleClick(select); // every row, ids 1..300
            ASSERT_EQ(o.frame.Selection()->Count(), 300);
            o.ds.SetRecNo(10);

            std::vector<TRunRow> rows;
            for (const TRunRow& r : RunRows(300))
                if (r.id % 7 != 0 && r.id != 10 && r.id != 1)
                    rows.insert(rows.begin(), r); // reversed
            o.next = MakeRunRecordset(rows);
            std::vector<qint64> asked;
            bool onItsRow = true;
            if (veto) {
                o.frame.OnCanSelect = [&](const QVariant& id, bool& can) {
                    asked.push_back(id.toList().value(0, id).toLongLong());
                    const QVariant current = o.frame.GetNodeID();
                    onItsRow = onItsRow && current == id;
                    can = true;
                };
            }
            o.frame.RefreshList();

            QList<qint64> survivors;
            for (qint64 id = 2; id <= 300; ++id)
                if (id % 7 != 0 && id != 10)
                    survivors << id;
            ASSERT_EQ(o.frame.Selection()->Count(), survivors.size());
            for (int i = 0; i < survivors.size(); ++i) {
                const QVariant id = o.frame.Selection()->Get(i);
                ASSERT_EQ(id.toList().value(0, id).toLongLong(), survivors[i]) << i;
            }
            // The current run (10) is gone: the cursor stays at its row number, whatever rows
            // pruning located on the way.
            EXPECT_EQ(o.ds.RecNo(), 10);
            const QVariant current = o.frame.GetNodeID();
            EXPECT_EQ(current.toList().value(0, current).toLongLong(), rows[9].id);
            if (veto) {
                EXPECT_TRUE(onItsRow);
                EXPECT_EQ(asked.size(), size_t(survivors.size()));
                EXPECT_EQ(asked.front(), survivors.last());
                EXPECT_EQ(asked.back(), survivors.first());
            }
        }
    }
}

namespace {

using TIds = std::vector<std::optional<qint64>>; // nullopt: a run without an id

// Runs with these ids in this order; L_ZT is the id modulo 3 (0 without an id).
std::shared_ptr<TRecordset> RunsWithIds(const TIds& ids)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int state = b.AddField("L_ZT", TFieldType::Integer);
    for (const auto& i : ids) {
        b.AppendRow();
        if (i)
            b.SetInt(id, *i);
        b.SetInt(state, i ? int(*i % 3) : 0);
    }
    return b.Finish();
}

TIds IdsFrom(qint64 first, qint64 last)
{
    TIds ids;
    for (qint64 i = first; i <= last; ++i)
        ids.push_back(i);
    return ids;
}

TIds Moved(TIds ids, int from, int to)
{
    const auto id = ids[size_t(from)];
    ids.erase(ids.begin() + from);
    ids.insert(ids.begin() + to, id);
    return ids;
}

TIds Without(TIds ids, int every)
{
    std::erase_if(ids, [every](const auto& id) { return id && *id % every == 0; });
    return ids;
}

TIds Joined(TIds ids, const TIds& more)
{
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

TIds Reversed(TIds ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

TIds WithNullAt(TIds ids, int at)
{
    ids[size_t(at)] = std::nullopt;
    return ids;
}

// A list of runs, all of them selected (by the title) or some (clicked), the cursor on a run,
// refreshed with a fresh answer of another shape, maybe sorted by the grid or filtered by the
// owner.
struct TRefreshCase
{
    const char* Name;
    TIds Old;
    TIds Fresh;
    std::vector<int> Clicked = {}; // record numbers Ctrl-clicked; empty: every row by the title
    int CurrentRecNo = 17;
    const char* Sort = "";   // the grid's, kept over the refresh
    const char* Filter = ""; // the owner's, on the fresh answer
};

class RefreshKeepsTheSelection : public ::testing::TestWithParam<TRefreshCase>
{
};

// What the grid shows in the selection column at a record: a tick in the middle of the box.
bool ShownChecked(TFrameOwner& o, int recNo)
{
    TDBGridEh* grid = o.Grid();
    const int col = grid->IndexOfColumn(o.frame.FindColumn(TBaseListFrame::SelectFieldName, false));
    grid->scrollTo(grid->GridModel()->index(recNo - 1, col));
    const QImage image = grid->grab().toImage();
    const QPoint centre = grid->CellRect(recNo, col).center();
    for (int y = centre.y() - 3; y <= centre.y() + 3; ++y)
        for (int x = centre.x() - 3; x <= centre.x() + 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                return true;
        }
    return false;
}

// The selection keeps the ids of the runs still listed, in its order (twins included); the grid
// shows a row ticked exactly when its run's id is selected; the cursor is on the current run's
// first row, or at its row number when the run is gone. The same with a veto that allows every
// run, which finds the ids one by one.
TEST_P(RefreshKeepsTheSelection, TheRunsStillListedAreShownSelectedAndTheCursorStays)
{
    const TRefreshCase& c = GetParam();
    for (const bool veto : {false, true}) {
        SCOPED_TRACE(veto ? "with a veto" : "without a veto");
        TFrameOwner o;
        o.frame.SetLookField("L_ID");
        o.frame.SetSortEnabled(true);
        o.next = RunsWithIds(c.Old);
        o.frame.RefreshList();
        if (*c.Sort) {
            ASSERT_TRUE(o.ds.SetSort(QString::fromLatin1(c.Sort)));
        }
        o.frame.SetMultiSelect(true);
        o.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
        TColumnEh* select = o.frame.FindColumn(TBaseListFrame::SelectFieldName, false);
        o.frame.GridTitleClick(select); // clears the current row's id
        if (c.Clicked.empty())
            o.frame.GridTitleClick(select);
        for (const int recNo : c.Clicked)
            o.Click(recNo, kIdCol, Qt::LeftButton, Qt::ControlModifier);
        o.ds.SetRecNo(c.CurrentRecNo);
        const QVariant current = o.frame.GetNodeID();
        const QVariantList before = o.Selected();
        if (veto)
            o.frame.OnCanSelect = [](const QVariant&, bool& can) { can = true; };

        o.next = RunsWithIds(c.Fresh);
        if (*c.Filter) {
            ASSERT_TRUE(o.next->SetFilter(QString::fromLatin1(c.Filter)));
        }
        o.frame.RefreshList();
        ASSERT_EQ(o.ds.Sort(), QString::fromLatin1(c.Sort));

        const TRecordset& rs = *o.ds.Recordset();
        std::vector<QVariant> listed; // the id at each record number
        for (int p = 1; p <= rs.RecordCount(); ++p) {
            const int row = rs.RowAt(p);
            listed.push_back(rs.IsNullAt(row, 0) ? QVariant() : QVariant(rs.IntAt(row, 0)));
        }
        QVariantList kept;
        for (const QVariant& id : before)
            if (std::find(listed.begin(), listed.end(), id) != listed.end())
                kept << id;
        EXPECT_EQ(o.Selected(), kept);
        const auto at = std::find(listed.begin(), listed.end(), current);
        EXPECT_EQ(o.ds.RecNo(), at != listed.end()
                                    ? int(at - listed.begin()) + 1
                                    : std::min(c.CurrentRecNo, int(listed.size())));
        for (int recNo = 1; recNo <= int(listed.size()); ++recNo) {
            const QVariant& id = listed[size_t(recNo - 1)];
            const bool selected = !id.isNull() && kept.contains(id);
            ASSERT_EQ(ShownChecked(o, recNo), selected) << "record " << recNo;
        }
    }
}

const TIds Forty = IdsFrom(1, 40);

INSTANTIATE_TEST_SUITE_P(
    Shapes, RefreshKeepsTheSelection,
    ::testing::Values(
        TRefreshCase{"TheSameOrder", Forty, Forty},
        TRefreshCase{"OneRunMovedToTheEnd", Forty, Moved(Forty, 11, 39)},
        TRefreshCase{"OneRunMovedToTheFront", Forty, Moved(Forty, 11, 0)},
        TRefreshCase{"TheCurrentRunMovedBack", Forty, Moved(Forty, 16, 30)},
        TRefreshCase{"EveryFourthGoneTheCurrentWithThem", Forty, Without(Forty, 4), {}, 16},
        TRefreshCase{"NewRunsFirst", Forty, Joined({901, 902}, Forty)},
        TRefreshCase{"Reversed", Forty, Reversed(Forty)},
        TRefreshCase{"AnIdTwiceInTheAnswer", Forty, Joined(Forty, {7}), {}, 7},
        TRefreshCase{"ARunWithoutAnId", Forty, WithNullAt(Forty, 8)},
        TRefreshCase{"AnIdTwiceInTheSelection", Joined(Forty, {5}), Forty},
        TRefreshCase{"SomeRunsClicked", Forty, Moved(Forty, 2, 35), {3, 9, 20, 21}},
        TRefreshCase{"SortedByTheGrid", Forty, Forty, {}, 17, "L_ID DESC"},
        TRefreshCase{"SortedByTheGridEveryFourthGone", Forty, Without(Forty, 4), {}, 17,
                     "L_ID DESC"},
        TRefreshCase{"SortedByTheGridOneRunMoved", Forty, Moved(Forty, 11, 39), {}, 17,
                     "L_ID DESC"},
        TRefreshCase{"FilteredByTheOwner", Forty, Forty, {}, 17, "", "L_ZT <> 0"},
        TRefreshCase{"FilteredWithOneRunMoved", Forty, Moved(Forty, 4, 38), {}, 17, "",
                     "L_ZT <> 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
