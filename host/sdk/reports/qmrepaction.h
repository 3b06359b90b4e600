#pragma once
// TRepExportAction: the base of the host's print and export actions, and IRepSource, what a list
// frame offers them.
//
// The module creates the actions, sets name, caption, hint and image, switches their options,
// binds them to tool buttons and makes the current list frame their source. Triggering runs
// Execute(): without a source (or with a source that offers no list) the user is told so with a
// message box; otherwise the descendant prints or exports the source's visible columns.
#include "qmhost_global.h"
#include "qmreptitle.h"

#include <QAction>
#include <QColor>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;

// One cell of a bulk read, without a QVariant: numbers as double, dates as day numbers and
// date-times as wall-clock milliseconds (no time-zone conversion on the way), text as a view.
struct TRepCell
{
    enum class TKind : quint8 { Null, Number, Text, Date, DateTime, Boolean, Duration };
    TKind Kind = TKind::Null;
    double Number = 0; // Number; Boolean as 0 or 1; Duration in seconds
    qint64 Time = 0;   // Date: Julian day number; DateTime: ms since 1970-01-01T00:00
    QStringView Text;  // valid until the reader's next call
};

// The look of a cell's text in print and export, as the grid paints it: its colour (invalid:
// black) and weight.
struct TRepTextStyle
{
    QColor Color;
    bool Bold = false;
};

// Reads a source's cells for one print or export pass. What stays fixed during the pass (the
// columns and their fields) is looked up once, when the reader is made, not once a cell.
class QMHOST_EXPORT IRepReader
{
public:
    virtual ~IRepReader();
    // The typed value, as IRepSource::RepCellValue gives it.
    virtual void Cell(int row, int column, TRepCell& cell) = 0;
    // The text as shown, as IRepSource::RepCellText gives it.
    virtual QString Text(int row, int column) = 0;
    // The looks the pass's cells take, numbered 0 .. TextStyleCount() - 1 (none: every text plain),
    // and which one a cell takes (-1: plain). Each look belongs to one column.
    virtual int TextStyleCount() const { return 0; }
    virtual TRepTextStyle TextStyle(int index) const;
    virtual int TextStyleAt(int row, int column);
};

// The list a frame shows, as print and export read it: the visible columns in display order and
// the rows in display order (after sort and filter).
class QMHOST_EXPORT IRepSource
{
public:
    virtual ~IRepSource();
    virtual QString RepTitle() const = 0;
    virtual int RepColumnCount() const = 0;
    virtual QString RepColumnTitle(int column) const = 0;
    // Width on screen in pixels (0: unknown) and alignment, so that output looks like the grid.
    virtual int RepColumnWidth(int column) const;
    virtual Qt::Alignment RepColumnAlignment(int column) const;
    virtual int RepRowCount() const = 0;
    // The cell as the grid shows it (key lists turned into captions) ...
    virtual QString RepCellText(int row, int column) const = 0;
    // ... and its typed value: numbers (decimals as double), QDate, QDateTime, bool; text as
    // QString (exported as text, so codes keep their leading zeros); null for an empty cell.
    virtual QVariant RepCellValue(int row, int column) const = 0;
    // Cell fills for print and export: whether the source has any (asked once a pass), and the
    // fill of a cell (invalid: none). A legend of the fills goes after the list.
    virtual bool RepHasFills() const { return false; }
    virtual QColor RepCellFill(int row, int column) const;
    virtual QList<QPair<QColor, QString>> RepLegend() const { return {}; }
    // Print: the first columns repeated on every page, the others spread over as many pages
    // across as they need (0: every column on one page, narrowed to fit), and landscape pages
    // whatever the width.
    virtual int RepRepeatedColumns() const { return 0; }
    virtual bool RepLandscape() const { return false; }
    // A reader for one pass over the cells; the default one goes through the two calls above.
    // The source's columns must not change while a reader of it is in use.
    virtual std::unique_ptr<IRepReader> RepReader() const;
};
#define IRepSource_iid "pxlm.host.IRepSource/1.0"
Q_DECLARE_INTERFACE(IRepSource, IRepSource_iid)

// Progress of a long print or export: rows done of the total. Answering false cancels.
using TRepProgress = std::function<bool(int done, int total)>;

// What the actions ask of the user, replaceable so that automation and tests run them without a
// person: the file to write, the modal dialogs (print preview, printer dialog; the runner returns
// the dialog's result and may act on the dialog before), and opening a written file. An empty
// hook means the real dialog or the desktop.
struct TRepDialogHooks
{
    std::function<QString(const QString& caption, const QString& proposed, const QString& filter)>
        ChooseFile;
    std::function<int(QDialog& dialog)> RunDialog;
    // True when a program took the file.
    std::function<bool(const QString& path)> OpenFile;
};

class QMHOST_EXPORT TRepExportAction : public QAction
{
    Q_OBJECT
public:
    // Installs hooks for every action and gives back the ones installed before.
    static TRepDialogHooks SetDialogHooks(TRepDialogHooks hooks);
    static const TRepDialogHooks& DialogHooks();

    explicit TRepExportAction(QObject* owner);
    ~TRepExportAction() override;

    void SetName(const QString& name) { setObjectName(name); }
    QString Name() const { return objectName(); }
    void SetCaption(const QString& caption) { setText(caption); }
    QString Caption() const { return text(); }
    // "short|long": the short part becomes the tool tip, the long one the status tip (both the
    // whole text when there is no '|').
    void SetHint(const QString& hint);
    QString Hint() const { return FHint; }
    // Index into the owner's image list; the owner sets the icon itself.
    void SetImageIndex(int index) { FImageIndex = index; }
    int ImageIndex() const { return FImageIndex; }

    // The frame whose list is printed or exported; it implements IRepSource (declared with
    // Q_INTERFACES, or simply derived from it). Held weakly: a freed frame reads as no source.
    void SetSource(QWidget* frame) { FSource = frame; }
    QWidget* Source() const { return FSource.data(); }
    IRepSource* RepSource() const;

    // Lines under the title that say what the list holds (its filters), from the owner; asked
    // once at the start of every print or export, so that they say what the list holds then.
    // Printed and exported under them: who made the list and when.
    void SetTitleLines(std::function<QStringList()> lines) { FTitleLines = std::move(lines); }
    QStringList TitleLines() const;
    // The block of one pass under `title`: the owner's lines and the stamp with `verb` (打印,
    // 导出) and the time now.
    TRepTitleBlock TitleBlock(const QString& title, const QString& verb) const;

    // Prints or exports the source's list; false when there is nothing to do or it failed (the
    // user has been told why).
    virtual bool Execute();

    // The folder of a written file opened with the desktop's file manager (or handed to the
    // installed hook); false when nothing took it.
    static bool OpenFolderOf(const QString& path);

signals:
    // A file was written: where and how many rows, for the window to say so without a box.
    void Written(const QString& path, int rows);
    // The written file could not be opened (no program for it).
    void OpenFailed(const QString& path);

protected:
    // The modal dialog, or the installed runner.
    static int RunDialog(QDialog& dialog);
    // The written file opened with the desktop's program, or handed to the installed hook;
    // false when nothing took it.
    static bool OpenWrittenFile(const QString& path);
    // The descendant's work on a source that is there.
    virtual bool ExecuteOn(IRepSource& source) = 0;
    // Caption of the action's messages.
    QString MessageCaption() const;

private:
    QString FHint;
    int FImageIndex = -1;
    QPointer<QWidget> FSource;
    std::function<QStringList()> FTitleLines;
};
