// The default-selection dialog as the monitor's category menu opens it, over the real server:
// the tree it shows with the stored default checked, and what OK stores, in which order, with
// which captions when a call fails, and what it must never lose.
#include "monitorserverfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

QStringList Ids(int from, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(from + i);
    return ids;
}

QSet<QString> IdSet(const QString& joined)
{
    const QStringList ids = SplitStoredList(joined);
    return {ids.begin(), ids.end()};
}

// Answers the next category edit dialog: the move target, or the new category's name and ids.
void AnswerMove(const QString& target)
{
    TDefaultSelFund_EdtFormPub::OnShown = [target](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        QListWidget* list = dialog.MoveList();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == target)
                list->setCurrentRow(i);
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    };
}

// Renames a category in place as a user does: 重命名 from the tree's menu, the caption typed over
// the old one, Return.
void RenameCategory(TDefaultSelFundForm_Pub& dialog, const QString& from, const QString& to)
{
    TqmPortNode* node = CategoryNode(*dialog.Tree(), from);
    ASSERT_NE(node, nullptr) << from.toStdString();
    dialog.Tree()->SetSelected(node);
    dialog.PopupMenu1Popup();
    ASSERT_TRUE(dialog.N8->isEnabled());
    dialog.N8->trigger();
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : dialog.Tree()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    TypeText(editor, to);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits after its key press
}

// 改分类 on a category, clicking the boxes of these account sets in the category edit dialog.
void ChangeMembers(TDefaultSelFundForm_Pub& dialog, const QString& caption, QList<int> clicks)
{
    TDefaultSelFund_EdtFormPub::OnShown = [clicks](TDefaultSelFund_EdtFormPub& edit) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        for (int id : clicks)
            ClickBox(*edit.Tree(), NodeById(*edit.Tree(), id));
        QTest::mouseClick(edit.BitBtn1, Qt::LeftButton);
    };
    dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), caption));
    DialogTool(dialog, dialog.actEdit);
}

void DeleteCategory(TDefaultSelFundForm_Pub& dialog, const QString& caption)
{
    TqmPortNode* node = CategoryNode(*dialog.Tree(), caption);
    ASSERT_NE(node, nullptr) << caption.toStdString();
    dialog.Tree()->SetSelected(node);
    DialogTool(dialog, dialog.actDelete);
}

// The captions of the dialog's categories in tree order.
QStringList CategoryCaptions(TqmCheckTreeViewEx& tree)
{
    QStringList out;
    for (int i = 0; i < tree.TopCount(); ++i)
        if (const TqmPortNode* node = tree.PortTopItem(i); node && node->IsCategory())
            out << node->Caption();
    return out;
}

// The ids of a category's direct members.
QList<int> MemberIdsOf(TqmCheckTreeViewEx& tree, const QString& caption)
{
    QList<int> out;
    if (const TqmPortNode* category = CategoryNode(tree, caption))
        for (int i = 0; i < category->childCount(); ++i)
            out << category->PortItem(i)->PortID;
    return out;
}

const QString kFirstItem = QStringLiteral("账套分类");

// A test name's part for a stored category mode.
std::string ModeName(const char* mode)
{
    return mode[0] == '1' ? "Many" : "One";
}

using TDefaultSelectionTest = TMonitorServerTest;

// --- what the dialog shows

struct TShowCase
{
    const char* name;
    const char* mode; // stored category mode: "1" many categories, "2" one category
    QString shape;    // the tree with its check states after loading
};

void PrintTo(const TShowCase& c, std::ostream* os)
{
    *os << c.name;
}

class TDialogShows : public TMonitorServerTest, public ::testing::WithParamInterface<TShowCase>
{
};

