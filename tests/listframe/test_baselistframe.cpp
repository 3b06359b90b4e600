// The list frame core: construction, node ids, refresh and re-finding rows, the commands and
// their enabling rules, and the double-click rule.
#include "columnspec.h"
#include "listframefixture.h"
#include "listframemenuitem.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

TEST(BaseListFrame, ConstructionGivesTheActionsAndMenuOfTheForm)
{
    TBaseListFrame frame;
    struct
    {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
        bool visible;
    } const expected[] = {
        {frame.acAdd, "新建", QKeySequence(Qt::Key_Insert), true, true},
        {frame.acOpen, "查看", QKeySequence(Qt::Key_Return), true, false},
        {frame.acEdit, "编辑", {}, true, true},
        {frame.acDel, "删除", QKeySequence(Qt::Key_Delete), true, true},
        {frame.acUndo, "撤销", {}, false, false},
        {frame.acVerify, "复核", {}, false, false},
        {frame.acUnVerify, "取消复核", {}, false, false},
        {frame.acRefresh, "刷新", QKeySequence(Qt::Key_F5), true, true},
        {frame.acFind, "查找", QKeySequence(Qt::CTRL | Qt::Key_F), true, true},
        {frame.acClose, "关闭", {}, true, true},
    };
    for (const auto& e : expected) {
        // Names the action in a failure message, since all ten share the same assertions.
        SCOPED_TRACE(e.caption);
        EXPECT_EQ(e.action->text(), QString::fromUtf8(e.caption));
        EXPECT_EQ(e.action->shortcut(), e.shortcut);
        if (e.visible) { // Qt reports a hidden action as disabled
            EXPECT_EQ(e.action->isEnabled(), e.enabled);
        }
        EXPECT_EQ(e.action->isVisible(), e.visible);
        EXPECT_EQ(e.action->toolTip(), e.action->text());
        EXPECT_EQ(frame.findChild<QAction*>(e.action->objectName()), e.action);
    }
    QStringList items;
    for (QAction* item : frame.PopupMenu1->actions())
        items << item->objectName();
    EXPECT_EQ(items,
              QStringList({"NacOpen", "NacVerify", "NacUnVerify", "Nac_Sep1", "NacAdd", "NacEdit",
                           "NacDel", "NacUndo", "Nac_Sep2", "NacRefresh", "NacFind"}));
    // The three commands above this separator start hidden, so the separator starts hidden with
    // them.
    EXPECT_FALSE(frame.Nac_Sep1->isVisible());
    EXPECT_EQ(frame.PopupMenu1->defaultAction(), frame.NacEdit);
    EXPECT_EQ(frame.findChild<TDBGridEh*>("DBGridEh1"), frame.DBGridEh1);
    // Multiplying before dividing keeps the integer result exact enough: 96 pixels per inch gives
    // 18, 144 gives 27.
    EXPECT_EQ(frame.DBGridEh1->RowHeight(), ScreenPixelsPerInch() * 18 / 96);

    EXPECT_TRUE(frame.FindEnabled());
    EXPECT_FALSE(frame.SortEnabled());
    EXPECT_FALSE(frame.GetMultiSelect());
    EXPECT_FALSE(frame.VerifyEnabled());
    EXPECT_EQ(frame.VerifyModes(), TVerifyModes(vmUndo));
    EXPECT_TRUE(frame.LookField().isEmpty());
}

// A frame without an owner's handler has no data set to ask, so a refresh must leave it unbound
// and the node id null.
TEST(BaseListFrame, WithoutRefreshHandlerRefreshDoesNothing)
{
    TBaseListFrame frame;
    frame.RefreshList();
    EXPECT_EQ(frame.DataSet(), nullptr);
    EXPECT_TRUE(frame.GetNodeID().isNull());
}

TEST(BaseListFrame, FirstRefreshBindsTheDataSetAndTakesTheFirstFieldAsKey)
{
    TFrameOwner o;
    o.Load(RunRows(10));
    EXPECT_EQ(o.frame.DataSet(), &o.ds);
    EXPECT_EQ(o.frame.LookField(), "L_ID");
    EXPECT_EQ(o.Grid()->GridModel()->rowCount(), 10);
    // RunRows gives record i the id i, so record 4 must answer with id 4, as a 64-bit integer.
    o.ds.SetRecNo(4);
    EXPECT_EQ(o.frame.GetNodeID(), QVariant(qint64(4)));
}

