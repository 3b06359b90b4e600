// The window's layout kept per user on the server: what one desktop (its own host ini file and
// its own connection) leaves is what the same user finds on another, and never what another
// user finds; what cannot be read as a layout opens the defaults. On SQLite, PostgreSQL and
// PostgreSQL behind PgBouncer.
#include "serverfixture.h"

#include "baselistframe.h"
#include "columnspec.h"
#include "listframecolumnlayout.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "userdefaultstore.h"
#include "windowlayoutstore.h"
#include "windowplacement.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonDocument>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("PXLM");

class TLayoutKeptTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseDesktop(*FServer, QStringLiteral("desktop-a.ini"));
    }
    void TearDown() override
    {
        TPxlmServer::RemoveProvider();
        SetCurrentUserID(0);
        SetIniFilename({});
    }

    // The desktop in use: its connection (logged in as a user) and its host ini file.
    void UseDesktop(TPxlmServer& server, const QString& ini)
    {
        TPxlmServer::RemoveProvider();
        InstallProvider(server);
        SetCurrentUserID(int(server.UserId()));
        SetIniFilename(FDir.filePath(ini));
    }

    // The window as the host opens it: built with its module information, then shown at the
    // host's default size.
    std::unique_ptr<TqmPXLMForm> Open()
    {
        std::unique_ptr<TqmPXLMForm> form;
        {
            const TFormModuleInfoScope scope(QStringLiteral("pxlm"), kSection);
            form = std::make_unique<TqmPXLMForm>();
        }
        RegisterFormModuleInfo(form.get(), QStringLiteral("pxlm"), kSection);
        form->resize(999, 549);
        form->move(0, 0);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The window with runs in its list: three account sets over the demo month.
    // `width`: the window resized to it before the runs are asked for (a change of the user's).
    std::unique_ptr<TqmPXLMForm> OpenWithRuns(int width = 0)
    {
        auto form = Open();
        if (width > 0) {
            form->resize(width, form->height());
            QCoreApplication::processEvents();
        }
        form->findChild<TqmfDateTimePicker*>("dtpBegin")->SetDate(kDemoToday.addDays(-29));
        form->findChild<TqmfDateTimePicker*>("dtpEnd")->SetDate(kDemoToday);
        form->findChild<TqmComboBook*>("cb_ztbh")->SetSelectText(QStringLiteral("1,2,3"));
        EXPECT_NE(List(*form), nullptr);
        if (List(*form)) {
            EXPECT_GT(List(*form)->DataSet()->RecordCount(), 20);
        }
        return form;
    }
    static TqmPXLMFrame* List(const TqmPXLMForm& form)
    {
        return qobject_cast<TqmPXLMFrame*>(form.CurrentFrame());
    }
    // What the grid shows: the titles of the shown columns in order, with their widths at 96
    // dots per inch.
    static QStringList Shown(const TqmPXLMForm& form)
    {
        QStringList out;
        const TDBGridEh* grid = List(form)->DBGridEh1;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->Visible())
                out << QStringLiteral("%1 %2")
                           .arg(grid->Column(i)->Title()->Caption())
                           .arg(grid->columnWidth(i) * 96 / ScreenPixelsPerInch());
        return out;
    }
    static QStringList DefaultShown()
    {
        return {"账套编号 80",      "账套名称 120",     "做账方式 80", "业务日期 80",
                "开始执行时间 120", "最后执行时间 120", "耗时 70",     "状态 80",
                "重做 80",          "执行步骤 150",     "做账人 120"};
    }
    // The business dates of the first and the last row as the grid shows them.
    static QString FirstAndLastDate(const TqmPXLMForm& form)
    {
        TDBGridEh* grid = List(form)->DBGridEh1;
        TDataSet* ds = grid->DataSet();
        TColumnEh* date = FindColumn(grid, QStringLiteral("d_ywrq"), false);
        return date->DisplayTextAt(ds->RowOfRecNo(1)) + QStringLiteral(" … ") +
               date->DisplayTextAt(ds->RowOfRecNo(ds->RecordCount()));
    }
    // A click on a column's title, as the user sorts.
    static void ClickTitle(TqmPXLMForm& form, const char* field)
    {
        TDBGridEh* grid = List(form)->DBGridEh1;
        const int index = grid->IndexOfColumn(FindColumn(grid, QString::fromLatin1(field), false));
        QHeaderView* titles = grid->horizontalHeader();
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(index) + 5, titles->height() / 2),
                          400); // apart from the click before: no double click
    }
    // The user's changes of one desktop: 业务日期 sorted descending, 做账人 moved to the front,
    // 执行步骤 hidden, 账套名称 widened to 200 (a drag of its title's edge).
    static void ChangeColumns(TqmPXLMForm& form)
    {
        TDBGridEh* grid = List(form)->DBGridEh1;
        ClickTitle(form, "d_ywrq");
        ClickTitle(form, "d_ywrq");
        grid->MoveColumn(grid->IndexOfColumn(FindColumn(grid, "vc_zzr", false)), 0);
        List(form)->ColumnLayout().SetColumnVisible(
            grid->IndexOfColumn(FindColumn(grid, "vc_zxbz", false)), false);
        grid->horizontalHeader()->resizeSection(
            grid->IndexOfColumn(FindColumn(grid, "vc_name", false)),
            200 * ScreenPixelsPerInch() / 96);
    }
    // The titles of Shown(), without their widths.
    static QStringList Titles(const QStringList& shown)
    {
        QStringList titles;
        for (const QString& column : shown)
            titles << column.section(u' ', 0, 0);
        return titles;
    }
    static QStringList ChangedShown()
    {
        return {"做账人 120",       "账套编号 80", "账套名称 200",
                "做账方式 80",      "业务日期 80", "开始执行时间 120",
                "最后执行时间 120", "耗时 70",     "状态 80", "重做 80"};
    }

    // What the store holds for the signed-in user, as the module reads it.
    QString StoredText() const
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultGet"),
                      UserDefaultGetParams(TWindowLayoutStore::ModuleCode, kSection));
        EXPECT_TRUE(a.Ok) << a.Message.toStdString();
        const QStringList v = a.Column(QStringLiteral("vc_value"));
        return v.isEmpty() ? QString() : v.first();
    }
    void Store(const QString& text)
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultSetPub"),
                      UserDefaultSetPubParams(TWindowLayoutStore::ModuleCode, kSection, text));
        ASSERT_TRUE(a.Ok) << a.Message.toStdString();
    }
};

