// Print and export actions: hint, missing source, the printed page and the written workbook.
#include "qmmsgbox.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "qmreptitle.h"
#include "qmservice.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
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
        // The index is used unchecked, so c must stay within the three columns that RepColumnCount
        // gives.
        return QStringList{"账套", "金额", "业务日期"}[c];
    }
    Qt::Alignment RepColumnAlignment(int c) const override
    {
        return c == 1 ? Qt::AlignRight : Qt::AlignLeft;
    }
    int RepColumnWidth(int) const override { return width; }
    int RepRowCount() const override { return rows; }
    QString RepCellText(int r, int c) const override
    {
        // Rows 0 and 1 lie flat in this list and are found at r * 3 + c, so row 1, column 2 is
        // entry 5, the last one. Later rows have no entry and must be answered by the branch below
        // before the lookup. Their texts count from zero: a list of 150 rows ends with "行 149".
        static const QStringList cells{"<稳健> & 增长", "12.50", "2024-03-01",
                                       "000311",        "",      "2024-03-02"};
        if (r >= 2)
            return c == 0 ? QString("行 %1").arg(r) : QString::number(r);
        return cells[r * 3 + c];
    }
    QVariant RepCellValue(int r, int c) const override
    {
        // Row 1 gives a null value to match its empty text, while the later rows give their row
        // number.
        if (c == 1)
            return r == 0 ? QVariant(12.5) : r == 1 ? QVariant() : QVariant(r);
        // r % 28 keeps the day between 1 and 28, so each row has a valid March date however long
        // the list is: row 27 gives the 28th and row 28 starts again at the 1st.
        if (c == 2)
            return QDate(2024, 3, 1 + r % 28);
        return RepCellText(r, c);
    }
    // Public so that a test can resize the list between calls; the row and column methods read the
    // current values each time.
    int rows = 2;
    int width = 100;
};

// Answers the file name question from a string instead of a dialog, and keeps the name the action
// proposed so that a test can check it. An empty answer stands for a cancelled dialog.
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
    // The part before the bar becomes the tool tip, the part after it the status tip.
    print.SetHint("打印|打印预览");
    print.SetImageIndex(0);
    EXPECT_EQ(print.objectName(), "actReportPrint");
    EXPECT_EQ(print.toolTip(), "打印");
    EXPECT_EQ(print.statusTip(), "打印预览");

    TMsgBoxRecorder boxes;
    print.trigger();
    // An ASSERT, because the lines below index the first recorded call and must not run without
    // one.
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
    // The recorder counts over its whole life, so 2 means this Execute added one message to the
    // one from the trigger above.
    EXPECT_EQ(boxes.Count(), 2);
}

