/*
 * Captures, stores and restores how a grid's columns are arranged: their order, widths, visibility
 * and the sort. A layout travels as a TColumnLayoutState, which Capture reads from the grid,
 * ToText and FromText turn into one ini line and back, and Apply puts onto the grid. The sort
 * lives in two places, the data set's sort text and the title markers, and the sorting methods
 * change the markers only after the data set has accepted the sort. While no data set is open the
 * sort waits in FPendingSort. Around a refresh, SortToKeep is asked first and its answer is handed
 * to KeepSort with the new data set.
 */
#include "listframecolumnlayout.h"

#include "columnspec.h"
#include "dbgrideh.h"
#include "qmini.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace {

const QString kVersion = QStringLiteral("v1");
const QString kSortItem = QStringLiteral("sort=");
const QString kColumnItem = QStringLiteral("col=");

// Percent encoding keeps the separators ";" and "," out of a name, so the text can be split
// without quoting: "A;B" is written as "A%3BB". The result is plain ASCII, which makes the Latin-1
// conversion lossless.
QString EncodeField(const QString& name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

bool DecodeField(const QString& text, QString& name)
{
    name = QUrl::fromPercentEncoding(text.toLatin1());
    // Only the exact spelling EncodeField writes is accepted: "A%3bB" decodes to "A;B" but encodes
    // back with a capital B in "%3B", so it is refused. On failure `name` may already have been
    // overwritten.
    return !name.isEmpty() && EncodeField(name) == text;
}

} // namespace

// ---------------------------------------------------------------- the layout as text

QString TColumnLayoutState::ToText() const
{
    // A grid sorted descending by Name, with that one visible column 80 wide, gives
    // "v1;sort=Name,desc;col=Name,80,1". The order of the "col=" items is the column order.
    QStringList items{kVersion};
    if (!SortField.isEmpty())
        items << kSortItem + EncodeField(SortField) +
                     (SortAscending ? QStringLiteral(",asc") : QStringLiteral(",desc"));
    for (const TColumnLayoutEntry& c : Columns)
        items << kColumnItem + EncodeField(c.FieldName) + QLatin1Char(',') +
                     QString::number(c.Width) + (c.Visible ? QStringLiteral(",1")
                                                           : QStringLiteral(",0"));
    return items.join(QLatin1Char(';'));
}

// All or nothing: the items are read into a local state, and the caller's `state` is replaced only
// after the last one has proved well formed.
bool TColumnLayoutState::FromText(const QString& text, TColumnLayoutState& state)
{
    const QStringList items = text.trimmed().split(QLatin1Char(';'));
    if (items.value(0) != kVersion)
        return false;
    TColumnLayoutState read;
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString& item = items[i];
        if (item.startsWith(kSortItem)) {
            const QStringList parts = item.mid(kSortItem.size()).split(QLatin1Char(','));
            if (parts.size() != 2 || !DecodeField(parts[0], read.SortField))
                return false;
            if (parts[1] != QLatin1String("asc") && parts[1] != QLatin1String("desc"))
                return false;
            read.SortAscending = parts[1] == QLatin1String("asc");
        } else if (item.startsWith(kColumnItem)) {
            const QStringList parts = item.mid(kColumnItem.size()).split(QLatin1Char(','));
            TColumnLayoutEntry column;
            bool ok = false;
            if (parts.size() != 3 || !DecodeField(parts[0], column.FieldName))
                return false;
            // Zero and negative numbers pass here; Apply uses only widths above 0.
            column.Width = parts[1].toInt(&ok);
            if (!ok || (parts[2] != QLatin1String("1") && parts[2] != QLatin1String("0")))
                return false;
            column.Visible = parts[2] == QLatin1String("1");
            read.Columns << column;
        }
        // Items of other kinds are a later version's additions: skipped.
    }
    state = std::move(read);
    return true;
}

// ---------------------------------------------------------------- widths and hidden columns

void TListFrameColumnLayout::ApplyColumnSpec(TColumnEh* column, const QString& spec)
{
    ::ApplyColumnSpec(column, spec, ScreenPixelsPerInch());
}

