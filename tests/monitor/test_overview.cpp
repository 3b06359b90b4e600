// The overview leaf over the real server: what each cell shows and how it is painted, its tool
// tip, the way to the run list for a cell, and the workbook and PDF written from it.
#include "monitorserverfixture.h"

#include "../entry/readback.h"

#include "qmcomboboxvalue.h"
#include "qmoverviewframe.h"
#include "qmpxlmframe.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "runfeedfollower.h"
#include "ywlbnode.h"

#include <QHelpEvent>
#include <QLabel>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// The expected colours come from the frame itself by state number, so the tests check that a cell
// has the colour of its state and not what that colour is. In the runs table 2 is failed, 0
// running and 1 succeeded; NoRun stands for a day without a run. These constants can be
// initialised before main, so StateColor must not need a QApplication.
const QColor kRed = TqmOverviewFrame::StateColor(2);
const QColor kBlue = TqmOverviewFrame::StateColor(0);
const QColor kGreen = TqmOverviewFrame::StateColor(1);
const QColor kGrey = TqmOverviewFrame::StateColor(TOverviewCell::NoRun);

// Every row of the active sheet as [value, fill] cells, fill "RRGGBB" for a solid fill.
const char* kReadFills = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
def fill(c):
    f = c.fill
    return f.fgColor.rgb[-6:] if f is not None and f.fill_type == "solid" else None
rows = [[[c.value if c.value is None or isinstance(c.value, (int, float)) else str(c.value),
          fill(c)] for c in row] for row in sheet.iter_rows()]
json.dump(rows, sys.stdout, ensure_ascii=False)
)";