// The printed pages as text, through poppler's pdftotext; empty (and the test skipped) without it.
QString PdfText(const QString& pdf)
{
    // A program that cannot start, a run of more than 30 seconds and a non-zero exit code all give
    // the empty string. The last argument sends the text to standard output, where a form feed
    // ends each page; the callers split on it.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(RepTitle, BoundedTextIsCutBetweenWholeCharacters)
{
    const QString rare = QString::fromUtf8("\xf0\xa0\x80\x80"); // 𠀀, two UTF-16 units
    const QString accented = QString::fromUtf8("e\xcc\x81");    // e and a combining accent
    struct Case
    {
        QString text;
        int max;
        QString expected;
    };
    // The bound counts UTF-16 units and includes the ellipsis. Five rare characters are 10 units:
    // a bound of 6 leaves 5 for text, two pairs take 4 and a third would need 6, so the result has
    // 5 units. Four accented letters are 8 units: a bound of 4 leaves 3, which holds one letter
    // with its mark, and the result has 3 units.
    const Case cases[] = {
        {"华夏成长", 4, "华夏成长"},                   // fits
        {"华夏成长混合", 4, "华夏成…"},                // cut, the ellipsis within the bound
        {rare.repeated(5), 6, rare.repeated(2) + "…"}, // 5 code units left: 2 whole ones
        {"ab" + rare + "cd", 4, "ab…"},                // the pair is not split
        {accented.repeated(4), 4, accented + "…"},     // the mark stays with its letter
        {"abc", 0, "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString cut = RepBoundedText(c.text, c.max);
        EXPECT_EQ(cut, c.expected);
        // A bound of 0 still yields the ellipsis, so the shortest cut text is one unit long.
        EXPECT_LE(cut.size(), std::max(c.max, 1));
        // Whole characters only: the text survives UTF-8 unchanged.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    }
}

TEST(RepAction, PrintsEveryPageWithTitleBlockColumnTitlesAndPageNumber)
{
    TListFrame frame;
    frame.rows = 150;
    TRepPrintAction print(nullptr);
    print.SetTitle("巡检 <全部>");
    const QStringList lines{"账套（共 2 个）：稳健 & 增长、000311",
                            "业务日期：2024-03-01 ～ 2024-03-31"};
    // The lambda refers to the local list, which therefore has to be alive whenever the action
    // asks for its lines.
    print.SetTitleLines([&] { return lines; });
    SetCurrentUserName("张会计");
    QTemporaryDir dir;
    const QString path = dir.filePath("list.pdf");
    QString error;
    // The printed stamp has whole seconds only. A print at 10:00:00.700 is stamped 10:00:00, which
    // is earlier than the moment it began, so the window is widened by a second on each side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(print.PrintToPdf(frame, path, &error)) << error.toStdString();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // The name is set outside the action and would otherwise carry over into later tests.
    SetCurrentUserName(QString());
    // Hidden files are listed too, so a temporary file left beside the PDF would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.pdf"});
    const QString text = PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QStringList pages = text.split(QChar(0x0C), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 3) << "150 rows take several pages";
    // pdftotext may drop the blanks between the characters, or put more.
    const QRegularExpression stamp(
        "导出人：张会计\\s*导出时间：(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)");
    for (int i = 0; i < pages.size(); ++i) {
        const QString& page = pages[i];
        EXPECT_TRUE(page.contains("巡检 <全部>")) << "page " << i + 1;
        for (const QString& line : lines)
            EXPECT_TRUE(page.contains(line)) << "page " << i + 1 << ": " << line.toStdString();
        const auto m = stamp.match(page);
        // An ASSERT, since the time and the position checked below are taken from this match.
        ASSERT_TRUE(m.hasMatch()) << "page " << i + 1 << page.left(400).toStdString();
        const QDateTime at = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
        EXPECT_TRUE(at >= before && at <= after) << m.captured(1).toStdString();
        // The block comes before the column titles.
        EXPECT_LT(m.capturedStart(), page.indexOf("金额")) << "page " << i + 1;
        EXPECT_TRUE(page.contains("业务日期")) << "page " << i + 1;
        // pdftotext may drop the blanks between the characters.
        const QRegularExpression number(
            QString("第\\s*%1\\s*页\\s*/\\s*共\\s*%2\\s*页").arg(i + 1).arg(pages.size()));
        EXPECT_TRUE(page.contains(number)) << "page " << i + 1;
    }
    // As written: not as markup, and not with look-alike radicals (长 as ⻓, 行 as ⾏).
    EXPECT_TRUE(pages[0].contains("<稳健> & 增长")) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains("000311"));
    EXPECT_TRUE(pages.last().contains("行 149")) << "the last row is printed";
}

// The window's print action over a list: 打印, with the preview.
class TPreviewAction : public TRepPrintAction
{
public:
    // Execute reads the list from the source set here, whereas PageCount and PrintToPdf are handed
    // their list as an argument.
    explicit TPreviewAction(QWidget& frame) : TRepPrintAction(nullptr)
    {
        SetCaption("打印");
        SetShowPreview(true);
        SetSource(&frame);
    }
};

TEST(RepAction, PreviewRunsThroughTheDialogHook)
{
    TListFrame frame;
    TPreviewAction print(frame);
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.pdf");
    int pages = -1;
    TRepDialogHooks hooks;
    // The hook takes the place of running the dialog, and the value it returns counts as the
    // dialog's result. The test can so work on the real preview dialog without a user.
    hooks.RunDialog = [&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        EXPECT_NE(preview, nullptr);
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        // EXPECT_NE does not end the hook, so the pointers are checked again before they are used.
        if (!preview || !widget)
            return int(QDialog::Rejected);
        // The dialog is not shown in this test, so the pages have to be laid out on request before
        // they can be counted.
        widget->updatePreview();
        pages = widget->pageCount();
        EXPECT_EQ(preview->printer()->pageLayout().orientation(), QPageLayout::Portrait)
            << "three narrow columns fit a portrait page";
        // The output is turned to a PDF file before print() is called, so the print ends up in the
        // test's folder and not on a printer.
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(path);
        widget->print();
        return int(QDialog::Accepted);
    };
    // The hooks are shared by all actions. The call returns the ones in force before, and they are
    // put back right after Execute because these lambdas refer to locals of the test.
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    EXPECT_TRUE(print.Execute());
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(pages, 1);
    const QString text = PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EXPECT_TRUE(text.contains("凭证巡检"));
    EXPECT_TRUE(text.contains("000311"));
}

TEST(RepAction, PreviewLaysOutItsPagesOnceAndPrintsWhatItShows)
{
    TListFrame frame;
    frame.rows = 400;
    TPreviewAction print(frame);
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.pdf"), seen = dir.filePath("seen.pdf");
    // The start values differ, so a hook that never ran cannot pass as two equal page counts.
    int passes = 0, shown = -1, expected = -2;
    TRepDialogHooks hooks;
    hooks.RunDialog = [&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        if (!preview || !widget)
            return int(QDialog::Rejected);
        // A second listener beside the action's own: each signal asks for one full layout, so the
        // count shows how often the pages were laid out. Showing the dialog gives the first and
        // print() the second; counting the pages must not add another.
        QObject::connect(preview, &QPrintPreviewDialog::paintRequested, [&] { ++passes; });
        dialog.resize(1200, 900);
        dialog.show();
        QCoreApplication::processEvents();
        shown = widget->pageCount();
        // Counted on the preview's own printer, so both numbers rest on the same paper and
        // orientation.
        expected = print.PageCount(frame, *preview->printer());
        // The preview's pages as it holds them, drawn into a PDF of their own (from what they
        // hold, not from their pixel caches on screen).
        if (auto* view = widget->findChild<QGraphicsView*>()) {
            for (QGraphicsItem* item : view->scene()->items())
                item->setCacheMode(QGraphicsItem::NoCache);
            QList<QGraphicsItem*> pages = view->scene()->items();
            // The scene lists its items in stacking order; sorting by the top edge gives the page
            // order that the comparison further down relies on.
            std::sort(pages.begin(), pages.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
                return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
            });
            QPdfWriter pdf(seen);
            pdf.setResolution(96); // the scene's own scale: each page drawn whole
            // Declared after the writer and so destroyed before it: the painting ends and the file
            // is complete when this block closes, before PdfText reads it.
            QPainter painter(&pdf);
            for (int i = 0; i < pages.size(); ++i) {
                // The writer starts with its first page open, so a new one is begun only between
                // pages.
                if (i > 0)
                    pdf.newPage();
                view->scene()->render(&painter, QRectF(), pages[i]->sceneBoundingRect());
            }
        }
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(path);
        widget->print();
        dialog.hide();
        return int(QDialog::Accepted);
    };
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    EXPECT_TRUE(print.Execute());
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(passes, 2) << "one pass to show the pages, one to print them";
    EXPECT_GT(shown, 5);
    EXPECT_EQ(shown, expected);
    const QString text = PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QStringList pages = text.split(QChar(0x0C), Qt::SkipEmptyParts);
    // The loop below uses the preview's count as index into texts read from the PDF, so the sizes
    // must agree first; the same holds for the previewed pages.
    ASSERT_EQ(pages.size(), shown);
    EXPECT_TRUE(pages.last().contains(
        QRegularExpression(QString("第\\s*%1\\s*页\\s*/\\s*共\\s*%1\\s*页").arg(shown))));
    EXPECT_TRUE(pages.last().contains("行 399")) << "the last row is printed";
    // The preview's own pages say the same, page by page.
    const QStringList previewed = PdfText(seen).split(QChar(0x0C), Qt::SkipEmptyParts);
    ASSERT_EQ(previewed.size(), shown);
    EXPECT_TRUE(previewed.first().contains("<稳健> & 增长")) << previewed.first().toStdString();
    for (int i = 0; i < shown; ++i)
        EXPECT_TRUE(previewed[i].contains(QRegularExpression(
            QString("第\\s*%1\\s*页\\s*/\\s*共\\s*%2\\s*页").arg(i + 1).arg(shown))))
            << "page " << i + 1;
    EXPECT_TRUE(previewed.last().contains("行 399"));
}

// What becomes of a preview dialog: whether it came on screen, and the pages it held when it
// closed.
class TPreviewWatch : public QObject
{
public:
    void Watch(QPrintPreviewDialog* preview)
    {
        // The timer calls this on every tick while the dialog exists. Only the first call installs
        // the filter and the connection; repeated connections would run the handler several times.
        if (FPreview)
            return;
        FPreview = preview;
        preview->installEventFilter(this);
        // The dialog still exists while finished is emitted, so its pages can be counted here;
        // after Execute returns it may be gone.
        connect(preview, &QDialog::finished, this, [this] {
            Closed = true;
            LaidOut = FPreview->findChild<QPrintPreviewWidget*>()->pageCount();
        });
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A dialog can receive Show while it carries WA_DontShowOnScreen, and that does not count
        // as coming up. Once set, OnScreen stays set. The filter returns false, so the dialog
        // handles the event as usual.
        if (event->type() == QEvent::Show)
            OnScreen = OnScreen || !FPreview->testAttribute(Qt::WA_DontShowOnScreen);
        return false;
    }
    bool OnScreen = false;
    bool Closed = false;
    // Stays -1 until the dialog finishes, which sets it apart from a preview that closed with 0
    // pages.
    int LaidOut = -1;

private:
    QPointer<QPrintPreviewDialog> FPreview;
};

TEST(RepAction, CancelStopsThePreviewBeforeItShows)
{
    TListFrame frame;
    frame.rows = 3000;
    TPreviewAction print(frame);
    print.SetProgressDelay(0); // the bar comes up at once
    QPrinter printer(QPrinter::HighResolution);
    // The orientation decides how many rows fit a page, so it is chosen before the full count is
    // taken for comparison.
    print.ChooseOrientation(frame, printer);
    const int all = print.PageCount(frame, printer);
    // While the preview lays its pages out, its bar is cancelled as soon as it shows.
    QString label, button;
    int doneAtCancel = -1, maximum = -1;
    TPreviewWatch preview;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    // Execute does not return until the preview is over, so the test acts from a timer that fires
    // when events are processed during that call.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The dialogs are looked up before the bars, so the watch is in place before a bar is
        // cancelled in the same tick.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(w)) {
                preview.Watch(dialog);
                if (dialog->isVisible() && clock.elapsed() > 60000)
                    dialog->reject(); // the test fails below rather than hang
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* bar = qobject_cast<QProgressDialog*>(w);
            // A bar already cancelled is passed over, which keeps the recorded values those of the
            // moment of the cancel.
            if (!bar || !bar->isVisible() || bar->wasCanceled())
                continue;
            label = bar->labelText();
            if (auto* b = bar->findChild<QPushButton*>())
                button = b->text();
            // Read before the cancel, because cancel() resets the bar and its value with it.
            doneAtCancel = bar->value();
            maximum = bar->maximum();
            bar->cancel();
        }
    });
    watch.start(5);
    EXPECT_FALSE(print.Execute());
    watch.stop();
    EXPECT_TRUE(preview.Closed);
    EXPECT_LT(clock.elapsed(), 60000) << "the preview did not close";
    EXPECT_FALSE(preview.OnScreen) << "a cancelled preview does not come up";
    EXPECT_TRUE(label.contains("打印预览")) << label.toStdString();
    EXPECT_EQ(button, "取消");
    EXPECT_GE(doneAtCancel, 0);
    EXPECT_LT(doneAtCancel, maximum);
    // At least 0 shows that the dialog finished and was counted; fewer than all shows that the
    // layout did not run to its end.
    EXPECT_GE(preview.LaidOut, 0);
    EXPECT_LT(preview.LaidOut, all) << "the pass stopped at the cancel";
}

