// What the run list's cells show: the state's colours as the grid paints them (failed bold red,
// running blue, the rest as any cell) and as its workbook, PDF and print preview carry them, and
// a state or method outside the key lists as its bare value.
#include "dbgrideh.h"
#include "monitorserverfixture.h"

#include "../entry/readback.h"

#include "qmpxlmframe.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "runstatelook.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <map>

namespace {

// Every row of the active sheet as [text, font colour "RRGGBB" or null, bold] cells.
const char* kReadFonts = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
def colour(c):
    rgb = c.font.color.rgb if c.font is not None and c.font.color is not None else None
    return rgb[-6:] if isinstance(rgb, str) else None
rows = [[[None if c.value is None else str(c.value), colour(c), bool(c.font.b)]
         for c in row] for row in sheet.iter_rows()]
json.dump(rows, sys.stdout, ensure_ascii=False)
)";

// Pixels of a rectangle of `image` painted in a colour near `look` (the core of a glyph's
// strokes, away from the anti-aliased edges and the grey or black of other text).
int PixelsNear(const QImage& image, const QRect& area, const QColor& look)
{
    int count = 0;
    // Clipped to the image, so that no pixel outside it is asked for; an area wholly outside
    // counts 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by less than 40. For the failed red (176, 30, 30) that
            // allows a red of 137 to 215, which shuts out black and also the running blue (31, 78,
            // 154), so the two state colours are not taken for each other.
            if (std::abs(c.red() - look.red()) < 40 && std::abs(c.green() - look.green()) < 40 &&
                std::abs(c.blue() - look.blue()) < 40)
                ++count;
        }
    return count;
}

// Both looks come from runstatelook by state number, 2 for failed and 0 for running. The file and
// preview tests compare with these, while the test of the painted grid holds the colours as fixed
// numbers.
const TRunStateLook& Failed()
{
    return runstatelook::Of(2);
}
const TRunStateLook& Running()
{
    return runstatelook::Of(0);
}

class TRunCellsTest : public TMonitorServerTest
{
protected:
    void SetUp() override
    {
        TMonitorServerTest::SetUp();
        // An ASSERT failing in the base class returns only from there; without this check the
        // inserts would go on regardless.
        if (HasFatalFailure())
            return;
        // A running run of account set 4, and one with a state and a method no list knows.
        Exec("INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
             "vc_zzr, l_maker) VALUES "
             "(403, 4, 1, '2026-06-02', '2026-06-02 09:00:00', NULL, 0, '生成凭证', 'Tester', 1), "
             "(404, 4, 9, '2026-06-02', '2026-06-02 09:00:00', NULL, 7, '生成凭证', 'Tester', 1)");
        // Opened after the inserts, so that the window finds both runs when it loads. Together
        // with the fixture's runs, account sets 4 and 5 then give every state the tests look for.
        OpenMonitor();
        Combo()->SetSelectText(QStringLiteral("4,5"));
    }
    TDBGridEh* Grid() const
    {
        return FForm->CurrentFrame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1"));
    }
    TColumnEh* Column(const char* field) const
    {
        return FForm->CurrentFrame()->FindColumn(QString::fromLatin1(field), false);
    }    TqmPXLMFrame* Frame() const { return qobject_cast<TqmPXLMFrame*>(FForm->CurrentFrame()); }
    int StateColumn() const
    {
        // Searched by title among the columns as they are exported and printed, since the workbook
        // test uses the index on the sheet's cells. -1 when no such column is exported.
        for (int c = 0; c < Frame()->RepColumnCount(); ++c)
            if (Frame()->RepColumnTitle(c) == QStringLiteral("状态"))
                return c;
        return -1;
    }
    // The row counts as in the export, which need not be the dataset's storage row that
    // DisplayTextAt takes.
    QString State(int row) const { return Frame()->RepCellText(row, StateColumn()); }
};

