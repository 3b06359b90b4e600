// Answers to record sets, and the value texts of the answer layout (see qmxml.h).
//
// pugixml parses the answer in place, a part at a time: the head up to the rows, then slices of
// about a megabyte of rows, then the end; a scanner that only looks at "<" and ">" finds where
// the parts end. The rows of a slice are read attribute by attribute in order, so that each row
// costs one pass over its attributes and no string objects, and no tree of the whole answer or
// copy of its text is ever made.
#include "qmxml.h"

#include "civildate.h"
#include "decimaldigits.h"
#include "utf8sequence.h"

#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <pugixml.hpp>

namespace {

using pxlmdate::kEpochJulianDay;
using pxlmdate::kMsPerDay;
using pxlmtext::ParseDigits;

void Put(char* out, int value, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

} // namespace

namespace QmXmlFormat {

bool IsValidUtf8(const char* data, size_t size, size_t* badOffset)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        // ASCII runs eight bytes at a time.
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                // A NUL byte has no place in XML: a zero byte in the word shows it.
                if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) == 0) {
                    i += 8;
                    continue;
                }
            }
        }
        const unsigned char b = s[i];
        if (b == 0) {
            if (badOffset)
                *badOffset = i;
            return false;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const int n = pxlmtext::Utf8Sequence(s + i, s + size, cp);
        if (n == 0) {
            if (badOffset)
                *badOffset = i;
            return false;
        }
        i += size_t(n);
    }
    return true;
}

bool HasDoctype(const char* data, size_t size)
{
    // Only "<!" can start a declaration, and "!" is rare in answers: look for that byte.
    static constexpr char word[] = "<!DOCTYPE";
    constexpr size_t len = sizeof(word) - 1;
    const char* end = data + size;
    for (const char* p = data; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '!', size_t(end - p)));
        if (!p)
            return false;
        if (p == data || p[-1] != '<' || size_t(end - p) < len - 1)
            continue;
        bool match = true;
        for (size_t k = 1; k + 1 < len && match; ++k)
            match = (p[k] >= 'a' && p[k] <= 'z' ? char(p[k] - 32) : p[k]) == word[k + 1];
        if (match)
            return true;
    }
    return false;
}

bool IsXmlName(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    // "xml..." names are reserved; ours never start so, but refuse them rather than guess.
    return !(name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
             (name[2] | 0x20) == 'l');
}

bool ParseDate(std::string_view text, qint32& julianDay)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    int y, m, d;
    if (!ParseDigits(text.data(), 4, y) || !ParseDigits(text.data() + 5, 2, m) ||
        !ParseDigits(text.data() + 8, 2, d))
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return false;
    julianDay = qint32(pxlmdate::JulianDayFromCivil(y, m, d));
    return true;
}

int FormatDate(qint32 julianDay, char* out)
{
    qint64 y;
    int m, d;
    pxlmdate::CivilFromJulianDay(julianDay, y, m, d);
    Put(out, y < 0 ? 0 : int(y % 10000), 4);
    out[4] = '-';
    Put(out + 5, m, 2);
    out[7] = '-';
    Put(out + 8, d, 2);
    return 10;
}

bool ParseDateTime(std::string_view text, qint64& wallClockMs)
{
    if (text.size() != 19 && text.size() != 23)
        return false;
    qint32 jd;
    if (!ParseDate(text.substr(0, 10), jd) || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return false;
    int h, mi, s, ms = 0;
    if (!ParseDigits(text.data() + 11, 2, h) || !ParseDigits(text.data() + 14, 2, mi) ||
        !ParseDigits(text.data() + 17, 2, s) || h > 23 || mi > 59 || s > 59)
        return false;
    if (text.size() == 23 && (text[19] != '.' || !ParseDigits(text.data() + 20, 3, ms)))
        return false;
    wallClockMs = (qint64(jd) - kEpochJulianDay) * kMsPerDay + ((h * 60 + mi) * 60 + s) * 1000 + ms;
    return true;
}

int FormatDateTime(qint64 wallClockMs, char* out)
{
    qint64 days = wallClockMs / kMsPerDay;
    qint64 rest = wallClockMs % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    FormatDate(qint32(days + kEpochJulianDay), out);
    out[10] = 'T';
    const int ms = int(rest % 1000);
    const int secs = int(rest / 1000);
    Put(out + 11, secs / 3600, 2);
    out[13] = ':';
    Put(out + 14, secs / 60 % 60, 2);
    out[16] = ':';
    Put(out + 17, secs % 60, 2);
    if (ms == 0)
        return 19;
    out[19] = '.';
    Put(out + 20, ms, 3);
    return 23;
}

} // namespace QmXmlFormat

