// The monitor end to end through the module's export: the run list filled from the real server,
// its filters and refresh, the navigation tree, and the window's print and export read back by a
// real spreadsheet reader and a PDF text extractor.
#include "dataset.h"
#include "dbgrideh.h"
#include "dbgridmodel.h"
#include "modulefixture.h"
#include "picturecheck.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmhostinterface.h"
#include "qmmsgbox.h"
#include "qmrepaction.h"
#include "qmxml.h"
#include "readback.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Adds an open, visible window and its filter widgets to the module fixture. Tests change the
// filters as a user would, then compare three things: the parameters the service received
// (FRunListParams), the rows in the frame's data set and the rows the server gives for the same
// parameters. The window starts with no account set chosen, so no run list query has gone out when
// a test begins.
class MonitorTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // code would go on to call an export that may not have been found.
        if (HasFatalFailure())
            return;
        FWindow = OpenWindow();
        FWindow->resize(999, 549);
        FWindow->show();
        FCombo = Child<TqmComboBook>(FWindow.get(), "cb_ztbh");
        FBegin = Child<TqmfDateTimePicker>(FWindow.get(), "dtpBegin");
        FEnd = Child<TqmfDateTimePicker>(FWindow.get(), "dtpEnd");
        FMethod = Child<TqmComboBoxValue>(FWindow.get(), "cbbzzfs");
        FState = Child<TqmComboBoxValue>(FWindow.get(), "cbbzt");
        FTree = Child<QTreeWidget>(FWindow.get(), "tvYwlb");
    }

    void TearDown() override
    {
        // The window has to go first, while the service provider, the ini file names and the user
        // are still in place. The base TearDown clears them.
        FWindow.reset();
        ModuleTest::TearDown();
    }

    // The list frame in front of the client area.
    QWidget* Frame() const
    {
        // Looked up anew on each call, because rebuilding the navigation puts another frame in
        // front. A frame, grid or data set pointer should not be kept across a rebuild.
        auto* stack = FWindow->findChild<QStackedWidget*>(QStringLiteral("pnlClient"));
        return stack ? stack->currentWidget() : nullptr;
    }
    // Needs a frame in front: Frame() may return null and is not checked here. The same holds for
    // the helpers below.
    TDBGridEh* Grid() const { return Frame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1")); }
    TDataSet* Runs() const { return Grid()->DataSet(); }
    IRepSource* Source() const { return qobject_cast<IRepSource*>(Frame()); }
    QAction* FrameAction(const char* name) const
    {
        return Frame()->findChild<QAction*>(QString::fromLatin1(name));
    }

    // A range that holds every demo run.
    void WholeRange()
    {
        // The account set decides whether a change queries: with none chosen, setting the two
        // dates sends nothing. With one chosen, each changed date reloads the list.
        FBegin->SetDate(QDate::currentDate().addDays(-130));
        FEnd->SetDate(QDate::currentDate());
    }

    // The rows the server itself answers for these parameters.
    int ServerRows(const QString& params)
    {
        // Goes straight to the server and past the fixture's provider, so the call is not added to
        // FRunListParams and is not touched by FFailingService. Query counts stay those of the
        // window.
        QByteArray answer;
        QString message;
        EXPECT_GE(FServer->Call(QStringLiteral("PXLM_list"), params, answer, message), 0);
        std::shared_ptr<TRecordset> rs;
        EXPECT_TRUE(XmlToRecordSet(answer, rs));
        return rs ? rs->RecordCount() : 0;
    }

    static QString Param(const QString& params, const char* name)
    {
        // The parameter string is XML; this returns the text of the named element, for example
        // "1,2" for FundID.
        TXMLOperator xml(params);
        return xml.GetElement(QString::fromLatin1(name));
    }

    // Owns the window. The plain pointers below are its children and are no longer valid once
    // TearDown has reset it.
    std::unique_ptr<QWidget> FWindow;
    TqmComboBook* FCombo = nullptr;
    TqmfDateTimePicker* FBegin = nullptr;
    TqmfDateTimePicker* FEnd = nullptr;
    TqmComboBoxValue* FMethod = nullptr;
    TqmComboBoxValue* FState = nullptr;
    QTreeWidget* FTree = nullptr;
};