// Returns false when nothing was done, for a bad index or a refused hide. Hiding a column that is
// hidden already skips the check and returns true.
bool TListFrameColumnLayout::SetColumnVisible(int index, bool visible)
{
    if (!FGrid || index < 0 || index >= FGrid->ColumnCount())
        return false;
    TColumnEh* column = FGrid->Column(index);
    if (!visible && column->Visible()) {
        bool otherVisible = false;
        for (int i = 0; i < FGrid->ColumnCount() && !otherVisible; ++i)
            otherVisible = i != index && FGrid->Column(i)->Visible();
        if (!otherVisible)
            return false; // the last visible column stays
    }
    column->SetVisible(visible);
    return true;
}

// ---------------------------------------------------------------- the sort

void TListFrameColumnLayout::SetSortEnabled(bool value)
{
    FSortEnabled = value;
    if (FGrid)
        FGrid->SetTitleButtons(value);
}

// Sorts by a field as a click on its title does: the direction comes from the present markers,
// then the data set sorts, then the markers follow.
void TListFrameColumnLayout::SortGridByField(TDBGridEh* grid, const QString& fieldName)
{
    if (!grid || fieldName.isEmpty())
        return;
    TDataSet* ds = grid->DataSet();
    if (!ds || !ds->IsADODataSet() || !ds->Active())
        return;
    // A column sorted again turns its marker round; a column sorted for the first time starts
    // ascending, whatever direction the column sorted before it had (a user who switches from
    // a descending date to the names expects A to Z).
    bool ascending = true;
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        const TColumnEh* column = grid->Column(i);
        const TSortMarkerEh marker = column->Title()->SortMarker();
        // Name marked smUpEh gives false, so " DESC"; marked smDownEh it gives true, so " ASC".
        // Markers on other fields are ignored.
        if (marker != TSortMarkerEh::smNoneEh &&
            column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            ascending = marker != TSortMarkerEh::smUpEh;
    }
    const QString direction = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    if (!ds->SetSort(fieldName + direction))
        return; // a field the record set cannot sort by: nothing changes
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh* column = grid->Column(i);
        const bool sorted = column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0;
        column->Title()->SetSortMarker(!sorted     ? TSortMarkerEh::smNoneEh
                                       : ascending ? TSortMarkerEh::smUpEh
                                                   : TSortMarkerEh::smDownEh);
    }
}

// The open data set's own sort goes first; without one, the sort still waiting from an earlier
// KeepSort or ApplySort is passed on. With sorting disabled the answer is empty, so KeepSort then
// sorts nothing.
QString TListFrameColumnLayout::SortToKeep(const TDataSet* current) const
{
    if (!FSortEnabled)
        return {};
    if (current && current->IsADODataSet() && !current->Sort().isEmpty())
        return current->Sort();
    return FPendingSort;
}

void TListFrameColumnLayout::KeepSort(TDataSet* returned, const QString& sort)
{
    // A refresh that brought no rows yet (nothing chosen to list) keeps the sort for the first
    // one that does: a restored layout's sort is not lost to the empty list of a window's start.
    if (!returned || !returned->IsADODataSet() || !returned->Active()) {
        FPendingSort = sort;
        return;
    }
    // The wait is over: left in place, the old text would come back from SortToKeep once the data
    // set has no sort.
    FPendingSort.clear();
    if (!sort.isEmpty())
        returned->SetSort(sort);
}

// Needs a grid; Apply checks for one before the call. An empty field, or one without a column,
// gives an empty sort text, which takes away the present sort and all markers.
void TListFrameColumnLayout::ApplySort(const QString& field, bool ascending)
{
    FPendingSort.clear();
    TColumnEh* sorted = field.isEmpty() ? nullptr : FindColumn(FGrid, field, false);
    TDataSet* ds = FGrid->DataSet();
    const bool loaded = ds && ds->IsADODataSet() && ds->Active();
    const QString sortText =
        sorted ? sorted->FieldName() + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"))
               : QString();
    if (loaded) {
        // An equal sort is not set again, which spares the data set a needless sort.
        if (ds->Sort() != sortText && !ds->SetSort(sortText))
            return; // a field the record set cannot sort by: the sort stays as it was
    } else {
        // KeepSort applies it once an open data set arrives; the markers below show it already.
        FPendingSort = sortText;
    }
    for (int i = 0; i < FGrid->ColumnCount(); ++i) {
        TColumnEh* column = FGrid->Column(i);
        column->Title()->SetSortMarker(column != sorted ? TSortMarkerEh::smNoneEh
                                       : ascending      ? TSortMarkerEh::smUpEh
                                                        : TSortMarkerEh::smDownEh);
    }
}

