// Answers to record sets and back: round trips of every type and awkward texts, and refusal of
// malformed or hostile answers.
#include "qmxml.h"

#include <gtest/gtest.h>

namespace {

// Joins the pieces without escaping them, so that the tests can pass broken markup as well as good
// rows.
QByteArray Answer(const QByteArray& fields, const QByteArray& rows)
{
    return "<Data><Fields>" + fields + "</Fields><Rows>" + rows + "</Rows></Data>";
}

// Uses EXPECT because a fatal gtest assertion needs a function that returns void. After a refused
// answer the returned pointer is null, which is why callers assert on it before using it.
std::shared_ptr<TRecordset> Read(const QByteArray& xml)
{
    std::shared_ptr<TRecordset> rs;
    QString error;
    EXPECT_TRUE(XmlToRecordSet(xml, rs, &error)) << error.toStdString();
    return rs;
}

} // namespace

TEST(XmlRecordSet, EveryTypeRoundTripsThroughTheWriter)
{
    // Holds what attribute values easily lose: markup characters, both quotes, a character outside
    // the 16-bit range and a blank at the end. A parser turns a raw tab or line break in an
    // attribute into a blank, so these survive only as character references.
    const QString awkward = QStringLiteral("A&B <c> \"q\" 'a'\ttab\nline\r\n甲乙丙 😀 end ");
    TXmlRowWriter w;
    // AddField returns the column's index, or -1 when it refuses the name. Refused fields take no
    // column, so the count read back below is 7 and not 9.
    ASSERT_EQ(w.AddField("L_ID", TFieldType::Integer), 0);
    w.AddField("F_X", TFieldType::Float);
    w.AddField("N_JE", TFieldType::Decimal, 6);
    w.AddField("VC_NAME", TFieldType::String);
    w.AddField("D_YWRQ", TFieldType::Date);
    w.AddField("D_KSZXRQ", TFieldType::DateTime);
    w.AddField("B_OK", TFieldType::Boolean);
    EXPECT_EQ(w.AddField("l_id", TFieldType::Integer), -1); // repeated ignoring case
    EXPECT_EQ(w.AddField("bad name", TFieldType::Integer), -1);

    // Values go in by position, in the order the fields were added. This row and the next take the
    // ends of the ranges, such as the smallest and largest 64-bit integers and the years 1 and
    // 9999.
    w.BeginRow();
    w.AddInt(std::numeric_limits<qint64>::min());
    w.AddFloat(0.1);
    w.AddDecimalText("-12345678901.123456");
    w.AddText(awkward);
    w.AddDate(QDate(1, 1, 1));
    w.AddDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7)));
    w.AddBool(true);
    w.EndRow();

    w.BeginRow(); // empty text versus nulls
    w.AddInt(std::numeric_limits<qint64>::max());
    w.AddFloat(-1e300);
    w.AddDecimalRaw(0);
    w.AddText(u"");
    w.AddDate(QDate(9999, 12, 31));
    w.AddDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    w.AddBool(false);
    w.EndRow();

    w.BeginRow(); // all null, values left out at the end
    w.AddNull();
    w.EndRow();
    EXPECT_EQ(w.RowCount(), 3);
    const QByteArray xml = w.Finish();

    auto rs = Read(xml);
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->RecordCount(), 3);
    ASSERT_EQ(rs->FieldCount(), 7);
    EXPECT_EQ(rs->FieldScale(2), 6);
    EXPECT_EQ(rs->IntAt(0, 0), std::numeric_limits<qint64>::min());
    // Compared exactly on purpose: the text written for 0.1 must have enough digits to read back
    // as the very same double.
    EXPECT_EQ(rs->FloatAt(0, 1), 0.1);
    // Compared as text because a double can't be relied on here: near 12 billion neighbouring
    // doubles lie about 0.000002 apart, coarser than the six decimals of this field.
    EXPECT_EQ(rs->DecimalTextAt(0, 2), QStringLiteral("-12345678901.123456"));
    EXPECT_EQ(rs->TextAt(0, 3), awkward);
    EXPECT_EQ(rs->DateAt(0, 4), QDate(1, 1, 1));
    EXPECT_EQ(rs->DateTimeAt(0, 5), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7)));
    EXPECT_TRUE(rs->BoolAt(0, 6));

    EXPECT_EQ(rs->IntAt(1, 0), std::numeric_limits<qint64>::max());
    EXPECT_EQ(rs->FloatAt(1, 1), -1e300);
    EXPECT_EQ(rs->DecimalTextAt(1, 2), QStringLiteral("0.000000"));
    EXPECT_FALSE(rs->IsNullAt(1, 3));
    EXPECT_TRUE(rs->TextAt(1, 3).isEmpty());
    EXPECT_EQ(rs->DateAt(1, 4), QDate(9999, 12, 31));
    EXPECT_EQ(rs->DateTimeAt(1, 5), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(rs->BoolAt(1, 6));
    // Only the first column was given a null; the other six became null because EndRow came before
    // they had values.
    for (int c = 0; c < 7; ++c)
        EXPECT_TRUE(rs->IsNullAt(2, c)) << c;

    // And back again: the record set writes the same document.
    EXPECT_EQ(RecordSetToXml(*rs), xml);
}

