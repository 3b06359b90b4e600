// The column layout on its own, over a grid without a frame or a window: the layout as text and
// back, applying a layout (order among the columns it names, widths, hidden columns, the sort and
// the rows it puts in view), the defaults, the ini, and a sort restored before the first refresh.
#include "columnspec.h"
#include "listframe2fixture.h"
#include "listframecolumnlayout.h"
#include "qmini.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A bare grid over five runs with the columns "_Select", L_ID, VC_NAME, L_ZZFS, D_YWRQ.
struct TBareGrid
{
    TDataSet ds;
    TDataSource source;
    TDBGridEh grid;
    TListFrameColumnLayout layout{&grid};

    TBareGrid()
    {
        std::vector<TListRow> rows = ListRows(5);
        const char* names[] = {"b", "d", "a", "e", "c"};
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].name = QString::fromLatin1(names[i]);
        // The columns code makes, as a list frame's owner makes them.
        grid.SetColumnsState(TColumnsStateEh::csCustomized);
        for (const char* field : {"_Select", "L_ID", "VC_NAME", "L_ZZFS", "D_YWRQ"})
            FindColumn(&grid, QString::fromLatin1(field), true)->SetWidth(50);
        ds.SetRecordset(MakeListRecordset(rows));
        ds.Open();
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
    }
    QStringList Order() const
    {
        QStringList names;
        for (int i = 0; i < grid.ColumnCount(); ++i)
            names << grid.Column(i)->FieldName();
        return names;
    }
    // Ids in view order, as the grid shows them.
    QList<qint64> Ids()
    {
        QList<qint64> ids;
        const int col = ds.Recordset()->FieldIndex("L_ID");
        for (int r = 1; r <= ds.RecordCount(); ++r)
            ids << ds.Recordset()->IntAt(ds.RowOfRecNo(r), col);
        return ids;
    }
    TColumnEh* Col(const char* field) { return FindColumn(&grid, field, false); }
};

TEST(ColumnLayoutText, RoundTripsAnyFieldNameAndRejectsWhatIsNotALayout)
{
    TColumnLayoutState state;
    state.Columns = {{"L_ID", 80, true}, {"名称;a,b=c%", 120, false}, {"D_YWRQ", 0, true}};
    state.SortField = "名称;a,b=c%";
    state.SortAscending = false;
    TColumnLayoutState read;
    ASSERT_TRUE(TColumnLayoutState::FromText(state.ToText(), read)) << state.ToText().toStdString();
    EXPECT_EQ(read, state);
    EXPECT_FALSE(state.ToText().contains(QLatin1Char('\n')));

    // Items of a kind this version does not know are skipped.
    ASSERT_TRUE(TColumnLayoutState::FromText("v1;col=A,10,1;zoom=2", read));
    EXPECT_EQ(read.Columns.size(), 1);

    const char* bad[] = {"",
                         "v2;col=A,10,1",
                         "col=A,10,1",
                         "v1;col=A,ten,1",
                         "v1;col=A,10",
                         "v1;col=A,10,yes",
                         "v1;col=,10,1",
                         "v1;col=%ZZ,10,1",
                         "v1;sort=A,up",
                         "v1;sort=A"};
    const TColumnLayoutState before = read;
    for (const char* text : bad) {
        EXPECT_FALSE(TColumnLayoutState::FromText(QString::fromLatin1(text), read)) << text;
        EXPECT_EQ(read, before) << text;
    }
}

TEST(ColumnLayout, ApplyOrdersTheNamedColumnsInTheirPlacesSizesHidesAndSortsTheRows)
{
    TBareGrid g;
    TColumnLayoutState state;
    // The state knows neither "_Select" nor L_ZZFS, and names a column the grid lacks.
    state.Columns = {{"d_ywrq", 90, true}, {"GONE", 10, true}, {"VC_NAME", 140, false},
                     {"L_ID", 0, true}};
    state.SortField = "VC_NAME";
    state.SortAscending = false;
    g.layout.Apply(state);

    // Named columns held places 1, 2 and 4; the others stay at 0 and 3.
    EXPECT_EQ(g.Order(), QStringList({"_Select", "D_YWRQ", "VC_NAME", "L_ZZFS", "L_ID"}));
    EXPECT_EQ(g.Col("D_YWRQ")->Width(), 90);
    EXPECT_EQ(g.Col("VC_NAME")->Width(), 140);
    EXPECT_EQ(g.Col("L_ID")->Width(), 50); // no width: kept
    EXPECT_FALSE(g.Col("VC_NAME")->Visible());
    EXPECT_TRUE(g.Col("L_ZZFS")->Visible());
    EXPECT_EQ(g.ds.Sort(), "VC_NAME DESC");
    EXPECT_EQ(g.Col("VC_NAME")->Title()->SortMarker(), TSortMarkerEh::smDownEh);
    EXPECT_EQ(g.Ids(), QList<qint64>({4, 2, 5, 1, 3})); // e d c b a

    // What was applied is what is captured.
    const TColumnLayoutState captured = g.layout.Capture();
    EXPECT_EQ(captured.SortField, "VC_NAME");
    EXPECT_FALSE(captured.SortAscending);
    EXPECT_EQ(captured.Columns.value(2), (TColumnLayoutEntry{"VC_NAME", 140, false}));

    // A later title click on another column starts ascending and moves the marker.
    TListFrameColumnLayout::SortGridByField(&g.grid, "L_ID");
    EXPECT_EQ(g.layout.Capture().SortField, "L_ID");
    EXPECT_TRUE(g.layout.Capture().SortAscending);
}

