// Record set: fields, cursor, sort, filter, clone, locate through the hash index.
#include "recordset.h"

#include <gtest/gtest.h>

namespace {

// Six runs; ids in storage order 1..6, with a null date and a null name among them.
std::shared_ptr<TRecordset> Runs()
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int ztbh = b.AddField("L_ZTBH", TFieldType::Integer);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int ywrq = b.AddField("D_YWRQ", TFieldType::Date);
    const int je = b.AddField("N_JE", TFieldType::Decimal, 6);
    // A null name pointer and an invalid QDate stand for null cells; amounts are given as text so
    // that no digit passes through a double.
    struct Row
    {
        qint64 id, ztbh;
        const char16_t* name;
        QDate date;
        const char* je;
    };
    const Row rows[] = {
        {1, 10, u"甲基金", QDate(2024, 3, 2), "1.5"},
        {2, 20, u"Alpha", QDate(2024, 3, 1), "2.123456"},
        {3, 10, nullptr, QDate(2024, 3, 2), "-0.000001"},
        {4, 30, u"alpha", QDate(), "0"},
        {5, 20, u"Beta", QDate(2024, 3, 3), "10"},
        {6, 10, u"甲基金", QDate(2024, 3, 1), "3"},
    };
    for (const Row& r : rows) {
        b.AppendRow();
        b.SetInt(id, r.id);
        b.SetInt(ztbh, r.ztbh);
        // AppendRow() starts a row with null cells, so leaving out SetText keeps the name of id 3
        // null.
        if (r.name)
            b.SetText(name, QStringView(r.name));
        b.SetDate(ywrq, r.date);
        // At scale 6 the text "2.123456" becomes the integer 2123456 and "-0.000001" becomes -1.
        EXPECT_TRUE(b.SetDecimalText(je, r.je));
    }
    return b.Finish();
}

// The ids of the view, in order.
std::vector<qint64> Ids(const TRecordset& rs)
{
    // Positions in the view start at 1, and RowAt() turns each into a zero-based storage row. The
    // cursor is not used, so calling this does not disturb a test of the position.
    std::vector<qint64> ids;
    for (int p = 1; p <= rs.RecordCount(); ++p)
        ids.push_back(rs.IntAt(rs.RowAt(p), 0));
    return ids;
}

} // namespace

TEST(Recordset, FieldsByNameIgnoreCaseAndValuesKeepTheirTypes)
{
    auto rs = Runs();
    EXPECT_EQ(rs->FieldCount(), 5);
    EXPECT_EQ(rs->FieldIndex("l_ztbh"), 1);
    EXPECT_EQ(rs->FieldIndex(QStringLiteral("Vc_Name")), 2);
    EXPECT_EQ(rs->FieldIndexUtf8("d_YWRQ"), 3);
    EXPECT_EQ(rs->FieldIndex("nope"), -1);
    EXPECT_EQ(rs->FieldScale(4), 6);

    ASSERT_EQ(rs->AbsolutePosition(), 1);
    // Integers come as 64-bit values and decimals as double; FullValue() gives the decimal with
    // all its digits.
    EXPECT_EQ(rs->Value(0).typeId(), QMetaType::LongLong);
    EXPECT_EQ(rs->Value(0).toLongLong(), 1);
    EXPECT_EQ(rs->Value(2).toString(), QStringLiteral("甲基金"));
    EXPECT_EQ(rs->Value(3).toDate(), QDate(2024, 3, 2));
    EXPECT_EQ(rs->Value(4).typeId(), QMetaType::Double);
    rs->SetAbsolutePosition(2);
    EXPECT_DOUBLE_EQ(rs->Value(4).toDouble(), 2.123456);
    EXPECT_EQ(rs->FullValue(4).toString(), QStringLiteral("2.123456"));
    rs->SetAbsolutePosition(3);
    EXPECT_TRUE(rs->IsNull(2));
    // A null cell gives an invalid QVariant, not an empty text, so the two can be told apart.
    EXPECT_FALSE(rs->Value(2).isValid());
    EXPECT_EQ(rs->FullValue(4).toString(), QStringLiteral("-0.000001"));
    rs->SetAbsolutePosition(4);
    EXPECT_FALSE(rs->Value(3).isValid());
}

