// The category edit dialog in its three roles: the trees it offers, its checks on OK, its check
// propagation, select-all and search.
#include "defaultselfundfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// An ASCII character counts one byte and a Chinese one two, so "A基" gives 1 + 2 = 3. A character
// outside the code page counts two as well, and a surrogate pair gives 2 in total, not 4. The last
// case, 51 * 2 = 102, is just over the limit of 100 that the edit dialog sets for names.
TEST(TGb2312Length, CountsBytesOfTheCodePage)
{
    struct Case
    {
        QString text;
        int length;
    } cases[] = {{{}, 0},
                 {QStringLiteral("abc 1"), 5},
                 {QStringLiteral("基金分类"), 8},
                 {QStringLiteral("A基"), 3},
                 {QStringLiteral("€"), 2},      // not in GB2312
                 {QStringLiteral("😀"), 2},      // outside the basic plane
                 {QStringLiteral("，（）"), 6}, // full-width punctuation
                 {QString(51, QChar(0x57FA)), 102}};
    for (const Case& c : cases)
        EXPECT_EQ(Gb2312Length(c.text), c.length) << c.text.toStdString();
}

class TEdtFormTest : public TDefaultSelFundTest
{
protected:
    // Runs `act` inside the next edit dialog.
    void Inside(std::function<void(TDefaultSelFund_EdtFormPub&)> act)
    {
        // The hook runs after Inside() has returned, so `act` is captured by value. Call Inside()
        // before the function that opens the dialog, and once for each opening, since the hook
        // removes itself.
        TDefaultSelFund_EdtFormPub::OnShown = [act](TDefaultSelFund_EdtFormPub& dialog) {
            TDefaultSelFund_EdtFormPub::OnShown = nullptr;
            act(dialog);
            // The functions that open the dialog return after it is closed. If `act` left it open,
            // for example after a refused OK, it is cancelled here, or the test would hang.
            if (dialog.isVisible())
                QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        };
    }
};

struct TNameCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    QString typed;
    bool check;      // check an account set
    QString message; // empty: accepted
};

class TNameCheck : public TEdtFormTest, public ::testing::WithParamInterface<TNameCase>
{
};

// Types a name, checks account set 5 if the case asks for it and presses OK. The outcome is looked
// at twice: inside the dialog, which stays open on a refusal, and outside, in what NewCategory()
// returns.
TEST_P(TNameCheck, OkChecksInOrder)
{
    const TNameCase& c = GetParam();
    Form();
    FillStandard();
    // A category without account sets has no node in the tree and is known from this list alone.
    // Its name must count as taken all the same.
    Tree().EmptyCategories << QStringLiteral("Kept");
    Inside([&](TDefaultSelFund_EdtFormPub& dialog) {
        TypeText(dialog.edtFlmc, c.typed);
        if (c.check)
            ClickBox(*dialog.Tree(), NodeById(*dialog.Tree(), 5));
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.message.isEmpty());
        // A refused name keeps the focus on the name.
        if (!c.message.isEmpty() && c.message != QStringLiteral("请选择归入分类的账套")) {
            EXPECT_EQ(dialog.focusWidget(), dialog.edtFlmc);
        }
    });
    QString caption, ids;
    const bool ok = TDefaultSelFund_EdtFormPub::NewCategory(&Tree(), true, caption, ids);
    EXPECT_EQ(ok, c.message.isEmpty());
    if (c.message.isEmpty()) {
        EXPECT_EQ(FMsg->Count(), 0);
        // The name comes back trimmed: "  New " is returned as "New".
        EXPECT_EQ(caption, c.typed.trimmed());
        EXPECT_EQ(ids, QStringLiteral("5"));
    } else {
        ASSERT_EQ(FMsg->Count(), 1);
        EXPECT_EQ(FMsg->Calls().first().text, c.message);
        EXPECT_EQ(FMsg->Calls().first().caption, QStringLiteral("提示"));
        EXPECT_EQ(FMsg->Calls().first().flags, 64);
        // A refused OK hands nothing over. Inside() then cancels the dialog, and both output
        // strings stay empty.
        EXPECT_TRUE(caption.isEmpty() && ids.isEmpty()); // cancelled afterwards
    }
}