TEST_P(TLayoutKeptTest, WindowPlaceAndSizeFollowTheUserToAnotherDesktopAndNotAnotherUser)
{
    {
        auto form = Open();
        form->resize(800, 640);
        form->move(0, 120);
    } // closed: stored

    // The same user on another desktop: another connection, another ini file.
    auto desktopB = Session(QStringLiteral("1"));
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    {
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(800, 640));
        EXPECT_EQ(form->pos(), QPoint(0, 120));
    }

    // Another user on that desktop gets the host's default place, not user 1's.
    auto other = Session(QStringLiteral("2"));
    UseDesktop(*other, QStringLiteral("desktop-b.ini"));
    EXPECT_TRUE(StoredText().isEmpty());
    {
        auto form = Open();
        EXPECT_NE(form->size(), QSize(800, 640));
        form->resize(820, 700);
    }
    // ... and what he leaves is his: user 1 still finds his own.
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(800, 640));
}

TEST_P(TLayoutKeptTest, AMaximizedWindowOpensMaximized)
{
    {
        auto form = Open();
        form->resize(800, 600);
        form->move(0, 100);
        form->setWindowState(Qt::WindowMaximized);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }));
    }
    auto form = Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }));
    form->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() == QSize(800, 600); }))
        << form->width() << "x" << form->height();
    EXPECT_EQ(form->pos(), QPoint(0, 100));
}

TEST_P(TLayoutKeptTest, AWindowLeftUnchangedStoresNothingAndOneWithoutModuleInfoKeepsNoLayout)
{
    Store(QStringLiteral("{\"version\":1,\"window\":{\"x\":0,\"y\":30,\"width\":800,\"height\":"
                         "500},\"future\":{\"kept\":true}}"));
    const QString before = StoredText();
    {
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(800, 500));
    }
    EXPECT_EQ(StoredText(), before);

    // Drawn for an export (no module information): neither read nor stored.
    {
        TqmPXLMForm form;
        form.resize(999, 549);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.width(), 999);
        form.resize(810, 600);
    }
    EXPECT_EQ(StoredText(), before);
}

// The selection dialog's OK removes every key of "ckyw_1" that is not a category it keeps: the
// layout lives apart from them.
TEST_P(TLayoutKeptTest, TheSelectionDialogsRemovalOfCategoriesLeavesTheLayout)
{
    {
        auto form = Open();
        form->resize(800, 640);
    }
    const QString before = StoredText();
    ASSERT_FALSE(before.isEmpty());
    const TStoreAnswer removed = StoreCall(QStringLiteral("UserDefaultDel"),
                                           UserDefaultDelParams(QStringLiteral("ckyw_1"), QString()));
    ASSERT_TRUE(removed.Ok) << removed.Message.toStdString();
    EXPECT_EQ(StoredText(), before);
}