TEST_P(TDialogShows, StoredDefaultCheckedAndCategoriesInTheirMembersState)
{
    const TShowCase& c = GetParam();
    ASSERT_TRUE(WriteIniValue(HostExeIniFilename(), QStringLiteral("ModalCheck_ckyw_1"),
                              QStringLiteral("ModalCheck"), QString::fromLatin1(c.mode)));
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,Empty,B"));
    Store(QStringLiteral("A"), QStringLiteral("1,21"));
    Store(QStringLiteral("Empty"), QStringLiteral("6")); // nothing user 1 sees
    Store(QStringLiteral("B"), QStringLiteral("4"));
    Store(QStringLiteral("DefaultFund"), QStringLiteral("1,4,6"));
    OpenMonitor();
    FCalls.clear();
    const bool shown = InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("默认选中账套设置"));
        EXPECT_EQ(Shape(*dialog.Tree()), c.shape);
        EXPECT_TRUE(dialog.CategoriesLoaded());
        // The first account set is selected; the box says some are checked.
        const TqmPortNode* selected = AsPortNode(dialog.Tree()->Selected());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->PortID, 1);
        EXPECT_EQ(dialog.CheckBox_AllPort->checkState(), Qt::PartiallyChecked);
        // Without a setting section the parent/child options are hidden.
        EXPECT_FALSE(dialog.btnSetting->isVisible());
        DialogCancel(dialog);
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(FMsg->Count(), 0);
    EXPECT_TRUE(StoreWrites().isEmpty()) << "Cancel stores nothing";
    EXPECT_TRUE(DialogSession().SelectedFunds.isEmpty());
    EXPECT_EQ(DialogSession().MultiCategory, QByteArray(c.mode) == "1");
    // The account-set list was asked with the parameters the host's module information gives.
    const auto lists = Calls(QStringLiteral("Account_List_Valuate"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].Params, QStringLiteral("<Params><ZTLX>1,2,3</ZTLX></Params>"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TDialogShows,
    ::testing::Values(
        // Many categories: a stored default id checks only its last node, the top-level one;
        // the copies in the categories start unchecked, and so do their categories. A category
        // of nothing the user sees shows all the same, unchecked.
        TShowCase{"ManyCategories", "1",
                  QStringLiteral("A=1(1=1,21=1),Empty=1,B=1(4=1),1=2(11=1,12=1),2=1(21=1),"
                                 "3=1(31=1(311=1)),4=2,5=1")},
        // One category: the account sets move into their categories, which follow them.
        TShowCase{"OneCategory", "2",
                  QStringLiteral("A=3(1=2(11=1,12=1)),Empty=1,B=2(4=2),2=1(21=1),"
                                 "3=1(31=1(311=1)),5=1")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the OK sequence

TEST_F(TDefaultSelectionTest, OkStoresDefaultMembersOrderAndDeletionInThatOrder)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B,Gone"));
    Store(QStringLiteral("A"), QStringLiteral("1"));
    Store(QStringLiteral("B"), QStringLiteral("4"));
    Store(QStringLiteral("Gone"), QStringLiteral("5"));
    OpenMonitor();
    FCalls.clear();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), QStringLiteral("Gone")));
        DialogTool(dialog, dialog.actDelete);
        ClickNode(dialog, 5);
        ClickNode(dialog, 21); // with its parent and siblings: the options are hidden
        DialogOk(dialog);
    }));
    EXPECT_EQ(StoreWrites(), (QStringList{"UserDefaultSetPub DefaultFund 1", "UserDefaultSetEx A 1",
                                          "UserDefaultSetEx B 1", "UserDefaultSetPub GroupOrder 1",
                                          "UserDefaultDel"}));
    EXPECT_EQ(Calls(QStringLiteral("UserDefaultDel")).value(0).Attr("exceptKeys"),
              QStringLiteral("'A','B'"));
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")), QStringList{QStringLiteral("2,5,21")});
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,B")});
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    // The checked account sets in tree order went to the combo; the menu shows what is stored.
    EXPECT_EQ(DialogSession().SelectedFunds, QStringLiteral("2,21,5"));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("2,21,5"));
    EXPECT_EQ(MenuTexts(), (QStringList{QStringLiteral("账套分类"), "A", "B"}));
    EXPECT_EQ(FMsg->Count(), 0);
}

// 全选 checks every node, group nodes and the copies in categories too; the combo, the stored
// default and the printed title get the account sets, each once.
TEST_F(TDefaultSelectionTest, SelectAllHandsOverEveryAccountSetOnce)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A"));
    Store(QStringLiteral("A"), QStringLiteral("4,21"));
    Store(QStringLiteral("DefaultFund"), QStringLiteral("6,3,3"));
    OpenMonitor();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        QTest::mouseClick(dialog.CheckBox_AllPort, Qt::LeftButton);
        ASSERT_EQ(dialog.CheckBox_AllPort->checkState(), Qt::Checked);
        ASSERT_EQ(NodeById(*dialog.Tree(), 3)->CheckState(), TqmCheckTreeView::csChecked);
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 0);
    const QString all = QStringLiteral("4,21,1,11,12,2,31,311,5");
    EXPECT_EQ(DialogSession().SelectedFunds, all);
    // The group id 3 was stored by an older OK: a group node took it, and it goes now.
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")),
              QStringList{QStringLiteral("1,2,4,5,6,11,12,21,31,311")});
    EXPECT_EQ(Combo()->GetSelectText(), all);
    EXPECT_EQ(Combo()->CountText(), QStringLiteral("共 9 个"));
    EXPECT_TRUE(FForm->ReportTitleLines(FForm->CurrentFrame())
                    .value(0)
                    .startsWith(QStringLiteral("账套（共 9 个）")));
}

// A category that holds a group (or the group of an older OK) selects the group's account sets
// in the combo, not the group itself.
TEST_F(TDefaultSelectionTest, ACategoryWithAGroupSelectsAccountSetsOnly)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A"));
    Store(QStringLiteral("A"), QStringLiteral("3,31,311,4,4"));
    OpenMonitor();
    PickMenuItem(QStringLiteral("A"));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("31,311,4"));
    EXPECT_EQ(Combo()->CountText(), QStringLiteral("共 3 个"));
}

// --- the window opens on the stored default

// The window as the host makes and shows it; the run lists it asked for until then.
QList<TServiceCall> OpenedLists(std::unique_ptr<TqmPXLMForm>& form,
                                const QList<TServiceCall>& calls)
{
    form = std::make_unique<TqmPXLMForm>();
    form->resize(999, 549);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    QList<TServiceCall> lists;
    for (const TServiceCall& c : calls)
        if (c.Service == QLatin1String("PXLM_list"))
            lists << c;
    return lists;
}

