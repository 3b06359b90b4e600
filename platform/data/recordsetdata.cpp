// TTextPool, TColumn, TRecordsetData and TRecordsetView: the record set's column storage and its
// views (recordsetdata.h).
#include "recordsetdata.h"

#include <QStringDecoder>
#include <cstring>

using namespace RecordsetInternal;

namespace {

// Tested on plain char ranges, so the result does not depend on the locale and no byte of a
// multi-byte UTF-8 sequence counts as upper case.
bool IsAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

// ---------------------------------------------------------------- text pool

TTextPool::TTextPool()
{
    // The leading 0 lets text number code span FOffsets[code] to FOffsets[code + 1], with no
    // special case for the first or last text.
    FOffsets.push_back(0);
    // The slot count must stay a power of two, since hash & mask stands in for a modulo; -1 marks
    // a free slot.
    FSlots.assign(64, -1);
}

// Counts capacities rather than sizes, so room allocated ahead is included.
qsizetype TTextPool::BytesUsed() const
{
    return qsizetype(FChars.capacity() * sizeof(char16_t) + FOffsets.capacity() * 4 +
                     FHashes.capacity() * 4 + FSlots.capacity() * 4);
}

// Doubles the slot table and places every code again from its stored hash, without reading the
// texts. Codes keep their values, so cells that hold them stay valid.
void TTextPool::Grow()
{
    std::vector<qint32> table(FSlots.size() * 2, -1);
    const size_t mask = table.size() - 1;
    for (size_t code = 0; code < FHashes.size(); ++code) {
        size_t s = FHashes[code] & mask;
        while (table[s] >= 0)
            s = (s + 1) & mask;
        table[s] = qint32(code);
    }
    FSlots.swap(table);
}

// Gives the code of a text, adding it when it is new. The match is exact: "Abc" and "abc" get
// different codes, and case is dealt with in Ranks.
qint32 TTextPool::Intern(const char16_t* text, qsizetype length)
{
    // FNV-1a over the code units: cheap for the short texts of answers.
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < length; ++i)
        hash = (hash ^ text[i]) * 16777619u;
    const size_t mask = FSlots.size() - 1;
    size_t s = hash & mask;
    // Linear probing; it ends because at least half of the slots are free after each insertion.
    while (FSlots[s] >= 0) {
        const qint32 code = FSlots[s];
        // Comparing the full hash first spares most of the text compares for codes that merely
        // share a run of slots.
        if (FHashes[size_t(code)] == hash) {
            const quint32 begin = FOffsets[size_t(code)];
            const quint32 len = FOffsets[size_t(code) + 1] - begin;
            if (len == quint32(length) &&
                std::memcmp(FChars.data() + begin, text, size_t(length) * 2) == 0)
                return code;
        }
        s = (s + 1) & mask;
    }
    // Taken before the hash is added, so the new code is the index of the text's own entry.
    const qint32 code = Count();
    FChars.insert(FChars.end(), text, text + length);
    FOffsets.push_back(quint32(FChars.size()));
    FHashes.push_back(hash);
    FSlots[s] = code;
    // Keeps the table at most half full: with 64 slots, the 33rd text makes it grow to 128.
    if (FHashes.size() * 2 > FSlots.size())
        Grow();
    return code;
}

// Gives each code its place in sorted order, so that texts can be ordered by comparing integers.
// Codes 0, 1, 2 for "b", "A", "a" get ranks 2, 0, 1.
const std::vector<qint32>& TTextPool::Ranks() const
{
    const qint32 count = Count();
    // Interning only appends texts, so an unchanged count means the cached ranks still hold.
    if (qint32(FRanks.size()) == count)
        return FRanks;
    std::vector<qint32> order(static_cast<size_t>(count));
    for (qint32 i = 0; i < count; ++i)
        order[size_t(i)] = i;
    auto compare = [this](qint32 a, qint32 b) {
        const QStringView va = View(a), vb = View(b);
        int c = va.compare(vb, Qt::CaseInsensitive);
        // Case breaks ties only, so spellings that differ in case stay next to each other yet get
        // ranks of their own.
        if (c == 0)
            c = va.compare(vb, Qt::CaseSensitive);
        return c;
    };
    std::sort(order.begin(), order.end(), [&](qint32 a, qint32 b) { return compare(a, b) < 0; });
    FRanks.assign(size_t(count), 0);
    qint32 rank = 0;
    for (qint32 i = 0; i < count; ++i) {
        if (i > 0 && compare(order[size_t(i) - 1], order[size_t(i)]) != 0)
            ++rank;
        FRanks[size_t(order[size_t(i)])] = rank;
    }
    return FRanks;
}

// ---------------------------------------------------------------- columns

