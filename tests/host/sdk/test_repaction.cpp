// Print and export actions: hint, missing source, the printed page and the written workbook.
#include "qmmsgbox.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A list frame as the actions see it.
class TListFrame : public QWidget, public IRepSource
{
public:
    QString RepTitle() const override { return "凭证巡检"; }
    int RepColumnCount() const override { return 3; }
    QString RepColumnTitle(int c) const override
    {
        return QStringList{"账套", "金额", "业务日期"}[c];
    }
    Qt::Alignment RepColumnAlignment(int c) const override
    {
        return c == 1 ? Qt::AlignRight : Qt::AlignLeft;
    }
    int RepRowCount() const override { return 2; }
    QString RepCellText(int r, int c) const override
    {
        static const QStringList cells{"<稳健> & 增长", "12.50", "2024-03-01",
                                       "000311",        "",      "2024-03-02"};
        return cells[r * 3 + c];
    }
    QVariant RepCellValue(int r, int c) const override
    {
        if (c == 1)
            return r == 0 ? QVariant(12.5) : QVariant();
        if (c == 2)
            return QDate(2024, 3, 1 + r);
        return RepCellText(r, c);
    }
};

class TScriptedExport : public TRepExportExcel
{
public:
    using TRepExportExcel::TRepExportExcel;
    QString answer;
    QString proposed;

protected:
    QString ChooseFileName(const QString& p) override
    {
        proposed = p;
        return answer;
    }
};

TEST(RepAction, HintNameAndMissingSource)
{
    TRepPrintAction print(nullptr);
    print.SetName("actReportPrint");
    print.SetCaption("打印");
    print.SetHint("打印|打印预览");
    print.SetImageIndex(0);
    EXPECT_EQ(print.objectName(), "actReportPrint");
    EXPECT_EQ(print.toolTip(), "打印");
    EXPECT_EQ(print.statusTip(), "打印预览");

    TMsgBoxRecorder boxes;
    print.trigger();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Calls()[0].caption, "打印");
    EXPECT_EQ(boxes.Calls()[0].flags, 48);

    // A frame that went away reads as no source, and a widget without a list is none either.
    auto* frame = new TListFrame;
    print.SetSource(frame);
    EXPECT_EQ(print.RepSource(), frame);
    delete frame;
    EXPECT_EQ(print.Source(), nullptr);
    QWidget plain;
    print.SetSource(&plain);
    EXPECT_FALSE(print.Execute());
    EXPECT_EQ(boxes.Count(), 2);
}

TEST(RepAction, PrintsTheListEscaped)
{
    TListFrame frame;
    TRepPrintAction print(nullptr);
    print.SetTitle("巡检 <全部>");
    const QString html = print.BuildHtml(frame);
    EXPECT_TRUE(html.contains("巡检 &lt;全部&gt;"));
    EXPECT_TRUE(html.contains("&lt;稳健&gt; &amp; 增长"));
    EXPECT_TRUE(html.contains("<td align=\"right\">12.50</td>"));
    EXPECT_FALSE(html.contains("<稳健>"));

    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("list.pdf"));
    print.PrintTo(frame, printer);
    QFile pdf(dir.filePath("list.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST(RepAction, ExportsAWorkbook)
{
    TListFrame frame;
    TScriptedExport excel(nullptr);
    excel.SetCaption("导出");
    excel.SetExportTitle(true);
    excel.SetTitle("凭证巡检");
    excel.SetFileName("../../etc/凭证巡检");
    excel.SetSource(&frame);

    QTemporaryDir dir;
    excel.answer = dir.filePath("runs"); // the extension is added
    ASSERT_TRUE(excel.Execute());
    EXPECT_TRUE(excel.proposed.endsWith("/凭证巡检.xlsx")); // the name only, no folder part
    EXPECT_FALSE(excel.proposed.contains(".."));
    QFile book(dir.filePath("runs.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.read(2) == "PK"); // a zip container
    EXPECT_GT(book.size(), 1000);

    TMsgBoxRecorder boxes;
    excel.answer.clear(); // cancelled: nothing, no message
    EXPECT_FALSE(excel.Execute());
    EXPECT_EQ(boxes.Count(), 0);
    excel.answer = dir.filePath("missing/folder/runs.xlsx");
    EXPECT_FALSE(excel.Execute());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Calls()[0].flags, 16);
    EXPECT_EQ(boxes.Calls()[0].caption, "导出");
}

} // namespace
