/*
 * Turns node ids back into positions. The constructor resolves the key columns and builds one
 * locator that Position and Positions share; without it both answer 0. Callers that keep an
 * instance ask Serves whether it still fits the list.
 */
#include "listframenodelocator.h"

#include "recordset.h"

TNodeLocator::TNodeLocator(const TNodeKeys& keys) : FKeyFields(keys.KeyFields)
{
    TDataSet* ds = keys.DataSet;
    FDataSet = ds;
    if (!ds || !ds->Active() || !ds->Recordset() || FKeyFields.isEmpty())
        return;
    // Sharing ownership keeps the record set alive, so Serves cannot mistake a new one at the same
    // address for it.
    FRecordset = ds->Recordset();
    // As the data set's Locate resolves its key fields.
    std::vector<int> cols;
    for (const QString& name : std::as_const(FKeyFields)) {
        const int col = FRecordset->FieldIndex(name.trimmed());
        if (col < 0)
            return;
        cols.push_back(col);
    }
    FLocator = std::make_unique<TRecordsetLocator>(*FRecordset, std::move(cols), true);
}

TNodeLocator::~TNodeLocator() = default;

bool TNodeLocator::Serves(const TNodeKeys& keys) const
{
    const TDataSet* ds = keys.DataSet;
    return ds == FDataSet && keys.KeyFields == FKeyFields &&
           (ds ? ds->Active() && ds->Recordset() == FRecordset : !FRecordset);
}

int TNodeLocator::Position(const QVariant& nodeId) const
{
    if (!FLocator || nodeId.isNull())
        return 0;
    if (FKeyFields.size() == 1)
        return FLocator->Locate(&nodeId, 1);
    const QVariantList values = nodeId.toList();
    // An id with another number of values than there are key fields finds no row.
    if (values.size() != FKeyFields.size())
        return 0;
    return FLocator->Locate(values.constData(), values.size());
}

void TNodeLocator::Positions(const QVariant* nodeIds, int n, int* positions, bool distinct) const
{
    if (FLocator && FKeyFields.size() == 1) {
        // Null ids find no row, as in Position: a null key would match null cells.
        FLocator->LocateEach(nodeIds, n, positions, true, distinct);
        return;
    }
    // Also runs without a locator, and then fills every entry with 0.
    for (int i = 0; i < n; ++i)
        positions[i] = Position(nodeIds[i]);
}