TEST(RepAction, NothingButPaintingRunsDuringAPassBeforeItsBar)
{
    TListFrame frame;
    frame.rows = 20000; // a pass long enough to let the windows repaint on the way
    TPreviewAction print(frame);
    print.SetProgressDelay(60000); // no bar
    // A timer due at once stands for a live update of the list: it waits for the pass.
    bool fired = false, firedInPass = true;
    // Queued before the pass, so general event processing during the layout would fire it.
    // firedInPass starts as true, so the test also fails if the hook never runs.
    QTimer::singleShot(0, [&] { fired = true; });
    TRepDialogHooks hooks;
    hooks.RunDialog = [&](QDialog& dialog) {
        dialog.show(); // lays every page out
        firedInPass = fired;
        dialog.hide();
        return int(QDialog::Rejected);
    };
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    print.Execute();
    TRepExportAction::SetDialogHooks(before);
    EXPECT_FALSE(firedInPass);
    // The pass is over and timers may run again: the update was delayed, not lost.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(RepAction, MoreThan500PagesAreAskedForFirstInTheWindowOnly)
{
    TListFrame frame;
    TPreviewAction print(frame);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Rows a page holds.
    int perPage = 1;
    // Adds rows until a second page is needed; perPage keeps the last number that still fitted on
    // one. If 40 rows fit, the loop ends with rows at 41 and perPage at 40.
    for (frame.rows = 2; print.PageCount(frame, printer) == 1; ++frame.rows)
        perPage = frame.rows;

    int previewPages = -1;
    TRepDialogHooks hooks;
    hooks.RunDialog = [&](QDialog& dialog) {
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        if (!widget)
            return int(QDialog::Rejected);
        widget->updatePreview();
        previewPages = widget->pageCount();
        return int(QDialog::Accepted);
    };
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    struct Case
    {
        int pages;
        bool asked;
        int answer;
        bool previewed;
    };
    // 500 pages are the most that go through without a question. At 501 the answer decides: cancel
    // ends the action before a preview exists, continue shows every page.
    for (const Case& c : {Case{500, false, 0, true}, Case{501, true, qmmb::kIdCancel, false},
                          Case{501, true, qmmb::kIdContinue, true}}) {
        SCOPED_TRACE(c.pages);
        frame.rows = c.pages * perPage;
        // Confirms that multiplying perPage gives the intended page count, since the cases sit
        // right at the limit.
        ASSERT_EQ(print.PageCount(frame, printer), c.pages);
        previewPages = -1;
        TMsgBoxRecorder boxes;
        if (c.asked)
            boxes.Answer(c.answer);
        EXPECT_EQ(print.Execute(), c.previewed);
        ASSERT_EQ(boxes.Count(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_TRUE(boxes.Calls()[0].text.contains("共 501 页"))
                << boxes.Calls()[0].text.toStdString();
            EXPECT_EQ(boxes.Calls()[0].caption, "打印");
            EXPECT_EQ(qmmb::ButtonIds(boxes.Calls()[0].flags),
                      (QList<int>{qmmb::kIdContinue, qmmb::kIdCancel}));
            // Cancel is the default button, so confirming without reading does not start a long
            // print.
            EXPECT_EQ(qmmb::DefaultButtonId(boxes.Calls()[0].flags), qmmb::kIdCancel);
        }
        // -1 means the dialog hook was not reached, which shows that the question comes before the
        // preview is built.
        EXPECT_EQ(previewPages, c.previewed ? c.pages : -1) << "the pages said are the pages shown";
    }
    TRepExportAction::SetDialogHooks(before);

    // Without the preview the question comes after the printer dialog, before anything prints.
    {
        print.SetShowPreview(false);
        frame.rows = 501 * perPage;
        QTemporaryDir dir;
        const QString path = dir.filePath("printed.pdf");
        int dialogs = 0;
        TRepDialogHooks printing;
        printing.RunDialog = [&](QDialog& dialog) {
            ++dialogs;
            // With the preview off, the dialog that reaches the hook is the printer choice. It is
            // accepted with a PDF as output, so if printing went on after the cancelled question,
            // a file would appear at this path.
            auto* chooser = qobject_cast<QPrintDialog*>(&dialog);
            if (!chooser)
                return int(QDialog::Rejected);
            chooser->printer()->setOutputFormat(QPrinter::PdfFormat);
            chooser->printer()->setOutputFileName(path);
            return int(QDialog::Accepted);
        };
        const TRepDialogHooks saved = TRepExportAction::SetDialogHooks(printing);
        TMsgBoxRecorder boxes;
        boxes.Answer(qmmb::kIdCancel);
        EXPECT_FALSE(print.Execute());
        TRepExportAction::SetDialogHooks(saved);
        EXPECT_EQ(dialogs, 1);
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(boxes.Calls()[0].text.contains("共 501 页"))
            << boxes.Calls()[0].text.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << "nothing printed";
        print.SetShowPreview(true);
    }

    // The command line's export writes the PDF without asking.
    frame.rows = 501 * perPage;
    TMsgBoxRecorder boxes;
    QTemporaryDir dir;
    QString error;
    int written = 0;
    EXPECT_TRUE(print.PrintToPdf(frame, dir.filePath("all.pdf"), &error, {}, &written))
        << error.toStdString();
    // The count handed back is in rows, not pages.
    EXPECT_EQ(written, frame.rows);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST(RepAction, WideListsPrintLandscape)
{
    TListFrame frame;
    // At the default width the same list takes 300 pixels, and PreviewRunsThroughTheDialogHook
    // expects portrait for it; the 1200 pixels here must turn the page.
    frame.width = 400; // three columns of 400 pixels
    TRepPrintAction print(nullptr);
    QPrinter printer;
    printer.setPageSize(QPageSize(QPageSize::A4));
    print.ChooseOrientation(frame, printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// A list whose texts do not fit the page: short dates beside a step of many words.
class TLongStepList : public QWidget, public IRepSource
{
public:
    // Unlike TListFrame, this list does not override RepColumnWidth, so the base interface's
    // answer applies.
    QString RepTitle() const override { return "凭证巡检"; }
    int RepColumnCount() const override { return 3; }
    QString RepColumnTitle(int c) const override
    {
        return QStringList{"业务日期", "执行步骤", "最后执行时间"}[c];
    }
    int RepRowCount() const override { return 20; }
    QString RepCellText(int r, int c) const override
    {
        // The phrase has 17 characters, so each step is 204 characters long.
        if (c == 1)
            return QString("生成凭证失败：存在未设置映射的科目").repeated(12);
        // The day is padded to two digits: row 0 gives "2026-06-01 19:54:31". With 20 rows the
        // days run from 1 to 20 and stay within June.
        return c == 0 ? QDate(2026, 6, 1 + r).toString(Qt::ISODate)
                      : QString("2026-06-%1 19:54:31").arg(1 + r, 2, 10, QChar('0'));
    }
    QVariant RepCellValue(int r, int c) const override { return RepCellText(r, c); }
};

TEST(RepAction, TextsTooWideForThePageCutTheWidestColumnAndKeepDatesWhole)
{
    TLongStepList list;
    TRepPrintAction print(nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("steps.pdf");
    QString error;
    ASSERT_TRUE(print.PrintToPdf(list, path, &error)) << error.toStdString();
    const QString text = PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (int r = 0; r < list.RepRowCount(); ++r) {
        EXPECT_TRUE(text.contains(list.RepCellText(r, 0))) << r;
        EXPECT_TRUE(text.contains(list.RepCellText(r, 2))) << r;
    }
    EXPECT_TRUE(text.contains("最后执行时间"));
    EXPECT_FALSE(text.contains(list.RepCellText(0, 1))) << "the step cannot print whole";
    // Exactly 20 in the whole text, one per step; a shortened date or column title would add
    // another and fail the test.
    EXPECT_EQ(text.count("…"), list.RepRowCount()) << "each step ends with …";
}

TEST(RepAction, ExportsAWorkbook)
{
    TListFrame frame;
    TScriptedExport excel(nullptr);
    excel.SetCaption("导出");
    excel.SetExportTitle(true);
    excel.SetTitle("凭证巡检");
    // The folder parts in this name must not reach the proposal, or an export could start outside
    // the folder offered.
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

    // Created after the successful export, so the counts below cover only the cancelled and the
    // failed one.
    TMsgBoxRecorder boxes;
    excel.answer.clear(); // cancelled: nothing, no message
    EXPECT_FALSE(excel.Execute());
    EXPECT_EQ(boxes.Count(), 0);
    excel.answer = dir.filePath("missing/folder/runs.xlsx");
    EXPECT_FALSE(excel.Execute());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Calls()[0].flags, 16);
    EXPECT_EQ(boxes.Calls()[0].caption, "导出");
    EXPECT_TRUE(boxes.Calls()[0].text.contains("不存在")) << "the message says why";
}

TEST(RepAction, FailedOrCancelledExportsLeaveNothingBehind)
{
    TListFrame frame;
    frame.rows = 1000;
    TRepExportExcel excel(nullptr);
    QTemporaryDir dir;
    const QString target = dir.filePath("runs.xlsx");
    {
        // The block closes the file, so its text is on disk before the export starts.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }
    // Hidden files count as well, so a temporary file with a leading dot is noticed; folders are
    // left out, so "locked" does not disturb the last check.
    auto folderFiles = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };

    // Cancelled halfway: the previous file stays as it was and no temporary file remains.
    QString error;
    int calls = 0;
    // The callback returns false from the first report with 500 or more rows done, and that stops
    // the export. More than one call shows that progress is reported along the way and not just at
    // the end.
    EXPECT_FALSE(excel.ExportTo(frame, target, &error, [&](int done, int total) {
        EXPECT_EQ(total, 1000);
        ++calls;
        return done < 500;
    }));
    EXPECT_GT(calls, 1);
    EXPECT_EQ(error, "导出已取消");
    EXPECT_EQ(folderFiles(), QStringList{"runs.xlsx"});
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the previous export");
    // The same object is opened again after the complete export, and open() fails on a file that
    // is still open.
    old.close();

    // A folder that refuses new files says so.
    QDir(dir.path()).mkdir("locked");
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not hold back a user such as root, so the refusal is checked only where
    // the folder really is not writable.
    if (QFileInfo(dir.filePath("locked")).isWritable()) {
        // Running as a user that writes everywhere: nothing to refuse.
    } else {
        EXPECT_FALSE(excel.ExportTo(frame, dir.filePath("locked/runs.xlsx"), &error));
        EXPECT_TRUE(error.contains("locked")) << error.toStdString();
        EXPECT_TRUE(QDir(dir.filePath("locked")).isEmpty());
    }
    // With writing allowed again, the refusal below has to come from the target being a folder,
    // not from its permissions.
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder where the file should be is not replaced.
    EXPECT_FALSE(excel.ExportTo(frame, dir.filePath("locked"), &error));
    EXPECT_TRUE(error.contains("文件夹")) << error.toStdString();

    // A complete export replaces the previous file.
    ASSERT_TRUE(excel.ExportTo(frame, target, &error)) << error.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.read(2) == "PK");
    EXPECT_EQ(folderFiles(), QStringList{"runs.xlsx"});
}

} // namespace