TEST(BaseListFrame, EmptyRecordsetGivesNoNodeIdAndDisablesTheRowCommands)
{
    TFrameOwner o;
    // The key is set by hand, so the null node id below comes from the missing row and not from a
    // missing key field.
    o.frame.SetLookField("L_ID");
    o.frame.OnEditNode = [](const QVariant&) { return true; };
    o.Load({});
    EXPECT_TRUE(o.frame.GetNodeID().isNull());
    o.frame.UpdateActions();
    EXPECT_FALSE(o.frame.acEdit->isEnabled());
    EXPECT_FALSE(o.frame.acDel->isEnabled());
    EXPECT_FALSE(o.frame.acOpen->isEnabled());
    EXPECT_FALSE(o.frame.acFind->isEnabled());
}

struct NodeIdCase
{
    const char* lookField;
    int recNo;
    // One look field gives its bare value, several give a list in the order they are named, and an
    // unknown field gives a null variant.
    QVariant expected;
};

class NodeIdTest : public ::testing::TestWithParam<NodeIdCase>
{
};

TEST_P(NodeIdTest, IsTheKeyValueOrAnArrayOfThem)
{
    TFrameOwner o;
    o.frame.SetLookField(GetParam().lookField);
    o.Load(RunRows(9));
    o.ds.SetRecNo(GetParam().recNo);
    EXPECT_EQ(o.frame.GetNodeID(), GetParam().expected);
}

// Field names match in any letter case, and both ";" and "|" separate them. The values follow from
// RunRows: record 4 has code C1 because 4 % 3 is 1, and record 2 has state 2 and name "run 2".
INSTANTIATE_TEST_SUITE_P(
    Keys, NodeIdTest,
    ::testing::Values(
        NodeIdCase{"L_ID", 5, QVariant(qint64(5))}, NodeIdCase{"l_id", 9, QVariant(qint64(9))},
        NodeIdCase{"VC_CODE", 4, QVariant(QString("C1"))},
        NodeIdCase{"VC_CODE;L_ID", 7, QVariant(QVariantList{QString("C1"), qint64(7)})},
        NodeIdCase{"l_zt|vc_name", 2, QVariant(QVariantList{qint64(2), QString("run 2")})},
        NodeIdCase{"NO_SUCH", 2, QVariant()}));

TEST(BaseListFrame, WideDecimalAndHiddenKeysAreReadAtFullPrecision)
{
    TDataSet ds;
    TBaseListFrame frame;
    TRecordsetBuilder b;
    const int amount = b.AddField("N_KEY", TFieldType::Decimal, 8);
    // A hidden field can still serve as a key, although the user gets no column for it.
    const int hidden = b.AddField("L_HID", TFieldType::Integer, 0, true);
    const int narrow = b.AddField("N_SHORT", TFieldType::Decimal, 2);
    for (int i = 0; i < 3; ++i) {
        b.AppendRow();
        // The three keys differ only in the eighth decimal, ending in 70, 71 and 72, so a key read
        // with fewer digits could not tell the rows apart.
        b.SetDecimalText(amount, QStringLiteral("1234567.1234567%1").arg(i).toStdString());
        b.SetInt(hidden, 100 + i);
        b.SetDecimalText(narrow, "1.25");
    }
    auto rs = b.Finish();
    frame.OnRefresh = [&](TDataSet*& d) {
        ds.SetRecordset(rs);
        ds.Open();
        d = &ds;
    };
    frame.RefreshList(); // LookField empty: the first field decides
    EXPECT_TRUE(frame.KeysFromRecordset());
    ds.SetRecNo(2);
    // The key comes back as text, which keeps all fifteen digits and more without rounding. Record
    // 2 was built with i = 1, hence the final 1.
    EXPECT_EQ(frame.GetNodeID(), QVariant(QString("1234567.12345671")));

    frame.SetLookField("N_SHORT");
    frame.RefreshList();
    // Two decimals fit the ordinary way of reading a key, so the record set is not needed for this
    // field alone.
    EXPECT_FALSE(frame.KeysFromRecordset());
    frame.SetLookField("N_SHORT;L_HID");
    frame.RefreshList();
    // One key field that needs the record set is enough to read the whole key from there.
    EXPECT_TRUE(frame.KeysFromRecordset());

    // Re-finding by a full-precision key works after the rows come back in another order.
    frame.SetLookField("N_KEY");
    frame.RefreshList();
    // Record 3 was built with i = 2, so its key ends in 72, the value that has to come back after
    // the refresh.
    ds.SetRecNo(3);
    ds.SetSort("N_KEY DESC");
    frame.RefreshData(frame.GetNodeID());
    EXPECT_EQ(frame.GetNodeID(), QVariant(QString("1234567.12345672")));
}