// SetUp leaves the overview in front with a known matrix. The tests then read it three ways: by
// pixels (Painted), by the text the columns give (Shown) and by the file it exports
// (ExportedRows). Rows 0 to 2 are account sets 1, 2 and 4, row 3 is the count row at the foot.
class TOverviewTest : public TMonitorServerTest
{
protected:
    void SetUp() override
    {
        TMonitorServerTest::SetUp();
        // A failed ASSERT in the base class only leaves that function, so without this check the
        // rest would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        // Besides the fixture's runs (each account set: 06-01 succeeded, 06-02 failed), on 06-03
        // account set 1 failed and then succeeded, account set 2 is running, 4 has no run.
        Exec("INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
             "vc_zzr, l_maker) VALUES "
             "(111, 1, 2, '2026-06-03', '2026-06-03 08:00:00', '2026-06-03 08:10:00', 2, "
             "'生成凭证失败', 'Tester', 1), "
             "(112, 1, 2, '2026-06-03', '2026-06-03 09:00:00', '2026-06-03 09:07:30', 1, "
             "'完成', '张会计', 1), "
             "(211, 2, 2, '2026-06-03', '2026-06-03 09:30:00', '2026-06-03 09:31:00', 0, "
             "'生成凭证', 'Tester', 1)");
        // The runs are in the table before the window opens, so no test has to wait for the feed
        // to bring them.
        OpenMonitor();
        if (HasFatalFailure())
            return;
        Child<TqmfDateTimePicker>("dtpEnd")->SetDate(QDate(2026, 6, 3));
        // The state filter hides no cell of the overview.
        Child<TqmComboBoxValue>("cbbzt")->SetValue(QStringLiteral("2"));
        // This choice fixes the row numbers used below: account set 1 (Fund A) is row 0, 2 is row
        // 1 and 4 (Fund D) is row 2. The tests of the workbook's heading and of 返回 expect the same
        // three again.
        Combo()->SetSelectText(QStringLiteral("1,2,4"));
        // Choosing the leaf is what brings the overview to the front, so the frame can be asked
        // for only after it. With another frame in front the cast gives null and the ASSERT ends
        // the test.
        Tree()->setCurrentItem(FForm->OverviewLeaf());
        FFrame = qobject_cast<TqmOverviewFrame*>(FForm->CurrentFrame());
        ASSERT_NE(FFrame, nullptr);
        // Key presses are meant for the grid, and pending events are handled here so that the
        // cells have their places before a test asks for their rectangles.
        FFrame->DBGridEh1->setFocus();
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* Child(const char* name) const
    {
        // EXPECT and not ASSERT, since a fatal assertion can stand only in a function returning
        // void. The pointer is returned either way, so the name has to exist in the form; the
        // message says which one did not.
        T* child = FForm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QTreeWidget* Tree() const { return Child<QTreeWidget>("tvYwlb"); }

    // The grid column of a field.
    int ColumnOf(const QString& field) const
    {
        for (int c = 0; c < FFrame->DBGridEh1->ColumnCount(); ++c)
            if (FFrame->DBGridEh1->Column(c)->FieldName() == field)
                return c;
        // A field without a column gives -1. The test of the long range uses this to show that the
        // day before the cut has no column.
        return -1;
    }
    // The rectangle is in the viewport's coordinates. Images must therefore be grabbed from the
    // viewport, and mouse and help events sent to it, not to the grid or the frame.
    QRect CellRect(int row, const QString& field) const
    {
        QTableView* grid = FFrame->DBGridEh1;
        return grid->visualRect(grid->model()->index(row, ColumnOf(field)));
    }
    // The colour painted near the left edge of a cell (away from its centred text).
    QColor Painted(const QImage& image, int row, const QString& field) const
    {
        // Only cells scrolled into view can be sampled. pixelColor counts device pixels and the
        // rectangle logical ones, so the two match at a device pixel ratio of 1.
        const QRect r = CellRect(row, field);
        return image.pixelColor(r.left() + 4, r.center().y());
    }
    QString Shown(int row, const QString& field) const
    {
        // Takes the row as seen in the grid, counted from 0. Record numbers count from 1, hence
        // row + 1, and RowOfRecNo turns that into the row DisplayTextAt wants: for row 0 it is
        // asked for record 1.
        const int c = ColumnOf(field);
        return FFrame->DBGridEh1->Column(c)->DisplayTextAt(FFrame->ADODataSet1->RowOfRecNo(row + 1));
    }

    // The workbook that 导出 writes, read back: every row as [value, fill] cells. Empty, with
    // the reason in `skip`, when no python3 with openpyxl reads it.
    QJsonArray ExportedRows(QString& skip)
    {
        const QString path = FDir.filePath(QStringLiteral("overview.xlsx"));
        // The hooks stand in for the save dialog and send the workbook to `path`. They are shared
        // by every export action, so the earlier ones are put back as soon as Execute returns.
        const TRepDialogHooks before =
            TRepExportAction::SetDialogHooks(readback::ExportInto(path));
        // Catches message boxes for the length of the export. None is expected; if one comes, its
        // text becomes the failure message.
        TMsgBoxRecorder boxes;
        EXPECT_TRUE(FForm->ExportAction()->Execute());
        TRepExportAction::SetDialogHooks(before);
        EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Calls()[0].text.toStdString() : "");

        // Looked for only after the export, so that the export itself is tested on a machine
        // without the reader too. GTEST_SKIP works only in a function returning void, so the
        // reason goes out through `skip`, and a caller must look at it before it uses the rows.
        const QString python = readback::SpreadsheetReader();
        if (python.isEmpty()) {
            skip = "python3 with openpyxl (Debian: python3-openpyxl) reads the workbook back";
            return {};
        }
        QProcess reader;
        // With -c the script's first argument is the path, which it reads as sys.argv[1].
        reader.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReadFills), path});
        EXPECT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        // Output that is not a JSON array gives an empty array here, which the callers' size
        // checks then report.
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    }

    // Borrowed from FForm and set by SetUp. Tests compare CurrentFrame() with it to see that the
    // very same frame comes back to the front.
    TqmOverviewFrame* FFrame = nullptr;
};