TEST_F(TDefaultSelectionTest, TheWindowOpensOnTheStoredDefaultAndLoadsItsListOnce)
{
    // Stored by an older OK: the group 3 and the account set 6 that user 1 no longer has.
    Store(QStringLiteral("DefaultFund"), QStringLiteral("1,3,4,6,21"));
    FCalls.clear();
    const QList<TServiceCall> lists = OpenedLists(FForm, FCalls);
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("1,4,21"));
    EXPECT_EQ(Combo()->CountText(), QStringLiteral("共 3 个"));
    EXPECT_EQ(Combo()->Text(), QStringLiteral("Fund A,Fund D,Fund B-1"));
    ASSERT_EQ(lists.size(), 1) << "the list loads once";
    EXPECT_TRUE(lists[0].Params.contains(QStringLiteral("<FundID>1,4,21</FundID>")))
        << lists[0].Params.toStdString();
    EXPECT_EQ(FMsg->Count(), 0);
}

TEST_F(TDefaultSelectionTest, WithoutAStoredDefaultTheWindowOpensEmptyAndAsksForNoList)
{
    FCalls.clear();
    const QList<TServiceCall> lists = OpenedLists(FForm, FCalls);
    EXPECT_TRUE(Combo()->GetSelectText().isEmpty());
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_TRUE(FForm->CurrentFrame()->DBGridEh1->EmptyText().startsWith(QStringLiteral("请选择账套")));
    EXPECT_EQ(FMsg->Count(), 0);
}

struct TFailCase
{
    const char* name;
    const char* service;
    const char* key; // only calls of this key fail; null: every call of the service
    QString caption;
    int writes; // store calls made, the failed one included
};

void PrintTo(const TFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class TOkFails : public TMonitorServerTest, public ::testing::WithParamInterface<TFailCase>
{
};

TEST_P(TOkFails, FirstFailedCallStopsWithItsCaptionAndNothingIsHandedOver)
{
    const TFailCase& c = GetParam();
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B"));
    Store(QStringLiteral("A"), QStringLiteral("1"));
    Store(QStringLiteral("B"), QStringLiteral("4"));
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("4"));
    const QList<QAction*> menuBefore = Pm1()->actions();
    FCalls.clear();
    FFail = [&c](const TServiceCall& call) {
        return call.Service == QLatin1String(c.service) &&
               (!c.key || call.Attr("key") == QLatin1String(c.key));
    };
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        ClickNode(dialog, 5);
        DialogOk(dialog);
    }));
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls()[0].text, kFailMessage);
    EXPECT_EQ(FMsg->Calls()[0].caption, c.caption);
    EXPECT_EQ(FMsg->Calls()[0].flags, 48);
    EXPECT_EQ(StoreWrites().size(), c.writes) << StoreWrites().join(u';').toStdString();
    // A failed store hands nothing to the combo and leaves the menu as it was.
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("4"));
    EXPECT_EQ(Pm1()->actions(), menuBefore);
}