namespace {

// Decimal text with at most `scale` digits after the point (extra zeros are fine): the writer
// never writes more, and rounding here would change a key silently.
bool ParseDecimalExact(std::string_view text, int scale, qint64& scaled)
{
    const size_t point = text.find('.');
    if (point != std::string_view::npos) {
        size_t last = text.size();
        while (last > point + 1 + size_t(scale) && text[last - 1] == '0')
            --last;
        if (last - point - 1 > size_t(scale))
            return false;
        text = text.substr(0, last);
    }
    return RecordsetValues::ParseDecimal(text, scale, scaled);
}

struct TReadField
{
    std::string Name; // as declared, UTF-8
    TFieldType Type = TFieldType::String;
    int Scale = 0;
};

bool IsBlank(const char* data, size_t size);

// Reads the parts of one answer into a record set: the document's head (everything up to the
// rows, closed by the caller), slices of rows, and the end. Each part is parsed in place by
// pugixml, so only one slice's tree exists at a time.
class TAnswerReader
{
public:
    void ReserveRows(int rows) { FReserve = rows; }
    // A whole document, or the head with its rows element and root closed.
    bool ReadDocument(char* text, size_t size, size_t base);
    // Whole row elements (and blanks or comments between them).
    bool ReadRowSlice(char* text, size_t size, size_t base);
    // From the end tag of the rows element to the end of the answer.
    bool ReadTail(const char* text, size_t size, size_t base);
    std::shared_ptr<TRecordset> Finish() { return FBuilder.Finish(); }
    const QString& Error() const { return FError; }
    bool SetError(QString message)
    {
        FError = std::move(message);
        return false;
    }

private:
    // A fault in the layout ("Answer XML: " is put in front).
    bool Fail(const QString& message) { return SetError(QStringLiteral("Answer XML: ") + message); }
    bool ParseFailed(const pugi::xml_parse_result& parsed, size_t base)
    {
        return SetError(QStringLiteral("Answer XML: %1 at byte %2.")
                            .arg(QString::fromLatin1(parsed.description()))
                            .arg(qulonglong(base + size_t(parsed.offset))));
    }
    bool CheckDataChildren(const pugi::xml_node& root, pugi::xml_node& fields,
                           pugi::xml_node& rows);
    bool ReadFields(const pugi::xml_node& fields);
    bool ReadRows(const pugi::xml_node& rows);
    bool ReadValue(int col, const char* value, size_t rowNo);

    int FReserve = 0;
    std::vector<TReadField> FFields;
    TRecordsetBuilder FBuilder;
    QString FError;
    // Row state across slices: rows written by us carry the fields' attributes in declaration
    // order, so the field at the same place as last time is checked first.
    size_t FRowNo = 0;
    std::vector<int> FLastCol;
    std::vector<size_t> FSeenInRow;
};

bool TAnswerReader::CheckDataChildren(const pugi::xml_node& root, pugi::xml_node& fields,
                                      pugi::xml_node& rows)
{
    if (std::strcmp(root.name(), "Data") != 0)
        return SetError(QStringLiteral("Answer XML: the root element is \"%1\", not \"Data\".")
                            .arg(QString::fromUtf8(root.name())));
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const bool element = child.type() == pugi::node_element;
        if (element && !fields && std::strcmp(child.name(), "Fields") == 0) {
            fields = child;
        } else if (element && fields && !rows && std::strcmp(child.name(), "Rows") == 0) {
            rows = child;
        } else {
            return SetError(
                QStringLiteral("Answer XML: unexpected %1 \"%2\" in \"Data\" (expected "
                               "\"Fields\" then \"Rows\").")
                    .arg(element ? QStringLiteral("element") : QStringLiteral("content"),
                         QString::fromUtf8(element ? child.name() : child.value()).left(40)));
        }
    }
    return true;
}