TEST(Recordset, CursorWalksAndStopsAtTheEnds)
{
    auto rs = Runs();
    std::vector<qint64> seen;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        seen.push_back(rs->Value(0).toLongLong());
    EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
    // Here Eof lies behind the last row: the position is 0 and there is no value until
    // MovePrevious() returns to row 6.
    EXPECT_EQ(rs->AbsolutePosition(), 0);
    EXPECT_FALSE(rs->Value(0).isValid());
    rs->MovePrevious();
    EXPECT_EQ(rs->AbsolutePosition(), 6);
    // A position out of range returns false but still moves the cursor: 0 leaves it before the
    // first row, 7 behind the last.
    EXPECT_FALSE(rs->SetAbsolutePosition(0));
    EXPECT_TRUE(rs->Bof());
    EXPECT_FALSE(rs->SetAbsolutePosition(7));
    EXPECT_TRUE(rs->Eof());

    TRecordset empty;
    EXPECT_TRUE(empty.Bof());
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.RecordCount(), 0);
}

TEST(Recordset, SortsStablyByOneOrSeveralKeysWithNullsFirstAscending)
{
    struct Case
    {
        const char* sort;
        std::vector<qint64> ids;
    };
    // By date, id 4 comes first because its date is null, then 2 and 6 of 1 March in storage
    // order. DESC turns the keys round but not the ties: 5, then 1 before 3, then 2 before 6, with
    // the null last. With two keys, L_ZTBH 10 gives 1 and 3 of 2 March before 6 of 1 March.
    const Case cases[] = {
        {"d_ywrq", {4, 2, 6, 1, 3, 5}},
        {"D_YWRQ DESC", {5, 1, 3, 2, 6, 4}},
        {"l_ztbh ASC, d_ywrq DESC", {1, 3, 6, 5, 2, 4}},
        {"vc_name", {3, 2, 4, 5, 1, 6}}, // text ignores case, equal texts keep storage order
        {"vc_name desc, l_id desc", {6, 1, 5, 4, 2, 3}},
        {"n_je", {3, 4, 1, 2, 6, 5}},
        {"  [L_ZTBH]  desc ", {4, 2, 5, 1, 3, 6}},
        {"", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh rows, so no earlier sort can decide the order of equal keys.
        auto rs = Runs();
        QString error;
        ASSERT_TRUE(rs->SetSort(QString::fromLatin1(c.sort), &error))
            << c.sort << error.toStdString();
        EXPECT_EQ(Ids(*rs), c.ids) << c.sort;
    }
}

TEST(Recordset, BadSortTextIsRefusedAndLeavesTheSort)
{
    auto rs = Runs();
    ASSERT_TRUE(rs->SetSort("l_id desc"));
    // An unknown field, an unknown direction, a missing key after the comma and an open bracket
    // must each refuse the whole text. The old sort stays in force, with id 6 in front.
    for (const char* bad : {"nope", "l_id sideways", "l_id,", "[l_id"}) {
        QString error;
        EXPECT_FALSE(rs->SetSort(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(rs->Sort(), QStringLiteral("l_id desc"));
        EXPECT_EQ(Ids(*rs).front(), 6);
    }
}

TEST(Recordset, SortKeepsTheCursorOnItsRow)
{
    auto rs = Runs();
    rs->SetAbsolutePosition(2); // id 2
    ASSERT_TRUE(rs->SetSort("l_id DESC"));
    EXPECT_EQ(rs->Value(0).toLongLong(), 2);
    // The position changes so that the row can stay: id 2 of six stands at 6 - 2 + 1 = 5 in
    // descending order.
    EXPECT_EQ(rs->AbsolutePosition(), 5);
}

TEST(Recordset, FiltersByExpressions)
{
    struct Case
    {
        const char16_t* filter;
        std::vector<qint64> ids;
    };
    // Text compares without case, so 'ALPHA' finds ids 2 and 4. In LIKE, % stands for any run of
    // characters and _ for exactly one. A null fails NOT LIKE as well as LIKE, while <> NULL means
    // "is not null". A literal may have fewer digits than the field: 2.123456 passes n_je >
    // 2.1234.
    const Case cases[] = {
        {u"l_ztbh = 10", {1, 3, 6}},
        {u"L_ZTBH <> 10", {2, 4, 5}},
        {u"l_id >= 5 OR l_id < 2", {1, 5, 6}},
        {u"l_ztbh = 10 AND (l_id = 1 OR l_id = 3)", {1, 3}},
        {u"vc_name = 'ALPHA'", {2, 4}},
        {u"vc_name LIKE 'a%'", {2, 4}},
        {u"vc_name LIKE '%基_'", {1, 6}},
        {u"vc_name NOT LIKE 'a%'", {1, 5, 6}}, // the null name passes no comparison
        {u"vc_name IS NULL", {3}},
        {u"vc_name <> NULL", {1, 2, 4, 5, 6}},
        {u"d_ywrq > '2024-03-01'", {1, 3, 5}},
        {u"d_ywrq = #2024-03-01#", {2, 6}},
        {u"n_je > 2.1234", {2, 5, 6}},
        {u"n_je = '2.123456'", {2}},
        {u"n_je < 0", {3}},
        {u"NOT (l_ztbh = 10)", {2, 4, 5}},
        {u"vc_name = '甲基金' and l_id > 1", {6}},
    };
    for (const Case& c : cases) {
        auto rs = Runs();
        QString error;
        const QString text = QString::fromUtf16(c.filter);
        ASSERT_TRUE(rs->SetFilter(text, &error))
            << text.toStdString() << " " << error.toStdString();
        EXPECT_EQ(Ids(*rs), c.ids) << text.toStdString();
        // RecordCount() counts the rows the filter lets through, not the stored ones.
        EXPECT_EQ(rs->RecordCount(), int(c.ids.size()));
    }
}

TEST(Recordset, BadFilterTextGivesAClearErrorAndKeepsTheFilter)
{
    auto rs = Runs();
    ASSERT_TRUE(rs->SetFilter("l_ztbh = 20"));
    // This text is well formed and names a real field; it is refused for its nesting of 200
    // brackets alone, with an error like any other bad text.
    const QString deep = QString(200, u'(') + QStringLiteral("l_id = 1") + QString(200, u')');
    // Besides broken syntax the list holds values that do not fit the field: a word for a date,
    // letters for an integer, and LIKE on a number.
    const QString bad[] = {
        QStringLiteral("nope = 1"),
        QStringLiteral("l_id = "),
        QStringLiteral("l_id = 'x"),
        QStringLiteral("(l_id = 1"),
        QStringLiteral("l_id = 1 AND"),
        QStringLiteral("l_id ~ 1"),
        QStringLiteral("d_ywrq = 'soon'"),
        QStringLiteral("l_id LIKE 'a%'"),
        QStringLiteral("l_id = 'abc'"),
        QStringLiteral("l_id = 1 l_id = 2"),
        deep,
    };
    for (const QString& text : bad) {
        QString error;
        EXPECT_FALSE(rs->SetFilter(text, &error)) << text.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Filter \""))) << error.toStdString();
        // A refused filter replaces nothing: the old text remains and still lets ids 2 and 5
        // through.
        EXPECT_EQ(rs->Filter(), QStringLiteral("l_ztbh = 20"));
        EXPECT_EQ(Ids(*rs), (std::vector<qint64>{2, 5}));
    }
    QString error;
    rs->SetFilter(QStringLiteral("nope = 1"), &error);
    EXPECT_TRUE(error.contains(QStringLiteral("unknown field \"nope\""))) << error.toStdString();
}

