#pragma once
// One UTF-8 sequence of two to four bytes, as every reader of outside text checks it (answers,
// record-set cells, the text the XML writer is handed): well-formed sequences only, so no
// overlong forms, no UTF-16 surrogates, nothing above U+10FFFF and no sequence cut off by the end.
// ASCII bytes are the callers' own fast path and never reach this.
#include <cstddef>

namespace pxlmtext {

// The length of the sequence whose lead byte (0x80 or above) is at `p`, with its code point in
// `cp`; 0 when the bytes from `p` to `end` do not start a well-formed sequence.
inline int Utf8Sequence(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b = *p;
    int n;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 3;
        cp = b & 0x07;
    } else {
        return 0; // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    if (end - p <= n)
        return 0;
    for (int k = 1; k <= n; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    const bool overlong = (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return n + 1;
}

} // namespace pxlmtext
