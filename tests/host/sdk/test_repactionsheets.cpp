// Workbooks of lists longer than a sheet holds, under their title block, and writes that fail in
// the middle: every row is in the file, read back sheet by sheet, or the export fails with its
// reason and leaves nothing.
#include "qmrepactionexcel.h"
#include "qmservice.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// The sheet's row limit.
constexpr int kSheetRows = 1048576;

// A generated list: an id, a text and a date a row.
class TGeneratedList : public IRepSource
{
public:
    explicit TGeneratedList(int rows) : FRows(rows) {}
    QString RepTitle() const override { return "凭证巡检"; }
    int RepColumnCount() const override { return 3; }
    QString RepColumnTitle(int c) const override
    {
        return QStringList{"账套编号", "账套名称", "业务日期"}[c];
    }
    int RepRowCount() const override { return FRows; }
    QString RepCellText(int r, int c) const override
    {
        if (c == 1)
            return r == LongTextRow ? QString(40000, QChar(u'长')) : QString("行 %1").arg(r + 1);
        return RepCellValue(r, c).toString();
    }
    QVariant RepCellValue(int r, int c) const override
    {
        if (c == 0)
            return r + 1;
        if (c == 2)
            return QDate(2026, 1, 1).addDays(r % 365);
        return RepCellText(r, c);
    }
    int LongTextRow = -1;

private:
    int FRows;
};

// The sheets a reader gives back (a script and its arguments, the workbook's path last).
QJsonArray RunReader(const QString& python, const QStringList& args)
{
    QProcess reader;
    reader.start(python, args);
    if (!reader.waitForFinished(600000) || reader.exitCode() != 0) {
        ADD_FAILURE() << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput())
        .object()
        .value("sheets")
        .toArray();
}

// A cell as [reference, type, value].
QString CellText(const QJsonArray& row, int c)
{
    return row[c].toArray()[2].toString();
}

// Every sheet from its XML: name, rows, the first six and the last row, pane, filter, merges.
QJsonArray ReadSheets(const QString& path)
{
    return RunReader(QStringLiteral("python3"), {QStringLiteral(PXLM_READ_XLSX_SHEETS), path});
}

// Every sheet read back with a spreadsheet library: per sheet its name, row count, the first
// `first` rows as [type, value, format] cells, and the first column of the rows after them.
QJsonArray ReadSheetsWithOpenpyxl(const QString& path, int first)
{
    return RunReader(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(PXLM_READ_XLSX), QStringLiteral("--sheets"), QString::number(first), path});
}