TEST(ColumnLayout, TheLastVisibleColumnStaysWhateverHidesIt)
{
    TBareGrid g;
    for (int i = 1; i < g.grid.ColumnCount(); ++i)
        EXPECT_TRUE(g.layout.SetColumnVisible(i, false));
    EXPECT_FALSE(g.layout.SetColumnVisible(0, false));
    EXPECT_EQ(g.grid.VisibleColumnCount(), 1);
    EXPECT_FALSE(g.layout.SetColumnVisible(99, true));

    TBareGrid h;
    TColumnLayoutState state;
    for (const char* f : {"VC_NAME", "_Select", "L_ID", "L_ZZFS", "D_YWRQ"})
        state.Columns << TColumnLayoutEntry{f, 0, false};
    h.layout.Apply(state);
    EXPECT_EQ(h.grid.VisibleColumnCount(), 1);
    EXPECT_TRUE(h.Col("VC_NAME")->Visible()); // the first one the state names
}

TEST(ColumnLayout, RestoreDefaultsUndoesOrderWidthsHiddenColumnsAndTheSort)
{
    TBareGrid g;
    EXPECT_FALSE(g.layout.RestoreDefaults());
    g.layout.MarkDefaults();
    const TColumnLayoutState defaults = g.layout.Capture();
    const QList<qint64> rows = g.Ids();

    g.grid.MoveColumn(4, 1);
    g.Col("L_ID")->SetWidth(200);
    g.layout.SetColumnVisible(2, false);
    TListFrameColumnLayout::SortGridByField(&g.grid, "VC_NAME");
    ASSERT_NE(g.Ids(), rows);

    EXPECT_TRUE(g.layout.RestoreDefaults());
    EXPECT_EQ(g.layout.Capture(), defaults);
    EXPECT_EQ(g.ds.Sort(), "");
    EXPECT_EQ(g.Ids(), rows);
}

TEST(ColumnLayout, SavedToTheIniItComesBackInAnotherGrid)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("host.ini");
    TBareGrid g;
    g.grid.MoveColumn(2, 4);
    g.Col("L_ZZFS")->SetVisible(false);
    g.Col("D_YWRQ")->SetWidth(77);
    TListFrameColumnLayout::SortGridByField(&g.grid, "D_YWRQ");
    TListFrameColumnLayout::SortGridByField(&g.grid, "D_YWRQ");
    ASSERT_TRUE(g.layout.SaveToIni(file, "运行监控"));
    ASSERT_TRUE(WriteIniValue(file, "运行监控", "AutoRefresh", true)); // a neighbour key

    TBareGrid h;
    EXPECT_TRUE(h.layout.RestoreFromIni(file, "运行监控"));
    EXPECT_EQ(h.layout.Capture(), g.layout.Capture());
    EXPECT_EQ(h.Ids(), QList<qint64>({5, 4, 3, 2, 1}));

    // A missing or garbled entry leaves the layout as it is.
    TBareGrid k;
    const TColumnLayoutState before = k.layout.Capture();
    EXPECT_FALSE(k.layout.RestoreFromIni(file, "其他"));
    ASSERT_TRUE(WriteIniValue(file, "运行监控", TListFrameColumnLayout::IniKey, "v1;col=A"));
    EXPECT_FALSE(k.layout.RestoreFromIni(file, "运行监控"));
    EXPECT_EQ(k.layout.Capture(), before);

    // A file that cannot be written says so.
    QFile blocker(dir.filePath("notadir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(g.layout.SaveToIni(dir.filePath("notadir/host.ini"), "运行监控"));
}

TEST(ColumnLayout, ASortAppliedBeforeTheFirstRefreshSortsTheRowsItLoads)
{
    TListOwner o;
    o.frame.SetSortEnabled(true);
    for (const char* f : {"L_ID", "VC_NAME", "L_ZZFS", "D_YWRQ", "D_KSZXRQ"})
        o.frame.FindColumn(f, true);
    TColumnLayoutState state = o.frame.ColumnLayout().Capture();
    state.SortField = "D_YWRQ";
    state.SortAscending = false;
    o.frame.ColumnLayout().Apply(state);
    o.Load(ListRows(4));
    EXPECT_EQ(o.ds.Sort(), "D_YWRQ DESC");
    const int id = o.ds.Recordset()->FieldIndex("L_ID");
    EXPECT_EQ(o.ds.Recordset()->IntAt(o.ds.RowOfRecNo(1), id), 4); // the first row in view
    // Once loaded the pending sort is gone: the data set's own sort is kept from then on.
    o.ds.SetSort("VC_NAME ASC");
    o.frame.RefreshList();
    EXPECT_EQ(o.ds.Sort(), "VC_NAME ASC");
}

} // namespace
