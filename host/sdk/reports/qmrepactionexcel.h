#pragma once
// TRepExportExcel: exports the source's list into an .xlsx workbook.
//
// Options (the two the module switches on): ExportTitle writes the title block above the column
// titles (the title as a first, merged row, then a merged row for each line that says what the
// list holds and one for who exported it when); AutoOpen opens the written file with the desktop's
// spreadsheet program. Text settings: Title (the sheet's title row and name) and FileName (the file
// name the save dialog proposes, without folder; ".xlsx" is added when missing).
//
// The workbook is written beside the target under a temporary name and renamed over it when
// complete; a long export shows its progress and can be cancelled.
#include "qmrepaction.h"

class QMHOST_EXPORT TRepExportExcel : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool ExportTitle READ ExportTitle WRITE SetExportTitle)
    Q_PROPERTY(bool AutoOpen READ AutoOpen WRITE SetAutoOpen)
public:
    explicit TRepExportExcel(QObject* owner);
    ~TRepExportExcel() override;

    bool ExportTitle() const { return FExportTitle; }
    void SetExportTitle(bool on) { FExportTitle = on; }
    bool AutoOpen() const { return FAutoOpen; }
    void SetAutoOpen(bool on) { FAutoOpen = on; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& name) { FFileName = name; }

    // Writes the workbook: the title block (with ExportTitle), the column titles (kept in view and
    // with a filter), then every row: numbers as numbers, dates as dates, everything else as the
    // shown text; column widths fit their contents. A list longer than a sheet holds goes on in
    // further sheets ("title (2)", ...), each with the title block and the column titles. False
    // with *error when any part cannot be written or `progress` cancelled; the target is then
    // left as it was. *written: the rows in the file (0 unless it was written).
    bool ExportTo(const IRepSource& source, const QString& path, QString* error = nullptr,
                  const TRepProgress& progress = {}, int* written = nullptr) const;
    // Rows above the column titles: with ExportTitle the title, the lines that say what the list
    // holds (TitleLines) and who exported it when; none without.
    int TitleRows() const;
    // List rows on one sheet: the sheet's row limit less the title rows and the column titles.
    int RowsPerSheet() const;
    // The title written and proposed: Title, or the source's own.
    QString EffectiveTitle(const IRepSource& source) const;

protected:
    bool ExecuteOn(IRepSource& source) override;
    // Asks the user where to write; empty when cancelled. Automation replaces it.
    virtual QString ChooseFileName(const QString& proposed);

private:
    bool FExportTitle = false;
    bool FAutoOpen = false;
    QString FTitle;
    QString FFileName;
};
