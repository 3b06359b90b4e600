#include "qmrepactionprint.h"

#include "qmrepactionoutput.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// The PDF writer drops its write errors: a file cut short by a full disk or a size limit would be
// handed over as complete. A whole PDF ends with "startxref", the offset of its cross-reference
// table and "%%EOF"; the writer counts that offset over every byte it meant to write, so it
// points at "xref" only when no byte went missing on the way.
bool IsWholePdf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const qint64 tailSize = std::min<qint64>(size, 64);
    if (!f.seek(size - tailSize))
        return false;
    const QByteArray tail = f.read(tailSize);
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0 || !tail.trimmed().endsWith("%%EOF"))
        return false;
    bool ok = false;
    const qint64 xref =
        tail.mid(at + 9, tail.lastIndexOf("%%EOF") - at - 9).trimmed().toLongLong(&ok);
    return ok && xref >= 0 && xref < size && f.seek(xref) && f.read(4) == "xref";
}

constexpr int kDefaultColumnWidth = 80; // screen pixels, for sources that give none

// The page's geometry: where the title, the column titles, the rows and the footer go, in the
// printer's device pixels.
struct TPageLayoutRep
{
    QRect page;
    int titleHeight = 0;
    int headerHeight = 0;
    int rowHeight = 0;
    int footerHeight = 0;
    int rowsPerPage = 1;
    QList<int> columnX; // left edge of each column, then the right edge of the last
};

QList<int> ScreenWidths(const IRepSource& source)
{
    QList<int> widths;
    for (int c = 0; c < source.RepColumnCount(); ++c) {
        const int w = source.RepColumnWidth(c);
        widths << (w > 0 ? w : kDefaultColumnWidth);
    }
    return widths;
}

QFont BodyFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPointSizeF(9);
    return f;
}

TPageLayoutRep LayOut(const IRepSource& source, QPainter& painter, const QRect& page,
                      const QFont& title, const QFont& body, const QFont& footer)
{
    TPageLayoutRep l;
    l.page = page;
    const QFontMetrics tm(title, painter.device());
    const QFontMetrics bm(body, painter.device());
    const QFontMetrics fm(footer, painter.device());
    l.titleHeight = tm.height() * 2;
    l.rowHeight = int(bm.height() * 1.5);
    l.headerHeight = l.rowHeight;
    l.footerHeight = fm.height() * 2;
    const int available = page.height() - l.titleHeight - l.headerHeight - l.footerHeight;
    l.rowsPerPage = std::max(1, available / l.rowHeight);

    // The grid's proportions, at the printer's resolution, shrunk when wider than the page.
    const QList<int> widths = ScreenWidths(source);
    double total = 0;
    for (int w : widths)
        total += w;
    const double dpiScale = painter.device()->logicalDpiX() / 96.0;
    double scale = dpiScale;
    if (total * scale > page.width() && total > 0)
        scale = page.width() / total;
    double x = page.left();
    l.columnX << int(x);
    for (int w : widths) {
        x += w * scale;
        l.columnX << int(std::lround(x));
    }
    return l;
}

void DrawCell(QPainter& p, const QRect& cell, const QString& text, Qt::Alignment alignment)
{
    const int margin = std::max(2, cell.height() / 6);
    const QRect inner = cell.adjusted(margin, 0, -margin, 0);
    const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
    p.drawText(inner, int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), shown);
}

} // namespace

TRepPrintAction::TRepPrintAction(QObject* owner) : TRepExportAction(owner) {}

TRepPrintAction::~TRepPrintAction() = default;

QString TRepPrintAction::EffectiveTitle(const IRepSource& source) const
{
    return FTitle.isEmpty() ? source.RepTitle() : FTitle;
}