TEST_F(MonitorTest, ShownWindowHoldsTheRunListWithItsColumnsAndNoQueryBeforeAnAccountSet)
{
    TMsgBoxRecorder boxes;
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->property("LookField").toString(), QStringLiteral("l_id"));
    // Refreshing with nothing chosen sends nothing and says nothing.
    Child<QToolButton>(FWindow.get(), "btnRefresh")->click();
    // Dates and state are changed as well as refresh pressed, since every one of these would start
    // a query if an account set were chosen.
    WholeRange();
    FState->SetValue(QStringLiteral("2"));
    EXPECT_TRUE(FRunListParams.isEmpty());
    EXPECT_EQ(boxes.Count(), 0);
    // Before the first query the grid may have no data set, a closed one or an empty one. All
    // three count as an empty list.
    EXPECT_TRUE(!Runs() || !Runs()->Active() || Runs()->IsEmpty());

    TDBGridEh* grid = Grid();
    const QStringList titles{"账套编号", "账套名称", "做账方式", "业务日期", "开始执行时间",
                             "最后执行时间", "耗时", "状态", "重做", "执行步骤", "做账人"};
    ASSERT_EQ(grid->ColumnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(grid->Column(i)->Title()->Caption(), titles[i]);
    // The first two columns, account set number and name, stay in place when the grid scrolls
    // sideways.
    EXPECT_EQ(grid->FrozenCols(), 2);
    EXPECT_EQ(grid->Column(2)->Alignment(), taCenter);

    // The tool bar and the actions are the frame's; the popup menu has no add, edit or delete.
    EXPECT_EQ(Child<QToolButton>(FWindow.get(), "btnRefresh")->defaultAction(),
              FrameAction("acRefresh"));
    EXPECT_EQ(Child<QToolButton>(FWindow.get(), "btnFind")->defaultAction(), FrameAction("acFind"));
    EXPECT_EQ(Child<QToolButton>(FWindow.get(), "btnClose")->defaultAction(),
              FrameAction("acClose"));
    QMenu* popup = Frame()->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    ASSERT_NE(popup, nullptr);
    // Hidden actions still belong to the menu, so the visible ones are picked out. Items without a
    // text, such as separators, are left out.
    QStringList shown;
    for (QAction* item : popup->actions())
        if (item->isVisible() && !item->text().isEmpty())
            shown << item->text();
    EXPECT_FALSE(shown.contains(QStringLiteral("新建")));
    EXPECT_FALSE(shown.contains(QStringLiteral("编辑")));
    EXPECT_FALSE(shown.contains(QStringLiteral("删除")));
    // Shows that the texts were collected at all; the three checks for absent items would also
    // pass on an empty list.
    EXPECT_TRUE(shown.contains(QStringLiteral("刷新")));
}