TEST_F(TOverviewTest, CellsShowTheLatestRunsStateAndTheNumberOfRuns)
{
    // Fatal, because the checks below address rows 0 to 3 directly.
    ASSERT_EQ(FFrame->ADODataSet1->RecordCount(), 4) << "three account sets and the failed row";
    const QImage image = FFrame->DBGridEh1->viewport()->grab().toImage();
    struct TCase
    {
        int Row;
        const char* Day;
        QColor Colour;
        const char* Text;
    };
    // On 06-03 account set 1 has the failed run 111 and the later, succeeded run 112, so its cell
    // is green with "2". Account set 2's only run that day is running: blue. A number is shown
    // from two runs on, so one run and no run both leave the text empty and only the colour tells
    // them apart.
    const TCase cases[] = {
        {0, "d20260601", kGreen, ""}, {0, "d20260602", kRed, ""},  {0, "d20260603", kGreen, "2"},
        {1, "d20260601", kGreen, ""}, {1, "d20260602", kRed, ""},  {1, "d20260603", kBlue, ""},
        {2, "d20260601", kGreen, ""}, {2, "d20260602", kRed, ""},  {2, "d20260603", kGrey, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Painted(image, c.Row, c.Day), c.Colour) << c.Row << " " << c.Day;
        EXPECT_EQ(Shown(c.Row, c.Day), QString::fromUtf8(c.Text)) << c.Row << " " << c.Day;
    }
    // Number and name on the left, failed days on the right, failed account sets at the foot.
    EXPECT_EQ(Shown(0, "l_ztbh"), "1");
    EXPECT_EQ(Shown(0, "vc_name"), "Fund A");
    EXPECT_EQ(Shown(2, "vc_name"), "Fund D");
    // One failed day each, 06-02. Account set 1 also had a failure on 06-03, but its latest run
    // that day succeeded, so the day does not count.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Shown(row, "l_sbts"), "1") << row;
    EXPECT_EQ(Shown(3, "vc_name"), QStringLiteral("失败账套数"));
    // The foot counts account sets per day by the same rule of the latest run: all three failed on
    // 06-02, and none counts on 06-03 in spite of run 111.
    EXPECT_EQ(Shown(3, "d20260601"), "0");
    EXPECT_EQ(Shown(3, "d20260602"), "3");
    EXPECT_EQ(Shown(3, "d20260603"), "0");
    EXPECT_NE(Painted(image, 3, "d20260602"), kRed) << "the count row is not a run";

    const QLabel* legend = FFrame->findChild<QLabel*>(QStringLiteral("lblLegend"));
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    for (const char* caption : {"执行失败", "正在执行", "执行成功", "没有做账"})
        EXPECT_TRUE(legend->text().contains(QString::fromUtf8(caption))) << caption;
}

TEST_F(TOverviewTest, TooltipGivesTheLatestRunsTimesStepAndMaker)
{
    QWidget* viewport = FFrame->DBGridEh1->viewport();
    const QPoint at = CellRect(0, "d20260603").center();
    // The event is built by hand and sent synchronously, so the tip is there when sendEvent
    // returns and no hover delay has to be waited for. It carries the position twice, in the
    // viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &help);
    const QString tip = QToolTip::text();
    // The number of runs covers both of the day's runs; the times, the step and the maker are
    // those of run 112 alone.
    for (const char* part : {"执行成功", "共 2 次", "2026-06-03 09:00:00", "2026-06-03 09:07:30",
                             "完成", "张会计"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part << "\n" << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("生成凭证失败"))) << "the earlier run is not the latest";
    // The tip is global to the application and would otherwise stay for the next test.
    QToolTip::hideText();
}

TEST_F(TOverviewTest, EnterAndDoubleClickShowExactlyThatDaysRuns)
{
    struct TCase
    {
        bool DoubleClick;
        int Row;
        const char* Day;
        QString Funds;
        QDate Date;
        QStringList Runs;
    };
    // The first cell is opened with Enter and must list both runs of the day, although its colour
    // shows only the latest. The second is opened by double click and has one run.
    const TCase cases[] = {
        {false, 0, "d20260603", "1", QDate(2026, 6, 3), {"111", "112"}},
        {true, 1, "d20260602", "2", QDate(2026, 6, 2), {"202"}},
    };
    for (const TCase& c : cases) {
        // Back to the overview of the three account sets.
        Combo()->SetSelectText(QStringLiteral("1,2,4"));
        // The click-through of the round before has replaced account sets and dates, so each round
        // sets them again before it looks for its cell.
        Child<TqmfDateTimePicker>("dtpBegin")->SetDate(QDate(2026, 6, 1));
        Child<TqmfDateTimePicker>("dtpEnd")->SetDate(QDate(2026, 6, 3));
        Tree()->setCurrentItem(FForm->OverviewLeaf());
        ASSERT_EQ(FForm->CurrentFrame(), FFrame);
        QWidget* viewport = FFrame->DBGridEh1->viewport();
        const QPoint at = CellRect(c.Row, c.Day).center();
        if (c.DoubleClick) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        } else {
            // Return acts on the current cell, so a click makes the wanted one current first. The
            // click alone must not open the list, or the key would reach a grid no longer in
            // front.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTest::keyClick(FFrame->DBGridEh1, Qt::Key_Return);
        }
        auto* list = qobject_cast<TqmPXLMFrame*>(FForm->CurrentFrame());
        ASSERT_NE(list, nullptr) << c.Day;
        EXPECT_EQ(Tree()->currentItem(), FForm->RunListLeaf());
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(Combo()->GetSelectText(), c.Funds);
        EXPECT_EQ(Child<TqmfDateTimePicker>("dtpBegin")->GetDate(), c.Date);
        EXPECT_EQ(Child<TqmfDateTimePicker>("dtpEnd")->GetDate(), c.Date);
        // The click-through replaces the "2" that SetUp chose. Runs 111 and 112 differ in state,
        // one failed and one succeeded, and the list has to hold both.
        EXPECT_EQ(Child<TqmComboBoxValue>("cbbzt")->GetValue(), "99");
        QStringList ids;
        // Reads the recordset's stored rows and not the painted grid. The ids are compared as an
        // ordered list, so a changed order fails as well as a run too many.
        const TRecordset& rs = *list->ADODataSet1->Recordset();
        for (int r = 0; r < rs.StorageRowCount(); ++r)
            ids << rs.ValueAt(r, rs.FieldIndex("l_id")).toString();
        EXPECT_EQ(ids, c.Runs) << c.Day;
    }
}

