#pragma once
// A list of variants with a fast IndexOf, for the id lists (often 100,000 entries) that the
// frames and dialogs look values up in.
//
// Equality: numbers are equal when their values are (42 as int, as qint64 and as 42.0 are one
// value); texts are compared exactly, case and blanks included; a text never equals a number;
// variant arrays (QVariantList) are equal when their elements are, in order; null equals null.
// Other types compare by their type and their text form.
//
// Entries are found through an open-addressing hash table (linear probing) of insertion serials.
// Numbers, Booleans and null are keyed by a kind and 64 bits, so that integer ids cost no
// allocation beyond the list's own; texts are hashed and compared as they are; arrays and the
// rest through KeyOf.
//
// IndexOf takes constant time while nothing but the last entry was deleted, logarithmic time
// afterwards; Delete takes logarithmic time plus a memory move of the entries after the deleted
// one (none for the first): positions are not stored but counted from a Fenwick tree over the
// serials, built on the first delete that is not of the last entry, so that a delete does not
// touch the other entries' index data.
#include "qmhost_global.h"

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <vector>

class QMHOST_EXPORT TVariantList
{
public:
    // Appends and returns the new entry's index.
    int Add(const QVariant& value);
    // Appends `count` values in their order, as that many Adds would; faster for long runs (the
    // cache misses of neighbouring entries overlap).
    void AddRange(const QVariant* values, int count);
    // Removes the entry at `index`; false (nothing changed) when out of range.
    bool Delete(int index);
    // The entry at `index`; a null variant when out of range.
    QVariant Get(int index) const;
    // Index of the first entry equal to `value`, -1 when absent.
    int IndexOf(const QVariant& value) const;
    int Count() const { return int(FValues.size()); }
    // True when no two entries are equal; false when two are or may be: texts or keys whose
    // hashes meet, or an entry whose twin was deleted since the table was last filled anew (by
    // Clear, a Retain that drops entries, or growth). Lets callers match many entries without
    // looking for repeats themselves.
    bool Distinct() const { return !FMayRepeat; }
    // The entries in order.
    const QList<QVariant>& Values() const { return FValues; }
    // Keeps the entries whose flag is set (one flag per entry, in order) and removes the others;
    // the survivors keep their order. Linear, without the memory moves of one delete after
    // another. Flags of another count change nothing.
    void Retain(const std::vector<char>& keep);
    // Empties the list; its storage stays for the next fill.
    void Clear();
    // Makes room for `count` entries in all, so that filling them allocates nothing more.
    void Reserve(int count);

    // The normalised key by which entries are compared (exposed for tests and for callers that
    // keep their own hashes of variants).
    static QByteArray KeyOf(const QVariant& value);

private:
    struct TBucket
    {
        quint64 Bits = 0;      // the number's 64 bits, or the hash of a text or key
        quint64 TagSerial = 0; // kind in the top byte, insertion serial below; 0 = empty
    };
    struct TKey;

    qint64 IndexOfSerial(qint64 serial) const;
    qint64 SerialAt(int index) const;
    qint64 RankOf(qint64 serial) const; // live entries with a serial <= `serial`
    void FenwickAdd(qint64 serial, int delta);
    void BuildTree();
    void Compact();
    void Rehash(std::size_t size);
    void Insert(quint64 bits, quint64 tagSerial);
    void InsertFrom(std::size_t home, quint64 bits, quint64 tagSerial);
    void Append(const QVariant& value, const TKey& key, std::size_t home);
    void Reindex();
    void GrowTable(std::size_t count);
    template <typename F> void ForEachKey(const QVariant* values, qsizetype count, F&& enter) const;
    void RemoveBucket(quint64 bits, quint64 tagSerial);
    std::size_t HomeOf(quint64 bits, quint64 kind) const;
    bool SameKey(const TKey& key, qint64 serial) const;

    QList<QVariant> FValues;     // QList drops its first element without moving the rest
    std::vector<TBucket> FTable; // size a power of two (or 0), at most half in use
    // Fenwick tree over serials (slot s + 1 for serial s, a power of two of slots); empty while
    // serial = index.
    std::vector<int> FTree;
    qint64 FNextSerial = 0;
    // Set when an entry went in beside a bucket of the same kind and bits (see Distinct).
    bool FMayRepeat = false;
};