TEST(Recordset, FilterAndSortCombine)
{
    auto rs = Runs();
    ASSERT_TRUE(rs->SetSort("l_id desc"));
    ASSERT_TRUE(rs->SetFilter("l_ztbh = 10"));
    EXPECT_EQ(Ids(*rs), (std::vector<qint64>{6, 3, 1}));
    // SetFilter() puts the cursor on the first row, unlike SetSort(). Before it the cursor was on
    // id 1, which passes the filter as the third row, yet the position is 1.
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    // Clearing the filter leaves the sort alone, so all six rows come back in descending order.
    ASSERT_TRUE(rs->SetFilter(""));
    EXPECT_EQ(Ids(*rs), (std::vector<qint64>{6, 5, 4, 3, 2, 1}));
}

TEST(Recordset, CloneSharesRowsButHasItsOwnCursorFilterAndSort)
{
    auto rs = Runs();
    ASSERT_TRUE(rs->SetSort("l_id desc"));
    ASSERT_TRUE(rs->SetFilter("l_ztbh = 10"));
    rs->SetAbsolutePosition(2);

    auto clone = rs->Clone();
    EXPECT_TRUE(clone->IsReadOnly());
    EXPECT_TRUE(clone->SharesRowsWith(*rs));
    // The clone starts with a plain view: all six rows, no sort, cursor on the first row, although
    // the original is sorted and filtered.
    EXPECT_EQ(clone->RecordCount(), 6);
    EXPECT_EQ(clone->Sort(), QString());
    EXPECT_EQ(clone->AbsolutePosition(), 1);

    ASSERT_TRUE(clone->SetSort(rs->Sort()));
    ASSERT_TRUE(clone->SetFilter(rs->Filter()));
    // The position has to be copied last. It counts within the sorted and filtered view, and
    // SetFilter() would put it back to 1. In the view 6, 3, 1, position 2 is id 3 for both.
    clone->SetAbsolutePosition(rs->AbsolutePosition());
    EXPECT_EQ(clone->Value(0), rs->Value(0));

    clone->SetFilter("l_ztbh = 20");
    clone->MoveLast();
    EXPECT_EQ(Ids(*rs), (std::vector<qint64>{6, 3, 1}));
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    // Only the original may write; the clone refuses although it shares the rows.
    EXPECT_FALSE(clone->SetValueAt(0, 0, 99));

    // The rows are shared: a change through the original shows in the clone.
    ASSERT_TRUE(rs->SetValueAt(0, 2, QStringLiteral("改名")));
    EXPECT_EQ(clone->TextAt(0, 2), QStringLiteral("改名"));
    // A clone outlives its original.
    rs.reset();
    EXPECT_EQ(clone->TextAt(0, 2), QStringLiteral("改名"));
}

