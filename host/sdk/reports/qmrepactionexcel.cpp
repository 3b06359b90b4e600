#include "qmrepactionexcel.h"

#include "civildate.h"
#include "qmmsgbox.h"
#include "qmrepactionoutput.h"
#include "qmxml.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#if __has_include(<xlsxwriter.h>)
#include <xlsxwriter.h>
// The helpers, RowsPerSheet and ExportTo switch on this. Without the library's header the class
// still compiles, RowsPerSheet gives 0 and ExportTo fails with a message.
#define QM_HAVE_XLSXWRITER 1
#endif

namespace {
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

#ifdef QM_HAVE_XLSXWRITER
// Sheet names: at most 31 characters, none of []:*?/\, no apostrophe at either end. Sheets after
// the first carry their number: "凭证巡检 (2)".
QString SheetName(const QString& title, int sheet)
{
    QString name = QmXmlFormat::XmlSafeText(title);
    for (const QChar ch : QStringLiteral("[]:*?/\\"))
        name.replace(ch, QLatin1Char('_'));
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Sheet");
    const QString suffix = sheet > 1 ? QStringLiteral(" (%1)").arg(sheet) : QString();
    name = name.left(31 - suffix.size());
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('_');
    return name + suffix;
}

// Width of a text in the spreadsheet's unit (about one digit): wide (CJK) characters take two.
int TextWidth(QStringView text)
{
    int width = 0;
    // Counts UTF-16 units, so a character outside the basic plane, stored as two surrogates,
    // counts 4. The result is an estimate for column widths and wrapping, not a measurement.
    for (const QChar ch : text)
        width += ch.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

// Text and Number keep the library's general number format; the other three get a pattern of their
// own in TXlsxBook::Format.
enum class TCellKind { Text, Number, Date, DateTime, Duration };

// The workbook and what writing it needs: the formats (made once), a UTF-8 buffer for texts,
// and the first failure. Freed without writing anything unless closed.
class TXlsxBook
{
public:
    // Owned while set. ExportTo takes it out before closing, so that the destructor frees only a
    // workbook that was never closed.
    lxw_workbook* Book = nullptr;
    lxw_error Rc = LXW_NO_ERROR;
    // The errno of a failed write to a sheet's temporary row file; 0 while there is none. Ok()
    // needs both this and Rc clear.
    int SystemError = 0;
    QString Where; // which cell or step failed, for the message

    ~TXlsxBook()
    {
        if (Book)
            lxw_workbook_free(Book);
    }
    bool Ok() const { return Rc == LXW_NO_ERROR && SystemError == 0; }
    // What failed, for the message.
    QString Detail() const
    {
        if (SystemError)
            return QStringLiteral("%1：%2").arg(Where,
                                                QString::fromLocal8Bit(std::strerror(SystemError)));
        if (Rc == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
            return Where + QStringLiteral("的文字超过了一个单元格能存的 32767 个字符");
        return QStringLiteral("%1：%2").arg(Where, QString::fromUtf8(lxw_strerror(Rc)));
    }
    bool Check(lxw_error rc, const QString& where)
    {
        if (rc != LXW_NO_ERROR && Ok()) {
            Rc = rc;
            Where = where;
        }
        return rc == LXW_NO_ERROR;
    }
    // A sheet's rows go to a temporary file as they are written; the library does not look at
    // its write errors, so a full disk there would cut the sheet short without a word.
    bool CheckSpill(lxw_worksheet* sheet, bool flush)
    {
        FILE* spill = sheet->optimize_tmpfile;
        if (!spill || !Ok())
            return Ok();
        errno = 0;
        if ((flush && std::fflush(spill) != 0) || std::ferror(spill)) {
            if (!flush)
                std::fflush(spill); // once more, for its errno
            SystemError = errno ? errno : EIO;
            Where = QStringLiteral("工作表 %1").arg(QString::fromUtf8(sheet->name));
        }
        return Ok();
    }
    lxw_format* Format(TCellKind kind, Qt::Alignment alignment)
    {
        const int align = AlignOf(alignment);
        lxw_format*& f = FFormats[{int(kind), align}];
        if (!f) {
            f = NewFormat();
            if (!f)
                return nullptr;
            format_set_align(f, uint8_t(align));
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            SetNumberFormat(f, kind);
        }
        return f;
    }
    // The format of `kind` and `alignment` with the text's colour and weight of `style`.
    lxw_format* StyledFormat(TCellKind kind, Qt::Alignment alignment, const TRepTextStyle& style)
    {
        lxw_format*& f =
            FStyled[{int(kind), int(alignment & Qt::AlignHorizontal_Mask), StyleKey(style)}];
        if (!f) {
            f = NewFormat();
            if (!f)
                return nullptr;
            format_set_align(f, uint8_t(AlignOf(alignment)));
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            SetNumberFormat(f, kind);
            SetFont(f, style);
        }
        return f;
    }
    // The format of `kind` and `alignment` with a solid fill of `rgb` and thin borders (and the
    // text's look of `style`, when given).
    lxw_format* FilledFormat(TCellKind kind, Qt::Alignment alignment, quint32 rgb,
                             const TRepTextStyle* style = nullptr)
    {
        lxw_format*& f = FFilled[{int(kind), int(alignment & Qt::AlignHorizontal_Mask), rgb,
                                  style ? StyleKey(*style) : 0}];
        if (!f) {
            f = NewFormat();
            if (!f)
                return nullptr;
            format_set_align(f, uint8_t(AlignOf(alignment)));
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxw_color_t(rgb));
            format_set_border(f, LXW_BORDER_THIN);
            format_set_border_color(f, 0xFFFFFF);
            if (style)
                SetFont(f, *style);
        }
        return f;
    }
    // A new format; null (and the book failed) when the library has no memory for one.
    lxw_format* NewFormat()
    {
        lxw_format* f = workbook_add_format(Book);
        if (!f)
            Check(LXW_ERROR_MEMORY_MALLOC_FAILED, QStringLiteral("单元格格式"));
        return f;
    }
    const char* Utf8(QStringView text)
    {
        // A character XML cannot carry (stored before such texts were refused) would make the
        // whole sheet unreadable: it becomes U+FFFD.
        QString safe;
        if (QmXmlFormat::FirstNonXmlChar(text) >= 0) {
            safe = QmXmlFormat::XmlSafeText(text.toString());
            text = safe;
        }
        const qsizetype need = FEncoder.requiredSpace(text.size()) + 1;
        if (FBuffer.size() < size_t(need))
            FBuffer.resize(size_t(need));
        *FEncoder.appendToBuffer(FBuffer.data(), text) = '\0';
        return FBuffer.data();
    }

private:
    std::map<std::pair<int, int>, lxw_format*> FFormats;
    static int AlignOf(Qt::Alignment alignment)
    {
        return alignment & Qt::AlignRight     ? LXW_ALIGN_RIGHT
               : alignment & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                                              : LXW_ALIGN_LEFT;
    }
    static void SetNumberFormat(lxw_format* f, TCellKind kind)
    {
        if (kind == TCellKind::Date)
            format_set_num_format(f, "yyyy-mm-dd");
        else if (kind == TCellKind::DateTime)
            format_set_num_format(f, "yyyy-mm-dd hh:mm:ss");
        else if (kind == TCellKind::Duration)
            format_set_num_format(f, "[h]:mm:ss"); // hours past 24 keep counting
    }
    static void SetFont(lxw_format* f, const TRepTextStyle& style)
    {
        if (style.Color.isValid())
            format_set_font_color(f, lxw_color_t(style.Color.rgb() & 0xFFFFFF));
        if (style.Bold)
            format_set_bold(f);
    }
    // A look as one number: the colour's RGB (bit 24: set), bit 25: bold.
    static quint32 StyleKey(const TRepTextStyle& style)
    {
        return (style.Color.isValid() ? (style.Color.rgb() & 0xFFFFFF) | (1u << 24) : 0) |
               (style.Bold ? 1u << 25 : 0);
    }

    std::map<std::tuple<int, int, quint32>, lxw_format*> FStyled;
    std::map<std::tuple<int, int, quint32, quint32>, lxw_format*> FFilled;
    QStringEncoder FEncoder{QStringEncoder::Utf8};
    std::vector<char> FBuffer;
};

// The legend of the fills below the list, a line each: the fill, then what it means. Left out
// where the sheet has no room for it after the rows.
void WriteLegend(TXlsxBook& x, lxw_worksheet* sheet, lxw_row_t row,
                 const QList<QPair<QColor, QString>>& legend)
{
    // All or nothing: a legend that would reach the sheet's last row is left out whole rather than
    // cut.
    if (legend.isEmpty() || row + lxw_row_t(legend.size()) >= LXW_ROW_MAX)
        return;
    for (const auto& [color, caption] : legend) {
        lxw_format* f = x.FilledFormat(TCellKind::Text, Qt::AlignLeft, color.rgb() & 0xFFFFFF);
        x.Check(worksheet_write_blank(sheet, row, 0, f), QStringLiteral("图例"));
        x.Check(worksheet_write_string(sheet, row, 1, x.Utf8(caption), nullptr),
                QStringLiteral("图例"));
        ++row;
    }
}

// Splits a day number and the milliseconds within that day into the library's fields. 45,296,500
// ms gives hour 12, minute 754 % 60 = 34 and second 56.5. msOfDay must lie within one day and not
// be negative.
lxw_datetime ToLxw(qint64 julianDay, qint64 msOfDay)
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    lxw_datetime v{};
    v.year = y;
    v.month = m;
    v.day = d;
    v.hour = int(msOfDay / 3600000);
    v.min = int(msOfDay / 60000 % 60);
    v.sec = double(msOfDay % 60000) / 1000.0;
    return v;
}
#endif
} // namespace