// ---------------------------------------------------------------- the whole layout

TColumnLayoutState TListFrameColumnLayout::Capture() const
{
    TColumnLayoutState state;
    if (!FGrid)
        return state;
    for (int i = 0; i < FGrid->ColumnCount(); ++i) {
        const TColumnEh* column = FGrid->Column(i);
        state.Columns << TColumnLayoutEntry{column->FieldName(), column->Width(), column->Visible()};
        const TSortMarkerEh marker = column->Title()->SortMarker();
        // Only the first marked column counts, as the state has room for one sort field.
        if (marker != TSortMarkerEh::smNoneEh && state.SortField.isEmpty()) {
            state.SortField = column->FieldName();
            state.SortAscending = marker == TSortMarkerEh::smUpEh;
        }
    }
    return state;
}

// Puts a state onto the grid in fixed steps: match the names, reorder, set widths and visibility,
// then sort. Entries without a column are skipped, and columns the state does not name keep their
// width and, unless all would be hidden, their visibility.
void TListFrameColumnLayout::Apply(const TColumnLayoutState& state)
{
    if (!FGrid)
        return;
    // The columns the state names, in its order, each once.
    std::vector<TColumnEh*> named;
    // Runs parallel to `named`: entries[k] belongs to named[k]. The pointers lead into
    // state.Columns, so that list must not change during the call.
    std::vector<const TColumnLayoutEntry*> entries;
    for (const TColumnLayoutEntry& entry : state.Columns) {
        TColumnEh* column = FindColumn(FGrid, entry.FieldName, false);
        // If a field is listed twice, its first entry wins.
        if (column && std::find(named.begin(), named.end(), column) == named.end()) {
            named.push_back(column);
            entries.push_back(&entry);
        }
    }
    // The order wanted: named columns in the places named columns hold now, the others where
    // they are.
    std::vector<TColumnEh*> order;
    for (int i = 0; i < FGrid->ColumnCount(); ++i)
        order.push_back(FGrid->Column(i));
    // With columns A B C D and a state naming D, B, the places are 1 and 3, and the order becomes
    // A D C B: A and C do not move.
    std::vector<int> places;
    for (int i = 0; i < int(order.size()); ++i)
        if (std::find(named.begin(), named.end(), order[size_t(i)]) != named.end())
            places.push_back(i);
    for (size_t k = 0; k < places.size(); ++k)
        order[size_t(places[k])] = named[k];
    // Goes from left to right, so the columns before i are already final. The index is looked up
    // anew each time because every move shifts other columns.
    for (int i = 0; i < int(order.size()); ++i)
        FGrid->MoveColumn(FGrid->IndexOfColumn(order[size_t(i)]), i);

    for (size_t k = 0; k < named.size(); ++k) {
        if (entries[k]->Width > 0)
            named[k]->SetWidth(entries[k]->Width);
        named[k]->SetVisible(entries[k]->Visible);
    }
    // The loop above sets visibility directly, without SetColumnVisible's guard, so a state may
    // have hidden everything. The first named column is then shown, or the grid's first one if no
    // name matched.
    if (FGrid->ColumnCount() > 0 && FGrid->VisibleColumnCount() == 0)
        (named.empty() ? FGrid->Column(0) : named.front())->SetVisible(true);

    ApplySort(state.SortField, state.SortAscending);
}

// False means that no defaults have been recorded, and the grid is left alone.
bool TListFrameColumnLayout::RestoreDefaults()
{
    if (!FHasDefaults)
        return false;
    Apply(FDefaults);
    return true;
}