INSTANTIATE_TEST_SUITE_P(Calls, TOkFails,
                         ::testing::Values(TFailCase{"DefaultFund", "UserDefaultSetPub",
                                                     "DefaultFund",
                                                     QStringLiteral("设置默认选择账套"), 1},
                                           TFailCase{"CategoryMembers", "UserDefaultSetEx", nullptr,
                                                     QStringLiteral("设置默认选择账套"), 2},
                                           TFailCase{"Order", "UserDefaultSetPub", "GroupOrder",
                                                     QStringLiteral("设置默认选择账套"), 4},
                                           TFailCase{"Deletion", "UserDefaultDel", nullptr,
                                                     QStringLiteral("删除默认选择账套分类"), 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// What OK leaves in the store, from what was stored and what the user did.
struct TOkCase
{
    const char* name;
    std::vector<std::pair<QString, QString>> stored; // key, value (written before the window)
    std::function<void(TDefaultSelFundForm_Pub&)> act;
    QString selected;                                   // SelectedFunds after OK
    std::vector<std::pair<QString, QStringList>> after; // key, its rows after OK
    QString exceptKeys;                                 // UserDefaultDel's kept keys
};

void PrintTo(const TOkCase& c, std::ostream* os)
{
    *os << c.name;
}

class TOkStores : public TMonitorServerTest, public ::testing::WithParamInterface<TOkCase>
{
};

TEST_P(TOkStores, WhatTheStoreHoldsAfterOk)
{
    const TOkCase& c = GetParam();
    for (const auto& [key, value] : c.stored)
        Store(key, value);
    OpenMonitor();
    FCalls.clear();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        if (c.act)
            c.act(dialog);
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 0);
    EXPECT_EQ(DialogSession().SelectedFunds, c.selected);
    for (const auto& [key, rows] : c.after)
        EXPECT_EQ(Rows(key), rows) << key.toStdString();
    const auto deletions = Calls(QStringLiteral("UserDefaultDel"));
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0].Attr("exceptKeys"), c.exceptKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TOkStores,
    ::testing::Values(
        // Nothing checked: the stored default stays as it was; the rest is stored all the same.
        TOkCase{"NothingCheckedKeepsTheDefault",
                {{"DefaultFund", "1,6"}, {"GroupOrder", "A"}, {"A", "4"}},
                [](TDefaultSelFundForm_Pub& d) { ClickNode(d, 1, 0); },
                {},
                {{"DefaultFund", {"1,6"}}, {"GroupOrder", {"A"}}, {"A", {"4"}}},
                "'A'"},
        // A stored id the tree does not show (6) goes back only along with a checked one.
        TOkCase{"HiddenDefaultWrittenBackWithACheckedOne",
                {{"DefaultFund", "1,6"}},
                [](TDefaultSelFundForm_Pub& d) { ClickNode(d, 5); },
                "1,5",
                {{"DefaultFund", {"1,5,6"}}, {"GroupOrder", {}}},
                ""},
        // An account set checked in a category and at the top is one account set.
        TOkCase{"CheckedTwiceListedOnce",
                {{"GroupOrder", "A"}, {"A", "4"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 4, 0);
                    ClickNode(d, 4, 1);
                },
                "4",
                {{"DefaultFund", {"4"}}, {"A", {"4"}}},
                "'A'"},
        // No categories at all: every category key goes, no order is written.
        TOkCase{"NoCategories",
                {{"Stray", "1"}},
                [](TDefaultSelFundForm_Pub& d) { ClickNode(d, 4); },
                "4",
                {{"Stray", {}}, {"GroupOrder", {}}},
                ""},
        // A category without members the tree shows is kept in its place, with its members.
        TOkCase{"EmptyAtLoadKeptInItsPlace",
                {{"GroupOrder", "A,Empty,B"}, {"A", "1"}, {"Empty", "6"}, {"B", "4"}},
                {},
                {},
                {{"GroupOrder", {"A,Empty,B"}}, {"Empty", {"6"}}, {"A", {"1"}}, {"B", {"4"}}},
                "'A','Empty','B'"},
        // The last category deleted: the order is written empty, or the deleted category would
        // come back from it.
        TOkCase{"LastCategoryDeletedEmptiesTheOrder",
                {{"GroupOrder", "A"}, {"A", "4"}},
                [](TDefaultSelFundForm_Pub& d) {
                    d.Tree()->SetSelected(CategoryNode(*d.Tree(), QStringLiteral("A")));
                    DialogTool(d, d.actDelete);
                },
                {},
                {{"GroupOrder", {""}}, {"A", {}}},
                ""},
        // Members the tree does not show stay in their category; new ones join sorted.
        TOkCase{"HiddenMembersKept",
                {{"GroupOrder", "A"}, {"A", "6,1,9999"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 5);
                    AnswerMove(QStringLiteral("A"));
                    DialogTool(d, d.actMove);
                },
                "5",
                {{"A", {"1,5,6,9999"}}},
                "'A'"},
        // A category emptied in the dialog keeps the members the tree does not show.
        TOkCase{"EmptiedCategoryKeepsHiddenMembers",
                {{"GroupOrder", "A"}, {"A", "1,6"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 1, 0);
                    AnswerMove(kMoveOutOfCategories);
                    DialogTool(d, d.actMove);
                },
                {},
                {{"A", {"6"}}},
                "'A'"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- every stored category can be seen, renamed, filled and deleted

// How a category comes to show no account set of this user.
struct TGhostKind
{
    const char* name;
    bool stored;      // it has rows of its own (else "GroupOrder" alone names it)
    QString value;    // its stored value
    QString hidden;   // what of it the tree cannot show, kept at every OK
};
enum class TGhostAct { Delete, Rename, Fill };

void PrintTo(const TGhostKind& k, std::ostream* os)
{
    *os << k.name;
}

using TGhostParam = std::tuple<const char*, TGhostKind, TGhostAct>;

std::string ActName(TGhostAct act)
{
    switch (act) {
    case TGhostAct::Delete:
        return "Deleted";
    case TGhostAct::Rename:
        return "Renamed";
    case TGhostAct::Fill:
        break;
    }
    return "Filled";
}

class TGhostCategory : public TMonitorServerTest, public ::testing::WithParamInterface<TGhostParam>
{
};

TEST_P(TGhostCategory, ShowsAsACategoryAndOkStoresWhatTheUserDidWithIt)
{
    const char* mode = std::get<0>(GetParam());
    const TGhostKind& kind = std::get<1>(GetParam());
    const TGhostAct act = std::get<2>(GetParam());
    SetCategoryMode(mode);
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,G"));
    Store(QStringLiteral("A"), QStringLiteral("5"));
    if (kind.stored)
        Store(QStringLiteral("G"), kind.value);
    OpenMonitor();
    EXPECT_EQ(MenuTexts(), (QStringList{kFirstItem, "A", "G"}));

    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        TqmCheckTreeViewEx& tree = *dialog.Tree();
        EXPECT_EQ(CategoryCaptions(tree), (QStringList{"A", "G"}));
        const TqmPortNode* g = CategoryNode(tree, QStringLiteral("G"));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->childCount(), 0);
        EXPECT_EQ(g->CheckState(), TqmCheckTreeView::csUnchecked);
        // A new category of its caption is refused: it exists.
        TDefaultSelFund_EdtFormPub::OnShown = [](TDefaultSelFund_EdtFormPub& edit) {
            TDefaultSelFund_EdtFormPub::OnShown = nullptr;
            TypeText(edit.edtFlmc, QStringLiteral("g"));
            ClickBox(*edit.Tree(), NodeById(*edit.Tree(), 4));
            QTest::mouseClick(edit.BitBtn1, Qt::LeftButton);
            EXPECT_TRUE(edit.isVisible());
            QTest::mouseClick(edit.BitBtn2, Qt::LeftButton);
        };
        DialogTool(dialog, dialog.actAdd);
        ASSERT_EQ(FMsg->Count(), 1);
        EXPECT_EQ(FMsg->Calls()[0].text, QStringLiteral("该分类名称已经存在，请录入新的分类名称"));
        switch (act) {
        case TGhostAct::Delete:
            DeleteCategory(dialog, QStringLiteral("G"));
            break;
        case TGhostAct::Rename:
            RenameCategory(dialog, QStringLiteral("G"), QStringLiteral("G2"));
            break;
        case TGhostAct::Fill:
            ChangeMembers(dialog, QStringLiteral("G"), {4});
            break;
        }
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 1);

    const QStringList hiddenRows{kind.hidden};
    QStringList order{"A"};
    switch (act) {
    case TGhostAct::Delete:
        EXPECT_TRUE(StoredRows(QStringLiteral("G")).isEmpty());
        break;
    case TGhostAct::Rename:
        order << "G2";
        EXPECT_TRUE(StoredRows(QStringLiteral("G")).isEmpty());
        EXPECT_EQ(StoredRows(QStringLiteral("G2")), hiddenRows);
        break;
    case TGhostAct::Fill:
        order << "G";
        EXPECT_EQ(StoredRows(QStringLiteral("G")),
                  QStringList{kind.hidden.isEmpty() ? QStringLiteral("4")
                                                    : QStringLiteral("4,") + kind.hidden});
        break;
    }
    EXPECT_EQ(StoredRows(QStringLiteral("GroupOrder")), QStringList{order.join(u',')});
    EXPECT_EQ(StoredRows(QStringLiteral("A")), QStringList{QStringLiteral("5")});
    EXPECT_EQ(MenuTexts(), QStringList{kFirstItem} + order);

    // The next opening shows exactly the stored categories, with what they hold.
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(CategoryCaptions(*dialog.Tree()), order);
        const QList<int> last = act == TGhostAct::Fill     ? QList<int>{4}
                                : act == TGhostAct::Rename ? QList<int>{}
                                                           : QList<int>{5};
        EXPECT_EQ(MemberIdsOf(*dialog.Tree(), order.last()), last);
        DialogCancel(dialog);
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TGhostCategory,
    ::testing::Combine(
        ::testing::Values("1", "2"),
        ::testing::Values(TGhostKind{"StoredEmpty", true, QString(""), QString("")},
                          TGhostKind{"OnlyWithoutGrant", true, QStringLiteral("6,9999"),
                                     QStringLiteral("6,9999")},
                          TGhostKind{"OnlyInTheOrder", false, {}, QString("")}),
        ::testing::Values(TGhostAct::Delete, TGhostAct::Rename, TGhostAct::Fill)),
    [](const auto& info) {
        return ModeName(std::get<0>(info.param)) + std::get<1>(info.param).name +
               ActName(std::get<2>(info.param));
    });

// A category emptied in the dialog, or made empty, is stored empty and shows at the next
// opening, where it can be deleted for good.
struct TEmptiedCase
{
    const char* name;
    const char* mode;
    std::function<void(TDefaultSelFundForm_Pub&)> act; // leaves category "E" empty
};

void PrintTo(const TEmptiedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TEmptiedCategory : public TMonitorServerTest,
                         public ::testing::WithParamInterface<TEmptiedCase>
{
};

TEST_P(TEmptiedCategory, StoredEmptyShownAtTheNextOpeningAndDeletedThere)
{
    const TEmptiedCase& c = GetParam();
    SetCategoryMode(c.mode);
    Store(QStringLiteral("GroupOrder"), QStringLiteral("B,E"));
    Store(QStringLiteral("B"), QStringLiteral("5"));
    Store(QStringLiteral("E"), QStringLiteral("1,4"));
    OpenMonitor();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        c.act(dialog);
        ASSERT_NE(CategoryNode(*dialog.Tree(), QStringLiteral("E")), nullptr);
        EXPECT_TRUE(MemberIdsOf(*dialog.Tree(), QStringLiteral("E")).isEmpty());
        DialogOk(dialog);
    }));
    EXPECT_EQ(StoredRows(QStringLiteral("E")), QStringList{QString("")});
    EXPECT_EQ(StoredRows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("B,E")});
    EXPECT_EQ(MenuTexts(), (QStringList{kFirstItem, "B", "E"}));
    // Picking it selects what it holds: nothing.
    Combo()->SetSelectText(QStringLiteral("2"));
    PickMenuItem(QStringLiteral("E"));
    EXPECT_TRUE(Combo()->GetSelectText().isEmpty());

    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(CategoryCaptions(*dialog.Tree()), (QStringList{"B", "E"}));
        DeleteCategory(dialog, QStringLiteral("E"));
        DialogOk(dialog);
    }));
    EXPECT_TRUE(StoredRows(QStringLiteral("E")).isEmpty());
    EXPECT_EQ(StoredRows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("B")});
    EXPECT_EQ(MenuTexts(), (QStringList{kFirstItem, "B"}));
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(CategoryCaptions(*dialog.Tree()), QStringList{"B"});
        DialogCancel(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 0);
}

