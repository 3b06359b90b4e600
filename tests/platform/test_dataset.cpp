// Data set over a record set: navigation, fields, locate, bookmarks, sort and filter, and the
// notifications a grid model follows.
#include "dataset.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// l_id 1..n, l_ztbh cycling 10/20/30, vc_name "Name<i>", n_je = i / 1,000,000 at scale 6.
std::shared_ptr<TRecordset> Rows(int n)
{
    TRecordsetBuilder b;
    b.AddField("L_ID", TFieldType::Integer);
    b.AddField("L_ZTBH", TFieldType::Integer);
    b.AddField("VC_NAME", TFieldType::String);
    b.AddField("N_JE", TFieldType::Decimal, 6);
    for (int i = 1; i <= n; ++i) {
        b.AppendRow();
        b.SetInt(0, i);
        // Six rows hold each L_ZTBH value twice: 10 for ids 1 and 4, 20 for 2 and 5, 30 for 3 and
        // 6.
        b.SetInt(1, 10 * (1 + (i - 1) % 3));
        b.SetText(2, QStringLiteral("Name%1").arg(i));
        // The raw integer is the value times 10^6 because the field has scale 6, so row 2 stores 2
        // and reads as 0.000002.
        b.SetDecimalRaw(3, i);
    }
    return b.Finish();
}

// Counts the three signals from its construction on. What the data set sent before is not seen,
// and Clear() makes the next counts belong to one step only.
struct Spies
{
    explicit Spies(TDataSet& ds)
        : Reset(&ds, &TDataSet::reset), Current(&ds, &TDataSet::currentChanged),
          Data(&ds, &TDataSet::dataChanged)
    {
    }
    void Clear()
    {
        Reset.clear();
        Current.clear();
        Data.clear();
    }
    QSignalSpy Reset, Current, Data;
};

} // namespace

TEST(DataSet, NavigatesWithOneBasedRecordNumbers)
{
    TDataSet ds(Rows(5));
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.IsADODataSet());
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());

    std::vector<qint64> ids;
    // Next() on the last row raises Eof but does not leave the row, so the loop collects five ids
    // and RecNo stays 5.
    for (ds.First(); !ds.Eof(); ds.Next())
        ids.push_back(ds.FieldByName("l_id").AsInteger());
    EXPECT_EQ(ids, (std::vector<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ds.RecNo(), 5); // stays on the last row

    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("L_ID").Value().toLongLong(), 3);
    // A record number past the end is clamped, not refused: 99 becomes 5. MoveBy(-10) from row 4
    // likewise stops at 1 and raises Bof.
    ds.SetRecNo(99);
    EXPECT_EQ(ds.RecNo(), 5);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 4);
    ds.MoveBy(-10);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());

    ds.Close();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.FieldByName("l_id").IsNull());
}

TEST(DataSet, OpenWithoutRowsIsEmpty)
{
    // Without a record set Open() still activates the data set. Eof holds at once, so a
    // First/Eof/Next loop has no pass.
    TDataSet ds;
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_FALSE(ds.Locate("l_id", 1));
    EXPECT_FALSE(ds.FieldByName("l_id").IsValid());
}

TEST(DataSet, FieldsGiveNameTypeValueAndText)
{
    TDataSet ds(Rows(3));
    ds.Open();
    ds.SetRecNo(2);
    // The field object reads the data set's state at each call: the same je answers Float after
    // SetDecimalsAsFloat, while ColumnType() keeps telling the stored type.
    const TField je = ds.FieldByName("n_je");
    ASSERT_TRUE(je.IsValid());
    EXPECT_EQ(je.FieldName(), QStringLiteral("N_JE"));
    EXPECT_EQ(je.DataType(), TFieldType::Decimal);
    EXPECT_EQ(je.Scale(), 6);
    EXPECT_DOUBLE_EQ(je.Value().toDouble(), 0.000002);
    EXPECT_EQ(je.FullValue().toString(), QStringLiteral("0.000002"));
    EXPECT_EQ(je.DisplayText(), QStringLiteral("0.000002"));
    ds.SetDecimalsAsFloat(true);
    EXPECT_EQ(je.DataType(), TFieldType::Float);
    EXPECT_EQ(je.ColumnType(), TFieldType::Decimal);
    EXPECT_EQ(ds.FieldCount(), 4);
    EXPECT_EQ(ds.Fields(2).AsString(), QStringLiteral("Name2"));
    EXPECT_EQ(ds.FieldNames(), (QStringList{"L_ID", "L_ZTBH", "VC_NAME", "N_JE"}));
    EXPECT_FALSE(ds.FieldByName("missing").IsValid());
    EXPECT_FALSE(ds.FieldByName("missing").Value().isValid());
}

