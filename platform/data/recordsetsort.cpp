// Sort texts of a record set and the sort of its view.
#include "recordsetdata.h"

#include <algorithm>
#include <bit>

using namespace RecordsetInternal;

qint64 RecordsetSortKey(const TRecordsetData& data, int col, qint32 row)
{
    const TColumn& c = data.Columns[size_t(col)];
    if (c.IsNull(size_t(row)))
        return std::numeric_limits<qint64>::min();
    switch (c.Def.Type) {
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::DateTime:
        return c.I64[size_t(row)];
    case TFieldType::Float: {
        // Flipping the magnitude bits of negative doubles makes their bit patterns sort like
        // the numbers themselves.
        double d = c.F64[size_t(row)];
        if (d == 0)
            d = 0; // -0 sorts with +0
        qint64 bits = std::bit_cast<qint64>(d);
        if (bits < 0)
            bits ^= std::numeric_limits<qint64>::max();
        return bits;
    }
    case TFieldType::Date:
        return c.I32[size_t(row)];
    case TFieldType::String:
        return c.Texts.Ranks()[size_t(c.I32[size_t(row)])];
    case TFieldType::Boolean:
        return c.B8[size_t(row)];
    }
    return 0;
}

namespace {

// One stable pass over the rows by one key: (key, row) pairs keep the comparator a plain
// integer compare over contiguous memory.
void SortByKey(const TRecordsetData& data, const TSortKey& key, std::vector<qint32>& rows)
{
    const TColumn& c = data.Columns[size_t(key.Col)];
    std::vector<std::pair<qint64, qint32>> pairs(rows.size());
    const std::vector<qint32>* ranks =
        c.Def.Type == TFieldType::String ? &c.Texts.Ranks() : nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qint32 row = rows[i];
        qint64 k;
        if (ranks)
            k = c.IsNull(size_t(row)) ? std::numeric_limits<qint64>::min()
                                      : (*ranks)[size_t(c.I32[size_t(row)])];
        else
            k = RecordsetSortKey(data, key.Col, row);
        // ~k reverses the order exactly (no overflow), so nulls go last descending.
        pairs[i] = {key.Descending ? ~k : k, row};
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = pairs[i].second;
}

bool EqualsIgnoringCase(QStringView a, const char* b)
{
    return a.compare(QLatin1StringView(b), Qt::CaseInsensitive) == 0;
}

} // namespace

void SortRecordsetRows(const TRecordsetData& data, const std::vector<TSortKey>& keys,
                       std::vector<qint32>& rows)
{
    // Stable passes from the last key to the first give the order of all keys together.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        SortByKey(data, *it, rows);
}

bool ParseRecordsetSort(const TRecordsetData& data, const QString& text,
                        std::vector<TSortKey>& keys, QString& error)
{
    keys.clear();
    const QStringView all(text);
    if (all.trimmed().isEmpty())
        return true;
    for (QStringView item : all.split(u',')) {
        item = item.trimmed();
        if (item.isEmpty()) {
            error = QStringLiteral("Sort text \"%1\": empty sort item.").arg(text);
            return false;
        }
        QStringView name;
        QStringView rest;
        if (item.startsWith(u'[')) {
            const qsizetype close = item.indexOf(u']');
            if (close < 0) {
                error = QStringLiteral("Sort text \"%1\": missing \"]\".").arg(text);
                return false;
            }
            name = item.mid(1, close - 1);
            rest = item.mid(close + 1).trimmed();
        } else {
            qsizetype space = 0;
            while (space < item.size() && !item[space].isSpace())
                ++space;
            name = item.left(space);
            rest = item.mid(space).trimmed();
        }
        TSortKey key;
        key.Col = data.FieldIndex(name);
        if (key.Col < 0) {
            error = QStringLiteral("Sort text \"%1\": unknown field \"%2\".").arg(text, name);
            return false;
        }
        if (rest.isEmpty() || EqualsIgnoringCase(rest, "ASC")) {
            key.Descending = false;
        } else if (EqualsIgnoringCase(rest, "DESC")) {
            key.Descending = true;
        } else {
            error =
                QStringLiteral("Sort text \"%1\": \"%2\" is neither ASC nor DESC.").arg(text, rest);
            return false;
        }
        keys.push_back(key);
    }
    return true;
}
