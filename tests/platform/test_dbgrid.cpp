// The data-aware grid over a data set: rows read on demand, the current row following the data
// set both ways, columns with key lists and check boxes, frozen columns and grid coordinates.
#include "dbgrideh.h"
#include "dbgridmodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Builds a record set whose values follow from the row number i, counted from 1: L_ID is i,
// VC_NAME is "run i", L_ZT is i % 3 and B_DONE is true on even rows. L_ZT is left unset on every
// fourth row, so rows 1 to 5 hold 1, 2, 0, null, 2. The tests below count on these values.
std::shared_ptr<TRecordset> MakeRuns(int rows)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int state = b.AddField("L_ZT", TFieldType::Integer);
    const int done = b.AddField("B_DONE", TFieldType::Boolean);
    b.Reserve(rows);
    for (int i = 1; i <= rows; ++i) {
        b.AppendRow();
        b.SetInt(id, i);
        b.SetText(name, QStringLiteral("run %1").arg(i));
        if (i % 4 != 0)
            b.SetInt(state, i % 3);
        b.SetBool(done, i % 2 == 0);
    }
    return b.Finish();
}

// The data set, its source and the grid, wired together by Bind. The grid is declared last, so it
// is destroyed first, while the source and the data set it is bound to still exist.
struct GridFixture : ::testing::Test
{
    TDataSet ds;
    TDataSource source;
    TDBGridEh grid;

