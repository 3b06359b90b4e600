// pxlm-host export, run as the built program over a seeded SQLite file: the file it writes is
// read back, bad arguments are refused with exit code 2, and a failed write leaves nothing.
#include "pxlmserver.h"
#include "qmxml.h"
#include "readback.h"
#include "recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun
{
    int Exit = -1;
    QString Err;
};

// The suite seeds one database once, and each test runs the built program against it as a separate
// process. The tests share the directory, so each uses output names of its own: a file left by one
// would otherwise stand where another expects none.
class ExportCommandTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Has to exist before the first Run(), because the database path and the two XDG
        // directories given to the program all lie inside it.
        FShared = new QTemporaryDir;
        const TRun seeded = Run({"--db", Db(), "seed"});
        ASSERT_EQ(seeded.Exit, 0) << seeded.Err.toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the directory with the database and the exported
        // files.
        delete FShared;
        FShared = nullptr;
    }

    static QString Db() { return FShared->filePath("runs.sqlite"); }
    static QString Out(const QString& name) { return FShared->filePath(name); }

    static TRun Run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt takes its data and config locations from these two variables on Linux. Pointing them
        // into the temporary directory keeps the program from reading or changing the files of the
        // user who runs the tests.
        env.insert("XDG_DATA_HOME", FShared->filePath("data"));
        env.insert("XDG_CONFIG_HOME", FShared->filePath("config"));
        p.setProcessEnvironment(env);
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath("pxlm-host"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        TRun r;
        // exitCode() means something only after a normal end. A crash or a time-out becomes -1,
        // which cannot be mistaken for the codes 0, 1 and 2 that the tests expect.
        r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // What the server answers for the same filters.
    static std::shared_ptr<TRecordset> ServerRuns(const QString& funds, const QDate& from,
                                                  const QDate& to, const QString& state)
    {
        // Opens the very file that the program exports from, so that the expected rows come from
        // the server's own answer and not from fixed numbers that would have to follow the
        // seeding.
        auto server = TPxlmServer::OpenSqlite(Db());
        QString message;
        EXPECT_TRUE(server->LogIn(QString(), message));
        // The method is fixed at 99, the value of 全部, as the exports compared with this answer do
        // not filter by method. The other filters are filled in by one arg() call, which does not
        // look for placeholders inside the values it has inserted.
        const QString params =
            QString("<Params><FundID>%1</FundID><sBegin>%2</sBegin><sEnd>%3</sEnd>"
                    "<sZzfs>99</sZzfs><sZT>%4</sZT></Params>")
                .arg(funds, from.toString(Qt::ISODate), to.toString(Qt::ISODate), state);
        QByteArray answer;
        EXPECT_GE(server->Call("PXLM_list", params, answer, message), 0);
        std::shared_ptr<TRecordset> rs;
        EXPECT_TRUE(XmlToRecordSet(answer, rs));
        return rs;
    }

    static inline QTemporaryDir* FShared = nullptr;
};

using readback::SpreadsheetReader;