// A click-through replaces the account sets, the dates and the state; 返回 puts back what the
// user had and the overview with it. The tool bar's commands follow the frame in front without
// turning into menu buttons (a tool button given a second action shows a menu arrow).
TEST_F(TOverviewTest, BackRestoresTheFiltersAndTheOverviewAfterAClickThrough)
{
    auto* back = Child<QToolButton>("btnBack");
    EXPECT_FALSE(back->isVisible());
    // Kept from before the click-through, to be compared with what 返回 puts back.
    const QString funds = Combo()->GetSelectText();
    const QDate begin = Child<TqmfDateTimePicker>("dtpBegin")->GetDate();
    const int rows = FFrame->ADODataSet1->RecordCount();
    QWidget* viewport = FFrame->DBGridEh1->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, CellRect(1, "d20260602").center());
    ASSERT_EQ(Tree()->currentItem(), FForm->RunListLeaf());
    EXPECT_EQ(Combo()->GetSelectText(), QStringLiteral("2"));
    EXPECT_TRUE(back->isVisible());
    for (const char* name : {"btnRefresh", "btnFind", "btnClose"}) {
        auto* button = Child<QToolButton>(name);
        EXPECT_EQ(button->actions().size(), 1) << name << " shows a menu arrow";
        // The action is looked up in the frame in front by its object name and compared by
        // pointer, so an action of the same name in the other frame does not pass.
        EXPECT_EQ(button->defaultAction(), FForm->CurrentFrame()->findChild<QAction*>(
                                               button->defaultAction()->objectName()))
            << name << " runs the list in front";
    }

    // A second click-through from the overview (now of that cell only) keeps what 返回 goes
    // back to.
    Tree()->setCurrentItem(FForm->OverviewLeaf());
    // The filters still stand at account set 2 and 06-02, so the matrix has a single account set
    // and its cell is now in row 0, where it was in row 1 before.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, CellRect(0, "d20260602").center());
    ASSERT_EQ(Tree()->currentItem(), FForm->RunListLeaf());

    // One press goes all the way back to the three account sets, not to the one-cell overview in
    // between.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(FForm->CurrentFrame(), FFrame);
    EXPECT_EQ(Combo()->GetSelectText(), funds);
    EXPECT_EQ(Child<TqmfDateTimePicker>("dtpBegin")->GetDate(), begin);
    EXPECT_EQ(Child<TqmfDateTimePicker>("dtpEnd")->GetDate(), QDate(2026, 6, 3));
    EXPECT_EQ(Child<TqmComboBoxValue>("cbbzt")->GetValue(), QStringLiteral("2"));
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(FFrame->ADODataSet1->RecordCount(), rows) << "the overview of the three again";
    // The frame in front has changed several times by now; a switch that added its action without
    // taking away the old one would leave more than one here.
    for (const char* name : {"btnRefresh", "btnFind", "btnClose"})
        EXPECT_EQ(Child<QToolButton>(name)->actions().size(), 1) << name;
}

