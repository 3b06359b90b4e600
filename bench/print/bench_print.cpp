// Printing the run list to PDF, against a bare QPainter program drawing the same pages in the
// same run: the same printer (A4 landscape, high resolution), fonts, page layout, bands, lines,
// title block (the title, two lines of filters and the stamp), column titles and footer, each
// cell's text cut to its column with elidedText and drawn with drawText, from texts made before the
// clock starts. Ours is TRepPrintAction::PrintTo over the run list's frame (its state column
// coloured as the window paints it), reading the cells from the record set as it prints.
//
// The print preview, against the command line's PDF of the same list: the window's preview lays
// out every page (TRepPrintAction::ConnectPreview on a QPrintPreviewDialog, as 打印预览 does)
// and shows the first; `pxlm-host export --out x.pdf` writes the file
// (TRepPrintAction::PrintToPdf, read back whole before it is renamed). PXLM_BENCH_PRINT_ROWS sets
// the list's length (10,000 runs by default; the window's 23,340 runs are some 800 pages).
//   build/bin/bench_print --benchmark_repetitions=3
#include "baselistframe.h"
#include "benchmain.h"
#include "columnspec.h"
#include "qmrepactionprint.h"
#include "runlistcolumns.h"
#include "runrows.h"
#include "runstatelook.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <malloc.h>
#include <memory>

namespace {

const int kRows = qEnvironmentVariableIntValue("PXLM_BENCH_PRINT_ROWS") > 0
                      ? qEnvironmentVariableIntValue("PXLM_BENCH_PRINT_ROWS")
                      : 10000;

// The title block's lines under the title, as the monitor gives them, and the stamp.
const QStringList kBlockLines{
    QStringLiteral("账套（共 12 个）：瀚海稳健增长混合型证券投资基金、瀚海稳健增长混合A类、"
                   "瀚海稳健增长混合C类、瀚海中证500指数增强型证券投资基金 等"),
    QStringLiteral("业务日期：2026-08-17 ～ 2026-12-25　做账方式：全部　状态：全部")};

struct TPrintFrame
{
    // Declared before the frame, so it is destroyed after it: the frame's refresh handler hands
    // out this object's address.
    TDataSet ds;
    TBaseListFrame frame;
    QStringList titles;
    // Used by the bare program as proportions, not as pixels on the page.
    QList<int> widths;
    QList<Qt::Alignment> alignments;
    std::vector<QStringList> texts; // per row, the cells as shown

