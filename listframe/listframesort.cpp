// Sorting by a click on a column title: the data set's sort text follows the clicked column and
// the title markers, and the current row is found again by its key afterwards. The record set
// sorts (stably); the frame only names the field and the direction.
#include "baselistframe.h"

void TBaseListFrame::SetSortEnabled(bool value)
{
    if (value == FSortEnabled)
        return;
    FSortEnabled = value;
    DBGridEh1->SetTitleButtons(value);
    if (value)
        DBGridEh1->OnTitleBtnClick = [this](TDBGridEh* sender, int col, TColumnEh* column) {
            DBGridEh1TitleBtnClick(sender, col, column);
        };
    else
        DBGridEh1->OnTitleBtnClick = nullptr;
}

void TBaseListFrame::DBGridEh1TitleBtnClick(TDBGridEh* Sender, int, TColumnEh* Column)
{
    if (!Sender || !Column || Column->FieldIndex() < 0)
        return;
    const QVariant id = GetNodeID();
    SortGridByField(Sender, Column->FieldName());
    if (!id.isNull())
        LocateNode(id);
}

void TBaseListFrame::SortGridByField(TDBGridEh* grid, const QString& fieldName)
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