TEST(XmlRecordSet, WriterFollowsTheLayoutAndEscapesInOnePass)
{
    // The document is compared byte for byte below, so any change to line breaks, attribute order
    // or escaping in the writer shows here.
    TXmlRowWriter w;
    w.AddField("VC_NAME", TFieldType::String);
    w.AddField("N_JE", TFieldType::Decimal, 2);
    w.AddField("D_YWRQ", TFieldType::Date);
    w.BeginRow();
    w.AddTextUtf8("a&b<\"c\">\n");
    // The field's scale of 2 sets the number of decimals, so 12.5 is written as "12.50".
    w.AddDecimal(12.5);
    w.AddDate(QDate(2024, 3, 5));
    w.EndRow();
    w.BeginRow();
    // A control character and half of a surrogate pair. Each becomes one U+FFFD, the bytes EF BF
    // BD in the expected text, and the row stays readable.
    w.AddText(QString(QChar(0x01)) + QChar(0xD800)); // no XML can carry these
    w.EndRow();
    const QByteArray xml = w.Finish();
    // Only the decimal field carries a scale, and a field without a value gets no attribute, as
    // the second row shows. Escaping twice would turn "&lt;" into "&amp;lt;".
    EXPECT_EQ(xml, QByteArray("<Data>\n<Fields>\n"
                              "<F n=\"VC_NAME\" t=\"string\"/>\n"
                              "<F n=\"N_JE\" t=\"decimal\" s=\"2\"/>\n"
                              "<F n=\"D_YWRQ\" t=\"date\"/>\n"
                              "</Fields>\n<Rows>\n"
                              "<R VC_NAME=\"a&amp;b&lt;&quot;c&quot;&gt;&#10;\" N_JE=\"12.50\" "
                              "D_YWRQ=\"2024-03-05\"/>\n"
                              "<R VC_NAME=\"\xEF\xBF\xBD\xEF\xBF\xBD\"/>\n"
                              "</Rows>\n</Data>\n"));
    auto rs = Read(xml);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->TextAt(0, 0), QStringLiteral("a&b<\"c\">\n"));
}