TRepExportExcel::TRepExportExcel(QObject* owner) : TRepExportAction(owner) {}

TRepExportExcel::~TRepExportExcel() = default;

// A title set on the action wins over the source's own; it also names the sheets and, without a
// set file name, the proposed file.
QString TRepExportExcel::EffectiveTitle(const IRepSource& source) const
{
    return FTitle.isEmpty() ? source.RepTitle() : FTitle;
}

// Must agree with the header row ExportTo computes: with two owner's lines this gives 4 (title,
// two lines, stamp), and the column titles then stand in zero-based row 4.
int TRepExportExcel::TitleRows() const
{
    // The title, the owner's lines and the stamp line.
    return FExportTitle ? 2 + int(TitleLines().size()) : 0;
}

int TRepExportExcel::RowsPerSheet() const
{
#ifdef QM_HAVE_XLSXWRITER
    // The 1 is the row of column titles. With 4 title rows, 1,048,576 - 4 - 1 leaves 1,048,571
    // rows of data.
    return int(LXW_ROW_MAX) - TitleRows() - 1;
#else
    return 0;
#endif
}

bool TRepExportExcel::ExportTo(const IRepSource& source, const QString& path, QString* error,
                               const TRepProgress& progress, int* written) const
{
    if (written)
        *written = 0;
#ifdef QM_HAVE_XLSXWRITER
    TRepOutputFile output(path);
    if (!output.Prepare(error))
        return false;
    const QString title = EffectiveTitle(source);
    const QByteArray file = QFile::encodeName(QDir::toNativeSeparators(output.TempPath()));
    // Rows go to the disk as they are written (memory stays flat however long the list), into
    // files beside the target: the same disk, and nothing of them left after a crash.
    QByteArray spillFolder =
        QFile::encodeName(QDir::toNativeSeparators(QFileInfo(output.TempPath()).absolutePath()));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = spillFolder.data();
    TXlsxBook x;
    x.Book = workbook_new_opt(file.constData(), &options);
    if (!x.Book)
        return Fail(error, QStringLiteral("无法创建文件 %1").arg(QDir::toNativeSeparators(path)));
    lxw_doc_properties properties{};
    const QByteArray titleUtf8 = QmXmlFormat::XmlSafeText(title).toUtf8();
    properties.title = const_cast<char*>(titleUtf8.constData());
    x.Check(workbook_set_properties(x.Book, &properties), QStringLiteral("文档属性"));
    lxw_format* columnTitle = x.NewFormat();
    lxw_format* heading = x.NewFormat();
    lxw_format* note = x.NewFormat();
    if (!columnTitle || !heading || !note)
        return Fail(error, RepWriteFailedMessage(path, 0, x.Detail()));
    format_set_align(note, LXW_ALIGN_LEFT);
    format_set_align(note, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(note);
    format_set_bold(columnTitle);
    format_set_bg_color(columnTitle, 0xE8EEF7);
    format_set_border(columnTitle, LXW_BORDER_THIN);
    format_set_align(columnTitle, LXW_ALIGN_CENTER);
    format_set_align(columnTitle, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bold(heading);
    format_set_font_size(heading, 14);
    format_set_align(heading, LXW_ALIGN_CENTER);
    format_set_align(heading, LXW_ALIGN_VERTICAL_CENTER);

    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    const bool titleRow = FExportTitle && columns > 0;
    // The title block, made once: every sheet says the same.
    const TRepTitleBlock block =
        titleRow ? TitleBlock(title, QStringLiteral("导出")) : TRepTitleBlock();
    QList<QByteArray> blockLines;
    for (const QString& line : block.Lines)
        blockLines << QmXmlFormat::XmlSafeText(line).toUtf8();
    const lxw_row_t headerRow = titleRow ? lxw_row_t(1 + blockLines.size()) : 0;
    // The same count the callers are told; a list without columns writes no rows at all.
    const int perSheet = RowsPerSheet();
    const int sheets = std::max(1, (rows + perSheet - 1) / perSheet);
    QList<QByteArray> titles;
    QList<Qt::Alignment> alignments;
    QList<int> widths;
    for (int c = 0; c < columns; ++c) {
        const QString text = source.RepColumnTitle(c);
        titles << text.toUtf8();
        alignments << source.RepColumnAlignment(c);
        // The grid's width (some 7 pixels a unit) or the title, whichever is wider.
        widths << std::max(source.RepColumnWidth(c) / 7, TextWidth(text) + 2);
    }
    // The cells' formats by column, made before the first row.
    std::vector<lxw_format*> textFormat, numberFormat, dateFormat, dateTimeFormat, durationFormat;
    for (int c = 0; c < columns; ++c) {
        textFormat.push_back(x.Format(TCellKind::Text, alignments[c]));
        numberFormat.push_back(x.Format(TCellKind::Number, alignments[c]));
        dateFormat.push_back(x.Format(TCellKind::Date, alignments[c]));
        dateTimeFormat.push_back(x.Format(TCellKind::DateTime, alignments[c]));
        durationFormat.push_back(x.Format(TCellKind::Duration, alignments[c]));
    }
    const std::unique_ptr<IRepReader> reader = source.RepReader();
    const bool hasFills = source.RepHasFills();
    // The texts' looks: each one's formats made when a cell first takes it.
    constexpr int kKinds = int(TCellKind::Duration) + 1;
    const int styleCount = reader->TextStyleCount();
    std::vector<TRepTextStyle> styles;
    for (int i = 0; i < styleCount; ++i)
        styles.push_back(reader->TextStyle(i));
    std::vector<lxw_format*> styledFormat(size_t(styleCount) * kKinds, nullptr);
    // The format of a cell of `kind` in column `c`: its look's, else the column's plain one.
    const auto formatOf = [&](TCellKind kind, int c, int style,
                              const std::vector<lxw_format*>& plain) -> lxw_format* {
        if (style < 0)
            return plain[size_t(c)];
        lxw_format*& f = styledFormat[size_t(style) * kKinds + size_t(kind)];
        if (!f)
            f = x.StyledFormat(kind, alignments[c], styles[size_t(style)]);
        return f;
    };
    // Widths fit the texts of the first rows; a long list does not pay for measuring them all.
    constexpr int kMeasuredRows = 500;
    constexpr int kProgressStep = 256;
    bool cancelled = false;
    QList<lxw_worksheet*> sheetsWritten;
    int done = 0;
    TRepCell cell;
    for (int s = 1; s <= sheets && x.Ok() && !cancelled; ++s) {
        const QString name = SheetName(title, s);
        lxw_worksheet* sheet = workbook_add_worksheet(x.Book, name.toUtf8().constData());
        if (!sheet) {
            x.Check(LXW_ERROR_PARAMETER_VALIDATION, QStringLiteral("工作表 %1").arg(name));
            break;
        }
        sheetsWritten << sheet;
        if (titleRow) {
            x.Check(worksheet_set_row(sheet, 0, 24, nullptr), QStringLiteral("标题行"));
            x.Check(columns > 1
                        ? worksheet_merge_range(sheet, 0, 0, 0, lxw_col_t(columns - 1),
                                                titleUtf8.constData(), heading)
                        : worksheet_write_string(sheet, 0, 0, titleUtf8.constData(), heading),
                    QStringLiteral("标题行"));
            // The lines under the title over the whole width, a row each, as high as their
            // text wraps at the columns' first widths.
            int units = 0;
            for (int c = 0; c < columns; ++c)
                units += std::min(widths[c], 60);
            for (int i = 0; i < blockLines.size(); ++i) {
                const lxw_row_t r = lxw_row_t(1 + i);
                const int wraps =
                    std::clamp((TextWidth(block.Lines[i]) + units - 1) / std::max(units, 1), 1, 8);
                x.Check(worksheet_set_row(sheet, r, 15.0 * wraps, nullptr),
                        QStringLiteral("标题行"));
                x.Check(columns > 1
                            ? worksheet_merge_range(sheet, r, 0, r, lxw_col_t(columns - 1),
                                                    blockLines[i].constData(), note)
                            : worksheet_write_string(sheet, r, 0, blockLines[i].constData(), note),
                        QStringLiteral("标题行"));
            }
        }
        for (int c = 0; c < columns; ++c)
            x.Check(worksheet_write_string(sheet, headerRow, lxw_col_t(c), titles[c].constData(),
                                           columnTitle),
                    QStringLiteral("列标题"));
        const int last = std::min(rows, done + perSheet);
        lxw_row_t row = headerRow + 1;
        for (int r = done; r < last && x.Ok(); ++r, ++row) {
            if (r % kProgressStep == 0) {
                if (progress && !progress(r, rows)) {
                    cancelled = true;
                    break;
                }
                if (!x.CheckSpill(sheet, false))
                    break;
            }
            for (int c = 0; c < columns; ++c) {
                reader->Cell(r, c, cell);
                const int style = styleCount ? reader->TextStyleAt(r, c) : -1;
                const lxw_col_t col = lxw_col_t(c);
                lxw_error rc = LXW_NO_ERROR;
                int width = 0;
                if (hasFills) {
                    // A filled cell takes a format of its own kind with the fill, also when
                    // it is empty.
                    const QColor fill = source.RepCellFill(r, c);
                    if (fill.isValid()) {
                        const TCellKind kind = cell.Kind == TRepCell::TKind::Number
                                                   ? TCellKind::Number
                                                   : TCellKind::Text;
                        lxw_format* f =
                            x.FilledFormat(kind, alignments[c], fill.rgb() & 0xFFFFFF,
                                           style < 0 ? nullptr : &styles[size_t(style)]);
                        if (cell.Kind == TRepCell::TKind::Number)
                            rc = worksheet_write_number(sheet, row, col, cell.Number, f);
                        else if (cell.Kind == TRepCell::TKind::Text && !cell.Text.isEmpty())
                            rc = worksheet_write_string(sheet, row, col, x.Utf8(cell.Text), f);
                        else
                            rc = worksheet_write_blank(sheet, row, col, f);
                        if (rc != LXW_NO_ERROR) {
                            x.Check(rc, QStringLiteral("第 %1 行“%2”列")
                                            .arg(r + 1)
                                            .arg(source.RepColumnTitle(c)));
                            break;
                        }
                        continue;
                    }
                }
                switch (cell.Kind) {
                case TRepCell::TKind::Null:
                    break; // an empty cell
                case TRepCell::TKind::Number:
                    rc =
                        worksheet_write_number(sheet, row, col, cell.Number,
                                               formatOf(TCellKind::Number, c, style, numberFormat));
                    if (r < kMeasuredRows)
                        width = TextWidth(reader->Text(r, c));
                    break;
                case TRepCell::TKind::Date: {
                    lxw_datetime d = ToLxw(cell.Time, 0);
                    rc = worksheet_write_datetime(sheet, row, col, &d,
                                                  formatOf(TCellKind::Date, c, style, dateFormat));
                    width = 10;
                    break;
                }
                case TRepCell::TKind::DateTime: {
                    using namespace pxlmdate;
                    qint64 days = cell.Time / kMsPerDay, ms = cell.Time % kMsPerDay;
                    if (ms < 0) {
                        ms += kMsPerDay;
                        --days;
                    }
                    lxw_datetime d = ToLxw(days + kEpochJulianDay, ms);
                    rc = worksheet_write_datetime(
                        sheet, row, col, &d,
                        formatOf(TCellKind::DateTime, c, style, dateTimeFormat));
                    width = 19;
                    break;
                }
                case TRepCell::TKind::Duration:
                    // A workbook counts time in days.
                    rc = worksheet_write_number(
                        sheet, row, col, cell.Number / 86400.0,
                        formatOf(TCellKind::Duration, c, style, durationFormat));
                    width = 10;
                    break;
                case TRepCell::TKind::Boolean:
                    rc = worksheet_write_boolean(sheet, row, col, cell.Number != 0, nullptr);
                    break;
                case TRepCell::TKind::Text:
                    if (cell.Text.isEmpty())
                        break;
                    rc = worksheet_write_string(sheet, row, col, x.Utf8(cell.Text),
                                                formatOf(TCellKind::Text, c, style, textFormat));
                    if (r < kMeasuredRows)
                        width = TextWidth(cell.Text);
                    break;
                }
                if (rc != LXW_NO_ERROR) {
                    x.Check(
                        rc,
                        QStringLiteral("第 %1 行“%2”列").arg(r + 1).arg(source.RepColumnTitle(c)));
                    break;
                }
                if (r < kMeasuredRows && width > 0)
                    widths[c] = std::max(widths[c], width + 2);
            }
        }
        if (x.Ok() && !cancelled) {
            x.CheckSpill(sheet, true);
            done = last;
        }
    }
    for (int s = 0; s < sheetsWritten.size() && x.Ok() && !cancelled && columns > 0; ++s) {
        lxw_worksheet* sheet = sheetsWritten[s];
        for (int c = 0; c < columns; ++c)
            x.Check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], 60),
                                         nullptr),
                    QStringLiteral("列宽"));
        // Column titles kept in view and a filter over them, on every sheet.
        worksheet_freeze_panes(sheet, headerRow + 1, 0);
        const int onSheet = std::min(perSheet, rows - perSheet * s);
        x.Check(worksheet_autofilter(sheet, headerRow, 0,
                                     lxw_row_t(headerRow + std::max(onSheet, 1)),
                                     lxw_col_t(columns - 1)),
                QStringLiteral("筛选"));
        // The legend after the last sheet's rows, a blank line between (written after the
        // filter, which cannot name rows the writer has already passed).
        if (s == sheetsWritten.size() - 1)
            WriteLegend(x, sheet, lxw_row_t(headerRow + 1 + onSheet + 1), source.RepLegend());
    }
    if (cancelled)
        return Fail(error, QStringLiteral("导出已取消"));
    if (!x.Ok())
        return Fail(error, RepWriteFailedMessage(path, x.SystemError, x.Detail()));
    // The library reports a failed write of the archive without its cause; errno still holds it.
    errno = 0;
    lxw_workbook* book = std::exchange(x.Book, nullptr);
    const lxw_error rc = workbook_close(book);
    const int closeError = errno;
    if (rc != LXW_NO_ERROR)
        return Fail(error,
                    RepWriteFailedMessage(path, closeError, QString::fromUtf8(lxw_strerror(rc))));
    if (progress)
        progress(rows, rows);
    if (!output.Commit(error))
        return false;
    if (written)
        *written = done;
    return true;
