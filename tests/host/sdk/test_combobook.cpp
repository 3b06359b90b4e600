// The account-set combo against a real provider answering the host's "Host_UserAccounts":
// selection by text, grants, the drop-down list in both modes and a failing server.
#include "picturecheck.h"
#include "qmchecktreeview.h"
#include "qmcombobook.h"
#include "qmhostservices.h"
#include "qmmsgbox.h"
#include "qmservice.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// L_SJZT names the parent row: 4 and 5 hang below 3, and 0 means top level. The last row has no
// L_RIGHTS on purpose, which covers an account set listed without rights.
const QByteArray kAccounts = R"(<Data><Fields>
  <F n="L_ID" t="int"/><F n="VC_NAME" t="string"/><F n="VC_FUNDCODE" t="string"/>
  <F n="VC_ZTLX" t="string"/><F n="L_SJZT" t="int"/><F n="L_RIGHTS" t="int"/></Fields><Rows>
  <R L_ID="3" VC_NAME="稳健增长混合" VC_FUNDCODE="000311" VC_ZTLX="1" L_SJZT="0" L_RIGHTS="7"/>
  <R L_ID="4" VC_NAME="稳健增长混合A" VC_FUNDCODE="000312" VC_ZTLX="2" L_SJZT="3" L_RIGHTS="1"/>
  <R L_ID="5" VC_NAME="稳健增长混合C" VC_FUNDCODE="000313" VC_ZTLX="2" L_SJZT="3" L_RIGHTS="2"/>
  <R L_ID="12" VC_NAME="货币市场基金" VC_FUNDCODE="001200" VC_ZTLX="1" L_SJZT="0" L_RIGHTS="5"/>
  <R L_ID="20" VC_NAME="中证500指数" VC_FUNDCODE="002000" VC_ZTLX="1" L_SJZT="0"/>
</Rows></Data>)";

// The server stand-in: answers the user's account sets, or fails when told to.
class ComboBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The function holds a pointer to this fixture. It counts a request before looking at the
        // service name, so calls includes failed and unknown ones. It returns 0 with a result, or
        // -1 with a message.
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            ++calls;
            lastParams = params;
            if (service != qmhost::kServiceUserAccounts) {
                message = "unknown service";
                return -1;
            }
            if (!failWith.isEmpty()) {
                message = failWith;
                return -1;
            }
            result = answer;
            return 0;
        });
        combo.resize(240, combo.sizeHint().height());
    }
    // Replaces the provider by an empty one before the fixture is destroyed, so that no later
    // request can run into its dead members.
    void TearDown() override { RegisterServiceProvider({}); }

    void Show()
    {
        combo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    }

    // Gives the first node with exactly this caption, or null if there is no list yet or no such
    // row. Callers use the result at once, so the caption must be in the answer.
    TqmCheckTreeNode* PopupNode(const QString& caption)
    {
        TqmCheckTreeView* tree = combo.PopupTree();
        for (int i = 0; tree && i < tree->Count(); ++i) {
            if (tree->Items(i)->Text() == caption)
                return tree->Items(i);
        }
        return nullptr;
    }

    int calls = 0;
    QString lastParams;
    QString failWith;
    // Each test gets its own copy to change. The combo keeps what it fetched, so a change has to
    // come before the first request or be followed by Reload.
    QByteArray answer = kAccounts;
    TqmComboBook combo;
};

TEST_F(ComboBookTest, SelectionByTextRaisesChangeOnceAndShowsNames)
{
    EXPECT_EQ(calls, 0); // nothing asked before it is needed
    combo.SetMultiSelect(true);
    QSignalSpy spy(&combo, &TqmComboBook::changed);

    // Blanks are trimmed, and the non-number x, the second 3 and the empty entry are dropped. That
    // leaves 3, 12 and 99 in their given order, reported by one signal for the whole text.
    combo.SetSelectText(" 3, x, 12,3,,99");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(combo.GetSelectText(), "3,12,99"); // 99: no grant, kept for the server to judge
    // No row names 99, so its id stands in for the name.
    EXPECT_EQ(combo.Text(), "稳健增长混合,货币市场基金,99");
    EXPECT_EQ(calls, 1);

    combo.SetSelectText("");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(combo.GetSelectText(), "");
    EXPECT_EQ(combo.Text(), "");

    // Single selection keeps the first id only; switching down trims and reports it.
    combo.SetSelectText("4,5");
    EXPECT_EQ(spy.count(), 3);
    // Going from "4,5" to "4" alters the selection, so the mode switch itself raises a change.
    combo.SetMultiSelect(false);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(combo.GetSelectText(), "4");
    combo.SetSelectText("12,3");
    EXPECT_EQ(combo.GetSelectText(), "12");
    // Names, selections and the mode switch have all been served from the first answer.
    EXPECT_EQ(calls, 1);
}

