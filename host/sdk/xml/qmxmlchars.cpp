// Which characters an answer may carry, for the writers and for the server's checks of what it
// is asked to store.
#include "qmxml.h"

namespace QmXmlFormat {

qsizetype FirstNonXmlChar(QStringView text, char32_t* code)
{
    const char16_t* begin = text.utf16();
    const char16_t* end = begin + text.size();
    for (const char16_t* p = begin; p < end; ++p) {
        const char16_t c = *p;
        // Most text is CJK or ASCII above U+001F: one comparison each.
        if (c >= 0x20 && c < 0xD800)
            continue;
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            ++p;
            continue; // a pair: U+10000..U+10FFFF, all allowed
        }
        if (IsXmlChar(cp))
            continue;
        if (code)
            *code = cp;
        return qsizetype(p - begin);
    }
    return -1;
}

QString XmlSafeText(const QString& text)
{
    qsizetype at = FirstNonXmlChar(text);
    if (at < 0)
        return text;
    QString out = text;
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    while (at >= 0) {
        d[at] = 0xFFFD;
        const qsizetype next = FirstNonXmlChar(QStringView(out).sliced(at + 1));
        at = next < 0 ? -1 : at + 1 + next;
    }
    return out;
}

QString CodePointName(char32_t code)
{
    return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace QmXmlFormat