void MoveAllOut(TDefaultSelFundForm_Pub& d)
{
    ClickNode(d, 1, 0);
    ClickNode(d, 4, 0);
    AnswerMove(kMoveOutOfCategories);
    DialogTool(d, d.actMove);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TEmptiedCategory,
    ::testing::Values(
        TEmptiedCase{"ManyMovedOut", "1", MoveAllOut},
        TEmptiedCase{"OneMovedOut", "2", MoveAllOut},
        // One category: a new category of only a sub-account set under a group holds no
        // top-level account set, so it is made empty; E is then deleted and made anew empty.
        TEmptiedCase{"OneCreatedEmpty", "2",
                     [](TDefaultSelFundForm_Pub& d) {
                         DeleteCategory(d, QStringLiteral("E"));
                         TDefaultSelFund_EdtFormPub::OnShown = [](TDefaultSelFund_EdtFormPub& edit) {
                             TDefaultSelFund_EdtFormPub::OnShown = nullptr;
                             TypeText(edit.edtFlmc, QStringLiteral("E"));
                             ClickBox(*edit.Tree(), NodeById(*edit.Tree(), 311));
                             QTest::mouseClick(edit.BitBtn1, Qt::LeftButton);
                         };
                         DialogTool(d, d.actAdd);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- renames: onto no stored caption, and keeping every stored member

struct TRenameStoreCase
{
    const char* name;
    std::vector<std::pair<QString, QString>> stored;
    std::function<void(TDefaultSelFundForm_Pub&)> act;
    std::vector<std::pair<QString, QStringList>> after; // key, its rows after OK
    QString order;                                      // "GroupOrder" after OK
};

void PrintTo(const TRenameStoreCase& c, std::ostream* os)
{
    *os << c.name;
}

using TRenameParam = std::tuple<const char*, TRenameStoreCase>;

class TRenameStores : public TMonitorServerTest, public ::testing::WithParamInterface<TRenameParam>
{
};

TEST_P(TRenameStores, OkStoresEveryMemberUnderTheNewCaptionAndOneCategoryPerCaption)
{
    const char* mode = std::get<0>(GetParam());
    const TRenameStoreCase& c = std::get<1>(GetParam());
    SetCategoryMode(mode);
    for (const auto& [key, value] : c.stored)
        Store(key, value);
    OpenMonitor();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        c.act(dialog);
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 0);
    for (const auto& [key, rows] : c.after)
        EXPECT_EQ(StoredRows(key), rows) << key.toStdString();
    EXPECT_EQ(StoredRows(QStringLiteral("GroupOrder")), QStringList{c.order});
    const QStringList order = SplitStoredList(c.order);
    EXPECT_EQ(MenuTexts(), QStringList{kFirstItem} + order);
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(CategoryCaptions(*dialog.Tree()), order);
        DialogCancel(dialog);
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TRenameStores,
    ::testing::Combine(
        ::testing::Values("1", "2"),
        ::testing::Values(
            // 6 is granted to another user, 9999 no longer exists: both stay with the category.
            TRenameStoreCase{"KeepsTheMembersTheTreeDoesNotShow",
                             {{"GroupOrder", "B"}, {"B", "5,6,9999"}},
                             [](TDefaultSelFundForm_Pub& d) {
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("B2"));
                             },
                             {{"B2", {"5,6,9999"}}, {"B", {}}},
                             "B2"},
            // A holds nothing the tree shows; B cannot take its caption.
            TRenameStoreCase{"OntoAnEmptyCategoryRefused",
                             {{"GroupOrder", "A,B"}, {"A", ""}, {"B", "5"}},
                             [](TDefaultSelFundForm_Pub& d) {
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("A"));
                                 EXPECT_EQ(CategoryCaptions(*d.Tree()), (QStringList{"A", "B"}));
                             },
                             {{"A", {""}}, {"B", {"5"}}},
                             "A,B"},
            // The keys of the default selection and of the order hold other values.
            TRenameStoreCase{"OntoTheKeyOfTheOrderRefused",
                             {{"GroupOrder", "B"}, {"B", "5"}},
                             [](TDefaultSelFundForm_Pub& d) {
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("GroupOrder"));
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("DefaultFund"));
                                 EXPECT_EQ(CategoryCaptions(*d.Tree()), QStringList{"B"});
                             },
                             {{"B", {"5"}}},
                             "B"},
            // Each keeps its own members though its new caption is the other's old one.
            TRenameStoreCase{"TwoSwapped",
                             {{"GroupOrder", "A,B"}, {"A", "5,6"}, {"B", "4,9999"}},
                             [](TDefaultSelFundForm_Pub& d) {
                                 RenameCategory(d, QStringLiteral("A"), QStringLiteral("X"));
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("A"));
                                 RenameCategory(d, QStringLiteral("X"), QStringLiteral("B"));
                             },
                             {{"A", {"4,9999"}}, {"B", {"5,6"}}, {"X", {}}},
                             "B,A"},
            // The deleted category's members do not come back under the caption it freed.
            TRenameStoreCase{"OntoADeletedCategory",
                             {{"GroupOrder", "A,B"}, {"A", "5,6"}, {"B", "4,9999"}},
                             [](TDefaultSelFundForm_Pub& d) {
                                 DeleteCategory(d, QStringLiteral("A"));
                                 RenameCategory(d, QStringLiteral("B"), QStringLiteral("A"));
                             },
                             {{"A", {"4,9999"}}, {"B", {}}},
                             "A"})),
    [](const auto& info) {
        return ModeName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

// A rename stopped at any call of the OK sequence loses no member: the next opening shows the
// category with what it holds, and the next OK stores it whole.
using TStopParam = std::tuple<const char*, const char*>; // mode, the call that fails

class TRenameStopped : public TMonitorServerTest, public ::testing::WithParamInterface<TStopParam>
{
};

TEST_P(TRenameStopped, NothingLostAtTheNextOpeningAndOk)
{
    const char* mode = std::get<0>(GetParam());
    const char* failing = std::get<1>(GetParam());
    SetCategoryMode(mode);
    Store(QStringLiteral("GroupOrder"), QStringLiteral("B"));
    Store(QStringLiteral("B"), QStringLiteral("4,6"));
    OpenMonitor();
    const QString fails = QString::fromLatin1(failing);
    FFail = [fails](const TServiceCall& call) {
        if (fails == QLatin1String("UserDefaultDel"))
            return call.Service == fails;
        return call.Service.startsWith(QLatin1String("UserDefaultSet")) && call.Attr("key") == fails;
    };
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        RenameCategory(dialog, QStringLiteral("B"), QStringLiteral("B2"));
        DialogOk(dialog);
    }));
    FFail = nullptr;
    ASSERT_EQ(FMsg->Count(), 1);

    QString shown;
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        const QStringList captions = CategoryCaptions(*dialog.Tree());
        ASSERT_EQ(captions.size(), 1) << captions.join(u',').toStdString();
        shown = captions[0];
        EXPECT_EQ(MemberIdsOf(*dialog.Tree(), shown), QList<int>{4});
        DialogOk(dialog);
    }));
    EXPECT_EQ(StoredRows(QStringLiteral("GroupOrder")), QStringList{shown});
    EXPECT_EQ(StoredRows(shown), QStringList{QStringLiteral("4,6")});
    EXPECT_EQ(MenuTexts(), (QStringList{kFirstItem, shown}));
    EXPECT_EQ(FMsg->Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, TRenameStopped,
                         ::testing::Combine(::testing::Values("1", "2"),
                                            ::testing::Values("B2", "GroupOrder",
                                                              "UserDefaultDel")),
                         [](const auto& info) {
                             const std::string failing = std::get<1>(info.param);
                             return ModeName(std::get<0>(info.param)) + "StoppedAt" +
                                    (failing == "B2" ? "TheMembers" : failing);
                         });