    TPrintFrame()
    {
        ds.SetRecordset(BenchRuns::MakeRuns(kRows));
        ds.Open();
        frame.OnRefresh = [this](TDataSet*& d) { d = &ds; };
        BenchRuns::SetUpRunListColumns(frame);
        runstatelook::ApplyTo(frame.FindColumn(QStringLiteral("l_zt"), false));
        frame.resize(1000, 600);
        frame.RefreshList();
        for (int c = 0; c < frame.RepColumnCount(); ++c) {
            titles << frame.RepColumnTitle(c);
            widths << frame.RepColumnWidth(c);
            alignments << frame.RepColumnAlignment(c);
        }
        for (int r = 0; r < kRows; ++r) {
            QStringList row;
            for (int c = 0; c < frame.RepColumnCount(); ++c)
                row << frame.RepCellText(r, c);
            texts.push_back(row);
        }
    }
};

// Made after the application object and freed before it.
std::unique_ptr<TPrintFrame> GFrame;

// Builds the frame on the first call and returns the same one afterwards. Both benchmarks call it
// ahead of their loop, so whichever runs first pays for it untimed.
TPrintFrame& Frame()
{
    if (!GFrame)
        GFrame = std::make_unique<TPrintFrame>();
    return *GFrame;
}

// Must run before painting starts on the printer, as the page size and orientation decide the area
// that is laid out.
void SetUpPrinter(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
}

void BM_PrintTo(benchmark::State& state)
{
    TPrintFrame& f = Frame();
    QTemporaryDir dir;
    TRepPrintAction print(nullptr);
    print.SetTitle(QStringLiteral("凭证巡检"));
    print.SetTitleLines([] { return kBlockLines; });
    int pages = 0;
    for (auto _ : state) {
        // A new printer per iteration writes the file anew, and its creation and closing count in
        // the time, as they do in the bare program.
        QPrinter printer(QPrinter::HighResolution);
        SetUpPrinter(printer, dir.filePath(QStringLiteral("ours.pdf")));
        pages = print.PrintTo(f.frame, printer);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintTo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

TRepPrintAction* NewPrintAction()
{
    auto* print = new TRepPrintAction(nullptr);
    print->SetTitle(QStringLiteral("凭证巡检"));
    print->SetTitleLines([] { return kBlockLines; });
    return print;
}

// Bytes the allocator has handed out and not taken back.
size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The window's preview: every page laid out into the dialog, the first one shown. The counter
// preview_MB is the heap the open preview holds.
void BM_Preview(benchmark::State& state)
{
    TPrintFrame& f = Frame();
    const std::unique_ptr<TRepPrintAction> print(NewPrintAction());
    int pages = 0;
    double held = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        print->ChooseOrientation(f.frame, printer);
        QPrintPreviewDialog preview(&printer);
        print->ConnectPreview(
            preview, f.frame,
            print->TitleBlock(QStringLiteral("凭证巡检"), QStringLiteral("打印")));
        preview.show();
        QApplication::processEvents();
        pages = preview.findChild<QPrintPreviewWidget*>()->pageCount();
        held = double(HeapInUse() - before) / (1024 * 1024);
    }
    state.counters["pages"] = pages;
    state.counters["preview_MB"] = held;
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The command line's PDF of the same list.
void BM_ExportPdf(benchmark::State& state)
{
    TPrintFrame& f = Frame();
    QTemporaryDir dir;
    const std::unique_ptr<TRepPrintAction> print(NewPrintAction());
    const QString path = dir.filePath(QStringLiteral("export.pdf"));
    for (auto _ : state) {
        QString error;
        if (!print->PrintToPdf(f.frame, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond)->MinTime(3.0);

QFont Body()
{
    QFont f;
    f.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(9);
    return f;
}

// The bare program: the same page drawn with QPainter's plain calls.
void BM_BarePainter(benchmark::State& state)
{
    TPrintFrame& f = Frame();
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        SetUpPrinter(printer, dir.filePath(QStringLiteral("bare.pdf")));
        // Declared after the printer, so it is destroyed first and ends the document while the
        // printer still exists.
        QPainter p(&printer);
        const QFont body = Body();
        QFont title = body, header = body, footer = body;
        title.setPointSizeF(14);
        title.setBold(true);
        header.setBold(true);
        footer.setPointSizeF(8);
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        // The painter's origin is already the corner of the printable area, so only the size of
        // the page rectangle is kept.
        const QRect area(0, 0, page.width(), page.height());
        // Metrics are taken for the printer, so heights come out in its pixels and not in the
        // screen's.
        const QFontMetrics tm(title, &printer), bm(body, &printer), fm(footer, &printer);
        const QStringList block =
            kBlockLines + QStringList{QStringLiteral("打印人：基金会计主管　打印时间：%1")
                                          .arg(QDateTime::currentDateTime().toString(
                                              QStringLiteral("yyyy-MM-dd HH:mm:ss")))};
        const int titleHeight = tm.height() * 2, rowHeight = int(bm.height() * 1.5),
                  footerHeight = fm.height() * 2;
        const int blockHeight = titleHeight + int(block.size()) * bm.height() + bm.height() / 2;
        // Rows that fit between the column titles and the footer. With an area of 4000, a block of
        // 500, rows of 100 and a footer of 200 this is 3200 / 100 = 32. The minimum of 1 keeps the
        // division below valid on a tiny page.
        const int perPage =
            std::max(1, (area.height() - blockHeight - rowHeight - footerHeight) / rowHeight);
        // Rounds up so that a part-filled last page counts: 32 rows per page give 10031 / 32 = 313
        // pages, the last with 16 rows. The total is needed before drawing because every footer
        // shows it.
        pages = (kRows + perPage - 1) / perPage;
        double total = 0;
        for (int w : f.widths)
            total += w;
        // Column edges, one more than there are columns. The running sum stays a double and is cut
        // to an integer only when stored, so rounding does not add up: three equal columns over
        // 1000 start at 0, 333 and 666.
        QList<int> x{0};
        double at = 0;
        for (int w : f.widths)
            x << int(at += w * area.width() / total);
        const int columns = int(f.widths.size());
        const int right = x.last();
        // The line width follows the resolution to look alike at any of them: 4 pixels at 1200
        // dpi, and at least 1.
        const QPen grid(QColor(0x90, 0x90, 0x90), std::max(1.0, printer.resolution() / 300.0));
        const QString printed = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // Elides with the metrics of the painter's current font, so callers set the font first.
        // Only the horizontal part of the alignment is taken; text is centred vertically.
        auto cell = [&](const QRect& r, const QString& text, Qt::Alignment a) {
            const int margin = std::max(2, r.height() / 6);
            const QRect inner = r.adjusted(margin, 0, -margin, 0);
            p.drawText(inner, int((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                       p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
        };
        for (int n = 1; n <= pages; ++n) {
            // The first page exists once the painter has begun; asking for one there would leave a
            // blank sheet in front.
            if (n > 1)
                printer.newPage();
            int y = 0;
            p.setFont(title);
            p.setPen(Qt::black);
            p.drawText(QRect(0, y, area.width(), titleHeight), Qt::AlignCenter,
                       QStringLiteral("凭证巡检"));
            p.setFont(body);
            for (int i = 0; i < block.size(); ++i)
                p.drawText(QRect(0, y + titleHeight + i * bm.height(), area.width(), bm.height()),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           bm.elidedText(block[i], Qt::ElideRight, area.width()));
            y += blockHeight;
            p.fillRect(QRect(0, y, right, rowHeight), QColor(0xE8, 0xEE, 0xF7));
            p.setFont(header);
            for (int c = 0; c < columns; ++c)
                cell(QRect(x[c], y, x[c + 1] - x[c], rowHeight), f.titles[c], Qt::AlignHCenter);
            // Kept for the outline and the vertical lines, which need the table's top after y has
            // moved down.
            const int top = y;
            y += rowHeight;
            p.setFont(body);
            // Page 2 at 32 rows per page covers rows 32 to 63; the minimum stops the last page at
            // the end of the data.
            const int first = (n - 1) * perPage, last = std::min(kRows, first + perPage);
            for (int r = first; r < last; ++r) {
                // Counted from the page's first row, so every page begins with a plain row.
                if ((r - first) % 2 == 1)
                    p.fillRect(QRect(0, y, right, rowHeight), QColor(0xF5, 0xF7, 0xFA));
                // The previous row ended with the grid pen, so black has to be set again before
                // text.
                p.setPen(Qt::black);
                for (int c = 0; c < columns; ++c)
                    cell(QRect(x[c], y, x[c + 1] - x[c], rowHeight), f.texts[size_t(r)][c],
                         f.alignments[c]);
                y += rowHeight;
                p.setPen(grid);
                p.drawLine(0, y, right, y);
            }
            // The outline and column lines come after the fills, which would otherwise cover them.
            // On a short last page y stops under the last row, and so do the lines.
            p.setPen(grid);
            p.drawRect(QRect(0, top, right, y - top));
            p.drawLine(0, top + rowHeight, right, top + rowHeight);
            for (int c = 1; c < columns; ++c)
                p.drawLine(x[c], top, x[c], y);
            p.setFont(footer);
            p.setPen(Qt::black);
            // Anchored to the bottom of the area, so the footer keeps its place on a short page.
            // The page number and the print date share this rectangle and differ only in
            // alignment.
            const QRect foot(0, area.bottom() - footerHeight, area.width(), footerHeight);
            p.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                       QStringLiteral("第 %1 页 / 共 %2 页").arg(n).arg(pages));
            p.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("打印日期 %1").arg(printed));
        }
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_BarePainter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .Report =
                          [](const TRatioReporter& reporter) {
                              reporter.PrintRatio("BM_PrintTo", "BM_BarePainter", "<= 1.0x");
                              reporter.PrintRatio("BM_Preview", "BM_ExportPdf", "<= 1.5x");
                          },
                      .TearDown = [] { GFrame.reset(); }});
}