TEST(RepActionSheets, ListsLongerThanASheetGoOnInFurtherSheetsEachWithItsTitleBlockAndHeader)
{
    const int rows = kSheetRows + 10;
    const TGeneratedList list(rows);
    const QStringList lines{"账套（共 3 个）：甲、乙、丙", "业务日期：2026-01-01 ～ 2026-12-31"};
    SetCurrentUserName("张会计");
    struct Case
    {
        bool title;
        QStringList lines; // the owner's lines under the title
        int perSheet;      // list rows on a full sheet
    };
    for (const Case& k : {Case{true, lines, kSheetRows - 5}, Case{true, {}, kSheetRows - 3},
                          Case{false, lines, kSheetRows - 1}}) {
        SCOPED_TRACE(QString("title %1, %2 lines").arg(k.title).arg(k.lines.size()).toStdString());
        TRepExportExcel excel(nullptr);
        excel.SetExportTitle(k.title);
        excel.SetTitleLines([&k] { return k.lines; });
        ASSERT_EQ(excel.RowsPerSheet(), k.perSheet);
        QTemporaryDir dir;
        const QString path = dir.filePath("runs.xlsx");
        QString error;
        int written = 0;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_TRUE(excel.ExportTo(list, path, &error, {}, &written)) << error.toStdString();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        EXPECT_EQ(written, rows);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"runs.xlsx"});

        const QJsonArray sheets = ReadSheets(path);
        ASSERT_EQ(sheets.size(), 2);
        // The title, the owner's lines and the stamp; then the column titles.
        const QStringList block = k.title ? QStringList{"凭证巡检"} + k.lines : QStringList();
        const int header = k.title ? int(block.size()) + 2 : 1;
        ASSERT_EQ(header, kSheetRows - k.perSheet);
        const int second = rows - k.perSheet;
        const QStringList names{"凭证巡检", "凭证巡检 (2)"};
        const int onSheet[] = {k.perSheet, second};
        int firstId = 1;
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s + 1);
            const QJsonObject sheet = sheets[s].toObject();
            EXPECT_EQ(sheet["name"].toString(), names[s]);
            EXPECT_EQ(sheet["rows"].toInt(), header + onSheet[s]);
            EXPECT_EQ(sheet["lastRow"].toInt(), header + onSheet[s]);
            const QJsonArray head = sheet["head"].toArray();
            if (k.title) {
                // Each line of the block over the whole width.
                QJsonArray merged;
                for (int r = 1; r < header; ++r)
                    merged.append(QString("A%1:C%1").arg(r));
                EXPECT_EQ(sheet["merged"].toArray(), merged);
                for (int r = 0; r < block.size(); ++r)
                    EXPECT_EQ(CellText(head[r].toArray(), 0), block[r]);
                const QString stamp = CellText(head[header - 2].toArray(), 0);
                const QRegularExpression form("^导出人：张会计　导出时间：(.+)$");
                const auto m = form.match(stamp);
                ASSERT_TRUE(m.hasMatch()) << stamp.toStdString();
                const QDateTime at =
                    QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                EXPECT_TRUE(at >= before && at <= after) << stamp.toStdString();
            }
            const QJsonArray titles = head[header - 1].toArray();
            EXPECT_EQ(CellText(titles, 0), "账套编号");
            EXPECT_EQ(CellText(titles, 2), "业务日期");
            // The column titles stay in view and carry the filter over the sheet's rows.
            EXPECT_EQ(sheet["pane"].toObject()["ySplit"].toString(), QString::number(header));
            EXPECT_EQ(sheet["pane"].toObject()["state"].toString(), "frozen");
            EXPECT_EQ(sheet["autoFilter"].toString(),
                      QString("A%1:C%2").arg(header).arg(header + onSheet[s]));
            // The sheet starts with the row after the last one of the sheet before.
            const QJsonArray first = head[header].toArray();
            EXPECT_EQ(CellText(first, 0), QString::number(firstId));
            EXPECT_EQ(CellText(first, 1), QString("行 %1").arg(firstId));
            const QJsonArray last = sheet["last"].toArray();
            const int lastId = firstId + onSheet[s] - 1;
            EXPECT_EQ(CellText(last, 0), QString::number(lastId));
            EXPECT_EQ(CellText(last, 1), QString("行 %1").arg(lastId));
            firstId = lastId + 1;
        }
        EXPECT_EQ(firstId, rows + 1) << "the last run is in the workbook";

        // Read as a spreadsheet program reads it: the block, the titles, and every run once, in
        // order, across both sheets.
        if (!k.title || k.lines.isEmpty())
            continue;
        const QJsonArray read = ReadSheetsWithOpenpyxl(path, header);
        ASSERT_EQ(read.size(), 2);
        int expected = 1;
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s + 1);
            const QJsonObject sheet = read[s].toObject();
            EXPECT_EQ(sheet["name"].toString(), names[s]);
            EXPECT_EQ(sheet["rows"].toInt(), header + onSheet[s]);
            const QJsonArray head = sheet["head"].toArray();
            ASSERT_EQ(head.size(), header);
            for (int r = 0; r < block.size(); ++r)
                EXPECT_EQ(head[r].toArray()[0].toArray()[1].toString(), block[r]);
            EXPECT_TRUE(head[header - 2].toArray()[0].toArray()[1].toString().startsWith(
                "导出人：张会计　导出时间："));
            EXPECT_EQ(head[header - 1].toArray()[1].toArray()[1].toString(), "账套名称");
            const QJsonArray column = sheet["column"].toArray();
            ASSERT_EQ(column.size(), onSheet[s]);
            int misplaced = 0;
            for (const QJsonValue& id : column)
                misplaced += id.toInt() != expected++;
            EXPECT_EQ(misplaced, 0);
        }
        EXPECT_EQ(expected, rows + 1) << "every run, the last one too";
    }
    SetCurrentUserName(QString());
}

// The target's folder with an older export in it; checks that it is left as it was.
class TKeptTarget
{
public:
    TKeptTarget()
    {
        QFile old(Path());
        EXPECT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }
    QString Path() const { return FDir.filePath("runs.xlsx"); }
    void ExpectUnchanged() const
    {
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"runs.xlsx"});
        QFile old(Path());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "the previous export");
    }

private:
    QTemporaryDir FDir;
};

TEST(RepActionSheets, AFailedWriteFailsWithItsReasonAndLeavesTheOldFile)
{
    // A cell the library refuses (more text than a cell holds) stops the export there.
    {
        TGeneratedList list(2000);
        list.LongTextRow = 700;
        TKeptTarget target;
        TRepExportExcel excel(nullptr);
        QString error;
        int written = -1;
        EXPECT_FALSE(excel.ExportTo(list, target.Path(), &error, {}, &written));
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(error.contains("第 701 行“账套名称”列")) << error.toStdString();
        EXPECT_TRUE(error.contains("32767")) << error.toStdString();
        target.ExpectUnchanged();
    }
    // The file grows past what the system allows while the first sheet's rows are written.
    {
        TGeneratedList list(kSheetRows + 10);
        TKeptTarget target;
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 8 * 1024 * 1024;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        TRepExportExcel excel(nullptr);
        QString error;
        int lastProgress = 0;
        const bool written = excel.ExportTo(list, target.Path(), &error, [&](int done, int) {
            lastProgress = done;
            return true;
        });
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains("文件超过了系统允许的大小，原文件未改动"))
            << error.toStdString();
        EXPECT_LT(lastProgress, kSheetRows / 2) << "stopped soon after the limit, not at the end";
        target.ExpectUnchanged();
    }
}

} // namespace