TEST(Recordset, LocatesByOneAndSeveralFields)
{
    auto rs = Runs();
    const int id = rs->FieldIndex("l_id"), ztbh = rs->FieldIndex("l_ztbh");
    const int name = rs->FieldIndex("vc_name"), date = rs->FieldIndex("d_ywrq");
    const int je = rs->FieldIndex("n_je");
    // Locate() takes field indexes, one value for each, whether to ignore case, and optionally the
    // position to start from. It returns a one-based view position, or 0 when nothing matches.
    EXPECT_EQ(rs->Locate({id}, {4}, false), 4);
    EXPECT_EQ(rs->Locate({id}, {QStringLiteral("4")}, false), 4);
    EXPECT_EQ(rs->Locate({id}, {4.0}, false), 4);
    // A key is not cut to fit the field: 4.0 equals 4, but 4.5 matches nothing instead of finding
    // id 4.
    EXPECT_EQ(rs->Locate({id}, {4.5}, false), 0);
    EXPECT_EQ(rs->Locate({id}, {99}, false), 0);
    EXPECT_EQ(rs->Locate({name}, {QStringLiteral("ALPHA")}, false), 0);
    EXPECT_EQ(rs->Locate({name}, {QStringLiteral("ALPHA")}, true), 2);
    // Ids 2 and 4 both match without case; starting at 3 passes over the first and gives 4.
    EXPECT_EQ(rs->Locate({name}, {QStringLiteral("ALPHA")}, true, 3), 4);
    // A null key finds a null cell, here the name of id 3.
    EXPECT_EQ(rs->Locate({name}, {QVariant()}, true), 3);
    EXPECT_EQ(rs->Locate({ztbh, name}, {10, QStringLiteral("甲基金")}, true, 2), 6);
    EXPECT_EQ(rs->Locate({ztbh, date}, {10, QDate(2024, 3, 1)}, false), 6);
    EXPECT_EQ(rs->Locate({ztbh, date}, {10, QStringLiteral("2024-03-02")}, false), 1);
    EXPECT_EQ(rs->Locate({je}, {QStringLiteral("2.123456")}, false), 2);
    EXPECT_EQ(rs->Locate({je}, {10}, false), 5);
    EXPECT_EQ(rs->Locate({id, name}, {1}, false), 0); // one value short

    // In the order of the view, and only among the rows the filter lets through.
    ASSERT_TRUE(rs->SetSort("l_id desc"));
    EXPECT_EQ(rs->Locate({ztbh}, {10}, false), 1); // id 6
    ASSERT_TRUE(rs->SetFilter("l_id < 6"));
    // The view is 5, 4, 3, 2, 1, so the first row with L_ZTBH 10 is id 3 at position 3, which is
    // storage row 2.
    EXPECT_EQ(rs->RowAt(rs->Locate({ztbh}, {10}, false)), 2); // id 3

    // A change drops the index: the new value is found, the old one no more.
    ASSERT_TRUE(rs->SetValueAt(4, id, 50));
    // FindRows() answers in zero-based storage rows: id 5, now 50, is row 4 whatever the sort.
    EXPECT_EQ(rs->FindRows({id}, {50}, false), std::vector<int>{4});
    EXPECT_TRUE(rs->FindRows({id}, {5}, false).empty());
}

