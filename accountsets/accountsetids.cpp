/*
 * Sorts a stored id list and cuts it into comma-joined chunks. Each entry becomes a key holding
 * its text, its bytes and, where it reads as an integer, its number, so that the sort converts
 * nothing while comparing. CompareIds applies the same rule to a single pair.
 */
#include "accountsetids.h"

#include "userdefaultstore.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Decimal integer with an optional sign, as stored ids are written.
std::optional<qint64> ParseId(QStringView text)
{
    bool ok = false;
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    if (!(first.isDigit() || first == u'-' || first == u'+'))
        return std::nullopt;
    // Checking character by character refuses blanks that toLongLong would ignore, so "12 " is
    // compared as text.
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].unicode() < '0' || text[i].unicode() > '9')
            return std::nullopt;
    // A lone sign, or a number too large for 64 bits, fails here and is compared as text too.
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

struct TSortKey
{
    QString Text;
    QByteArray Utf8;
    std::optional<qint64> Number;
};

int CompareKeys(const TSortKey& a, const TSortKey& b)
{
    if (a.Text == b.Text)
        return 0;
    if (a.Number && b.Number)
        return *a.Number < *b.Number ? -1 : 1;
    const qsizetype n = std::min(a.Utf8.size(), b.Utf8.size());
    const int c = std::memcmp(a.Utf8.constData(), b.Utf8.constData(), size_t(n));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // The shared bytes are equal, so the shorter text comes first: "10a" before "10ab".
    return a.Utf8.size() < b.Utf8.size() ? -1 : 1;
}

TSortKey MakeKey(const QString& text)
{
    return {text, text.toUtf8(), ParseId(text)};
}

// Stable merge sort of indexes; it reads only inside its ranges whatever the comparison says.
void MergeSort(std::vector<int>& idx, const std::vector<TSortKey>& keys)
{
    std::vector<int> tmp(idx.size());
    // Runs of 1, 2, 4 and so on are merged pairwise. With 5 entries and width 1, the last run
    // starts at 4, `mid` and `hi` are both cut to 5, and the entry is just copied over.
    for (size_t width = 1; width < idx.size(); width *= 2) {
        for (size_t lo = 0; lo < idx.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, idx.size());
            const size_t hi = std::min(lo + 2 * width, idx.size());
            size_t i = lo, j = mid, k = lo;
            // The right entry goes first only when it compares lower, which keeps the left one
            // ahead otherwise and makes the sort stable.
            while (i < mid && j < hi)
                tmp[k++] = CompareKeys(keys[size_t(idx[j])], keys[size_t(idx[i])]) < 0 ? idx[j++]
                                                                                       : idx[i++];
            while (i < mid)
                tmp[k++] = idx[i++];
            while (j < hi)
                tmp[k++] = idx[j++];
        }
        idx.swap(tmp);
    }
}

} // namespace

int CompareIds(const QString& a, const QString& b)
{
    return CompareKeys(MakeKey(a), MakeKey(b));
}

bool SortIds(const QString& text, QStringList& out)
{
    if (text.isEmpty())
        return false;
    const QStringList entries = SplitStoredList(text);
    std::vector<TSortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (const QString& e : entries)
        keys.push_back(MakeKey(e));
    std::vector<int> idx(keys.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = int(i);
    MergeSort(idx, keys);
    QStringList sorted;
    sorted.reserve(entries.size());
    for (int i : idx)
        sorted << entries[i];
    out = sorted;
    return true;
}

bool ChunkIds(QStringList& list)
{
    if (list.isEmpty())
        return false;
    QStringList chunks;
    // Rounds up: 550 entries need one chunk, 551 need (551 + 549) / 550 = 2.
    chunks.reserve((list.size() + kIdsPerChunk - 1) / kIdsPerChunk);
    for (qsizetype from = 0; from < list.size(); from += kIdsPerChunk)
        chunks << list.mid(from, kIdsPerChunk).join(u',');
    list = chunks;
    return true;
}
