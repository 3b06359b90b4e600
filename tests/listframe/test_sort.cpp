// Sorting by title clicks: the title buttons, the sort text and the markers, the direction
// rules, the current row kept by its key, equal keys in their order, and the sort text kept
// across a refresh.
#include "listframe2fixture.h"

#include <gtest/gtest.h>

namespace {

QList<qint64> IdsInViewOrder(TListOwner& o)
{
    QList<qint64> ids;
    const TRecordset& rs = *o.ds.Recordset();
    const int id = rs.FieldIndex("L_ID");
    for (int r = 1; r <= o.ds.RecordCount(); ++r)
        ids << rs.IntAt(o.ds.RowOfRecNo(r), id);
    return ids;
}

TSortMarkerEh Marker(TListOwner& o, const char* field)
{
    return o.frame.FindColumn(field, false)->Title()->SortMarker();
}

// Rows whose dates repeat: ids 1..6 with dates 3,1,2,1,3,1 days into 2024.
std::vector<TListRow> RepeatingDates()
{
    std::vector<TListRow> rows = ListRows(6);
    const int days[] = {3, 1, 2, 1, 3, 1};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].date = QDate(2024, 1, days[i]);
    return rows;
}

TEST(Sort, TitleClicksSortAscendingThenDescendingWithTheMarkerAndKeepEqualKeysInOrder)
{
    TListOwner o;
    o.Load(RepeatingDates());
    o.frame.SetSortEnabled(true);
    EXPECT_TRUE(o.Grid()->TitleButtons());
    o.Show();
    const int date = o.frame.FindColumn("D_YWRQ", false)->Index();

    o.ClickTitle(date);
    EXPECT_EQ(o.ds.Sort(), "D_YWRQ ASC");
    EXPECT_EQ(Marker(o, "D_YWRQ"), TSortMarkerEh::smUpEh);
    EXPECT_EQ(IdsInViewOrder(o), QList<qint64>({2, 4, 6, 3, 1, 5}));

    o.ClickTitle(date);
    EXPECT_EQ(o.ds.Sort(), "D_YWRQ DESC");
    EXPECT_EQ(Marker(o, "D_YWRQ"), TSortMarkerEh::smDownEh);
    EXPECT_EQ(IdsInViewOrder(o), QList<qint64>({1, 5, 3, 2, 4, 6}));

    // Another column starts ascending, though the marked one was descending, and takes the
    // marker; back on the first column it starts ascending again.
    o.ClickTitle(o.frame.FindColumn("VC_NAME", false)->Index());
    EXPECT_EQ(o.ds.Sort(), "VC_NAME ASC");
    EXPECT_EQ(Marker(o, "VC_NAME"), TSortMarkerEh::smUpEh);
    EXPECT_EQ(Marker(o, "D_YWRQ"), TSortMarkerEh::smNoneEh);
    o.ClickTitle(o.frame.FindColumn("VC_NAME", false)->Index());
    EXPECT_EQ(o.ds.Sort(), "VC_NAME DESC");
    o.ClickTitle(date);
    EXPECT_EQ(o.ds.Sort(), "D_YWRQ ASC");
    EXPECT_EQ(IdsInViewOrder(o), QList<qint64>({2, 4, 6, 3, 1, 5}));
}

TEST(Sort, TheCurrentRowStaysCurrentByItsKey)
{
    TListOwner o;
    o.Load(RepeatingDates());
    o.frame.SetSortEnabled(true);
    o.Show();
    o.ClickCell(3, 1); // id 3
    ASSERT_EQ(o.frame.GetNodeID().toLongLong(), 3);
    o.ClickTitle(o.frame.FindColumn("D_YWRQ", false)->Index());
    EXPECT_EQ(o.frame.GetNodeID().toLongLong(), 3);
    EXPECT_EQ(o.RecNo(), 4);
    EXPECT_EQ(o.Grid()->currentIndex().row(), 3); // the grid follows
}

TEST(Sort, TheSortTextSurvivesARefresh)
{
    TListOwner o;
    o.Load(RepeatingDates());
    o.frame.SetSortEnabled(true);
    TBaseListFrame::SortGridByField(o.Grid(), "D_YWRQ");
    TBaseListFrame::SortGridByField(o.Grid(), "d_ywrq"); // names compared ignoring case
    EXPECT_EQ(o.ds.Sort(), "d_ywrq DESC");
    o.next = MakeListRecordset(RepeatingDates()); // a new record set, unsorted
    o.frame.RefreshList();
    EXPECT_EQ(o.ds.Sort(), "d_ywrq DESC");
    EXPECT_EQ(IdsInViewOrder(o), QList<qint64>({1, 5, 3, 2, 4, 6}));
    EXPECT_EQ(Marker(o, "D_YWRQ"), TSortMarkerEh::smDownEh);
}

TEST(Sort, OffTitlesAreNoButtonsAndClicksDoNotSort)
{
    TListOwner o;
    o.Load(RepeatingDates());
    o.frame.SetSortEnabled(true);
    o.frame.SetSortEnabled(false);
    EXPECT_FALSE(o.Grid()->TitleButtons());
    o.Show();
    o.ClickTitle(o.frame.FindColumn("D_YWRQ", false)->Index());
    EXPECT_EQ(o.ds.Sort(), "");
    EXPECT_EQ(Marker(o, "D_YWRQ"), TSortMarkerEh::smNoneEh);
}

TEST(Sort, ColumnsWithoutAFieldAndClosedDataSetsAreLeftAlone)
{
    TListOwner o;
    o.Load(RepeatingDates());
    o.frame.SetSortEnabled(true);
    o.frame.SetMultiSelect(true);
    o.Show();
    o.ClickTitle(0); // "_Select": clears, then selects all; sorts nothing
    o.ClickTitle(0);
    EXPECT_EQ(o.ds.Sort(), "");
    EXPECT_EQ(o.frame.Selection()->Count(), 6);
    TBaseListFrame::SortGridByField(o.Grid(), "");
    EXPECT_EQ(o.ds.Sort(), "");
    o.ds.Close();
    TBaseListFrame::SortGridByField(o.Grid(), "L_ID");
    EXPECT_EQ(o.ds.Sort(), "");
    EXPECT_EQ(Marker(o, "L_ID"), TSortMarkerEh::smNoneEh);
}

} // namespace