TEST_F(ExportCommandTest, BadArgumentsExitWith2AndWriteNothing)
{
    const QString out = Out("bad.xlsx");
    struct Case
    {
        QStringList args;
        const char* says;
    };
    // Each row has one mistake and the word that the error output has to name. 2026-02-30 has the
    // right form but is no day of the calendar, "1,x" has one good and one bad entry, and the last
    // row ends where the value should follow.
    const Case cases[] = {
        {{"export", "--out", out}, "--funds"},
        {{"export", "--funds", "1"}, "--out"},
        {{"export", "--funds", "1,x", "--out", out}, "--funds"},
        {{"export", "--funds", "1", "--out", Out("runs.csv")}, ".xlsx"},
        {{"export", "--funds", "1", "--from", "2026-02-30", "--out", out}, "--from"},
        {{"export", "--funds", "1", "--method", "3", "--out", out}, "--method"},
        {{"export", "--funds", "1", "--state", "failed", "--out", out}, "--state"},
        {{"export", "--funds", "1", "--colour", "red", "--out", out}, "--colour"},
        {{"export", "--funds", "1", "extra", "--out", out}, "extra"},
        {{"export", "--funds"}, "--funds"},
    };
    for (const Case& c : cases) {
        const TRun r = Run(QStringList{"--db", Db()} + c.args);
        EXPECT_EQ(r.Exit, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QLatin1String(c.says))) << r.Err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(ExportCommandTest, FailedRunsOfTheRangeGoIntoTheWorkbook)
{
    const QDate to = QDate::currentDate();
    const QDate from = to.addDays(-30);
    const QString out = Out("failed.xlsx");
    const TRun r =
        Run({"--db", Db(), "export", "--funds", "1,2,3", "--from", from.toString(Qt::ISODate),
             "--to", to.toString(Qt::ISODate), "--state", "2", "--out", out});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    const auto expected = ServerRuns("1,2,3", from, to, "2");
    // Without any row the loop below would check nothing and the test would pass empty, so at
    // least one failed run is required.
    ASSERT_TRUE(expected && expected->RecordCount() > 0);
    EXPECT_TRUE(r.Err.contains(QString("%1 条运行写入").arg(expected->RecordCount())))
        << r.Err.toStdString();

    // The exit code and the reported number of rows are checked before this point, so they count
    // even on a machine that cannot read the workbook.
    const QString python = SpreadsheetReader();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl (Debian: python3-openpyxl) is needed to read the "
                        "workbook back";
    QProcess reader;
    reader.start(python, {PXLM_READ_XLSX, out});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray rows =
        QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("rows").toArray();
    // The title, what the list holds and who exported it when, the column titles, the runs.
    constexpr int kHeader = 4;
    // Rows 0 to 3 are the heading, row 4 holds the column titles, and run r is in row r + 5. With
    // 7 failed runs the sheet has 7 + 4 + 1 = 12 rows.
    ASSERT_EQ(rows.size(), expected->RecordCount() + kHeader + 1);
    // The reader gives a cell as an array with its type at 0, its value at 1 and its number format
    // at 2.
    auto text = [&](int r, int c) { return rows[r].toArray()[c].toArray()[1].toString(); };
    EXPECT_EQ(text(0, 0), "凭证巡检");
    EXPECT_TRUE(text(1, 0).startsWith("账套（共 3 个）：")) << text(1, 0).toStdString();
    EXPECT_EQ(text(2, 0), QString("业务日期：%1 ～ %2　做账方式：全部　状态：执行失败")
                              .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
    // Who exports and when differs from one run to the next, so only the form of this line is
    // checked.
    EXPECT_TRUE(
        QRegularExpression("^导出人：\\S+　导出时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
            .match(text(3, 0))
            .hasMatch())
        << text(3, 0).toStdString();
    EXPECT_EQ(text(kHeader, 7), "状态");
    EXPECT_EQ(text(kHeader, 6), "耗时");
    const int ztbh = expected->FieldIndex("l_ztbh");
    const int ywrq = expected->FieldIndex("d_ywrq");
    const int start = expected->FieldIndex("d_kszxrq");
    const int last = expected->FieldIndex("d_jszxrq");
    for (int r = 0; r < expected->RecordCount(); ++r) {
        const QJsonArray row = rows[r + kHeader + 1].toArray();
        EXPECT_EQ(row[7].toArray()[1].toString(), "执行失败");
        // The duration is a number of days under an elapsed-time format, read back as seconds.
        EXPECT_EQ(row[6].toArray()[0].toString(), "duration");
        EXPECT_EQ(row[6].toArray()[2].toString(), "[h]:mm:ss");
        // A run of 90 seconds is stored as 90 / 86400, about 0.00104 days, and turned back into
        // seconds by the reader. The tolerance takes up the rounding on that way.
        EXPECT_NEAR(row[6].toArray()[1].toDouble(),
                    double(expected->DateTimeAt(r, start).secsTo(expected->DateTimeAt(r, last))),
                    0.01);
        // The server's order (business date, then id) is the list's order.
        EXPECT_EQ(row[0].toArray()[1].toDouble(), expected->ValueAt(r, ztbh).toDouble());
        // The workbook gives back a date with a time part. The first ten characters of
        // 2026-03-09T00:00:00 are the date that the server holds.
        EXPECT_EQ(row[3].toArray()[1].toString().left(10),
                  expected->ValueAt(r, ywrq).toDate().toString(Qt::ISODate));
    }
}

TEST_F(ExportCommandTest, PdfCarriesTheTitleAndTheRowsAsWritten)
{
    const QString out = Out("runs.pdf");
    // Without dates both are the default business date.
    const TRun r = Run({"--db", Db(), "export", "--funds", "1,2,3,4", "--out", out});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    const auto pdfText = readback::PdfText;
    const QString text = pdfText(out);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed to read the PDF back";
    EXPECT_TRUE(text.contains("凭证巡检"));
    const QDate today = QDate::currentDate();
    const auto expected = ServerRuns("1,2,3,4", today, today, "99");
    ASSERT_TRUE(expected);
    // There may be no run on this one day, so the row is looked for only if the server has one.
    // The month further down must have some.
    if (expected->RecordCount() > 0) {
        const int start = expected->FieldIndex("d_kszxrq");
        EXPECT_TRUE(text.contains(expected->DisplayTextAt(0, start)))
            << expected->DisplayTextAt(0, start).toStdString();
    }

    // The month's failed runs: a search of the PDF for the state and the account sets' names
    // finds them as written, once a run.
    const QDate from = today.addDays(-30);
    const QString failedOut = Out("failed.pdf");
    const TRun f =
        Run({"--db", Db(), "export", "--funds", "1,2,3,4", "--from", from.toString(Qt::ISODate),
             "--to", today.toString(Qt::ISODate), "--state", "2", "--out", failedOut});
    ASSERT_EQ(f.Exit, 0) << f.Err.toStdString();
    const auto failed = ServerRuns("1,2,3,4", from, today, "2");
    ASSERT_TRUE(failed && failed->RecordCount() > 0);
    EXPECT_TRUE(f.Err.contains(QString("%1 条运行写入").arg(failed->RecordCount())))
        << f.Err.toStdString();
    const QString failedText = pdfText(failedOut);
    // Every page's title block names the state and the four account sets once; the rows name
    // them once a run.
    const int pages = int(failedText.split(u'\f', Qt::SkipEmptyParts).size());
    ASSERT_GE(pages, 1);
    EXPECT_EQ(failedText.count("状态：执行失败"), pages);
    EXPECT_EQ(failedText.count("账套（共 4 个）："), pages);
    // The title block's state line contains the same words as the rows. With 9 failed runs on 2
    // pages they are expected 9 + 2 = 11 times.
    EXPECT_EQ(failedText.count("执行失败"), failed->RecordCount() + pages);
    const int name = failed->FieldIndex("vc_name");
    QMap<QString, int> names;
    // An account set can have several runs, so its name is expected once for each of them and once
    // for each page: 3 runs on 2 pages make 5. The sum holds as long as no name is part of
    // another.
    for (int row = 0; row < failed->RecordCount(); ++row)
        ++names[failed->DisplayTextAt(row, name)];
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        EXPECT_EQ(failedText.count(it.key()), it.value() + pages) << it.key().toStdString();
}

TEST_F(ExportCommandTest, UnwritableTargetFailsAndLeavesNoFile)
{
    const QString out = Out("missing/runs.xlsx");
    const TRun r = Run({"--db", Db(), "export", "--funds", "1", "--out", out});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("不存在")) << r.Err.toStdString();
    // The program has to refuse the path and not create the missing directory for it.
    EXPECT_FALSE(QFileInfo::exists(FShared->filePath("missing")));

    // A failing query writes nothing either: an existing older file stays as it was.
    const QString kept = Out("kept.xlsx");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older");
    old.close();
    const TRun other =
        Run({"--db", Db(), "--user", "no-such-user", "export", "--funds", "1", "--out", kept});
    EXPECT_EQ(other.Exit, 1);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "older");
    // No partly written file may remain, not even a hidden one. The directory is shared, so
    // leftovers of the tests that ran before this one would show here too.
    EXPECT_EQ(
        QDir(FShared->path())
            .entryList({"*.part"}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

} // namespace
