#include "qmvariantlist.h"
#include "hashspread.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

void appendRaw(QByteArray& out, const void* data, qsizetype size)
{
    out.append(static_cast<const char*>(data), size);
}

void appendInt(QByteArray& out, char tag, qint64 v)
{
    out.append(tag);
    appendRaw(out, &v, sizeof v);
}

void appendDouble(QByteArray& out, double d)
{
    if (std::isnan(d)) {
        out.append('n');
        return;
    }
    // Whole numbers in range are keyed as integers so that 42.0 meets 42.
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
        appendInt(out, 'i', qint64(d));
        return;
    }
    out.append('d');
    appendRaw(out, &d, sizeof d);
}

void appendText(QByteArray& out, char tag, const QString& s)
{
    appendInt(out, tag, s.size());
    appendRaw(out, s.constData(), s.size() * qsizetype(sizeof(QChar)));
}

void appendKey(QByteArray& out, const QVariant& v)
{
    if (v.isNull() && v.typeId() != QMetaType::QString) {
        out.append('0');
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        appendInt(out, 'i', v.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            appendInt(out, 'i', qint64(u));
        else
            appendInt(out, 'u', qint64(u));
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        appendDouble(out, v.toDouble());
        return;
    case QMetaType::QString:
        appendText(out, 's', v.toString());
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = v.toList();
        appendInt(out, 'a', list.size());
        for (const QVariant& e : list) {
            QByteArray inner;
            appendKey(inner, e);
            appendInt(out, '|', inner.size());
            out.append(inner);
        }
        return;
    }
    case QMetaType::Bool:
        appendInt(out, 'b', v.toBool() ? 1 : 0);
        return;
    default:
        // Dates, byte arrays and the rest: by type and text form.
        appendInt(out, 't', v.typeId());
        appendText(out, 's', v.toString());
        return;
    }
}

// Kinds of keys, in the top byte of a bucket's tag and serial.
enum : quint64 {
    kNull = 1,
    kInt,    // integers and whole doubles in range: the value
    kUInt,   // unsigned above the signed range: the value
    kDouble, // other doubles: the bits
    kNaN,
    kBool,
    kText,  // QString: hash of the text, compared as text
    kKeyed, // arrays, dates and the rest: hash of KeyOf, compared by KeyOf
};
constexpr int KindShift = 56;
constexpr quint64 SerialMask = (quint64(1) << KindShift) - 1;

} // namespace

// A value's kind and 64 bits, with what a text kind is compared by. The cases follow appendKey,
// so that two values meet here exactly when their KeyOf texts are equal; numbers are read from
// the variant's storage, without QVariant's general conversions.
struct TVariantList::TKey
{
    quint64 Kind = kNull;
    quint64 Bits = 0;
    const QString* Text = nullptr; // kText: the text inside the variant given
    QByteArray Key;                // kKeyed

    TKey() = default;
    explicit TKey(const QVariant& v)
    {
        const int type = v.typeId();
        if (v.isNull() && type != QMetaType::QString)
            return;
        const void* data = v.constData();
        switch (type) {
        case QMetaType::Int:
            SetInt(*static_cast<const int*>(data));
            return;
        case QMetaType::Short:
            SetInt(*static_cast<const short*>(data));
            return;
        case QMetaType::Char:
            SetInt(*static_cast<const char*>(data));
            return;
        case QMetaType::SChar:
            SetInt(*static_cast<const signed char*>(data));
            return;
        case QMetaType::Long:
            SetInt(*static_cast<const long*>(data));
            return;
        case QMetaType::LongLong:
            SetInt(*static_cast<const qlonglong*>(data));
            return;
        case QMetaType::UInt:
            SetInt(*static_cast<const uint*>(data));
            return;
        case QMetaType::UShort:
            SetInt(*static_cast<const ushort*>(data));
            return;
        case QMetaType::UChar:
            SetInt(*static_cast<const uchar*>(data));
            return;
        case QMetaType::ULong:
            SetUnsigned(*static_cast<const ulong*>(data));
            return;
        case QMetaType::ULongLong:
            SetUnsigned(*static_cast<const qulonglong*>(data));
            return;
        case QMetaType::Double:
            SetDouble(*static_cast<const double*>(data));
            return;
        case QMetaType::Float:
            SetDouble(*static_cast<const float*>(data));
            return;
        case QMetaType::QString:
            Kind = kText;
            Text = static_cast<const QString*>(data);
            Bits = qHash(QStringView(*Text));
            return;
        case QMetaType::Bool:
            Kind = kBool;
            Bits = *static_cast<const bool*>(data) ? 1 : 0;
            return;
        default:
            Kind = kKeyed;
            Key = KeyOf(v);
            Bits = qHash(Key);
            return;
        }
    }

private:
    void SetInt(qint64 value)
    {
        Kind = kInt;
        Bits = quint64(value);
    }
    void SetUnsigned(quint64 value)
    {
        Kind = value <= quint64(std::numeric_limits<qint64>::max()) ? kInt : kUInt;
        Bits = value;
    }
    void SetDouble(double d)
    {
        if (std::isnan(d)) {
            Kind = kNaN;
        } else if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
            // Whole numbers in range are integers, so that 42.0 meets 42.
            SetInt(qint64(d));
        } else {
            Kind = kDouble;
            Bits = std::bit_cast<quint64>(d);
        }
    }
};

