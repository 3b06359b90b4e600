// Answers in pieces: the writer's sink, the reader that takes pieces cut anywhere and parses the
// rows a slice at a time, and the service call that streams into a record set. The answers are a
// few megabytes, so that the rows span several slices and faults sit in a later one.
#include "qmservice.h"
#include "qmxml.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRows = 32000; // about 3.6 MB: four slices and more

// Texts that a naive scanner would trip over: ">" and "/>" inside values, escaped "<", quotes.
QString NameOf(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("账套%1 />").arg(i);
    case 1:
        return QStringLiteral("a>b<c \"%1\" 'x'").arg(i);
    case 2:
        return QStringLiteral("甲乙丙丁戊己庚辛壬癸 %1 😀").arg(i);
    default:
        return QString(); // empty text, not null
    }
}

void WriteRows(TXmlRowWriter& w, int rows)
{
    w.AddField(QStringLiteral("L_ID"), TFieldType::Integer);
    w.AddField(QStringLiteral("VC_NAME"), TFieldType::String);
    w.AddField(QStringLiteral("D_YWRQ"), TFieldType::Date);
    w.AddField(QStringLiteral("VC_ZXBZ"), TFieldType::String);
    for (int i = 0; i < rows; ++i) {
        w.BeginRow();
        w.AddInt(i);
        w.AddText(NameOf(i));
        w.AddDateDay(2460000 + i % 400);
        if (i % 7 == 0)
            w.AddNull();
        else
            w.AddText(QStringLiteral("第%1步：生成凭证，共 %2 张").arg(i % 9).arg(i * 3));
        w.EndRow();
    }
}

QByteArray WholeAnswer(int rows = kRows)
{
    TXmlRowWriter w;
    WriteRows(w, rows);
    return w.Finish();
}

void ExpectRows(const std::shared_ptr<TRecordset>& rs, int rows, const char* what)
{
    ASSERT_TRUE(rs) << what;
    ASSERT_EQ(rs->RecordCount(), rows) << what;
    for (int i = 0; i < rows; ++i) {
        ASSERT_EQ(rs->IntAt(i, 0), i) << what;
        ASSERT_EQ(rs->TextViewAt(i, 1), NameOf(i)) << what << " row " << i;
        ASSERT_FALSE(rs->IsNullAt(i, 1)) << what << " row " << i;
        ASSERT_EQ(rs->DateDayAt(i, 2), 2460000 + i % 400) << what;
        ASSERT_EQ(rs->IsNullAt(i, 3), i % 7 == 0) << what << " row " << i;
    }
}

bool ReadInPieces(const QByteArray& xml, qsizetype piece, std::shared_ptr<TRecordset>& rs,
                  QString& error)
{
    TAnswerStreamReader reader;
    for (qsizetype at = 0; at < xml.size(); at += piece)
        reader.Write(xml.constData() + at, std::min(piece, xml.size() - at));
    return reader.Finish(rs, &error);
}

class TCollectSink : public TAnswerSink
{
public:
    void Restart() override
    {
        Text.clear();
        Pieces.clear();
        ++Restarts;
    }
    void Write(const char* data, qsizetype size) override
    {
        Text.append(data, size);
        Pieces.push_back(size);
    }
    QByteArray Text;
    std::vector<qsizetype> Pieces;
    int Restarts = 0;
};

} // namespace

TEST(AnswerPieces, PiecesCutAnywhereReadAsTheWholeAnswer)
{
    const QByteArray xml = WholeAnswer();
    ASSERT_GT(xml.size(), 3 << 20);
    // Cut inside names, entities and multi-byte characters, at and beyond the slice size.
    for (const qsizetype piece : {qsizetype(7), qsizetype(4093), qsizetype((1 << 20) + 3),
                                  qsizetype(xml.size())}) {
        std::shared_ptr<TRecordset> rs;
        QString error;
        ASSERT_TRUE(ReadInPieces(xml, piece, rs, error)) << piece << ": " << error.toStdString();
        ExpectRows(rs, kRows, "pieces");
    }
    std::shared_ptr<TRecordset> rs;
    QString error;
    ASSERT_TRUE(XmlToRecordSet(xml, rs, &error)) << error.toStdString();
    ExpectRows(rs, kRows, "whole text");
}

TEST(AnswerPieces, CommentsAndInstructionsBetweenRowsAreSkippedAcrossSlices)
{
    QByteArray xml = WholeAnswer();
    // A comment that holds whole row elements and a "</Rows>" must not end the rows or add any,
    // wherever the slices fall; a processing instruction neither.
    const QByteArray noise = "<!-- <R L_ID=\"-1\"/> </Rows> --><?pi <R L_ID=\"-2\"/> ?>";
    const qsizetype rowsAt = xml.indexOf("<Rows>") + 6;
    xml.insert(rowsAt, noise);
    xml.insert(xml.indexOf("<R L_ID=\"10000\""), noise);
    xml.insert(xml.lastIndexOf("</Rows>"), noise);
    for (const qsizetype piece : {qsizetype(5), qsizetype(100000), qsizetype(xml.size())}) {
        std::shared_ptr<TRecordset> rs;
        QString error;
        ASSERT_TRUE(ReadInPieces(xml, piece, rs, error)) << piece << ": " << error.toStdString();
        ExpectRows(rs, kRows, "with comments");
    }
}