TEST(Recordset, BuilderConvertsValuesAndRefusesWhatDoesNotFit)
{
    TRecordsetBuilder b;
    EXPECT_EQ(b.AddField("a", TFieldType::Integer), 0);
    // AddField() returns the new field's index, or -1 for a name already taken in any case, an
    // empty name or a scale out of range. A 64-bit integer holds every number of 18 digits but not
    // of 19.
    EXPECT_EQ(b.AddField("A", TFieldType::String), -1);
    EXPECT_EQ(b.AddField("", TFieldType::String), -1);
    EXPECT_EQ(b.AddField("d", TFieldType::Decimal, 19), -1);
    // The refused field left nothing behind, so the name "d" is still free.
    const int dec = b.AddField("d", TFieldType::Decimal, 2);
    const int dt = b.AddField("t", TFieldType::DateTime);
    const int flag = b.AddField("b", TFieldType::Boolean);
    b.AppendRow();
    EXPECT_TRUE(b.SetValue(0, QStringLiteral("42")));
    // 1.125 is exact in binary, so this is a true tie: it is stored as 113 and shown as 1.13.
    EXPECT_TRUE(b.SetValue(dec, 1.125)); // rounded to the scale, half away from zero
    EXPECT_TRUE(b.SetValue(dt, QStringLiteral("2024-02-29T23:59:58.250")));
    EXPECT_TRUE(b.SetValue(flag, QStringLiteral("true")));
    b.AppendRow();
    EXPECT_FALSE(b.SetValue(0, QStringLiteral("x")));
    EXPECT_FALSE(b.SetDecimalText(dec, "99999999999999999999"));
    EXPECT_FALSE(b.SetDecimalText(dec, "1e5"));
    b.SetText(0, u"wrong type");
    // Only the typed setter used on a field of another type is counted. The three calls above
    // report their failure by returning false and leave the count alone.
    EXPECT_EQ(b.TypeErrors(), 1);
    auto rs = b.Finish();
    EXPECT_EQ(rs->IntAt(0, 0), 42);
    EXPECT_EQ(rs->DecimalTextAt(0, dec), QStringLiteral("1.13"));
    EXPECT_EQ(rs->DateTimeAt(0, dt), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250)));
    EXPECT_TRUE(rs->BoolAt(0, flag));
    // Each refused value has to leave its cell null, with no partly converted number in row 1.
    for (int c = 0; c < rs->FieldCount(); ++c)
        EXPECT_TRUE(rs->IsNullAt(1, c));
}

TEST(Recordset, DecimalTextsRoundTrip)
{
    struct Case
    {
        const char* text;
        int scale;
        const char* shown;
    };
    // Output is filled up to the scale, and digits beyond it round half away from zero: 1.235
    // becomes 124, -1.235 becomes -124. The last text is the lowest qint64, whose positive
    // counterpart does not fit the type, so neither direction may simply negate it.
    const Case cases[] = {
        {"0", 2, "0.00"},
        {"-0.05", 2, "-0.05"},
        {".5", 1, "0.5"},
        {"12", 0, "12"},
        {"1.235", 2, "1.24"},
        {"-1.235", 2, "-1.24"},
        {"123456789.123456789", 9, "123456789.123456789"},
        {"-9223372036854775808", 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        qint64 scaled = 0;
        ASSERT_TRUE(RecordsetValues::ParseDecimal(c.text, c.scale, scaled)) << c.text;
        EXPECT_EQ(RecordsetValues::DecimalToText(scaled, c.scale), QString::fromLatin1(c.shown));
    }
    qint64 scaled = 0;
    // A sign or point needs at least one digit, a comma is no decimal point, and
    // 9223372036854775808 is one more than a qint64 holds even before scaling.
    for (const char* bad : {"", "-", ".", "1.2.3", "1,5", "9223372036854775808", "abc"})
        EXPECT_FALSE(RecordsetValues::ParseDecimal(bad, 2, scaled)) << bad;
}
