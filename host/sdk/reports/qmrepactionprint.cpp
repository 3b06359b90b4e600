#include "qmrepactionprint.h"

#include "qmmsgbox.h"
#include "qmrepactionoutput.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QStorageInfo>
#include <QTextLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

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
    // The title block's lines under the title, a printed line each: a line wider than the page
    // ends with "…" (the lines put what must stay, such as a count, first).
    QStringList blockLines;
    int lineHeight = 0;
    int blockHeight = 0; // the title and those lines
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

// A PDF names each embedded glyph's text by the lowest code point that the font maps to it. Noto
// CJK draws a Kangxi radical and its ideograph with one glyph, so 行 came back from the PDF as the
// radical ⾏ and a search for 执行失败 found nothing. WenQuanYi Micro Hei (and Droid Sans
// Fallback, the font it grew from) keep the radicals apart: the PDF's text is the text printed.
QFont BodyFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback"),
                   QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(9);
    return f;
}

// Draws cell texts, each shaped once. A text is laid out once and drawn from its glyphs; in a
// column whose texts repeat (names, states, steps, people) the glyphs are kept and a text seen
// before is drawn without shaping it again. A text wider than its cell is cut with an ellipsis.
//
// On a print preview's pages the cells go as text instead (AsText): the preview keeps each page
// as a recorded picture, and a picture takes a glyph run as the outline of every glyph, which
// made a preview some 15 times slower than the same PDF. Text is shaped again only for the pages
// the preview shows.
class TCellPainter
{
public:
    TCellPainter(QPainter& painter, const QFont& font, int columns, bool asText)
        : FPainter(painter), FFont(font), FMetrics(font, painter.device()),
          FColumns(size_t(columns)), FAsText(asText)
    {
    }

    // Width of a text in the painter's device pixels. What is measured is kept for its drawing, so
    // that a text measured first is still shaped only once.
    qreal Width(const QString& text, int column)
    {
        FMeasuring = true;
        const qreal width = Shaped(text, column).Width;
        FMeasuring = false;
        return width;
    }

    void Draw(const QRect& cell, const QString& text, Qt::Alignment alignment, int column)
    {
        if (text.isEmpty())
            return;
        const int margin = std::max(2, cell.height() / 6);
        const QRect inner = cell.adjusted(margin, 0, -margin, 0);
        const TShaped* shaped = &Shaped(text, column);
        TShaped cut;
        QString elided;
        if (shaped->Width > inner.width()) {
            elided = FMetrics.elidedText(text, Qt::ElideRight, inner.width());
            cut = Shape(elided);
            shaped = &cut;
        }
        qreal x = inner.left();
        if (alignment & Qt::AlignRight)
            x = inner.right() + 1 - shaped->Width;
        else if (alignment & Qt::AlignHCenter)
            x = inner.left() + (inner.width() - shaped->Width) / 2;
        const QPointF origin(x, inner.top() + (inner.height() - shaped->Height) / 2);
        if (FAsText) {
            FPainter.drawText(origin + QPointF(0, shaped->Ascent), shaped == &cut ? elided : text);
            return;
        }
        for (const QGlyphRun& run : shaped->Runs)
            FPainter.drawGlyphRun(origin, run);
    }
    const QFont& Font() const { return FFont; }

private:
    struct TShaped
    {
        QList<QGlyphRun> Runs; // none when drawn as text
        qreal Width = 0;
        qreal Height = 0;
        qreal Ascent = 0;
    };
    // Whether a column's texts repeat enough to keep their glyphs: decided on its first cells.
    struct TColumnCache
    {
        QHash<QString, TShaped> Texts;
        QHash<QString, TShaped> Measured; // measured, not drawn yet, in a column without a cache
        int Seen = 0;
        int Hits = 0;
        bool Off = false;
    };

    TShaped Shape(const QString& text) const
    {
        QTextLayout layout(text, FFont, FPainter.device());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
        TShaped shaped;
        shaped.Width = line.naturalTextWidth();
        shaped.Height = line.height();
        shaped.Ascent = line.ascent();
        if (!FAsText)
            shaped.Runs = layout.glyphRuns();
        return shaped;
    }