// One refresh: where the cursor stands before it, which rows arrive, and the record number where
// it must end. Record numbers count from 1.
struct RefindCase
{
    const char* name;
    const char* lookField;
    int currentRecNo;
    std::vector<TRunRow> after; // the rows of the next fetch
    bool passNodeId;            // a command's refresh (node id given) or a plain refresh
    int expectedRecNo;
};

class RefindTest : public ::testing::TestWithParam<RefindCase>
{
};

TEST_P(RefindTest, PutsTheCursorBackByKeyOrByRecordNumber)
{
    const RefindCase& c = GetParam();
    TFrameOwner o;
    o.frame.SetLookField(c.lookField);
    o.Load(RunRows(10));
    o.ds.SetRecNo(c.currentRecNo);
    // The id has to be read before the refresh, while the old rows are still in the data set.
    const QVariant id = o.frame.GetNodeID();
    o.next = MakeRunRecordset(c.after);
    o.frame.RefreshData(c.passNodeId ? id : QVariant());
    EXPECT_EQ(o.ds.RecNo(), c.expectedRecNo);
    // The grid's current row must move along with the data set's cursor; its rows count from 0,
    // hence the subtraction.
    EXPECT_EQ(o.Grid()->currentIndex().row(), c.expectedRecNo - 1);
}