TEST_F(MonitorTest, FiltersGoToTheServiceAndEveryChangeReloads)
{
    TMsgBoxRecorder boxes;
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    // WholeRange ran before the choice and so sent nothing. Exactly one entry means that the
    // choice itself caused one query, not several.
    ASSERT_EQ(FRunListParams.size(), 1) << "choosing account sets reloads";
    QString p = FRunListParams.last();
    EXPECT_EQ(Param(p, "FundID"), QStringLiteral("1,2"));
    EXPECT_EQ(Param(p, "sBegin"), QDate::currentDate().addDays(-130).toString(Qt::ISODate));
    EXPECT_EQ(Param(p, "sEnd"), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(Param(p, "sZzfs"), QStringLiteral("99"));
    EXPECT_EQ(Param(p, "sZT"), QStringLiteral("99"));
    ASSERT_TRUE(Runs() && Runs()->Active());
    EXPECT_EQ(Runs()->RecordCount(), ServerRows(p));
    // Without this, the comparison with the server would also pass if both sides had no rows.
    EXPECT_GT(Runs()->RecordCount(), 0);

    struct Case
    {
        TqmComboBoxValue* combo;
        const char* caption;
        const char* field;
        const char* sent;
    };
    // Each row has to pick an item other than the current one, because a combo that does not
    // change sends no query. The state goes 99, 2, 99, 0 and the method 99, 2, 99, and each
    // returns to 99 before the other is tested.
    const Case cases[] = {
        {FState, "执行失败", "sZT", "2"},    {FState, "全部", "sZT", "99"},
        {FMethod, "工具做账", "sZzfs", "2"}, {FMethod, "全部", "sZzfs", "99"},
        {FState, "正在执行", "sZT", "0"},
    };
    for (const Case& c : cases) {
        const qsizetype before = FRunListParams.size();
        FWindow->activateWindow();
        c.combo->setCurrentIndex(c.combo->findText(QString::fromUtf8(c.caption)));
        // One change must give exactly one query: none would leave old rows on show, and two would
        // load the list twice.
        ASSERT_EQ(FRunListParams.size(), before + 1) << c.caption;
        p = FRunListParams.last();
        EXPECT_EQ(Param(p, c.field), QString::fromLatin1(c.sent)) << c.caption;
        EXPECT_EQ(Runs()->RecordCount(), ServerRows(p)) << c.caption;
    }
    // Failed runs only: every row shows the state's caption, and there are such rows.
    FState->SetValue(QStringLiteral("2"));
    // The column gives the text of the data set's current record, so the loop below moves the
    // cursor through the records to read each one.
    TDBGridEh* grid = Grid();
    ASSERT_GT(Runs()->RecordCount(), 0);
    int failed = 0;
    for (Runs()->First(); !Runs()->Eof(); Runs()->Next(), ++failed)
        EXPECT_EQ(grid->Column(7)->DisplayText(), QStringLiteral("执行失败"));
    EXPECT_EQ(failed, ServerRows(FRunListParams.last()));

    // A begin date after the end date goes out as it is.
    FBegin->SetDate(QDate(2026, 3, 9));
    FEnd->SetDate(QDate(2026, 3, 1));
    // Each date change sent its own query. The last one carries both new dates, 2026-03-09 and
    // 2026-03-01, neither swapped nor corrected.
    p = FRunListParams.last();
    EXPECT_EQ(Param(p, "sBegin"), QStringLiteral("2026-03-09"));
    EXPECT_EQ(Param(p, "sEnd"), QStringLiteral("2026-03-01"));
    EXPECT_TRUE(Runs()->IsEmpty());
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(MonitorTest, EmptyChoiceEmptiesTheListWithoutAQueryOrAMessage)
{
    TMsgBoxRecorder boxes;
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    ASSERT_GT(Runs()->RecordCount(), 0);
    // Remembered after the first load, so that the final comparison covers clearing the choice,
    // the state filter and the refresh together.
    const qsizetype queries = FRunListParams.size();
    FCombo->SetSelectText(QString()); // every account set unchecked
    EXPECT_EQ(FCombo->GetSelectText(), QString());
    EXPECT_TRUE(Runs()->IsEmpty());
    // The print and export source and the grid's model are checked apart from the data set, since
    // each could still hold the old rows.
    EXPECT_EQ(Source()->RepRowCount(), 0) << "nothing to print or export";
    EXPECT_EQ(Grid()->GridModel()->rowCount(), 0);
    // Filters and refresh have nothing to show either, and ask nothing.
    FState->SetValue(QStringLiteral("2"));
    FrameAction("acRefresh")->trigger();
    EXPECT_TRUE(Runs()->IsEmpty());
    EXPECT_EQ(FRunListParams.size(), queries);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(MonitorTest, EmptyGridSaysWhatToDoAtStartAndWhyWhenTheDatesAreReversed)
{
    QLabel* hint = Grid()->findChild<QLabel*>(QStringLiteral("lblEmptyHint"));
    ASSERT_NE(hint, nullptr);
    // At start nothing is chosen: the grid says how to choose.
    EXPECT_EQ(Grid()->GridModel()->rowCount(), 0);
    EXPECT_TRUE(hint->isVisible());
    // Only the beginning of the hint is fixed here, so the rest of its wording may change.
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("请选择账套"))) << hint->text().toStdString();
    EXPECT_TRUE(Grid()->viewport()->geometry().contains(hint->geometry().center()));

    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    ASSERT_GT(Runs()->RecordCount(), 0);
    EXPECT_FALSE(hint->isVisible()) << "rows hide the hint";

    FBegin->SetDate(QDate(2026, 3, 9));
    FEnd->SetDate(QDate(2026, 3, 1));
    // The reversed range still goes to the server. The hint explains the empty answer and does not
    // take the place of the query.
    EXPECT_EQ(Param(FRunListParams.last(), "sBegin"), QStringLiteral("2026-03-09"));
    EXPECT_TRUE(Runs()->IsEmpty());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              QStringLiteral("开始日期 2026-03-09 晚于结束日期 2026-03-01，这段业务日期内没有做账记录"));

    // Dates in order but nothing of that state in the range.
    FBegin->SetDate(QDate(1990, 1, 1));
    // After the first change the range was 1990-01-01 to 2026-03-01. Only with this second one is
    // it two days without runs, so the hint is checked from here on.
    FEnd->SetDate(QDate(1990, 1, 2));
    EXPECT_TRUE(Runs()->IsEmpty());
    EXPECT_EQ(hint->text(), QStringLiteral("没有符合条件的做账记录"));
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(MonitorTest, TabWalksTheFilterBarIntoTheGridAndBackAndTheCategoryButtonOpensByKey)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    ASSERT_GT(Runs()->RecordCount(), 0);
    FWindow->activateWindow();
    // Without an active window there may be no focus widget, and the key clicks below would have
    // no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    // The filter (or the grid) that holds the focus.
    const QStringList stops{"cb_ztbh", "btnSelect", "dtpBegin", "dtpEnd", "cbbzzfs", "cbbzt"};
    // Names the stop that holds the focus. It climbs from the focus widget through its parents,
    // because the focus can sit on an inner part such as a combo's edit field. Other widgets come
    // back as "other:" with their name, so a stray stop shows up in the comparison.
    auto at = [&]() -> QString {
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* w = focus; w; w = w->parentWidget()) {
            if (w == Grid())
                return QStringLiteral("grid");
            if (stops.contains(w->objectName()))
                return w->objectName();
        }
        return focus ? QStringLiteral("other:") + focus->objectName() : QStringLiteral("none");
    };
    Child<QWidget>(FWindow.get(), "cb_ztbh")->setFocus();
    QStringList walked{at()};
    // The limit ends the walk if Tab never reaches the grid. Twelve steps leave room beyond the
    // listed stops for filters that take more than one Tab.
    for (int i = 0; i < 12 && walked.last() != QLatin1String("grid"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A filter whose inner parts take the focus one after the other is noted once, so the walk
        // can be compared with the plain list of stops.
        if (at() != walked.last())
            walked << at();
    }
    // The navigation tree, when shown, comes between the filters and the list.
    QWidget* tree = Child<QWidget>(FWindow.get(), "tvYwlb");
    const QStringList between =
        tree->isVisible() ? QStringList{QStringLiteral("other:tvYwlb")} : QStringList{};
    EXPECT_EQ(walked, stops + between + QStringList{"grid"});
    // Kept to show that Tab moves the focus out of the grid and not the current row.
    const int recNo = Runs()->RecNo();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(at(), QStringLiteral("grid")) << "Tab leaves the grid";
    EXPECT_EQ(Runs()->RecNo(), recNo);
    Grid()->setFocus();
    // Shift+Tab arrives from a keyboard as Key_Backtab with the Shift modifier, so both are sent.
    QTest::keyClick(Grid(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(at(), between.isEmpty() ? QStringLiteral("cbbzt") : between.first());

    auto* button = Child<QToolButton>(FWindow.get(), "btnSelect");
    QMenu* pm1 = Child<QMenu>(FWindow.get(), "pm1");
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Space, Qt::NoModifier},
                                         std::pair{Qt::Key_Down, Qt::AltModifier}}) {
        // The Tab walk above reached the button; the keys go to it as to the focused widget.
        QTest::keyClick(button, key, modifiers);
        // The key click has returned while the menu is open. Opening it must therefore not block,
        // or the test would hang before this line.
        EXPECT_TRUE(pm1->isVisible()) << key;
        // Closed again so that the second key starts from a closed menu and its check cannot pass
        // on the first key's work.
        pm1->close();
        QApplication::processEvents();
    }
}

