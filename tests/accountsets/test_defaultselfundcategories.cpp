// The category commands of the default-selection dialog, driven through the tool bar with the
// edit dialog answered by its hook.
#include "defaultselfundfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// Answers the next edit dialog: types the name (when given), clicks the boxes of the ids and OK.
void AnswerEdit(const QString& name, const QList<int>& ids, QString* listed = nullptr,
                const QString& choose = {})
{
    TDefaultSelFund_EdtFormPub::OnShown = [=](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        if (!name.isEmpty())
            TypeText(dialog.edtFlmc, name);
        for (int id : ids)
            ClickBox(*dialog.Tree(), NodeById(*dialog.Tree(), id));
        if (QListWidget* list = dialog.MoveList()) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            if (listed)
                *listed = items.join(u',');
            if (!choose.isEmpty())
                list->setCurrentRow(int(items.indexOf(choose)));
        }
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    };
}

void CancelEdit()
{
    TDefaultSelFund_EdtFormPub::OnShown = [](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    };
}
} // namespace

struct TNewCase
{
    const char* name;
    bool multi;
    QList<int> clicks; // boxes clicked in the new-category dialog
    QString expected;  // layout after OK
    QString state;     // shape of the new category
};

class TNewCategory : public TDefaultSelFundTest, public ::testing::WithParamInterface<TNewCase>
{
};

