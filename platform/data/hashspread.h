#pragma once
// Spreads a 64-bit hash over all its bits: the finaliser of MurmurHash3. Open-addressing tables
// keyed by patterned integers (ids that are multiples of 1,024, say, or values that serve as
// their own hash) would otherwise crowd into a few runs of slots.
#include <QtGlobal>

inline quint64 HashSpread(quint64 h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}
