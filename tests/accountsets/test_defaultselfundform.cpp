// The default-selection dialog's form and tree behaviour: images, check propagation, collapse
// and in-place editing, select-all and the enabling rules.
#include "categorycommandrules.h"
#include "defaultselfundfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

TEST_F(TDefaultSelFundTest, FormHasTheLayoutAndActionsOfTheResource)
{
    TDefaultSelFundForm_Pub& form = Form();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("默认选中账套设置"));
    EXPECT_EQ(form.size(), QSize(712, 466));
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.ImageList_PortType.size(), 12);
    for (const QIcon& icon : form.ImageList_PortType)
        EXPECT_FALSE(icon.pixmap(16, 16).isNull());

    QStringList tools;
    for (QAction* a : form.ToolBar1->actions())
        tools << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(tools.join(u' '),
              QStringLiteral("建分类 改分类 删分类 | 下移 上移 | 移至... 设置 账套设置"));
    QStringList menu;
    for (QAction* a : form.PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("|") : a->objectName() + u':' + a->text());
    EXPECT_EQ(menu.join(u' '), QStringLiteral("N1:建分类 N9:改分类 N2:删分类 | N4:下移 N5:上移 | "
                                              "N7:移至... N8:重命名"));
    const QList<int> images{5, 6, 7, 8, 9, 10, 2};
    ASSERT_EQ(form.ActionList1.size(), images.size());
    for (int i = 0; i < images.size(); ++i)
        EXPECT_EQ(form.ActionList1[i]->property("imageIndex").toInt(), images[i]);

    // Without a setting section the "设置" button stays hidden; "账套设置" is always there.
    form.show();
    EXPECT_FALSE(form.btnSetting->isVisible());
    EXPECT_TRUE(form.btndzt->isVisible());
    EXPECT_EQ(form.findChild<QToolButton*>(QStringLiteral("btnSetting")), form.btnSetting);
}

TEST_F(TDefaultSelFundTest, ImagesFollowTheNodeType)
{
    Form();
    FillStandard();
    struct Case
    {
        int id;
        int image;
    } cases[] = {{1, 1}, {11, 2}, {3, 0}, {-1, 4}};
    for (const Case& c : cases) {
        const TqmPortNode* node = NodeById(Tree(), c.id);
        EXPECT_EQ(node->ImageIndex(), c.image) << c.id;
        EXPECT_EQ(node->SelectedIndex(), c.image) << c.id;
    }
    // A node that joins later gets its image too (a copy in a category).
    TqmPortNode* b = CategoryNode(Tree(), QStringLiteral("B"));
    FForm->CopyNodeToCategory(NodeById(Tree(), 311), b);
    EXPECT_EQ(b->PortItem(1)->ImageIndex(), 2);
}

struct TPropagationCase
{
    const char* name;
    QString section;     // empty: options hidden
    QString parentCheck; // ini value of ParentCheck ("" = none)
    QString childCheck;  // ini value of ChildCheck
    int clickId;         // node clicked (first in index order, skip copies with skip)
    int skip;
    QString expected; // shape after the click
};

class TPropagation : public TDefaultSelFundTest,
                     public ::testing::WithParamInterface<TPropagationCase>
{
};

