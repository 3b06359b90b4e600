// Record sets and rows to answers (layout in qmxml.h). The server writes large answers straight
// from its queries, so values go into one growing buffer, numbers through std::to_chars, text
// escaped in the same pass that copies it. The buffer is the answer's own QByteArray, handed over
// without a copy; with a sink it is handed on in pieces and never holds the whole answer.
#include "qmxml.h"

#include "civildate.h"
#include "decimaldigits.h"
#include "utf8sequence.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using pxlmtext::ParseDigits;
using pxlmtext::Pow10;

// A growing byte buffer with std::string's few operations the writer uses, over the QByteArray
// that becomes the answer: growing goes through realloc (large blocks are remapped, not copied)
// and finishing hands the array over as it is.
class TOutBuffer
{
public:
    size_t size() const { return FSize; }
    const char* data() const { return FBegin; }
    void reserve(size_t n)
    {
        if (n > FCap)
            Grow(n);
    }
    void append(const char* p, size_t n)
    {
        if (FCap - FSize < n)
            Grow(FSize + n);
        std::memcpy(FBegin + FSize, p, n);
        FSize += n;
    }
    void push_back(char c)
    {
        if (FSize == FCap)
            Grow(FSize + 1);
        FBegin[FSize++] = c;
    }
    TOutBuffer& operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    TOutBuffer& operator+=(const char* text)
    {
        append(text, std::strlen(text));
        return *this;
    }
    TOutBuffer& operator+=(const std::string& text)
    {
        append(text.data(), text.size());
        return *this;
    }
    void resize(size_t n) { FSize = std::min(n, FSize); } // cuts back only
    // Room for `n` more bytes at the end, written in place and then kept with Advance: values
    // go straight into the buffer, and short copies of a fixed size need no call.
    char* Room(size_t n)
    {
        if (FCap - FSize < n)
            Grow(FSize + n);
        return FBegin + FSize;
    }
    void Advance(size_t n) { FSize += n; }
    void clear() { FSize = 0; }
    // The text written so far; the buffer is empty afterwards.
    QByteArray Take()
    {
        // Room reserved and never written stays with the array: its pages were never touched,
        // and giving it back would cost the next answer fresh pages from the system.
        FData.resize(qsizetype(FSize));
        QByteArray result = std::move(FData);
        FData = QByteArray();
        FBegin = nullptr;
        FSize = FCap = 0;
        return result;
    }

private:
    void Grow(size_t need)
    {
        const size_t cap = std::max({need, FCap * 2, size_t(4096)});
        FData.resize(qsizetype(cap));
        FBegin = FData.data();
        FCap = cap;
    }
    QByteArray FData; // its size is the capacity; FSize bytes are written
    char* FBegin = nullptr;
    size_t FSize = 0, FCap = 0;
};

// Characters that need a reference inside an attribute value; control characters XML cannot
// carry at all become U+FFFD.
inline bool NeedsCare(unsigned char c)
{
    return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"';
}

void AppendCared(TOutBuffer& out, unsigned char c)
{
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    case '\t':
        out += "&#9;";
        break;
    case '\n':
        out += "&#10;";
        break;
    case '\r':
        out += "&#13;";
        break;
    default:
        out += "\xEF\xBF\xBD";
        break;
    }
}

// Valid UTF-8 in, escaped attribute text out.
void AppendEscapedUtf8(TOutBuffer& out, std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    for (; p < end; ++p) {
        if (NeedsCare(static_cast<unsigned char>(*p))) {
            out.append(run, size_t(p - run));
            AppendCared(out, static_cast<unsigned char>(*p));
            run = p + 1;
        }
    }
    out.append(run, size_t(end - run));
}

// Whether any of eight ASCII bytes needs care: below 0x20, or one of " & < >.
inline bool AnyCare(quint64 w)
{
    constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto zeroByte = [&](quint64 x) { return (x - ones) & ~x & highs; };
    const quint64 below20 = (w - ones * 0x20) & ~w & highs;
    return (below20 | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '&')) |
            zeroByte(w ^ (ones * '<')) | zeroByte(w ^ (ones * '>'))) != 0;
}