TEST(AnswerPieces, AFaultFarIntoTheAnswerRefusesItWhole)
{
    const QByteArray good = WholeAnswer();
    const qsizetype late = good.indexOf("<R L_ID=\"25000\"");
    const qsizetype end = good.indexOf("</Rows>");
    struct Case
    {
        const char* what;
        QByteArray xml;
        QByteArray message;
    };
    const Case cases[] = {
        // The row number counts the rows of every slice before.
        {"bad integer", QByteArray(good).replace("L_ID=\"25000\"", "L_ID=\"25x\""),
         "row 25001, field \"L_ID\": \"25x\" is no int value"},
        {"undeclared attribute", QByteArray(good).insert(late + 2, " X=\"1\""),
         "row 25001 has the undeclared field \"X\""},
        {"nested element", QByteArray(good).replace(late, 16, "<R L_ID=\"25000\"><a/></R><R "),
         "unexpected content in \"Rows\""},
        {"text between rows", QByteArray(good).insert(late, "junk"), "unexpected content"},
        {"unclosed row", QByteArray(good).insert(late, "<R L_ID=\"1\""), "Answer XML: "},
        {"doctype among the rows", QByteArray(good).insert(late, "<!DOCTYPE x>"),
         "document type declaration"},
        {"cut off", good.left(late + 40), "Answer XML: "},
        {"cut off after the rows", good.left(end + 7), "Answer XML: "},
        {"element after the rows", QByteArray(good).insert(end + 7, "<Extra/>"),
         "unexpected element \"Extra\" in \"Data\""},
        {"NUL byte", QByteArray(good).replace(late, 1, QByteArray(1, '\0')),
         QStringLiteral("NUL byte at byte %1").arg(late).toUtf8()},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(4093), qsizetype(c.xml.size())}) {
            std::shared_ptr<TRecordset> rs = std::make_shared<TRecordset>();
            QString error;
            EXPECT_FALSE(ReadInPieces(c.xml, piece, rs, error)) << c.what << " " << piece;
            EXPECT_FALSE(rs) << c.what;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
                << c.what << " " << piece << ": " << error.toStdString();
            rs = std::make_shared<TRecordset>();
            EXPECT_FALSE(XmlToRecordSet(c.xml, rs, &error)) << c.what;
            EXPECT_FALSE(rs) << c.what;
        }
    }
}

TEST(AnswerPieces, WriterWithASinkHandsOnRowsInPiecesThatMakeTheSameAnswer)
{
    TCollectSink sink;
    TXmlRowWriter w(&sink);
    WriteRows(w, kRows);
    EXPECT_TRUE(w.Finish().isEmpty());
    EXPECT_EQ(sink.Text, WholeAnswer());
    ASSERT_GT(sink.Pieces.size(), size_t(10));
    // Every piece but the last ends after a row, and none is much larger than the piece size.
    qsizetype at = 0;
    for (size_t i = 0; i + 1 < sink.Pieces.size(); ++i) {
        at += sink.Pieces[i];
        EXPECT_TRUE(sink.Text.mid(at - 3, 3) == "/>\n") << i;
        EXPECT_LT(sink.Pieces[i], kSinkPieceBytes + 1024) << i;
    }
}

TEST(AnswerPieces, RestartDropsWhatCameBefore)
{
    const QByteArray other = WholeAnswer(3000);
    const QByteArray xml = WholeAnswer();
    TAnswerStreamReader reader;
    reader.Write(other.constData(), other.size() / 2);
    reader.Restart();
    reader.Write(xml.constData(), xml.size());
    std::shared_ptr<TRecordset> rs;
    QString error;
    ASSERT_TRUE(reader.Finish(rs, &error)) << error.toStdString();
    ExpectRows(rs, kRows, "after a restart");
    // The reader is ready for the next answer, also after a refusal.
    reader.Write("<Data>", 6);
    EXPECT_FALSE(reader.Finish(rs, &error));
    reader.Write(other.constData(), other.size());
    ASSERT_TRUE(reader.Finish(rs, &error)) << error.toStdString();
    ExpectRows(rs, 3000, "next answer");
    // Nothing, or only blanks: no record set and no error.
    ASSERT_TRUE(reader.Finish(rs, &error));
    EXPECT_FALSE(rs);
    reader.Write(" \n", 2);
    ASSERT_TRUE(reader.Finish(rs, &error));
    EXPECT_FALSE(rs);
}

