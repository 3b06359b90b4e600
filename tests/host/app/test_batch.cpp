// pxlm-host call --batch: the lines of a file (or of standard input) run in one transaction, all
// stored or none, the answers printed only after the commit.
#include "hostprocess.h"
#include "qmxml.h"
#include "recordset.h"

#include <QFile>

namespace {

using TRun = THostRun;

class TBatchTest : public THostProcessTest
{
protected:
    void SetUp() override
    {
        THostProcessTest::SetUp();
        ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    }

    QString File(const QByteArray& text)
    {
        const QString path = FDir.filePath(QStringLiteral("batch%1.txt").arg(++FFiles));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The stored rows of a key, as the console reads them.
    QStringList Stored(const QString& key)
    {
        const TRun r = Run({"--db", FDb, "call", "UserDefaultGet",
                            QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(key)});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        std::shared_ptr<TRecordset> rs;
        EXPECT_TRUE(XmlToRecordSet(r.Out, rs));
        QStringList rows;
        for (int row = 0; rs && row < rs->StorageRowCount(); ++row)
            rows << rs->ValueAt(row, rs->FieldIndex("vc_value")).toString();
        return rows;
    }

    int FFiles = 0;
};

// Four chunks of 550 ids (the last one shorter), one line each.
QByteArray FourChunks(const char* key, int base)
{
    QByteArray text = "# a value of 2000 ids\n\n";
    for (int chunk = 0; chunk < 4; ++chunk) {
        QStringList ids;
        for (int i = chunk * 550; i < std::min(2000, chunk * 550 + 550); ++i)
            ids << QString::number(base + i);
        text += QStringLiteral("UserDefaultSetEx  <Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" "
                               "id=\"%3\"/>\r\n")
                    .arg(QString::fromUtf8(key), ids.join(u','))
                    .arg(chunk + 1)
                    .toUtf8();
    }
    return text;
}

} // namespace

TEST_F(TBatchTest, AValueOfFourChunksIsStoredFromAFileAndFromStandardInput)
{
    const QByteArray batch =
        FourChunks("大分类", 1) + "UserDefaultGet <Param module=\"ckyw_1\" key=\"大分类\"/>\n";
    const TRun fromFile = Run({"--db", FDb, "call", "--batch", File(batch)});
    ASSERT_EQ(fromFile.Exit, 0) << fromFile.Err.toStdString();
    const QString out = QString::fromUtf8(fromFile.Out);
    for (const char* head : {"<!-- 3 UserDefaultSetEx -->", "<!-- 6 UserDefaultSetEx -->",
                             "<!-- 7 UserDefaultGet -->\n<Data>"})
        EXPECT_TRUE(out.contains(QLatin1String(head))) << head;
    // The read inside the batch sees the batch's own writes.
    EXPECT_EQ(out.count(QLatin1String("<R ")), 4);
    QStringList rows = Stored("大分类");
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.join(u',').split(u',').size(), 2000);

    const TRun fromStdin = Run({"--db", FDb, "call", "--batch=-"}, FourChunks("大分类", 5001));
    ASSERT_EQ(fromStdin.Exit, 0) << fromStdin.Err.toStdString();
    rows = Stored("大分类");
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith("5001,"));
}

TEST_F(TBatchTest, AFailedLineStoresNothingAndNamesTheLine)
{
    ASSERT_EQ(Run({"--db", FDb, "call", "--batch", File(FourChunks("大分类", 1))}).Exit, 0);
    const QStringList before = Stored("大分类");
    // Three good chunks, then one that is refused (chunk 9 without chunk 8).
    QByteArray batch = FourChunks("大分类", 7001);
    batch.replace("id=\"4\"", "id=\"9\"");
    const TRun failed = Run({"--db", FDb, "call", "--batch", File(batch)});
    EXPECT_EQ(failed.Exit, 1);
    EXPECT_TRUE(failed.Out.isEmpty());
    EXPECT_TRUE(failed.Err.contains("第 6 行 UserDefaultSetEx")) << failed.Err.toStdString();
    EXPECT_EQ(Stored("大分类"), before);

    // Refused before anything runs: an unknown service, a missing file, no file name.
    const TRun unknown =
        Run({"--db", FDb, "call", "--batch", File("\n  NoSuchService <Param/>\n")});
    EXPECT_EQ(unknown.Exit, 2);
    EXPECT_TRUE(unknown.Err.contains("第 2 行")) << unknown.Err.toStdString();
    EXPECT_EQ(Run({"--db", FDb, "call", "--batch", FDir.filePath("none.txt")}).Exit, 2);
    EXPECT_EQ(Run({"--db", FDb, "call", "--batch"}).Exit, 2);
    EXPECT_TRUE(QString::fromUtf8(Run({"--help"}).Out).contains("call --batch FILE"));
}