// --- large values: every chunk written with its own id, and read back whole

struct TChunkCase
{
    int accountSets;
    QList<int> chunkSizes;
};

void PrintTo(const TChunkCase& c, std::ostream* os)
{
    *os << c.accountSets << " account sets";
}

class TLargeDefault : public TMonitorServerTest, public ::testing::WithParamInterface<TChunkCase>
{
};

TEST_P(TLargeDefault, EveryCheckedAccountSetIsCheckedAtTheNextOpening)
{
    const TChunkCase& c = GetParam();
    Exec("DELETE FROM runs; DELETE FROM grants; DELETE FROM account_sets;");
    Exec("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(999 + c.accountSets) +
         ") INSERT INTO account_sets (l_id, vc_ztlx, vc_name, l_sjzt) "
         "SELECT i, '1', 'Fund ' || i, 0 FROM n;"
         "INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 FROM account_sets;");
    OpenMonitor();
    FCalls.clear();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        ClickCheckBox(dialog.CheckBox_AllPort);
        DialogOk(dialog);
    }));
    const auto writes = Calls(QStringLiteral("UserDefaultSetPub"), QStringLiteral("DefaultFund"));
    ASSERT_EQ(writes.size(), c.chunkSizes.size());
    for (qsizetype i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].Attr("id"), QString::number(i + 1));
        EXPECT_EQ(SplitStoredList(writes[i].Attr("value")).size(), c.chunkSizes[i]);
    }
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")).size(), c.chunkSizes.size());

    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        int checked = 0;
        for (int i = 0; i < dialog.Tree()->Count(); ++i)
            checked += dialog.Tree()->GetCheckState(i) == TqmCheckTreeView::csChecked;
        EXPECT_EQ(checked, c.accountSets);
        DialogCancel(dialog);
    }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TLargeDefault,
                         ::testing::Values(TChunkCase{551, {550, 1}},
                                           TChunkCase{1101, {550, 550, 1}}),
                         [](const auto& info) {
                             return "AccountSets" + std::to_string(info.param.accountSets);
                         });