TEST_F(TOverviewTest, CellsFollowTheFeedWhileAutoRefreshIsOn)
{
    ASSERT_TRUE(Child<QToolButton>("btnAutoRefresh")->isChecked());
    ASSERT_TRUE(FFrame->Follower()->Active());
    // Calls the service directly and not through the window, so what the grid shows afterwards has
    // to come through the feed. Returns the l_id of the answer's first row, or an empty string
    // when the answer gives no recordset.
    const auto report = [&](const QString& service, const QString& params) {
        QByteArray answer;
        QString message;
        EXPECT_GE(FServer->Call(service, params, answer, message), 0) << message.toStdString();
        std::shared_ptr<TRecordset> rs;
        EXPECT_TRUE(XmlToRecordSet(answer, rs));
        return rs ? rs->ValueAt(0, rs->FieldIndex("l_id")).toString() : QString();
    };
    // Starts a run for account set 4 on 06-03, the one cell of the matrix that has none (row 2).
    const auto start = [&] {
        return report("PXLM_RunStart", "<Params><FundID>4</FundID><sYwrq>2026-06-03</sYwrq>"
                                       "<sZzfs>2</sZzfs><sMaker>1</sMaker></Params>");
    };
    // Looks again every 50 ms for up to ten seconds. qWait keeps the event loop going, without
    // which neither the follower nor the painting would move on. The condition is evaluated once
    // more at the end, so a change during the last wait still counts.
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000)
            QTest::qWait(50);
        return done();
    };
    // Grabs a new image at each call; an image kept from before would never change colour.
    const auto painted = [&] {
        return Painted(FFrame->DBGridEh1->viewport()->grab().toImage(), 2, "d20260603");
    };
    ASSERT_EQ(painted(), kGrey);

    const QString run = start();
    EXPECT_TRUE(waitFor([&] { return painted() == kBlue; })) << "a run began on a day without";
    EXPECT_EQ(Shown(2, "d20260603"), "");
    report("PXLM_RunFinish", QStringLiteral("<Params><RunID>%1</RunID><sZT>2</sZT></Params>").arg(run));
    EXPECT_TRUE(waitFor([&] { return painted() == kRed; }));
    // Account set 4 now has two failed days, 06-02 from the fixture and 06-03, and the foot of
    // 06-03 goes from 0 to 1. These are read without a further wait, so the totals have to change
    // together with the cell.
    EXPECT_EQ(Shown(2, "l_sbts"), "2");
    EXPECT_EQ(Shown(3, "d20260603"), "1");
    // A second run that day is counted and is the latest.
    start();
    EXPECT_TRUE(waitFor([&] { return painted() == kBlue && Shown(2, "d20260603") == "2"; }));
    // The failed run is still in the table but no longer the day's latest, so the day drops out of
    // both counts: 2 becomes 1 here and 1 becomes 0 at the foot.
    EXPECT_EQ(Shown(2, "l_sbts"), "1");
    EXPECT_EQ(Shown(3, "d20260603"), "0");
}