TEST_F(MonitorTest, FailingQueryShowsTheMessageAndKeepsTheRows)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1"));
    ASSERT_TRUE(Runs() && Runs()->Active());
    // Taken from a query that succeeded, before the failure is switched on. Both failed refreshes
    // below must leave this number unchanged.
    const int rows = Runs()->RecordCount();
    ASSERT_GT(rows, 0);

    // The second, empty message checks that a failure without a text is still reported, as the
    // list would otherwise look freshly loaded.
    for (const QString& message : {QStringLiteral("数据库连接已断开"), QString()}) {
        FFailingService = QStringLiteral("PXLM_list");
        FFailMessage = message;
        TMsgBoxRecorder boxes;
        FrameAction("acRefresh")->trigger();
        ASSERT_EQ(boxes.Count(), 1) << "shown even without a text";
        EXPECT_EQ(boxes.Calls()[0].text, message);
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("获取数据错误"));
        EXPECT_EQ(boxes.Calls()[0].flags, 16);
        EXPECT_EQ(Runs()->RecordCount(), rows);
    }
}

TEST_F(MonitorTest, CurrentRunStaysCurrentAcrossARefreshAndMultiSelectTakesIt)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2,3"));
    // Record 5 must exist and have others after it, so that turning the order round can really
    // move it.
    ASSERT_GT(Runs()->RecordCount(), 5);
    Runs()->SetRecNo(5);
    // The run is remembered by its id, because its record number changes with the sort order.
    const QVariant id = Runs()->FieldByName(QStringLiteral("l_id")).Value();
    // Sorted the other way round on the server's side of things: the run moves, the cursor follows.
    ASSERT_TRUE(Runs()->SetSort(QStringLiteral("l_id DESC")));
    Child<QToolButton>(FWindow.get(), "btnRefresh")->click();
    // The refresh loads the rows again, so the cursor has to be put back by id. Keeping the record
    // number would land on another run.
    EXPECT_EQ(Runs()->FieldByName(QStringLiteral("l_id")).Value(), id);
    EXPECT_EQ(Runs()->Sort(), QStringLiteral("l_id DESC")) << "sorting is on and kept";

    Child<QAction>(FWindow.get(), "N_MultiSelect")->trigger();
    EXPECT_TRUE(Frame()->property("MultiSelect").toBool());
    // The current run is the selection that multi-select starts with: its box alone is checked.
    TColumnEh* select = Grid()->Column(0);
    // The handler is called directly below, so the test must stop here if none is set.
    ASSERT_TRUE(select->OnGetCellParams);
    // Asks for each row's check box as the grid does when it paints, without moving the cursor.
    // With the current run at record 7, only record 7 may come back checked.
    for (int recNo = 1; recNo <= Runs()->RecordCount(); ++recNo) {
        TColCellParamsEh params;
        params.RecNo = recNo;
        params.Row = Runs()->RowOfRecNo(recNo);
        select->OnGetCellParams(select, false, params);
        EXPECT_EQ(params.CheckState, recNo == Runs()->RecNo() ? Qt::Checked : Qt::Unchecked)
            << recNo;
    }
    EXPECT_EQ(Runs()->FieldByName(QStringLiteral("l_id")).Value(), id);
    // The check box column is put in front, so the others move one place to the right. The frozen
    // part grows from 2 to 3 to keep number and name fixed, and shrinks again in single-select
    // mode.
    EXPECT_EQ(Grid()->Column(0)->FieldName(), QStringLiteral("_Select"));
    EXPECT_EQ(Grid()->FrozenCols(), 3);
    Child<QAction>(FWindow.get(), "N_SingleSelect")->trigger();
    EXPECT_FALSE(Frame()->property("MultiSelect").toBool());
    EXPECT_EQ(Grid()->Column(0)->FieldName(), QStringLiteral("l_ztbh"));
    EXPECT_EQ(Grid()->FrozenCols(), 2);
}