// A reference or U+FFFD for a byte that needs care, at `dst`; gives the end.
char* PutCared(char* dst, unsigned char c)
{
    const char* text;
    switch (c) {
    case '&':
        text = "&amp;";
        break;
    case '<':
        text = "&lt;";
        break;
    case '>':
        text = "&gt;";
        break;
    case '"':
        text = "&quot;";
        break;
    case '\t':
        text = "&#9;";
        break;
    case '\n':
        text = "&#10;";
        break;
    case '\r':
        text = "&#13;";
        break;
    default:
        text = "\xEF\xBF\xBD";
        break;
    }
    const size_t n = std::strlen(text);
    std::memcpy(dst, text, n);
    return dst + n;
}

// Checks and escapes in one pass, straight into the buffer; false (with nothing added) when the
// bytes are no UTF-8. Texts from the database are mostly Chinese: three-byte sequences that need
// no range check beyond their continuation bytes go the short way.
bool AppendEscapedCheckedUtf8(TOutBuffer& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // No byte grows beyond six ("&quot;"); eight spare bytes let ASCII go by words.
    char* const start = out.Room(text.size() * 6 + 8);
    char* dst = start;
    while (p < end) {
        if (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ull) == 0 && !AnyCare(w)) {
                std::memcpy(dst, p, 8);
                dst += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            if (NeedsCare(b)) {
                if (b == 0)
                    return false;
                dst = PutCared(dst, b);
            } else {
                *dst++ = char(b);
            }
            ++p;
            continue;
        }
        // EF BF BE and EF BF BF (U+FFFE, U+FFFF) are well-formed UTF-8 but no XML characters.
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80 && (b != 0xEF || p[1] != 0xBF || p[2] < 0xBE)) {
            std::memcpy(dst, p, 3);
            dst += 3;
            p += 3;
            continue;
        }
        char32_t cp;
        const int n = pxlmtext::Utf8Sequence(p, end, cp);
        if (n == 0)
            return false;
        if (cp == 0xFFFE || cp == 0xFFFF) {
            std::memcpy(dst, "\xEF\xBF\xBD", 3);
            dst += 3;
            p += n;
            continue;
        }
        std::memcpy(dst, p, size_t(n));
        dst += n;
        p += n;
    }
    out.Advance(size_t(dst - start));
    return true;
}