TEST_P(TNewCategory, LandsAfterTheCategoriesWithItsMembers)
{
    const TNewCase& c = GetParam();
    Form();
    FillStandard(c.multi);
    ClickBox(Tree(), NodeById(Tree(), 5, c.multi ? 0 : 0)); // a checked member
    AnswerEdit(QStringLiteral("新"), c.clicks);
    ClickTool(FForm->actAdd);
    EXPECT_EQ(Layout(Tree()), c.expected);
    EXPECT_EQ(Shape(CategoryNode(Tree(), QStringLiteral("新"))), c.state);
    for (int i = 0; i < Tree().Count(); ++i)
        EXPECT_TRUE(Tree().Items(i)->childCount() == 0 || Tree().Items(i)->isExpanded());
    EXPECT_TRUE(Tree().OnStateChanging && Tree().OnStateChanged);
    EXPECT_FALSE(Tree().IsUpdating());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TNewCategory,
    ::testing::Values(
        // Many categories: copies without children of exactly the checked nodes, each top-level
        // node's children before the node.
        TNewCase{"ManyCopies",
                 true,
                 {5, 1, 11},
                 "A(1,21),B(4),新(11,1,5),1(11,12),2(21),"
                 "3(31(311)),4,5",
                 "新=3(11=1,1=1,5=2)"},
        // One category: top-level nodes move with their subtrees.
        TNewCase{"OneMoves",
                 false,
                 {2, 5},
                 "A(1(11,12)),B(4),新(2(21),5),3(31(311))",
                 "新=3(2=1(21=1),5=2)"},
        // One category, only nodes below the top level chosen: created empty and unchecked.
        TNewCase{"OneOnlySub", false, {311}, "A(1(11,12)),B(4),新,2(21),3(31(311)),5", "新=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, NewCategoryOverOnlyCategoriesBecomesTheFirstNode)
{
    Form();
    FSession.MultiCategory = false;
    TqmPortNode* a = AddCategory(Tree(), QStringLiteral("A"));
    AddPort(Tree(), a, 1, 1, QStringLiteral("Fund A"));
    Ready();
    // With every account set in a category the dialog has nothing to offer, and its OK needs a
    // checked node: the one checked here stands for an account set the tree does not hold, so
    // the category comes out empty and only its place is in question.
    TDefaultSelFund_EdtFormPub::OnShown = [](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        ASSERT_EQ(dialog.Tree()->Count(), 0);
        AddPort(*dialog.Tree(), nullptr, 1, 99, QStringLiteral("Fund Z"), 2);
        TypeText(dialog.edtFlmc, QStringLiteral("N"));
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    };
    ClickTool(FForm->actAdd);
    EXPECT_EQ(Layout(Tree()), QStringLiteral("N,A(1)"));
    EXPECT_EQ(Tree().PortTopItem(0), CategoryNode(Tree(), QStringLiteral("N")));
}

TEST_F(TDefaultSelFundTest, NewCategoryOverOnlyCategoriesInOneCategoryModeHasNoMembersToTake)
{
    Form();
    FSession.MultiCategory = false;
    TqmPortNode* a = AddCategory(Tree(), QStringLiteral("A"));
    AddPort(Tree(), a, 1, 1, QStringLiteral("Fund A"));
    Ready();
    // The new-category dialog offers nothing outside categories; OK is refused, so cancel.
    TDefaultSelFund_EdtFormPub::OnShown = [this](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        EXPECT_EQ(dialog.Tree()->Count(), 0);
        QTest::keyClicks(dialog.edtFlmc, QStringLiteral("N"));
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(FMsg->Calls().last().text, QStringLiteral("请选择归入分类的账套"));
        QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    };
    ClickTool(FForm->actAdd);
    EXPECT_EQ(Layout(Tree()), QStringLiteral("A(1)"));
}

TEST_F(TDefaultSelFundTest, CancelledCommandsChangeNothing)
{
    Form();
    FillStandard();
    const QString before = Shape(Tree());
    Tree().SetSelected(CategoryNode(Tree(), QStringLiteral("A")));
    CancelEdit();
    ClickTool(FForm->actAdd);
    CancelEdit();
    ClickTool(FForm->actEdit);
    EXPECT_EQ(Shape(Tree()), before);
}

struct TChangeCase
{
    const char* name;
    bool multi;
    QList<int> clicks; // boxes clicked in the change dialog (toggling the current members)
    QString expected;
};

class TChangeCategory : public TDefaultSelFundTest,
                        public ::testing::WithParamInterface<TChangeCase>
{
};

TEST_P(TChangeCategory, MembersFollowTheChoice)
{
    const TChangeCase& c = GetParam();
    Form();
    FillStandard(c.multi);
    Tree().SetSelected(CategoryNode(Tree(), QStringLiteral("A")));
    AnswerEdit({}, c.clicks);
    ClickTool(FForm->actEdit);
    EXPECT_EQ(Layout(Tree()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TChangeCategory,
    ::testing::Values(
        // Many: 1 unchecked goes (a copy), 5 and 2 join as copies; 21 stays, no second copy.
        TChangeCase{"Many", true, {1, 5, 2}, "A(21,2,5),B(4),1(11,12),2(21),3(31(311)),4,5"},
        // One: unchecking 1 (with its children) sends it to the end; 5 moves in.
        TChangeCase{"One", false, {1, 5}, "A(5),B(4),2(21),3(31(311)),1(11,12)"},
        // One: nothing chosen at the top level: the members stay, the box clears.
        TChangeCase{"OneEmptyChoice", false, {1, 311}, "A(1(11,12)),B(4),2(21),3(31(311)),5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, DeleteCategoryInBothModes)
{
    for (bool multi : {true, false}) {
        Form();
        FillStandard(multi);
        Tree().SetSelected(CategoryNode(Tree(), QStringLiteral("A")));
        ClickTool(FForm->actDelete);
        EXPECT_EQ(Layout(Tree()), multi ? QStringLiteral("B(4),1(11,12),2(21),3(31(311)),4,5")
                                        : QStringLiteral("B(4),2(21),3(31(311)),5,1(11,12)"))
            << multi;
        EXPECT_EQ(Tree().Selected(), CategoryNode(Tree(), QStringLiteral("B")));
    }
}

TEST_F(TDefaultSelFundTest, DownAndUpAtTheEnds)
{
    Form();
    TqmCheckTreeViewEx& t = Tree();
    for (const char* c : {"A", "B", "C"})
        AddCategory(t, QString::fromLatin1(c));
    AddPort(t, nullptr, 1, 5, QStringLiteral("Fund E"));
    Ready();
    t.SetSelected(CategoryNode(t, QStringLiteral("B")));
    ClickTool(FForm->actDown);
    EXPECT_EQ(Layout(t), QStringLiteral("A,C,B,5"));
    Idle();
    EXPECT_FALSE(FForm->actDown->isEnabled()); // the last category
    ClickTool(FForm->actUp);
    ClickTool(FForm->actUp);
    EXPECT_EQ(Layout(t), QStringLiteral("B,A,C,5"));
    Idle();
    EXPECT_FALSE(FForm->actUp->isEnabled()); // the first node

    // Without account sets, the second-to-last category goes to the end.
    t.DeleteNode(NodeById(t, 5));
    t.SetSelected(CategoryNode(t, QStringLiteral("A")));
    ClickTool(FForm->actDown);
    EXPECT_EQ(Layout(t), QStringLiteral("B,C,A"));
}

struct TMoveCase
{
    const char* name;
    bool multi;
    std::vector<std::pair<int, int>> clicks; // (id, copy index) clicked in the main tree
    QString listed;                          // the move list
    QString target;
    QString expected;
};

class TMoveTo : public TDefaultSelFundTest, public ::testing::WithParamInterface<TMoveCase>
{
};

TEST_P(TMoveTo, CheckedAccountSetsGoToTheTarget)
{
    const TMoveCase& c = GetParam();
    Form();
    FillStandard(c.multi);
    for (auto [id, skip] : c.clicks)
        ClickBox(Tree(), NodeById(Tree(), id, skip));
    QString listed;
    AnswerEdit({}, {}, &listed, c.target);
    ClickTool(FForm->actMove);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(Layout(Tree()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TMoveTo,
    ::testing::Values(
        // "<移出分类>" with many categories deletes the copies and a checked top-level node.
        TMoveCase{"OutMany",
                  true,
                  {{1, 0}, {5, 0}},
                  "<移出分类>,B",
                  "<移出分类>",
                  "A(21),B(4),1(11,12),2(21),3(31(311)),4"},
        TMoveCase{"OutOne",
                  false,
                  {{4, 0}},
                  "<移出分类>,A",
                  "<移出分类>",
                  "A(1(11,12)),B,2(21),3(31(311)),5,4"},
        // A copy that the category holds already is not added twice.
        TMoveCase{"NoSecondCopy",
                  true,
                  {{4, 1}, {1, 1}},
                  "A,B",
                  "A",
                  "A(1,21,4),B(4),1(11,12),2(21),3(31(311)),4,5"},
        TMoveCase{"IntoCategoryOne",
                  false,
                  {{5, 0}, {2, 0}},
                  "A,B",
                  "B",
                  "A(1(11,12)),B(4,2(21),5),3(31(311))"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, MovedMembersGiveTheirCategoryItsState)
{
    Form();
    FillStandard(false);
    ClickBox(Tree(), NodeById(Tree(), 5));
    AnswerEdit({}, {}, nullptr, QStringLiteral("B"));
    ClickTool(FForm->actMove);
    EXPECT_EQ(Shape(CategoryNode(Tree(), QStringLiteral("B"))), QStringLiteral("B=3(4=1,5=2)"));
}

TEST_F(TDefaultSelFundTest, SmallRoutines)
{
    Form();
    FillStandard();
    EXPECT_EQ(FForm->LastCategoryNode(), CategoryNode(Tree(), QStringLiteral("B")));
    EXPECT_TRUE(FForm->CategoryHasFund(21, QStringLiteral("a")));
    EXPECT_FALSE(FForm->CategoryHasFund(11, QStringLiteral("A")));
    EXPECT_FALSE(FForm->CategoryHasFund(4, QStringLiteral("C")));

    TqmPortNode* source = NodeById(Tree(), 1, 1);
    source->FundCode = QStringLiteral("F001");
    TqmPortNode* b = CategoryNode(Tree(), QStringLiteral("B"));
    FForm->CopyNodeToCategory(source, b);
    const TqmPortNode* copy = b->PortItem(b->childCount() - 1);
    EXPECT_EQ(copy->PortID, 1);
    EXPECT_EQ(copy->FundCode, QStringLiteral("F001"));
    EXPECT_EQ(copy->Caption(), QStringLiteral("Fund A"));
    EXPECT_EQ(copy->childCount(), 0);
    EXPECT_EQ(copy->ImageIndex(), 1);

    Form();
    AddPort(Tree(), nullptr, 1, 5, QStringLiteral("Fund E"));
    Ready();
    EXPECT_EQ(FForm->LastCategoryNode(), nullptr);
}
