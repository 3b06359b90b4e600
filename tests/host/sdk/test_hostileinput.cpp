// Hostile and odd input at the SDK's doors, and the inputs the fuzzers found faults with, kept as
// regression cases.
#include "qmini.h"
#include "qmxml.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mman.h>

namespace {

QByteArray Answer(const QByteArray& fields, const QByteArray& rows)
{
    return "<Data><Fields>" + fields + "</Fields><Rows>" + rows + "</Rows></Data>";
}

} // namespace

TEST(HostileAnswer, AGigabyteAnswerIsRefusedBeforeItIsRead)
{
    // A gigabyte of address space whose pages are never touched: only the first one, with the
    // start of a real answer, costs memory, so the test stays small and fast.
    const size_t size = size_t(1) << 30;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const QByteArray head = "<Data><Fields><F n=\"L_ID\" t=\"int\"/></Fields><Rows>";
    std::memcpy(map, head.constData(), size_t(head.size()));
    const QByteArray answer =
        QByteArray::fromRawData(static_cast<const char*>(map), qsizetype(size));

    std::shared_ptr<TRecordset> rs;
    QString error;
    EXPECT_FALSE(XmlToRecordSet(answer, rs, &error));
    EXPECT_FALSE(rs);
    EXPECT_TRUE(error.contains("too large (1024 MB; at most 512 MB)")) << error.toStdString();
    std::shared_ptr<ITreeData> tree;
    EXPECT_FALSE(XmlDataToXmlTree(answer, "L_SJZT", "L_ID", 0, tree, &error));
    munmap(map, size);
}

TEST(HostileAnswer, TenThousandCharacterCaptionsAndIdsBeyondSixtyFourBits)
{
    const QString caption = QString(10000, QChar(u'账'));
    TXmlRowWriter w;
    w.AddField("L_ID", TFieldType::Integer);
    w.AddField("VC_NAME", TFieldType::String);
    w.BeginRow();
    w.AddInt(1);
    w.AddText(caption);
    w.EndRow();
    std::shared_ptr<TRecordset> rs;
    QString error;
    ASSERT_TRUE(XmlToRecordSet(w.Finish(), rs, &error)) << error.toStdString();
    EXPECT_EQ(rs->ValueAt(0, rs->FieldIndex("VC_NAME")).toString(), caption);

    for (const char* id :
         {"18446744073709551616", "-9223372036854775809", "99999999999999999999999999999999"}) {
        EXPECT_FALSE(XmlToRecordSet(
            Answer("<F n=\"L_ID\" t=\"int\"/>", "<R L_ID=\"" + QByteArray(id) + "\"/>"), rs,
            &error))
            << id;
        EXPECT_TRUE(error.contains("no int value")) << error.toStdString();
    }
}

TEST(FuzzRegression, AFieldNameNoRowCouldCarryIsRefused)
{
    // Found by fuzz_xmlrecordset: such a field was read (always null) and then dropped by the
    // writer, so an answer did not survive its own round trip.
    std::shared_ptr<TRecordset> rs;
    QString error;
    for (const char* name : {"Fp; &u&q;oAtquot;&#026-06-30", "a b", "1abc", "x=y"}) {
        const QByteArray field = "<F n=\"" + QByteArray(name) + "\" t=\"int\"/>";
        EXPECT_FALSE(XmlToRecordSet(Answer(field, "<R/>"), rs, &error)) << name;
        EXPECT_TRUE(error.contains("not a valid attribute name")) << error.toStdString();
    }
    EXPECT_TRUE(XmlToRecordSet(Answer("<F n=\"VC_名称.x-1\" t=\"string\"/>", "<R/>"), rs, &error))
        << error.toStdString();
}