// "yyyy-MM-dd" with a real calendar day (years from 1000, so the text is the canonical one).
bool IsDateText(std::string_view t)
{
    int y, m, d;
    if (!(t.size() >= 10 && t[4] == '-' && t[7] == '-' && ParseDigits(t.data(), 4, y) &&
          y >= 1000 && ParseDigits(t.data() + 5, 2, m) && ParseDigits(t.data() + 8, 2, d) &&
          m >= 1 && m <= 12 && d >= 1))
        return false;
    // Checked here rather than through QDate: this runs for every date cell of an answer.
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "HH:mm:ss" at pos. Every date-time cell of an answer asks, so the eight bytes are checked as
// one word: the six digits and the two colons at once, then the hour, minute and second ranges.
bool IsTimeText(std::string_view t, size_t pos)
{
    if (t.size() < pos + 8)
        return false;
    const quint64 w = qFromLittleEndian<quint64>(t.data() + pos); // byte i in bits 8i..8i+7
    constexpr quint64 colons = 0x00003A00003A0000ull; // bytes 2 and 5
    constexpr quint64 digitBytes = 0xFFFF00FFFF00FFFFull;
    constexpr quint64 highs = 0xF0F0F0F0F0F0F0F0ull & digitBytes;
    constexpr quint64 threes = 0x3030303030303030ull & digitBytes;
    constexpr quint64 sixes = 0x0606060606060606ull & digitBytes;
    const quint64 digits = w & digitBytes;
    // A digit byte is 0x30..0x39: its high nibble 3, and still 3 after adding 6 (no byte carries:
    // each is at most 0x3F once the first test holds).
    if ((w & ~digitBytes) != colons || (digits & highs) != threes ||
        ((digits + sixes) & highs) != threes)
        return false;
    const auto byte = [w](int i) { return int((w >> (8 * i)) & 0x0F); };
    return byte(0) * 10 + byte(1) < 24 && byte(3) < 6 && byte(6) < 6;
}

// UTF-16 in, escaped UTF-8 out; lone surrogates, U+FFFE and U+FFFF become U+FFFD.
void AppendEscapedUtf16(TOutBuffer& out, QStringView text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    out.reserve(out.size() + size_t(text.size()) * 3);
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            if (NeedsCare(static_cast<unsigned char>(c)))
                AppendCared(out, static_cast<unsigned char>(c));
            else
                out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

struct TWriteField
{
    std::string Name;
    TFieldType Type = TFieldType::String;
    int Scale = 0;
    std::string Prefix; // ` name="`, written before every value of the field
    // The prefix padded to a fixed size when it fits, so that writing it is one short copy.
    char Padded[32] = {};
    bool Fits = false;
    // The last short UTF-8 text of the field and its attribute as written: the texts of a column
    // repeat from row to row (the account set's name, the maker, the step), and a repeat is then
    // one comparison and one copy instead of a check and escape of every byte.
    std::string LastIn, LastOut;
    bool HasLast = false;
    // The last date text found valid ("yyyy-MM-dd"): the runs of one day share it.
    char LastDate[10] = {};
    bool HasLastDate = false;
};

} // namespace

struct TXmlRowWriter::TImpl
{
    TOutBuffer Out;
    TAnswerSink* Sink = nullptr;
    std::vector<TWriteField> Fields;
    bool Started = false;
    bool InRow = false;
    int Next = 0;  // index of the field the next Add* writes
    int Count = 0; // Fields.size(), kept: asked for at every value
    int Rows = 0;

    void Start()
    {
        if (Started)
            return;
        Started = true;
        Out += "<Data>\n<Fields>\n";
        for (const TWriteField& f : Fields) {
            Out += "<F n=\"";
            AppendEscapedUtf8(Out, f.Name);
            Out += "\" t=\"";
            Out += FieldTypeName(f.Type);
            if (f.Type == TFieldType::Decimal) {
                Out += "\" s=\"";
                Out += std::to_string(f.Scale);
            }
            Out += "\"/>\n";
        }
        Out += "</Fields>\n<Rows>\n";
    }

    // Starts the attribute of the next field and gives it, or null when the row is full.
    const TWriteField* Begin()
    {
        if (!InRow || Next >= Count)
            return nullptr;
        const TWriteField& f = Fields[size_t(Next++)];
        if (f.Fits) {
            std::memcpy(Out.Room(sizeof f.Padded), f.Padded, sizeof f.Padded);
            Out.Advance(f.Prefix.size());
        } else {
            Out += f.Prefix;
        }
        return &f;
    }
    // Starts the attribute of field `f` (the next one) with room for `valueMax` bytes of value
    // and its closing quote: one check of the room and one short copy per cell. Gives where the
    // value goes; Close ends it.
    Q_ALWAYS_INLINE char* Open(const TWriteField& f, size_t valueMax)
    {
        ++Next;
        char* d = Out.Room(sizeof f.Padded + valueMax + 1);
        if (f.Fits) {
            std::memcpy(d, f.Padded, sizeof f.Padded);
            Out.Advance(f.Prefix.size());
            return d + f.Prefix.size();
        }
        Out += f.Prefix;
        return Out.Room(valueMax + 1);
    }
    // Skips the field (a null is no attribute).
    void Skip()
    {
        if (InRow && Next < Count)
            ++Next;
    }
    Q_ALWAYS_INLINE TWriteField* Peek() { return InRow && Next < Count ? &Fields[size_t(Next)] : nullptr; }
    void Chars(const char* p, size_t n)
    {
        Out.append(p, n);
        Out += '"';
    }
    // Values are formatted straight into the buffer, the closing quote after them.
    void Close(char* at, char* end)
    {
        *end = '"';
        Out.Advance(size_t(end - at) + 1);
    }
    void Int(qint64 v)
    {
        char* d = Out.Room(32);
        Close(d, std::to_chars(d, d + 24, v).ptr);
    }
    void Float(double v)
    {
        char* d = Out.Room(40);
        Close(d, std::to_chars(d, d + 32, v).ptr);
    }
    void Decimal(qint64 scaled, int scale)
    {
        char* d = Out.Room(48);
        Close(d, d + RecordsetValues::DecimalToChars(scaled, scale, d));
    }
    void Date(qint32 jd)
    {
        char* d = Out.Room(16);
        Close(d, d + QmXmlFormat::FormatDate(jd, d));
    }
    void DateTime(qint64 ms)
    {
        char* d = Out.Room(32);
        Close(d, d + QmXmlFormat::FormatDateTime(ms, d));
    }
};

TXmlRowWriter::TXmlRowWriter(qsizetype reserveBytes) : TXmlRowWriter(nullptr, reserveBytes) {}

TXmlRowWriter::TXmlRowWriter(TAnswerSink* sink, qsizetype reserveBytes) : FImpl(new TImpl)
{
    FImpl->Sink = sink;
    // With a sink the buffer holds one piece at a time.
    if (sink)
        reserveBytes = kSinkPieceBytes + 64 * 1024;
    if (reserveBytes > 0)
        FImpl->Out.reserve(size_t(reserveBytes));
}

TXmlRowWriter::~TXmlRowWriter() = default;

int TXmlRowWriter::AddField(const QString& name, TFieldType type, int scale)
{
    if (FImpl->Started || scale < 0 || scale > MaxDecimalScale)
        return -1;
    const QByteArray utf8 = name.toUtf8();
    const std::string_view view(utf8.constData(), size_t(utf8.size()));
    if (!QmXmlFormat::IsXmlName(view) || !QmXmlFormat::IsValidUtf8(view.data(), view.size()))
        return -1;
    for (const TWriteField& f : FImpl->Fields) {
        if (QString::fromStdString(f.Name).compare(name, Qt::CaseInsensitive) == 0)
            return -1;
    }
    TWriteField field;
    field.Name = std::string(view);
    field.Type = type;
    field.Scale = type == TFieldType::Decimal ? scale : 0;
    field.Prefix = ' ' + field.Name + "=\"";
    field.Fits = field.Prefix.size() <= sizeof field.Padded;
    if (field.Fits)
        std::memcpy(field.Padded, field.Prefix.data(), field.Prefix.size());
    FImpl->Fields.push_back(std::move(field));
    FImpl->Count = int(FImpl->Fields.size());
    return FImpl->Count - 1;
}

int TXmlRowWriter::FieldCount() const
{
    return int(FImpl->Fields.size());
}

void TXmlRowWriter::BeginRow()
{
    FImpl->Start();
    if (FImpl->InRow)
        EndRow();
    FImpl->Out += "<R";
    FImpl->InRow = true;
    FImpl->Next = 0;
}

void TXmlRowWriter::AddNull()
{
    FImpl->Skip();
}

void TXmlRowWriter::AddInt(qint64 value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type == TFieldType::Integer) { // the common case, the short way
        char* d = FImpl->Open(*f, 24);
        FImpl->Close(d, std::to_chars(d, d + 24, value).ptr);
        return;
    }
    switch (f->Type) {
    case TFieldType::Integer:
        FImpl->Begin();
        FImpl->Int(value);
        return;
    case TFieldType::Float:
        FImpl->Begin();
        FImpl->Float(double(value));
        return;
    case TFieldType::Decimal: {
        const qint64 factor = Pow10(f->Scale);
        if (value > std::numeric_limits<qint64>::max() / factor ||
            value < std::numeric_limits<qint64>::min() / factor)
            break;
        FImpl->Begin();
        FImpl->Decimal(value * factor, f->Scale);
        return;
    }
    case TFieldType::Boolean:
        FImpl->Begin();
        FImpl->Chars(value ? "1" : "0", 1);
        return;
    case TFieldType::String:
        FImpl->Begin();
        FImpl->Int(value);
        return;
    case TFieldType::Date:
    case TFieldType::DateTime:
        break;
    }
    FImpl->Skip();
}

