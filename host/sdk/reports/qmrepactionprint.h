#pragma once
// TRepPrintAction: prints the source's list as a table under its title.
//
// ShowPreview (the option the module switches on) opens a print preview first, from which the
// user prints or saves a PDF; without it the printer dialog comes up directly.
//
// Every page carries the title block (the title, the lines that say what the list holds, who
// printed it and when), the column titles and its page number ("第 n 页 / 共 m 页");
// columns keep the grid's proportions, shrunk to the page width when wider, and a wide list is
// laid out on landscape pages.
#include "qmrepaction.h"

class QPrinter;
class QPrintPreviewDialog;

class QMHOST_EXPORT TRepPrintAction : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool ShowPreview READ ShowPreview WRITE SetShowPreview)
public:
    explicit TRepPrintAction(QObject* owner);
    ~TRepPrintAction() override;

    bool ShowPreview() const { return FShowPreview; }
    void SetShowPreview(bool on) { FShowPreview = on; }
    // Printed above the table; the source's own title when empty.
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    QString EffectiveTitle(const IRepSource& source) const;

    // Pages of the source's list on this printer's page.
    int PageCount(const IRepSource& source, QPrinter& printer) const;
    // The window asks before it prints or previews more pages than this; PrintTo and PrintToPdf
    // (the command line's export) never ask.
    static constexpr int kAskAbovePages = 500;

    // Landscape when the grid's columns are wider than a portrait page.
    void ChooseOrientation(const IRepSource& source, QPrinter& printer) const;
    // Renders the source's list on a printer (or a PDF printer); the number of pages, 0 when the
    // printer could not be started. `progress` may cancel between pages. *printed: the rows on
    // the pages drawn.
    int PrintTo(const IRepSource& source, QPrinter& printer, const TRepProgress& progress = {},
                int* printed = nullptr) const;
    // The same under a title block made before (TitleBlock), so that passes over one preview
    // print what it showed.
    int PrintTo(const IRepSource& source, QPrinter& printer, const TRepTitleBlock& block,
                const TRepProgress& progress = {}, int* printed = nullptr) const;
    // Writes the list as a PDF file (A4, orientation as above), beside the target first and then
    // renamed over it. False with *error; the target is then left as it was. *written: the rows
    // in the file (0 unless it was written).
    bool PrintToPdf(const IRepSource& source, const QString& path, QString* error = nullptr,
                    const TRepProgress& progress = {}, int* written = nullptr) const;

    // Lays the preview's pages out under `block` whenever the dialog asks (when it first shows,
    // on another page setup, when printing from it). A pass that takes longer than
    // ProgressDelay shows a progress bar with 取消, and the windows repaint meanwhile; cancelling
    // closes the preview (before it first shows, without showing it), and PassCancelled says
    // so afterwards.
    void ConnectPreview(QPrintPreviewDialog& preview, const IRepSource& source,
                        const TRepTitleBlock& block) const;
    static bool PassCancelled(const QPrintPreviewDialog& preview);
    // Milliseconds a pass in the window runs before its progress bar shows.
    int ProgressDelay() const { return FProgressDelay; }
    void SetProgressDelay(int ms) { FProgressDelay = ms; }

protected:
    bool ExecuteOn(IRepSource& source) override;
    // Over kAskAbovePages pages: says how many and asks whether to go on ("继续" / "取消").
    bool GoOnWith(const IRepSource& source, QPrinter& printer) const;

private:
    bool FShowPreview = false;
    QString FTitle;
    int FProgressDelay = 1000;
};