#else
    Q_UNUSED(source);
    Q_UNUSED(path);
    Q_UNUSED(progress);
    return Fail(error, QStringLiteral("此版本不支持导出到Excel文件"));
#endif
}

// An installed hook replaces the dialog entirely. The real dialog gets the action's owner as
// parent if that is a widget, otherwise none. An empty result means the user cancelled.
QString TRepExportExcel::ChooseFileName(const QString& proposed)
{
    const QString filter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    if (DialogHooks().ChooseFile)
        return DialogHooks().ChooseFile(MessageCaption(), proposed, filter);
    return QFileDialog::getSaveFileName(qobject_cast<QWidget*>(parent()), MessageCaption(),
                                        proposed, filter);
}

bool TRepExportExcel::ExecuteOn(IRepSource& source)
{
    QString proposed = FFileName.isEmpty() ? EffectiveTitle(source) : FFileName;
    // Only a name is proposed; a folder part in the setting is not followed.
    proposed = QFileInfo(proposed).fileName();
    if (proposed.isEmpty())
        proposed = QStringLiteral("导出");
    if (!proposed.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        proposed += QLatin1String(".xlsx");
    QString path = ChooseFileName(QDir::home().filePath(proposed));
    if (path.isEmpty())
        return false; // cancelled
    // Tested again because the name that comes back may differ from the proposed one.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QLatin1String(".xlsx");

    // The dialog shows itself only when the export takes a while.
    const int rows = source.RepRowCount();
    // The upper end is at least 1, since a range of 0 to 0 would show a busy indicator instead of
    // a bar. The source is cross-cast to find its widget; a source that is not a widget gives null
    // and the dialog has no parent.
    QProgressDialog dialog(QStringLiteral("正在导出 %1 行……").arg(rows), QStringLiteral("取消"), 0,
                           std::max(rows, 1), dynamic_cast<QWidget*>(&source));
    dialog.setWindowTitle(MessageCaption());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    // With auto reset on, the final progress call would reset the dialog at its maximum, before
    // the file is committed.
    dialog.setAutoReset(false);
    const TRepProgress progress = [&dialog](int done, int) {
        // For a modal dialog setValue also processes pending events, and that is how a click on
        // the cancel button gets noticed during the export.
        dialog.setValue(done);
        return !dialog.wasCanceled();
    };
    QString error;
    int done = 0;
    const bool written = ExportTo(source, path, &error, progress, &done);
    dialog.reset();
    if (!written) {
        if (!dialog.wasCanceled())
            qmMsgBox(error, MessageCaption(), qmmb::kIconStop);
        return false;
    }
    emit Written(path, done);
    // Failing to open the file is only signalled. The export itself succeeded, so the result stays
    // true, and Written has already gone out.
    if (FAutoOpen && !OpenWrittenFile(path))
        emit OpenFailed(path);
    return true;
}
