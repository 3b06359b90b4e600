#pragma once
// TNodeIdReader: the node ids of a list's rows, read by storage row of its data set's record set
// without moving the data set's cursor: the key field's value, or an array of the values of
// several key fields. TNodeKeys says which data set and which keys.
#include "dataset.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TpsADOData;
class TRecordset;

// What identifies a list's rows: its data set and key fields, and whether the keys must be read
// from the record set at full precision (wide decimals, hidden key columns).
struct TNodeKeys
{
    TDataSet* DataSet = nullptr;
    QStringList KeyFields;
    bool KeysFromRecordset = false;
    // Whether the list names its key (LookField); without it the list has no current node id and
    // keeps no selection over a refresh.
    bool HasLookField = false;
};

class TNodeIdReader
{
public:
    explicit TNodeIdReader(const TNodeKeys& keys);
    ~TNodeIdReader();
    TNodeIdReader(const TNodeIdReader&) = delete;
    TNodeIdReader& operator=(const TNodeIdReader&) = delete;

    bool Valid() const { return FValid; }
    // The node id of a storage row; null outside the record set or for an invalid reader.
    QVariant Read(int row) const;

private:
    bool FValid = false;
    const TRecordset* FRecordset = nullptr;
    std::vector<int> FCols;
    QStringList FNames;
    std::shared_ptr<TRecordset> FClone;
    std::unique_ptr<TpsADOData> FFullValues;
};

// The node id of a list's current row; null without an open, non-empty data set or a LookField.
QVariant CurrentNodeId(const TNodeKeys& keys);
