#pragma once
// TListFrameColumnLayout: how a list frame's grid lays out its columns, kept apart from the frame
// so that it can be read, tested and stored without the window: the widths, the order, the hidden
// columns, the sort (the title markers and the data set's sort text), the defaults to go back to,
// and the layout as one line of text for a settings store or an ini file.
//
// It works on the grid's own columns; the grid stays the one place that holds them. The frame
// keeps its menu and its title-click handler and hands the work here.
#include <QList>
#include <QString>

class TColumnEh;
class TDataSet;
class TDBGridEh;

// One column of a layout, named by its field (ASCII case ignored).
struct TColumnLayoutEntry
{
    QString FieldName;
    int Width = 0;
    bool Visible = true;

    bool operator==(const TColumnLayoutEntry&) const = default;
};

// A grid's layout: its columns in display order, and the sort (no field: unsorted).
struct TColumnLayoutState
{
    QList<TColumnLayoutEntry> Columns;
    QString SortField;
    bool SortAscending = true;

    bool operator==(const TColumnLayoutState&) const = default;

    // One line: "v1", then "sort=FIELD,asc|desc" when sorted, then "col=FIELD,WIDTH,1|0" per
    // column, separated by ";". Field names are percent-encoded, so that no name can end an item.
    QString ToText() const;
    // False for text that is not such a line (the state is then left as it was).
    static bool FromText(const QString& text, TColumnLayoutState& state);
};

class TListFrameColumnLayout
{
public:
    // The ini key a layout is stored under.
    static inline const QString IniKey = QStringLiteral("ColumnLayout");

    explicit TListFrameColumnLayout(TDBGridEh* grid) : FGrid(grid) {}

    TDBGridEh* Grid() const { return FGrid; }

    // --- widths
    // Applies a column specification, its widths scaled by the screen's pixels per inch.
    static void ApplyColumnSpec(TColumnEh* column, const QString& spec);

    // --- hidden columns
    // Shows or hides the column at `index`; refuses (false) to hide the last visible column and
    // ignores an index out of range.
    bool SetColumnVisible(int index, bool visible);

    // --- the sort
    // While on, every title acts as a button (the owner handles the click) and a refresh keeps
    // the sort text.
    bool SortEnabled() const { return FSortEnabled; }
    void SetSortEnabled(bool value);
    // Sorts the grid's data set by a field: a column sorted again turns its marker round, a column
    // sorted for the first time starts ascending. Nothing for an empty name, a data set that is
    // not a record-set data set or is closed, or a field the record set cannot sort by.
    static void SortGridByField(TDBGridEh* grid, const QString& fieldName);
    void SortByField(const QString& fieldName) { SortGridByField(FGrid, fieldName); }
    // The sort a refresh puts back on the data set its owner returns: the current data set's sort
    // text, or the sort of a layout applied before there was data; empty while sorting is off.
    QString SortToKeep(const TDataSet* current) const;
    // After a refresh: puts `sort` on the data set returned and forgets any pending sort; while
    // the refresh returned no open data set, `sort` waits for the next one.
    void KeepSort(TDataSet* returned, const QString& sort);

    // --- the whole layout
    TColumnLayoutState Capture() const;
    // Lays the grid out as `state` says. Columns are matched by field; the named columns take the
    // places that named columns hold, in the state's order, so a column the state does not know
    // (the selection column, the verify columns) keeps its place. Widths below 1 are ignored. At
    // least one column stays visible. The sort is applied when the state has one whose column is
    // there; with data not yet loaded it waits for the next refresh.
    void Apply(const TColumnLayoutState& state);
    // The layout the list was built with, to go back to later.
    void MarkDefaults() { FDefaults = Capture(); FHasDefaults = true; }
    bool HasDefaults() const { return FHasDefaults; }
    const TColumnLayoutState& Defaults() const { return FDefaults; }
    // Back to the marked layout, unsorted when it was; false without marked defaults.
    bool RestoreDefaults();

    // --- widths from the content
    // Widths that fit the titles and the texts of the rows from record `firstRecNo` on, `rows`
    // of them (the screenful in view), each between `minWidth` and `maxWidth` pixels; the column
    // of `fillField` then takes what the grid's width leaves, never less than its own width now.
    // Hidden columns and columns without a field keep theirs. A coded column fits every caption it
    // can show, in its look, so that a code no row in view has yet comes in whole later.
    // Nothing without open data.
    void FitToContent(int firstRecNo, int rows, const QString& fillField, int minWidth,
                      int maxWidth);

    // --- ini (one key, so one atomic write of the file)
    bool SaveToIni(const QString& file, const QString& section) const;
    // False, with the layout unchanged, when the key is missing or does not read as a layout.
    bool RestoreFromIni(const QString& file, const QString& section);

private:
    void ApplySort(const QString& field, bool ascending);

    TDBGridEh* FGrid;
    bool FSortEnabled = false;
    QString FPendingSort;
    TColumnLayoutState FDefaults;
    bool FHasDefaults = false;
};
