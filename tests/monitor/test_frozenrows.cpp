// The frozen columns (check box, 账套编号, 账套名称) against the scrolling columns of the run list,
// after every kind of reset a user meets: each row the window shows belongs to one run in both
// views, read from what each view shows at that height, not from the model.
#include "dbgrideh.h"
#include "dbgridmodel.h"
#include "monitorserverfixture.h"
#include "qmcomboboxvalue.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

namespace {

// Sixty runs of each of user 1's account sets on top of the fixture's two, a third of them failed.
const char* const kMoreRuns =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
    "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
    "vc_zzr, l_maker) "
    "SELECT a.l_id * 1000 + n.i, a.l_id, 1 + n.i % 2, '2026-06-0' || (1 + n.i % 2), "
    "'2026-06-01 09:00:00', '2026-06-01 09:10:00', n.i % 3, '生成凭证', 'Tester', 1 "
    "FROM account_sets a, n WHERE a.vc_ztlx <> '3' AND a.l_id <> 6";

enum class TCursorAt { LastRow, Middle };

struct TResetCase
{
    const char* name;
    QString funds; // the combo's choice before
    QString state; // 状态 before: "99" all, "2" failed
    TCursorAt cursor;
    int growth; // +1 the list grows, -1 it shrinks, 0 it keeps its length
    std::function<void(class TFrozenRowsTest&)> reset;
};

void PrintTo(const TResetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TFrozenRowsTest : public TMonitorServerTest, public ::testing::WithParamInterface<TResetCase>
{
public:
    using TMonitorServerTest::FForm;
    using TMonitorServerTest::InDialog;
    using TMonitorServerTest::PickMenuItem;

    void SetUp() override
    {
        TMonitorServerTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec(kMoreRuns);
        Store(QStringLiteral("GroupOrder"), QStringLiteral("Small,Large"));
        Store(QStringLiteral("Small"), QStringLiteral("5"));
        Store(QStringLiteral("Large"), QStringLiteral("1,11,12,2,21,31,311,4,5"));
    }

    TBaseListFrame* Frame() const { return FForm->CurrentFrame(); }
    TDBGridEh* Grid() const { return Frame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1")); }
    TDataSet* Runs() const { return Frame()->DataSet(); }
    TqmComboBoxValue* State() const
    {
        return FForm->findChild<TqmComboBoxValue*>(QStringLiteral("cbbzt"));
    }

    // Every row the grid shows, from top to bottom: the row of the frozen part at the same height
    // is the row of the scrolling part.
    void ExpectRowsInStep(const char* when)
    {
        QApplication::processEvents(); // the layouts a reset posts run before anything is painted
        TDBGridEh* grid = Grid();
        QTableView* frozen = grid->FrozenView();
        ASSERT_TRUE(frozen->isVisible()) << when;
        EXPECT_EQ(frozen->verticalHeader()->offset(), grid->verticalHeader()->offset()) << when;
        // A point in the first scrolling column and one in the first frozen column, per row.
        int scrollingX = -1;
        // (the first one whose middle is not under the frozen part: the list may be scrolled
        // sideways)
        for (int i = 0; i < grid->ColumnCount() && scrollingX < 0; ++i) {
            const int middle = grid->columnViewportPosition(i) + grid->columnWidth(i) / 2;
            if (frozen->isColumnHidden(i) && !grid->isColumnHidden(i) && middle > frozen->width())
                scrollingX = middle;
        }
        ASSERT_GT(scrollingX, frozen->width()) << when;
        const int frozenX = 2;
        int shown = 0;
        for (int y = grid->RowHeight() / 2; y < grid->viewport()->height();
             y += grid->RowHeight()) {
            const QModelIndex scrolling = grid->indexAt(QPoint(scrollingX, y));
            const QPoint at = frozen->viewport()->mapFrom(
                grid, grid->viewport()->mapTo(grid, QPoint(frozenX, y)));
            const QModelIndex still = frozen->indexAt(at);
            EXPECT_EQ(still.row(), scrolling.row()) << when << " at height " << y;
            if (scrolling.isValid())
                ++shown;
        }
        EXPECT_GT(shown, 10) << when;
    }
};

TEST_P(TFrozenRowsTest, EveryShownRowShowsOneRunInBothViews)
{
    const TResetCase& c = GetParam();
    OpenMonitor();
    Combo()->SetSelectText(c.funds);
    State()->SetValue(c.state);
    ASSERT_GT(Runs()->RecordCount(), 40);
    const int before = Runs()->RecordCount();
    Grid()->setFocus();
    if (c.cursor == TCursorAt::LastRow)
        QTest::keyClick(Grid(), Qt::Key_End, Qt::ControlModifier);
    else
        Runs()->SetRecNo(before / 2);
    ExpectRowsInStep("before");

    c.reset(*this);
    const int after = Runs()->RecordCount();
    if (c.growth > 0)
        EXPECT_GT(after, before);
    else if (c.growth < 0)
        EXPECT_LT(after, before);
    else
        EXPECT_EQ(after, before);
    ExpectRowsInStep("after");
}

void AllStates(TFrozenRowsTest& t)
{
    t.State()->SetValue(QStringLiteral("99"));
}
void FailedOnly(TFrozenRowsTest& t)
{
    t.State()->SetValue(QStringLiteral("2"));
}

const QString kAll = QStringLiteral("1,11,12,2,21,31,311,4,5");
const QString kFailed = QStringLiteral("2");
const QString kEvery = QStringLiteral("99");

INSTANTIATE_TEST_SUITE_P(
    Resets, TFrozenRowsTest,
    ::testing::Values(
        TResetCase{"LongerFromTheLastRow", kAll, kFailed, TCursorAt::LastRow, 1, AllStates},
        TResetCase{"LongerFromTheMiddle", kAll, kFailed, TCursorAt::Middle, 1, AllStates},
        TResetCase{"ShorterFromTheLastRow", kAll, kEvery, TCursorAt::LastRow, -1, FailedOnly},
        TResetCase{"ShorterFromTheMiddle", kAll, kEvery, TCursorAt::Middle, -1, FailedOnly},
        TResetCase{"Sort", kAll, kEvery, TCursorAt::LastRow, 0,
                   [](TFrozenRowsTest& t) {
                       // A click on the title of 状态, a scrolling column.
                       QHeaderView* titles = t.Grid()->horizontalHeader();
                       const int col = 6;
                       const QPoint at(titles->sectionViewportPosition(col) + 5,
                                       titles->height() / 2);
                       const QString sortBefore = t.Runs()->Sort();
                       QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
                       EXPECT_NE(t.Runs()->Sort(), sortBefore);
                   }},
        TResetCase{"CategoryPick", QStringLiteral("4,5"), kEvery, TCursorAt::LastRow, 1,
                   [](TFrozenRowsTest& t) { t.PickMenuItem(QStringLiteral("Large")); }},
        TResetCase{"DialogOk", QStringLiteral("4,5"), kEvery, TCursorAt::LastRow, 1,
                   [](TFrozenRowsTest& t) {
                       ASSERT_TRUE(t.InDialog([](TDefaultSelFundForm_Pub& dialog) {
                           for (int id : {1, 2, 31})
                               ClickNode(dialog, id);
                           DialogOk(dialog);
                       }));
                   }},
        TResetCase{"SelectionMode", kAll, kEvery, TCursorAt::LastRow, 0,
                   [](TFrozenRowsTest& t) {
                       t.FForm->findChild<QAction*>(QStringLiteral("N_MultiSelect"))->trigger();
                       EXPECT_EQ(t.Grid()->Column(0)->FieldName(), QStringLiteral("_Select"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