    const TShaped& Shaped(const QString& text, int column)
    {
        static constexpr int kTrial = 256;     // cells before a column's cache is judged
        static constexpr int kMaxTexts = 4096; // distinct texts kept a column
        TColumnCache& cache = FColumns[size_t(column)];
        if (!cache.Off) {
            ++cache.Seen;
            const auto it = cache.Texts.constFind(text);
            if (it != cache.Texts.cend()) {
                ++cache.Hits;
                return *it;
            }
            // Mostly distinct texts (times, ids): keeping them costs more than it saves.
            if ((cache.Seen >= kTrial && cache.Hits * 2 < cache.Seen) ||
                cache.Texts.size() >= kMaxTexts) {
                cache.Off = true;
                if (FMeasuring)
                    cache.Measured.insert(cache.Texts);
                cache.Texts.clear();
            } else {
                return *cache.Texts.insert(text, Shape(text));
            }
        }
        if (FMeasuring)
            return *cache.Measured.insert(text, Shape(text));
        const auto measured = cache.Measured.find(text);
        if (measured != cache.Measured.end()) {
            FScratch = std::move(*measured);
            cache.Measured.erase(measured);
        } else {
            FScratch = Shape(text);
        }
        return FScratch;
    }

    QPainter& FPainter;
    QFont FFont;
    QFontMetricsF FMetrics;
    std::vector<TColumnCache> FColumns;
    TShaped FScratch;
    bool FMeasuring = false;
    bool FAsText = false;
};

// Column edges: the grid's widths at the printer's resolution, widened where the texts of the
// first rows need more room, so that names and steps print whole; when that is wider than the
// page, columns with room to spare give it up first, and only then do the widest columns narrow
// to a width they share.
QList<int> ColumnEdges(const IRepSource& source, IRepReader& reader, QPainter& painter,
                       const QRect& page, const QFont& header, TCellPainter& body,
                       TCellPainter& bold, const std::vector<TRepTextStyle>& styles, int rowHeight)
{
    constexpr int kMeasuredRows = 1000;
    const QList<int> screen = ScreenWidths(source);
    const int columns = int(screen.size());
    const double dpiScale = painter.device()->logicalDpiX() / 96.0;
    const int margin = std::max(2, rowHeight / 6);
    const QFontMetricsF hm(header, painter.device());
    const int rows = std::min(source.RepRowCount(), kMeasuredRows);
    QList<double> want, need;
    for (int c = 0; c < columns; ++c) {
        double n = hm.horizontalAdvance(source.RepColumnTitle(c));
        for (int r = 0; r < rows; ++r) {
            // A bold text is wider than the same text plain.
            const int style = styles.empty() ? -1 : reader.TextStyleAt(r, c);
            TCellPainter& cells = style >= 0 && styles[size_t(style)].Bold ? bold : body;
            n = std::max(n, cells.Width(reader.Text(r, c), c));
        }
        n += 2 * margin + 1;
        need << n;
        want << std::max(n, screen[c] * dpiScale);
    }
    double total = std::accumulate(want.cbegin(), want.cend(), 0.0);
    if (total > page.width()) {
        double slack = 0;
        for (int c = 0; c < columns; ++c)
            slack += want[c] - need[c];
        const double give = std::min(slack, total - page.width());
        for (int c = 0; c < columns && slack > 0; ++c)
            want[c] -= (want[c] - need[c]) * give / slack;
        total -= give;
        if (total > page.width()) {
            // Still too wide: the widest columns give way, down to one width they share, so
            // that the narrow ones (codes, dates, times, states) keep every character and only
            // long names and steps end with "…".
            QList<int> order(columns);
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](int a, int b) { return want[a] < want[b]; });
            double room = page.width();
            for (int k = 0; k < columns; ++k) {
                const double share = room / (columns - k);
                if (want[order[k]] > share) {
                    for (int j = k; j < columns; ++j)
                        want[order[j]] = share;
                    break;
                }
                room -= want[order[k]];
            }
        }
    }
    QList<int> edges;
    double x = page.left();
    edges << int(x);
    for (double w : want) {
        x += w;
        edges << int(std::lround(x));
    }
    return edges;
}

// The fonts of a printed list: the body, and from it the title, column titles and footer.
struct TPrintFonts
{
    QFont Body = BodyFont();
    QFont Title = Sized(Body, 14, true);
    QFont Header = Sized(Body, Body.pointSizeF(), true);
    QFont Footer = Sized(Body, 8, false);