TEST_P(TPropagation, ClickSpreadsByNodeTypeAndOptions)
{
    const TPropagationCase& c = GetParam();
    if (!c.parentCheck.isEmpty())
        WriteIniValue(HostExeIniFilename(), c.section, QStringLiteral("ParentCheck"),
                      c.parentCheck);
    if (!c.childCheck.isEmpty())
        WriteIniValue(HostExeIniFilename(), c.section, QStringLiteral("ChildCheck"), c.childCheck);
    Form(c.section);
    FillStandard();
    ClickBox(Tree(), NodeById(Tree(), c.clickId, c.skip));
    EXPECT_EQ(Shape(Tree()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TPropagation,
    ::testing::Values(
        // Options hidden: a sub-account set takes its parent and siblings, a parent leaves its
        // children alone (ChildCheck unchecked by default).
        TPropagationCase{"HiddenSub",
                         {},
                         {},
                         {},
                         11,
                         0,
                         "A=1(1=1,21=1),B=1(4=1),1=2(11=2,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        TPropagationCase{"HiddenParent",
                         {},
                         {},
                         {},
                         1,
                         1,
                         "A=1(1=1,21=1),B=1(4=1),1=2(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        // Options shown, read from the ini file: missing values count as checked.
        TPropagationCase{"ShownDefaultsParent",
                         "Sel",
                         {},
                         {},
                         1,
                         1,
                         "A=1(1=1,21=1),B=1(4=1),1=2(11=2,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        TPropagationCase{"ParentCheckOff", "Sel", "False", "False", 12, 0,
                         "A=1(1=1,21=1),B=1(4=1),1=1(11=1,12=2),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        TPropagationCase{"ChildCheckOffParent", "Sel", "True", "false", 1, 1,
                         "A=1(1=1,21=1),B=1(4=1),1=2(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        // A group node takes its children (one level).
        TPropagationCase{"Group",
                         {},
                         {},
                         {},
                         3,
                         0,
                         "A=1(1=1,21=1),B=1(4=1),1=1(11=1,12=1),2=1(21=1),3=2(31=2(311=1)),4=1,"
                         "5=1"},
        // A sub-account set copied into a category has the category as its parent: the
        // category and every member follow.
        TPropagationCase{"CopiedSub",
                         {},
                         {},
                         {},
                         21,
                         0,
                         "A=2(1=2,21=2),B=1(4=1),1=1(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        // A member checked alone makes its category partly checked.
        TPropagationCase{"MemberOfCategory",
                         {},
                         {},
                         {},
                         1,
                         0,
                         "A=3(1=2,21=1),B=1(4=1),1=1(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"},
        // A category takes all its descendants.
        TPropagationCase{"Category",
                         {},
                         {},
                         {},
                         -1,
                         1,
                         "A=1(1=1,21=1),B=2(4=2),1=1(11=1,12=1),2=1(21=1),3=1(31=1(311=1)),4=1,"
                         "5=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, OneCategoryMemberWithChildrenSpreadsToItsCategory)
{
    Form();
    FillStandard(false);
    // A(1(11,12)) B(4): a sub-account set inside a category checks its parent and siblings; the
    // category is checked as all its members are.
    ClickBox(Tree(), NodeById(Tree(), 11));
    EXPECT_EQ(Shape(Tree()),
              QStringLiteral("A=2(1=2(11=2,12=2)),B=1(4=1),2=1(21=1),3=1(31=1(311=1)),5=1"));
    // A parent's own children mixed make its category partly checked although it is checked.
    ClickBox(Tree(), NodeById(Tree(), 12));
    ClickBox(Tree(), NodeById(Tree(), 1));
    EXPECT_EQ(NodeById(Tree(), 1)->CheckState(), 2);
}

TEST_F(TDefaultSelFundTest, ClickOnPartlyCheckedCategoryChecksAllOfIt)
{
    Form();
    FillStandard();
    ClickBox(Tree(), NodeById(Tree(), 1)); // A becomes partly checked
    TqmPortNode* a = CategoryNode(Tree(), QStringLiteral("A"));
    ASSERT_EQ(a->CheckState(), 3);
    ClickBox(Tree(), a);
    EXPECT_EQ(Shape(a), QStringLiteral("A=2(1=2,21=2)"));
    // Set by code to unchecked, a partly checked category is checked just the same.
    ClickBox(Tree(), NodeById(Tree(), 1));
    ASSERT_EQ(a->CheckState(), 3);
    Tree().SetNodesState(a, 1);
    EXPECT_EQ(Shape(a), QStringLiteral("A=2(1=2,21=2)"));
}

TEST_F(TDefaultSelFundTest, CollapseIsRefused)
{
    Form();
    FillStandard();
    TqmPortNode* group = NodeById(Tree(), 3);
    ASSERT_TRUE(group->isExpanded());
    Tree().collapseItem(group);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_EQ(group->ImageIndex(), 0);
    QTest::keyClick(&Tree(), Qt::Key_Left); // the keyboard cannot collapse either
    Tree().SetSelected(group);
    QTest::keyClick(&Tree(), Qt::Key_Left);
    EXPECT_TRUE(group->isExpanded());
}

struct TRenameCase
{
    const char* name;
    int nodeId; // -1 with caption "A": the category A; else an account set
    QString typed;
    QString expected;
    QString hint = {}; // the message shown, if any
};

class TRename : public TDefaultSelFundTest, public ::testing::WithParamInterface<TRenameCase>
{
};

TEST_P(TRename, InPlaceEditOfCategoriesOnlyWithoutDuplicates)
{
    const TRenameCase& c = GetParam();
    Form();
    FillStandard();
    TqmPortNode* node =
        c.nodeId == -1 ? CategoryNode(Tree(), QStringLiteral("A")) : NodeById(Tree(), c.nodeId, 1);
    const QString before = node->Caption();
    Tree().SetSelected(node);
    FForm->PopupMenu1Popup();
    FForm->actReName->trigger();
    QLineEdit* editor = Tree().viewport()->findChild<QLineEdit*>();
    if (c.nodeId != -1) {
        EXPECT_TRUE(editor == nullptr || !editor->isVisible());
        EXPECT_EQ(node->Caption(), before);
        return;
    }
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    TypeText(editor, c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits after its key press
    QCoreApplication::processEvents(); // and a hint shows after the editor has closed
    EXPECT_EQ(node->Caption(), c.expected);
    // The node is not editable afterwards (only the command starts an edit).
    EXPECT_FALSE(node->flags() & Qt::ItemIsEditable);
    // A refused comma says why, once the editor has closed; other refusals are silent.
    if (c.hint.isEmpty()) {
        EXPECT_EQ(FMsg->Count(), 0);
    } else {
        ASSERT_EQ(FMsg->Count(), 1);
        EXPECT_EQ(FMsg->Calls()[0].text, c.hint);
        EXPECT_EQ(FMsg->Calls()[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(FMsg->Calls()[0].flags, 64);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TRename,
    ::testing::Values(
        TRenameCase{"NewCaption", -1, QStringLiteral("基金"), QStringLiteral("基金")},
        TRenameCase{"OtherCategorysCaption", -1, QStringLiteral("B"), QStringLiteral("A")},
        TRenameCase{"OtherLetterCase", -1, QStringLiteral("b"), QStringLiteral("b")},
        TRenameCase{"Blank", -1, QStringLiteral("  "), QStringLiteral("A")},
        // Stored under a caption with blanks around it, the members would be
        // looked for under the trimmed caption that the order reads back.
        TRenameCase{"BlanksAround", -1, QStringLiteral(" 基金 类 "), QStringLiteral("基金 类")},
        TRenameCase{"BlanksAroundOtherCategorysCaption", -1, QStringLiteral(" B "),
                    QStringLiteral("A")},
        TRenameCase{"Comma", -1, QStringLiteral("A,C"), QStringLiteral("A"),
                    QStringLiteral("分类名称不能包含逗号")},
        TRenameCase{"AccountSet", 1, QStringLiteral("X"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, RenameIsOfferedInTheMenuForCategoriesOnly)
{
    Form();
    FillStandard();
    Tree().SetSelected(NodeById(Tree(), 5));
    FForm->PopupMenu1Popup();
    EXPECT_FALSE(FForm->N8->isEnabled());
    Tree().SetSelected(CategoryNode(Tree(), QStringLiteral("B")));
    FForm->PopupMenu1Popup();
    EXPECT_TRUE(FForm->N8->isEnabled());
    Tree().SetSelected(nullptr);
    FForm->PopupMenu1Popup();
    EXPECT_FALSE(FForm->N8->isEnabled());
}

TEST_F(TDefaultSelFundTest, SelectAllShowsGrayedAndChecksEveryNode)
{
    Form();
    FillStandard();
    QCheckBox* box = FForm->CheckBox_AllPort;
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    ClickBox(Tree(), NodeById(Tree(), 5));
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);

    ClickCheckBox(box);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(Shape(Tree()), QStringLiteral("A=2(1=2,21=2),B=2(4=2),1=2(11=2,12=2),2=2(21=2),"
                                            "3=2(31=2(311=2)),4=2,5=2"));
    ClickCheckBox(box);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(Tree().GetCheckState(0), 1);
    // From unchecked a click checks again (never the third state).
    ClickCheckBox(box);
    EXPECT_EQ(box->checkState(), Qt::Checked);

    // Unchecking the last node by hand brings the box back to grayed, then to unchecked.
    ClickCheckBox(box);
    ClickBox(Tree(), NodeById(Tree(), 4, 1));
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    ClickBox(Tree(), NodeById(Tree(), 4, 1));
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // The events are attached again after the batch.
    EXPECT_TRUE(Tree().OnStateChanging);
    EXPECT_TRUE(Tree().OnStateChanged);
}

TEST_F(TDefaultSelFundTest, SelectAllSkipsNodesWithoutBox)
{
    Form();
    TqmPortNode* cat = AddCategory(Tree(), QStringLiteral("A"));
    AddPort(Tree(), cat, 1, 1, QStringLiteral("Fund A"), 2);
    AddPort(Tree(), nullptr, 9, 9, QStringLiteral("No box"), 0);
    Ready();
    Tree().SetNodesState(cat, 2);
    FForm->UpdateAllPortCheck();
    EXPECT_EQ(FForm->CheckBox_AllPort->checkState(), Qt::Checked);
    ClickCheckBox(FForm->CheckBox_AllPort);
    EXPECT_EQ(Shape(Tree()), QStringLiteral("A=1(1=1),9=0"));
}

TEST_F(TDefaultSelFundTest, EnablingRulesFollowSelection)
{
    Form();
    FillStandard();
    struct Case
    {
        const char* select; // "A", "B", an id, or "" for none
        bool edit, down, up;
    } cases[] = {{"A", true, true, false},
                 {"B", true, false, true},
                 {"5", false, false, false},
                 {"", false, false, false}};
    for (const Case& c : cases) {
        const QString s = QString::fromUtf8(c.select);
        TqmCheckTreeNode* node = s.isEmpty()          ? nullptr
                                 : s.at(0).isLetter() ? CategoryNode(Tree(), s)
                                                      : NodeById(Tree(), s.toInt());
        Tree().SetSelected(node);
        if (!node)
            Tree().setCurrentItem(nullptr);
        const TCategoryCommandRules rules(Tree());
        EXPECT_EQ(rules.CanEdit(), c.edit) << c.select;
        EXPECT_EQ(rules.CanMoveDown(), c.down) << c.select;
        EXPECT_EQ(rules.CanMoveUp(), c.up) << c.select;
        Idle();
        EXPECT_TRUE(FForm->actAdd->isEnabled()) << c.select;
        EXPECT_EQ(FForm->actEdit->isEnabled(), c.edit) << c.select;
        EXPECT_EQ(FForm->actDelete->isEnabled(), c.edit) << c.select;
        EXPECT_EQ(FForm->actDown->isEnabled(), c.down) << c.select;
        EXPECT_EQ(FForm->actUp->isEnabled(), c.up) << c.select;
        // The menu follows the actions.
        EXPECT_EQ(FForm->N9->isEnabled(), c.edit) << c.select;
    }
}

struct TMoveRuleCase
{
    const char* name;
    std::vector<std::pair<int, int>> checked; // (id, copy index) checked by code
    bool enabled;
};

class TMoveRule : public TDefaultSelFundTest, public ::testing::WithParamInterface<TMoveRuleCase>
{
};

TEST_P(TMoveRule, MoveNeedsCheckedAccountSetsOfOnePlace)
{
    Form();
    FillStandard();
    {
        // Set directly: the rule is about states, whatever spread them.
        TqmCheckTreeView::TStateChangingEvent changing = std::move(Tree().OnStateChanging);
        Tree().OnStateChanging = nullptr;
        for (auto [id, skip] : GetParam().checked)
            Tree().SetNodesState(NodeById(Tree(), id, skip), 2);
        Tree().OnStateChanging = std::move(changing);
    }
    EXPECT_EQ(TCategoryCommandRules(Tree()).CanMoveTo(), GetParam().enabled);
    FForm->actMoveUpdate();
    EXPECT_EQ(FForm->actMove->isEnabled(), GetParam().enabled) << "the action follows the rule";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TMoveRule,
    ::testing::Values(TMoveRuleCase{"NothingChecked", {}, false},
                      TMoveRuleCase{"TopLevelAccountSet", {{5, 0}}, true},
                      TMoveRuleCase{"TwoInOneCategory", {{1, 0}, {21, 0}}, true},
                      TMoveRuleCase{"TwoCategories", {{1, 0}, {4, 0}}, false},
                      TMoveRuleCase{"CategoryAndTopLevel", {{4, 0}, {5, 0}}, true},
                      TMoveRuleCase{"TwoTopLevel", {{4, 1}, {5, 0}}, true},
                      TMoveRuleCase{"SubWithoutParent", {{11, 0}}, false},
                      TMoveRuleCase{"SubWithParent", {{1, 1}, {11, 0}}, true},
                      TMoveRuleCase{"GroupWithItsMember", {{3, 0}, {31, 0}}, true},
                      TMoveRuleCase{"OnlyCategoryBox", {{-1, 0}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TDefaultSelFundTest, MoveIsDisabledWithoutLeadingCategory)
{
    Form();
    AddPort(Tree(), nullptr, 1, 5, QStringLiteral("Fund E"), 2);
    Ready();
    FForm->actMoveUpdate();
    EXPECT_FALSE(FForm->actMove->isEnabled());
}