QByteArray TVariantList::KeyOf(const QVariant& value)
{
    QByteArray key;
    appendKey(key, value);
    return key;
}

std::size_t TVariantList::HomeOf(quint64 bits, quint64 kind) const
{
    return std::size_t(HashSpread(bits ^ (kind * 0x9e3779b97f4a7c15ull))) & (FTable.size() - 1);
}

int TVariantList::Add(const QVariant& value)
{
    const TKey key(value);
    if (2 * (std::size_t(FValues.size()) + 1) > FTable.size())
        Rehash(std::max<std::size_t>(64, 2 * FTable.size()));
    Append(value, key, HomeOf(key.Bits, key.Kind));
    return int(FValues.size()) - 1;
}

void TVariantList::AddRange(const QVariant* values, int count)
{
    if (count <= 0)
        return;
    // The table only: an exact reserve of the entries per call would copy them again on every
    // short run. No rehash below, so the homes stay valid.
    GrowTable(std::size_t(Count()) + std::size_t(count));
    ForEachKey(values, count, [&](qsizetype i, const TKey& key, std::size_t home) {
        Append(values[i], key, home);
    });
}

// Calls enter(i, key, home) for values[0..count) in order. Keys and homes of a chunk come first,
// their buckets fetched ahead, then the calls: a table of 100,000 entries is far larger than the
// cache, and one miss after another would dominate.
template <typename F>
void TVariantList::ForEachKey(const QVariant* values, qsizetype count, F&& enter) const
{
    constexpr qsizetype Chunk = 16;
    TKey keys[Chunk];
    std::size_t homes[Chunk];
    for (qsizetype begin = 0; begin < count; begin += Chunk) {
        const qsizetype n = std::min(Chunk, count - begin);
        for (qsizetype i = 0; i < n; ++i) {
            keys[i] = TKey(values[begin + i]);
            homes[i] = HomeOf(keys[i].Bits, keys[i].Kind);
            __builtin_prefetch(&FTable[homes[i]], 1);
        }
        for (qsizetype i = 0; i < n; ++i)
            enter(begin + i, keys[i], homes[i]);
    }
}

void TVariantList::Retain(const std::vector<char>& keep)
{
    if (keep.size() != std::size_t(FValues.size()))
        return;
    QVariant* values = FValues.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < FValues.size(); ++i) {
        if (!keep[std::size_t(i)])
            continue;
        if (kept != i)
            values[kept] = std::move(values[i]);
        ++kept;
    }
    if (kept == FValues.size())
        return;
    FValues.resize(kept);
    Reindex();
}

// Empties the table and enters every entry anew with its index as serial.
void TVariantList::Reindex()
{
    std::fill(FTable.begin(), FTable.end(), TBucket());
    FMayRepeat = false;
    FTree.clear();
    FNextSerial = FValues.size();
    ForEachKey(FValues.constData(), FValues.size(),
               [&](qsizetype i, const TKey& key, std::size_t home) {
                   InsertFrom(home, key.Bits, (key.Kind << KindShift) | quint64(i));
               });
}