void TXmlRowWriter::AddFloat(double value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    switch (f->Type) {
    case TFieldType::Float:
    case TFieldType::String:
        FImpl->Begin();
        FImpl->Float(value);
        return;
    case TFieldType::Decimal:
        AddDecimal(value);
        return;
    case TFieldType::Integer:
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
            FImpl->Begin();
            FImpl->Int(qint64(value));
            return;
        }
        break;
    case TFieldType::Date:
    case TFieldType::DateTime:
    case TFieldType::Boolean:
        break;
    }
    FImpl->Skip();
}

void TXmlRowWriter::AddDecimalRaw(qint64 scaled)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type != TFieldType::Decimal) {
        FImpl->Skip();
        return;
    }
    FImpl->Begin();
    FImpl->Decimal(scaled, f->Scale);
}

void TXmlRowWriter::AddDecimal(double value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    const double scaled = std::round(value * double(Pow10(f->Scale)));
    if (f->Type != TFieldType::Decimal || !std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
        if (f->Type == TFieldType::Float)
            AddFloat(value);
        else
            FImpl->Skip();
        return;
    }
    FImpl->Begin();
    FImpl->Decimal(qint64(scaled), f->Scale);
}

void TXmlRowWriter::AddDecimalText(std::string_view text)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    qint64 scaled = 0;
    if (f->Type != TFieldType::Decimal || !RecordsetValues::ParseDecimal(text, f->Scale, scaled)) {
        FImpl->Skip();
        return;
    }
    FImpl->Begin();
    FImpl->Decimal(scaled, f->Scale);
}