bool TAnswerReader::ReadDocument(char* text, size_t size, size_t base)
{
    if (QmXmlFormat::HasDoctype(text, size))
        return SetError(QStringLiteral("Answer XML: a document type declaration is not accepted."));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(text, size, pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return ParseFailed(parsed, base);
    pugi::xml_node fields, rows;
    if (!CheckDataChildren(doc.document_element(), fields, rows))
        return false;
    if (!fields)
        return SetError(QStringLiteral("Answer XML: \"Fields\" is missing."));
    return ReadFields(fields) && (!rows || ReadRows(rows));
}

bool TAnswerReader::ReadRowSlice(char* text, size_t size, size_t base)
{
    if (QmXmlFormat::HasDoctype(text, size))
        return SetError(QStringLiteral("Answer XML: a document type declaration is not accepted."));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        text, size, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!parsed)
        return ParseFailed(parsed, base);
    return ReadRows(doc);
}

bool TAnswerReader::ReadTail(const char* text, size_t size, size_t base)
{
    if (QmXmlFormat::HasDoctype(text, size))
        return SetError(QStringLiteral("Answer XML: a document type declaration is not accepted."));
    // The end tags need their start tags to be checked: an empty root and rows element go
    // before them (the fields were read with the head).
    static constexpr char opening[] = "<Data><Rows>";
    constexpr size_t openingSize = sizeof(opening) - 1;
    std::string doc(opening);
    doc.append(text, size);
    pugi::xml_document parsedDoc;
    const pugi::xml_parse_result parsed = parsedDoc.load_buffer_inplace(
        doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        pugi::xml_parse_result shifted = parsed;
        shifted.offset = std::max<ptrdiff_t>(0, parsed.offset - ptrdiff_t(openingSize));
        return ParseFailed(shifted, base);
    }
    // Everything after the rows element is refused as the whole document's check would.
    const pugi::xml_node root = parsedDoc.document_element();
    for (pugi::xml_node child = root.first_child().next_sibling(); child;
         child = child.next_sibling()) {
        const bool element = child.type() == pugi::node_element;
        return SetError(
            QStringLiteral("Answer XML: unexpected %1 \"%2\" in \"Data\" (expected "
                           "\"Fields\" then \"Rows\").")
                .arg(element ? QStringLiteral("element") : QStringLiteral("content"),
                     QString::fromUtf8(element ? child.name() : child.value()).left(40)));
    }
    return true;
}

bool TAnswerReader::ReadFields(const pugi::xml_node& fields)
{
    for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element || std::strcmp(f.name(), "F") != 0 || f.first_child())
            return Fail(QStringLiteral("unexpected content in \"Fields\"."));
        TReadField field;
        field.Name = f.attribute("n").value();
        const char* type = f.attribute("t").value();
        if (field.Name.empty())
            return Fail(QStringLiteral("a field without a name."));
        if (!QmXmlFormat::IsValidUtf8(field.Name.data(), field.Name.size()))
            return Fail(QStringLiteral("invalid UTF-8 in a field name."));
        // Rows carry fields as attributes: a name that cannot be one would be a field that is
        // always null and that no writer could give back.
        if (!QmXmlFormat::IsXmlName(field.Name))
            return Fail(QStringLiteral("field \"%1\" is not a valid attribute name.")
                            .arg(QString::fromStdString(field.Name).left(40)));
        if (!FieldTypeFromName(type, field.Type))
            return Fail(QStringLiteral("field \"%1\" has the unknown type \"%2\".")
                            .arg(QString::fromStdString(field.Name), QString::fromUtf8(type)));
        if (field.Type == TFieldType::Decimal) {
            const char* s = f.attribute("s").value();
            const char* end = s + std::strlen(s);
            const auto [p, ec] = std::from_chars(s, end, field.Scale);
            if (*s &&
                (ec != std::errc() || p != end || field.Scale < 0 || field.Scale > MaxDecimalScale))
                return Fail(QStringLiteral("field \"%1\" has the bad scale \"%2\".")
                                .arg(QString::fromStdString(field.Name), QString::fromUtf8(s)));
        }
        // Not QString::fromStdString: it would drop a U+FEFF that starts the name, and the
        // rows' attributes would no longer match it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString name =
            decoder(QByteArrayView(field.Name.data(), qsizetype(field.Name.size())));
        if (FBuilder.AddField(name, field.Type, field.Scale) < 0)
            return Fail(QStringLiteral("field \"%1\" is declared twice.")
                            .arg(QString::fromStdString(field.Name)));
        FFields.push_back(std::move(field));
    }
    FLastCol.assign(FFields.size() + 1, -1);
    FSeenInRow.assign(FFields.size(), 0);
    if (FReserve > 0)
        FBuilder.Reserve(FReserve);
    return true;
}