TEST(DataSet, LocatesByOneAndTwoFieldsIgnoringCaseWhenAsked)
{
    TDataSet ds(Rows(9));
    ds.Open();
    EXPECT_TRUE(ds.Locate("l_id", 7));
    EXPECT_EQ(ds.RecNo(), 7);
    // A failed Locate leaves the cursor where it was, on row 7.
    EXPECT_FALSE(ds.Locate("l_id", 70));
    EXPECT_EQ(ds.RecNo(), 7);
    EXPECT_FALSE(ds.Locate("vc_name", QStringLiteral("NAME4")));
    EXPECT_TRUE(ds.Locate("vc_name", QStringLiteral("NAME4"), loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 4);
    // Names split at the semicolon pair with the values by position. Row 9 has 10 * (1 + 8 % 3) =
    // 30, so it matches; with 20 below, no single row satisfies both values.
    EXPECT_TRUE(
        ds.Locate("L_ZTBH;VC_NAME", QVariantList{30, QStringLiteral("name9")}, loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 9);
    EXPECT_FALSE(ds.Locate(QStringList{"l_ztbh", "vc_name"}, {20, QStringLiteral("name9")},
                           loCaseInsensitive));
    // A partial key matches the start of the text, so "name" fits all nine rows and the first one
    // wins.
    EXPECT_TRUE(ds.Locate("vc_name", QStringLiteral("name"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Locate("n_je", QStringLiteral("0.000005")));
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_FALSE(ds.Locate("nope", 1));
}

TEST(DataSet, ManyLocatesFindEveryKey)
{
    // Each of 20,000 keys is found once through the index; a scan per key would crawl.
    const int n = 20000;
    TDataSet ds(Rows(n));
    ds.Open();
    // Descending order puts id i at n + 1 - i, so id 1 is found at 20000. Locate thus has to
    // answer in view positions, not storage rows.
    ds.SetSort("l_id desc");
    for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(ds.Locate("l_id", i));
        ASSERT_EQ(ds.RecNo(), n + 1 - i);
    }
}

TEST(DataSet, BookmarksStayOnTheirRowAcrossSortAndFilter)
{
    TDataSet ds(Rows(6));
    ds.Open();
    ds.SetRecNo(2);
    const TBookmark mark = ds.GetBookmark();
    ASSERT_FALSE(mark.IsNull());
    ASSERT_TRUE(ds.SetSort("l_id DESC"));
    ds.First();
    // The bookmark names the row, not its position: id 2 moved from position 2 to 6 - 2 + 1 = 5.
    EXPECT_TRUE(ds.GotoBookmark(mark));
    EXPECT_EQ(ds.FieldByName("l_id").AsInteger(), 2);
    EXPECT_EQ(ds.RecNo(), 5);

    // Id 2 has L_ZTBH 20, so this filter hides it. The mark is invalid only while its row is
    // hidden and works again once the filter is cleared.
    ASSERT_TRUE(ds.SetFilter("l_ztbh = 30"));
    EXPECT_FALSE(ds.BookmarkValid(mark));
    EXPECT_FALSE(ds.GotoBookmark(mark));
    ASSERT_TRUE(ds.SetFilter(""));
    EXPECT_TRUE(ds.GotoBookmark(mark));

    // Equal contents are not enough: a bookmark belongs to the rows it was taken from.
    TDataSet other(Rows(6));
    other.Open();
    EXPECT_FALSE(other.BookmarkValid(mark));
}

TEST(DataSet, SortAndFilterWorkOnTheRecordsetView)
{
    TDataSet ds(Rows(6));
    ds.Open();
    // The view becomes ids 3, 6, 2, 5, 1, 4. The cursor goes with id 1 to position 5, and First()
    // then reaches id 3.
    ASSERT_TRUE(ds.SetSort("l_ztbh desc, l_id"));
    EXPECT_EQ(ds.Recordset()->Sort(), QStringLiteral("l_ztbh desc, l_id"));
    EXPECT_EQ(ds.FieldByName("l_id").AsInteger(), 1); // the cursor stayed on its row
    ds.First();
    EXPECT_EQ(ds.FieldByName("l_id").AsInteger(), 3);
    QString error;
    EXPECT_FALSE(ds.SetFilter("l_ztbh ==", &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(ds.SetFilter("l_ztbh = 20"));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.RowOfRecNo(1), 1); // storage row of id 2
}

TEST(DataSet, NotifiesResetsAndCursorMoves)
{
    TDataSet ds(Rows(5));
    Spies spy(ds);
    ds.Open();
    EXPECT_EQ(spy.Reset.count(), 1);
    EXPECT_EQ(spy.Current.count(), 1);
    spy.Clear();

    ds.Next();
    ASSERT_EQ(spy.Current.count(), 1);
    // The signal's first argument is the new one-based record number.
    EXPECT_EQ(spy.Current.at(0).at(0).toInt(), 2);
    ds.SetRecNo(2); // no move, no signal
    EXPECT_EQ(spy.Current.count(), 1);
    EXPECT_EQ(spy.Reset.count(), 0);

    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the braced list has no common element type to loop over.
    for (auto change :
         {+[](TDataSet& d) { d.SetSort("l_id desc"); },
          +[](TDataSet& d) { d.SetFilter("l_ztbh = 10"); },
          +[](TDataSet& d) { d.SetRecordset(Rows(2)); }, +[](TDataSet& d) { d.Close(); }}) {
        spy.Clear();
        change(ds);
        EXPECT_EQ(spy.Reset.count(), 1);
    }
    spy.Clear();
    ds.NotifyDataChanged();
    EXPECT_EQ(spy.Data.count(), 1);
}

TEST(DataSet, DisabledControlsNestAndReportOnceAtTheEnd)
{
    TDataSet ds(Rows(5));
    ds.Open();
    Spies spy(ds);
    // Disabling is counted: two calls need two EnableControls(), and the first of them reports
    // nothing.
    ds.DisableControls();
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.Last();
    ds.SetSort("l_id desc");
    ds.SetRecNo(3);
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_EQ(spy.Reset.count() + spy.Current.count(), 0);
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(spy.Reset.count(), 1);
    // The one report carries the final position 3, not the stops at the last row or after the
    // sort.
    ASSERT_EQ(spy.Current.count(), 1);
    EXPECT_EQ(spy.Current.at(0).at(0).toInt(), 3);

    // Moves only: one currentChanged, no reset; nothing at all when the cursor came back.
    spy.Clear();
    ds.DisableControls();
    ds.Next();
    ds.Next();
    ds.EnableControls();
    EXPECT_EQ(spy.Reset.count(), 0);
    EXPECT_EQ(spy.Current.count(), 1);
    spy.Clear();
    // The cursor starts at 5, goes to 1 and returns to 5, so the position at the end equals the
    // one at the start.
    ds.DisableControls();
    ds.First();
    ds.SetRecNo(5);
    ds.EnableControls();
    EXPECT_EQ(spy.Current.count(), 0);
    ds.EnableControls(); // one too many does no harm
    EXPECT_FALSE(ds.ControlsDisabled());
}
