/*
 * Writes a report source's list into an Excel workbook, one sheet with an optional title row, a
 * bold header row and one row for each record. ExecuteOn works out a file name, lets the user
 * change it through ChooseFileName and hands the path to ExportTo, which does the writing and asks
 * the user nothing. Failures travel back as text through the error pointer, and ExecuteOn shows
 * them. Cell types are kept, so that numbers and dates arrive in Excel as values and not as text.
 */
#include "qmrepactionexcel.h"

#include "qmmsgbox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#if __has_include(<xlsxwriter.h>)
#include <xlsxwriter.h>
// Decides at compile time whether the writer exists. Without the library's header the class still
// builds, and ExportTo then fails with a message.
#define QM_HAVE_XLSXWRITER 1
#endif

namespace {
#ifdef QM_HAVE_XLSXWRITER
// Sheet names: at most 31 characters, none of []:*?/\ .
QByteArray SheetName(const QString& title)
{
    // Each forbidden character becomes an underscore, so "A/B:2024" gives "A_B_2024". The cut to
    // 31 counts UTF-16 units and comes before the conversion to UTF-8, where one character may
    // take several bytes. A title of blanks only ends as "Sheet1".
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
    // The seconds field is a double and carries the milliseconds as its fraction: 5 s and 250 ms
    // become 5.25.
    v.sec = t.second() + t.msec() / 1000.0;
    return v;
}
#endif
} // namespace

TRepExportExcel::TRepExportExcel(QObject* owner) : TRepExportAction(owner) {}

TRepExportExcel::~TRepExportExcel() = default;

// Returns true once the workbook is closed without an error. The error pointer may be null. The
// caller passes the full path with its extension, since nothing is added to it here.
bool TRepExportExcel::ExportTo(const IRepSource& source, const QString& path, QString* error) const
{
#ifdef QM_HAVE_XLSXWRITER
    const QString title = FTitle.isEmpty() ? source.RepTitle() : FTitle;
    const QByteArray file = QDir::toNativeSeparators(path).toLocal8Bit();
    lxw_workbook* book = workbook_new(file.constData());
    if (!book) {
        if (error)
            *error = QStringLiteral("无法创建文件：%1").arg(path);
        return false;
    }
    // The sheet and the formats below belong to the workbook and are freed with it by
    // workbook_close. There must be no return between here and that call, or the workbook leaks.
    lxw_worksheet* sheet = workbook_add_worksheet(book, SheetName(title).constData());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    format_set_bg_color(bold, 0xE8E8E8);
    format_set_border(bold, LXW_BORDER_THIN);
    lxw_format* heading = workbook_add_format(book);
    format_set_bold(heading);
    format_set_font_size(heading, 14);
    format_set_align(heading, LXW_ALIGN_CENTER);
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* dateTimeFormat = workbook_add_format(book);
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");

    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    // The next sheet row to write. With a title the header is in row 1 and the data starts in row
    // 2; without one they are in rows 0 and 1.
    lxw_row_t row = 0;
    if (FExportTitle && columns > 0) {
        const QByteArray text = title.toUtf8();
        // The library refuses to merge a range of a single cell, so a list with one column gets
        // its title as a plain string.
        if (columns > 1)
            worksheet_merge_range(sheet, 0, 0, 0, lxw_col_t(columns - 1), text.constData(),
                                  heading);
        else
            worksheet_write_string(sheet, 0, 0, text.constData(), heading);
        row = 1;
    }
    for (int c = 0; c < columns; ++c) {
        worksheet_write_string(sheet, row, lxw_col_t(c),
                               source.RepColumnTitle(c).toUtf8().constData(), bold);
        // A width of 140 pixels gives 20 characters. Zero or less means that the source names no
        // width, and the column gets 12.
        const int pixels = source.RepColumnWidth(c);
        // Excel's width unit is about one digit, some 7 pixels.
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), pixels > 0 ? pixels / 7.0 : 12,
                             nullptr);
    }
    ++row;
    for (int r = 0; r < rows; ++r, ++row) {
        for (int c = 0; c < columns; ++c) {
            const QVariant value = source.RepCellValue(r, c);
            const lxw_col_t col = lxw_col_t(c);
            // The variant's type picks the kind of cell. Types not listed, texts among them, are
            // written as the source's shown text.
            switch (value.typeId()) {
            case QMetaType::UnknownType:
                break; // null: an empty cell
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Double:
                worksheet_write_number(sheet, row, col, value.toDouble(), nullptr);
                break;
            case QMetaType::QDate: {
                // A date cell is a plain number to Excel and shows as a date only through its
                // format, hence the separate formats for dates and for dates with a time.
                lxw_datetime d = ToLxw(value.toDate(), QTime(0, 0));
                worksheet_write_datetime(sheet, row, col, &d, dateFormat);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = value.toDateTime();
                lxw_datetime d = ToLxw(dt.date(), dt.time());
                worksheet_write_datetime(sheet, row, col, &d, dateTimeFormat);
                break;
            }
            case QMetaType::Bool:
                worksheet_write_boolean(sheet, row, col, value.toBool(), nullptr);
                break;
            default:
                worksheet_write_string(sheet, row, col,
                                       source.RepCellText(r, c).toUtf8().constData(), nullptr);
                break;
            }
        }
    }
    // The file is assembled and written here, so a full disk or a locked target shows up now and
    // not in the calls above. The workbook is freed on failure too and must not be used
    // afterwards.
    const lxw_error rc = workbook_close(book);
    if (rc != LXW_NO_ERROR) {
        // Both values go into one arg call, so a "%2" inside the path is not taken for a
        // placeholder.
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2")
                         .arg(path, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    return true;
#else
    Q_UNUSED(source);
    Q_UNUSED(path);
    if (error)
        *error = QStringLiteral("此版本不支持导出到Excel文件");
    return false;
#endif
}

QString TRepExportExcel::ChooseFileName(const QString& proposed)
{
    return QFileDialog::getSaveFileName(qobject_cast<QWidget*>(parent()), MessageCaption(),
                                        proposed, QStringLiteral("Excel 工作簿 (*.xlsx)"));
}

// False means cancelled or failed; only a failure shows a message.
bool TRepExportExcel::ExecuteOn(IRepSource& source)
{
    QString proposed =
        FFileName.isEmpty() ? (FTitle.isEmpty() ? source.RepTitle() : FTitle) : FFileName;
    // Only a name is proposed; a folder part in the setting is not followed.
    proposed = QFileInfo(proposed).fileName();
    if (proposed.isEmpty())
        proposed = QStringLiteral("导出");
    if (!proposed.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        proposed += QLatin1String(".xlsx");
    QString path = ChooseFileName(QDir::home().filePath(proposed));
    if (path.isEmpty())
        return false; // cancelled
    // Checked a second time because the user can type a name without the extension in the dialog.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QLatin1String(".xlsx");
    QString error;
    if (!ExportTo(source, path, &error)) {
        qmMsgBox(error, MessageCaption(), qmmb::kIconStop);
        return false;
    }
    // The result of opening is ignored: the export has succeeded even if no program takes the
    // file.
    if (FAutoOpen)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}