bool TAnswerReader::ReadRows(const pugi::xml_node& rows)
{
    std::vector<int>& lastCol = FLastCol;
    std::vector<size_t>& seenInRow = FSeenInRow;
    size_t& rowNo = FRowNo;
    for (pugi::xml_node r = rows.first_child(); r; r = r.next_sibling()) {
        ++rowNo;
        if (r.type() != pugi::node_element || std::strcmp(r.name(), "R") != 0 || r.first_child())
            return Fail(QStringLiteral("unexpected content in \"Rows\" at row %1.").arg(rowNo));
        FBuilder.AppendRow();
        size_t place = 0;
        for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute(), ++place) {
            const char* name = a.name();
            int col = place < lastCol.size() ? lastCol[place] : -1;
            if (col < 0 || std::strcmp(FFields[size_t(col)].Name.c_str(), name) != 0) {
                col = FBuilder.FieldIndexUtf8(name);
                if (col < 0)
                    return Fail(QStringLiteral("row %1 has the undeclared field \"%2\".")
                                    .arg(rowNo)
                                    .arg(QString::fromUtf8(name)));
                if (place < lastCol.size())
                    lastCol[place] = col;
            }
            if (seenInRow[size_t(col)] == rowNo)
                return Fail(QStringLiteral("row %1 gives field \"%2\" twice.")
                                .arg(rowNo)
                                .arg(QString::fromUtf8(name)));
            seenInRow[size_t(col)] = rowNo;
            if (!ReadValue(col, a.value(), rowNo))
                return false;
        }
    }
    return true;
}

bool TAnswerReader::ReadValue(int col, const char* value, size_t rowNo)
{
    const TReadField& field = FFields[size_t(col)];
    const size_t len = std::strlen(value);
    if (len == 0) {
        if (field.Type == TFieldType::String)
            FBuilder.SetTextUtf8(col, {});
        return true; // null for every other type
    }
    const char* end = value + len;
    bool ok = false;
    switch (field.Type) {
    case TFieldType::String:
        if (!FBuilder.SetTextUtf8(col, std::string_view(value, len)))
            return Fail(QStringLiteral("row %1, field \"%2\": invalid UTF-8.")
                            .arg(rowNo)
                            .arg(QString::fromStdString(field.Name)));
        return true;
    case TFieldType::Integer: {
        qint64 v = 0;
        const char* begin = *value == '+' ? value + 1 : value;
        const auto [p, ec] = std::from_chars(begin, end, v);
        ok = ec == std::errc() && p == end;
        if (ok)
            FBuilder.SetInt(col, v);
        break;
    }
    case TFieldType::Float: {
        double v = 0;
        const auto [p, ec] = std::from_chars(value, end, v);
        ok = ec == std::errc() && p == end;
        if (ok)
            FBuilder.SetFloat(col, v);
        break;
    }
    case TFieldType::Decimal: {
        qint64 v = 0;
        ok = ParseDecimalExact(std::string_view(value, len), field.Scale, v);
        if (ok)
            FBuilder.SetDecimalRaw(col, v);
        break;
    }
    case TFieldType::Date: {
        qint32 v = 0;
        ok = QmXmlFormat::ParseDate(std::string_view(value, len), v);
        if (ok)
            FBuilder.SetDateDay(col, v);
        break;
    }
    case TFieldType::DateTime: {
        qint64 v = 0;
        ok = QmXmlFormat::ParseDateTime(std::string_view(value, len), v);
        if (ok)
            FBuilder.SetDateTimeMs(col, v);
        break;
    }
    case TFieldType::Boolean:
        ok = len == 1 && (*value == '0' || *value == '1');
        if (ok)
            FBuilder.SetBool(col, *value == '1');
        break;
    }
    if (!ok)
        return Fail(QStringLiteral("row %1, field \"%2\": \"%3\" is no %4 value.")
                        .arg(rowNo)
                        .arg(QString::fromStdString(field.Name),
                             QString::fromUtf8(value, qsizetype(std::min<size_t>(len, 40))),
                             QString::fromLatin1(FieldTypeName(field.Type))));
    return true;
}