// What is stored but is not a layout this window can use opens the window as the host sized it
// and is replaced by the user's next layout.
TEST_P(TLayoutKeptTest, ADamagedOrForeignStoredLayoutOpensTheDefaults)
{
    const char* values[] = {
        "not json at all {",
        "[800, 600]",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":\"wide\",\"height\":600}}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":1e12,\"height\":600}}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":-800,\"height\":600}}",
        "{\"window\":[1,2,3]}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":800}}",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        Store(QString::fromUtf8(value));
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(999, 549));
        form->resize(810, 610);
        form.reset();
        const QJsonObject stored = TWindowLayoutStore::FromText(StoredText());
        EXPECT_EQ(stored.value("window").toObject().value("width").toInt(), 810);
    }
}

TEST_P(TLayoutKeptTest, ColumnsAndTheSortFollowTheUserToAnotherDesktopAndNotAnotherUser)
{
    QString sortedDates;
    QStringList changed; // the user's widths, and the others as they were fitted to the rows
    {
        auto form = OpenWithRuns();
        const QString unsorted = FirstAndLastDate(*form);
        ChangeColumns(*form);
        changed = Shown(*form);
        ASSERT_EQ(Titles(changed), Titles(ChangedShown()));
        ASSERT_TRUE(changed.contains(QStringLiteral("账套名称 200")));
        sortedDates = FirstAndLastDate(*form);
        ASSERT_NE(sortedDates, unsorted);
        ASSERT_EQ(sortedDates, "2026-06-30 … 2026-06-01");
    }

    auto desktopB = Session(QStringLiteral("1"));
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    {
        // The window opens on the newest runs of the restored descending sort.
        auto opened = OpenWithRuns();
        QCoreApplication::processEvents();
        EXPECT_EQ(List(*opened)->DBGridEh1->verticalScrollBar()->value(), 0);
        EXPECT_EQ(List(*opened)->DataSet()->RecNo(), 1);
    }
    {
        auto form = OpenWithRuns();
        EXPECT_EQ(Shown(*form), changed);
        EXPECT_EQ(FirstAndLastDate(*form), sortedDates);
        const TColumnEh* date = FindColumn(List(*form)->DBGridEh1, "d_ywrq", false);
        EXPECT_EQ(date->Title()->SortMarker(), TSortMarkerEh::smDownEh);
        // A title clicked again turns the restored sort round.
        ClickTitle(*form, "d_ywrq");
        EXPECT_EQ(FirstAndLastDate(*form), "2026-06-01 … 2026-06-30");
    }

    // His first opening: the columns as built, their widths fitted to his rows.
    auto other = Session(QStringLiteral("2"));
    UseDesktop(*other, QStringLiteral("desktop-b.ini"));
    auto form = OpenWithRuns();
    EXPECT_EQ(Titles(Shown(*form)), Titles(DefaultShown()));
    EXPECT_EQ(FindColumn(List(*form)->DBGridEh1, "d_ywrq", false)->Title()->SortMarker(),
              TSortMarkerEh::smNoneEh);
}