TEST_F(ComboBookTest, GrantsComeFromTheServerAnswer)
{
    struct Case
    {
        int id;
        int bits;
    };
    // 20 has no rights in its row, and 99 and 0 have no row at all; all three give 0. A missing
    // account set thus looks the same as one without rights.
    for (const Case& k :
         {Case{3, 7}, Case{4, 1}, Case{5, 2}, Case{12, 5}, Case{20, 0}, Case{99, 0}, Case{0, 0}})
        EXPECT_EQ(combo.GetBookGrant(k.id), k.bits) << k.id;
    // The text form trims blanks but wants the whole text to be a number: "12x" is not read as 12.
    EXPECT_EQ(combo.GetBookGrant(QStringLiteral(" 12 ")), 5);
    EXPECT_EQ(combo.GetBookGrant(QStringLiteral("12x")), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastParams.isEmpty());

    // Reload asks again and takes the new rights.
    answer.replace(
        R"(L_ID="12" VC_NAME="货币市场基金" VC_FUNDCODE="001200" VC_ZTLX="1" L_SJZT="0" L_RIGHTS="5")",
        R"(L_ID="12" VC_NAME="货币市场基金" VC_FUNDCODE="001200" VC_ZTLX="1" L_SJZT="0" L_RIGHTS="4")");
    // The edited answer, with the rights of 12 lowered from 5 to 4, has no effect until this call
    // fetches it.
    EXPECT_TRUE(combo.Reload());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(combo.GetBookGrant(12), 4);
}

TEST_F(ComboBookTest, MultiSelectListCommitsWhenItCloses)
{
    combo.SetMultiSelect(true);
    combo.SetSelectText("12");
    Show();
    QSignalSpy spy(&combo, &TqmComboBook::changed);

    QTest::mouseClick(combo.findChild<QWidget*>("editButton"), Qt::LeftButton);
    ASSERT_TRUE(combo.IsPopupVisible());
    TqmCheckTreeView* tree = combo.PopupTree();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.PopupFrame()));
    ASSERT_EQ(tree->Count(), 5);
    EXPECT_EQ(PopupNode("稳健增长混合A")->Parent(), PopupNode("稳健增长混合"));
    // The current selection is carried into the list as ticks when it opens.
    EXPECT_EQ(PopupNode("货币市场基金")->CheckState(), 2);

    // Tick by the box and by the caption; nothing is reported while the list is open.
    TqmCheckTreeNode* a = PopupNode("稳健增长混合A");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->CheckBoxRect(a).center());
    const QRect caption = tree->visualItemRect(PopupNode("中证500指数"));
    // In this list a click on the caption ticks the box too, unlike in the plain check tree, where
    // it just selects the node.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, caption.center());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(PopupNode("中证500指数")->CheckState(), 2);

    QTest::mouseClick(combo.PopupFrame()->findChild<QPushButton*>("ok"), Qt::LeftButton);
    EXPECT_FALSE(combo.IsPopupVisible());
    EXPECT_EQ(spy.count(), 1);
    // 12 was ticked from the start, 4 and 20 were added. 4 comes first because it stands below 3,
    // ahead of 12. Its parent 3 is not in the result: ticking a child does not tick the parent.
    EXPECT_EQ(combo.GetSelectText(), "4,12,20"); // in list order

    // Escape drops what was ticked in that round.
    combo.ShowPopup();
    // This would take 12 out of the selection. The tree pointer from the first round is used
    // again, so the list must keep the same tree between openings.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->CheckBoxRect(PopupNode("货币市场基金")).center());
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(combo.GetSelectText(), "4,12,20");

    // Opening and closing without a change keeps ids the list does not know.
    combo.SetSelectText("3,99");
    // Setting the text has raised a change of its own, which must not count against the opening
    // and closing below.
    spy.clear();
    combo.ShowPopup();
    combo.HidePopup();
    EXPECT_EQ(spy.count(), 0);
    // 99 has no row to tick, so a result rebuilt from the ticks would have been just "3".
    EXPECT_EQ(combo.GetSelectText(), "3,99");
}

TEST_F(ComboBookTest, SingleSelectListPicksOneAndCloses)
{
    Show();
    QSignalSpy spy(&combo, &TqmComboBook::changed);
    combo.ShowPopup();
    TqmCheckTreeView* tree = combo.PopupTree();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.PopupFrame()));
    EXPECT_EQ(PopupNode("货币市场基金")->CheckState(), 0); // no boxes in single mode
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(PopupNode("货币市场基金")).center());
    // In single mode the click on a row both commits and closes; no button is needed.
    EXPECT_FALSE(combo.IsPopupVisible());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(combo.GetSelectText(), "12");
    EXPECT_EQ(combo.Text(), "货币市场基金");

    // Picking the same again is no change.
    combo.ShowPopup();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(PopupNode("货币市场基金")).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ComboBookTest, FailingServerIsReportedWhenTheListOpens)
{
    failWith = "连接服务器失败";
    // Has to exist before the first request so that it records every box from then on.
    TMsgBoxRecorder boxes;
    EXPECT_EQ(combo.GetBookGrant(3), 0);
    // The selection is taken although no names could be loaded. It is checked again after the
    // retry, when 3 gets its name.
    combo.SetSelectText("3");
    EXPECT_EQ(combo.ErrorText(), "连接服务器失败");
    EXPECT_EQ(boxes.Count(), 0); // reading the combo shows nothing

    Show();
    combo.ShowPopup();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, "连接服务器失败");
    EXPECT_EQ(boxes.Calls()[0].flags, 48);
    EXPECT_EQ(combo.PopupTree()->Count(), 0);
    auto* retry = combo.PopupFrame()->findChild<QPushButton*>("retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    // Reopening meets the same failure, and the count must stay at 1.
    combo.HidePopup();
    combo.ShowPopup();
    EXPECT_EQ(boxes.Count(), 1); // once per failure

    failWith.clear();
    // The failure is switched off first, so the retry succeeds and fills the list while it is
    // still open, without another opening.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(combo.PopupTree()->Count(), 5);
    EXPECT_EQ(combo.GetBookGrant(3), 7);
    EXPECT_EQ(combo.Text(), "稳健增长混合");
    EXPECT_TRUE(combo.ErrorText().isEmpty());
}

