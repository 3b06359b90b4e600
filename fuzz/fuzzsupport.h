#pragma once
// What every fuzz target shares: turning the fuzzer's bytes into the text a parser receives, and
// a check that stops the run with a readable line (libFuzzer keeps the input that caused it).
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Bytes as text. Most input reaches us as UTF-8, so that is the usual reading; a first byte of
// 0xFF reads the rest as raw UTF-16 code units instead, so that lone surrogates and every code
// point reach the parsers too.
inline QString FuzzText(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        return QString(reinterpret_cast<const QChar*>(data + 1), qsizetype((size - 1) / 2));
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