void TXmlRowWriter::AddText(QStringView value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type != TFieldType::String) {
        AddValue(value.toString());
        return;
    }
    FImpl->Begin();
    AppendEscapedUtf16(FImpl->Out, value);
    FImpl->Out += '"';
}

void TXmlRowWriter::AddTextUtf8(std::string_view utf8)
{
    TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type != TFieldType::String) {
        AddValue(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        return;
    }
    TWriteField& last = *f;
    if (last.HasLast && utf8.size() == last.LastIn.size() &&
        std::memcmp(utf8.data(), last.LastIn.data(), utf8.size()) == 0) {
        FImpl->Out.append(last.LastOut.data(), last.LastOut.size());
        ++FImpl->Next;
        return;
    }
    // Bytes that are no UTF-8 would make the whole answer unreadable: repair them on the way.
    const size_t mark = FImpl->Out.size();
    FImpl->Begin();
    if (!AppendEscapedCheckedUtf8(FImpl->Out, utf8)) {
        FImpl->Out.resize(mark);
        --FImpl->Next;
        AddText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        return;
    }
    FImpl->Out += '"';
    constexpr size_t kShortText = 96;
    last.HasLast = utf8.size() <= kShortText;
    if (last.HasLast) {
        last.LastIn.assign(utf8.data(), utf8.size());
        last.LastOut.assign(FImpl->Out.data() + mark, FImpl->Out.size() - mark);
    }
}

void TXmlRowWriter::AddDateText(std::string_view text)
{
    TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type == TFieldType::DateTime) {
        AddDateTimeText(text);
        return;
    }
    if (f->Type == TFieldType::Date && text.size() == 10 && f->HasLastDate &&
        std::memcmp(text.data(), f->LastDate, 10) == 0) {
        char* d = FImpl->Open(*f, 10);
        std::memcpy(d, text.data(), 10);
        FImpl->Close(d, d + 10);
        return;
    }
    if (f->Type == TFieldType::Date && IsDateText(text) &&
        (text.size() == 10 || (text.size() >= 19 && IsTimeText(text, 11)))) {
        std::memcpy(f->LastDate, text.data(), 10);
        f->HasLastDate = true;
        char* d = FImpl->Open(*f, 10);
        std::memcpy(d, text.data(), 10);
        FImpl->Close(d, d + 10);
        return;
    }
    FImpl->Skip();
}