bool IsBlank(const char* data, size_t size)
{
    size_t i = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

} // namespace

TAnswerSink::~TAnswerSink() = default;

namespace {

// Row slices are parsed once they reach this size: big enough that parsing starts seldom, small
// enough that a slice and its tree stay in the cache's reach.
constexpr size_t kSliceBytes = size_t(1) << 20;

// The last ">" in [p, end), or null. A tag's ">" is mostly just before the next "<".
const char* LastGt(const char* p, const char* end)
{
    while (end > p)
        if (*--end == '>')
            return end;
    return nullptr;
}

bool StartsWith(const char* p, size_t avail, const char* word)
{
    const size_t n = std::strlen(word);
    return avail >= n && std::memcmp(p, word, n) == 0;
}

} // namespace

struct TAnswerStreamReader::TImpl
{
    enum class TPhase { Head, Rows, Tail, Failed };
    TPhase Phase = TPhase::Head;
    TAnswerReader Reader;
    int ReserveHint = 0;
    std::string Pending; // bytes not parsed yet; Pending[0] is byte Base of the answer
    size_t Base = 0;
    size_t Total = 0;
    // The scanner that finds where the parts end, without parsing: its place in Pending, the
    // element depth there (from the document in the head, below the rows element after it), and
    // in the rows the end of the last whole row-level item.
    size_t Scan = 0;
    int Depth = 0;
    size_t Split = 0;
    bool RootIsData = false;

    // One step of the scanner at the "<" at p: the end of the markup that starts there, or npos
    // when more text is needed. `tagKind` is 0 for comments, CDATA, processing instructions and
    // declarations, 1 for a start tag, 2 for an empty-element tag, 3 for an end tag.
    size_t Markup(size_t p, bool final, int& tagKind) const
    {
        const char* d = Pending.data();
        const size_t n = Pending.size();
        const size_t avail = n - p;
        if (avail < 9 && !final)
            return std::string::npos; // not enough to tell "<![CDATA[" from a tag
        tagKind = 0;
        const char* close = nullptr;
        size_t from = 0;
        if (StartsWith(d + p, avail, "<!--")) {
            close = "-->";
            from = p + 4;
        } else if (StartsWith(d + p, avail, "<![CDATA[")) {
            close = "]]>";
            from = p + 9;
        } else if (StartsWith(d + p, avail, "<?")) {
            close = "?>";
            from = p + 2;
        }
        if (close) {
            const size_t e = Pending.find(close, from);
            if (e == std::string::npos)
                return final ? n : std::string::npos;
            return e + std::strlen(close);
        }
        // A tag ends at the last ">" before the next "<": no "<" can stand inside one, while a
        // ">" may stand in an attribute value.
        const void* nextLt = avail > 1 ? std::memchr(d + p + 1, '<', avail - 1) : nullptr;
        if (!nextLt && !final)
            return std::string::npos;
        const size_t next = nextLt ? size_t(static_cast<const char*>(nextLt) - d) : n;
        const char* gt = LastGt(d + p, d + next);
        if (avail > 1 && d[p + 1] == '!')
            tagKind = 0;
        else if (avail > 1 && d[p + 1] == '/')
            tagKind = 3;
        else if (gt && gt > d + p + 1 && gt[-1] == '/')
            tagKind = 2;
        else
            tagKind = 1;
        // Text up to the next "<" belongs to this item: only blanks are allowed there, and the
        // parser says so when there is more.
        return next;
    }

    std::string_view TagName(size_t p) const
    {
        const char* d = Pending.data();
        size_t e = p + 1;
        while (e < Pending.size() && d[e] != ' ' && d[e] != '\t' && d[e] != '\n' && d[e] != '\r' &&
               d[e] != '>' && d[e] != '/')
            ++e;
        return std::string_view(d + p + 1, e - p - 1);
    }