// A user without a stored layout: the widths fit the titles and the rows in view (the window
// opens on his default selection), within bounds, and the step column takes the rest of the
// grid. That is no change of his: nothing is stored for it.
TEST_P(TLayoutKeptTest, AFirstOpeningFitsTheColumnsToTheRowsInViewAndTheStepTakesTheRest)
{
    {
        auto form = OpenWithRuns();
        EXPECT_FALSE(List(*form)->FitColumnsPending());
    }
    EXPECT_TRUE(StoredText().isEmpty()) << "fitted widths are no change of the user's";
    {
        auto form = OpenWithRuns(1600);
        TqmPXLMFrame* list = List(*form);
        ASSERT_NE(list, nullptr);
        QCoreApplication::processEvents();
        EXPECT_FALSE(list->FitColumnsPending());
        TDBGridEh* grid = list->DBGridEh1;
        const int ppi = ScreenPixelsPerInch();
        const int rows = std::min(list->DataSet()->RecordCount(),
                                  grid->viewport()->height() / grid->RowHeight());
        int total = 0;
        int step = -1;
        for (int c = 0; c < grid->ColumnCount(); ++c) {
            if (!grid->Column(c)->Visible())
                continue;
            total += grid->columnWidth(c);
            const QString field = grid->Column(c)->FieldName();
            if (field == QLatin1String("vc_zxbz")) {
                step = c;
                continue;
            }
            EXPECT_GE(grid->columnWidth(c), TqmPXLMFrame::FitMinWidth * ppi / 96) << field.toStdString();
            EXPECT_LE(grid->columnWidth(c), TqmPXLMFrame::FitMaxWidth * ppi / 96) << field.toStdString();
            for (int recNo = 1; recNo <= rows; ++recNo)
                EXPECT_EQ(list->CutCellText(recNo, c), QString())
                    << field.toStdString() << " cut in row " << recNo;
            // A code no row in view shows yet (重做's 已请求重做 comes with a later feed) fits too,
            // in the weight it is painted in.
            const TColumnEh* column = grid->Column(c);
            const int codes = std::min(column->PickList().size(), column->KeyList().size());
            for (int k = 0; k < codes; ++k) {
                QFont font = grid->font();
                font.setBold(column->KeyStyle(k) && column->KeyStyle(k)->Bold);
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(column->PickList()[k]),
                          grid->columnWidth(c) - 4)
                    << field.toStdString() << " cuts " << column->PickList()[k].toStdString();
            }
        }
        ASSERT_GE(step, 0);
        const int rest = grid->viewport()->width() - (total - grid->columnWidth(step));
        EXPECT_GT(rest, 150 * ppi / 96) << "a window wide enough for the rest";
        EXPECT_EQ(grid->columnWidth(step), rest) << "the step column takes the rest";
    }
}

TEST_P(TLayoutKeptTest, DefaultColumnsFromThePopupComeBackAtOnceAndAreWhatIsStored)
{
    QStringList changed;
    {
        auto form = OpenWithRuns();
        ChangeColumns(*form);
        changed = Shown(*form);
    }
    auto form = OpenWithRuns();
    ASSERT_EQ(Shown(*form), changed);
    TqmPXLMFrame* list = List(*form);
    const QVariant current = list->GetNodeID();

    // The popup menu as the user opens it over a row: 恢复默认列 right after 显示.
    TDBGridEh* grid = list->DBGridEh1;
    const QPoint at = grid->visualRect(grid->model()->index(2, 5)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    QMenu* menu = list->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            items << a->text();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.mid(items.size() - 2), QStringList({"显示", "恢复默认列"}));
    menu->close();
    list->acDefaultColumns->trigger();

    EXPECT_EQ(Shown(*form), DefaultShown());
    EXPECT_EQ(FindColumn(grid, "d_ywrq", false)->Title()->SortMarker(), TSortMarkerEh::smNoneEh);
    EXPECT_EQ(list->GetNodeID(), current);
    // Stored already, before the window goes: the defaults, unsorted.
    TColumnLayoutState stored;
    ASSERT_TRUE(TWindowLayoutStore::ListColumns(
        TWindowLayoutStore::FromText(StoredText()).value("lists").toObject().value("凭证巡检"), 96,
        stored));
    EXPECT_EQ(stored.SortField, QString());
    QStringList fields;
    for (const TColumnLayoutEntry& c : stored.Columns)
        fields << QStringLiteral("%1 %2 %3").arg(c.FieldName).arg(c.Width).arg(c.Visible);
    EXPECT_EQ(fields, QStringList({"l_ztbh 80 1", "vc_name 120 1", "l_zzfs 80 1", "d_ywrq 80 1",
                                   "d_kszxrq 120 1", "d_jszxrq 120 1", "l_hs 70 1", "l_zt 80 1",
                                   "l_rerun 80 1", "vc_zxbz 150 1", "vc_zzr 120 1"}));
    form.reset();

    auto desktopB = Session(QStringLiteral("1"));
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    form = OpenWithRuns();
    EXPECT_EQ(Shown(*form), DefaultShown());
}

