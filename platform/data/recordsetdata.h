#pragma once
// Internal: the column storage shared by a record set and its clones, and the view (filter, sort,
// cursor) each record set has of its own. Not installed for callers; the record set's sources
// share it.
#include "civildate.h"
#include "decimaldigits.h"
#include "recordset.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace RecordsetInternal {

// Date-times are kept as wall-clock ms from the start of 1970-01-01 (civildate.h).
inline constexpr qint64 EpochJulianDay = pxlmdate::kEpochJulianDay;
inline constexpr qint64 MsPerDay = pxlmdate::kMsPerDay;
using pxlmtext::Pow10;

// A field name as the name index keys it: ASCII capitals folded to small letters.
inline QString FoldAscii(QStringView name)
{
    QString folded = name.toString();
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return folded;
}

// Distinct texts of one column: codes index into a UTF-16 pool; a hash table finds an existing
// code so that equal texts are stored once.
class TTextPool
{
public:
    TTextPool();
    qint32 Intern(const char16_t* text, qsizetype length);
    QStringView View(qint32 code) const
    {
        const quint32 begin = FOffsets[size_t(code)];
        return QStringView(FChars.data() + begin, qsizetype(FOffsets[size_t(code) + 1] - begin));
    }
    qint32 Count() const { return qint32(FOffsets.size() - 1); }
    qsizetype BytesUsed() const;
    // Sort rank of each code (ordinal compare ignoring case, then exact); rebuilt when codes
    // were added since the last call.
    const std::vector<qint32>& Ranks() const;

private:
    void Grow();
    std::vector<char16_t> FChars;
    std::vector<quint32> FOffsets; // Count()+1 entries
    std::vector<quint32> FHashes;  // per code
    std::vector<qint32> FSlots;    // open addressing, -1 = empty
    mutable std::vector<qint32> FRanks;
};

struct TColumn
{
    TFieldDef Def;
    std::vector<qint64> I64;    // Integer, Decimal (scaled), DateTime (ms)
    std::vector<double> F64;    // Float
    std::vector<qint32> I32;    // Date (Julian day), String (pool code)
    std::vector<quint8> B8;     // Boolean
    std::vector<quint64> Nulls; // bit set = null
    TTextPool Texts;
    // While building: codes of UTF-8 texts already seen, so that repeated texts skip decoding.
    // Bounded; dropped by Finish.
    QHash<QByteArray, qint32> Utf8Codes;

    bool IsNull(size_t row) const { return (Nulls[row >> 6] >> (row & 63)) & 1u; }
    void SetNullBit(size_t row, bool null)
    {
        if (null)
            Nulls[row >> 6] |= quint64(1) << (row & 63);
        else
            Nulls[row >> 6] &= ~(quint64(1) << (row & 63));
    }
    void Reserve(size_t rows);
    void AppendNull(size_t row);
};

// A lazily built hash index on some columns: an open-addressing table (linear probing, at most
// half full) from a key's hash to the first storage row with that hash, and per row the next row
// of the same hash, so that the rows of one key are found with one probe and come in storage
// order. Built in linear time.
//
// A slot is 4 bytes, so that the table of 100,000 rows (1 MB) stays in a core's cache: the low
// RowBits bits hold the first row + 1 (0 = empty slot; the table is at least twice the rows, so
// any row fits), the bits above them the top bits of the spread hash, so that most foreign slots
// are passed unread. The larger the table, the fewer bits are left for this tag (none at 2^31
// rows): a slot whose tag matches is always checked against the row's full hash, so a narrow tag
// costs reads, never a wrong answer.
struct THashIndex
{
    std::vector<int> Cols;
    bool CaseInsensitive = false;
    std::vector<quint32> Slots; // power of two: 2^RowBits
    int RowBits = 0;
    std::vector<qint32> Next; // per storage row; -1 ends the chain
    // A slot's parts; `mask` is the table's size - 1, `spread` the spread hash of a key.
    static quint32 TagOf(quint64 spread, std::size_t mask)
    {
        return quint32(spread) & ~quint32(mask);
    }
    static quint32 MakeSlot(quint32 tag, qint32 row) { return tag | quint32(row + 1); }
    static qint32 SlotRow(quint32 slot, std::size_t mask)
    {
        return qint32(slot & quint32(mask)) - 1;
    }
    static bool SlotTagged(quint32 slot, std::size_t mask, quint32 tag)
    {
        return (slot & ~quint32(mask)) == tag;
    }
    // No two rows share a hash, so no two share a key: a row whose cells equal a key is the only
    // one, which lets a locate in list order check the row after the last one found first.
    bool Unique = true;
};

} // namespace RecordsetInternal