TEST_F(TDefaultSelectionTest, HiddenMembersBeyondTheFirstChunkSurviveOk)
{
    // 1 and 4 are shown; 600 members are ids user 1 has no account set for.
    const QStringList hidden = Ids(5000, 600);
    QStringList all = QStringList{"1", "4"} + hidden;
    Store(QStringLiteral("GroupOrder"), QStringLiteral("Large"));
    Store(QStringLiteral("Large"),
          QStringList{all.mid(0, 550).join(u','), all.mid(550).join(u',')});
    OpenMonitor();
    ASSERT_TRUE(InDialog([](TDefaultSelFundForm_Pub& dialog) {
        EXPECT_EQ(Shape(*dialog.Tree()).left(14), QStringLiteral("Large=1(1=1,4="));
        DialogOk(dialog);
    }));
    const QStringList rows = Rows(QStringLiteral("Large"));
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(IdSet(JoinStoredValues(rows)), IdSet(all.join(u',')));
}

TEST_F(TDefaultSelectionTest, FailedMemberReadAtOkStopsBeforeTheCategoryIsRewritten)
{
    // 5000 is a member user 1 does not see; rewriting "A" without it would lose it.
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A"));
    Store(QStringLiteral("A"), QStringLiteral("1,5000"));
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("4"));
    FCalls.clear();
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        FFail = [](const TServiceCall& call) {
            return call.Service == QLatin1String("UserDefaultGet") &&
                   call.Attr("key") == QLatin1String("A");
        };
        ClickNode(dialog, 5);
        DialogOk(dialog);
    }));
    FFail = nullptr;
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls()[0].caption, QStringLiteral("设置默认选择账套"));
    EXPECT_EQ(FMsg->Calls()[0].flags, 48);
    EXPECT_EQ(StoreWrites().size(), 1) << StoreWrites().join(u';').toStdString();
    EXPECT_EQ(Rows(QStringLiteral("A")), QStringList{QStringLiteral("1,5000")});
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("4"));
}