// The limit is 100 bytes in the code page: 100 Latin letters or 50 Chinese characters (50 * 2)
// pass, 101 letters or 51 characters (102) do not. Names are compared without regard to case, so
// "a" clashes with category A and "KEPT" with the empty category "Kept". Only the ASCII comma is
// refused; the full-width one is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Cases, TNameCheck,
    ::testing::Values(TNameCase{"Latin100", QString(100, u'x'), true, {}},
                      TNameCase{"Chinese50", QString(50, QChar(0x57FA)), true, {}},
                      TNameCase{"Chinese51", QString(51, QChar(0x57FA)), true,
                                QStringLiteral("分类名称过长，请控制在100个字符内")},
                      TNameCase{"Latin101", QString(101, u'x'), true,
                                QStringLiteral("分类名称过长，请控制在100个字符内")},
                      // The length comes before the other checks.
                      TNameCase{"LongAndNothingChecked", QString(51, QChar(0x57FA)), false,
                                QStringLiteral("分类名称过长，请控制在100个字符内")},
                      TNameCase{"Blank", QStringLiteral("   "), true,
                                QStringLiteral("请输入分类名称")},
                      // "GroupOrder" would read it back as two categories.
                      TNameCase{"Comma", QStringLiteral("权益,固收"), true,
                                QStringLiteral("分类名称不能包含逗号")},
                      TNameCase{"CommaAndNothingChecked", QStringLiteral("a,"), false,
                                QStringLiteral("分类名称不能包含逗号")},
                      TNameCase{"FullWidthComma", QStringLiteral("权益，固收"), true, {}},
                      TNameCase{"NothingChecked", QStringLiteral("N"), false,
                                QStringLiteral("请选择归入分类的账套")},
                      TNameCase{"ExistingOtherCase", QStringLiteral("a"), true,
                                QStringLiteral("该分类名称已经存在，请录入新的分类名称")},
                      TNameCase{"EmptyCategoryOtherCase", QStringLiteral("KEPT"), true,
                                QStringLiteral("该分类名称已经存在，请录入新的分类名称")},
                      // The keys of the default selection and of the order hold other values.
                      TNameCase{"KeyOfTheDefault", QStringLiteral("DefaultFund"), true,
                                QStringLiteral("该分类名称已经存在，请录入新的分类名称")},
                      TNameCase{"KeyOfTheOrder", QStringLiteral("groupOrder"), true,
                                QStringLiteral("该分类名称已经存在，请录入新的分类名称")},
                      TNameCase{"TrimmedNew", QStringLiteral("  New "), true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The offer is made of the account sets that stand outside the categories in the caller's tree.
// With many categories that is all of them; with one category per set, 1 and 4 already belong to A
// and B and are missing.
TEST_F(TEdtFormTest, NewCategoryTreeLeavesCategoriesOut)
{
    for (bool multi : {true, false}) {
        Form();
        FillStandard(multi);
        // The click checks 5 in the caller's tree, yet the dialog must offer it as 5=1, unchecked.
        ClickBox(Tree(), NodeById(Tree(), 5)); // states of the caller do not carry over
        QString offered;
        Inside([&](TDefaultSelFund_EdtFormPub& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("新增账套分类"));
            EXPECT_EQ(dialog.size(), QSize(361, 363));
            offered = Shape(*dialog.Tree());
            EXPECT_EQ(dialog.CheckBox_AllPort->checkState(), Qt::Unchecked);
        });
        QString caption, ids;
        EXPECT_FALSE(TDefaultSelFund_EdtFormPub::NewCategory(&Tree(), multi, caption, ids));
        EXPECT_EQ(offered, multi ? QStringLiteral("1=1(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),"
                                                  "4=1,5=1")
                                 : QStringLiteral("2=1(21=1),3=1(31=1(311=1)),5=1"))
            << multi;
        // Nothing is done in the dialog, so Inside() cancels it: the result is false and the
        // output strings stay empty.
        EXPECT_TRUE(caption.isEmpty() && ids.isEmpty());
    }
}

struct TEdtPropagationCase
{
    const char* name;
    bool multi;
    int click;
    QString expected; // the dialog's tree
    QString ids;      // returned on OK
};

class TEdtPropagation : public TEdtFormTest,
                        public ::testing::WithParamInterface<TEdtPropagationCase>
{
};

// With one category per set a group moves as a whole: clicking 12 checks 1, 11 and 12, and the top
// id "1" alone stands for them. With many categories each id counts for itself: clicking 12 checks
// just 12, while clicking 3 takes 31 along but stops before 311, which gives "3,31".
TEST_P(TEdtPropagation, ClickSpreadsByModeAndType)
{
    const TEdtPropagationCase& c = GetParam();
    Form();
    // The caller's tree is filled for many categories in every case, so all five top nodes are
    // offered. Only the mode passed to NewCategory() differs, and with it the spreading of checks
    // and the ids returned.
    FillStandard(true);
    QString shape;
    Inside([&](TDefaultSelFund_EdtFormPub& dialog) {
        TypeText(dialog.edtFlmc, QStringLiteral("N"));
        ClickBox(*dialog.Tree(), NodeById(*dialog.Tree(), c.click));
        // The tree belongs to the dialog, so its state is noted before OK closes it.
        shape = Shape(*dialog.Tree());
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    });
    QString caption, ids;
    EXPECT_TRUE(TDefaultSelFund_EdtFormPub::NewCategory(&Tree(), c.multi, caption, ids));
    EXPECT_EQ(shape, c.expected);
    EXPECT_EQ(ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TEdtPropagation,
    ::testing::Values(TEdtPropagationCase{"OneSub", false, 12,
                                          "1=2(11=2,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,5=1", "1"},
                      TEdtPropagationCase{"OneParentInGroup", false, 31,
                                          "1=1(11=1,12=1),2=1(21=1),3=2(31=2(311=2)),4=1,5=1", "3"},
                      TEdtPropagationCase{"OneParentAlone", false, 1,
                                          "1=2(11=2,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,5=1", "1"},
                      TEdtPropagationCase{"ManySub", true, 12,
                                          "1=1(11=1,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,5=1",
                                          "12"},
                      TEdtPropagationCase{"ManyGroup", true, 3,
                                          "1=1(11=1,12=1),2=1(21=1),3=2(31=2(311=1)),4=1,5=1",
                                          "3,31"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog opens with the members of A checked. With many categories exactly the ids given are
// checked: 1 without 11 and 12, and 21 without its parent 2. With one category per set, the
// members of A are offered next to the free sets, while 4, which belongs to B, is left out.
TEST_F(TEdtFormTest, ChangeCategoryOffersAndChecksTheMembers)
{
    struct Case
    {
        bool multi;
        QString ids;
        QString offered;
    } cases[] = {
        {true, QStringLiteral(",1,21"),
         QStringLiteral("1=2(11=1,12=1),2=1(21=2),3=1(31=1(311=1)),4=1,5=1")},
        {false, QStringLiteral(",11,12,1"),
         QStringLiteral("1=2(11=2,12=2),2=1(21=1),3=1(31=1(311=1)),5=1")},
    };
    for (const Case& c : cases) {
        Form();
        FillStandard(c.multi);
        QString offered;
        Inside([&](TDefaultSelFund_EdtFormPub& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("修改账套分类"));
            EXPECT_EQ(dialog.edtFlmc->text(), QStringLiteral("A"));
            EXPECT_FALSE(dialog.edtFlmc->isEnabled());
            offered = Shape(*dialog.Tree());
            // Some but not all of the offered sets are checked at the start, which the select-all
            // box has to show as its third state.
            EXPECT_EQ(dialog.CheckBox_AllPort->checkState(), Qt::PartiallyChecked);
            // The own caption is not a duplicate here.
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        });
        QString ids = c.ids;
        EXPECT_TRUE(
            TDefaultSelFund_EdtFormPub::ChangeCategory(&Tree(), QStringLiteral("A"), c.multi, ids));
        EXPECT_EQ(offered, c.offered) << c.multi;
        // The ids are built anew from the checked nodes: the leading comma is gone, and in the
        // second case "1" stands for the whole group 1, 11 and 12.
        EXPECT_EQ(ids, c.multi ? QStringLiteral("1,21") : QStringLiteral("1"));
        EXPECT_EQ(FMsg->Count(), 0);

        // Cancel leaves the ids as they were.
        Inside([](TDefaultSelFund_EdtFormPub&) {});
        // The accepted dialog above has rewritten the string, so it is set back before the
        // cancelled run is compared with it.
        ids = c.ids;
        EXPECT_FALSE(
            TDefaultSelFund_EdtFormPub::ChangeCategory(&Tree(), QStringLiteral("A"), c.multi, ids));
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(TEdtFormTest, MoveListLeavesOutTheOwnCategory)
{
    struct Case
    {
        const char* name;
        // The copy index tells nodes with the same id apart: 21 with index 0 is the copy under
        // category A, not the one below 2.
        std::pair<int, int> checked; // (id, copy index) in the caller's tree
        // The entry for leaving a category comes first, and only where the checked set is in one.
        // Set 11 hangs below account set 1 and not below a category, so it gets the same list as
        // the top-level set 5. In all three lists B has index 1, which is the item chosen below.
        QString listed;
    } cases[] = {{"FromA", {21, 0}, QStringLiteral("<移出分类>,B")},
                 {"TopLevel", {5, 0}, QStringLiteral("A,B")},
                 {"UnderAccountSet", {11, 0}, QStringLiteral("A,B")}};
    for (const Case& c : cases) {
        Form();
        FillStandard();
        Tree().OnStateChanging = nullptr; // just this one checked
        Tree().SetNodesState(NodeById(Tree(), c.checked.first, c.checked.second), 2);
        QString listed;
        Inside([&](TDefaultSelFund_EdtFormPub& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("将勾选账套移至其它分类或移出分类"));
            EXPECT_FALSE(dialog.pnNew->isVisible());
            // The name and tree part is hidden, so the window is about half as high: 363 / 2 + 20
            // is 201 in integer division.
            EXPECT_EQ(dialog.height(), 363 / 2 + 20);
            QListWidget* list = dialog.MoveList();
            for (int i = 0; i < list->count(); ++i)
                listed += (i ? QStringLiteral(",") : QString()) + list->item(i)->text();
            // The first row is preselected. Choosing the second one therefore proves that the
            // double click decides, not the default.
            EXPECT_EQ(list->currentRow(), 0);
            // A double click on an item chooses it.
            const QRect rect = list->visualItemRect(list->item(1));
            // A plain click goes first, as with a real mouse: an item view takes a double click as
            // such on the item that was pressed before.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        });
        QString target;
        EXPECT_TRUE(TDefaultSelFund_EdtFormPub::ChooseMoveTarget(&Tree(), target)) << c.name;
        EXPECT_EQ(listed, c.listed) << c.name;
        EXPECT_EQ(target, QStringLiteral("B")) << c.name;
    }
}

TEST_F(TEdtFormTest, MoveWithoutChoiceIsRefused)
{
    Form();
    FillStandard();
    Inside([](TDefaultSelFund_EdtFormPub& dialog) {
        // The list opens with its first row selected, so the selection has to be removed to get to
        // the refusal. clearSelection() keeps the current row, so the dialog has to go by the
        // selection and not by that row.
        dialog.MoveList()->clearSelection();
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    });
    QString target;
    // OK was refused and the dialog stayed open, so Inside() cancelled it; hence one message, a
    // false result and no target.
    EXPECT_FALSE(TDefaultSelFund_EdtFormPub::ChooseMoveTarget(&Tree(), target));
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls().first().text, QStringLiteral("请选择分类"));
    EXPECT_TRUE(target.isEmpty());
}

TEST_F(TEdtFormTest, SelectAllAndSearch)
{
    Form();
    FillStandard();
    Inside([](TDefaultSelFund_EdtFormPub& dialog) {
        TqmCheckTreeViewEx& tree = *dialog.Tree();
        QCheckBox* box = dialog.CheckBox_AllPort;
        ClickBox(tree, NodeById(tree, 5));
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
        // Clicking the box in its partial state checks everything, down to 311, whatever the rules
        // for spreading a single click. The next click clears everything, 5 included.
        ClickCheckBox(box);
        EXPECT_EQ(box->checkState(), Qt::Checked);
        EXPECT_EQ(Shape(tree), QStringLiteral("1=2(11=2,12=2),2=2(21=2),3=2(31=2(311=2)),4=2,5=2"));
        ClickCheckBox(box);
        EXPECT_EQ(Shape(tree), QStringLiteral("1=1(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,5=1"));

        // Index order: 1, 11, 12, 2, 21, 3, 31, 311, 4, 5. The first search starts at 0.
        struct Step
        {
            const char* text;
            int selected;
        } steps[] = {{"Fund A", 0}, {"Fund A", 1}, {"Fund A", 2}, {"Fund A", 0},
                     {"Fund A", 1}, {" G-1", 7},   {"none", 0},   {"", 0}};
        // Starting at 0, "Fund A" hits 0, 1 and 2; the fourth search finds nothing further and
        // falls back to 0, from where the fifth goes on to 1. " G-1" is trimmed and hits 311 at
        // index 7. A text without a hit and an empty text both select the first node.
        for (const Step& s : steps) {
            dialog.edt1->setText(QString::fromUtf8(s.text));
            QTest::mouseClick(dialog.btn1, Qt::LeftButton);
            EXPECT_EQ(tree.IndexOfNode(tree.Selected()), s.selected) << s.text;
        }
    });
    QString caption, ids;
    // The checks run inside the dialog while this call is open. Inside() cancels it at the end, so
    // the result and the output strings are of no interest.
    TDefaultSelFund_EdtFormPub::NewCategory(&Tree(), true, caption, ids);
}
