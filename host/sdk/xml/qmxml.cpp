// Answers to record sets, and the value texts of the answer layout (see qmxml.h).
//
// pugixml parses the whole answer in place into its tree; the rows are then read attribute by
// attribute in order, so that each row costs one pass over its attributes and no string objects.
#include "qmxml.h"

#include "civildate.h"
#include "decimaldigits.h"
#include "utf8sequence.h"

#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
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

class TAnswerReader
{
public:
    bool Read(const char* data, size_t size, std::shared_ptr<TRecordset>& rs, QString& error);

private:
    bool Fail(QString message)
    {
        FError = std::move(message);
        return false;
    }
    bool ReadFields(const pugi::xml_node& fields);
    bool ReadRows(const pugi::xml_node& rows);
    bool ReadValue(int col, const char* value, size_t rowNo);

    int FTagBound = 0;
    std::vector<TReadField> FFields;
    TRecordsetBuilder FBuilder;
    QString FError;
};

bool TAnswerReader::Read(const char* data, size_t size, std::shared_ptr<TRecordset>& rs,
                         QString& error)
{
    rs.reset();
    if (size > size_t(kQmMaxAnswerBytes)) {
        error = QStringLiteral("Answer XML: the answer is too large (%1 MB; at most %2 MB).")
                    .arg(qulonglong(size >> 20))
                    .arg(kQmMaxAnswerBytes >> 20);
        return false;
    }
    // pugixml stops at a NUL byte: refuse it before parsing. UTF-8 is checked where it matters
    // without a pass over the whole text: field names here, text values as the builder decodes
    // them; every other byte must be markup or a number or date, which are ASCII.
    if (const void* nul = std::memchr(data, 0, size)) {
        error = QStringLiteral("Answer XML: NUL byte at byte %1.")
                    .arg(static_cast<const char*>(nul) - data);
        return false;
    }
    if (QmXmlFormat::HasDoctype(data, size)) {
        error = QStringLiteral("Answer XML: a document type declaration is not accepted.");
        return false;
    }
    size_t tags = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '<', size_t(data + size - p)))); ++p)
        ++tags;
    FTagBound = int(std::min<size_t>(tags, size_t(std::numeric_limits<int>::max())));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        error = QStringLiteral("Answer XML: %1 at byte %2.")
                    .arg(QString::fromLatin1(parsed.description()))
                    .arg(parsed.offset);
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "Data") != 0) {
        error = QStringLiteral("Answer XML: the root element is \"%1\", not \"Data\".")
                    .arg(QString::fromUtf8(root.name()));
        return false;
    }
    pugi::xml_node fields, rows;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const bool element = child.type() == pugi::node_element;
        if (element && !fields && std::strcmp(child.name(), "Fields") == 0) {
            fields = child;
        } else if (element && fields && !rows && std::strcmp(child.name(), "Rows") == 0) {
            rows = child;
        } else {
            error = QStringLiteral("Answer XML: unexpected %1 \"%2\" in \"Data\" (expected "
                                   "\"Fields\" then \"Rows\").")
                        .arg(element ? QStringLiteral("element") : QStringLiteral("content"),
                             QString::fromUtf8(element ? child.name() : child.value()).left(40));
            return false;
        }
    }
    if (!fields) {
        error = QStringLiteral("Answer XML: \"Fields\" is missing.");
        return false;
    }
    if (!ReadFields(fields) || (rows && !ReadRows(rows))) {
        error = QStringLiteral("Answer XML: %1").arg(FError);
        return false;
    }
    rs = FBuilder.Finish();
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
    return true;
}

bool TAnswerReader::ReadRows(const pugi::xml_node& rows)
{
    // Reserve for as many rows as the text has tags: a bound counted by a fast scan of the text,
    // where a walk over a large tree would miss the cache at every node.
    FBuilder.Reserve(FTagBound);
    const int fieldCount = int(FFields.size());
    // Rows written by us carry the fields' attributes in declaration order: the field at the same
    // place as last time is checked first, the name table only when that misses.
    std::vector<int> lastCol(size_t(fieldCount) + 1, -1);
    std::vector<size_t> seenInRow(size_t(fieldCount), 0);
    size_t rowNo = 0;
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

bool XmlToRecordSet(const QByteArray& utf8, std::shared_ptr<TRecordset>& rs, QString* error)
{
    rs.reset();
    if (IsBlank(utf8.constData(), size_t(utf8.size())))
        return true; // an empty answer: no record set, no error (see qmxml.h)
    TAnswerReader reader;
    QString message;
    if (!reader.Read(utf8.constData(), size_t(utf8.size()), rs, message)) {
        rs.reset();
        if (error)
            *error = message;
        return false;
    }
    return true;
}

bool XmlToRecordSet(const QString& xml, std::shared_ptr<TRecordset>& rs, QString* error)
{
    return XmlToRecordSet(xml.toUtf8(), rs, error);
}