class TRecordsetData
{
public:
    std::vector<RecordsetInternal::TColumn> Columns;
    QHash<QString, int> ByName; // key: name folded to ASCII lower case
    qint32 Rows = 0;
    quint64 DataVersion = 0;
    mutable std::vector<std::unique_ptr<RecordsetInternal::THashIndex>> Indexes;
    // Rows read by locates that scanned the view for want of an index (TRecordsetLocator::
    // Locate); counted from the last change of the data.
    mutable qint64 ScannedRows = 0;

    int FieldIndex(QStringView name) const;
    int FieldIndexUtf8(std::string_view name) const;
    void Changed()
    {
        ++DataVersion;
        Indexes.clear();
        ScannedRows = 0;
    }
    // Cells of one column changed, the rows stayed: indexes over other columns still hold.
    void ChangedColumn(int col)
    {
        ++DataVersion;
        std::erase_if(Indexes, [col](const auto& index) {
            return std::find(index->Cols.begin(), index->Cols.end(), col) != index->Cols.end();
        });
    }
    // Rows from `first` on were appended: the indexes take them in place (or go, when their
    // table would be more than half full).
    void IndexAppendedRows(qint32 first);
    const RecordsetInternal::THashIndex& Index(const std::vector<int>& cols,
                                               bool caseInsensitive) const;
    // The index on these columns if it is built, else null.
    const RecordsetInternal::THashIndex* BuiltIndex(const std::vector<int>& cols,
                                                    bool caseInsensitive) const;
};

// Compiled filter: evaluated over storage rows.
class TRecordsetFilter
{
public:
    virtual ~TRecordsetFilter() = default;
    // Appends the storage rows that pass, ascending.
    virtual void Select(const TRecordsetData& data, std::vector<qint32>& rows) const = 0;
};

struct TSortKey
{
    int Col = -1;
    bool Descending = false;
};

class TRecordsetView
{
public:
    // Empty Rows with Identity = every storage row in storage order.
    bool Identity = true;
    std::vector<qint32> Rows;
    mutable std::vector<qint32> Inverse; // storage row -> 1-based position, 0 = not in view
    mutable bool InverseValid = false;
    int Position = 0; // 0 = BOF, Count()+1 = EOF
    QString FilterText;
    QString SortText;
    std::shared_ptr<TRecordsetFilter> FilterExpr;
    std::vector<TSortKey> SortKeys;
    quint64 Version = 0;

    int Count(const TRecordsetData& data) const { return Identity ? data.Rows : int(Rows.size()); }
    int RowAt(const TRecordsetData& data, int position) const
    {
        if (position < 1 || position > Count(data))
            return -1;
        return Identity ? position - 1 : Rows[size_t(position) - 1];
    }
    int PositionOf(const TRecordsetData& data, int row) const;
    // Recomputes Rows from the filter and sort.
    void Rebuild(const TRecordsetData& data);
};

// Parsing of filter and sort texts (recordsetfilter.cpp, recordsetsort.cpp).
std::shared_ptr<TRecordsetFilter> ParseRecordsetFilter(const TRecordsetData& data,
                                                       const QString& text, QString& error);
bool ParseRecordsetSort(const TRecordsetData& data, const QString& text,
                        std::vector<TSortKey>& keys, QString& error);
void SortRecordsetRows(const TRecordsetData& data, const std::vector<TSortKey>& keys,
                       std::vector<qint32>& rows);

// Order-preserving 64-bit key of a cell for sorting (nulls lowest).
qint64 RecordsetSortKey(const TRecordsetData& data, int col, qint32 row);

// Normalises a search value to a column's storage; false when no cell of that column can equal
// it. `text` receives the text for String columns.
struct TSearchValue
{
    bool Null = false;
    qint64 I = 0;
    double F = 0;
    QString Text;
};
bool NormaliseSearchValue(const RecordsetInternal::TColumn& column, const QVariant& value,
                          TSearchValue& out);
