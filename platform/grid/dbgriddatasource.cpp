/*
 * Stores the new data set before signalling it; a repeat stays silent.
 */
#include "dbgriddatasource.h"

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (FDataSet == dataSet)
        return;
    FDataSet = dataSet;
    emit dataSetChanged();
}