    // Walks the whole items of markup from Scan on, giving each to `item(p, end, kind)` (its
    // "<", the place after it, its kind as Markup gives it), which moves Scan on and gives
    // nothing to go on, or what the walk gives. An item cut off at the end of Pending leaves Scan
    // at its "<" until more comes; the walk then gives npos.
    template <typename F> size_t WalkMarkup(bool final, F&& item)
    {
        const char* d = Pending.data();
        const size_t n = Pending.size();
        while (Scan < n) {
            const void* lt = std::memchr(d + Scan, '<', n - Scan);
            if (!lt) {
                Scan = n;
                break;
            }
            const size_t p = size_t(static_cast<const char*>(lt) - d);
            int kind = 0;
            const size_t end = Markup(p, final, kind);
            if (end == std::string::npos) {
                Scan = p;
                break;
            }
            if (const std::optional<size_t> stop = item(p, end, kind))
                return *stop;
        }
        return std::string::npos;
    }

    // Scans the head; gives the end of the rows element's start tag, or npos.
    size_t ScanHead(bool final)
    {
        return WalkMarkup(final, [&](size_t p, size_t end, int kind) -> std::optional<size_t> {
            Scan = end;
            if (kind == 1) {
                if (Depth == 0) {
                    RootIsData = TagName(p) == "Data";
                } else if (Depth == 1 && RootIsData && TagName(p) == "Rows") {
                    const char* d = Pending.data();
                    const char* gt = LastGt(d + p, d + end);
                    return gt ? size_t(gt - d) + 1 : std::string::npos;
                }
                ++Depth;
            } else if (kind == 3) {
                --Depth;
            }
            return std::nullopt;
        });
    }

    // Scans the rows; gives the place of the rows element's end tag, or npos (Split moves on).
    size_t ScanRows(bool final)
    {
        return WalkMarkup(final, [&](size_t p, size_t end, int kind) -> std::optional<size_t> {
            if (kind == 3 && Depth == 0)
                return p;
            if (kind == 1)
                ++Depth;
            else if (kind == 3)
                --Depth;
            Scan = end;
            if (Depth == 0)
                Split = end;
            return std::nullopt;
        });
    }

    bool Fail()
    {
        Phase = TPhase::Failed;
        std::string().swap(Pending);
        return false;
    }

    // Drops the first `n` bytes of Pending, parsed.
    void Consume(size_t n)
    {
        Pending.erase(0, n);
        Base += n;
        Scan -= n;
        Split = Split > n ? Split - n : 0;
    }

    bool ReadHead(size_t headEnd)
    {
        std::string head(Pending, 0, headEnd);
        head += "</Rows></Data>";
        if (!Reader.ReadDocument(head.data(), head.size(), Base))
            return Fail();
        Consume(headEnd);
        Phase = TPhase::Rows;
        Depth = 0;
        Split = 0;
        return true;
    }

    bool ReadSlice(size_t size)
    {
        if (!Reader.ReadRowSlice(Pending.data(), size, Base))
            return Fail();
        Consume(size);
        return true;
    }

    bool Process(bool final)
    {
        if (Phase == TPhase::Head) {
            const size_t headEnd = ScanHead(final);
            if (headEnd == std::string::npos) {
                if (!final)
                    return true;
                // No rows element of the usual shape: the whole text is one document.
                if (IsBlank(Pending.data(), Pending.size()))
                    return true;
                if (!Reader.ReadDocument(Pending.data(), Pending.size(), Base))
                    return Fail();
                Consume(Pending.size());
                Phase = TPhase::Tail;
                return true;
            }
            if (!ReadHead(headEnd))
                return false;
        }
        if (Phase == TPhase::Rows) {
            const size_t rowsEnd = ScanRows(final);
            if (rowsEnd != std::string::npos) {
                if (!ReadSlice(rowsEnd))
                    return false;
                Phase = TPhase::Tail;
            } else if (final) {
                // The rows element never ends: what came is read, then the end says what is
                // missing.
                if (!ReadSlice(Pending.size()))
                    return false;
                Phase = TPhase::Tail;
            } else if (Split >= kSliceBytes) {
                return ReadSlice(Split);
            }
        }
        if (Phase == TPhase::Tail && final &&
            !Reader.ReadTail(Pending.data(), Pending.size(), Base))
            return Fail();
        return true;
    }
};

