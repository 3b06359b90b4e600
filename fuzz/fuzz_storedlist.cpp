// Stored lists over any text: splitting, sorting ids and cutting them into chunks. Sorting keeps
// every entry (it only reorders), chunks join back to the sorted list, and ids that are all
// integers come out in numeric order.
#include "accountsetids.h"
#include "fuzzsupport.h"
#include "userdefaultstore.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const QStringList entries = SplitStoredList(text);
    for (const QString& e : entries)
        FUZZ_CHECK(!e.contains(u','));
    (void)JoinStoredValues(entries);

    QStringList sorted;
    if (!SortIds(text, sorted)) {
        FUZZ_CHECK(entries.isEmpty());
        return 0;
    }
    if (sorted.isEmpty())
        return 0;
    QStringList a = entries, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    FUZZ_CHECK(a == b);

    bool allIntegers = !sorted.isEmpty();
    // Strictly digits after an optional sign: QString::toLongLong stops at a NUL and would take
    // "1\0x" for 1.
    for (const QString& e : sorted) {
        bool ok = false;
        e.toLongLong(&ok);
        for (qsizetype i = 0; ok && i < e.size(); ++i)
            ok = (e[i] >= u'0' && e[i] <= u'9') || (i == 0 && (e[i] == u'-' || e[i] == u'+'));
        allIntegers = allIntegers && ok;
    }
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        FUZZ_CHECK(CompareIds(sorted[i], sorted[i]) == 0);
        if (allIntegers && i > 0 && sorted[i - 1].toLongLong() > sorted[i].toLongLong()) {
            for (const QString& e : sorted)
                std::fprintf(stderr, "[%s] ", qPrintable(e.toUtf8().toHex()));
            std::fprintf(stderr, "\n");
            FUZZ_CHECK(false);
        }
    }

    QStringList chunks = sorted;
    FUZZ_CHECK(ChunkIds(chunks));
    FUZZ_CHECK(chunks.size() == (sorted.size() + kIdsPerChunk - 1) / kIdsPerChunk);
    FUZZ_CHECK(chunks.join(u',') == sorted.join(u','));
    return 0;
}
