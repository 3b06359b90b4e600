#pragma once
// TDBGridModelEh: the table model of TDBGridEh. Row r is the data set's record number r + 1,
// column c the grid's column c. Values are read from the record set by storage row on demand;
// nothing is kept per row, so a million rows cost what the visible ones cost.
#include "platform_global.h"
#include "recordset.h"

#include <QAbstractTableModel>

class TDBGridEh;

class PXLM_PLATFORM_EXPORT TDBGridModelEh : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDBGridModelEh(TDBGridEh* grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- driven by the grid
    // The data set's rows or the grid's columns changed: views rebuild their sections (columns
    // change at set-up, rows at refresh; both are rare next to painting).
    void ResetRows();
    // Rows were patched in place: the views take out and put in the rows of the steps, so that
    // their current row and scroll position move with the rows around them.
    void ApplySteps(const std::vector<TViewStep>& steps);
    // Values or titles changed, the shape stayed.
    void RefreshCells();
    void RefreshTitles();

private:
    TDBGridEh* FGrid;
    int FRows = 0; // rows as last announced to the views
};
