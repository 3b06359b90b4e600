// The monitor's category menu pm1 over the real server: the stored categories it offers, picking
// one to see exactly the runs of its account sets, and the default-selection dialog behind its
// first item, whose OK hands the checked account sets to the combo and rebuilds the menu. With
// PXLM_SCREENSHOT_DIR set, the menu and the dialog are saved there as PNG files.
#include "monitorserverfixture.h"

#include <QLineEdit>

namespace {

using TCategoryMenuTest = TMonitorServerTest;

// The runs of these account sets as the run list shows them: two of each, sorted.
QList<int> RunsOf(QList<int> ids)
{
    QList<int> out;
    for (int id : ids)
        out << id << id;
    std::sort(out.begin(), out.end());
    return out;
}

// --- the items

struct TItemsCase
{
    const char* name;
    QString stored; // "GroupOrder" on the server; null: none
    QString ini;    // "GroupOrder" in the host's ini file; null: none
    QStringList texts;
    QStringList hints;
};

void PrintTo(const TItemsCase& c, std::ostream* os)
{
    *os << c.name;
}

class TMenuItems : public TMonitorServerTest, public ::testing::WithParamInterface<TItemsCase>
{
};

TEST_P(TMenuItems, FirstItemThenTheStoredCategoriesInOrder)
{
    const TItemsCase& c = GetParam();
    if (!c.stored.isNull())
        Store(QStringLiteral("GroupOrder"), c.stored);
    if (!c.ini.isNull()) {
        ASSERT_TRUE(WriteIniValue(IniFilename(), QStringLiteral("UserGroup"),
                                  QStringLiteral("GroupOrder"), c.ini));
    }
    OpenMonitor();
    EXPECT_EQ(MenuTexts(), QStringList{QStringLiteral("账套分类")} + c.texts);
    EXPECT_EQ(MenuHints(), QStringList{QStringLiteral("0")} + c.hints);
    EXPECT_EQ(FMsg->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TMenuItems,
    ::testing::Values(
        TItemsCase{"NoCategories", {}, {}, {}, {}},
        // The menu shows what the server holds; the ini file is the dialog's fallback only.
        TItemsCase{"IniOrderIsNotOffered", {}, QStringLiteral("X"), {}, {}},
        TItemsCase{"TwoInStoredOrder",
                   QStringLiteral("固收类,权益类"),
                   {},
                   {QStringLiteral("固收类"), QStringLiteral("权益类")},
                   {QStringLiteral("固收类"), QStringLiteral("权益类")}},
        TItemsCase{"BlankInsideOneItemTrimmed",
                   QStringLiteral(" 权益 类 ,B"),
                   {},
                   {QStringLiteral("权益 类"), QStringLiteral("B")},
                   {QStringLiteral("权益 类"), QStringLiteral("B")}},
        // The caption shows as stored, not with a shortcut letter.
        TItemsCase{"Ampersand",
                   QStringLiteral("A&B"),
                   {},
                   {QStringLiteral("A&&B")},
                   {QStringLiteral("A&B")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TCategoryMenuTest, FailedOrderReadLeavesTheFirstItemAndSaysWhy)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B"));
    FFail = [](const TServiceCall& call) {
        return call.Service == QLatin1String("UserDefaultGet") &&
               call.Attr("key") == QLatin1String("GroupOrder");
    };
    OpenMonitor();
    EXPECT_EQ(MenuTexts(), QStringList{QStringLiteral("账套分类")});
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls()[0].text, kFailMessage);
    EXPECT_EQ(FMsg->Calls()[0].caption, QStringLiteral("获取默认设置账套"));
    EXPECT_EQ(FMsg->Calls()[0].flags, 48);
}

// --- picking a category

struct TPickCase
{
    const char* name;
    QStringList chunks; // the category's stored rows
    bool fails;         // its read fails
    QString selected;   // the combo afterwards
};

void PrintTo(const TPickCase& c, std::ostream* os)
{
    *os << c.name;
}

class TPickCategory : public TMonitorServerTest, public ::testing::WithParamInterface<TPickCase>
{
};

TEST_P(TPickCategory, TheComboTakesItsMembersAndTheRunListTheirRuns)
{
    const TPickCase& c = GetParam();
    Store(QStringLiteral("GroupOrder"), QStringLiteral("Other,Picked"));
    Store(QStringLiteral("Other"), QStringLiteral("2"));
    if (!c.chunks.isEmpty())
        Store(QStringLiteral("Picked"), c.chunks);
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("2"));
    ASSERT_EQ(RunListAccountSets(), RunsOf({2}));
    FCalls.clear();
    if (c.fails)
        FFail = [](const TServiceCall& call) {
            return call.Service == QLatin1String("UserDefaultGet");
        };

    PickMenuItem(QStringLiteral("Picked"));
    EXPECT_EQ(Combo()->GetSelectText(), c.selected);
    if (c.fails) {
        ASSERT_EQ(FMsg->Count(), 1);
        EXPECT_EQ(FMsg->Calls()[0].caption, QStringLiteral("获取默认设置账套"));
        EXPECT_EQ(FMsg->Calls()[0].flags, 48);
    } else {
        EXPECT_EQ(FMsg->Count(), 0);
    }
    const auto queries = Calls(QStringLiteral("PXLM_list"));
    if (c.selected.isEmpty()) {
        // No account set chosen: no query is made, and the runs of account set 2 are gone.
        EXPECT_TRUE(queries.isEmpty());
        EXPECT_TRUE(RunListAccountSets().isEmpty());
        return;
    }
    ASSERT_FALSE(queries.isEmpty());
    QList<int> ids;
    for (const QString& id : SplitStoredList(c.selected))
        ids << id.toInt();
    EXPECT_EQ(RunListAccountSets(), RunsOf(ids));
}

INSTANTIATE_TEST_SUITE_P(
    Categories, TPickCategory,
    ::testing::Values(TPickCase{"Members", {QStringLiteral("1,4")}, false, QStringLiteral("1,4")},
                      TPickCase{"MembersInTwoChunks",
                                {QStringLiteral("11,21"), QStringLiteral("311")},
                                false,
                                QStringLiteral("11,21,311")},
                      TPickCase{"StoredEmptyClearsTheCombo", {QString()}, false, {}},
                      TPickCase{"NothingStoredClearsTheCombo", {}, false, {}},
                      TPickCase{"FailedReadClearsTheCombo", {QStringLiteral("1")}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TCategoryMenuTest, PickedCategoryShowsExactlyTheRunsOfItsAccountSets)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("权益类,货币类"));
    Store(QStringLiteral("权益类"), QStringLiteral("1,12,31"));
    Store(QStringLiteral("货币类"), QStringLiteral("5"));
    OpenMonitor();
    PopUpMenu();
    Screenshot(Pm1(), "categorymenu.png");
    Pm1()->hide();

    PickMenuItem(QStringLiteral("权益类"));
    EXPECT_EQ(Combo()->Text(), QStringLiteral("Fund A,Fund A-2,Fund G"));
    EXPECT_EQ(RunListAccountSets(), RunsOf({1, 12, 31}));
    // The server's own answer for those account sets is what the list holds, no more.
    auto stmt = FServer->Db().Prepare(
        "SELECT COUNT(*) FROM runs WHERE l_ztbh IN (1, 12, 31) AND d_ywrq BETWEEN "
        "'2026-06-01' AND '2026-06-02'");
    ASSERT_TRUE(stmt->Step());
    EXPECT_EQ(RunListAccountSets().size(), stmt->ColumnInt(0));
    Screenshot(FForm.get(), "categorymenu_runs.png");

    PickMenuItem(QStringLiteral("货币类"));
    EXPECT_EQ(RunListAccountSets(), RunsOf({5}));
}

// What a pick asks the server, every time: the category's members, the change number the run
// list will hold (before the list, so that 自动刷新 fetches a run changed between the two), and the
// runs, once. Nothing for the hidden overview leaf, no second list, no settings read again.
TEST_F(TCategoryMenuTest, EachPickReadsTheMembersTheChangeNumberAndTheRunsOnce)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("权益类,货币类"));
    Store(QStringLiteral("权益类"), QStringLiteral("1,12,31"));
    Store(QStringLiteral("货币类"), QStringLiteral("5"));
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("2"));

    const struct
    {
        const char* key;
        QList<int> runs;
    } picks[] = {
        {"权益类", RunsOf({1, 12, 31})}, {"货币类", RunsOf({5})}, {"权益类", RunsOf({1, 12, 31})}};
    for (const auto& pick : picks) {
        const QString key = QString::fromUtf8(pick.key);
        SCOPED_TRACE(key.toStdString());
        FCalls.clear();
        PickMenuItem(key);
        // Work the pick queued for later counts too (the window's timers do not run here).
        QCoreApplication::sendPostedEvents();
        QStringList made;
        for (const TServiceCall& c : FCalls)
            made << (c.Attr("key").isNull() ? c.Service : c.Service + u' ' + c.Attr("key"));
        EXPECT_EQ(made,
                  (QStringList{QStringLiteral("UserDefaultGet ") + key,
                               QStringLiteral("PXLM_lastchange"), QStringLiteral("PXLM_list")}));
        EXPECT_EQ(RunListAccountSets(), pick.runs);
    }
}