void TXmlRowWriter::AddDateTimeText(std::string_view text)
{
    TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type != TFieldType::DateTime) {
        AddDateText(text);
        return;
    }
    const bool sameDay = f->HasLastDate && text.size() >= 10 &&
                         std::memcmp(text.data(), f->LastDate, 10) == 0 &&
                         (text.size() == 10 || text[10] == ' ' || text[10] == 'T');
    if (sameDay || IsDateText(text)) {
        std::memcpy(f->LastDate, text.data(), 10);
        f->HasLastDate = true;
        if (text.size() == 10) {
            FImpl->Begin();
            FImpl->Out.append(text.data(), 10);
            FImpl->Chars("T00:00:00", 9);
            return;
        }
        if ((text[10] == ' ' || text[10] == 'T') && IsTimeText(text, 11)) {
            int ms = 0;
            if (text.size() == 19 ||
                (text.size() == 23 && text[19] == '.' && ParseDigits(text.data() + 20, 3, ms))) {
                char* d = FImpl->Open(*f, 23);
                std::memcpy(d, text.data(), 10);
                d[10] = 'T';
                if (ms)
                    std::memcpy(d + 11, text.data() + 11, 12);
                else
                    std::memcpy(d + 11, text.data() + 11, 8);
                FImpl->Close(d, d + (ms ? 23 : 19));
                return;
            }
        }
    }
    // Any other spelling (zones, fewer digits): through the date-time routines, or null.
    AddDateTime(QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                      Qt::ISODateWithMs));
}

void TXmlRowWriter::AddDate(QDate value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (!value.isValid() || (f->Type != TFieldType::Date && f->Type != TFieldType::DateTime)) {
        FImpl->Skip();
        return;
    }
    FImpl->Begin();
    if (f->Type == TFieldType::Date)
        FImpl->Date(qint32(value.toJulianDay()));
    else
        FImpl->DateTime(RecordsetValues::DateTimeToMs(QDateTime(value, QTime(0, 0))));
}

void TXmlRowWriter::AddDateTime(const QDateTime& value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (!value.isValid() || (f->Type != TFieldType::Date && f->Type != TFieldType::DateTime)) {
        FImpl->Skip();
        return;
    }
    FImpl->Begin();
    if (f->Type == TFieldType::Date)
        FImpl->Date(qint32(value.date().toJulianDay()));
    else
        FImpl->DateTime(RecordsetValues::DateTimeToMs(value));
}

void TXmlRowWriter::AddDateDay(qint32 julianDay)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type == TFieldType::Date) {
        FImpl->Begin();
        FImpl->Date(julianDay);
    } else if (f->Type == TFieldType::DateTime) {
        FImpl->Begin();
        FImpl->DateTime((qint64(julianDay) - pxlmdate::kEpochJulianDay) * pxlmdate::kMsPerDay);
    } else {
        FImpl->Skip();
    }
}

void TXmlRowWriter::AddDateTimeMs(qint64 wallClockMs)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type == TFieldType::DateTime) {
        FImpl->Begin();
        FImpl->DateTime(wallClockMs);
    } else {
        FImpl->Skip();
    }
}

void TXmlRowWriter::AddBool(bool value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (f->Type == TFieldType::Boolean || f->Type == TFieldType::Integer) {
        FImpl->Begin();
        FImpl->Chars(value ? "1" : "0", 1);
        return;
    }
    FImpl->Skip();
}

