#pragma once
// Decimal helpers of the fixed-format texts (dates, times, stored values) and of scaled decimals,
// kept here once for the record set, the XML routines and the server.
#include <QtGlobal>

#include <cstddef>

namespace pxlmtext {

// 10^n for the scales of decimal columns (0 to 18).
constexpr qint64 Pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// The value of exactly `n` ASCII digits at `p` (n at most 9); false when one is no digit.
constexpr bool ParseDigits(const char* p, std::size_t n, int& value)
{
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    value = v;
    return true;
}

} // namespace pxlmtext
