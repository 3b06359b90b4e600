// Hash indexes of a record set and the locate through them; conversions of search values.
#include "hashspread.h"
#include "recordsetdata.h"

#include <QHashFunctions>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cmath>

using namespace RecordsetInternal;

namespace {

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

bool IntegralDouble(double d, qint64& out)
{
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
        return false;
    out = qint64(d);
    return true;
}

quint64 Mix(quint64 h, quint64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

constexpr quint64 NullHash = 0x5bd1e9955bd1e995ull;

quint64 TextHash(QStringView text, bool caseInsensitive)
{
    return caseInsensitive ? qHash(text.toString().toCaseFolded()) : qHash(text);
}

quint64 DoubleHash(double d)
{
    if (d == 0)
        d = 0;
    return std::bit_cast<quint64>(d);
}

} // namespace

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
        // Ids mostly come as the integers they were read as: no general conversion for them.
        if (typeId == QMetaType::LongLong) {
            out.I = *static_cast<const qlonglong*>(value.constData());
            return true;
        }
        if (typeId == QMetaType::Int) {
            out.I = *static_cast<const int*>(value.constData());
            return true;
        }
        if (typeId == QMetaType::Double || typeId == QMetaType::Float)
            return IntegralDouble(value.toDouble(), out.I);
        if (isText) {
            bool ok = false;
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

quint64 SearchHash(const TColumn& c, const TSearchValue& v, bool caseInsensitive)
{
    if (v.Null)
        return NullHash;
    switch (c.Def.Type) {
    case TFieldType::Float:
        return DoubleHash(v.F);
    case TFieldType::String:
        return TextHash(v.Text, caseInsensitive);
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::Date:
    case TFieldType::DateTime:
    case TFieldType::Boolean:
        break;
    }
    return quint64(v.I);
}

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

// Where a key's probe starts, and the tag its slots carry: the bits of the spread hash above
// those that chose the home slot, in place above the row bits (see THashIndex).
struct TProbe
{
    std::size_t Home;
    quint32 Tag;

    TProbe(quint64 hash, std::size_t mask)
    {
        const quint64 spread = HashSpread(hash);
        Home = std::size_t(spread) & mask;
        Tag = THashIndex::TagOf(spread, mask);
    }
};

} // namespace

const THashIndex* TRecordsetData::BuiltIndex(const std::vector<int>& cols,
                                             bool caseInsensitive) const
{
    for (const auto& index : Indexes) {
        if (index->Cols == cols && index->CaseInsensitive == caseInsensitive)
            return index.get();
    }
    return nullptr;
}

const THashIndex& TRecordsetData::Index(const std::vector<int>& cols, bool caseInsensitive) const
{
    if (const THashIndex* built = BuiltIndex(cols, caseInsensitive))
        return *built;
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
        // One loop per type, so that the row loop does not switch.
        auto hashRows = [&](auto cellHash) {
            for (qint32 r = 0; r < Rows; ++r) {
                const quint64 h = c.IsNull(size_t(r)) ? NullHash : cellHash(size_t(r));
                hashes[size_t(r)] = Mix(hashes[size_t(r)], h);
            }
        };
        switch (c.Def.Type) {
        case TFieldType::Float:
            hashRows([&](size_t r) { return DoubleHash(c.F64[r]); });
            break;
        case TFieldType::String:
            hashRows([&](size_t r) { return codeHashes[size_t(c.I32[r])]; });
            break;
        case TFieldType::Date:
            hashRows([&](size_t r) { return quint64(qint64(c.I32[r])); });
            break;
        case TFieldType::Boolean:
            hashRows([&](size_t r) { return quint64(c.B8[r]); });
            break;
        case TFieldType::Integer:
        case TFieldType::Decimal:
        case TFieldType::DateTime:
            hashRows([&](size_t r) { return quint64(c.I64[r]); });
            break;
        }
    }
    std::size_t size = 16;
    int bits = 4;
    while (size < 2 * std::size_t(Rows)) {
        size *= 2;
        ++bits;
    }
    const std::size_t mask = size - 1;
    index->Slots.assign(size, 0);
    index->RowBits = bits;
    index->Next.assign(size_t(Rows), -1);
    // From the last row to the first, each row going to the front of its hash's chain, so that
    // chains come in storage order. The slots of rows a little ahead are fetched early: the table
    // of a large record set is larger than the cache closest to the core.
    constexpr qint32 Ahead = 16;
    quint32* table = index->Slots.data();
    for (qint32 r = Rows - 1; r >= 0; --r) {
        if (r >= Ahead)
            __builtin_prefetch(&table[TProbe(hashes[size_t(r - Ahead)], mask).Home], 1);
        const quint64 hash = hashes[size_t(r)];
        const TProbe probe(hash, mask);
        for (std::size_t i = probe.Home;; i = (i + 1) & mask) {
            const quint32 slot = table[i];
            if (slot == 0) {
                table[i] = THashIndex::MakeSlot(probe.Tag, r);
                break;
            }
            const qint32 first = THashIndex::SlotRow(slot, mask);
            if (THashIndex::SlotTagged(slot, mask, probe.Tag) && hashes[size_t(first)] == hash) {
                index->Next[size_t(r)] = first;
                index->Unique = false;
                table[i] = THashIndex::MakeSlot(probe.Tag, r);
                break;
            }
        }
    }
    Indexes.push_back(std::move(index));
    return *Indexes.back();
}