std::vector<TRunRow> Reversed(std::vector<TRunRow> rows)
{
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// The index counts from 0, so index 6 changes the row with id 7. The rows are taken by value and
// the caller's list stays as it was.
std::vector<TRunRow> Renamed(std::vector<TRunRow> rows, int index, qint64 id, QString code)
{
    rows[size_t(index)].id = id;
    rows[size_t(index)].code = std::move(code);
    return rows;
}

// In ten reversed rows id 3 stands at 10 - 3 + 1 = 8, and in twelve id 4 stands at 9. Where the
// key is gone the old record number holds, cut to the row count: 7 becomes 5 when five rows
// arrive. In the text case the fallback would give 2, so the expected 1 can only come from
// matching "run 2" with "RUN 2".
INSTANTIATE_TEST_SUITE_P(
    Rows, RefindTest,
    ::testing::Values(
        RefindCase{"KeyFoundElsewhere", "L_ID", 3, Reversed(RunRows(10)), false, 8},
        RefindCase{"KeyGoneBackToRecNo", "L_ID", 7, Renamed(RunRows(10), 6, 77, "C9"), true, 7},
        RefindCase{"KeyGoneFewerRows", "L_ID", 7, RunRows(5, 100), true, 5},
        RefindCase{"KeyGonePlainRefreshKeepsTheRecNo", "L_ID", 7, RunRows(9, 100), false, 7},
        RefindCase{"KeyGonePlainRefreshFewerRows", "L_ID", 7, RunRows(5, 100), false, 5},
        RefindCase{"TwoKeysFound", "VC_CODE;L_ID", 4, Reversed(RunRows(12)), true, 9},
        RefindCase{"TwoKeysOneChanged", "VC_CODE;L_ID", 4, Renamed(RunRows(10), 3, 4, "CX"), true,
                   4},
        RefindCase{"TextKeyIgnoresCase", "VC_NAME", 2,
                   std::vector<TRunRow>{{2, "C2", "RUN 2", 2}, {9, "C0", "RUN 9", 0}}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user was looking at stays in place when the current run goes: the cursor keeps its
// row number (the last row when the list got shorter) and the list its scroll position.
TEST(BaseListFrame, RefreshThatLosesTheCurrentRunKeepsTheRowAndTheScrollPosition)
{
    struct Case
    {
        const char* name;
        int current;
        int rowsAfter;
        int expectedRecNo;
    };
    for (const Case& c : {Case{"middle", 50, 100, 50}, Case{"last row", 100, 80, 80}}) {
        SCOPED_TRACE(c.name);
        TFrameOwner o;
        o.frame.SetLookField("L_ID");
        o.Load(RunRows(100));
        o.frame.show();
        // The scroll bar has a real range only once the window is shown and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
        QScrollBar* bar = o.Grid()->verticalScrollBar();
        o.ds.SetRecNo(c.current);
        bar->setValue(c.current == 100 ? bar->maximum() : 40);
        // Pending layout and scroll work must be finished before the position is noted, or the
        // comparison below would start from a passing state.
        QApplication::processEvents();
        const int top = bar->value();
        // The row at the top edge is noted besides the bar's value, so the test checks what is
        // seen as well as the number.
        const int rowAtTop = o.Grid()->rowAt(1);
        // Ids start at 1000, so no old key matches and the refresh has to fall back to the record
        // number: 50 stays 50, while 100 becomes 80 in the shorter list.
        o.next = MakeRunRecordset(RunRows(c.rowsAfter, 1000)); // every run is new
        o.frame.RefreshList();
        QApplication::processEvents();
        EXPECT_EQ(o.ds.RecNo(), c.expectedRecNo);
        // With 80 rows left the bar's maximum shrinks, so the old value cannot be compared; being
        // at the new maximum is what counts.
        if (c.current == 100) {
            EXPECT_EQ(bar->value(), bar->maximum()) << "still at the bottom";
        } else {
            EXPECT_EQ(bar->value(), top);
            EXPECT_EQ(o.Grid()->rowAt(1), rowAtTop);
        }
    }
}

TEST(BaseListFrame, SortTextSurvivesARefreshWhenSortingIsOn)
{
    TFrameOwner o;
    o.Load(RunRows(5));
    o.ds.SetSort("L_ID DESC");
    o.next = MakeRunRecordset(RunRows(5));
    o.frame.RefreshList();
    EXPECT_TRUE(o.ds.Sort().isEmpty()); // a new record set comes unsorted
    o.frame.SetSortEnabled(true);
    o.ds.SetSort("L_ID DESC");
    o.next = MakeRunRecordset(RunRows(5));
    o.frame.RefreshList();
    EXPECT_EQ(o.ds.Sort(), "L_ID DESC");
    // The highest id in the first row shows that the kept sort was applied to the new rows and is
    // not just stored as text.
    EXPECT_EQ(o.Grid()->GridModel()->index(0, 0).data().toString(), "5");
}

TEST(BaseListFrame, ControlsAndCursorAreRestoredWhenTheRefreshHandlerThrows)
{
    TFrameOwner o;
    o.Load(RunRows(5));
    // The handler is called while the data set's controls are disabled, so an exception leaving it
    // must still enable them again.
    o.frame.OnRefresh = [](TDataSet*&) { throw std::runtime_error("no data"); };
    EXPECT_THROW(o.frame.RefreshList(), std::runtime_error);
    EXPECT_FALSE(o.ds.ControlsDisabled());
    // The override cursor belongs to the whole application, so one left behind would stay on
    // beyond this frame.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(BaseListFrame, ReturningAnotherDataSetLeavesNoDataSetSuspended)
{
    TFrameOwner o;
    o.Load(RunRows(5));
    TDataSet other;
    o.frame.OnRefresh = [&](TDataSet*& d) {
        o.ds.Close(); // the old one closes while it is suspended
        other.SetRecordset(MakeRunRecordset(RunRows(3)));
        other.Open();
        d = &other;
    };
    o.frame.RefreshList();
    EXPECT_EQ(o.frame.DataSet(), &other);
    // The frame already points to the other data set here, so the suspension has to be lifted on
    // the one it was set on, even though that one is now closed.
    EXPECT_FALSE(o.ds.ControlsDisabled());
    EXPECT_FALSE(other.ControlsDisabled());
    EXPECT_EQ(o.Grid()->GridModel()->rowCount(), 3);
}

// One combination of the conditions that decide whether open, edit and delete are enabled; the
// three are expected to agree in each case.
struct CommandCase
{
    const char* name;
    bool multiSelect;
    bool selectCurrent; // in multi-select mode: whether the selection holds the current row
    int rows;
    bool handler;
    bool enabled;
};

class CommandEnablingTest : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandEnablingTest, RowCommandsNeedRowsAHandlerAndASelection)
{
    const CommandCase& c = GetParam();
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    // Without this acOpen would stay hidden and so report itself disabled, even in the cases that
    // expect it enabled.
    o.frame.SetOnOpenNode([](const QVariant&) { return false; }); // shows acOpen
    o.Load(RunRows(c.rows));
    // Switching multi-select on after the rows are loaded leaves the current row selected. The
    // MultiSelected case relies on this, and the title click below undoes it for the case with
    // nothing selected.
    o.frame.SetMultiSelect(c.multiSelect);
    if (c.multiSelect && !c.selectCurrent)
        o.frame.GridTitleClick(o.frame.FindColumn("_Select", false)); // clears the set
    // Enabling depends on the execute handler of the action. OnEditNode and OnDelNode are not set
    // in any case, yet edit and delete are expected enabled when there are rows.
    if (!c.handler)
        for (QAction* a : {o.frame.acOpen, o.frame.acEdit, o.frame.acDel})
            o.frame.SetExecuteHandler(a, nullptr);
    o.frame.UpdateActions();
    for (QAction* a : {o.frame.acOpen, o.frame.acEdit, o.frame.acDel}) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, CommandEnablingTest,
                         ::testing::Values(CommandCase{"Rows", false, false, 3, true, true},
                                           CommandCase{"NoRows", false, false, 0, true, false},
                                           CommandCase{"NoHandler", false, false, 3, false, false},
                                           CommandCase{"MultiNothingSelected", true, false, 3, true,
                                                       false},
                                           CommandCase{"MultiSelected", true, true, 3, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BaseListFrame, EditAndDeleteHandTheNodeIdAndRefreshOnSuccessOnly)
{
    TFrameOwner o;
    o.Load(RunRows(10));
    o.ds.SetRecNo(6);
    QVariant seen;
    // The handler's answer decides whether a refresh follows: false stands for a cancelled edit,
    // true for a change that was made.
    bool answer = false;
    o.frame.OnEditNode = [&](const QVariant& id) {
        seen = id;
        return answer;
    };
    // Load has already refreshed once, so the checks compare against this count and not against
    // zero.
    const int before = o.refreshes;
    o.frame.acEdit->trigger();
    EXPECT_EQ(seen, QVariant(qint64(6)));
    EXPECT_EQ(o.refreshes, before);

    answer = true;
    o.frame.acEdit->trigger();
    EXPECT_EQ(o.refreshes, before + 1);
    EXPECT_EQ(o.ds.RecNo(), 6);

    // A delete whose row is gone: back to the former record number.
    o.frame.OnDelNode = [&](const QVariant& id) {
        auto rows = RunRows(10);
        // Ids run from 1 without gaps, so id 6 is at index 5. Once it is erased, record 6 holds id
        // 7, which is the node id expected below.
        rows.erase(rows.begin() + (id.toInt() - 1));
        o.next = MakeRunRecordset(rows);
        return true;
    };
    o.frame.acDel->trigger();
    EXPECT_EQ(o.ds.RecNo(), 6);
    EXPECT_EQ(o.frame.GetNodeID(), QVariant(qint64(7)));
}

TEST(BaseListFrame, AddRefreshesOntoTheNewRow)
{
    TFrameOwner o;
    o.Load(RunRows(4));
    // The id arrives null and is the handler's way to name the new row; the refresh that follows
    // looks for the value written here.
    o.frame.OnAddNode = [&](QVariant& id) {
        EXPECT_TRUE(id.isNull());
        auto rows = RunRows(4);
        rows.insert(rows.begin() + 1, {42, "C0", "new", 0});
        o.next = MakeRunRecordset(rows);
        id = qint64(42);
        return true;
    };
    o.frame.acAdd->trigger();
    // The new row went in at index 1, which is record 2.
    EXPECT_EQ(o.ds.RecNo(), 2);
    EXPECT_EQ(o.frame.GetNodeID(), QVariant(qint64(42)));
}

TEST(BaseListFrame, OpenHandlerShowsTheCommandAndBecomesTheDefaultItem)
{
    TFrameOwner o;
    o.Load(RunRows(3));
    int opened = 0;
    o.frame.SetOnOpenNode([&](const QVariant&) {
        ++opened;
        return true;
    });
    // Assigning a handler does three things at once: it shows the command, shows the separator
    // below it and makes the item the menu's default, which a double click then runs.
    EXPECT_TRUE(o.frame.acOpen->isVisible());
    EXPECT_TRUE(o.frame.Nac_Sep1->isVisible());
    EXPECT_EQ(o.frame.PopupMenu1->defaultAction(), o.frame.NacOpen);
    const int before = o.refreshes;
    o.frame.acOpenExecute();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(o.refreshes, before); // opening never refreshes
    o.frame.SetOnOpenNode(nullptr);
    EXPECT_TRUE(o.frame.acOpen->isVisible()); // assigning none hides nothing
}

TEST(BaseListFrame, DoubleClickRunsTheDefaultCommandOnlyOverADataCell)
{
    TFrameOwner o;
    o.Load(RunRows(3));
    o.frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
    int edits = 0;
    int opens = 0;
    // Answering false keeps the edit from refreshing the list, so the grid stays as it was for the
    // clicks that follow.
    o.frame.OnEditNode = [&](const QVariant&) {
        ++edits;
        return false;
    };
    TDBGridEh* grid = o.Grid();
    auto dclick = [&](QWidget* w, QPoint p) { QTest::mouseDClick(w, Qt::LeftButton, {}, p); };

    const QPoint title(grid->horizontalHeader()->sectionViewportPosition(1) + 4,
                       grid->horizontalHeader()->height() / 2);
    dclick(grid->horizontalHeader()->viewport(), title);
    // The indicator below the last row: in grid coordinates left of the viewport.
    const QPoint belowRows(-4, grid->viewport()->height() - 4);
    dclick(grid->viewport(), belowRows);
    // Three rows do not fill the frame's 400 pixels, so a point four pixels above the bottom edge
    // lies below the last row.
    dclick(grid->viewport(), QPoint(10, grid->viewport()->height() - 4)); // empty area
    EXPECT_EQ(edits, 0);

    dclick(grid->viewport(), grid->visualRect(grid->GridModel()->index(1, 1)).center());
    EXPECT_EQ(edits, 1);

    o.frame.SetOnOpenNode([&](const QVariant&) {
        ++opens;
        return false;
    });
    // Open is now the default command, so the same gesture must raise its count and leave the edit
    // count at 1.
    dclick(grid->viewport(), grid->visualRect(grid->GridModel()->index(2, 1)).center());
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(opens, 1);
}

TEST(BaseListFrame, FindEnabledFollowsTheExecuteHandler)
{
    TFrameOwner o;
    // Rows are needed here because find is disabled over an empty list too, whatever its handler.
    o.Load(RunRows(3));
    o.frame.UpdateActions();
    EXPECT_TRUE(o.frame.acFind->isEnabled());
    o.frame.SetFindEnabled(false);
    EXPECT_FALSE(o.frame.FindEnabled());
    o.frame.UpdateActions();
    EXPECT_FALSE(o.frame.acFind->isEnabled());
}

TEST(BaseListFrame, OffersTheListToPrintAndExport)
{
    TFrameOwner o;
    // Columns made before the data arrives fix what is offered: only these two go out although the
    // record set has four fields, and the state column comes first because it is made first.
    TColumnEh* state = o.frame.FindColumn("l_zt", true);
    o.frame.ApplyColumnSpec(state, "Width=80;Title=状态");
    // Keys and captions pair up by position, so state 1 shows the second caption.
    SetColumnKeyCaptions(state, "0,1,2", "正在执行,执行成功,执行失败");
    o.frame.ApplyColumnSpec(o.frame.FindColumn("L_ID", true), "Title=编号");
    o.Load(RunRows(4));
    IRepSource* source = qobject_cast<IRepSource*>(&o.frame);
    // The cast gives null when the frame does not offer the interface, and the calls below need a
    // valid pointer, so the test has to stop here in that case.
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->RepColumnCount(), 2);
    EXPECT_EQ(source->RepColumnTitle(0), "状态");
    EXPECT_EQ(source->RepRowCount(), 4);
    // The row index comes first. Row 0 is run 1, whose state is 1 % 3 = 1, hence the second
    // caption; column 1 of the same row holds the id 1.
    EXPECT_EQ(source->RepCellText(0, 0), "执行成功");
    // A coded column goes out as its caption; a plain one as its typed value.
    EXPECT_EQ(source->RepCellValue(0, 0), QVariant(QStringLiteral("执行成功")));
    EXPECT_EQ(source->RepCellValue(0, 1), QVariant(qint64(1)));
}

} // namespace