// ---------------------------------------------------------------- ini

bool TListFrameColumnLayout::SaveToIni(const QString& file, const QString& section) const
{
    return WriteIniValue(file, section, IniKey, Capture().ToText());
}

bool TListFrameColumnLayout::RestoreFromIni(const QString& file, const QString& section)
{
    QString text;
    TColumnLayoutState state;
    // The text is read and parsed in full before Apply runs, so a missing or malformed entry
    // leaves the grid as it is.
    if (!ReadIniValue(file, section, IniKey, text) || !TColumnLayoutState::FromText(text, state))
        return false;
    Apply(state);
    return true;
}

// ---------------------------------------------------------------- widths from the content

void TListFrameColumnLayout::FitToContent(int firstRecNo, int rows, const QString& fillField,
                                          int minWidth, int maxWidth)
{
    TDataSet* ds = FGrid->DataSet();
    if (!ds || !ds->Active() || !ds->Recordset())
        return;
    const QFontMetrics cells(FGrid->font());
    QFont boldFont = FGrid->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const QFontMetrics titles(FGrid->horizontalHeader()->font());
    // Room for the cell's margins and the frame's focus line; a title also keeps room for the
    // sort marker, so that sorting by it later cuts nothing.
    const int cellPad = cells.horizontalAdvance(QStringLiteral("00"));
    const int titlePad = cellPad + 16;
    // The last record to measure, cut at the end of the data: from record 11 with 50 rows and 20
    // records it is 20.
    const int last = std::min(ds->RecordCount(), firstRecNo + rows - 1);
    TColumnEh* fill = nullptr;
    int others = 0;
    for (int i = 0; i < FGrid->ColumnCount(); ++i) {
        TColumnEh* column = FGrid->Column(i);
        if (!column || !column->Visible())
            continue;
        // There is no content to measure, so the column keeps its width but still takes its share
        // of the room.
        if (column->FieldName().isEmpty() || column->FieldIndex() < 0) {
            others += column->Width();
            continue;
        }
        if (!fillField.isEmpty() &&
            column->FieldName().compare(fillField, Qt::CaseInsensitive) == 0) {
            // Left for the end, since its width depends on what the other columns take.
            fill = column;
            continue;
        }
        int width = titles.horizontalAdvance(column->Title()->Caption()) + titlePad;
        // Record numbers start at 1, so a smaller first number is raised.
        for (int recNo = std::max(firstRecNo, 1); recNo <= last; ++recNo)
            width = std::max(width, cells.horizontalAdvance(column->DisplayTextAt(
                                        ds->RowOfRecNo(recNo))) + cellPad);
        const QStringList& captions = column->PickList();
        // Every caption is measured, not just those in the measured rows, so another key appearing
        // later still fits. The lists may differ in length; only captions that have a key count.
        for (int k = 0; k < std::min(captions.size(), column->KeyList().size()); ++k) {
            const TKeyStyleEh* look = column->KeyStyle(k);
            const QFontMetrics& metrics = look && look->Bold ? bold : cells;
            width = std::max(width, metrics.horizontalAdvance(captions[k]) + cellPad);
        }
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires: with 40 and 20 both bounds are 40. With 40 and 300, a measured 500
        // becomes 300.
        column->SetWidth(std::clamp(width, minWidth, std::max(minWidth, maxWidth)));
        others += column->Width();
    }
    if (!fill)
        return;
    // The rows may have come before the view showed its scroll bar for them.
    int room = FGrid->viewport()->width();
    QScrollBar* bar = FGrid->verticalScrollBar();
    // The product is taken in 64 bits, as many records times the row height could overflow an int.
    if (!bar->isVisible() &&
        qint64(ds->RecordCount()) * FGrid->RowHeight() > FGrid->viewport()->height())
        room -= bar->sizeHint().width();
    // The column only grows: with 900 pixels of room and 700 taken it gets at least 200, and when
    // the others already fill the view it keeps its width. `maxWidth` does not limit it.
    fill->SetWidth(std::max(fill->Width(), room - others));
}