namespace {
// The hash an index gives a row, as Index() builds it.
quint64 RowHash(const TRecordsetData& data, const THashIndex& index, qint32 row)
{
    quint64 hash = 0;
    for (int col : index.Cols) {
        const TColumn& c = data.Columns[size_t(col)];
        quint64 h = 0; // set by every case below
        if (c.IsNull(size_t(row))) {
            h = NullHash;
        } else {
            switch (c.Def.Type) {
            case TFieldType::Float:
                h = DoubleHash(c.F64[size_t(row)]);
                break;
            case TFieldType::String:
                h = TextHash(c.Texts.View(c.I32[size_t(row)]), index.CaseInsensitive);
                break;
            case TFieldType::Date:
                h = quint64(qint64(c.I32[size_t(row)]));
                break;
            case TFieldType::Boolean:
                h = quint64(c.B8[size_t(row)]);
                break;
            case TFieldType::Integer:
            case TFieldType::Decimal:
            case TFieldType::DateTime:
                h = quint64(c.I64[size_t(row)]);
                break;
            }
        }
        hash = Mix(hash, h);
    }
    return hash;
}
} // namespace

void TRecordsetData::IndexAppendedRows(qint32 first)
{
    ++DataVersion;
    std::erase_if(Indexes, [this](const auto& index) {
        // A table more than half full is built again on its next use.
        return 2 * std::size_t(Rows) > index->Slots.size();
    });
    for (auto& index : Indexes) {
        const std::size_t mask = index->Slots.size() - 1;
        index->Next.resize(size_t(Rows), -1);
        for (qint32 r = first; r < Rows; ++r) {
            const quint64 hash = RowHash(*this, *index, r);
            const TProbe probe(hash, mask);
            for (std::size_t i = probe.Home;; i = (i + 1) & mask) {
                const quint32 slot = index->Slots[i];
                if (slot == 0) {
                    index->Slots[i] = THashIndex::MakeSlot(probe.Tag, r);
                    break;
                }
                const qint32 head = THashIndex::SlotRow(slot, mask);
                if (THashIndex::SlotTagged(slot, mask, probe.Tag) &&
                    RowHash(*this, *index, head) == hash) {
                    // The new row is the last of its chain, which runs in storage order.
                    index->Unique = false;
                    qint32 tail = head;
                    while (index->Next[size_t(tail)] >= 0)
                        tail = index->Next[size_t(tail)];
                    index->Next[size_t(tail)] = r;
                    break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- locator

TRecordsetLocator::TRecordsetLocator(const TRecordset& recordset, std::vector<int> cols,
                                     bool caseInsensitive)
    : FRecordset(&recordset), FCols(std::move(cols)), FCaseInsensitive(caseInsensitive)
{
    FValid = !FCols.empty();
    for (int col : FCols)
        FValid = FValid && col >= 0 && col < recordset.FieldCount();
    FSearch.resize(FCols.size());
}

TRecordsetLocator::~TRecordsetLocator() = default;

const THashIndex& TRecordsetLocator::CurrentIndex() const
{
    // A change of the data drops the record set's indexes: fetch the new one then.
    const TRecordsetData& data = FRecordset->Data();
    if (!FIndex || FVersion != data.DataVersion) {
        FIndex = &data.Index(FCols, FCaseInsensitive);
        FVersion = data.DataVersion;
    }
    return *FIndex;
}

bool TRecordsetLocator::Normalise(const QVariant* values, TSearchValue* search, quint64& hash) const
{
    const TRecordsetData& data = FRecordset->Data();
    hash = 0;
    for (size_t i = 0; i < FCols.size(); ++i) {
        const TColumn& c = data.Columns[size_t(FCols[i])];
        if (!NormaliseSearchValue(c, values[i], search[i]))
            return false;
        hash = Mix(hash, SearchHash(c, search[i], FCaseInsensitive));
    }
    return true;
}

template <typename F>
void TRecordsetLocator::ForEachMatch(const THashIndex& index, const TSearchValue* search,
                                     quint64 hash, F&& onRow) const
{
    const TRecordsetData& data = FRecordset->Data();
    const std::size_t mask = index.Slots.size() - 1;
    const TProbe probe(hash, mask);
    // Every row with the key's hash is in one chain; a chain of another hash with the same tag
    // matches no cell, and the probe goes on after it.
    for (std::size_t i = probe.Home; index.Slots[i] != 0; i = (i + 1) & mask) {
        const quint32 slot = index.Slots[i];
        if (!THashIndex::SlotTagged(slot, mask, probe.Tag))
            continue;
        bool found = false;
        for (qint32 row = THashIndex::SlotRow(slot, mask); row >= 0;
             row = index.Next[size_t(row)]) {
            bool match = true;
            for (size_t c = 0; c < FCols.size() && match; ++c)
                match =
                    CellMatches(data.Columns[size_t(FCols[c])], row, search[c], FCaseInsensitive);
            if (match) {
                found = true;
                if (!onRow(row))
                    return;
            }
        }
        if (found)
            return;
    }
}

int TRecordsetLocator::Best(const THashIndex& index, const TSearchValue* search, quint64 hash,
                            int fromPosition) const
{
    int best = 0;
    const bool identity = FRecordset->FView->Identity;
    ForEachMatch(index, search, hash, [&](int row) {
        const int p = FRecordset->PositionOfRow(row);
        if (p >= fromPosition && (best == 0 || p < best)) {
            best = p;
            if (identity)
                return false; // rows come in storage order, which is the view's order
        }
        return true;
    });
    return best;
}

// A locate or two right after the data changed (the current row found again in a fresh answer)
// read the view in order, which costs a fraction of building the index: scans go on while the
// rows they read stay within twice the row count, so that many locates end up on the index
// after reading at most that much more. Text columns are left to the index (a text compare costs
// more than its hash). -1 when it does not scan.
int TRecordsetLocator::Scan(const TSearchValue* search, int fromPosition) const
{
    const TRecordsetData& data = FRecordset->Data();
    if (fromPosition < 1 || (FIndex && FVersion == data.DataVersion) ||
        data.BuiltIndex(FCols, FCaseInsensitive))
        return -1;
    for (int col : FCols)
        if (data.Columns[size_t(col)].Def.Type == TFieldType::String)
            return -1;
    const TRecordsetView& view = *FRecordset->FView;
    const int count = view.Count(data);
    if (data.ScannedRows + qint64(count) > 2 * qint64(data.Rows))
        return -1;
    const TColumn& first = data.Columns[size_t(FCols[0])];
    if (FCols.size() == 1 && first.Def.Type == TFieldType::Integer && !search[0].Null) {
        // The common case, an id: one compare per row, the null bit read only on a match.
        const qint64* cells = first.I64.data();
        const qint64 value = search[0].I;
        for (int position = fromPosition; position <= count; ++position) {
            const qint32 row = view.Identity ? position - 1 : view.Rows[size_t(position) - 1];
            if (cells[row] == value && !first.IsNull(size_t(row))) {
                data.ScannedRows += position - fromPosition + 1;
                return position;
            }
        }
        data.ScannedRows += std::max(0, count - fromPosition + 1);
        return 0;
    }
    for (int position = fromPosition; position <= count; ++position) {
        const qint32 row = view.RowAt(data, position);
        bool match = true;
        for (size_t c = 0; c < FCols.size() && match; ++c)
            match = CellMatches(data.Columns[size_t(FCols[c])], row, search[c], FCaseInsensitive);
        if (match) {
            data.ScannedRows += position - fromPosition + 1;
            return position;
        }
    }
    data.ScannedRows += std::max(0, count - fromPosition + 1);
    return 0;
}

int TRecordsetLocator::Locate(const QVariant* values, qsizetype count, int fromPosition) const
{
    quint64 hash = 0;
    if (!FValid || count != qsizetype(FCols.size()) || !Normalise(values, FSearch.data(), hash))
        return 0;
    const int scanned = Scan(FSearch.data(), fromPosition);
    if (scanned >= 0)
        return scanned;
    return Best(CurrentIndex(), FSearch.data(), hash, fromPosition);
}

namespace {
// The value of a key that is an int or a qlonglong, read from the variant's own storage without
// its general conversions; false for a null key or one of another type.
bool IntegerKey(const QVariant& key, qint64& value)
{
    const QVariant::Private& d = key.data_ptr();
    if (d.is_null || !d.typeInterface())
        return false;
    if (d.typeInterface() == QMetaType::fromType<qlonglong>().iface()) {
        value = d.get<qlonglong>();
        return true;
    }
    switch (d.typeId()) {
    case QMetaType::LongLong:
        value = d.get<qlonglong>();
        return true;
    case QMetaType::Int:
        value = d.get<int>();
        return true;
    default:
        return false;
    }
}
} // namespace

// Keys that are distinct ints or qlonglongs, on an Integer column, mostly in the view's order (a
// selection found again in a fresh answer): each key is compared with the cell after the last
// one matched, nulls passed over. Every position before that cell then holds a null or the
// value of another key, and no two keys are equal, so a key matched there has no earlier row,
// and a key not matched lies after it, if anywhere. Those are looked for in the rows after the
// walk, as long as that reads no more cells than there are rows; keys too far out of the view's
// order may still be in storage order (WalkInStorageOrder). False, with the answers left to the
// index, for a key of another type or keys out of both orders.
bool TRecordsetLocator::WalkInOrder(const QVariant* keys, int n, int* positions) const
{
    const TRecordsetData& data = FRecordset->Data();
    const TColumn& column = data.Columns[size_t(FCols[0])];
    if (column.Def.Type != TFieldType::Integer)
        return false;
    const TRecordsetView& view = *FRecordset->FView;
    const int count = view.Count(data);
    const qint64* cells = column.I64.data();
    const qint32* viewRows = view.Identity ? nullptr : view.Rows.data();
    auto rowAt = [&](int position) { return viewRows ? viewRows[position - 1] : position - 1; };
    auto passNulls = [&](int position) {
        while (position <= count && column.IsNull(size_t(rowAt(position))))
            ++position;
        return position;
    };
    int next = 1;
    std::vector<int> pending;
    for (int i = 0; i < n; ++i) {
        qint64 value = 0;
        if (!IntegerKey(keys[i], value)) {
            if (!keys[i].isNull())
                return false; // a text or a double may equal a cell the walk passed
            positions[i] = 0;
            continue;
        }
        if (next <= count) {
            const qint32 row = rowAt(next);
            if (cells[row] == value && !column.IsNull(size_t(row))) {
                positions[i] = next++;
                continue;
            }
            next = passNulls(next);
            if (next <= count && cells[rowAt(next)] == value) {
                positions[i] = next++;
                continue;
            }
        }
        positions[i] = 0;
        pending.push_back(i);
    }
    if (pending.empty())
        return true;
    next = passNulls(next);
    const qint64 rest = qint64(count) - next + 1;
    if (rest * qint64(pending.size()) > qint64(count))
        return !view.Identity && WalkInStorageOrder(keys, n, positions);
    for (const int i : pending) {
        qint64 value = 0;
        IntegerKey(keys[i], value);
        for (int position = next; position <= count; ++position) {
            const qint32 row = rowAt(position);
            if (!column.IsNull(size_t(row)) && cells[row] == value) {
                positions[i] = position;
                break;
            }
        }
    }
    return true;
}

// The walk of WalkInOrder over the rows in storage order, for a sorted view whose keys came in
// the record set's own order (a select-all, which takes the rows so): rows outside the view and
// nulls are passed over. Only when every row of the view holds the value of a key (or a null) is
// each value known to be in one row alone, whose position is then the answer, and a key not
// matched known to be in no row of the view; otherwise false.
bool TRecordsetLocator::WalkInStorageOrder(const QVariant* keys, int n, int* positions) const
{
    const TRecordsetData& data = FRecordset->Data();
    const TColumn& column = data.Columns[size_t(FCols[0])];
    const qint64* cells = column.I64.data();
    const qint32 rows = data.Rows;
    auto passOthers = [&](qint32 row) {
        while (row < rows && (column.IsNull(size_t(row)) || FRecordset->PositionOfRow(row) == 0))
            ++row;
        return row;
    };
    qint32 row = 0;
    for (int i = 0; i < n; ++i) {
        qint64 value = 0;
        positions[i] = 0;
        if (!IntegerKey(keys[i], value))
            continue; // a null (WalkInOrder gave up on other types)
        row = passOthers(row);
        if (row < rows && cells[row] == value)
            positions[i] = FRecordset->PositionOfRow(row++);
    }
    return passOthers(row) == rows;
}

void TRecordsetLocator::LocateEach(const QVariant* keys, int n, int* positions,
                                   bool nullFindsNothing, bool distinctIntegers) const
{
    if (FValid && FCols.size() == 1 && nullFindsNothing && distinctIntegers &&
        WalkInOrder(keys, n, positions))
        return;
    if (!FValid || FCols.size() != 1) {
        for (int i = 0; i < n; ++i)
            positions[i] = nullFindsNothing && keys[i].isNull() ? 0 : Locate(&keys[i], 1);
        return;
    }
    // Keys mostly come in the list's order (a selection re-found in a fresh answer of the same
    // rows): while no two rows share a key, the row after the last one found is checked first,
    // and only a key that is not there is probed, so that such a run reads the column in order
    // instead of the index at random. The keys of a chunk are normalised and, unless the chunk
    // before found all its keys in order, their first slots fetched before any is probed, so
    // that the cache misses of a large index overlap instead of coming one after another.
    const TRecordsetData& data = FRecordset->Data();
    const TColumn& column = data.Columns[size_t(FCols[0])];
    const TRecordsetView& view = *FRecordset->FView;
    const int count = view.Count(data);
    constexpr int Chunk = 16;
    TSearchValue search[Chunk];
    quint64 hashes[Chunk];
    bool usable[Chunk];
    int next = 0;       // the position after the last key found; 0 = none yet
    bool probed = true; // whether the chunk before probed the index
    for (int begin = 0; begin < n; begin += Chunk) {
        const int m = std::min(Chunk, n - begin);
        const THashIndex* index = nullptr;
        for (int i = 0; i < m; ++i) {
            usable[i] = Normalise(&keys[begin + i], &search[i], hashes[i]) &&
                        !(nullFindsNothing && search[i].Null);
            if (!usable[i])
                continue;
            if (!index)
                index = &CurrentIndex(); // built on the first key that can match, as Locate does
            if (probed)
                __builtin_prefetch(&index->Slots[TProbe(hashes[i], index->Slots.size() - 1).Home]);
        }
        probed = false;
        for (int i = 0; i < m; ++i) {
            int& position = positions[begin + i];
            if (!usable[i]) {
                position = 0;
                continue;
            }
            if (index->Unique && next >= 1 && next <= count &&
                CellMatches(column, view.RowAt(data, next), search[i], FCaseInsensitive)) {
                position = next;
            } else {
                position = Best(*index, &search[i], hashes[i], 1);
                probed = true;
            }
            if (position > 0)
                next = position + 1;
        }
    }
}

std::vector<int> TRecordsetLocator::FindRows(const QVariant* values, qsizetype count) const
{
    std::vector<int> found;
    quint64 hash = 0;
    if (!FValid || count != qsizetype(FCols.size()) || !Normalise(values, FSearch.data(), hash))
        return found;
    ForEachMatch(CurrentIndex(), FSearch.data(), hash, [&](int row) {
        found.push_back(row);
        return true;
    });
    return found;
}

std::vector<int> TRecordset::FindRows(const std::vector<int>& cols, const QVariantList& values,
                                      bool caseInsensitive) const
{
    if (cols.empty() || qsizetype(cols.size()) != values.size())
        return {};
    return TRecordsetLocator(*this, cols, caseInsensitive)
        .FindRows(values.constData(), values.size());
}

int TRecordset::Locate(const std::vector<int>& cols, const QVariantList& values,
                       bool caseInsensitive, int fromPosition) const
{
    if (cols.empty() || qsizetype(cols.size()) != values.size())
        return 0;
    return TRecordsetLocator(*this, cols, caseInsensitive)
        .Locate(values.constData(), values.size(), fromPosition);
}