// --- the dialog behind 账套分类

TEST_F(TCategoryMenuTest, CancelChangesNeitherTheComboNorTheMenu)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("A,B"));
    Store(QStringLiteral("A"), QStringLiteral("1"));
    Store(QStringLiteral("B"), QStringLiteral("4"));
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("2"));
    const QList<QAction*> before = Pm1()->actions();
    FCalls.clear();
    ASSERT_TRUE(InDialog([](TDefaultSelFundForm_Pub& dialog) {
        ClickNode(dialog, 5);
        dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), QStringLiteral("A")));
        DialogTool(dialog, dialog.actDelete);
        DialogCancel(dialog);
    }));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("2"));
    EXPECT_EQ(Pm1()->actions(), before);
    EXPECT_TRUE(StoreWrites().isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("A")), QStringList{QStringLiteral("1")});
}

TEST_F(TCategoryMenuTest, OkHandsTheCheckedAccountSetsOverAndTheMenuShowsTheStoredCategories)
{
    Store(QStringLiteral("GroupOrder"), QStringLiteral("权益类,货币类"));
    Store(QStringLiteral("权益类"), QStringLiteral("1"));
    Store(QStringLiteral("货币类"), QStringLiteral("4"));
    Store(QStringLiteral("DefaultFund"), QStringLiteral("4"));
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("2"));

    ASSERT_TRUE(InDialog([&](TDefaultSelFundForm_Pub& dialog) {
        // A new category of account set 5, through the category edit dialog.
        TDefaultSelFund_EdtFormPub::OnShown = [](TDefaultSelFund_EdtFormPub& edit) {
            TDefaultSelFund_EdtFormPub::OnShown = nullptr;
            TypeText(edit.edtFlmc, QStringLiteral("重点基金"));
            ClickBox(*edit.Tree(), NodeById(*edit.Tree(), 5));
            QTest::mouseClick(edit.BitBtn1, Qt::LeftButton);
        };
        DialogTool(dialog, dialog.actAdd);
        ASSERT_NE(CategoryNode(*dialog.Tree(), QStringLiteral("重点基金")), nullptr);
        // 权益类 goes; account sets 2 and 21 are checked (4 is from the stored default).
        dialog.Tree()->SetSelected(CategoryNode(*dialog.Tree(), QStringLiteral("权益类")));
        DialogTool(dialog, dialog.actDelete);
        ClickNode(dialog, 21);
        dialog.Tree()->SetSelected(dialog.Tree()->Items(0));
        TIdleUpdater::Instance()->RunNow();
        Screenshot(&dialog, "defaultselection.png");
        DialogOk(dialog);
    }));
    EXPECT_EQ(DialogSession().SelectedFunds, QStringLiteral("2,21,4"));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("2,21,4"));
    EXPECT_EQ(RunListAccountSets(), RunsOf({2, 21, 4}));
    EXPECT_EQ(MenuTexts(), (QStringList{QStringLiteral("账套分类"), QStringLiteral("货币类"),
                                        QStringLiteral("重点基金")}));
    PopUpMenu();
    Screenshot(Pm1(), "categorymenu_after.png");
    Pm1()->hide();

    // The new category's item picks what the dialog stored for it.
    PickMenuItem(QStringLiteral("重点基金"));
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("5"));
    EXPECT_EQ(RunListAccountSets(), RunsOf({5}));
}

} // namespace