TEST(XmlRecordSet, ReadsNamesIgnoringCaseAndAttributesInAnyOrder)
{
    // The second row swaps the attributes, writes their names in lower case and puts a plus sign
    // before the integer. The last two rows leave attributes out, which reads as null, whereas an
    // attribute present with no characters is a text and not null.
    auto rs = Read(Answer("<F n=\"L_ID\" t=\"int\"/><F n=\"VC_NAME\" t=\"string\"/>",
                          "<R L_ID=\"1\" VC_NAME=\"a\"/><R vc_name=\"b\" l_id=\"+2\"/>"
                          "<R VC_NAME=\"\"/><R/>"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->IntAt(1, 0), 2);
    EXPECT_EQ(rs->TextAt(1, 1), QStringLiteral("b"));
    EXPECT_TRUE(rs->IsNullAt(2, 0));
    EXPECT_FALSE(rs->IsNullAt(2, 1));
    EXPECT_TRUE(rs->IsNullAt(3, 1));
    EXPECT_EQ(rs->FieldIndex("vc_name"), 1);
}

TEST(XmlRecordSet, EmptyAnswerGivesNoRecordSetAndNoError)
{
    // Nothing at all, white space alone and a lone UTF-8 byte order mark all count as an empty
    // answer.
    for (const QByteArray& text :
         {QByteArray(), QByteArray(" \r\n\t"), QByteArray("\xEF\xBB\xBF")}) {
        // Starts as a real record set, so the check that it is null afterwards proves the call
        // cleared it.
        auto rs = std::make_shared<TRecordset>();
        QString error = QStringLiteral("untouched");
        EXPECT_TRUE(XmlToRecordSet(text, rs, &error));
        EXPECT_FALSE(rs);
    }
    // An answer without rows is a record set without rows.
    auto rs = Read(Answer("<F n=\"L_ID\" t=\"int\"/>", ""));
    // Callers can thus tell the two apart: an empty answer leaves a null pointer, while declared
    // fields without rows give a record set that still knows its columns.
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(rs->FieldCount(), 1);
}

TEST(XmlRecordSet, MalformedAnswersAreRefusedWithAMessageAndNoRecordSet)
{
    const QByteArray good = Answer("<F n=\"L_ID\" t=\"int\"/><F n=\"D\" t=\"date\"/>",
                                   "<R L_ID=\"1\" D=\"2024-01-31\"/><R L_ID=\"2\"/>");
    // Well formed, but 100,000 levels deep inside a row.
    QByteArray nested = "<Data><Fields/><Rows><R>";
    // A reader that recursed once for each level could run out of stack here.
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    // Closing each level keeps the document well formed, so it can be refused only for having
    // content where a row allows none.
    for (int i = 0; i < 100000; ++i)
        nested += "</a>";
    nested += "</R></Rows></Data>";
    struct Case
    {
        const char* what;
        QByteArray xml;
        const char* message; // part of the message
    };
    // Some refusals turn on small details. The first case cuts the text inside the closing Rows
    // tag. C3 must be followed by a continuation byte and 28 is none; C0 BC is a two-byte spelling
    // of "<", which UTF-8 forbids. 9223372036854775808 is one more than the largest 64-bit
    // integer. 1.005 at scale 2 is refused and not rounded. Positions of bytes count from 0, rows
    // from 1.
    const Case cases[] = {
        {"truncated", good.left(good.size() - 9), "Answer XML: "},
        {"truncated in a row", good.left(60), "Answer XML: "},
        {"doctype with entities",
         "<!DOCTYPE Data [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + good,
         "document type declaration"},
        {"doctype in lower case", "<!doctype Data>" + good, "document type declaration"},
        {"invalid UTF-8", Answer("<F n=\"S\" t=\"string\"/>", "<R S=\"\xC3\x28\"/>"),
         "invalid UTF-8"},
        {"overlong UTF-8", Answer("<F n=\"S\" t=\"string\"/>", "<R S=\"\xC0\xBC\"/>"),
         "invalid UTF-8"},
        {"NUL byte", good.left(30) + QByteArray(1, '\0') + good.mid(30), "NUL byte at byte 30"},
        {"deep nesting", nested, "unexpected content in \"Rows\""},
        {"deep nesting, unclosed", QByteArray(300000, '<').replace("<", "<a>"), "Answer XML: "},
        {"nested row content", Answer("<F n=\"A\" t=\"int\"/>", "<R A=\"1\"><R/></R>"),
         "unexpected content"},
        {"wrong root", "<Rows/>", "root element"},
        {"no fields", "<Data><Rows/></Data>", "\"Fields\""},
        {"rows before fields", "<Data><Rows/><Fields/></Data>", "unexpected element"},
        {"unknown type", Answer("<F n=\"A\" t=\"money\"/>", ""), "unknown type \"money\""},
        {"field twice", Answer("<F n=\"A\" t=\"int\"/><F n=\"a\" t=\"int\"/>", ""),
         "declared twice"},
        {"bad scale", Answer("<F n=\"A\" t=\"decimal\" s=\"40\"/>", ""), "bad scale"},
        {"undeclared attribute", Answer("<F n=\"A\" t=\"int\"/>", "<R B=\"1\"/>"),
         "undeclared field \"B\""},
        {"attribute twice", Answer("<F n=\"A\" t=\"int\"/>", "<R A=\"1\" a=\"2\"/>"), "twice"},
        {"bad integer", Answer("<F n=\"A\" t=\"int\"/>", "<R A=\"1\"/><R A=\"12x\"/>"),
         "row 2, field \"A\": \"12x\" is no int value"},
        {"integer overflow", Answer("<F n=\"A\" t=\"int\"/>", "<R A=\"9223372036854775808\"/>"),
         "no int"},
        {"bad date", Answer("<F n=\"D\" t=\"date\"/>", "<R D=\"2023-02-29\"/>"), "no date"},
        {"bad date-time", Answer("<F n=\"D\" t=\"datetime\"/>", "<R D=\"2023-01-01T25:00:00\"/>"),
         "no datetime"},
        {"decimal beyond its scale",
         Answer("<F n=\"N\" t=\"decimal\" s=\"2\"/>", "<R N=\"1.005\"/>"), "no decimal"},
        {"bad bool", Answer("<F n=\"B\" t=\"bool\"/>", "<R B=\"yes\"/>"), "no bool"},
        {"text in Data", "<Data>junk<Fields/></Data>", "unexpected content"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a reader which failed but left the caller's old record set in
        // place would be caught.
        auto rs = std::make_shared<TRecordset>();
        QString error;
        EXPECT_FALSE(XmlToRecordSet(c.xml, rs, &error)) << c.what;
        EXPECT_FALSE(rs) << c.what;
        // Matches just a part of the message, but one that names the cause, so an answer refused
        // for the wrong reason fails the test too.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << error.toStdString();
    }
    // Without a place for the message it still fails cleanly.
    std::shared_ptr<TRecordset> rs;
    // The message argument may be left out, so the failure path must not write through it unasked.
    EXPECT_FALSE(XmlToRecordSet(QByteArray("<Data>"), rs));
}

TEST(XmlRecordSet, TheTextOverloadReadsTheSame)
{
    std::shared_ptr<TRecordset> rs;
    QString error;
    // Field names outside ASCII must work both as values in the field list and as attribute names
    // in the rows, and the lookup by name has to find them afterwards.
    ASSERT_TRUE(XmlToRecordSet(QStringLiteral("<Data><Fields><F n=\"名称\" t=\"string\"/></Fields>"
                                              "<Rows><R 名称=\"基金&amp;\"/></Rows></Data>"),
                               rs, &error))
        << error.toStdString();
    EXPECT_EQ(rs->TextAt(0, rs->FieldIndex(QStringLiteral("名称"))), QStringLiteral("基金&"));
}

TEST(XmlRecordSet, RecordSetToXmlWritesTheViewInItsOrder)
{
    auto rs =
        Read(Answer("<F n=\"L_ID\" t=\"int\"/>", "<R L_ID=\"1\"/><R L_ID=\"2\"/><R L_ID=\"3\"/>"));
    // Descending order gives 3, 2, 1 and the filter then hides 2, so the document should hold 3
    // and 1. Both expressions name the field in lower case although it was declared as L_ID.
    ASSERT_TRUE(rs->SetSort("l_id desc"));
    ASSERT_TRUE(rs->SetFilter("l_id <> 2"));
    // The new record set has no sort or filter of its own, so its order and count come from the
    // document alone.
    auto back = Read(RecordSetToXml(*rs));
    ASSERT_EQ(back->RecordCount(), 2);
    EXPECT_EQ(back->IntAt(0, 0), 3);
    EXPECT_EQ(back->IntAt(1, 0), 1);
}

// Stored date texts go out as they stand when well formed; anything else is converted or null,
// and bytes that are no UTF-8 are repaired rather than spoiling the whole answer.
TEST(XmlRecordSet, WriterTakesStoredTextsAsTheyStand)
{
    struct Case
    {
        const char* date;     // written into a date field
        const char* dateTime; // written into a date-time field
        // When null, the reader must find a null value, which means the writer dropped the text
        // and kept the row.
        const char* wantDate; // attribute value, or null for no attribute
        const char* wantDateTime;
    };
    // A date field drops a time that follows the date, and a date-time field given only a date
    // gets midnight. 30 February is refused, as is a month of one digit. In ASCII "/" comes just
    // before "0" and ":" just after "9", so "3/" and "0:" catch a digit check that is off by one
    // at either end.
    const Case cases[] = {
        {"2026-12-22", "2026-12-22 08:30:05", "2026-12-22", "2026-12-22T08:30:05"},
        {"2026-12-22 10:00:00", "2026-12-22T08:30:05.120", "2026-12-22", "2026-12-22T08:30:05.120"},
        {"2026-02-30", "2026-12-22", nullptr, "2026-12-22T00:00:00"},
        {"2026-1-05", "2026-12-22 25:00:00", nullptr, nullptr},
        {"", "2026-12-22 08:30:05.000", nullptr, "2026-12-22T08:30:05"},
        {"abcdefghij", "garbage", nullptr, nullptr},
        // Each part of the time: its ranges, its digits and its colons.
        {"2026-12-22", "2026-12-22T23:59:59", "2026-12-22", "2026-12-22T23:59:59"},
        {"2026-12-22", "2026-12-22 00:00:00", "2026-12-22", "2026-12-22T00:00:00"},
        {"2026-12-22", "2026-12-22 23:60:00", "2026-12-22", nullptr},
        {"2026-12-22", "2026-12-22 23:59:60", "2026-12-22", nullptr},
        {"2026-12-22", "2026-12-22 0a:30:05", "2026-12-22", nullptr},
        {"2026-12-22", "2026-12-22 08:3/:05", "2026-12-22", nullptr},
        {"2026-12-22", "2026-12-22 08:30:0:", "2026-12-22", nullptr},
        {"2026-12-22", "2026-12-22 08;30:05", "2026-12-22", nullptr},
    };
    for (const Case& c : cases) {
        TXmlRowWriter w;
        w.AddField("D", TFieldType::Date);
        w.AddField("T", TFieldType::DateTime);
        w.AddField("S", TFieldType::String);
        w.BeginRow();
        w.AddDateText(c.date);
        w.AddDateTimeText(c.dateTime);
        // The byte FF never occurs in UTF-8. It must become U+FFFD while the "&" after it is still
        // escaped as usual.
        w.AddTextUtf8("ok\xFF&");
        w.EndRow();
        auto rs = Read(w.Finish());
        ASSERT_TRUE(rs) << c.date;
        // Even when both date texts are unusable the row is still written, with its string field
        // intact.
        ASSERT_EQ(rs->RecordCount(), 1);
        // Value takes only a field and reads the current row, so the record set is placed on its
        // first row beforehand.
        rs->MoveFirst();
        const QVariant d = rs->Value(0), t = rs->Value(1);
        if (c.wantDate)
            EXPECT_EQ(d.toDate().toString("yyyy-MM-dd"), QString::fromLatin1(c.wantDate));
        else
            EXPECT_TRUE(d.isNull()) << c.date;
        // ISODateWithMs prints three digits of milliseconds in any case, so the text is cut to the
        // wanted length: 19 characters for "2026-12-22T08:30:05", 23 when the case names
        // milliseconds.
        if (c.wantDateTime)
            EXPECT_EQ(t.toDateTime().toString(Qt::ISODateWithMs).left(int(strlen(c.wantDateTime))),
                      QString::fromLatin1(c.wantDateTime));
        else
            EXPECT_TRUE(t.isNull()) << c.dateTime;
        EXPECT_EQ(rs->Value(2).toString(), QStringLiteral("ok\uFFFD&"));
    }
}
