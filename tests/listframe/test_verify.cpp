// Verify mode of the list frame: the change-state, maker and reviewer columns, their key and
// caption lists (users from the host's dictionary), the frozen-column count and which review
// commands show.
#include "verifyfixture.h"

#include <gtest/gtest.h>

namespace {

// Reads the field names from left to right, so one comparison checks both which columns exist and
// where they stand. The multi-select column takes part under its name "_Select".
QStringList ColumnFields(const TDBGridEh* grid)
{
    QStringList fields;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        fields << grid->Column(i)->FieldName();
    return fields;
}

// One row of the mode table: the settings applied before verify mode is switched on, then what the
// grid and the commands must show afterwards.
struct ModeCase
{
    const char* name;
    TVerifyModes modes;
    bool multiSelect;
    // Set before multi-select is applied, so frozenAfter covers the shift from "_Select" as well
    // as the one from the state column.
    int frozenBefore;
    // False just for the cases with empty modes. It is also the expected visibility of acVerify,
    // which has no flag of its own.
    bool on;
    bool undoVisible, unVerifyVisible;
    QStringList columns; // after switching on
    int frozenAfter;
};

class VerifyModeTest : public ::testing::TestWithParam<ModeCase>
{
protected:
    // A fixture member outlives the test body, so the dictionary is still there while the frame, a
    // local of the body, is destroyed.
    TUserDictionaryServer server;
};

TEST_P(VerifyModeTest, SwitchingOnAddsTheColumnsAndShowsTheCommands)
{
    const ModeCase& c = GetParam();
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    // Columns made by code, as a list lays them out: the grid adds none for the other fields.
    for (const char* field : {"L_ID", "VC_NAME"})
        o.frame.FindColumn(field, true);
    o.next = MakeChangeRecordset({{1, 2, "1", "a"}, {2, 0, "2", "b"}});
    o.frame.RefreshList();
    // The order matters: the count is set first, so that multi-select and then verify mode each
    // move it. With 2 frozen, "_Select" makes it 3 and "L_XGBZ" makes it 4.
    o.Grid()->SetFrozenCols(c.frozenBefore);
    o.frame.SetMultiSelect(c.multiSelect);
    o.frame.SetVerifyModes(c.modes);

    o.frame.SetVerifyEnabled(true);
    EXPECT_EQ(o.frame.VerifyEnabled(), c.on);
    EXPECT_EQ(ColumnFields(o.Grid()), c.columns);
    EXPECT_EQ(o.Grid()->FrozenCols(), c.frozenAfter);
    EXPECT_EQ(o.frame.acVerify->isVisible(), c.on);
    EXPECT_EQ(o.frame.acUndo->isVisible(), c.undoVisible);
    EXPECT_EQ(o.frame.acUnVerify->isVisible(), c.unVerifyVisible);
    // The resource's disabled state stays: windows enable them through update handlers.
    EXPECT_FALSE(o.frame.acVerify->isEnabled());

    // Switching off again gives the grid back as it was.
    const int frozenOn = o.Grid()->FrozenCols();
    o.frame.SetVerifyEnabled(false);
    EXPECT_FALSE(o.frame.VerifyEnabled());
    QStringList without = ColumnFields(o.Grid());
    EXPECT_FALSE(without.contains("L_XGBZ"));
    EXPECT_FALSE(without.contains("VC_MAKER"));
    EXPECT_FALSE(without.contains("VC_FHR"));
    // Switching off takes back just the state column's share: 4 becomes 3, because "_Select" stays
    // in the grid. A count of 0 stays 0 instead of going negative. If the mode never came on,
    // nothing was added and the count is unchanged.
    EXPECT_EQ(o.Grid()->FrozenCols(), c.on ? std::max(frozenOn - 1, 0) : c.frozenAfter);
    EXPECT_FALSE(o.frame.acVerify->isVisible());
    EXPECT_FALSE(o.frame.acUndo->isVisible());
    EXPECT_FALSE(o.frame.acUnVerify->isVisible());
}

// The state column goes in front of the data columns but behind "_Select"; maker and reviewer go
// to the end, outside the frozen part. That is why the frozen count grows by one and not by three.
const QStringList kSingle = {"L_XGBZ", "L_ID", "VC_NAME", "VC_MAKER", "VC_FHR"};
const QStringList kMulti = {"_Select", "L_XGBZ", "L_ID", "VC_NAME", "VC_MAKER", "VC_FHR"};

// A grid with frozen columns keeps the new leading column frozen too (2 to 3), while a grid with
// none stays unfrozen (0 to 0). In "EmptyModesMulti" the step from 1 to 2 comes from "_Select"
// alone.
INSTANTIATE_TEST_SUITE_P(
    Modes, VerifyModeTest,
    ::testing::Values(
        ModeCase{"UndoSingle", vmUndo, false, 2, true, true, false, kSingle, 3},
        ModeCase{"UnVerifyAloneHidesUndo", vmUnVerify, false, 0, true, false, true, kSingle, 0},
        ModeCase{"BothMulti", vmUndo | vmUnVerify, true, 2, true, true, true, kMulti, 4},
        ModeCase{"UndoMultiUnfrozen", vmUndo, true, 0, true, true, false, kMulti, 0},
        ModeCase{"EmptyModesLeaveItOff", TVerifyModes(), false, 2, false, false, false,
                 QStringList({"L_ID", "VC_NAME"}), 2},
        ModeCase{"EmptyModesMulti", TVerifyModes(), true, 1, false, false, false,
                 QStringList({"_Select", "L_ID", "VC_NAME"}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyMode, ColumnsCarryTheirSpecificationsAndLists)
{
    TUserDictionaryServer server;
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.next = MakeChangeRecordset({{1, 2, "1", "a"}, {2, 0, "2", "b"}, {3, 1, "9", "c"}});
    o.frame.RefreshList();
    o.frame.SetVerifyEnabled(true);

    TColumnEh* state = o.frame.FindColumn("L_XGBZ", false);
    TColumnEh* maker = o.frame.FindColumn("VC_MAKER", false);
    TColumnEh* reviewer = o.frame.FindColumn("VC_FHR", false);
    // FindColumn gives null for a missing column when its second argument is false, so the test
    // must stop here before the pointers are used.
    ASSERT_TRUE(state && maker && reviewer);
    const int ppi = ScreenPixelsPerInch();
    EXPECT_EQ(state->Title()->Caption(), "状态");
    // Widths are given for 96 pixels per inch and scaled with integer division: at 144 the 30
    // becomes 45 and the 60 below becomes 90.
    EXPECT_EQ(state->Width(), 30 * ppi / 96);
    EXPECT_EQ(state->Alignment(), taLeftJustify);
    EXPECT_EQ(state->Index(), 0);
    // Keys and captions pair up by position: key "2" is the second entry, so it shows the second
    // caption, "修改".
    EXPECT_EQ(state->KeyList(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(state->PickList(), QStringList({"新增", "修改", "删除"}));
    EXPECT_EQ(maker->Title()->Caption(), "修改人");
    EXPECT_EQ(reviewer->Title()->Caption(), "复核人");
    EXPECT_EQ(maker->Width(), 60 * ppi / 96);
    for (TColumnEh* users : {maker, reviewer}) {
        EXPECT_EQ(users->KeyList(), QStringList({"1", "2"}));
        // "用户列表" shows names alone, without their codes.
        EXPECT_EQ(users->PickList(), QStringList({"张三", "李四"}));
    }
    // Codes become captions; a state of 0 and an unknown user show as their bare values.
    const TDataSet* ds = o.frame.DataSet();
    // DisplayTextAt takes a row of the record set, not a record number, so the 1-based record
    // number is converted first.
    EXPECT_EQ(state->DisplayTextAt(ds->RowOfRecNo(1)), "修改");
    EXPECT_EQ(state->DisplayTextAt(ds->RowOfRecNo(3)), "新增");
    EXPECT_EQ(maker->DisplayTextAt(ds->RowOfRecNo(1)), "张三");
    EXPECT_EQ(maker->DisplayTextAt(ds->RowOfRecNo(3)), "9");
    EXPECT_EQ(reviewer->DisplayTextAt(ds->RowOfRecNo(2)), "李四");
}

TEST(VerifyMode, WithoutTheDictionaryTheUserColumnsShowCodes)
{
    RegisterServiceProvider({}); // no server: the dictionary comes back empty
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.next = MakeChangeRecordset({{1, 2, "1", "a"}});
    o.frame.RefreshList();
    o.frame.SetVerifyEnabled(true);
    ASSERT_TRUE(o.frame.VerifyEnabled());
    TColumnEh* maker = o.frame.FindColumn("VC_MAKER", false);
    ASSERT_NE(maker, nullptr);
    // A missing dictionary leaves the list empty but does not keep the mode from coming on; the
    // cell then falls back to the bare code.
    EXPECT_TRUE(maker->KeyList().isEmpty());
    EXPECT_EQ(maker->DisplayTextAt(o.frame.DataSet()->RowOfRecNo(1)), "1");
}

TEST(VerifyMode, ModesChangeTheCommandsAndEmptyingThemSwitchesOff)
{
    TUserDictionaryServer server;
    TFrameOwner o;
    o.frame.SetVerifyEnabled(true);
    ASSERT_TRUE(o.frame.VerifyEnabled());
    // No modes were set here, so this also pins the default: it is not empty and includes undo.
    EXPECT_TRUE(o.frame.acUndo->isVisible());

    // While the mode is on, new modes take effect on the commands at once, without switching off
    // and on again.
    o.frame.SetVerifyModes(vmUnVerify);
    EXPECT_TRUE(o.frame.acVerify->isVisible());
    EXPECT_FALSE(o.frame.acUndo->isVisible());
    EXPECT_TRUE(o.frame.acUnVerify->isVisible());

    o.frame.SetVerifyModes(TVerifyModes());
    EXPECT_FALSE(o.frame.VerifyEnabled());
    EXPECT_EQ(o.frame.FindColumn("L_XGBZ", false), nullptr);
    EXPECT_FALSE(o.frame.acVerify->isVisible());
    EXPECT_FALSE(o.frame.acUnVerify->isVisible());

    // Filling the modes while off does not switch the mode on.
    o.frame.SetVerifyModes(vmUndo | vmUnVerify);
    EXPECT_FALSE(o.frame.VerifyEnabled());
    EXPECT_FALSE(o.frame.acVerify->isVisible());
    EXPECT_EQ(o.frame.FindColumn("L_XGBZ", false), nullptr);
}

// The grid starts without columns, so 3 is exactly one set of state, maker and reviewer. The
// frozen count goes from 1 to 2 on the first call and must not grow on the second.
TEST(VerifyMode, SwitchingOnTwiceAddsNothingMore)
{
    TUserDictionaryServer server;
    TFrameOwner o;
    o.Grid()->SetFrozenCols(1);
    o.frame.SetVerifyEnabled(true);
    o.frame.SetVerifyEnabled(true);
    EXPECT_EQ(o.Grid()->ColumnCount(), 3);
    EXPECT_EQ(o.Grid()->FrozenCols(), 2);
}

TEST(VerifyMode, ReviewCommandsRaiseTheirEventsWithTheNodeId)
{
    TUserDictionaryServer server;
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.next = MakeChangeRecordset({{1, 2, "1", "a"}, {2, 1, "1", "b"}});
    o.frame.RefreshList();
    o.frame.SetVerifyModes(vmUndo | vmUnVerify);
    o.frame.SetVerifyEnabled(true);
    o.frame.DataSet()->SetRecNo(2);
    QVariantList got;
    // One recorder serves all three events, so the ids arrive in the order of the commands.
    auto record = [&got](const QVariant& id) {
        got << id;
        return true;
    };
    o.frame.OnVerifyNode = record;
    o.frame.OnUndoNode = record;
    o.frame.OnUnVerifyNode = record;
    const int before = o.refreshes;
    // The methods are called directly because triggering a disabled QAction does nothing, and
    // acVerify starts out disabled.
    o.frame.acVerifyExecute();
    o.frame.acUndoExecute();
    o.frame.acUnVerifyExecute();
    // Each command is followed by one refresh, so the second and third id show that record 2 was
    // still current after the refresh before it.
    EXPECT_EQ(got, Ids({2, 2, 2}));
    EXPECT_EQ(o.refreshes, before + 3);
    EXPECT_EQ(o.frame.GetNodeID(), QVariant(qint64(2)));
}

TEST(UpdateHandlers, RunAfterTheFramesOwnAndCanBeRemoved)
{
    TFrameOwner o;
    o.frame.SetLookField("L_ID");
    o.Load(RunRows(3));
    int calls = 0;
    o.frame.SetUpdateHandler(o.frame.acEdit, [&calls](QAction* sender) {
        ++calls;
        sender->setEnabled(false);
    });
    o.frame.UpdateActions();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(o.frame.acEdit->isEnabled()); // the owner's handler had the last word
    o.frame.SetUpdateHandler(o.frame.acEdit, nullptr);
    o.frame.UpdateActions();
    EXPECT_EQ(calls, 1);
    // With the handler gone, the frame's own update enables the action again; the owner's earlier
    // setEnabled(false) does not stick.
    EXPECT_TRUE(o.frame.acEdit->isEnabled());
}

} // namespace
