#include "qmrepactionexcel.h"

#include "qmmsgbox.h"
#include "qmrepactionoutput.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <cerrno>
#include <map>

#if __has_include(<xlsxwriter.h>)
#include <xlsxwriter.h>
#define QM_HAVE_XLSXWRITER 1
#endif

namespace {
#ifdef QM_HAVE_XLSXWRITER
// Sheet names: at most 31 characters, none of []:*?/\ .
QByteArray SheetName(const QString& title)
{
    QString name = title;
    for (const QChar ch : QStringLiteral("[]:*?/\\"))
        name.replace(ch, QLatin1Char('_'));
    name = name.trimmed().left(31);
    return name.isEmpty() ? QByteArrayLiteral("Sheet1") : name.toUtf8();
}

lxw_datetime ToLxw(const QDate& d, const QTime& t)
{
    lxw_datetime v{};
    v.year = d.year();
    v.month = d.month();
    v.day = d.day();
    v.hour = t.hour();
    v.min = t.minute();
    v.sec = t.second() + t.msec() / 1000.0;
    return v;
}

// Width of a text in the spreadsheet's unit (about one digit): wide (CJK) characters take two.
int TextWidth(const QString& text)
{
    int width = 0;
    for (const QChar ch : text)
        width += ch.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

enum class TCellKind { Text, Number, Date, DateTime };

// The workbook's cell formats, one per kind and alignment, made when first needed.
class TFormats
{
public:
    explicit TFormats(lxw_workbook* book) : FBook(book) {}
    lxw_format* Get(TCellKind kind, Qt::Alignment alignment)
    {
        const int align = alignment & Qt::AlignRight     ? LXW_ALIGN_RIGHT
                          : alignment & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                                                         : LXW_ALIGN_LEFT;
        lxw_format*& f = FFormats[{int(kind), align}];
        if (!f) {
            f = workbook_add_format(FBook);
            format_set_align(f, uint8_t(align));
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            if (kind == TCellKind::Date)
                format_set_num_format(f, "yyyy-mm-dd");
            else if (kind == TCellKind::DateTime)
                format_set_num_format(f, "yyyy-mm-dd hh:mm:ss");
        }
        return f;
    }

private:
    lxw_workbook* FBook;
    std::map<std::pair<int, int>, lxw_format*> FFormats;
};
#endif

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}
} // namespace

TRepExportExcel::TRepExportExcel(QObject* owner) : TRepExportAction(owner) {}

TRepExportExcel::~TRepExportExcel() = default;

QString TRepExportExcel::EffectiveTitle(const IRepSource& source) const
{
    return FTitle.isEmpty() ? source.RepTitle() : FTitle;
}

