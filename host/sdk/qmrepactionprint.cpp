/*
 * Prints a report source's list by turning it into an HTML table and letting a text document lay
 * that out on the printer's pages. ExecuteOn chooses between the preview and the printer dialog,
 * and both end in PrintTo, which gets its content from BuildHtml. No page is kept between calls:
 * each rendering reads the source again.
 */
#include "qmrepactionprint.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {
// The result starts with a blank so that it fits straight behind "<td". Left alignment is the HTML
// default and gives nothing; vertical flags are ignored.
QString AlignAttribute(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return QStringLiteral(" align=\"right\"");
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral(" align=\"center\"");
    return {};
}
} // namespace

TRepPrintAction::TRepPrintAction(QObject* owner) : TRepExportAction(owner) {}

TRepPrintAction::~TRepPrintAction() = default;

QString TRepPrintAction::BuildHtml(const IRepSource& source) const
{
    const QString title = FTitle.isEmpty() ? source.RepTitle() : FTitle;
    const int columns = source.RepColumnCount();
    const int rows = source.RepRowCount();
    QString html;
    // An estimate that saves reallocations, not a limit: 100 rows of 5 columns reserve 12,256
    // characters.
    html.reserve(256 + rows * columns * 24);
    html += QStringLiteral("<html><body><h3 align=\"center\">%1</h3>").arg(title.toHtmlEscaped());
    // The header row sits in a thead so that the text document repeats it on each page the table
    // reaches.
    html += QStringLiteral(
        "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>");
    for (int c = 0; c < columns; ++c)
        html += QStringLiteral("<th bgcolor=\"#e8e8e8\">%1</th>")
                    .arg(source.RepColumnTitle(c).toHtmlEscaped());
    html += QStringLiteral("</tr></thead><tbody>");
    // Asked once for each column instead of once for each cell.
    QList<QString> aligns;
    for (int c = 0; c < columns; ++c)
        aligns.append(AlignAttribute(source.RepColumnAlignment(c)));
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        // Attribute and text are filled in by one arg call, so a cell text holding "%1" stays as
        // it is.
        for (int c = 0; c < columns; ++c)
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(aligns[c], source.RepCellText(r, c).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

void TRepPrintAction::PrintTo(const IRepSource& source, QPrinter& printer) const
{
    QTextDocument document;
    // No page size is set, so print lays the document out for the printer's own page.
    document.setHtml(BuildHtml(source));
    document.print(&printer);
}

bool TRepPrintAction::ExecuteOn(IRepSource& source)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(FTitle.isEmpty() ? source.RepTitle() : FTitle);
    if (FShowPreview) {
        QPrintPreviewDialog preview(&printer);
        preview.setWindowTitle(MessageCaption());
        // The preview asks for a rendering whenever it needs its pages again. Capturing the source
        // by reference works because exec blocks until the dialog closes, and the connection ends
        // with the dialog.
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [this, &source](QPrinter* p) { PrintTo(source, *p); });
        return preview.exec() == QDialog::Accepted;
    }
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    PrintTo(source, printer);
    return true;
}