TEST_F(ComboBookTest, Screenshot)
{
    combo.SetMultiSelect(true);
    combo.SetSelectText("3,12");
    Show();
    combo.ShowPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.PopupFrame()));
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The list is a window of its own and does not appear in a picture of the combo, so it is
    // saved separately.
    ExpectSavedPicture(&combo, dir.filePath("qm_combobook.png"));
    ExpectSavedPicture(combo.PopupFrame(), dir.filePath("qm_combobook_popup.png"));
}

} // namespace

namespace {

// A group (VC_ZTLX 3) holding two account sets, and enough account sets for a long choice.
QByteArray GroupedAccounts(int extra)
{
    // The group row has type 3 and id 900; 1 and 2 point to it through L_SJZT. None of the rows
    // carries rights.
    QByteArray xml = R"(<Data><Fields>
  <F n="L_ID" t="int"/><F n="VC_NAME" t="string"/><F n="VC_FUNDCODE" t="string"/>
  <F n="VC_ZTLX" t="string"/><F n="L_SJZT" t="int"/><F n="L_RIGHTS" t="int"/></Fields><Rows>
  <R L_ID="900" VC_NAME="权益组" VC_ZTLX="3" L_SJZT="0"/>
  <R L_ID="1" VC_NAME="基金1" VC_ZTLX="1" L_SJZT="900"/>
  <R L_ID="2" VC_NAME="基金2" VC_ZTLX="1" L_SJZT="900"/>
)";
    // Ids continue at 3 because 1 and 2 are in the group: 28 extra rows give 3 to 30. The one
    // argument fills both places marked %1, so id and name agree.
    for (int i = 3; i < 3 + extra; ++i)
        xml += QStringLiteral(R"(<R L_ID="%1" VC_NAME="基金%1" VC_ZTLX="1" L_SJZT="0"/>)")
                   .arg(i)
                   .toUtf8();
    return xml + "</Rows></Data>";
}

TEST_F(ComboBookTest, AllTicksTheAccountSetsButNotTheirGroupAndTheCountAndTipSayHowMany)
{
    // Set before anything is asked, since the combo would otherwise hold the default accounts.
    answer = GroupedAccounts(28); // 30 account sets and one group
    combo.SetMultiSelect(true);
    Show();
    combo.ShowPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.PopupFrame()));
    QTest::mouseClick(combo.PopupFrame()->findChild<QPushButton*>("all"), Qt::LeftButton);
    QTest::mouseClick(combo.PopupFrame()->findChild<QPushButton*>("ok"), Qt::LeftButton);
    const QStringList ids = combo.SelectedIds();
    // The list has 31 rows, but 900 is left out of the ids although "all" was pressed.
    EXPECT_EQ(ids.size(), 30);
    EXPECT_FALSE(ids.contains("900")) << "the group is no account set";

    auto* count = combo.findChild<QLabel*>("count");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("共 30 个"));
    EXPECT_GT(count->width(), 0);
    EXPECT_LE(count->geometry().right(), combo.width()) << "the count stays in view";
    const QStringList tip = combo.TipText().split('\n');
    // The two additional lines are the ellipsis and the total. With ten names shown, 30 account
    // sets give 12 lines: names at 0 to 9, the ellipsis at 10, the total at 11.
    ASSERT_EQ(tip.size(), TqmComboBook::TipNames + 2);
    EXPECT_EQ(tip.first(), QStringLiteral("基金1"));
    EXPECT_EQ(tip[TqmComboBook::TipNames - 1], QStringLiteral("基金10"));
    EXPECT_EQ(tip[TqmComboBook::TipNames], QStringLiteral("……"));
    EXPECT_EQ(tip.last(), QStringLiteral("共 30 个账套"));

    // One account set: its name says it all.
    combo.SetSelectText("2");
    EXPECT_FALSE(count->isVisible());
    EXPECT_EQ(combo.TipText(), QStringLiteral("基金2"));
    combo.SetSelectText("1,2,3");
    // Three names fit, so the ellipsis is left out, but the total stays as soon as more than one
    // is selected.
    EXPECT_EQ(combo.TipText(), QStringLiteral("基金1\n基金2\n基金3\n共 3 个账套"));
    EXPECT_EQ(combo.CountText(), QStringLiteral("共 3 个"));
}

} // namespace