// Stored columns written by another version of the list (columns it had and this one has not,
// columns it lacked), by hand, or damaged: the window opens with every column it has, at widths
// a screen can show, at least one of them shown.
TEST_P(TLayoutKeptTest, ForeignOrDamagedStoredColumnsNeverBreakTheWindow)
{
    struct TCase
    {
        const char* name;
        const char* list; // the JSON value of the list's entry
        QStringList shown;
    } cases[] = {
        {"not a list entry", "\"v1;col=vc_zzr,120,1\"", DefaultShown()},
        {"columns not text", "{\"columns\":42}", DefaultShown()},
        {"columns not a layout", "{\"columns\":\"<xml/>\"}", DefaultShown()},
        {"a damaged width", "{\"columns\":\"v1;col=vc_name,wide,1\"}", DefaultShown()},
        {"unknown and missing columns",
         "{\"columns\":\"v1;sort=vc_gone,asc;col=vc_gone,90,1;col=vc_zzr,100,1;"
         "col=l_ztbh,60,1\"}",
         {"做账人 100", "账套名称 120", "做账方式 80", "业务日期 80", "开始执行时间 120",
          "最后执行时间 120", "耗时 70", "状态 80", "重做 80", "执行步骤 150", "账套编号 60"}},
        {"widths no screen shows",
         "{\"columns\":\"v1;col=l_ztbh,2000000000,1;col=vc_name,-5,1;col=l_zzfs,0,1\"}",
         DefaultShown()},
        {"every column hidden",
         "{\"columns\":\"v1;col=l_ztbh,80,0;col=vc_name,120,0;col=l_zzfs,80,0;col=d_ywrq,80,0;"
         "col=d_kszxrq,120,0;col=d_jszxrq,120,0;col=l_hs,70,0;col=l_zt,80,0;col=l_rerun,80,0;"
         "col=vc_zxbz,150,0;col=vc_zzr,120,0\"}",
         {"账套编号 80"}},
        {"measured on a screen twice as dense",
         "{\"columns\":\"v1;col=vc_name,400,1\",\"ppi\":192}",
         {"账套编号 80", "账套名称 200", "做账方式 80", "业务日期 80", "开始执行时间 120",
          "最后执行时间 120", "耗时 70", "状态 80", "重做 80", "执行步骤 150", "做账人 120"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Store(QStringLiteral("{\"version\":1,\"lists\":{\"凭证巡检\":%1}}")
                  .arg(QString::fromUtf8(c.list)));
        auto form = OpenWithRuns();
        ASSERT_NE(List(*form), nullptr);
        EXPECT_EQ(Shown(*form), c.shown);
        EXPECT_GT(FirstAndLastDate(*form).size(), 10); // rows shown
    }
}

TEST_P(TLayoutKeptTest, TheServerCopyWinsAndTheIniFileServesWithoutOne)
{
    // A desktop's ini file with columns of its own, as an earlier version kept them there.
    WriteIniValue(IniFilename(), kSection, TListFrameColumnLayout::IniKey,
                  QStringLiteral("v1;col=vc_zzr,90,1;col=l_ztbh,80,1"));
    {
        auto form = OpenWithRuns();
        EXPECT_EQ(Shown(*form).value(0), "做账人 90");
    }
    // The first window stored them on the server; there they win over the ini file's.
    WriteIniValue(IniFilename(), kSection, TListFrameColumnLayout::IniKey,
                  QStringLiteral("v1;col=l_zt,100,1;col=l_ztbh,80,1"));
    Store(QStringLiteral("{\"version\":1,\"lists\":{\"凭证巡检\":{\"columns\":"
                         "\"v1;col=vc_zxbz,110,1;col=l_ztbh,80,1\",\"ppi\":96}}}"));
    auto form = OpenWithRuns();
    EXPECT_EQ(Shown(*form).value(0), "执行步骤 110");
}

PXLM_WINDOW_BACKENDS(TLayoutKeptTest);

TEST(WindowPlacement, APlaceIsFittedToTheScreensOfTheDesktopItOpensOn)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(800, 400);
    struct TCase
    {
        const char* name;
        QRect stored;
        QRect fitted;
    } cases[] = {
        {"on the first screen", {100, 50, 1000, 600}, {100, 50, 1000, 600}},
        {"mostly on the second screen", {2000, 10, 1000, 600}, {2000, 10, 1000, 600}},
        {"across the edge: onto the screen holding most",
         {1500, 10, 1000, 600},
         {1920, 10, 1000, 600}},
        {"on a screen that is gone", {5000, 3000, 1000, 600}, {920, 440, 1000, 600}},
        {"above the top", {100, -500, 1000, 600}, {100, 0, 1000, 600}},
        {"larger than the screen", {0, 0, 2500, 1400}, {0, 0, 1920, 1040}},
        {"below the minimum", {10, 10, 300, 200}, {10, 10, 800, 400}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(windowplacement::Fit(c.stored, minimum, screens), c.fitted) << c.name;
}

} // namespace