TEST(FuzzRegression, ParameterValuesOfBlanksOrStartingWithAByteOrderMarkSurvive)
{
    // Found by fuzz_xmloperator: a value of blanks only read back empty, and QString::fromUtf8
    // dropped a U+FEFF at the start of a value.
    for (const QString& value :
         {QStringLiteral(" "), QStringLiteral("\t \n"),
          QString(QChar(0xFEFF)) + QStringLiteral("x"), QString(QChar(0xFEFF))}) {
        TXMLOperator op;
        ASSERT_TRUE(op.SetElement("Fuzz/Deep", "sValue", value));
        TXMLOperator again(op.XML());
        ASSERT_TRUE(again.IsValid()) << again.ErrorString().toStdString();
        EXPECT_EQ(again.GetElement("Fuzz/Deep", "sValue"), value);
    }
}

TEST(FuzzRegression, AnIniFileThatIsNotUtf8IsNeverRewritten)
{
    // Found by fuzz_ini: a file in a legacy code page was rewritten with replacement characters in
    // place of every byte that was not UTF-8, losing the user's other text.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("legacy.ini");
    const QByteArray gbk = "[UserGroup]\r\n\xB7\xD6\xC0\xE0"
                           "1=1,2\r\n[PXLM]\r\nSelectOption=0\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gbk);
    }
    int option = -1;
    EXPECT_TRUE(ReadIniValue(file, "PXLM", "SelectOption", option)); // reading still works
    EXPECT_EQ(option, 0);
    EXPECT_FALSE(WriteIniValue(file, "PXLM", "SelectOption", 1));
    EXPECT_TRUE(IniWriteFailedMessage().contains("不是 UTF-8"))
        << IniWriteFailedMessage().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), gbk);
}

TEST(FuzzRegression, AByteOrderMarkThatStartsANameOrAValueIsKept)
{
    // Found by fuzz_xmlrecordset: a field name starting with U+FEFF lost it when read, so the
    // rows' attributes no longer matched and the field was dropped on the way back.
    const QString bom(QChar(0xFEFF));
    TXmlRowWriter w;
    ASSERT_EQ(w.AddField(bom + "3name", TFieldType::String), 0);
    w.BeginRow();
    w.AddText(bom + QStringLiteral("value"));
    w.EndRow();
    const QByteArray xml = w.Finish();
    std::shared_ptr<TRecordset> rs;
    QString error;
    ASSERT_TRUE(XmlToRecordSet(xml, rs, &error)) << error.toStdString();
    EXPECT_EQ(rs->FieldName(0), bom + "3name");
    EXPECT_EQ(rs->ValueAt(0, 0).toString(), bom + QStringLiteral("value"));
    EXPECT_EQ(RecordSetToXml(*rs), xml);
}

TEST(FuzzRegression, AnAttributeNameThatIsNotUtf8NamesNoField)
{
    // Found by fuzz_xmlrecordset: a row attribute "VC_NAME" followed by a cut-off UTF-8 sequence
    // was taken for the field VC_NAME, so the answer read as bytes gave a value that the same
    // answer read as text refused.
    const QByteArray fields = "<F n=\"VC_NAME\" t=\"string\"/><F n=\"VC_名\" t=\"string\"/>";
    std::shared_ptr<TRecordset> rs;
    QString error;
    for (const QByteArray& attr : {QByteArray("VC_NAME\xC6"), QByteArray("VC_NAME\xE5\x90"),
                                   QByteArray("VC_\xE5\x90\x8D\xC6"), QByteArray("VC_\xFF")}) {
        EXPECT_FALSE(XmlToRecordSet(Answer(fields, "<R " + attr + "=\"x\"/>"), rs, &error))
            << attr.toHex().constData();
        EXPECT_TRUE(error.contains("undeclared field")) << error.toStdString();
    }
    ASSERT_TRUE(XmlToRecordSet(Answer(fields, "<R VC_名=\"x\"/>"), rs, &error))
        << error.toStdString();
    EXPECT_EQ(rs->ValueAt(0, 1).toString(), QStringLiteral("x"));
}