TEST_F(MonitorTest, NavigationTreeHoldsTheFolderAndTheLeafAndRefusesTheFolder)
{
    ASSERT_EQ(FTree->topLevelItemCount(), 1);
    QTreeWidgetItem* folder = FTree->topLevelItem(0);
    EXPECT_EQ(folder->text(0), QStringLiteral("凭证巡检"));
    // The run list, and the overview beside it.
    ASSERT_EQ(folder->childCount(), 2);
    QTreeWidgetItem* leaf = folder->child(0);
    EXPECT_EQ(leaf->text(0), QStringLiteral("凭证巡检"));
    EXPECT_EQ(leaf->childCount(), 0);
    EXPECT_EQ(folder->child(1)->text(0), QStringLiteral("运行概览"));
    EXPECT_EQ(folder->child(1)->childCount(), 0);
    EXPECT_EQ(FTree->currentItem(), leaf);

    // Making the folder current is undone before the call returns, so the leaf is current again
    // without running the event loop.
    FTree->setCurrentItem(folder);
    EXPECT_EQ(FTree->currentItem(), leaf);
    folder->setExpanded(false);
    EXPECT_TRUE(folder->isExpanded()) << "collapsing is refused";

    // The host's rebuild makes a new leaf whose new frame comes to the front.
    QWidget* first = Frame();
    // The rebuild replaces the tree's items, so folder and leaf must not be used after it. The
    // checks below fetch the items from the tree again.
    qobject_cast<IqmModuleForm*>(FWindow.get())->RebuildNavigation();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_NE(Frame(), first);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(FTree->topLevelItemCount(), 1);
    EXPECT_EQ(FTree->currentItem(), FTree->topLevelItem(0)->child(0));
    QAction* print = Child<QAction>(FWindow.get(), "actReportPrint");
    EXPECT_TRUE(print->property("ShowPreview").toBool());
}