void TRepPrintAction::ChooseOrientation(const IRepSource& source, QPrinter& printer) const
{
    int total = 0;
    for (int w : ScreenWidths(source))
        total += w;
    QPageLayout layout = printer.pageLayout();
    layout.setOrientation(QPageLayout::Portrait);
    // Printable width of a portrait page in screen pixels (96 a inch).
    const double portraitWidth = layout.paintRect(QPageLayout::Inch).width() * 96;
    printer.setPageOrientation(total > portraitWidth ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
}

int TRepPrintAction::PrintTo(const IRepSource& source, QPrinter& printer,
                             const TRepProgress& progress) const
{
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    const QFont body = BodyFont();
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);
    QFont header = body;
    header.setBold(true);
    QFont footer = body;
    footer.setPointSizeF(8);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The painter's origin is the printable area's corner.
    const QRect area(0, 0, page.width(), page.height());
    const TPageLayoutRep l = LayOut(source, p, area, title, body, footer);

    const QString titleText = EffectiveTitle(source);
    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    const int pages = std::max(1, (rows + l.rowsPerPage - 1) / l.rowsPerPage);
    QList<Qt::Alignment> alignments;
    for (int c = 0; c < columns; ++c)
        alignments << source.RepColumnAlignment(c);
    const QString printed = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Lines of about a third of a screen pixel at any resolution.
    const QPen grid(QColor(0x90, 0x90, 0x90), std::max(1.0, printer.resolution() / 300.0));
    const int right = columns > 0 ? l.columnX.last() : area.right();

    for (int pageNo = 1; pageNo <= pages; ++pageNo) {
        if (progress && !progress((pageNo - 1) * l.rowsPerPage, rows))
            break;
        if (pageNo > 1)
            printer.newPage();
        int y = area.top();
        p.setFont(title);
        p.setPen(Qt::black);
        p.drawText(QRect(area.left(), y, area.width(), l.titleHeight), Qt::AlignCenter, titleText);
        y += l.titleHeight;

        // Column titles, on a light band.
        const QRect headerRect(area.left(), y, right - area.left(), l.headerHeight);
        p.fillRect(headerRect, QColor(0xE8, 0xEE, 0xF7));
        p.setFont(header);
        for (int c = 0; c < columns; ++c)
            DrawCell(p, QRect(l.columnX[c], y, l.columnX[c + 1] - l.columnX[c], l.headerHeight),
                     source.RepColumnTitle(c), Qt::AlignHCenter);
        const int bodyTop = y;
        y += l.headerHeight;

        p.setFont(body);
        const int first = (pageNo - 1) * l.rowsPerPage;
        const int last = std::min(rows, first + l.rowsPerPage);
        for (int r = first; r < last; ++r) {
            if ((r - first) % 2 == 1)
                p.fillRect(QRect(area.left(), y, right - area.left(), l.rowHeight),
                           QColor(0xF5, 0xF7, 0xFA));
            p.setPen(Qt::black);
            for (int c = 0; c < columns; ++c)
                DrawCell(p, QRect(l.columnX[c], y, l.columnX[c + 1] - l.columnX[c], l.rowHeight),
                         source.RepCellText(r, c), alignments[c]);
            y += l.rowHeight;
            p.setPen(grid);
            p.drawLine(area.left(), y, right, y);
        }
        // Frame and column lines of the page's table.
        p.setPen(grid);
        p.drawRect(QRect(area.left(), bodyTop, right - area.left(), y - bodyTop));
        p.drawLine(area.left(), bodyTop + l.headerHeight, right, bodyTop + l.headerHeight);
        for (int c = 1; c < columns; ++c)
            p.drawLine(l.columnX[c], bodyTop, l.columnX[c], y);

        p.setFont(footer);
        p.setPen(Qt::black);
        const QRect foot(area.left(), area.bottom() - l.footerHeight, area.width(), l.footerHeight);
        p.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(pageNo).arg(pages));
        p.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("打印日期 %1").arg(printed));
    }
    p.end();
    return pages;
}

bool TRepPrintAction::PrintToPdf(const IRepSource& source, const QString& path, QString* error,
                                 const TRepProgress& progress) const
{
    TRepOutputFile output(path);
    if (!output.Prepare(error))
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output.TempPath());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(EffectiveTitle(source));
    printer.setCreator(QStringLiteral("pxlm"));
    ChooseOrientation(source, printer);
    bool cancelled = false;
    const TRepProgress watch = [&](int done, int total) {
        if (progress && !progress(done, total))
            cancelled = true;
        return !cancelled;
    };
    if (PrintTo(source, printer, watch) == 0) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (cancelled) {
        if (error)
            *error = QStringLiteral("打印已取消");
        return false;
    }
    if (!IsWholePdf(output.TempPath())) {
        // The cause is lost with the writer's errors; a disk with next to no room left is the
        // one that matters.
        const QStorageInfo disk(QFileInfo(output.TempPath()).absolutePath());
        const bool full = disk.isValid() && disk.bytesAvailable() < 1024 * 1024;
        if (error)
            *error = RepWriteFailedMessage(path, full ? ENOSPC : 0,
                                           QStringLiteral("文件没有完整写入，原文件未改动"));
        return false;
    }
    return output.Commit(error);
}

bool TRepPrintAction::ExecuteOn(IRepSource& source)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(EffectiveTitle(source));
    ChooseOrientation(source, printer);
    if (FShowPreview) {
        QPrintPreviewDialog preview(&printer, dynamic_cast<QWidget*>(&source));
        preview.setWindowTitle(MessageCaption());
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [this, &source](QPrinter* p) { PrintTo(source, *p); });
        return RunDialog(preview) == QDialog::Accepted;
    }
    QPrintDialog dialog(&printer, dynamic_cast<QWidget*>(&source));
    if (RunDialog(dialog) != QDialog::Accepted)
        return false;
    return PrintTo(source, printer) > 0;
}
