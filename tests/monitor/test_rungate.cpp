// The run operation gate: grants (answered by the server through the account-set combo) ×
// change state × maker × operation name, in single and multi-select mode, the frame check, and
// the enabling of a verify-mode list's review commands.
#include "qmpxlmform.h"
#include "rungatefixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the gate over small record sets and checks the QVariant it hands back: null when nothing is
// allowed, otherwise a list with the number of allowed ids first and the ids after it. The table
// takes one current row at a time, the multi-select tests take a selection, and the install tests
// reach the gate through the frame's MultiSelectAction and UpdateActions. TGateOwner supplies the
// frame, record set and gate, except in the last test, where the monitor window brings its own.
struct RuleCase
{
    // Becomes part of the gtest name through the generator at the end of the table, so it must be
    // unique and hold only letters, digits or underscores.
    const char* name;
    const char* act;
    // Undo and verify are refused without this mode even on account set 17; edit and delete are
    // possible in both modes but also depend on the change state when it is on.
    bool verifyMode;
    // In order: run id, account set, change state, maker. {7, 14, 2, "6"} is run 7 of account set
    // 14 with change state 2, made by user 6.
    TGateRow row;
    bool allowed;
};

class GateRuleTest : public ::testing::TestWithParam<RuleCase>
{
};

// Puts the case's row second and makes it current, so a gate that looked at the first row instead
// would return the wrong id or the wrong verdict. An allowed case gives the list 1, 7.
TEST_P(GateRuleTest, OneRowIsAllowedAsTheRulesSay)
{
    const RuleCase& c = GetParam();
    TGateOwner o;
    o.frame.SetVerifyEnabled(c.verifyMode);
    // The first row is a decoy with id 0 in account set 11, which grants edit but neither delete
    // nor verify.
    o.Load(MakeGateRecordset({{0, 11, 0, "6"}, c.row}));
    o.ds.SetRecNo(2);
    const QVariant selects = o.Run(QString::fromLatin1(c.act));
    if (c.allowed)
        EXPECT_EQ(selects, QVariant(QVariantList{1, c.row.id}));
    else
        EXPECT_TRUE(selects.isNull()) << selects.toString().toStdString();
}

// Stands for a database null in the account-set and state columns. A null state still allows edit
// outside verify mode, but a null account set allows nothing.
constexpr std::nullopt_t kNull = std::nullopt;

