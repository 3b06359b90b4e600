/*
 * Serves the grid's views from live data: each query looks up the column in the grid and the
 * storage row in the data set, so a cell's content is as fresh as the moment it is painted. The
 * one thing held here is FRows, the row count the views have been told. It changes only between a
 * begin and an end call, in ResetRows for a whole new set and in ApplySteps for a patch, while
 * RefreshCells and RefreshTitles announce new content without touching it.
 */
#include "dbgridmodel.h"

#include "dbgrideh.h"

TDBGridModelEh::TDBGridModelEh(TDBGridEh* grid) : QAbstractTableModel(grid), FGrid(grid) {}

int TDBGridModelEh::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table. The answer is FRows
    // and not the data set's live count, because views must not see a count that was not
    // announced.
    return parent.isValid() ? 0 : FRows;
}

int TDBGridModelEh::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FGrid->ColumnCount();
}

QVariant TDBGridModelEh::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    TColumnEh* column = FGrid->Column(index.column());
    TDataSet* ds = FGrid->DataSet();
    if (!column || !ds)
        return {};
    // Model rows start at 0 and record numbers at 1, so model row 4 asks for record 5; a negative
    // storage row gives an empty cell.
    const int row = ds->RowOfRecNo(index.row() + 1);
    if (row < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return column->Checkboxes() ? QVariant() : QVariant(column->DisplayTextAt(row));
    case Qt::CheckStateRole:
        if (!column->Checkboxes())
            return {};
        if (column->FieldIndex() >= 0 && !ds->Recordset()->IsNullAt(row, column->FieldIndex()))
            return ds->Recordset()->ValueAt(row, column->FieldIndex()).toBool() ? Qt::Checked
                                                                                : Qt::Unchecked;
        // A null or a column without a field shows as an unchecked box.
        return Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return int(QtAlignmentOf(column->Alignment()) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TDBGridModelEh::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    TColumnEh* column = FGrid->Column(section);
    if (!column)
        return {};
    if (role == Qt::DisplayRole)
        return column->Title()->Caption();
    if (role == Qt::TextAlignmentRole)
        return int(QtAlignmentOf(column->Title()->Alignment()) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TDBGridModelEh::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TDBGridModelEh::ResetRows()
{
    beginResetModel();
    TDataSet* ds = FGrid->DataSet();
    FRows = ds ? ds->RecordCount() : 0;
    endResetModel();
}

void TDBGridModelEh::ApplySteps(const std::vector<TViewStep>& steps)
{
    // Neighbouring steps go as one block: removals come from the highest position down,
    // insertions from the lowest up.
    size_t i = 0;
    while (i < steps.size()) {
        const TViewStep& first = steps[i];
        size_t j = i + 1;
        int last = first.Position;
        while (j < steps.size() && steps[j].Insert == first.Insert &&
               steps[j].Position == (first.Insert ? last + 1 : last - 1)) {
            last = steps[j].Position;
            ++j;
        }
        const int count = int(j - i);
        if (first.Insert) {
            // Positions start at 1 and model rows at 0: inserts at 3 and 4 announce rows 2 to 3.
            beginInsertRows({}, first.Position - 1, last - 1);
            FRows += count;
            endInsertRows();
        } else {
            // Here last is the lowest position: removals at 7, 6 and 5 announce rows 4 to 6 and
            // take 3 off FRows.
            beginRemoveRows({}, last - 1, first.Position - 1);
            FRows -= count;
            endRemoveRows();
        }
        i = j;
    }
}

void TDBGridModelEh::RefreshCells()
{
    if (FRows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, columnCount() - 1));
}

void TDBGridModelEh::RefreshTitles()
{
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}