void TVariantList::Append(const QVariant& value, const TKey& key, std::size_t home)
{
    if (!FTree.empty() && FNextSerial + 1 >= qint64(FTree.size()))
        Compact(); // the tree is full: renumbering drops it, serials are indexes again
    const qint64 serial = FNextSerial++;
    if (!FTree.empty())
        FenwickAdd(serial, 1);
    FValues.append(value);
    InsertFrom(home, key.Bits, (key.Kind << KindShift) | quint64(serial));
}

bool TVariantList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return false;
    const TKey key(FValues[index]);
    const qint64 serial = SerialAt(index);
    RemoveBucket(key.Bits, (key.Kind << KindShift) | quint64(serial));
    if (FTree.empty()) {
        if (index == Count() - 1) {
            // Serials stay equal to indexes: the last serial is free again.
            FValues.removeLast();
            --FNextSerial;
            FMayRepeat = FMayRepeat && !FValues.isEmpty();
            return true;
        }
        BuildTree();
    }
    FenwickAdd(serial, -1);
    FValues.removeAt(index);
    if (FValues.isEmpty()) {
        FTree.clear();
        FNextSerial = 0;
        FMayRepeat = false;
    } else if (FNextSerial > 1024 && FNextSerial > 4 * qint64(FValues.size())) {
        // Dead serials pile up under long delete runs; renumber when they outweigh the live ones.
        Compact();
    }
    return true;
}

QVariant TVariantList::Get(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FValues[index];
}

int TVariantList::IndexOf(const QVariant& value) const
{
    if (FValues.isEmpty())
        return -1;
    const TKey key(value);
    const std::size_t mask = FTable.size() - 1;
    qint64 best = -1;
    for (std::size_t i = HomeOf(key.Bits, key.Kind); FTable[i].TagSerial != 0; i = (i + 1) & mask) {
        const TBucket& b = FTable[i];
        if (b.Bits != key.Bits || (b.TagSerial >> KindShift) != key.Kind)
            continue;
        // Equal values may sit in several buckets of the run: the first entry is the lowest serial.
        const qint64 serial = qint64(b.TagSerial & SerialMask);
        if (best >= 0 && serial >= best)
            continue;
        if ((key.Kind == kText || key.Kind == kKeyed) && !SameKey(key, serial))
            continue;
        best = serial;
    }
    return best < 0 ? -1 : int(IndexOfSerial(best));
}

bool TVariantList::SameKey(const TKey& key, qint64 serial) const
{
    const QVariant& entry = FValues[qsizetype(IndexOfSerial(serial))];
    if (key.Kind == kText)
        return *static_cast<const QString*>(entry.constData()) == *key.Text;
    return KeyOf(entry) == key.Key;
}

void TVariantList::Clear()
{
    if (!FTable.empty()) {
        if (std::size_t(FValues.size()) * 8 < FTable.size()) {
            // Few entries in a large table: empty the runs they sit in instead of every bucket.
            // Each entry's bucket lies in the run that starts at its home, and emptying a run
            // from a home to its end leaves every later bucket of it reachable the same way.
            const std::size_t mask = FTable.size() - 1;
            for (const QVariant& v : std::as_const(FValues)) {
                const TKey key(v);
                for (std::size_t i = HomeOf(key.Bits, key.Kind); FTable[i].TagSerial != 0;
                     i = (i + 1) & mask)
                    FTable[i] = TBucket();
            }
        } else {
            std::fill(FTable.begin(), FTable.end(), TBucket());
        }
    }
    FValues.clear();
    FTree.clear();
    FNextSerial = 0;
    FMayRepeat = false;
}

void TVariantList::Reserve(int count)
{
    if (count <= 0)
        return;
    FValues.reserve(count);
    GrowTable(std::size_t(count));
}

// Doubles the table until `count` entries fill at most half of it.
void TVariantList::GrowTable(std::size_t count)
{
    std::size_t size = std::max<std::size_t>(64, FTable.size());
    while (size < 2 * count)
        size *= 2;
    if (size > FTable.size())
        Rehash(size);
}

// ---------------------------------------------------------------- hash table

void TVariantList::Insert(quint64 bits, quint64 tagSerial)
{
    InsertFrom(HomeOf(bits, tagSerial >> KindShift), bits, tagSerial);
}