TAnswerStreamReader::TAnswerStreamReader() : FImpl(new TImpl) {}

TAnswerStreamReader::~TAnswerStreamReader() = default;

void TAnswerStreamReader::ReserveRows(int rows)
{
    FImpl->ReserveHint = rows;
    FImpl->Reader.ReserveRows(rows);
}

void TAnswerStreamReader::Restart()
{
    const int hint = FImpl->ReserveHint;
    FImpl.reset(new TImpl);
    ReserveRows(hint);
}

void TAnswerStreamReader::Write(const char* data, qsizetype size)
{
    TImpl& d = *FImpl;
    if (d.Phase == TImpl::TPhase::Failed || size <= 0)
        return;
    if (d.Total + size_t(size) > size_t(kQmMaxAnswerBytes)) {
        d.Reader.SetError(QStringLiteral("Answer XML: the answer is too large (more than %1 MB).")
                              .arg(kQmMaxAnswerBytes >> 20));
        d.Fail();
        return;
    }
    // pugixml stops at a NUL byte: refuse it before parsing.
    if (const void* nul = std::memchr(data, 0, size_t(size))) {
        d.Reader.SetError(
            QStringLiteral("Answer XML: NUL byte at byte %1.")
                .arg(qulonglong(d.Total + size_t(static_cast<const char*>(nul) - data))));
        d.Fail();
        return;
    }
    d.Total += size_t(size);
    // A large piece goes in by slices, so that what waits for parsing stays small.
    for (qsizetype at = 0; at < size && d.Phase != TImpl::TPhase::Failed;) {
        const qsizetype n = std::min<qsizetype>(size - at, qsizetype(kSliceBytes));
        d.Pending.append(data + at, size_t(n));
        at += n;
        d.Process(false);
    }
}

bool TAnswerStreamReader::Finish(std::shared_ptr<TRecordset>& rs, QString* error)
{
    TImpl& d = *FImpl;
    rs.reset();
    const bool blank =
        d.Phase == TImpl::TPhase::Head && IsBlank(d.Pending.data(), d.Pending.size());
    bool ok = d.Phase != TImpl::TPhase::Failed && d.Process(true);
    if (ok && !blank)
        rs = d.Reader.Finish();
    if (!ok && error)
        *error = d.Reader.Error();
    Restart();
    return ok;
}

bool XmlToRecordSet(const QByteArray& utf8, std::shared_ptr<TRecordset>& rs, QString* error)
{
    rs.reset();
    const char* data = utf8.constData();
    const size_t size = size_t(utf8.size());
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (size > size_t(kQmMaxAnswerBytes))
        return fail(QStringLiteral("Answer XML: the answer is too large (%1 MB; at most %2 MB).")
                        .arg(qulonglong(size >> 20))
                        .arg(kQmMaxAnswerBytes >> 20));
    if (IsBlank(data, size))
        return true; // an empty answer: no record set, no error (see qmxml.h)
    // The faults of the whole text first, in the order a reader of the whole text meets them.
    if (const void* nul = std::memchr(data, 0, size))
        return fail(QStringLiteral("Answer XML: NUL byte at byte %1.")
                        .arg(static_cast<const char*>(nul) - data));
    if (QmXmlFormat::HasDoctype(data, size))
        return fail(QStringLiteral("Answer XML: a document type declaration is not accepted."));
    // Room for as many rows as the text has tags: a bound counted by a fast scan of the text.
    size_t tags = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '<', size_t(data + size - p)))); ++p)
        ++tags;
    TAnswerStreamReader reader;
    reader.ReserveRows(int(std::min<size_t>(tags, size_t(std::numeric_limits<int>::max()))));
    reader.Write(data, qsizetype(size));
    return reader.Finish(rs, error);
}

bool XmlToRecordSet(const QString& xml, std::shared_ptr<TRecordset>& rs, QString* error)
{
    return XmlToRecordSet(xml.toUtf8(), rs, error);
}