// --- a failed load never reaches the categories

struct TLoadFailCase
{
    const char* name;
    const char* service;
    const char* key;
    QString caption; // of the failed call's message
    bool treeLoaded; // whether the account sets are shown
    const char* mode = "1";
};

void PrintTo(const TLoadFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class TFailedLoad : public TMonitorServerTest, public ::testing::WithParamInterface<TLoadFailCase>
{
};

TEST_P(TFailedLoad, OkStoresTheDefaultOnlyAndSaysSoOnce)
{
    const TLoadFailCase& c = GetParam();
    SetCategoryMode(c.mode);
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B"));
    Store(QStringLiteral("A"), QStringLiteral("1"));
    Store(QStringLiteral("B"), QStringLiteral("4"));
    Store(QStringLiteral("DefaultFund"), QStringLiteral("1,6"));
    OpenMonitor();
    FCalls.clear();
    FFail = [&c](const TServiceCall& call) {
        return call.Service == QLatin1String(c.service) &&
               (!c.key || call.Attr("key") == QLatin1String(c.key));
    };
    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        FFail = nullptr;
        EXPECT_FALSE(dialog.CategoriesLoaded());
        ASSERT_EQ(FMsg->Count(), 2);
        EXPECT_EQ(FMsg->Calls()[0].text, kFailMessage);
        EXPECT_EQ(FMsg->Calls()[0].caption, c.caption);
        EXPECT_EQ(FMsg->Calls()[0].flags, 48);
        EXPECT_EQ(FMsg->Calls()[1].text,
                  QStringLiteral("账套分类未能读取，本次不会修改账套分类及其顺序；"
                                 "确定时只保存默认选中的账套。"));
        EXPECT_EQ(FMsg->Calls()[1].caption, QStringLiteral("获取默认设置账套"));
        EXPECT_EQ(FMsg->Calls()[1].flags, 48);
        EXPECT_EQ(dialog.Tree()->Count() > 0, c.treeLoaded);
        if (c.treeLoaded)
            ClickNode(dialog, 5);
        DialogOk(dialog);
    }));
    EXPECT_EQ(FMsg->Count(), 2) << "said once";
    EXPECT_TRUE(Calls(QStringLiteral("UserDefaultDel")).isEmpty());
    EXPECT_TRUE(Calls(QStringLiteral("UserDefaultSetEx")).isEmpty());
    EXPECT_TRUE(Calls(QStringLiteral("UserDefaultSetPub"), QStringLiteral("GroupOrder")).isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,B")});
    EXPECT_EQ(Rows(QStringLiteral("A")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Rows(QStringLiteral("B")), QStringList{QStringLiteral("4")});
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")),
              QStringList{c.treeLoaded ? QStringLiteral("1,5,6") : QStringLiteral("1,6")});
    // The menu still offers the categories.
    EXPECT_EQ(MenuTexts(), (QStringList{QStringLiteral("账套分类"), "A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, TFailedLoad,
    ::testing::Values(TLoadFailCase{"AccountList", "Account_List_Valuate", nullptr,
                                    QStringLiteral("获取账套信息"), false},
                      TLoadFailCase{"ModuleInfo", "Host_ModuleInfo", nullptr,
                                    QStringLiteral("获取账套信息"), false},
                      TLoadFailCase{"CategoryOrder", "UserDefaultGet", "GroupOrder",
                                    QStringLiteral("获取默认设置账套"), true},
                      // A shows empty, which is not what it holds: storing it would empty it.
                      TLoadFailCase{"ManyCategoryMembers", "UserDefaultGet", "A",
                                    QStringLiteral("获取默认设置账套"), true, "1"},
                      TLoadFailCase{"OneCategoryMembers", "UserDefaultGet", "A",
                                    QStringLiteral("获取默认设置账套"), true, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
