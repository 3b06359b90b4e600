/*
 * Holds one grid column's settings and turns a storage row's value into the text the column shows.
 * Setters of plain values store only a differing value and then call Changed, which hands the
 * column to the grid together with a flag for changes that touch widths or visibility. Text runs
 * from DisplayTextAt through FieldIndex to the record set, with KeyIndexAt putting a caption in
 * place of a coded value. Column lookups start from the grid's current data set each time, so a
 * column keeps no link of its own to the data.
 */
#include "dbgridcolumn.h"

#include "dbgrideh.h"

#include <algorithm>

// Gives the horizontal half only; the cell painter adds the vertical flag itself.
Qt::Alignment QtAlignmentOf(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

// ---------------------------------------------------------------- title

void TColumnTitleEh::SetCaption(const QString& caption)
{
    if (FCaption == caption)
        return;
    FCaption = caption;
    FColumn->Changed(false);
}

void TColumnTitleEh::SetAlignment(TAlignment alignment)
{
    if (FAlignment == alignment)
        return;
    FAlignment = alignment;
    FColumn->Changed(false);
}

void TColumnTitleEh::SetSortMarker(TSortMarkerEh marker)
{
    if (FSortMarker == marker)
        return;
    FSortMarker = marker;
    FColumn->Changed(false);
}

void TColumnTitleEh::SetTitleButton(bool value)
{
    if (FTitleButton == value)
        return;
    FTitleButton = value;
    FColumn->Changed(false);
}

// ---------------------------------------------------------------- column

TColumnEh::TColumnEh(TDBGridEh* grid) : FGrid(grid) {}

// Ends in the grid's ColumnChanged, which marks the column set as customized, so even a caption
// change stops the default columns from being rebuilt. With `layout` true the widths and the
// frozen part are worked out again as well.
void TColumnEh::Changed(bool layout)
{
    if (FGrid)
        FGrid->ColumnChanged(this, layout);
}

int TColumnEh::Index() const
{
    return FGrid ? FGrid->IndexOfColumn(this) : -1;
}

// An index outside the grid's columns is ignored, not clamped.
void TColumnEh::SetIndex(int index)
{
    if (!FGrid || index < 0 || index >= FGrid->ColumnCount())
        return;
    FGrid->MoveColumn(Index(), index);
}

void TColumnEh::SetFieldName(const QString& name)
{
    if (FFieldName == name)
        return;
    FFieldName = name;
    Changed(false);
}

int TColumnEh::FieldIndex() const
{
    TDataSet* ds = FGrid ? FGrid->DataSet() : nullptr;
    if (!ds || !ds->Recordset() || FFieldName.isEmpty())
        return -1;
    return ds->Recordset()->FieldIndex(FFieldName);
}

TField TColumnEh::Field() const
{
    TDataSet* ds = FGrid ? FGrid->DataSet() : nullptr;
    if (!ds)
        return {};
    return ds->Fields(FieldIndex());
}

void TColumnEh::SetAlignment(TAlignment alignment)
{
    if (FAlignment == alignment)
        return;
    FAlignment = alignment;
    Changed(false);
}

void TColumnEh::SetWidth(int width)
{
    // No screen is this wide; the bound keeps sums of widths (layout, frozen part) in range.
    constexpr int kMaxWidth = 1 << 16;
    // Clamped before the compare, so -5 on a column already 0 wide changes nothing.
    width = std::clamp(width, 0, kMaxWidth);
    if (FWidth == width)
        return;
    FWidth = width;
    Changed(true);
}

void TColumnEh::SetWordWrap(bool value)
{
    if (FWordWrap == value)
        return;
    FWordWrap = value;
    Changed(false);
}

void TColumnEh::SetCheckboxes(bool value)
{
    if (FCheckboxes == value)
        return;
    FCheckboxes = value;
    Changed(false);
}

void TColumnEh::SetAutoFitColWidth(bool value)
{
    if (FAutoFitColWidth == value)
        return;
    FAutoFitColWidth = value;
    Changed(true);
}

void TColumnEh::SetVisible(bool value)
{
    if (FVisible == value)
        return;
    FVisible = value;
    Changed(true);
}

void TColumnEh::SetKeyList(const QStringList& keys)
{
    FKeyList = keys;
    // The lookup table belongs to the old list; KeyIndexAt rebuilds it on its next use.
    FKeyIndexValid = false;
    Changed(false);
}

void TColumnEh::SetPickList(const QStringList& captions)
{
    FPickList = captions;
    Changed(false);
}

void TColumnEh::SetKeyStyles(const QList<TKeyStyleEh>& styles)
{
    FKeyStyles = styles;
    Changed(false);
}

void TColumnEh::SetImageList(const QList<QPixmap>& images)
{
    FImageList = images;
    Changed(false);
}

// The order of the tests decides when several settings are present: check boxes beat the lists,
// and images beat captions. A key list with neither images nor captions leaves the column common.
TColumnEhType TColumnEh::GetColumnType() const
{
    if (FCheckboxes)
        return TColumnEhType::ctCheckboxes;
    if (!FKeyList.isEmpty() && !FImageList.isEmpty())
        return TColumnEhType::ctKeyImageList;
    if (!FKeyList.isEmpty() && !FPickList.isEmpty())
        return TColumnEhType::ctKeyPickList;
    if (!FPickList.isEmpty())
        return TColumnEhType::ctPickList;
    return TColumnEhType::ctCommon;
}

int TColumnEh::KeyIndexAt(int row) const
{
    const int col = FieldIndex();
    if (col < 0 || FKeyList.isEmpty())
        return -1;
    // A column index of 0 or more proves that the grid, its data set and the record set exist, so
    // none is tested again.
    const TRecordset& rs = *FGrid->DataSet()->Recordset();
    if (row < 0 || row >= rs.StorageRowCount() || rs.IsNullAt(row, col))
        return -1;
    if (!FKeyIndexValid) {
        FKeyIndex.clear();
        // Inserting backwards lets the earlier entry overwrite the later one: for the keys "1",
        // "2", "1" the last insert sets "1" to 0.
        for (int i = int(FKeyList.size()) - 1; i >= 0; --i)
            FKeyIndex.insert(FKeyList[i], i); // the first of equal keys wins
        FKeyIndexValid = true;
    }
    return FKeyIndex.value(rs.DisplayTextAt(row, col), -1);
}

QString TColumnEh::DisplayTextAt(int row) const
{
    const int col = FieldIndex();
    if (col < 0)
        return {};
    const TRecordset& rs = *FGrid->DataSet()->Recordset();
    if (row < 0 || row >= rs.StorageRowCount())
        return {};
    if (GetColumnType() == TColumnEhType::ctKeyPickList) {
        const int key = KeyIndexAt(row);
        // A known key without a caption shows nothing, while an unknown key or a null goes on to
        // the plain text below.
        if (key >= 0)
            return key < FPickList.size() ? FPickList[key] : QString();
    }
    if (FDurationFormat && rs.FieldType(col) == TFieldType::Integer) {
        if (rs.IsNullAt(row, col))
            return {};
        return FormatDuration(rs.IntAt(row, col));
    }
    return rs.DisplayTextAt(row, col);
}

void TColumnEh::SetDurationFormat(bool value)
{
    if (FDurationFormat == value)
        return;
    FDurationFormat = value;
    Changed(false);
}

// Minutes are taken modulo 60 but hours are not, so 90061 seconds give "25:01:01".
QString TColumnEh::FormatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TColumnEh::DisplayText() const
{
    TDataSet* ds = FGrid ? FGrid->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return {};
    return DisplayTextAt(ds->RowOfRecNo(ds->RecNo()));
}

// The pointer is dead after this call either way: a grid that owns the column destroys it in
// DeleteColumn.
void TColumnEh::Free()
{
    if (FGrid)
        FGrid->DeleteColumn(this);
    else
        delete this;
}