namespace {
// A record set's cell as the next value of the row, in the form its type is stored in.
void WriteCell(TXmlRowWriter& writer, const TRecordset& rs, int row, int col)
{
    if (rs.IsNullAt(row, col)) {
        writer.AddNull();
        return;
    }
    switch (rs.FieldType(col)) {
    case TFieldType::Integer:
        writer.AddInt(rs.IntAt(row, col));
        break;
    case TFieldType::Float:
        writer.AddFloat(rs.FloatAt(row, col));
        break;
    case TFieldType::Decimal:
        writer.AddDecimalRaw(rs.DecimalRawAt(row, col));
        break;
    case TFieldType::String:
        writer.AddText(rs.TextViewAt(row, col));
        break;
    case TFieldType::Date:
        writer.AddDateDay(rs.DateDayAt(row, col));
        break;
    case TFieldType::DateTime:
        writer.AddDateTimeMs(rs.DateTimeMsAt(row, col));
        break;
    case TFieldType::Boolean:
        writer.AddBool(rs.BoolAt(row, col));
        break;
    }
}
} // namespace

void TXmlRowWriter::AddValue(const QVariant& value)
{
    const TWriteField* f = FImpl->Peek();
    if (!f)
        return;
    if (value.isNull()) {
        FImpl->Skip();
        return;
    }
    // The record set's conversions decide what a value means for a column type.
    TRecordsetBuilder one;
    one.AddField(QStringLiteral("v"), f->Type, f->Scale);
    one.AppendRow();
    if (!one.SetValue(0, value)) {
        FImpl->Skip();
        return;
    }
    WriteCell(*this, *one.Finish(), 0, 0);
}

void TXmlRowWriter::EndRow()
{
    if (!FImpl->InRow)
        return;
    FImpl->Out += "/>\n";
    FImpl->InRow = false;
    ++FImpl->Rows;
    if (FImpl->Sink && FImpl->Out.size() >= size_t(kSinkPieceBytes)) {
        FImpl->Sink->Write(FImpl->Out.data(), qsizetype(FImpl->Out.size()));
        FImpl->Out.clear();
    }
}

qsizetype TXmlRowWriter::Mark() const
{
    return qsizetype(FImpl->Out.size());
}

std::string TXmlRowWriter::WrittenSince(qsizetype mark) const
{
    const size_t at = std::min(size_t(std::max<qsizetype>(mark, 0)), FImpl->Out.size());
    return std::string(FImpl->Out.data() + at, FImpl->Out.size() - at);
}

void TXmlRowWriter::AddWritten(std::string_view attributes, int fields)
{
    if (!FImpl->InRow || fields < 0 || FImpl->Next + fields > FImpl->Count)
        return;
    FImpl->Out.append(attributes.data(), attributes.size());
    FImpl->Next += fields;
}

int TXmlRowWriter::RowCount() const
{
    return FImpl->Rows;
}

QByteArray TXmlRowWriter::Finish()
{
    EndRow();
    FImpl->Start();
    FImpl->Out += "</Rows>\n</Data>\n";
    TAnswerSink* sink = FImpl->Sink;
    QByteArray result;
    if (sink)
        sink->Write(FImpl->Out.data(), qsizetype(FImpl->Out.size()));
    else
        result = FImpl->Out.Take();
    FImpl.reset(new TImpl);
    FImpl->Sink = sink;
    return result;
}

QByteArray RecordSetToXml(const TRecordset& rs)
{
    TXmlRowWriter writer(qsizetype(rs.RecordCount()) * 16 * (rs.FieldCount() + 1) + 256);
    const int fields = rs.FieldCount();
    for (int c = 0; c < fields; ++c)
        writer.AddField(rs.FieldName(c), rs.FieldType(c), rs.FieldScale(c));
    const int count = rs.RecordCount();
    for (int p = 1; p <= count; ++p) {
        const int row = rs.RowAt(p);
        writer.BeginRow();
        for (int c = 0; c < fields; ++c)
            WriteCell(writer, rs, row, c);
        writer.EndRow();
    }
    return writer.Finish();
}