using readback::PdfText;
using readback::SpreadsheetReader;

TEST_F(MonitorTest, ExportSaysInTheStatusBarWhereItWroteHowManyRowsAndWhenNoProgramOpensIt)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    const int rows = Runs()->RecordCount();
    ASSERT_GT(rows, 0);
    // The name holds characters with a meaning in HTML. The notice is rich text, so an unescaped
    // name would be read as markup and part of it would vanish from the text.
    const QString path = FDir.filePath(QStringLiteral("notice & <runs>.xlsx"));
    QStringList opened;
    // The hook refers to this variable itself, so changing it later turns the same hook into one
    // that finds a program.
    bool programThere = false;
    TRepDialogHooks hooks;
    hooks.ChooseFile = [&](const QString&, const QString&, const QString&) { return path; };
    hooks.OpenFile = [&](const QString& file) {
        opened << file;
        // The folder opens even while no program takes the workbook, so the link in the notice can
        // be tested in the same run.
        return programThere || QFileInfo(file).isDir();
    };
    // The hooks are shared by the whole test program and these refer to local variables. The
    // former ones are kept and put back before the test ends.
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    TMsgBoxRecorder boxes;
    auto* notice = Child<QLabel>(FWindow.get(), "lblExportNotice");
    EXPECT_EQ(notice->text(), QString());

    Child<QToolButton>(FWindow.get(), "btnExcel")->click();
    // As read: the markup's blanks come out as plain spaces, the path unescaped.
    const QString shown = QTextDocumentFragment::fromHtml(notice->text()).toPlainText();
    EXPECT_EQ(shown, QStringLiteral("已导出 %1 行到 %2，没有可以打开它的程序 打开文件夹")
                         .arg(rows)
                         .arg(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("<a href=\"folder\">")));
    // Stands for a click on the link in the label. It must open the folder that holds the file,
    // not the file again.
    emit notice->linkActivated(QStringLiteral("folder"));
    EXPECT_EQ(opened, QStringList({path, QFileInfo(path).absolutePath()}));

    programThere = true;
    // The second export writes to the same path. Its notice must replace the first, now without
    // the words about a missing program.
    Child<QToolButton>(FWindow.get(), "btnExcel")->click();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(notice->text()).toPlainText(),
              QStringLiteral("已导出 %1 行到 %2 打开文件夹").arg(rows).arg(QDir::toNativeSeparators(path)));
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(MonitorTest, ExportedWorkbookReadsBackWithTitlesCaptionsAndTypedValues)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1,2"));
    ASSERT_GT(Runs()->RecordCount(), 0);
    const QString path = FDir.filePath(QStringLiteral("runs.xlsx"));
    QString proposed;
    QStringList opened;
    TRepDialogHooks hooks;
    hooks.ChooseFile = [&](const QString&, const QString& p, const QString&) {
        proposed = p;
        return path;
    };
    hooks.OpenFile = [&](const QString& file) {
        opened << file;
        return true;
    };
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    TMsgBoxRecorder boxes;
    Child<QToolButton>(FWindow.get(), "btnExcel")->click();
    // Put back right after the click, because the skip and the assertions below can leave the test
    // early and the hooks refer to its local variables.
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(boxes.Count(), 0);
    // Only the end is compared, as the proposed path may begin with a folder that depends on the
    // machine.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("凭证巡检.xlsx")));
    EXPECT_EQ(opened, QStringList{path}) << "the written file is opened";

    const QString python = SpreadsheetReader();
    // The checks on file name, opening and messages have already run. Without the reader only the
    // contents go untested.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl (Debian: python3-openpyxl) is needed to read the "
                        "workbook back";
    QProcess reader;
    reader.start(python, {QStringLiteral(PXLM_READ_XLSX), path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    const QJsonArray rows = book.value(QStringLiteral("rows")).toArray();
    // The title, what the list holds, who exported it; the column titles, the runs.
    constexpr int kHeader = 4;
    // Four lines stand above the column titles. With 10 runs the sheet has 15 rows: 0 to 3 the
    // heading, 4 the titles, 5 to 14 the runs.
    ASSERT_EQ(rows.size(), Runs()->RecordCount() + kHeader + 1);
    EXPECT_EQ(book.value(QStringLiteral("sheet")).toString(), QStringLiteral("凭证巡检"));
    // Each cell comes back as [type, value].
    auto cell = [&](int r, int c) { return rows[r].toArray()[c].toArray(); };
    // In a cell, index 0 is the type, 1 the value and 2 the number format.
    EXPECT_EQ(cell(0, 0)[1].toString(), QStringLiteral("凭证巡检"));
    const QStringList titles{"账套编号", "账套名称", "做账方式", "业务日期", "开始执行时间",
                             "最后执行时间", "耗时", "状态", "重做", "执行步骤", "做账人"};
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(cell(kHeader, c)[1].toString(), titles[c]);

    IRepSource* source = Source();
    ASSERT_NE(source, nullptr);
    for (int r = 0; r < source->RepRowCount(); ++r) {
        // Turns a run's index into its sheet row: run 0 is in row 5, just below the titles.
        const int x = r + kHeader + 1;
        EXPECT_EQ(cell(x, 0)[0].toString(), QStringLiteral("number"));
        EXPECT_EQ(cell(x, 0)[1].toDouble(), source->RepCellValue(r, 0).toDouble());
        EXPECT_EQ(cell(x, 1)[1].toString(), source->RepCellText(r, 1));
        // The duration: seconds as a workbook's elapsed time, shown as the grid shows it.
        EXPECT_EQ(cell(x, 6)[0].toString(), QStringLiteral("duration"));
        // Workbooks hold a duration as a fraction of a day, so the seconds may come back slightly
        // rounded. A hundredth of a second is allowed.
        EXPECT_NEAR(cell(x, 6)[1].toDouble(), source->RepCellValue(r, 6).toDouble(), 0.01);
        // Hours may have any number of digits, minutes and seconds have two: 75 seconds fit as
        // 0:01:15.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$"))
                        .match(source->RepCellText(r, 6))
                        .hasMatch())
            << source->RepCellText(r, 6).toStdString();
        // Method and state are exported as the captions the grid shows, not as the codes that the
        // filters send.
        for (int c : {2, 7}) {
            EXPECT_EQ(cell(x, c)[0].toString(), QStringLiteral("text"));
            EXPECT_TRUE(QStringList({"手工做账", "工具做账", "正在执行", "执行成功", "执行失败"})
                            .contains(cell(x, c)[1].toString()))
                << cell(x, c)[1].toString().toStdString();
            EXPECT_EQ(cell(x, c)[1].toString(), source->RepCellText(r, c));
        }
        // Dates and times read as the window shows them: year, month, day.
        EXPECT_EQ(cell(x, 3)[0].toString(), QStringLiteral("datetime"));
        // The cell comes back with a time part. Its first ten characters are the date, as in
        // 2026-03-09.
        EXPECT_EQ(cell(x, 3)[1].toString().left(10),
                  source->RepCellValue(r, 3).toDate().toString(Qt::ISODate));
        EXPECT_EQ(cell(x, 3)[2].toString(), QStringLiteral("yyyy-mm-dd"));
        // A run may have no start time. Its cell then has no date type or format to check.
        if (!source->RepCellValue(r, 4).isNull()) {
            EXPECT_EQ(cell(x, 4)[0].toString(), QStringLiteral("datetime"));
            EXPECT_EQ(cell(x, 4)[1].toString(),
                      source->RepCellValue(r, 4).toDateTime().toString(Qt::ISODate));
            EXPECT_EQ(cell(x, 4)[2].toString(), QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        }
    }
}

TEST_F(MonitorTest, PrintPreviewRendersTheListToPdf)
{
    WholeRange();
    FCombo->SetSelectText(QStringLiteral("1"));
    ASSERT_GT(Runs()->RecordCount(), 0);
    const QString path = FDir.filePath(QStringLiteral("runs.pdf"));
    // The preview hook writes the page count here during the click. It stays 0 if the dialog is
    // not a print preview, and the check below then fails.
    int pages = 0;
    const TRepDialogHooks hooks = readback::PreviewToPdf(path, &pages);
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    Child<QToolButton>(FWindow.get(), "btnPrint")->click();
    TRepExportAction::SetDialogHooks(before);
    EXPECT_GE(pages, 1);
    const QString text = PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed to read the PDF back";
    EXPECT_TRUE(text.contains(QStringLiteral("凭证巡检")));
    IRepSource* source = Source();
    // The first and the last run are looked up to show that the print covers the list from end to
    // end and does not stop after a page.
    EXPECT_TRUE(text.contains(source->RepCellText(0, 4))) << "the first run's start time";
    const int last = source->RepRowCount() - 1;
    EXPECT_TRUE(text.contains(source->RepCellText(last, 5))) << "the last run's last execution";
    EXPECT_TRUE(text.contains(source->RepCellText(last, 6))) << "the last run's duration";
    // Names and states read back as written, so that a search in the PDF finds them.
    int failed = 0;
    for (int r = 0; r <= last; ++r) {
        // The comparison adds 1 for a failed run and 0 for the others.
        failed += source->RepCellText(r, 7) == QStringLiteral("执行失败");
        EXPECT_TRUE(text.contains(source->RepCellText(r, 1)))
            << source->RepCellText(r, 1).toStdString();
    }
    ASSERT_GT(failed, 0) << "the demo data has failed runs";
    // An exact count finds captions that were cut, split or printed twice. It relies on the
    // caption standing only in the state column, so a heading that named this state would raise
    // the count.
    EXPECT_EQ(text.count(QStringLiteral("执行失败")), failed);
}

} // namespace

namespace {
// A picture of the monitor with a month of demo runs, for a person to look at.
TEST_F(MonitorTest, MonitorWithDemoRunsRenders)
{
    TMsgBoxRecorder boxes;
    FBegin->SetDate(QDate::currentDate().addDays(-30));
    FCombo->SetSelectText(QStringLiteral("1,2,3,4,5"));
    // Makes sure that record 3 exists and that the picture has enough rows to be worth looking at.
    ASSERT_GT(Runs()->RecordCount(), 10);
    // Failed runs first, as a person looking for trouble sorts them.
    ASSERT_TRUE(Runs()->SetSort(QStringLiteral("l_zt DESC, d_ywrq")));
    // Set after the sort, so 3 counts in the new order, where the highest state values come first.
    Runs()->SetRecNo(3);
    QApplication::processEvents();
    EXPECT_EQ(boxes.Count(), 0);
    ExpectSavedPicture(FWindow.get(), FDir.filePath(QStringLiteral("pxlm-monitor-runs.png")));
}
} // namespace