TEST_F(TOverviewTest, ARangeOverTwoYearsShowsItsLastDaysAndSaysSoAboveTheGrid)
{
    const QLabel* note = FFrame->findChild<QLabel*>(QStringLiteral("lblRangeNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible()) << "three days are shown whole";

    // 885 days: the matrix shows the last 731, from 2024-06-03 on, and the note says so.
    Child<TqmfDateTimePicker>("dtpBegin")->SetDate(QDate(2024, 1, 1));
    // Both ends count: 366 days of 2024, 365 of 2025 and 154 of 2026 up to 06-03 make 885. Keeping
    // 731 drops the first 154, and the 155th day of 2024 is 06-03.
    ASSERT_EQ(FFrame->Overview().DayCount(), TRunOverview::MaxDays);
    EXPECT_TRUE(note->isVisible());
    EXPECT_LT(note->geometry().bottom(), FFrame->DBGridEh1->geometry().top()) << "above the grid";
    for (const char* part : {"2024-01-01 至 2026-06-03 共 885 天", "最多显示 731 天",
                             "只显示最后 731 天，2024-06-03 至 2026-06-03"})
        EXPECT_TRUE(note->text().contains(QString::fromUtf8(part)))
            << part << "\n" << note->text().toStdString();
    // What is left after the frozen columns on the left and the one column of failed days on the
    // right.
    const int days = FFrame->DBGridEh1->ColumnCount() - TqmOverviewFrame::FrozenColumnCount - 1;
    EXPECT_EQ(days, TRunOverview::MaxDays);
    EXPECT_EQ(FFrame->DBGridEh1->Column(TqmOverviewFrame::FrozenColumnCount)->FieldName(),
              "d20240603");
    EXPECT_EQ(ColumnOf("d20240602"), -1);
    // The latest days keep their cells: as painted once scrolled to, and their counts.
    QTableView* grid = FFrame->DBGridEh1;
    // Only what is in view is painted into a grab, and the last day lies far to the right of it,
    // so the cell is scrolled to and the events handled before the image is taken.
    grid->scrollTo(grid->model()->index(0, ColumnOf("d20260603")));
    QCoreApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    EXPECT_EQ(Painted(image, 0, "d20260603"), kGreen);
    EXPECT_EQ(Painted(image, 1, "d20260603"), kBlue);
    EXPECT_EQ(Shown(0, "d20260603"), "2");
    EXPECT_EQ(Shown(3, "d20260602"), "3");

    // Back to a range that fits: the note goes.
    Child<TqmfDateTimePicker>("dtpBegin")->SetDate(QDate(2026, 6, 1));
    EXPECT_EQ(FFrame->Overview().DayCount(), 3);
    EXPECT_FALSE(note->isVisible());
}

TEST_F(TOverviewTest, WorkbookHoldsTheMatrixWithItsFillsAndTheLegend)
{
    QString skip;
    QJsonArray rows = ExportedRows(skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    // Under the title what the matrix holds (no state: it colours the cells, it hides none) and
    // who exported it when; the rows below are counted from the title.
    constexpr int kBlock = 3;
    ASSERT_GT(rows.size(), kBlock);
    // Row 0 is the title, so line r of the block under it is row r + 1, and its text stands in the
    // first cell.
    auto line = [&](int r) { return rows[r + 1].toArray()[0].toArray()[0].toString(); };
    EXPECT_EQ(line(0), QStringLiteral("账套（共 3 个）：Fund A、Fund B、Fund D"));
    EXPECT_EQ(line(1), QStringLiteral("业务日期：2026-06-01 ～ 2026-06-03　做账方式：全部"));
    EXPECT_TRUE(line(2).contains(QStringLiteral("导出时间："))) << line(2).toStdString();
    // Each removal moves the rest up by one, so taking row 1 three times removes the whole block
    // and leaves the column titles at row 1.
    rows.removeAt(1);
    rows.removeAt(1);
    rows.removeAt(1);
    // A cell is a pair, the value at 0 and the fill at 1. A cell without a solid fill has null
    // there, which toString turns into an empty string.
    auto value = [&](int r, int c) { return rows[r].toArray()[c].toArray()[0].toVariant(); };
    auto fill = [&](int r, int c) { return rows[r].toArray()[c].toArray()[1].toString(); };
    // QColor names a colour as "#rrggbb" in small letters; the reader gives the six digits alone
    // in capitals.
    auto hex = [](const QColor& c) { return c.name().mid(1).toUpper(); };
    // Title, column titles, three account sets, the failed row, a blank line, four legend lines.
    ASSERT_EQ(rows.size(), 1 + 1 + 4 + 1 + 4);
    const QStringList titles{"账套编号", "账套名称", "06-01", "06-02", "06-03", "失败天数"};
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(value(1, c).toString(), titles[c]);
    EXPECT_EQ(value(2, 1).toString(), "Fund A");
    EXPECT_EQ(fill(2, 2), hex(kGreen));
    EXPECT_EQ(fill(2, 3), hex(kRed));
    EXPECT_EQ(fill(2, 4), hex(kGreen));
    EXPECT_EQ(value(2, 4).toInt(), 2) << "two runs that day";
    EXPECT_EQ(fill(3, 4), hex(kBlue));
    EXPECT_EQ(fill(4, 4), hex(kGrey));
    EXPECT_EQ(value(4, 5).toInt(), 1);
    EXPECT_EQ(value(5, 1).toString(), QStringLiteral("失败账套数"));
    EXPECT_EQ(value(5, 3).toInt(), 3);
    // The count of 3 stands in the column of a day when all three failed, yet the row of counts
    // takes no state colour.
    EXPECT_TRUE(fill(5, 3).isEmpty());
    const QStringList legend{"执行失败", "正在执行", "执行成功", "没有做账"};
    const QList<QColor> colours{kRed, kBlue, kGreen, kGrey};
    // Each legend line has its colour in the first cell and its caption in the second, in the
    // order of the two lists above.
    for (int i = 0; i < legend.size(); ++i) {
        EXPECT_EQ(fill(7 + i, 0), hex(colours[i])) << i;
        EXPECT_EQ(value(7 + i, 1).toString(), legend[i]);
    }
}

TEST_F(TOverviewTest, AWorkbookOfARangeOverTwoYearsHoldsItsLastDays)
{
    Child<TqmfDateTimePicker>("dtpBegin")->SetDate(QDate(2024, 1, 1));
    ASSERT_TRUE(FFrame->Overview().IsCut());
    QString skip;
    const QJsonArray rows = ExportedRows(skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    auto value = [&](int r, int c) { return rows[r].toArray()[c].toArray()[0].toVariant(); };
    // Under the title block the column titles: the last 731 days, the range's last day among
    // them with its cells.
    const int header = 4;
    // Row 0 is the title and rows 1 to 3 the block, so the column titles are row 4 and Fund A is
    // row 5; both must be there before they are indexed.
    ASSERT_GT(rows.size(), header + 1);
    // The index of the failed-days column. With two frozen columns the days take columns 2 to 732
    // and it is 2 + 731 = 733.
    const int last = TqmOverviewFrame::FrozenColumnCount + TRunOverview::MaxDays;
    EXPECT_EQ(value(header, 1).toString(), QStringLiteral("账套名称"));
    // The titles carry no year, so the first day, 2024-06-03, and the last, 2026-06-03, read the
    // same.
    EXPECT_EQ(value(header, 2).toString(), "06-03");
    EXPECT_EQ(value(header, last - 1).toString(), "06-03");
    EXPECT_EQ(value(header, last).toString(), QStringLiteral("失败天数"));
    EXPECT_EQ(value(header + 1, last - 1).toInt(), 2) << "Fund A's two runs on the last day";
}

TEST_F(TOverviewTest, PrintIsLandscapeWithTheAccountSetColumnsOnEveryPage)
{
    Child<TqmfDateTimePicker>("dtpEnd")->SetDate(QDate(2026, 6, 30));
    ASSERT_EQ(FFrame->Overview().DayCount(), 30);
    const QString pdf = FDir.filePath(QStringLiteral("overview.pdf"));
    QString error;
    int written = 0;
    ASSERT_TRUE(FForm->PrintAction()->PrintToPdf(*FFrame, pdf, &error, {}, &written))
        << error.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    // A missing pdfinfo ends here as a skip. Writing the PDF was already asserted above, so that
    // part is tested everywhere.
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        GTEST_SKIP() << "pdfinfo and pdftotext (Debian: poppler-utils) read the PDF back";
    const QString meta = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
    const auto m = size.match(meta);
    ASSERT_TRUE(m.hasMatch()) << meta.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble()) << "landscape";
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // pdftotext closes each page with a form feed, so the split leaves an empty piece after the
    // last page; removing it makes the pieces match the pages.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    pages.removeAll(QString());
    ASSERT_GE(pages.size(), 2) << "thirty days do not fit one page across";
    for (const QString& page : pages) {
        // The name column's title and Fund D, the last account set, on each page show that the
        // frozen columns repeat beside whichever days the page holds.
        EXPECT_TRUE(page.contains(QStringLiteral("账套名称")));
        EXPECT_TRUE(page.contains(QStringLiteral("Fund D")));
        EXPECT_TRUE(page.contains(QStringLiteral("执行失败"))) << "the legend";
        EXPECT_TRUE(page.contains(QStringLiteral("业务日期：2026-06-01 ～ 2026-06-30")));
    }
    EXPECT_TRUE(pages.first().contains(QStringLiteral("06-01")));
    // The last day only in the range under the title, not as a column.
    EXPECT_EQ(pages.first().count(QStringLiteral("06-30")), 1);
    EXPECT_TRUE(pages.last().contains(QStringLiteral("06-30")));
    EXPECT_TRUE(pages.last().contains(QStringLiteral("失败天数")));
}

} // namespace