    // Opens the data set before the grid is given its source. A test that calls Bind(0) gets a
    // live but empty list, can set up its columns, and then brings the rows in with SetRecordset.
    void Bind(int rows)
    {
        ds.SetRecordset(MakeRuns(rows));
        ds.Open();
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
        grid.resize(500, 300);
    }
    // Drags a column's title by the mouse, from `from` to `to` in the titles' viewport, sent
    // straight to the titles (no double click made of an earlier test's click), and lets the
    // queued move run.
    void DragTitle(const QPoint& from, const QPoint& to)
    {
        QWidget* port = grid.horizontalHeader()->viewport();
        // A mouse event carries both the button that changed and the buttons held after it: a
        // press names the left button in both, a move has no changed button but the left one held,
        // and a release leaves none held.
        auto send = [port](QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                           Qt::MouseButtons held) {
            QMouseEvent e(type, at, port->mapToGlobal(at), button, held, {});
            QApplication::sendEvent(port, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The way is cut into ten moves because a header follows a drag through its mouse moves.
        // The last step, 10 / 10, lands exactly on the target point before the button is let go.
        for (int step = 1; step <= 10; ++step)
            send(QEvent::MouseMove, from + (to - from) * step / 10, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents();
    }
    // Appends a column titled with its field name. On a grid that still has its default columns
    // these are kept and the new one goes behind them, so a test that wants only its own columns
    // calls ClearColumns first.
    TColumnEh* Add(const QString& field, int width = 80)
    {
        TColumnEh* c = grid.AddColumn();
        c->SetFieldName(field);
        c->Title()->SetCaption(field);
        c->SetWidth(width);
        return c;
    }
};

TEST_F(GridFixture, DefaultColumnsFollowTheFieldsUntilCodeMakesAColumn)
{
    Bind(5);
    ASSERT_EQ(grid.ColumnCount(), 4);
    EXPECT_EQ(grid.ColumnsState(), TColumnsStateEh::csDefault);
    EXPECT_EQ(grid.Column(1)->FieldName(), "VC_NAME");

    // Making one column by code turns the four default ones into customized ones too, which gives
    // 4 + 1 = 5.
    TColumnEh* extra = grid.AddColumn();
    extra->SetFieldName("_Select");
    EXPECT_EQ(grid.ColumnsState(), TColumnsStateEh::csCustomized);
    EXPECT_EQ(grid.ColumnCount(), 5); // the default columns became the code's own
    // Reopening would bring back the four field columns if the grid still followed the fields; a
    // count of 5 shows that it no longer does.
    ds.Close();
    ds.Open();
    EXPECT_EQ(grid.ColumnCount(), 5);
}

TEST_F(GridFixture, ModelPassesTheModelTesterAndReadsCellsByRecordNumber)
{
    // Starts without rows so that the model tester is already attached when the eight rows arrive
    // and checks the model's signals for that change as well. In Fatal mode a broken model rule
    // ends the test program.
    Bind(0);
    grid.ClearColumns();
    Add("L_ID");
    TColumnEh* state = Add("l_zt"); // field names ignore case
    // The two lists are paired by position: a value found in the key list shows the text at the
    // same place in the pick list. Record 1 has state 1 and so shows the second text, record 2 has
    // state 2 and shows the third.
    state->SetKeyList({"0", "1", "2"});
    state->SetPickList({"正在执行", "执行成功", "执行失败"});
    QAbstractItemModelTester tester(grid.GridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ds.SetRecordset(MakeRuns(8));
    ASSERT_EQ(grid.GridModel()->rowCount(), 8);
    EXPECT_EQ(state->GetColumnType(), TColumnEhType::ctKeyPickList);
    EXPECT_EQ(grid.GridModel()->index(0, 1).data().toString(), "执行成功");
    EXPECT_EQ(grid.GridModel()->index(1, 1).data().toString(), "执行失败");
    EXPECT_EQ(grid.GridModel()->index(3, 1).data().toString(), ""); // null state
    // Model rows count in the data set's present order, so after the descending sort row 0 is
    // record 8, and the filter then leaves only the records with L_ID 1 and 2.
    ds.SetSort("L_ID DESC");
    EXPECT_EQ(grid.GridModel()->index(0, 0).data().toString(), "8");
    ds.SetFilter("L_ID < 3");
    EXPECT_EQ(grid.GridModel()->rowCount(), 2);
}

TEST_F(GridFixture, UnmatchedKeysShowTheBareValue)
{
    Bind(0);
    grid.ClearColumns();
    TColumnEh* state = Add("L_ZT");
    // Only key 1 has a text. Record 1 has state 1 and shows it; record 2 has state 2, which is not
    // in the list, and shows "2" rather than an empty cell.
    state->SetKeyList({"1"});
    state->SetPickList({"手工做账"});
    ds.SetRecordset(MakeRuns(3));
    EXPECT_EQ(grid.GridModel()->index(0, 0).data().toString(), "手工做账");
    EXPECT_EQ(grid.GridModel()->index(1, 0).data().toString(), "2");
}

TEST_F(GridFixture, CurrentRowFollowsTheDataSetBothWays)
{
    Bind(50);
    grid.show();
    // Record numbers count from 1 and grid rows from 0, so record 20 is row 19, and picking row 4
    // makes record 5 current.
    ds.SetRecNo(20);
    EXPECT_EQ(grid.currentIndex().row(), 19);
    grid.setCurrentIndex(grid.GridModel()->index(4, 1));
    EXPECT_EQ(ds.RecNo(), 5);
    // Between DisableControls and EnableControls the data set moves alone. The grid catches up at
    // EnableControls with the last position, record 30 on row 29.
    ds.DisableControls();
    ds.SetRecNo(30);
    EXPECT_EQ(grid.currentIndex().row(), 4); // suspended: the grid waits
    ds.EnableControls();
    EXPECT_EQ(grid.currentIndex().row(), 29);
    ds.Close();
    EXPECT_FALSE(grid.currentIndex().isValid());
    EXPECT_EQ(grid.GridModel()->rowCount(), 0);
}

TEST_F(GridFixture, ClickMovesTheDataSetBeforeTheMouseDownEvent)
{
    Bind(30);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    int seenRecNo = 0;
    TShiftState seenShift;
    TMouseButton seenButton = mbLeft;
    TGridCoord seenCell;
    // The handler reads the record number while the event is being delivered, so it sees the
    // clicked row only if the grid moves the data set before calling it. X and Y go unchanged into
    // MouseCoord.
    grid.OnMouseDown = [&](TDBGridEh*, TMouseButton b, TShiftState s, int X, int Y) {
        seenRecNo = ds.RecNo();
        seenShift = s;
        seenButton = b;
        seenCell = grid.MouseCoord(X, Y);
    };
    const QRect r = grid.visualRect(grid.GridModel()->index(3, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    EXPECT_EQ(seenRecNo, 4);
    // The shift state holds the pressed mouse button beside the modifier keys.
    EXPECT_EQ(seenShift, TShiftState(ssCtrl | ssLeft));
    EXPECT_EQ(seenCell.X, 2); // indicator + column 1
    EXPECT_EQ(seenCell.Y, 4); // title row + row 3
    // A right click moves the data set as well: row 6 is record 7.
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {},
                      grid.visualRect(grid.GridModel()->index(6, 1)).center());
    EXPECT_EQ(seenButton, mbRight);
    EXPECT_EQ(seenRecNo, 7);
}

TEST_F(GridFixture, MouseCoordOfTitlesIndicatorAndEmptyArea)
{
    Bind(3);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // MouseCoord takes points in the grid's own coordinates, not the viewport's, so both points
    // here come from geometry() of the grid's child widgets.
    const QPoint title = grid.horizontalHeader()->geometry().center();
    EXPECT_EQ(grid.MouseCoord(title.x(), title.y()).Y, 0);
    // Four pixels left of the viewport is over the indicator, and four above its bottom edge is
    // empty space, as three rows do not fill the height.
    const QPoint below = grid.viewport()->geometry().bottomLeft() + QPoint(-4, -4);
    const TGridCoord c = grid.MouseCoord(below.x(), below.y());
    EXPECT_EQ(c.X, 0);  // the indicator
    EXPECT_EQ(c.Y, -1); // below the last row
}

TEST_F(GridFixture, FrozenColumnsShowInTheSecondViewAndClicksThereReachTheEvents)
{
    Bind(40);
    grid.SetFrozenCols(2);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTableView* frozen = grid.FrozenView();
    ASSERT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));
    // The frozen view is exactly as wide as its two columns, so it covers those columns of the
    // grid and nothing of the third.
    EXPECT_EQ(frozen->width(), grid.columnWidth(0) + grid.columnWidth(1));

    // Freezing counts visible columns: with column 0 hidden, columns 1 and 2 are the frozen ones.
    grid.Column(0)->SetVisible(false); // the first two visible columns stay frozen
    EXPECT_TRUE(frozen->isColumnHidden(0));
    EXPECT_FALSE(frozen->isColumnHidden(2));

    int seen = 0;
    grid.OnMouseDown = [&](TDBGridEh*, TMouseButton, TShiftState, int X, int Y) {
        seen = ds.RecNo();
        EXPECT_EQ(grid.MouseCoord(X, Y).X, 2); // column 1 (the first visible), after the indicator
    };
    // Clicks the second view, yet the handler set on the grid must run, with the data set already
    // on record 10 (row 9) and coordinates that MouseCoord understands.
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {},
                      frozen->visualRect(grid.GridModel()->index(9, 1)).center());
    EXPECT_EQ(seen, 10);
    // Record 35 lies below the rows in view, so the grid has to scroll, and the frozen view must
    // take the same scroll position or its rows would no longer line up.
    ds.SetRecNo(35);
    EXPECT_EQ(frozen->verticalScrollBar()->value(), grid.verticalScrollBar()->value());

    // The wheel over the frozen part scrolls the whole grid.
    const int top = grid.verticalScrollBar()->value();
    const QPoint over = frozen->viewport()->rect().center();
    // An angle delta of 120 is one notch of the wheel away from the user, which scrolls up; the
    // bar's value must therefore drop below top.
    QWheelEvent wheel(over, frozen->viewport()->mapToGlobal(over), {}, QPoint(0, 120), Qt::NoButton,
                      {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(frozen->viewport(), &wheel);
    EXPECT_LT(grid.verticalScrollBar()->value(), top);
    EXPECT_EQ(frozen->verticalScrollBar()->value(), grid.verticalScrollBar()->value());

    // Moving the cursor while a frozen cell is current scrolls rows only, never sideways.
    grid.resize(180, 300);
    grid.setCurrentIndex(grid.GridModel()->index(34, 1));
    ds.SetRecNo(2);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    // Coming up from row 34, the view scrolls just far enough to show record 2, which is row 1, at
    // the top. The bar counts in rows, hence 1 and not 0.
    EXPECT_EQ(grid.verticalScrollBar()->value(), 1);
}

TEST_F(GridFixture, TitleClicksAndTitleButtons)
{
    Bind(3);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    TColumnEh* clicked = nullptr;
    int buttonClicks = 0;
    grid.OnTitleClick = [&](TColumnEh* c) { clicked = c; };
    grid.OnTitleBtnClick = [&](TDBGridEh*, int, TColumnEh*) { ++buttonClicks; };
    QHeaderView* titles = grid.horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(1) + 5, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked, grid.Column(1));
    EXPECT_EQ(buttonClicks, 0);
    // The same click at the same point counts as a button click once the title is marked as a
    // button; before that it only raised OnTitleClick.
    grid.Column(1)->Title()->SetTitleButton(true);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(buttonClicks, 1);
}

TEST_F(GridFixture, DraggingATitleMovesItsColumnAndTheCellsGoWithIt)
{
    Bind(3);
    grid.ClearColumns();
    Add("L_ID");
    Add("VC_NAME", 100);
    Add("L_ZT");
    grid.SetFrozenCols(1);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    std::vector<std::pair<int, int>> moves;
    grid.OnColumnMoved = [&](TDBGridEh*, int from, int to) { moves.emplace_back(from, to); };
    QHeaderView* titles = grid.horizontalHeader();
    const int y = titles->height() / 2;
    // VC_NAME's title dragged past the middle of L_ZT's.
    DragTitle({titles->sectionViewportPosition(1) + 50, y},
              {titles->sectionViewportPosition(2) + 70, y});

    // One drag reports one move, although the mouse moved in ten steps.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(1, 2));
    EXPECT_EQ(grid.Column(1)->FieldName(), "L_ZT");
    EXPECT_EQ(grid.Column(2)->FieldName(), "VC_NAME");
    // The header shows the columns in their index order, and the cells below them follow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(titles->visualIndex(i), i);
    EXPECT_EQ(grid.GridModel()->index(0, 2).data().toString(), "run 1");
    EXPECT_EQ(grid.columnWidth(2), 100);
}

// Scrolled down and sideways away from the current row, the user drags a title: the rows and
// the columns in view stay where they were.
TEST_F(GridFixture, DraggingATitleKeepsTheViewWhereItWas)
{
    Bind(300);
    grid.ClearColumns();
    // Seven columns of 120 pixels make 840, wider than the 500-pixel grid, so there is something
    // to scroll sideways. A field may have more than one column.
    Add("L_ID", 120);
    for (const char* field : {"VC_NAME", "L_ZT", "B_DONE", "VC_NAME", "L_ZT", "B_DONE"})
        Add(QString::fromLatin1(field), 120);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // The current record stays near the top while the view is scrolled to about row 150, so a grid
    // that scrolled back to its current row after the move would be caught.
    ds.SetRecNo(2);
    QCoreApplication::processEvents();
    grid.verticalScrollBar()->setValue(150);
    grid.horizontalScrollBar()->setValue(200);
    QCoreApplication::processEvents();
    const int top = grid.rowAt(0);
    const int left = grid.horizontalScrollBar()->value();
    ASSERT_GT(top, 100);
    int moves = 0;
    grid.OnColumnMoved = [&moves](TDBGridEh*, int, int) { ++moves; };

    QHeaderView* titles = grid.horizontalHeader();
    const int y = titles->height() / 2;
    // The sideways scroll decides which title lies at x = 250, so it is looked up. The drag ends
    // 90 pixels into the next title, past its middle at 60.
    const int section = titles->logicalIndexAt(250);
    DragTitle({titles->sectionViewportPosition(section) + 30, y},
              {titles->sectionViewportPosition(section + 1) + 90, y});
    // Stops here if the drag did nothing, since the checks below would then pass without proving
    // anything.
    ASSERT_EQ(moves, 1) << "no column moved";
    EXPECT_EQ(grid.rowAt(0), top) << "the rows jumped";
    EXPECT_EQ(grid.horizontalScrollBar()->value(), left) << "the columns jumped";
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(GridFixture, IndexMovesAColumnOnlyWithinRange)
{
    Bind(2);
    TColumnEh* last = grid.Column(3);
    last->SetIndex(0);
    EXPECT_EQ(grid.Column(0), last);
    // An index outside the columns is ignored rather than clamped: 7 would otherwise send the
    // column to the end, but it stays at 0.
    last->SetIndex(7);
    last->SetIndex(-1);
    EXPECT_EQ(last->Index(), 0);
    last->Free();
    EXPECT_EQ(grid.ColumnCount(), 3);
}

TEST_F(GridFixture, KeyDownCanSwallowAKey)
{
    Bind(10);
    grid.show();
    ds.SetRecNo(3);
    // The key comes by reference, and a handler that sets it to 0 keeps the grid from acting on
    // it. Without the handler the same key moves from record 3 to 4.
    grid.OnKeyDown = [](TDBGridEh*, int& key, TShiftState) {
        if (key == Qt::Key_Down)
            key = 0;
    };
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), 3);
    grid.OnKeyDown = nullptr;
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST_F(GridFixture, CurrentCellIsFramedInTheHighlightWhileFocusedAndInGreyWithout)
{
    Bind(10);
    // ClearColumns is not called, so these three go behind the four default columns; columns 1 and
    // 2 used below are the default VC_NAME and L_ZT.
    Add("L_ID");
    Add("VC_NAME");
    Add("L_ZT");
    QWidget window;
    QLineEdit before(&window);
    grid.setParent(&window);
    grid.move(0, 30);
    window.resize(520, 340);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ds.SetRecNo(3);
    grid.setCurrentIndex(grid.GridModel()->index(2, 1));
    // The left edge, half-way down, of a cell; the frame is two pixels wide.
    auto edge = [&](int column) {
        const QRect r = grid.visualRect(grid.GridModel()->index(2, column));
        const QImage image = grid.viewport()->grab().toImage();
        // One pixel in from the left is the second pixel of the frame, and half-way down keeps
        // clear of the cell's text and of the frame's top and bottom edges.
        return QColor(image.pixel(r.left() + 1, r.center().y()));
    };
    window.activateWindow();
    grid.setFocus();
    QApplication::processEvents();
    // Activating a window is only a request to the window system, so the highlight colour is
    // checked only when the grid really got the focus.
    if (grid.hasFocus()) {
        EXPECT_EQ(edge(1).rgb(), grid.palette().color(QPalette::Highlight).rgb());
    }
    before.setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(grid.hasFocus());
    EXPECT_EQ(edge(1).rgb(), grid.palette().color(QPalette::Dark).rgb());
    EXPECT_NE(edge(2).rgb(), grid.palette().color(QPalette::Dark).rgb())
        << "only the current cell is framed";
    EXPECT_NE(edge(2).rgb(), grid.palette().color(QPalette::Highlight).rgb());
    // A Qt parent deletes its children, and the grid is a member of the fixture. It has to leave
    // the window before the window goes out of scope, or it would be destroyed twice.
    grid.setParent(nullptr);
}

TEST_F(GridFixture, WithoutTheTabsOptionTabAndShiftTabLeaveTheGrid)
{
    Bind(10);
    Add("L_ID");
    Add("VC_NAME");
    QWidget window;
    // Widgets join the window's focus chain in the order they are put into it, so the Tab order is
    // before, grid, after.
    auto* before = new QLineEdit(&window);
    grid.setParent(&window);
    auto* after = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ds.SetRecNo(4);
    for (const bool tabs : {true, false}) {
        // The first round sets the tabs option and the second clears it, leaving the other options
        // as they are.
        grid.SetOptions(tabs ? grid.Options() | dgTabs : grid.Options() & ~dgTabs);
        grid.setFocus();
        grid.setCurrentIndex(grid.GridModel()->index(3, 0));
        ASSERT_TRUE(grid.hasFocus());
        QTest::keyClick(&grid, Qt::Key_Tab);
        EXPECT_EQ(after->hasFocus(), !tabs) << tabs;
        EXPECT_EQ(grid.currentIndex().column(), tabs ? 1 : 0) << "with the option Tab walks the cells";
        grid.setFocus();
        grid.setCurrentIndex(grid.GridModel()->index(3, 0));
        // Qt reports Shift+Tab as Key_Backtab. The current cell is in the first column, so with
        // the option on there is no cell to the left, and the focus must still not go to the field
        // before the grid.
        QTest::keyClick(&grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(before->hasFocus(), !tabs) << tabs;
    }
    EXPECT_EQ(ds.RecNo(), 4) << "Tab never moves the row";
    grid.setParent(nullptr);
}

TEST_F(GridFixture, EmptyTextShowsOnlyWhileThereAreNoRowsAndLetsClicksThrough)
{
    Bind(0);
    Add("L_ID");
    grid.show();
    QLabel* hint = grid.EmptyHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->objectName(), "lblEmptyHint");
    EXPECT_FALSE(hint->isVisible()) << "no text, nothing shown";
    // The hint needs both a text and a list without rows. The grid is shown beforehand because
    // isVisible is false for a child of a hidden widget.
    grid.SetEmptyText(QStringLiteral("没有符合条件的做账记录"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("没有符合条件的做账记录"));
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(grid.viewport()->geometry().contains(hint->geometry()));
    ds.SetRecordset(MakeRuns(3));
    EXPECT_FALSE(hint->isVisible()) << "rows hide it";
    ds.SetRecordset(MakeRuns(0));
    EXPECT_TRUE(hint->isVisible()) << "and it comes back when they go";
    ds.Close();
    EXPECT_TRUE(hint->isVisible()) << "a closed list is empty too";
    // Taking the text away hides the hint even though the list is still empty.
    grid.SetEmptyText(QString());
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(GridFixture, AutoWidthColumnsShareTheFreeWidth)
{
    Bind(2);
    grid.ClearColumns();
    Add("L_ID", 50);
    TColumnEh* name = Add("VC_NAME", 100);
    name->SetAutoFitColWidth(true);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.columnWidth(0), 50);
    // The fixed column keeps its 50 pixels and the auto-fit one takes all the rest of the
    // viewport.
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1), grid.viewport()->width());
    // Width gives the width that was set and columnWidth the one on screen, so fitting must not
    // write its result back into the column.
    EXPECT_EQ(name->Width(), 100); // the set width stays
}

} // namespace