TEST(AnswerPieces, ServiceCallReadsIntoARecordSetFromEitherKindOfProvider)
{
    const QByteArray xml = WholeAnswer();
    // A stream provider that loses a race once: the call is run again and the sink restarted.
    int calls = 0;
    RegisterServiceStreamProvider(
        [&](const QString& service, const QString&, TAnswerSink& sink, QString& message) {
            ++calls;
            if (service == QLatin1String("broken")) {
                sink.Write(xml.constData(), xml.size() / 2);
                message = QStringLiteral("数据库正忙");
                return -1;
            }
            sink.Write(xml.constData(), 1000);
            sink.Restart();
            TXmlRowWriter w(&sink);
            WriteRows(w, kRows);
            w.Finish();
            return 0;
        });
    std::shared_ptr<TRecordset> rs;
    QString message;
    ASSERT_EQ(BussinessMethod(QStringLiteral("PXLM_list"), QString(), rs, message), 0)
        << message.toStdString();
    ExpectRows(rs, kRows, "stream provider");
    QByteArray text;
    ASSERT_EQ(BussinessMethod(QStringLiteral("PXLM_list"), QString(), text, message), 0);
    EXPECT_EQ(text, xml); // gathered whole for callers that want the text
    EXPECT_LT(BussinessMethod(QStringLiteral("broken"), QString(), rs, message), 0);
    EXPECT_FALSE(rs);
    EXPECT_EQ(message, QStringLiteral("数据库正忙"));
    EXPECT_LT(BussinessMethod(QStringLiteral("broken"), QString(), text, message), 0);
    EXPECT_TRUE(text.isEmpty());

    // A provider of whole answers replaces the stream provider; its faults read as faults.
    RegisterServiceProvider(
        [&](const QString& service, const QString&, QByteArray& result, QString&) {
            result = service == QLatin1String("cut") ? xml.left(xml.size() - 20) : xml;
            return 0;
        });
    ASSERT_EQ(BussinessMethod(QStringLiteral("PXLM_list"), QString(), rs, message), 0);
    ExpectRows(rs, kRows, "whole provider");
    EXPECT_LT(BussinessMethod(QStringLiteral("cut"), QString(), rs, message), 0);
    EXPECT_FALSE(rs);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Answer XML: "))) << message.toStdString();
    RegisterServiceProvider({});
    EXPECT_LT(BussinessMethod(QStringLiteral("PXLM_list"), QString(), rs, message), 0);
}

TEST(AnswerPieces, StoredTextsThatRepeatFromRowToRowAreWrittenAsGiven)
{
    // The writer remembers each column's last text and day: a repeat, a text of the same length
    // that differs, an invalid one after a valid one, and times on the same day.
    struct Row
    {
        const char* name;
        const char* day;
        const char* start;
    };
    const Row rows[] = {
        {"瀚海稳健", "2026-11-23", "2026-11-23 18:53:29"},
        {"瀚海稳健", "2026-11-23", "2026-11-23T19:08:42"},
        {"瀚海稳进", "2026-11-23", "2026-11-23 25:00:00"}, // same length, other text; bad time
        {"瀚海稳进", "2026-11-31", "2026-11-31 10:00:00"}, // no such day after a valid one
        {"a<b", "2026-11-24", "2026-11-24"},
        {"a<b", "2026-11-24", "2026-11-24 00:00:01.250"},
    };
    TXmlRowWriter w;
    w.AddField(QStringLiteral("VC_NAME"), TFieldType::String);
    w.AddField(QStringLiteral("D_YWRQ"), TFieldType::Date);
    w.AddField(QStringLiteral("D_KSZXRQ"), TFieldType::DateTime);
    for (const Row& r : rows) {
        w.BeginRow();
        w.AddTextUtf8(r.name);
        w.AddDateText(r.day);
        w.AddDateTimeText(r.start);
        w.EndRow();
    }
    std::shared_ptr<TRecordset> rs;
    QString error;
    ASSERT_TRUE(XmlToRecordSet(w.Finish(), rs, &error)) << error.toStdString();
    ASSERT_EQ(rs->RecordCount(), 6);
    const char* names[] = {"瀚海稳健", "瀚海稳健", "瀚海稳进", "瀚海稳进", "a<b", "a<b"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rs->TextViewAt(i, 0), QString::fromUtf8(names[i])) << i;
    const qint32 day = qint32(QDate(2026, 11, 23).toJulianDay());
    EXPECT_EQ(rs->DateDayAt(1, 1), day);
    EXPECT_TRUE(rs->IsNullAt(3, 1));
    EXPECT_EQ(rs->DateDayAt(4, 1), day + 1);
    auto ms = [](int d, int h, int m, int s, int z) {
        return (qint64(QDate(2026, 11, d).toJulianDay()) - 2440588) * 86400000 +
               ((h * 60 + m) * 60 + s) * 1000 + z;
    };
    EXPECT_EQ(rs->DateTimeMsAt(0, 2), ms(23, 18, 53, 29, 0));
    EXPECT_EQ(rs->DateTimeMsAt(1, 2), ms(23, 19, 8, 42, 0));
    EXPECT_TRUE(rs->IsNullAt(2, 2));
    EXPECT_TRUE(rs->IsNullAt(3, 2));
    EXPECT_EQ(rs->DateTimeMsAt(4, 2), ms(24, 0, 0, 0, 0));
    EXPECT_EQ(rs->DateTimeMsAt(5, 2), ms(24, 0, 0, 1, 250));
}