    // A picture keeps the whole font with every text it holds: only the family the fonts
    // resolve to, not the list to choose from, so that a preview's pages take less memory.
    void ForPicture()
    {
        for (QFont* f : {&Body, &Title, &Header, &Footer})
            f->setFamilies({QFontInfo(*f).family()});
    }

    static QFont Sized(QFont f, qreal points, bool bold)
    {
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
};

// The printable area of a printer's page, with the painter's origin at its corner.
QRect PrintArea(const QPrinter& printer)
{
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRect(0, 0, page.width(), page.height());
}

TPageLayoutRep LayOut(const QRect& page, QPaintDevice* device, const TPrintFonts& fonts,
                      const TRepTitleBlock& block)
{
    TPageLayoutRep l;
    l.page = page;
    const QFontMetrics tm(fonts.Title, device);
    const QFontMetrics bm(fonts.Body, device);
    const QFontMetrics fm(fonts.Footer, device);
    l.titleHeight = tm.height() * 2;
    l.lineHeight = bm.height();
    for (const QString& line : block.Lines)
        l.blockLines << bm.elidedText(line, Qt::ElideRight, page.width());
    l.blockHeight = l.titleHeight + int(l.blockLines.size()) * l.lineHeight;
    if (!l.blockLines.isEmpty())
        l.blockHeight += l.lineHeight / 2; // a little room before the column titles
    l.rowHeight = int(bm.height() * 1.5);
    l.headerHeight = l.rowHeight;
    l.footerHeight = fm.height() * 2;
    const int available = page.height() - l.blockHeight - l.headerHeight - l.footerHeight;
    l.rowsPerPage = std::max(1, available / l.rowHeight);
    return l;
}

// The columns of each page across: every column on one page, or, when the source repeats its
// first columns, those on every page and the others after them, as many as fit at the grid's
// widths (at least one a page).
QList<QList<int>> ColumnBands(const IRepSource& source, const QRect& page, double dpiScale)
{
    const int columns = source.RepColumnCount();
    const int repeated = std::clamp(source.RepRepeatedColumns(), 0, columns);
    QList<int> all;
    for (int c = 0; c < columns; ++c)
        all << c;
    if (repeated == 0 || repeated == columns)
        return {all};
    const QList<int> screen = ScreenWidths(source);
    double fixed = 0;
    for (int c = 0; c < repeated; ++c)
        fixed += screen[c] * dpiScale;
    const double room = std::max(0.0, page.width() - fixed);
    QList<QList<int>> bands;
    QList<int> band = all.mid(0, repeated);
    double used = 0;
    for (int c = repeated; c < columns; ++c) {
        const double w = screen[c] * dpiScale;
        if (band.size() > repeated && used + w > room) {
            bands << band;
            band = all.mid(0, repeated);
            used = 0;
        }
        band << c;
        used += w;
    }
    bands << band;
    return bands;
}

// Progress of a pass in the window: until the pass has run for `delay` ms the windows repaint
// what they were asked to between its pages, and nothing else runs (no input, no timers: a live
// update must not change the list under the printer); from then on a window-modal bar with 取消
// shows the rows done and lets the events through, the window's updates waiting while a modal
// dialog is up.
class TPassProgress
{
public:
    TPassProgress(QWidget* over, QString caption, QString text, int total, int delay)
        : FOver(over), FCaption(std::move(caption)), FText(std::move(text)),
          FTotal(std::max(total, 1)), FDelay(delay)
    {
        FClock.start();
    }
    TRepProgress Callback()
    {
        return [this](int done, int) { return Step(done); };
    }
    bool Cancelled() const { return FCancelled; }

private:
    bool Step(int done)
    {
        if (!FBar && FClock.elapsed() >= FDelay) {
            FBar =
                std::make_unique<QProgressDialog>(FText, QStringLiteral("取消"), 0, FTotal, FOver);
            FBar->setWindowTitle(FCaption);
            FBar->setWindowModality(Qt::WindowModal);
            FBar->setMinimumDuration(0);
            FBar->setAutoReset(false);
            FBar->setAutoClose(false);
            FBar->show();
        }
        if (FBar) {
            FBar->setValue(std::min(done, FTotal));
            QCoreApplication::processEvents();
            FCancelled = FBar->wasCanceled();
        } else if (FClock.elapsed() - FLastEvents >= 50) {
            FLastEvents = FClock.elapsed();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
        return !FCancelled;
    }

    QWidget* FOver;
    QString FCaption;
    QString FText;
    int FTotal;
    int FDelay;
    QElapsedTimer FClock;
    qint64 FLastEvents = 0;
    std::unique_ptr<QProgressDialog> FBar;
    bool FCancelled = false;
};

// The window over which a pass of `source` shows its progress.
QWidget* WindowOf(const IRepSource& source)
{
    const auto* widget = dynamic_cast<const QWidget*>(&source);
    return widget ? const_cast<QWidget*>(widget)->window() : nullptr;
}

const char* const kPassCancelled = "pxlmPassCancelled";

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
    if (source.RepLandscape()) {
        printer.setPageOrientation(QPageLayout::Landscape);
        return;
    }
    QPageLayout layout = printer.pageLayout();
    layout.setOrientation(QPageLayout::Portrait);
    // Printable width of a portrait page in screen pixels (96 a inch).
    const double portraitWidth = layout.paintRect(QPageLayout::Inch).width() * 96;
    printer.setPageOrientation(total > portraitWidth ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
}

int TRepPrintAction::PrintTo(const IRepSource& source, QPrinter& printer,
                             const TRepProgress& progress, int* printed) const
{
    return PrintTo(source, printer, TitleBlock(EffectiveTitle(source), QStringLiteral("打印")),
                   progress, printed);
}

int TRepPrintAction::PrintTo(const IRepSource& source, QPrinter& printer,
                             const TRepTitleBlock& block, const TRepProgress& progress,
                             int* printed) const
{
    if (printed)
        *printed = 0;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    // A preview records its pages as pictures.
    const bool asText = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Picture;
    TPrintFonts fonts;
    if (asText)
        fonts.ForPicture();
    const QFont& body = fonts.Body;
    const QFont& title = fonts.Title;
    const QFont& header = fonts.Header;
    const QFont& footer = fonts.Footer;
    const QRect area = PrintArea(printer);
    TPageLayoutRep l = LayOut(area, &printer, fonts, block);

    const QString& titleText = block.Title;
    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    const int rowPages = std::max(1, (rows + l.rowsPerPage - 1) / l.rowsPerPage);
    QList<Qt::Alignment> alignments;
    QStringList columnTitles;
    for (int c = 0; c < columns; ++c) {
        alignments << source.RepColumnAlignment(c);
        columnTitles << source.RepColumnTitle(c);
    }
    const QString printedOn = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Lines of about a third of a screen pixel at any resolution.
    const QPen grid(QColor(0x90, 0x90, 0x90), std::max(1.0, printer.resolution() / 300.0));
    const std::unique_ptr<IRepReader> reader = source.RepReader();
    const bool hasFills = source.RepHasFills();
    const QList<QPair<QColor, QString>> legend = source.RepLegend();
    TCellPainter cells(p, body, columns, asText);
    TCellPainter boldCells(p, TPrintFonts::Sized(body, body.pointSizeF(), true), columns, asText);
    TCellPainter titles(p, header, columns, asText);
    // The texts' looks, as the grid paints them (a state's colour and weight).
    std::vector<TRepTextStyle> styles;
    for (int i = 0; i < reader->TextStyleCount(); ++i) {
        styles.push_back(reader->TextStyle(i));
        if (!styles.back().Color.isValid())
            styles.back().Color = Qt::black;
    }
    // Pages across: one band of columns each, at their own edges.
    const QList<QList<int>> bands =
        ColumnBands(source, area, printer.logicalDpiX() / 96.0);
    QList<QList<int>> bandEdges;
    if (bands.size() == 1) {
        bandEdges << ColumnEdges(source, *reader, p, area, header, cells, boldCells, styles,
                                 l.rowHeight);
    } else {
        const QList<int> screen = ScreenWidths(source);
        const double dpiScale = printer.logicalDpiX() / 96.0;
        for (const QList<int>& band : bands) {
            QList<int> edges{area.left()};
            double x = area.left();
            for (int c : band) {
                x += screen[c] * dpiScale;
                edges << int(std::lround(x));
            }
            bandEdges << edges;
        }
    }
    const int pages = rowPages * int(bands.size());

    int pageNo = 0;
    for (int rowPage = 0; rowPage < rowPages; ++rowPage) {
        if (progress && !progress(rowPage * l.rowsPerPage, rows))
            break;
        for (int b = 0; b < bands.size(); ++b) {
            const QList<int>& band = bands[b];
            const QList<int>& x = bandEdges[b];
            const int right = band.isEmpty() ? area.right() : x.last();
            if (++pageNo > 1)
                printer.newPage();
            int y = area.top();
            p.setFont(title);
            p.setPen(Qt::black);
            p.drawText(QRect(area.left(), y, area.width(), l.titleHeight), Qt::AlignCenter,
                       titleText);
            // What the list holds, who printed it and when, on every page.
            p.setFont(body);
            int lineY = y + l.titleHeight;
            for (const QString& line : l.blockLines) {
                p.drawText(QRect(area.left(), lineY, area.width(), l.lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, line);
                lineY += l.lineHeight;
            }
            y += l.blockHeight;

            // Column titles, on a light band.
            const QRect headerRect(area.left(), y, right - area.left(), l.headerHeight);
            p.fillRect(headerRect, QColor(0xE8, 0xEE, 0xF7));
            p.setFont(header);
            for (int i = 0; i < band.size(); ++i)
                titles.Draw(QRect(x[i], y, x[i + 1] - x[i], l.headerHeight),
                            columnTitles[band[i]], Qt::AlignHCenter, band[i]);
            const int bodyTop = y;
            y += l.headerHeight;

            p.setFont(body);
            const int first = rowPage * l.rowsPerPage;
            const int last = std::min(rows, first + l.rowsPerPage);
            for (int r = first; r < last; ++r) {
                if ((r - first) % 2 == 1)
                    p.fillRect(QRect(area.left(), y, right - area.left(), l.rowHeight),
                               QColor(0xF5, 0xF7, 0xFA));
                p.setPen(Qt::black);
                for (int i = 0; i < band.size(); ++i) {
                    const int c = band[i];
                    const QRect cell(x[i], y, x[i + 1] - x[i], l.rowHeight);
                    if (hasFills) {
                        const QColor fill = source.RepCellFill(r, c);
                        if (fill.isValid())
                            p.fillRect(cell, fill);
                    }
                    const int style = styles.empty() ? -1 : reader->TextStyleAt(r, c);
                    if (style < 0) {
                        cells.Draw(cell, reader->Text(r, c), alignments[c], c);
                        continue;
                    }
                    const TRepTextStyle& look = styles[size_t(style)];
                    p.setPen(look.Color);
                    if (look.Bold) {
                        p.setFont(boldCells.Font());
                        boldCells.Draw(cell, reader->Text(r, c), alignments[c], c);
                        p.setFont(body);
                    } else {
                        cells.Draw(cell, reader->Text(r, c), alignments[c], c);
                    }
                    p.setPen(Qt::black);
                }
                y += l.rowHeight;
                p.setPen(grid);
                p.drawLine(area.left(), y, right, y);
            }
            // Frame and column lines of the page's table.
            p.setPen(grid);
            p.drawRect(QRect(area.left(), bodyTop, right - area.left(), y - bodyTop));
            p.drawLine(area.left(), bodyTop + l.headerHeight, right, bodyTop + l.headerHeight);
            for (int i = 1; i < band.size(); ++i)
                p.drawLine(x[i], bodyTop, x[i], y);

            p.setFont(footer);
            p.setPen(Qt::black);
            const QRect foot(area.left(), area.bottom() - l.footerHeight, area.width(),
                             l.footerHeight);
            // The legend of the fills on the left of every page's foot.
            const QFontMetrics fm(footer, &printer);
            int lx = foot.left();
            const int box = fm.height() * 2 / 3;
            for (const auto& [color, caption] : legend) {
                const QRect square(lx, foot.bottom() - fm.height() + (fm.height() - box) / 2, box,
                                   box);
                p.fillRect(square, color);
                p.setPen(grid);
                p.drawRect(square);
                p.setPen(Qt::black);
                lx += box + fm.height() / 3;
                p.drawText(QRect(lx, foot.top(), foot.width(), foot.height()),
                           Qt::AlignLeft | Qt::AlignBottom, caption);
                lx += fm.horizontalAdvance(caption) + fm.height();
            }
            p.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                       QStringLiteral("第 %1 页 / 共 %2 页").arg(pageNo).arg(pages));
            p.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("打印日期 %1").arg(printedOn));
            if (printed)
                *printed = last;
        }
    }
    p.end();
    return pages;
}

int TRepPrintAction::PageCount(const IRepSource& source, QPrinter& printer) const
{
    const TPageLayoutRep l = LayOut(PrintArea(printer), &printer, TPrintFonts(),
                                    TitleBlock(EffectiveTitle(source), QStringLiteral("打印")));
    const int bands =
        int(ColumnBands(source, PrintArea(printer), printer.logicalDpiX() / 96.0).size());
    return bands * std::max(1, (source.RepRowCount() + l.rowsPerPage - 1) / l.rowsPerPage);
}

bool TRepPrintAction::GoOnWith(const IRepSource& source, QPrinter& printer) const
{
    const int pages = PageCount(source, printer);
    if (pages <= kAskAbovePages)
        return true;
    return qmMsgBox(QStringLiteral("列表有 %1 行，%2共 %3 页。是否继续？")
                        .arg(source.RepRowCount())
                        .arg(FShowPreview ? QStringLiteral("打印预览") : QStringLiteral("打印"))
                        .arg(pages),
                    MessageCaption(),
                    qmmb::kContinueCancel | qmmb::kIconQuestion | qmmb::kDefButton2) ==
           qmmb::kIdContinue;
}

bool TRepPrintAction::PrintToPdf(const IRepSource& source, const QString& path, QString* error,
                                 const TRepProgress& progress, int* written) const
{
    if (written)
        *written = 0;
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
    int printed = 0;
    // A file written without the printer dialog is an export.
    const TRepTitleBlock block = TitleBlock(EffectiveTitle(source), QStringLiteral("导出"));
    if (PrintTo(source, printer, block, watch, &printed) == 0) {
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
    if (!output.Commit(error))
        return false;
    if (written)
        *written = printed;
    return true;
}

void TRepPrintAction::ConnectPreview(QPrintPreviewDialog& preview, const IRepSource& source,
                                     const TRepTitleBlock& block) const
{
    preview.setProperty(kPassCancelled, false);
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [this, &source, block, &preview](QPrinter* printer) {
                const bool previewing = printer->paintEngine() &&
                                        printer->paintEngine()->type() == QPaintEngine::Picture;
                TPassProgress progress(
                    preview.isVisible() ? &preview : WindowOf(source), MessageCaption(),
                    previewing
                        ? QStringLiteral("正在准备打印预览（%1 行）……").arg(source.RepRowCount())
                        : QStringLiteral("正在打印 %1 行……").arg(source.RepRowCount()),
                    source.RepRowCount(), FProgressDelay);
                PrintTo(source, *printer, block, progress.Callback());
                if (!progress.Cancelled())
                    return;
                preview.setProperty(kPassCancelled, true);
                // The dialog lays out its first pages just before it shows: cancelled then, it
                // closes without coming up.
                if (!preview.isVisible())
                    preview.setAttribute(Qt::WA_DontShowOnScreen, true);
                QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
            });
}

bool TRepPrintAction::PassCancelled(const QPrintPreviewDialog& preview)
{
    return preview.property(kPassCancelled).toBool();
}

bool TRepPrintAction::ExecuteOn(IRepSource& source)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(EffectiveTitle(source));
    ChooseOrientation(source, printer);
    if (FShowPreview) {
        if (!GoOnWith(source, printer))
            return false;
        QPrintPreviewDialog preview(&printer, dynamic_cast<QWidget*>(&source));
        preview.setWindowTitle(MessageCaption());
        // The pages printed from the preview say the time the preview showed.
        const TRepTitleBlock block = TitleBlock(EffectiveTitle(source), QStringLiteral("打印"));
        ConnectPreview(preview, source, block);
        return RunDialog(preview) == QDialog::Accepted && !PassCancelled(preview);
    }
    QPrintDialog dialog(&printer, dynamic_cast<QWidget*>(&source));
    if (RunDialog(dialog) != QDialog::Accepted || !GoOnWith(source, printer))
        return false;
    TPassProgress progress(WindowOf(source), MessageCaption(),
                           QStringLiteral("正在打印 %1 行……").arg(source.RepRowCount()),
                           source.RepRowCount(), FProgressDelay);
    return PrintTo(source, printer, progress.Callback()) > 0 && !progress.Cancelled();
}
