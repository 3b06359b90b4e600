// The default-selection dialog as the monitor's category menu opens it, over the real server:
// the tree it shows with the stored default checked, and what OK stores, in which order, with
// which captions when a call fails, and what it must never lose.
#include "monitorserverfixture.h"

#include <QCheckBox>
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
        EXPECT_EQ(dialog.Tree()->EmptyCategories, QStringList{QStringLiteral("Empty")});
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
    EXPECT_TRUE(SelectedFunds.isEmpty());
    EXPECT_EQ(MultiCategory, QByteArray(c.mode) == "1");
    // The account-set list was asked with the parameters the host's module information gives.
    const auto lists = Calls(QStringLiteral("Account_List_Valuate"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].Params, QStringLiteral("<Params><ZTLX>1,2,3</ZTLX></Params>"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TDialogShows,
    ::testing::Values(
        // Many categories: a stored default id checks only its last node, the top-level one;
        // the copies in the categories start unchecked, and so do their categories.
        TShowCase{"ManyCategories", "1",
                  QStringLiteral("A=1(1=1,21=1),B=1(4=1),1=2(11=1,12=1),2=1(21=1),"
                                 "3=1(31=1(311=1)),4=2,5=1")},
        // One category: the account sets move into their categories, which follow them.
        TShowCase{"OneCategory", "2",
                  QStringLiteral("A=3(1=2(11=1,12=1)),B=2(4=2),2=1(21=1),3=1(31=1(311=1)),5=1")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the OK sequence

TEST_F(TDefaultSelectionTest, OkStoresDefaultMembersDeletionAndOrderInThatOrder)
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
                                          "UserDefaultSetEx B 1", "UserDefaultDel",
                                          "UserDefaultSetPub GroupOrder 1"}));
    EXPECT_EQ(Calls(QStringLiteral("UserDefaultDel")).value(0).Attr("exceptKeys"),
              QStringLiteral("'A','B'"));
    EXPECT_EQ(Rows(QStringLiteral("DefaultFund")), QStringList{QStringLiteral("2,5,21")});
    EXPECT_EQ(Rows(QStringLiteral("GroupOrder")), QStringList{QStringLiteral("A,B")});
    EXPECT_TRUE(Rows(QStringLiteral("Gone")).isEmpty());
    // The checked account sets in tree order went to the combo; the menu shows what is stored.
    EXPECT_EQ(SelectedFunds, QStringLiteral("2,21,5"));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("2,21,5"));
    EXPECT_EQ(MenuTexts(), (QStringList{QStringLiteral("账套分类"), "A", "B"}));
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
                                           TFailCase{"Deletion", "UserDefaultDel", nullptr,
                                                     QStringLiteral("删除默认选择账套分类"), 4},
                                           TFailCase{"Order", "UserDefaultSetPub", "GroupOrder",
                                                     QStringLiteral("设置默认选择账套"), 5}),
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
    EXPECT_EQ(SelectedFunds, c.selected);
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
        // An account set checked in a category and at the top is handed over twice.
        TOkCase{"CheckedTwiceListedTwice",
                {{"GroupOrder", "A"}, {"A", "4"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 4, 0);
                    ClickNode(d, 4, 1);
                },
                "4,4",
                {{"DefaultFund", {"4,4"}}, {"A", {"4"}}},
                "'A'"},
        // No categories at all: every category key goes, no order is written.
        TOkCase{"NoCategories",
                {{"Stray", "1"}},
                [](TDefaultSelFundForm_Pub& d) { ClickNode(d, 4); },
                "4",
                {{"Stray", {}}, {"GroupOrder", {}}},
                ""},
        // A category without members the tree shows is hidden, yet kept and still ordered.
        TOkCase{"EmptyAtLoadKeptAndOrdered",
                {{"GroupOrder", "A,Empty,B"}, {"A", "1"}, {"Empty", "6"}, {"B", "4"}},
                {},
                {},
                {{"GroupOrder", {"A,B,Empty"}}, {"Empty", {"6"}}, {"A", {"1"}}, {"B", {"4"}}},
                "'A','B','Empty'"},
        // Members the tree does not show stay in their category; new ones join sorted.
        TOkCase{"HiddenMembersKept",
                {{"GroupOrder", "A"}, {"A", "6,1,9999"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 5);
                    AnswerMove(QStringLiteral("A"));
                    DialogTool(d, d.actMove);
                },
                "5,5",
                {{"A", {"1,5,6,9999"}}},
                "'A'"},
        // A category emptied in the dialog is stored empty: its members do not come back.
        TOkCase{"EmptiedCategoryStoredEmpty",
                {{"GroupOrder", "A,B"}, {"A", "1,4"}, {"B", "5"}},
                [](TDefaultSelFundForm_Pub& d) {
                    ClickNode(d, 1, 0);
                    ClickNode(d, 4, 0);
                    AnswerMove(kMoveOutOfCategories);
                    DialogTool(d, d.actMove);
                },
                {},
                {{"A", {""}}, {"B", {"5"}}, {"GroupOrder", {"A,B"}}},
                "'A','B'"},
        // ... unless it holds members the tree does not show: those stay.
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
                                    QStringLiteral("获取默认设置账套"), true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
