/*
 * Keeps variants in order and finds the first equal one through a hash instead of a scan. Add
 * gives each entry a rising serial, files it under the key from KeyOf and marks it alive in a
 * Fenwick tree; Delete undoes all three. IndexOf takes the lowest serial of a key and counts the
 * live serials up to it. Values, serials, hash and tree must change together, and the serials must
 * stay ascending in list order, or the counted positions are wrong.
 */
#include "qmvariantlist.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

void appendRaw(QByteArray& out, const void* data, qsizetype size)
{
    out.append(static_cast<const char*>(data), size);
}

// One tag byte and eight bytes in the machine's own byte order, so keys are for use in memory and
// not for storing.
void appendInt(QByteArray& out, char tag, qint64 v)
{
    out.append(tag);
    appendRaw(out, &v, sizeof v);
}

void appendDouble(QByteArray& out, double d)
{
    // NaN differs from itself, but as a key all NaNs are one value and can be found.
    if (std::isnan(d)) {
        out.append('n');
        return;
    }
    // Whole numbers in range are keyed as integers so that 42.0 meets 42.
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
        // The bounds stay inside the qint64 range, since casting a larger double is undefined.
        // Infinities fail them and are keyed by their bytes. Minus zero becomes 0 and so equals
        // it.
        appendInt(out, 'i', qint64(d));
        return;
    }
    out.append('d');
    appendRaw(out, &d, sizeof d);
}

void appendText(QByteArray& out, char tag, const QString& s)
{
    // The length comes first so that adjoining parts cannot run together. "a" takes 11 bytes: tag,
    // length and one UTF-16 unit.
    appendInt(out, tag, s.size());
    appendRaw(out, s.constData(), s.size() * qsizetype(sizeof(QChar)));
}

void appendKey(QByteArray& out, const QVariant& v)
{
    // Typed nulls share one key with the empty variant. Strings are left out, so a null string is
    // keyed like an empty one.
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
        // A string list is keyed like a variant list with the same texts. Each element's key is
        // preceded by its size, which keeps nested lists distinct.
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

} // namespace

QByteArray TVariantList::KeyOf(const QVariant& value)
{
    QByteArray key;
    appendKey(key, value);
    return key;
}

int TVariantList::Add(const QVariant& value)
{
    const qint64 serial = FNextSerial++;
    // Grow the Fenwick tree by doubling; a new slot starts alive.
    if (qint64(FTree.size()) < FNextSerial + 1) {
        // Rebuilding from the live serials is linear and happens after doublings only.
        const std::size_t newSize = std::max<std::size_t>(64, FTree.size() * 2);
        FTree.assign(newSize, 0);
        // The new serial is not in FItemSerials yet; if it were, the FenwickAdd below would count
        // it twice.
        for (qint64 s : std::as_const(FItemSerials))
            FenwickAdd(s, 1);
    }
    FenwickAdd(serial, 1);
    FValues.append(value);
    FItemSerials.append(serial);
    FSerials[KeyOf(value)].push_back(serial);
    return int(FValues.size()) - 1;
}

bool TVariantList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return false;
    const qint64 serial = FItemSerials[index];
    const QByteArray key = KeyOf(FValues[index]);
    auto it = FSerials.find(key);
    if (it != FSerials.end()) {
        std::vector<qint64>& serials = it.value();
        // Serials are appended in rising order, which makes the binary search valid. Equal values
        // share the vector, so only this entry's serial may go.
        auto pos = std::lower_bound(serials.begin(), serials.end(), serial);
        if (pos != serials.end() && *pos == serial)
            serials.erase(pos);
        if (serials.empty())
            FSerials.erase(it);
    }
    FenwickAdd(serial, -1);
    FValues.removeAt(index);
    FItemSerials.removeAt(index);
    // Dead serials pile up under long delete runs; renumber when they outweigh the live ones.
    if (FNextSerial > 1024 && FNextSerial > 4 * qint64(FValues.size()))
        Compact();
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
    const auto it = FSerials.constFind(KeyOf(value));
    if (it == FSerials.constEnd() || it.value().empty())
        return -1;
    // The front serial is the oldest duplicate. After adding A, B and C and deleting A, C has
    // serial 2 and rank 2, hence index 1.
    return int(RankOf(it.value().front()) - 1);
}

void TVariantList::Clear()
{
    FValues.clear();
    FItemSerials.clear();
    FSerials.clear();
    FTree.clear();
    FNextSerial = 0;
}

// Fenwick tree with 1-based slots: serial s lives in slot s + 1.
qint64 TVariantList::RankOf(qint64 serial) const
{
    qint64 sum = 0;
    // Each step drops the lowest set bit: serial 5 sums slots 6 and 4, which cover slots 5 to 6
    // and 1 to 4.
    for (qint64 i = serial + 1; i > 0; i -= i & -i)
        sum += FTree[std::size_t(i)];
    return sum;
}

void TVariantList::FenwickAdd(qint64 serial, int delta)
{
    for (qint64 i = serial + 1; i < qint64(FTree.size()); i += i & -i)
        FTree[std::size_t(i)] += delta;
}

void TVariantList::Compact()
{
    // Renumbers in list order, so each serial equals its index afterwards and the hash vectors
    // come out ascending again.
    FSerials.clear();
    FTree.assign(std::max<std::size_t>(64, 2 * std::size_t(FValues.size()) + 2), 0);
    FNextSerial = 0;
    for (qsizetype i = 0; i < FValues.size(); ++i) {
        FItemSerials[i] = FNextSerial++;
        FenwickAdd(FItemSerials[i], 1);
        FSerials[KeyOf(FValues[i])].push_back(FItemSerials[i]);
    }
}
