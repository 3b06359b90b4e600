// Hash indexes of a record set and the locate through them; conversions of search values.
#include "recordsetdata.h"

#include <QHashFunctions>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cmath>

using namespace RecordsetInternal;

namespace {

// Multiplies up in whole numbers, so the factor is exact. The largest n that fits is 18; zero or
// less gives 1.
qint64 Pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// "yyyy-MM-dd" optionally followed by "T" or " " and "HH:mm[:ss[.zzz]]".
bool ParseDateTimeText(QStringView text, qint64& ms, bool& hasTime)
{
    text = text.trimmed();
    const QDate date = QDate::fromString(text.left(10).toString(), u"yyyy-MM-dd");
    if (!date.isValid())
        return false;
    hasTime = text.size() > 10;
    QTime time(0, 0);
    if (hasTime) {
        if (text[10] != u'T' && text[10] != u' ')
            return false;
        const QString rest = text.mid(11).toString();
        // The longest format is tried first and each must match the whole rest: "08:30" fails the
        // first two and is read by the third. A separator with nothing after it fails all three,
        // so the text is rejected.
        for (const char* format : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
            time = QTime::fromString(rest, QLatin1StringView(format));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return false;
    }
    ms = (date.toJulianDay() - EpochJulianDay) * MsPerDay + time.msecsSinceStartOfDay();
    return true;
}

// Accepts a double only if it is a whole number that fits: 5.0 gives 5, while 5.5, infinity and
// NaN are refused. The 9.2e18 bound lies just under the qint64 limit, which keeps the cast
// defined.
bool IntegralDouble(double d, qint64& out)
{
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
        return false;
    out = qint64(d);
    return true;
}

// Folds one column's hash into the running hash of a row. The result depends on the order of the
// columns, so the index and the search must both start from 0 and go through the same columns in
// the same order.
quint64 Mix(quint64 h, quint64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

constexpr quint64 NullHash = 0x5bd1e9955bd1e995ull;

// Texts that CellMatches treats as equal must hash alike, so a search without case folds the text
// first: "Abc" and "ABC" then share one hash.
quint64 TextHash(QStringView text, bool caseInsensitive)
{
    return caseInsensitive ? qHash(text.toString().toCaseFolded()) : qHash(text);
}

quint64 DoubleHash(double d)
{
    // Minus zero equals zero but has other bits; setting it to plain zero gives both the same
    // hash.
    if (d == 0)
        d = 0;
    return std::bit_cast<quint64>(d);
}

} // namespace

// Turns a search value into the form the column stores, so that hashing and comparing work on like
// values. False means the value cannot be expressed in the column's type, which FindRows treats as
// no match. A null is accepted for every type and finds null cells.
bool NormaliseSearchValue(const TColumn& column, const QVariant& value, TSearchValue& out)
{
    out = TSearchValue();
    if (value.isNull()) {
        out.Null = true;
        return true;
    }
    const int typeId = value.typeId();
    const bool isText = typeId == QMetaType::QString || typeId == QMetaType::QByteArray;
    switch (column.Def.Type) {
    case TFieldType::Integer:
        if (typeId == QMetaType::Double || typeId == QMetaType::Float)
            return IntegralDouble(value.toDouble(), out.I);
        if (isText) {
            bool ok = false;
            // Whole-number text is read directly, because a double would lose digits above 2^53.
            // Only if that fails is it read as a double, so "5.0" still finds 5 and "5.5" is
            // refused.
            out.I = value.toString().trimmed().toLongLong(&ok);
            if (ok)
                return true;
            const double d = value.toString().trimmed().toDouble(&ok);
            return ok && IntegralDouble(d, out.I);
        }
        if (typeId == QMetaType::Bool) {
            out.I = value.toBool() ? 1 : 0;
            return true;
        }
        {
            bool ok = false;
            out.I = value.toLongLong(&ok);
            return ok;
        }
    case TFieldType::Float: {
        bool ok = false;
        out.F = isText ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        return ok;
    }
    case TFieldType::Decimal: {
        const int scale = column.Def.Scale;
        if (isText) {
            const QByteArray text = value.toString().trimmed().toLatin1();
            return RecordsetValues::ParseDecimal(
                std::string_view(text.constData(), size_t(text.size())), scale, out.I);
        }
        if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            // Decimals are stored as whole numbers scaled by the column's scale: 12.34 at scale 2
            // becomes 1234. Rounding removes the small binary error of the product, and the range
            // is checked before the cast.
            const double scaled = std::round(value.toDouble() * double(Pow10(scale)));
            if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
                return false;
            out.I = qint64(scaled);
            return true;
        }
        bool ok = false;
        const qint64 whole = value.toLongLong(&ok);
        if (!ok)
            return false;
        const qint64 factor = Pow10(scale);
        // The limits are divided by the factor before multiplying, since testing the product
        // afterwards would be too late: signed overflow is undefined.
        if (whole > std::numeric_limits<qint64>::max() / factor ||
            whole < std::numeric_limits<qint64>::min() / factor)
            return false;
        out.I = whole * factor;
        return true;
    }
    case TFieldType::String:
        out.Text = value.toString();
        return true;
    case TFieldType::Date:
        if (typeId == QMetaType::QDate) {
            out.I = value.toDate().toJulianDay();
            return value.toDate().isValid();
        }
        if (typeId == QMetaType::QDateTime) {
            out.I = value.toDateTime().date().toJulianDay();
            return value.toDateTime().isValid();
        }
        if (isText) {
            qint64 ms = 0;
            bool hasTime = false;
            if (!ParseDateTimeText(value.toString(), ms, hasTime))
                return false;
            // Division truncates towards zero, so times before the epoch need one day less. Half a
            // day before it, the quotient is 0 and the remainder negative, which gives the day
            // before the epoch; the time of day is dropped.
            out.I = ms / MsPerDay + EpochJulianDay - (ms % MsPerDay < 0 ? 1 : 0);
            return true;
        }
        return false;
    case TFieldType::DateTime:
        if (typeId == QMetaType::QDateTime) {
            out.I = RecordsetValues::DateTimeToMs(value.toDateTime());
            return value.toDateTime().isValid();
        }
        if (typeId == QMetaType::QDate) {
            out.I = (value.toDate().toJulianDay() - EpochJulianDay) * MsPerDay;
            return value.toDate().isValid();
        }
        if (isText) {
            bool hasTime = false;
            return ParseDateTimeText(value.toString(), out.I, hasTime);
        }
        return false;
    case TFieldType::Boolean:
        if (isText) {
            const QString t = value.toString().trimmed();
            if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1")
                out.I = 1;
            else if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0")
                out.I = 0;
            else
                return false;
            return true;
        }
        out.I = value.toBool() ? 1 : 0;
        return true;
    }
    return false;
}

namespace {

// Must give the same number for a value as the hashing in TRecordsetData::Index gives for an equal
// cell; if the two drift apart, existing rows are no longer found.
quint64 SearchHash(const TColumn& c, const TSearchValue& v, bool caseInsensitive)
{
    if (v.Null)
        return NullHash;
    switch (c.Def.Type) {
    case TFieldType::Float:
        return DoubleHash(v.F);
    case TFieldType::String:
        return TextHash(v.Text, caseInsensitive);
    default:
        return quint64(v.I);
    }
}

// Settles a hash hit by comparing the real values, as different values can share a hash. Null
// matches null and nothing else, and is tested first so that the stored value of a null cell is
// never compared.
bool CellMatches(const TColumn& c, qint32 row, const TSearchValue& v, bool caseInsensitive)
{
    const bool null = c.IsNull(size_t(row));
    if (v.Null || null)
        return v.Null && null;
    switch (c.Def.Type) {
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::DateTime:
        return c.I64[size_t(row)] == v.I;
    case TFieldType::Float:
        return c.F64[size_t(row)] == v.F;
    case TFieldType::Date:
        return c.I32[size_t(row)] == v.I;
    case TFieldType::Boolean:
        return c.B8[size_t(row)] == v.I;
    case TFieldType::String:
        return c.Texts.View(c.I32[size_t(row)])
                   .compare(v.Text, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
    }
    return false;
}

} // namespace

// Builds an index on first use and keeps it for later searches. An index is reused only for the
// same columns in the same order and the same case rule. The entries hold hash and row only, so
// callers must still compare the cells.
const THashIndex& TRecordsetData::Index(const std::vector<int>& cols, bool caseInsensitive) const
{
    for (const auto& index : Indexes) {
        if (index->Cols == cols && index->CaseInsensitive == caseInsensitive)
            return *index;
    }
    auto index = std::make_unique<THashIndex>();
    index->Cols = cols;
    index->CaseInsensitive = caseInsensitive;
    std::vector<quint64> hashes(size_t(Rows), 0);
    for (int col : cols) {
        const TColumn& c = Columns[size_t(col)];
        // Text hashes once per distinct value, not per row.
        std::vector<quint64> codeHashes;
        if (c.Def.Type == TFieldType::String) {
            codeHashes.resize(size_t(c.Texts.Count()));
            for (qint32 code = 0; code < c.Texts.Count(); ++code)
                codeHashes[size_t(code)] = TextHash(c.Texts.View(code), caseInsensitive);
        }
        for (qint32 r = 0; r < Rows; ++r) {
            quint64 h;
            // Nulls are sorted out before the value is read, so a null cell's text code is never
            // used to look up codeHashes.
            if (c.IsNull(size_t(r))) {
                h = NullHash;
            } else {
                switch (c.Def.Type) {
                case TFieldType::Float:
                    h = DoubleHash(c.F64[size_t(r)]);
                    break;
                case TFieldType::String:
                    h = codeHashes[size_t(c.I32[size_t(r)])];
                    break;
                case TFieldType::Date:
                    h = quint64(qint64(c.I32[size_t(r)]));
                    break;
                case TFieldType::Boolean:
                    h = c.B8[size_t(r)];
                    break;
                default:
                    h = quint64(c.I64[size_t(r)]);
                    break;
                }
            }
            hashes[size_t(r)] = Mix(hashes[size_t(r)], h);
        }
    }
    index->Entries.resize(size_t(Rows));
    for (qint32 r = 0; r < Rows; ++r)
        index->Entries[size_t(r)] = {hashes[size_t(r)], r};
    // Pairs sort by hash and then by row, which puts equal hashes side by side with their rows
    // ascending. FindRows and the early stop in Locate rely on this.
    std::sort(index->Entries.begin(), index->Entries.end());
    Indexes.push_back(std::move(index));
    return *Indexes.back();
}

// Returns the matching storage rows in ascending order, whether or not the view shows them. The
// result is empty if no columns are given, the counts of columns and values differ, a column
// number is out of range or a value does not suit its column.
std::vector<int> TRecordset::FindRows(const std::vector<int>& cols, const QVariantList& values,
                                      bool caseInsensitive) const
{
    std::vector<int> found;
    if (cols.empty() || qsizetype(cols.size()) != values.size())
        return found;
    std::vector<TSearchValue> search(cols.size());
    quint64 hash = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i] < 0 || cols[i] >= FieldCount())
            return found;
        const TColumn& c = FData->Columns[size_t(cols[i])];
        if (!NormaliseSearchValue(c, values[qsizetype(i)], search[i]))
            return found;
        hash = Mix(hash, SearchHash(c, search[i], caseInsensitive));
    }
    const THashIndex& index = FData->Index(cols, caseInsensitive);
    // The smallest possible row number makes the search land on the first entry with this hash;
    // the loop then walks on until the hash changes.
    auto it =
        std::lower_bound(index.Entries.begin(), index.Entries.end(),
                         std::pair<quint64, qint32>(hash, std::numeric_limits<qint32>::min()));
    for (; it != index.Entries.end() && it->first == hash; ++it) {
        bool match = true;
        for (size_t i = 0; i < cols.size() && match; ++i)
            match = CellMatches(FData->Columns[size_t(cols[i])], it->second, search[i],
                                caseInsensitive);
        if (match)
            found.push_back(it->second);
    }
    return found;
}

// Returns the lowest view position at or after fromPosition, or 0 if there is none. With matches
// at positions 8, 3 and 5 and a start of 4, it takes 8, skips 3 and ends with 5.
int TRecordset::Locate(const std::vector<int>& cols, const QVariantList& values,
                       bool caseInsensitive, int fromPosition) const
{
    const std::vector<int> rows = FindRows(cols, values, caseInsensitive);
    int best = 0;
    for (int row : rows) {
        const int p = PositionOfRow(row);
        if (p >= fromPosition && (best == 0 || p < best)) {
            best = p;
            if (FView->Identity)
                break; // rows come in storage order, which is the view's order
        }
    }
    return best;
}