TEST_F(TRunCellsTest, StateCellsArePaintedFailedBoldRedAndRunningBlue)
{
    TDBGridEh* grid = Grid();
    TDataSet* ds = grid->DataSet();
    ASSERT_GE(ds->RecordCount(), 5);
    struct TSeen
    {
        QFont font;
        QColor color;
    };
    std::map<QString, std::vector<TSeen>> seen; // by the state's caption
    // The grid's own handler is kept, called from within the recording one below, and put back
    // after the grab.
    const auto painted = grid->OnGetCellParams;
    grid->OnGetCellParams = [&](TDBGridEh* sender, TColumnEh* column, QFont& font,
                                QColor& fontColor, QColor& background, TGridDrawState state) {
        // Called first: the font and colour are passed by reference, and what is recorded must be
        // what the handler has made of them.
        painted(sender, column, font, fontColor, background, state);
        // The current row has the highlight's colours instead.
        if (column->FieldName() == QLatin1String("l_zt") && sender->DrawRecNo() != ds->RecNo())
            seen[column->DisplayTextAt(sender->DrawRow())].push_back({font, fontColor});
    };
    // Painting happens inside this call, so `seen` is complete when it returns.
    grid->grab(); // paints every cell on screen through the grid's own painting
    // The recording handler refers to locals of this test and must not stay on the grid beyond it.
    grid->OnGetCellParams = painted;

    const QColor text = grid->palette().color(QPalette::Text);
    struct TExpected
    {
        QString caption;
        QColor color;
        bool bold;
    };
    // The colours are written out here on purpose of comparison with fixed values: a changed look
    // fails in this test even where the others, which ask runstatelook, follow it. A succeeded run
    // has the palette's plain text colour.
    for (const TExpected& e :
         {TExpected{QStringLiteral("执行失败"), QColor(0xB0, 0x1E, 0x1E), true},
          TExpected{QStringLiteral("正在执行"), QColor(0x1F, 0x4E, 0x9A), false},
          TExpected{QStringLiteral("执行成功"), text, false}}) {
        SCOPED_TRACE(e.caption.toStdString());
        // Asking the map for a caption not painted adds an empty entry, over which the loop below
        // would pass without checking anything.
        ASSERT_FALSE(seen[e.caption].empty()) << "no such cell painted";
        for (const TSeen& s : seen[e.caption]) {
            EXPECT_EQ(s.color, e.color);
            EXPECT_EQ(s.font.bold(), e.bold);
        }
    }
}

TEST_F(TRunCellsTest, UnknownStateAndMethodShowTheBareValue)
{
    TDataSet* ds = Grid()->DataSet();
    ASSERT_TRUE(ds->Locate({QStringLiteral("l_id")}, {QVariant(404)}, loCaseInsensitive));
    // Locate makes the run the current record; its record number is then turned into the row that
    // DisplayTextAt takes.
    const int row = ds->RowOfRecNo(ds->RecNo());
    EXPECT_EQ(Column("l_zt")->DisplayTextAt(row), QStringLiteral("7"));
    EXPECT_EQ(Column("l_zzfs")->DisplayTextAt(row), QStringLiteral("9"));
    // The neighbouring run with the known state 0 shows its caption, so the bare 7 above comes
    // from the value being unknown and not from a column without its key list.
    ASSERT_TRUE(ds->Locate({QStringLiteral("l_id")}, {QVariant(403)}, loCaseInsensitive));
    EXPECT_EQ(Column("l_zt")->DisplayTextAt(ds->RowOfRecNo(ds->RecNo())),
              QStringLiteral("正在执行"));
}

TEST_F(TRunCellsTest, WorkbookCarriesTheStatesColourAndWeight)
{
    const QString path = FDir.filePath(QStringLiteral("runs.xlsx"));
    // The export goes to `path` without a dialog; the earlier hooks are put back right after it.
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(readback::ExportInto(path));
    EXPECT_TRUE(FForm->ExportAction()->Execute());
    TRepExportAction::SetDialogHooks(before);
    const QString python = readback::SpreadsheetReader();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl (Debian: python3-openpyxl) reads the workbook back";
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReadFonts), path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    const int column = StateColumn();
    // The data rows are the last on the sheet, so counting back from the end finds the first
    // without knowing the height of the title block: 9 rows on the sheet and 5 of data give index
    // 4.
    const int first = int(rows.size()) - Frame()->RepRowCount();
    ASSERT_GT(first, 0) << "the title block and the column titles come first";
    QSet<QString> states;
    for (int r = 0; r < Frame()->RepRowCount(); ++r) {
        const QJsonArray row = rows[first + r].toArray();
        const QString state = State(r);
        SCOPED_TRACE(state.toStdString());
        states << state;
        // The look expected follows from the cell's text. Whatever is neither failed nor running,
        // the unknown "7" included, has to look like state 1.
        const TRunStateLook& look = state == Failed().Caption    ? Failed()
                                    : state == Running().Caption ? Running()
                                                                 : runstatelook::Of(1);
        const QJsonArray cell = row[column].toArray();
        // Fatal, since a shifted row or column would make the colour checks below speak of another
        // cell.
        ASSERT_EQ(cell[0].toString(), state);
        const QString colour = cell[1].toString();
        // A look without a valid colour has none of its own; the workbook may then leave the
        // colour out or write black.
        if (look.Text.isValid()) {
            EXPECT_EQ(colour, look.Text.name().mid(1).toUpper());
        } else {
            EXPECT_TRUE(colour.isEmpty() || colour == QStringLiteral("000000"))
                << colour.toStdString();
        }
        EXPECT_EQ(cell[2].toBool(), look.Bold);
        // The rest of the row stays plain.
        for (int c = 0; c < row.size(); ++c)
            EXPECT_TRUE(c == column || !row[c].toArray()[2].toBool()) << "column " << c;
    }
    // Failed, running, succeeded and the bare 7. Without this count the loop could pass on a list
    // that lacks one of them.
    EXPECT_EQ(states.size(), 4) << "the list holds every state and one no list knows";
}