void TColumn::Reserve(size_t rows)
{
    switch (Def.Type) {
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::DateTime:
        I64.reserve(rows);
        break;
    case TFieldType::Float:
        F64.reserve(rows);
        break;
    case TFieldType::Date:
    case TFieldType::String:
        I32.reserve(rows);
        break;
    case TFieldType::Boolean:
        B8.reserve(rows);
        break;
    }
    // One bit per row, rounded up to whole words: 65 rows need 2.
    Nulls.reserve((rows + 63) / 64);
}

// The row must be the index of the one being appended, as it selects the null bit. The 0 stored is
// a mere placeholder; for text it is also a valid code, so the null bit has to be looked at before
// the value.
void TColumn::AppendNull(size_t row)
{
    switch (Def.Type) {
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::DateTime:
        I64.push_back(0);
        break;
    case TFieldType::Float:
        F64.push_back(0);
        break;
    case TFieldType::Date:
    case TFieldType::String:
        I32.push_back(0);
        break;
    case TFieldType::Boolean:
        B8.push_back(0);
        break;
    }
    // Every 64th row opens a new word with all bits set, a set bit meaning null. Row 70 is bit 6
    // of word 1.
    if ((row & 63) == 0)
        Nulls.push_back(~quint64(0));
    else
        Nulls[row >> 6] |= quint64(1) << (row & 63);
}

int TRecordsetData::FieldIndex(QStringView name) const
{
    bool plain = true;
    for (QChar c : name) {
        if (c >= u'A' && c <= u'Z') {
            plain = false;
            break;
        }
    }
    // The keys of ByName are in ASCII lower case, so a name without capitals is looked up as it is
    // and skips the folding.
    const auto it = plain ? ByName.constFind(name.toString()) : ByName.constFind(FoldAscii(name));
    return it == ByName.constEnd() ? -1 : it.value();
}

int TRecordsetData::FieldIndexUtf8(std::string_view name) const
{
    // Field names are ASCII in practice: fold without a UTF-8 round trip then.
    QString key(qsizetype(name.size()), Qt::Uninitialized);
    // One QChar per byte fits only ASCII; the first other byte abandons this buffer and leaves
    // through the decoder.
    QChar* out = key.data();
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A decoder that keeps a leading U+FEFF, which QString::fromUtf8 would drop, and
            // that does not hold back a cut-off sequence at the end: "NAME\xC6" is no "NAME".
            // A name that is not UTF-8 names no field.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                             QStringDecoder::Flag::Stateless);
            const QString decoded = decoder(QByteArrayView(name.data(), qsizetype(name.size())));
            return decoder.hasError() ? -1 : FieldIndex(decoded);
        }
        *out++ = QChar(IsAsciiUpper(c) ? char(c + 32) : c);
    }
    const auto it = ByName.constFind(key);
    return it == ByName.constEnd() ? -1 : it.value();
}

// ---------------------------------------------------------------- view

int TRecordsetView::PositionOf(const TRecordsetData& data, int row) const
{
    if (row < 0 || row >= data.Rows)
        return 0;
    // An identity view keeps Rows empty, so the position has to be computed here.
    if (Identity)
        return row + 1;
    if (!InverseValid) {
        // The inverse is built on the first request after a rebuild, which makes later lookups a
        // single read. Rows {4, 1} give Inverse[4] = 1 and Inverse[1] = 2; the 0 left elsewhere
        // means filtered out.
        Inverse.assign(size_t(data.Rows), 0);
        for (size_t i = 0; i < Rows.size(); ++i)
            Inverse[size_t(Rows[i])] = qint32(i + 1);
        InverseValid = true;
    }
    return Inverse[size_t(row)];
}

void TRecordsetView::Rebuild(const TRecordsetData& data)
{
    ++Version;
    // The inverse describes the old row order and must go before any return below.
    InverseValid = false;
    Inverse.clear();
    Inverse.shrink_to_fit();
    // With neither filter nor sort, position and storage row differ by just 1, so no row list is
    // kept and its memory is released.
    if (!FilterExpr && SortKeys.empty()) {
        Identity = true;
        Rows.clear();
        Rows.shrink_to_fit();
        return;
    }
    Identity = false;
    Rows.clear();
    if (FilterExpr) {
        FilterExpr->Select(data, Rows);
    } else {
        Rows.resize(size_t(data.Rows));
        for (qint32 i = 0; i < data.Rows; ++i)
            Rows[size_t(i)] = i;
    }
    Rows.shrink_to_fit();
    // Sorting comes after the filter, so only the rows that passed it are sorted.
    if (!SortKeys.empty())
        SortRecordsetRows(data, SortKeys, Rows);
}