void TVariantList::InsertFrom(std::size_t home, quint64 bits, quint64 tagSerial)
{
    const std::size_t mask = FTable.size() - 1;
    // An equal entry has the same home, so it lies on the way from there to the free bucket.
    const quint64 kind = tagSerial & ~SerialMask;
    std::size_t i = home;
    while (FTable[i].TagSerial != 0) {
        if (FTable[i].Bits == bits && (FTable[i].TagSerial & ~SerialMask) == kind)
            FMayRepeat = true;
        i = (i + 1) & mask;
    }
    FTable[i] = {bits, tagSerial};
}

void TVariantList::RemoveBucket(quint64 bits, quint64 tagSerial)
{
    const std::size_t mask = FTable.size() - 1;
    std::size_t i = HomeOf(bits, tagSerial >> KindShift);
    while (FTable[i].TagSerial != tagSerial) {
        if (FTable[i].TagSerial == 0)
            return; // not there (cannot happen while the table and the entries agree)
        i = (i + 1) & mask;
    }
    // Backward shift: pull later buckets of the run into the hole unless that would put one
    // before its home, so that no run is cut and no tombstones are needed.
    for (std::size_t j = (i + 1) & mask; FTable[j].TagSerial != 0; j = (j + 1) & mask) {
        const std::size_t home = HomeOf(FTable[j].Bits, FTable[j].TagSerial >> KindShift);
        // The bucket at j may move to i when its home is not within (i, j] (cyclically).
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) {
            FTable[i] = FTable[j];
            i = j;
        }
    }
    FTable[i] = TBucket();
}

void TVariantList::Rehash(std::size_t size)
{
    std::vector<TBucket> old(size);
    old.swap(FTable);
    FMayRepeat = false; // every entry goes in again
    for (const TBucket& b : old)
        if (b.TagSerial != 0)
            Insert(b.Bits, b.TagSerial);
}

// ---------------------------------------------------------------- positions

qint64 TVariantList::IndexOfSerial(qint64 serial) const
{
    return FTree.empty() ? serial : RankOf(serial) - 1;
}

qint64 TVariantList::SerialAt(int index) const
{
    if (FTree.empty())
        return index;
    // The (index + 1)-th live serial: descend the tree by powers of two.
    const qint64 leaves = qint64(FTree.size()) - 1;
    qint64 pos = 0;
    int remaining = index + 1;
    for (qint64 step = leaves; step > 0; step >>= 1) {
        if (pos + step <= leaves && FTree[std::size_t(pos + step)] < remaining) {
            pos += step;
            remaining -= FTree[std::size_t(pos)];
        }
    }
    return pos; // slot pos + 1 holds serial pos
}

qint64 TVariantList::RankOf(qint64 serial) const
{
    qint64 sum = 0;
    for (qint64 i = serial + 1; i > 0; i -= i & -i)
        sum += FTree[std::size_t(i)];
    return sum;
}

void TVariantList::FenwickAdd(qint64 serial, int delta)
{
    for (qint64 i = serial + 1; i < qint64(FTree.size()); i += i & -i)
        FTree[std::size_t(i)] += delta;
}

void TVariantList::BuildTree()
{
    // Every serial is alive (serial = index); room for as many again before the next renumbering.
    std::size_t leaves = 64;
    while (leaves < 2 * std::size_t(FNextSerial))
        leaves *= 2;
    FTree.assign(leaves + 1, 0);
    for (qint64 s = 0; s < FNextSerial; ++s)
        FTree[std::size_t(s + 1)] = 1;
    for (std::size_t i = 1; i <= leaves; ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= leaves)
            FTree[parent] += FTree[i];
    }
}

void TVariantList::Compact()
{
    // Undo the tree's sums (the inverse of BuildTree's pass) to get each serial's live flag, turn
    // the flags into new serials (the entries' indexes), and rewrite the buckets in place: a
    // bucket's place depends on its key only.
    std::vector<qint64> live(FTree.begin(), FTree.end());
    const std::size_t leaves = live.size() - 1;
    for (std::size_t i = leaves; i >= 1; --i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= leaves)
            live[parent] -= live[i];
    }
    qint64 next = 0;
    for (std::size_t i = 1; i <= leaves; ++i)
        live[i] = live[i] ? next++ : -1;
    for (TBucket& b : FTable) {
        if (b.TagSerial == 0)
            continue;
        const qint64 serial = live[std::size_t(b.TagSerial & SerialMask) + 1];
        b.TagSerial = (b.TagSerial & ~SerialMask) | quint64(serial);
    }
    FTree.clear();
    FNextSerial = next;
}