// The state words of a PDF's first page and where they stand, in points.
QList<QPair<QString, QRectF>> StateWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    // A missing or failing pdftotext gives an empty list, which the caller turns into a skip.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // With -bbox each word comes as an element with its corners in points from the top left of the
    // page. Only the three captions match, so the unknown state's "7" is left out; groups 1 to 4
    // are the corners and 5 the word.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">(正在执行|执行成功|执行失败)</word>"));
    QList<QPair<QString, QRectF>> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

TEST_F(TRunCellsTest, PdfPaintsTheStatesColour)
{
    const QString pdf = FDir.filePath(QStringLiteral("runs.pdf"));
    QString error;
    ASSERT_TRUE(FForm->PrintAction()->PrintToPdf(*Frame(), pdf, &error)) << error.toStdString();
    const QList<QPair<QString, QRectF>> words = StateWords(pdf);
    QProcess render;
    // Renders the first page only, the same one StateWords reads. With -singlefile the image is
    // named page.png, without a page number.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
                  QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                  QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                  FDir.filePath(QStringLiteral("page"))});
    if (words.isEmpty() || !render.waitForFinished(30000) || render.exitCode() != 0)
        GTEST_SKIP() << "pdftotext and pdftoppm (poppler-utils) read the PDF back";
    const QImage page(FDir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // Every state but the one no list knows ("7").
    ASSERT_EQ(words.size(), Frame()->RepRowCount() - 1);
    for (const auto& [state, box] : words) {
        SCOPED_TRACE(state.toStdString());
        // Points at 144 dpi: two pixels a point.
        const QRect at(QPoint(int(box.left() * 2), int(box.top() * 2)),
                       QPoint(int(box.right() * 2), int(box.bottom() * 2)));
        // Compared as equal truths, so it works both ways: a failed cell must have red in it and
        // any other must have none. The next line does the same for blue.
        EXPECT_EQ(PixelsNear(page, at, Failed().Text) > 0, state == Failed().Caption);
        EXPECT_EQ(PixelsNear(page, at, Running().Text) > 0, state == Running().Caption);
    }
}

TEST_F(TRunCellsTest, PreviewPaintsTheStatesColour)
{
    QImage shown;
    TRepDialogHooks hooks;
    // Runs in place of the dialog's own loop, while Execute is still going on. It shows the
    // preview, takes its picture and returns Rejected, as if the user had closed it.
    hooks.RunDialog = [&shown](QDialog& dialog) {
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        // Without the preview widget `shown` stays null, and the ASSERT after Execute reports it.
        if (!widget)
            return int(QDialog::Rejected);
        // The size, the zoom and the events come before the grab, so that the picture is of pages
        // already laid out.
        dialog.resize(1400, 1000);
        dialog.show();
        widget->setZoomMode(QPrintPreviewWidget::FitToWidth);
        QCoreApplication::processEvents();
        shown = widget->grab().toImage();
        dialog.hide();
        return int(QDialog::Rejected);
    };
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    FForm->PrintAction()->Execute();
    // The hook writes to the local `shown`, so it must be gone before this test ends.
    TRepExportAction::SetDialogHooks(before);
    ASSERT_FALSE(shown.isNull());
    // Searches the whole picture and asks only that each colour appears somewhere; which cell has
    // it is checked in the PDF test.
    EXPECT_GT(PixelsNear(shown, shown.rect(), Failed().Text), 0);
    EXPECT_GT(PixelsNear(shown, shown.rect(), Running().Text), 0);
}

} // namespace
