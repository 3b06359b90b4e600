/*
 * Turns a storage row into a node id. The constructor resolves the key names to columns once, and
 * Read then takes the values from the record set or, for full precision, through the clone.
 * CurrentNodeId builds a reader for just one row.
 */
#include "listframenodeidreader.h"

#include "qmpsadodata.h"
#include "recordset.h"

TNodeIdReader::TNodeIdReader(const TNodeKeys& keys)
{
    TDataSet* ds = keys.DataSet;
    if (!ds || !ds->Active() || !ds->Recordset() || keys.KeyFields.isEmpty())
        return;
    FRecordset = ds->Recordset().get();
    for (const QString& name : keys.KeyFields) {
        const int col = FRecordset->FieldIndex(name);
        // FValid is still false here, so one unknown key field makes Read return null for every
        // row.
        if (col < 0)
            return;
        FCols.push_back(col);
        FNames << name;
    }
    if (keys.KeysFromRecordset) {
        // The host's data class reads keys at full precision; it works on a clone so that the
        // data set's own cursor stays where it is.
        FClone = ds->Recordset()->Clone();
        FFullValues = std::make_unique<TpsADOData>(nullptr);
        FFullValues->SetRecordset(FClone);
    }
    FValid = true;
}

TNodeIdReader::~TNodeIdReader() = default;

QVariant TNodeIdReader::Read(int row) const
{
    if (!FValid || row < 0 || row >= FRecordset->StorageRowCount())
        return {};
    auto value = [&](size_t i) -> QVariant {
        if (FFullValues) {
            FClone->MoveToRow(row);
            return FFullValues->GetFieldValue(FNames[qsizetype(i)]);
        }
        return FRecordset->IsNullAt(row, FCols[i]) ? QVariant()
                                                   : FRecordset->ValueAt(row, FCols[i]);
    };
    // One key field gives its bare value, not a list of one, which is the form
    // TNodeLocator::Position expects.
    if (FCols.size() == 1)
        return value(0);
    QVariantList values;
    values.reserve(qsizetype(FCols.size()));
    for (size_t i = 0; i < FCols.size(); ++i)
        values << value(i);
    return values;
}

QVariant CurrentNodeId(const TNodeKeys& keys)
{
    TDataSet* ds = keys.DataSet;
    if (!ds || !ds->Active() || ds->IsEmpty() || !keys.HasLookField)
        return {};
    const TNodeIdReader reader(keys);
    // RecNo counts in the view's filter and sort order, while Read wants a storage row.
    return reader.Read(ds->RowOfRecNo(ds->RecNo()));
}
