#pragma once
// TNodeLocator: finds the rows of many node ids as the list's locate does (key fields, text
// ignoring case), through one locator of the key fields, without moving the cursor.
#include "listframenodeidreader.h"

#include <memory>

class TRecordset;
class TRecordsetLocator;

class TNodeLocator
{
public:
    explicit TNodeLocator(const TNodeKeys& keys);
    ~TNodeLocator();
    TNodeLocator(const TNodeLocator&) = delete;
    TNodeLocator& operator=(const TNodeLocator&) = delete;

    // Whether it still answers for these keys: the same data set, record set and key fields.
    bool Serves(const TNodeKeys& keys) const;
    // 1-based position a locate would move to; 0 where it would fail.
    int Position(const QVariant& nodeId) const;
    // The same for `n` ids at once (faster for long runs). `distinct` says that no two ids are
    // equal (TVariantList::Distinct), which lets ids in the list's order be matched in turn.
    void Positions(const QVariant* nodeIds, int n, int* positions, bool distinct = false) const;

private:
    const TDataSet* FDataSet = nullptr;
    std::shared_ptr<TRecordset> FRecordset;
    QStringList FKeyFields;
    std::unique_ptr<TRecordsetLocator> FLocator;
};