bool TRepExportExcel::ExportTo(const IRepSource& source, const QString& path, QString* error,
                               const TRepProgress& progress) const
{
#ifdef QM_HAVE_XLSXWRITER
    TRepOutputFile output(path);
    if (!output.Prepare(error))
        return false;
    const QString title = EffectiveTitle(source);
    const QByteArray file = QFile::encodeName(QDir::toNativeSeparators(output.TempPath()));
    lxw_workbook* book = workbook_new(file.constData());
    if (!book)
        return Fail(error, QStringLiteral("无法创建文件 %1").arg(QDir::toNativeSeparators(path)));
    lxw_doc_properties properties{};
    const QByteArray titleUtf8 = title.toUtf8();
    properties.title = const_cast<char*>(titleUtf8.constData());
    workbook_set_properties(book, &properties);
    lxw_worksheet* sheet = workbook_add_worksheet(book, SheetName(title).constData());
    lxw_format* columnTitle = workbook_add_format(book);
    format_set_bold(columnTitle);
    format_set_bg_color(columnTitle, 0xE8EEF7);
    format_set_border(columnTitle, LXW_BORDER_THIN);
    format_set_align(columnTitle, LXW_ALIGN_CENTER);
    format_set_align(columnTitle, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* heading = workbook_add_format(book);
    format_set_bold(heading);
    format_set_font_size(heading, 14);
    format_set_align(heading, LXW_ALIGN_CENTER);
    format_set_align(heading, LXW_ALIGN_VERTICAL_CENTER);
    TFormats formats(book);

    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    lxw_row_t row = 0;
    if (FExportTitle && columns > 0) {
        if (columns > 1)
            worksheet_merge_range(sheet, 0, 0, 0, lxw_col_t(columns - 1), titleUtf8.constData(),
                                  heading);
        else
            worksheet_write_string(sheet, 0, 0, titleUtf8.constData(), heading);
        worksheet_set_row(sheet, 0, 24, nullptr);
        row = 1;
    }
    const lxw_row_t titleRow = row;
    QList<Qt::Alignment> alignments;
    QList<int> widths;
    for (int c = 0; c < columns; ++c) {
        const QString text = source.RepColumnTitle(c);
        worksheet_write_string(sheet, row, lxw_col_t(c), text.toUtf8().constData(), columnTitle);
        alignments << source.RepColumnAlignment(c);
        // The grid's width (some 7 pixels a unit) or the title, whichever is wider.
        widths << std::max(source.RepColumnWidth(c) / 7, TextWidth(text) + 2);
    }
    ++row;
    // Widths fit the texts of the first rows; a long list does not pay for measuring them all.
    constexpr int kMeasuredRows = 500;
    constexpr int kProgressStep = 256;
    bool cancelled = false;
    for (int r = 0; r < rows; ++r, ++row) {
        if (progress && r % kProgressStep == 0 && !progress(r, rows)) {
            cancelled = true;
            break;
        }
        for (int c = 0; c < columns; ++c) {
            const QVariant value = source.RepCellValue(r, c);
            const lxw_col_t col = lxw_col_t(c);
            QString text;
            switch (value.typeId()) {
            case QMetaType::UnknownType:
                break; // null: an empty cell
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Double:
                worksheet_write_number(sheet, row, col, value.toDouble(),
                                       formats.Get(TCellKind::Number, alignments[c]));
                if (r < kMeasuredRows)
                    text = source.RepCellText(r, c);
                break;
            case QMetaType::QDate: {
                lxw_datetime d = ToLxw(value.toDate(), QTime(0, 0));
                worksheet_write_datetime(sheet, row, col, &d,
                                         formats.Get(TCellKind::Date, alignments[c]));
                text = QStringLiteral("0000-00-00");
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = value.toDateTime();
                lxw_datetime d = ToLxw(dt.date(), dt.time());
                worksheet_write_datetime(sheet, row, col, &d,
                                         formats.Get(TCellKind::DateTime, alignments[c]));
                text = QStringLiteral("0000-00-00 00:00:00");
                break;
            }
            case QMetaType::Bool:
                worksheet_write_boolean(sheet, row, col, value.toBool(), nullptr);
                break;
            default:
                text = source.RepCellText(r, c);
                worksheet_write_string(sheet, row, col, text.toUtf8().constData(),
                                       formats.Get(TCellKind::Text, alignments[c]));
                break;
            }
            if (r < kMeasuredRows && !text.isEmpty())
                widths[c] = std::max(widths[c], TextWidth(text) + 2);
        }
    }
    for (int c = 0; c < columns; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], 60), nullptr);
    if (columns > 0) {
        worksheet_freeze_panes(sheet, titleRow + 1, 0);
        worksheet_autofilter(sheet, titleRow, 0, lxw_row_t(titleRow + std::max(rows, 1)),
                             lxw_col_t(columns - 1));
    }
    // The library reports a failed write of the archive without its cause; errno still holds it.
    errno = 0;
    const lxw_error rc = workbook_close(book);
    const int closeError = errno;
    if (cancelled)
        return Fail(error, QStringLiteral("导出已取消"));
    if (rc != LXW_NO_ERROR)
        return Fail(error,
                    RepWriteFailedMessage(path, closeError, QString::fromUtf8(lxw_strerror(rc))));
    if (progress)
        progress(rows, rows);
    return output.Commit(error);
#else
    Q_UNUSED(source);
    Q_UNUSED(path);
    Q_UNUSED(progress);
    return Fail(error, QStringLiteral("此版本不支持导出到Excel文件"));
#endif
}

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
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QLatin1String(".xlsx");

    // The dialog shows itself only when the export takes a while.
    const int rows = source.RepRowCount();
    QProgressDialog dialog(QStringLiteral("正在导出 %1 行……").arg(rows), QStringLiteral("取消"), 0,
                           std::max(rows, 1), dynamic_cast<QWidget*>(&source));
    dialog.setWindowTitle(MessageCaption());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoReset(false);
    const TRepProgress progress = [&dialog](int done, int) {
        dialog.setValue(done);
        return !dialog.wasCanceled();
    };
    QString error;
    const bool written = ExportTo(source, path, &error, progress);
    dialog.reset();
    if (!written) {
        if (!dialog.wasCanceled())
            qmMsgBox(error, MessageCaption(), qmmb::kIconStop);
        return false;
    }
    if (FAutoOpen)
        OpenWrittenFile(path);
    return true;
}