// Account set 10 + bits: 11 edit/undo, 12 delete, 14 verify, 17 all, 13 edit and delete,
// 16 delete and verify, 10 nothing; 99 is not among the user's account sets. User 5 is logged in.
INSTANTIATE_TEST_SUITE_P(
    Rules, GateRuleTest,
    ::testing::Values(
        // edit: bit 1; in verify mode also a state other than 3
        RuleCase{"EditWithGrant", "edit", false, {7, 11, 3, "6"}, true},
        RuleCase{"EditWithoutState", "edit", false, {7, 11, kNull, ""}, true},
        RuleCase{"EditWithoutBit1", "edit", false, {7, 16, 0, "6"}, false},
        RuleCase{"EditVerifyModeModified", "edit", true, {7, 13, 2, "6"}, true},
        RuleCase{"EditVerifyModeDeleted", "edit", true, {7, 17, 3, "6"}, false},
        RuleCase{"EditVerifyModeNoState", "edit", true, {7, 17, kNull, "6"}, false},
        RuleCase{"EditCapitals", "EDIT", false, {7, 11, 0, ""}, true},
        RuleCase{"EditUnknownBook", "edit", false, {7, 99, 0, ""}, false},
        RuleCase{"EditNoBook", "edit", false, {7, kNull, 0, ""}, false},
        // undo: bit 1, a pending change; only in verify mode
        RuleCase{"UndoPending", "undo", true, {7, 11, 1, "5"}, true},
        RuleCase{"UndoNothingPending", "undo", true, {7, 17, 0, "6"}, false},
        RuleCase{"UndoWithoutBit1", "undo", true, {7, 16, 2, "6"}, false},
        RuleCase{"UndoNoState", "undo", true, {7, 17, kNull, "6"}, false},
        RuleCase{"UndoOutsideVerifyMode", "undo", false, {7, 17, 2, "6"}, false},
        // delete: bit 2; in verify mode only rows without a pending change
        RuleCase{"DeleteByGrantAlone", "delete", false, {7, 12, 2, "6"}, true},
        RuleCase{"DeleteWithoutBit2", "delete", false, {7, 11, 0, "6"}, false},
        RuleCase{"DeleteVerifyModeUnchanged", "delete", true, {7, 12, 0, "6"}, true},
        RuleCase{"DeleteVerifyModePending", "delete", true, {7, 17, 1, "6"}, false},
        RuleCase{"DeleteVerifyModeNoState", "delete", true, {7, 17, kNull, "6"}, false},
        RuleCase{"DeleteMixedCase", "Delete", false, {7, 13, 0, ""}, true},
        // verify: bit 4, a pending change, somebody else's
        RuleCase{"VerifyOthersChange", "verify", true, {7, 14, 2, "6"}, true},
        RuleCase{"VerifyOwnChange", "verify", true, {7, 17, 2, "5"}, false},
        RuleCase{"VerifyOwnChangePadded", "verify", true, {7, 17, 2, " 5 "}, false},
        RuleCase{"VerifyWithoutMaker", "verify", true, {7, 17, 2, ""}, false},
        RuleCase{"VerifyNothingPending", "verify", true, {7, 17, 0, "6"}, false},
        RuleCase{"VerifyWithoutBit4", "verify", true, {7, 13, 2, "6"}, false},
        RuleCase{"VerifyCapitals", "VERIFY", true, {7, 14, 3, "6"}, true},
        RuleCase{"VerifyOutsideVerifyMode", "verify", false, {7, 17, 2, "6"}, false},
        RuleCase{"VerifyNoBook", "verify", true, {7, kNull, 2, "6"}, false},
        // other names
        RuleCase{"OpenIsNoOperation", "open", false, {7, 17, 0, "6"}, false},
        RuleCase{"EmptyName", "", true, {7, 17, 2, "6"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Account set 17 would grant both operations, so the missing field is the only reason for the
// refusals, in single as in multi-select mode.
TEST(RunGate, ARecordSetWithoutTheAccountSetFieldAllowsNothing)
{
    TGateOwner o;
    o.Load(MakeGateRecordset({{1, 17, 0, "6"}, {2, 17, 0, "6"}}, /*withBook=*/false));
    EXPECT_TRUE(o.Run("edit").isNull());
    o.frame.SetMultiSelect(true);
    EXPECT_TRUE(o.Run("delete").isNull());
}

TEST(RunGate, OnlyTheSelectedNodesFrameWithRowsIsServed)
{
    TGateOwner o;
    o.Load(MakeGateRecordset({{1, 17, 0, "6"}}));
    // Proves that the row is allowed to begin with, so each null below comes from the one thing
    // changed before it.
    ASSERT_FALSE(o.Run("edit").isNull());

    TBaseListFrame other;
    o.selected = &other; // another list is in front
    EXPECT_TRUE(o.Run("edit").isNull());
    o.selected = nullptr; // nothing selected
    EXPECT_TRUE(o.Run("edit").isNull());

    o.selected = &o.frame;
    // Starts non-null to show that the gate clears the result itself when it refuses.
    QVariant selects = 1;
    o.gate.RunGate(nullptr, selects, "edit");
    EXPECT_TRUE(selects.isNull());

    // An open record set without rows comes first, then a closed one; both must give null.
    o.Load(MakeGateRecordset({}));
    EXPECT_TRUE(o.Run("edit").isNull());
    o.ds.Close();
    EXPECT_TRUE(o.Run("edit").isNull());
}

// Selection tests over four rows in verify mode. The rows are loaded before multi-select is
// switched on, because switching it on selects the current row; each test therefore starts with
// run 1 already selected.
class MultiSelectGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        o.frame.SetVerifyEnabled(true);
        // Rows 1..4: row 2's change is the user's own, row 4 has nothing pending.
        o.Load(MakeGateRecordset(
            {{1, 14, 2, "6"}, {2, 14, 2, "5"}, {3, 17, 1, "7"}, {4, 17, 0, "6"}}));
        o.frame.SetMultiSelect(true); // selects the current row 1
        o.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
    }
    TGateOwner o;
};

// Runs 1, 2 and 3 are selected and run 2 is refused as the user's own change. The list is sized
// for all three, so it reads 2, 1, 3, null: the count says how many ids are valid, and
// SelectionIds drops the empty tail.
TEST_F(MultiSelectGateTest, ASecondRowRefusedOfThreeLeavesTheLastElementEmpty)
{
    o.ToggleRow(2);
    o.ToggleRow(3);
    ASSERT_EQ(o.frame.Selection()->Count(), 3);
    const QVariantList selects = o.Run("verify").toList();
    ASSERT_EQ(selects.size(), 4); // bounds 0 .. number of selected ids
    EXPECT_EQ(selects[0], QVariant(2));
    EXPECT_EQ(selects[1], QVariant(qint64(1)));
    EXPECT_EQ(selects[2], QVariant(qint64(3)));
    EXPECT_TRUE(selects[3].isNull());
    EXPECT_EQ(TRunGate::SelectionIds(selects), QVariantList({qint64(1), qint64(3)}));
}

// Deselecting run 1 and selecting it again moves it to the end, so the order is 4, 3, 1. Account
// set 14 has only bit 4, which refuses run 1 for edit and leaves 2, 4, 3, null.
TEST_F(MultiSelectGateTest, AllowedIdsKeepTheSelectionOrder)
{
    o.ToggleRow(1); // deselect 1
    o.ToggleRow(4);
    o.ToggleRow(3);
    o.ToggleRow(1);
    // Row 1's account set grants no edit.
    const QVariantList selects = o.Run("edit").toList();
    ASSERT_EQ(selects.size(), 4);
    EXPECT_EQ(selects[0], QVariant(2));
    EXPECT_EQ(selects.mid(1), QVariantList({qint64(4), qint64(3), QVariant()}));
}

TEST_F(MultiSelectGateTest, NoAllowedRowOrNoSelectionGivesNull)
{
    o.ToggleRow(1);
    o.ToggleRow(2); // the user's own change only
    EXPECT_TRUE(o.Run("verify").isNull());
    // Toggling run 2 a second time removes it and leaves nothing selected.
    o.ToggleRow(2);
    ASSERT_EQ(o.frame.Selection()->Count(), 0);
    EXPECT_TRUE(o.Run("edit").isNull());
}

// Sorting by descending id and moving the cursor must change neither the order of the ids, still 1
// then 3 as selected, nor the current record after the run. Both runs are allowed, so the list has
// three elements and no empty tail.
TEST_F(MultiSelectGateTest, TheGridsSortAndCursorDoNotMatter)
{
    o.ToggleRow(3);
    o.ds.SetSort("L_ID DESC");
    o.ds.SetRecNo(2);
    const int recNo = o.ds.RecNo();
    const QVariantList selects = o.Run("verify").toList();
    ASSERT_EQ(selects.size(), 3);
    EXPECT_EQ(selects[0], QVariant(2));
    EXPECT_EQ(selects.mid(1), QVariantList({qint64(1), qint64(3)}));
    EXPECT_EQ(o.ds.RecNo(), recNo);
}

// Run 1 is somebody else's change in a set with the verify right, run 2 a pending change in a set
// with only the edit and undo right, and run 3 has nothing pending, so neither command applies to
// it.
TEST(RunGateInstall, VerifyModeListsEnableTheirReviewCommandsByTheGate)
{
    TGateOwner o;
    o.frame.SetVerifyEnabled(true);
    o.Load(MakeGateRecordset({{1, 14, 2, "6"}, {2, 11, 1, "5"}, {3, 17, 0, "6"}}));
    // Comes after SetVerifyEnabled, as in the other test here that expects review commands.
    o.gate.Install(&o.frame);
    struct
    {
        int recNo;
        bool verify, undo;
    } const cases[] = {{1, true, false}, {2, false, true}, {3, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recNo);
        o.ds.SetRecNo(c.recNo);
        // The enabled state is worked out for the current record, so it is refreshed after each
        // move.
        o.frame.UpdateActions();
        EXPECT_EQ(o.frame.acVerify->isEnabled(), c.verify);
        EXPECT_EQ(o.frame.acUndo->isEnabled(), c.undo);
    }
    // The frame calls the gate through its MultiSelectAction.
    QVariant selects;
    o.ds.SetRecNo(1);
    o.frame.MultiSelectAction(&o.frame, selects, "Verify");
    EXPECT_EQ(selects, QVariant(QVariantList{1, qint64(1)}));

    // Another list in front: nothing to review here.
    TBaseListFrame other;
    o.selected = &other;
    o.frame.UpdateActions();
    EXPECT_FALSE(o.frame.acVerify->isEnabled());
}

// The row has every right and somebody else's pending change, so it would allow both verify and
// undo in verify mode; the mode alone keeps them disabled. Delete still works through the
// selection action.
TEST(RunGateInstall, ListsOutsideVerifyModeGetOnlyTheSelectionAction)
{
    TGateOwner o;
    o.Load(MakeGateRecordset({{1, 17, 2, "6"}}));
    o.gate.Install(&o.frame);
    o.frame.UpdateActions();
    EXPECT_FALSE(o.frame.acVerify->isEnabled());
    EXPECT_FALSE(o.frame.acUndo->isEnabled());
    QVariant selects;
    o.frame.MultiSelectAction(&o.frame, selects, "delete");
    EXPECT_EQ(TRunGate::SelectionCount(selects), 1);
}

TEST(RunGateInstall, AGateThatIsGoneAllowsNothing)
{
    TGateOwner o;
    o.frame.SetVerifyEnabled(true);
    o.Load(MakeGateRecordset({{1, 17, 2, "6"}}));
    // A separate gate on the heap, so that it can be destroyed while the frame it was installed on
    // lives on.
    auto gate = std::make_unique<TRunGate>([&o] { return &o.frame; }, &o.books);
    gate->Install(&o.frame);
    o.frame.UpdateActions();
    ASSERT_TRUE(o.frame.acVerify->isEnabled());
    gate.reset();
    QVariant selects = 1;
    // The action installed on the frame outlives the gate. It must still be callable, and must
    // clear the old value of selects rather than leave it as a grant.
    o.frame.MultiSelectAction(&o.frame, selects, "edit");
    EXPECT_TRUE(selects.isNull());
    o.frame.UpdateActions(); // no crash; the action keeps its state
}

} // namespace

// The monitor window hands its gate to the run list it makes.
TEST(RunGateInstall, TheMonitorsRunListUsesTheWindowsGate)
{
    // User id and provider are global and are set before the form is made; both are reset at the
    // end for the tests that follow.
    SetCurrentUserID(TGrantServer::UserId);
    RegisterServiceProvider(
        [](const QString& service, const QString&, QByteArray& result, QString&) {
            TXmlRowWriter w;
            if (service == qmhost::kServiceUserAccounts) {
                w.AddField(QStringLiteral("L_ID"), TFieldType::Integer);
                w.AddField(QStringLiteral("L_RIGHTS"), TFieldType::Integer);
                w.BeginRow();
                // Account set 11 with rights 1, which is the edit bit alone.
                w.AddInt(11);
                w.AddInt(1);
                w.EndRow();
            } else if (service == QLatin1String("PXLM_list")) {
                w.AddField(QStringLiteral("l_id"), TFieldType::Integer);
                w.AddField(QStringLiteral("l_ztbh"), TFieldType::Integer);
                w.BeginRow();
                // Run 301 belongs to account set 11. The answer has no state or maker field, and
                // edit is expected to be allowed without them.
                w.AddInt(301);
                w.AddInt(11);
                w.EndRow();
            }
            result = w.Finish(); // every other service: no rows
            return 0;
        });
    {
        // The inner scope destroys the form before the provider is removed.
        TqmPXLMForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.findChild<TqmComboBook*>("cb_ztbh")->SetSelectText("11");
        TBaseListFrame* frame = form.CurrentFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(bool(frame->MultiSelectAction));
        QVariant selects;
        frame->MultiSelectAction(frame, selects, "edit");
        EXPECT_EQ(TRunGate::SelectionIds(selects), QVariantList{qint64(301)});
        // selects still holds the ids from the edit call, so null shows that the refusal overwrote
        // them.
        frame->MultiSelectAction(frame, selects, "delete"); // account set 11 grants no delete
        EXPECT_TRUE(selects.isNull());
    }
    RegisterServiceProvider({});
    SetCurrentUserID(0);
}
