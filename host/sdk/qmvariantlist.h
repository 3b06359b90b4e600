#pragma once
// A list of variants with a fast IndexOf, for the id lists (often 100,000 entries) that the
// frames and dialogs look values up in.
//
// Equality: numbers are equal when their values are (42 as int, as qint64 and as 42.0 are one
// value); texts are compared exactly, case and blanks included; a text never equals a number;
// variant arrays (QVariantList) are equal when their elements are, in order; null equals null.
// Other types compare by their type and their text form.
//
// IndexOf takes logarithmic time and Delete logarithmic time plus a memory move of the entries
// after the deleted one (none for the first): positions are not stored but counted from a
// Fenwick tree over the entries' insertion serials, so a delete does not touch the other entries'
// index data.
#include "qmhost_global.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <vector>

class QMHOST_EXPORT TVariantList
{
public:
    // Appends and returns the new entry's index.
    int Add(const QVariant& value);
    // Removes the entry at `index`; false (nothing changed) when out of range.
    bool Delete(int index);
    // The entry at `index`; a null variant when out of range.
    QVariant Get(int index) const;
    // Index of the first entry equal to `value`, -1 when absent.
    int IndexOf(const QVariant& value) const;
    int Count() const { return int(FValues.size()); }
    void Clear();

    // The normalised key by which entries are compared (exposed for tests and for callers that
    // keep their own hashes of variants).
    static QByteArray KeyOf(const QVariant& value);

private:
    qint64 RankOf(qint64 serial) const; // live entries with a serial <= `serial`
    void FenwickAdd(qint64 serial, int delta);
    void Compact();

    // Entries and their insertion serials side by side; QList drops its first element without
    // moving the rest, and moves the others as plain memory.
    QList<QVariant> FValues;
    QList<qint64> FItemSerials;
    QHash<QByteArray, std::vector<qint64>> FSerials; // key -> live serials, ascending
    std::vector<int> FTree;                          // Fenwick tree over serials
    qint64 FNextSerial = 0;
};
