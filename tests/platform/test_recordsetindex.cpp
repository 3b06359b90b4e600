// The key index of a record set: keys whose hashes share a slot's tag, duplicate keys, many keys
// at once in and out of the list's order, rows added in place, and the slot layout at every table
// size up to the largest a record set can need.
#include "hashspread.h"
#include "recordset.h"
#include "recordsetdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

using RecordsetInternal::THashIndex;

// The inverse of HashSpread (each step of it is invertible), so that keys can be made whose
// spread hashes are chosen.
quint64 InverseOfOdd(quint64 a)
{
    quint64 x = a; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}
quint64 UnSpread(quint64 h)
{
    h ^= h >> 33;
    h *= InverseOfOdd(0xc4ceb9fe1a85ec53ull);
    h ^= h >> 33;
    h *= InverseOfOdd(0xff51afd7ed558ccdull);
    h ^= h >> 33;
    return h;
}

// The integer key of a one-column index whose spread hash is `spread`: the index hashes an
// integer cell as its value, mixed with the seed of an empty key.
qint64 KeyWithSpread(quint64 spread)
{
    return qint64(UnSpread(spread) - 0x9e3779b97f4a7c15ull);
}

using TKeys = std::vector<std::optional<qint64>>; // nullopt: a null cell

std::shared_ptr<TRecordset> Rows(const TKeys& keys)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int n = b.AddField("L_N", TFieldType::Integer);
    for (size_t i = 0; i < keys.size(); ++i) {
        b.AppendRow();
        if (keys[i])
            b.SetInt(id, *keys[i]);
        b.SetInt(n, qint64(i));
    }
    return b.Finish();
}

QVariant Key(const std::optional<qint64>& key)
{
    return key ? QVariant(qlonglong(*key)) : QVariant();
}

// What a locate must give, read from the view and the rows one by one: per key its view
// positions in order and its storage rows.
struct TScan
{
    std::map<std::optional<qint64>, std::vector<int>> Positions, Rows;

    explicit TScan(const TRecordset& rs)
    {
        auto key = [&](int row) {
            return rs.IsNullAt(row, 0) ? std::nullopt : std::optional<qint64>(rs.IntAt(row, 0));
        };
        for (int p = 1; p <= rs.RecordCount(); ++p)
            Positions[key(rs.RowAt(p))].push_back(p);
        for (int row = 0; row < rs.StorageRowCount(); ++row)
            Rows[key(row)].push_back(row);
    }
    // The n-th position of a key in the view (0-based), 0 when it has fewer.
    int Position(const std::optional<qint64>& key, size_t nth = 0) const
    {
        const auto it = Positions.find(key);
        return it == Positions.end() || it->second.size() <= nth ? 0 : it->second[nth];
    }
    std::vector<int> RowsOf(const std::optional<qint64>& key) const
    {
        const auto it = Rows.find(key);
        return it == Rows.end() ? std::vector<int>() : it->second;
    }
};

bool Distinct(const TKeys& keys)
{
    std::set<qint64> seen;
    for (const auto& key : keys)
        if (key && !seen.insert(*key).second)
            return false;
    return true;
}

// Every way of finding each key gives what reading the view gives: LocateEach over the keys in
// the order given (with null keys finding nothing, and, for distinct keys, matched in turn
// before any index is built), Locate from the start (the first ones reading the view, the
// others through the index) and after its first position, FindRows, and LocateEach again.
void ExpectFoundAsScanned(const TRecordset& rs, const TKeys& keys)
{
    const TScan scan(rs);
    const TRecordsetLocator locator(rs, {0}, false);
    QVariantList values;
    for (const auto& key : keys)
        values << Key(key);
    const int n = int(values.size());
    std::vector<int> each(size_t(n), -1), noNulls(size_t(n), -1), inTurn(size_t(n), -1);
    const bool distinct = Distinct(keys);
    if (distinct)
        locator.LocateEach(values.constData(), n, inTurn.data(), true, true);
    for (qsizetype i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(locator.Locate(&values[i], 1), scan.Position(keys[size_t(i)]));
    }
    locator.LocateEach(values.constData(), n, each.data());
    locator.LocateEach(values.constData(), n, noNulls.data(), true);
    for (qsizetype i = 0; i < n; ++i) {
        const auto& key = keys[size_t(i)];
        SCOPED_TRACE(testing::Message() << "key " << (key ? std::to_string(*key) : "null"));
        const int first = scan.Position(key);
        ASSERT_EQ(each[size_t(i)], first);
        ASSERT_EQ(noNulls[size_t(i)], key ? first : 0);
        if (distinct) {
            ASSERT_EQ(inTurn[size_t(i)], key ? first : 0);
        }
        ASSERT_EQ(locator.Locate(&values[i], 1), first);
        if (first > 0) {
            ASSERT_EQ(locator.Locate(&values[i], 1, first + 1), scan.Position(key, 1));
        }
        ASSERT_EQ(locator.FindRows(&values[i], 1), scan.RowsOf(key));
    }
}

} // namespace

TEST(RecordsetIndex, KeysWhoseHashesShareHomeAndTagAreEachFound)
{
    // Six keys whose spread hashes agree in their low 32 bits: the same home slot and the same
    // tag at every table size, so that their chains lie side by side and only the cells tell
    // them apart. One of them comes three times, and a seventh such key is not in the list.
    constexpr quint64 Low = 0x2468ace1u;
    std::vector<qint64> twins;
    for (quint64 high = 1; high <= 7; ++high)
        twins.push_back(KeyWithSpread(high << 32 | Low));
    ASSERT_EQ(std::set<qint64>(twins.begin(), twins.end()).size(), twins.size());
    for (const qint64 twin : twins)
        ASSERT_EQ(quint32(HashSpread(quint64(twin) + 0x9e3779b97f4a7c15ull)), Low);
    TKeys keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back(1000 + i); // ordinary keys around them
    for (int t = 0; t < 6; ++t)
        keys.insert(keys.begin() + 5 * t + 1, twins[size_t(t)]);
    keys.push_back(twins[2]);
    keys.insert(keys.begin() + 3, twins[2]);
    const qint64 absent = twins[6];

    auto rs = Rows(keys);
    TKeys asked = keys;
    asked.push_back(absent);
    ExpectFoundAsScanned(*rs, asked);
    std::reverse(asked.begin(), asked.end());
    ExpectFoundAsScanned(*rs, asked);
    // In a sorted view the first of a key is the first in the view's order.
    ASSERT_TRUE(rs->SetSort("L_N DESC"));
    ExpectFoundAsScanned(*rs, asked);

    // Rows added in place go into the same chains, after the rows already there.
    auto more = Rows({twins[2], absent, twins[0], 77});
    TRecordsetPatch patch;
    patch.Source = more.get();
    patch.Appends = {0, 1, 2, 3};
    ASSERT_TRUE(rs->SetSort(QString()));
    const TRecordsetLocator warm(*rs, {0}, false); // the index exists before the patch
    const QVariant probe = Key(twins[0]);
    ASSERT_EQ(warm.Locate(&probe, 1), 2);
    rs->Patch(patch);
    ExpectFoundAsScanned(*rs, asked);
    EXPECT_EQ(rs->FindRows({0}, {Key(twins[2])}, false).size(), 4u);
    EXPECT_EQ(rs->FindRows({0}, {Key(absent)}, false), std::vector<int>{int(keys.size()) + 1});
}

// Lists the index must answer exactly, in the list's order, reversed and shuffled, whole and
// through a filter: each row's key is checked after the row before it, which is only right
// while no key comes twice. The keys asked are the list's own, or those of an older answer of
// the list (a selection found again in a fresh one), which a walk in order must fall back from
// where the rows moved.
struct TIndexCase
{
    const char* Name;
    TKeys Keys;
    const char* Filter = "";
    TKeys Asked = {}; // empty: the list's keys
    const char* Sort = "";
};

class RecordsetIndexLists : public testing::TestWithParam<TIndexCase>
{
};

TEST_P(RecordsetIndexLists, EveryKeyIsFoundWhereTheViewHasItFirst)
{
    const TIndexCase& c = GetParam();
    auto rs = Rows(c.Keys);
    if (*c.Filter) {
        ASSERT_TRUE(rs->SetFilter(QString::fromLatin1(c.Filter)));
    }
    if (*c.Sort) {
        ASSERT_TRUE(rs->SetSort(QString::fromLatin1(c.Sort)));
    }
    TKeys asked = c.Asked.empty() ? c.Keys : c.Asked;
    asked.push_back(-5); // in no row
    ExpectFoundAsScanned(*rs, asked);
    std::reverse(asked.begin(), asked.end());
    ExpectFoundAsScanned(*rs, asked);
    std::shuffle(asked.begin(), asked.end(), std::mt19937(7));
    ExpectFoundAsScanned(*rs, asked);
}

TKeys Ids(int n, int step = 1)
{
    TKeys keys;
    for (int i = 1; i <= n; ++i)
        keys.push_back(qint64(i) * step);
    return keys;
}

// One key in the middle of unique ids comes again at the end, so that every key before it would
// be found after the row before it while the repeated one must be found at its first row.
TKeys IdsWithALateTwin(int n)
{
    TKeys keys = Ids(n);
    keys.push_back(n / 2);
    return keys;
}

TKeys ManyOfFewKeys(int n)
{
    TKeys keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(i % 7 == 3 ? std::nullopt : std::optional<qint64>(i % 5));
    return keys;
}

TKeys IdsWithOneNull(int n)
{
    TKeys keys = Ids(n);
    keys[size_t(n / 3)] = std::nullopt;
    return keys;
}

// Ids 1..n with the one at `from` (0-based) moved to `to`.
TKeys IdsWithOneMoved(int n, int from, int to)
{
    TKeys keys = Ids(n);
    const auto id = keys[size_t(from)];
    keys.erase(keys.begin() + from);
    keys.insert(keys.begin() + to, id);
    return keys;
}

TKeys IdsWithoutEveryTenth(int n)
{
    TKeys keys;
    for (int i = 1; i <= n; ++i)
        if (i % 10 != 0)
            keys.push_back(i);
    return keys;
}

// Ids 1..n with a null where id `at` + 1 was, and a 0 (what a null cell stores) asked there.
TKeys IdsAskedWithAZeroForTheNull(int n, int at)
{
    TKeys keys = Ids(n);
    keys[size_t(at)] = 0;
    return keys;
}

TKeys IdsWithNewRowsFirst(int n)
{
    TKeys keys = {9001, 9002};
    const TKeys ids = Ids(n);
    keys.insert(keys.end(), ids.begin(), ids.end());
    return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RecordsetIndexLists,
    testing::Values(TIndexCase{"UniqueIds", Ids(3000)},
                    // Ids that share their low bits, which would crowd a table indexed by them.
                    TIndexCase{"IdsThatAreMultiplesOf1024", Ids(3000, 1024)},
                    TIndexCase{"UniqueIdsWithOneNull", IdsWithOneNull(3000)},
                    TIndexCase{"OneKeyTwice", IdsWithALateTwin(3000)},
                    TIndexCase{"ManyRowsOfFewKeysAndNulls", ManyOfFewKeys(3000)},
                    TIndexCase{"UniqueIdsThroughAFilter", Ids(3000), "L_N > 1000 AND L_N < 2500"},
                    TIndexCase{"OneKeyTwiceThroughAFilter", IdsWithALateTwin(3000), "L_N <> 5"},
                    // Fresh answers for a selection of every id of the old one.
                    TIndexCase{"OneRowMovedToTheEnd", IdsWithOneMoved(3000, 1200, 2999), "",
                               Ids(3000)},
                    TIndexCase{"OneRowMovedToTheFront", IdsWithOneMoved(3000, 1200, 0), "",
                               Ids(3000)},
                    TIndexCase{"OneRowMovedALittleBack", IdsWithOneMoved(3000, 1200, 1190), "",
                               Ids(3000)},
                    TIndexCase{"EveryTenthRowGone", IdsWithoutEveryTenth(3000), "", Ids(3000)},
                    TIndexCase{"NewRowsFirst", IdsWithNewRowsFirst(3000), "", Ids(3000)},
                    TIndexCase{"ANullWhereARowWas", IdsWithOneNull(3000), "",
                               IdsAskedWithAZeroForTheNull(3000, 1000)},
                    TIndexCase{"AKeyTwiceInTheListOnceAsked", IdsWithALateTwin(3000), "",
                               Ids(3000)},
                    TIndexCase{"EveryTenthRowGoneThroughAFilter", IdsWithoutEveryTenth(3000),
                               "L_N > 100", Ids(3000)},
                    TIndexCase{"AFewIdsFromTheMiddle", Ids(3000), "", {1500, 1501, 1502, 7}},
                    // Sorted views asked in storage order (a select-all's order).
                    TIndexCase{"Sorted", Ids(3000), "", Ids(3000), "L_N DESC"},
                    TIndexCase{"SortedWithEveryTenthRowGone", IdsWithoutEveryTenth(3000), "",
                               Ids(3000), "L_N DESC"},
                    // The twin comes last in storage and first in the view.
                    TIndexCase{"SortedWithAKeyTwice", IdsWithALateTwin(3000), "", Ids(3000),
                               "L_N DESC"},
                    TIndexCase{"SortedWithANull", IdsWithOneNull(3000), "",
                               IdsAskedWithAZeroForTheNull(3000, 1000), "L_N DESC"},
                    TIndexCase{"SortedThroughAFilter", Ids(3000), "L_N > 100", Ids(3000),
                               "L_N DESC"}),
    [](const testing::TestParamInfo<TIndexCase>& info) { return std::string(info.param.Name); });

TEST(RecordsetIndex, LocateEachFindsTheSelectionOfAFreshAnswerWithRowsGoneOrMoved)
{
    // A selection of every id of the old answer, re-found in a new one that lacks every tenth
    // id and has a run of ids moved to the front.
    TKeys fresh;
    for (int i = 4001; i <= 4100; ++i)
        fresh.push_back(i);
    for (int i = 1; i <= 5000; ++i)
        if (i % 10 != 0 && (i <= 4000 || i > 4100))
            fresh.push_back(i);
    auto rs = Rows(fresh);
    ExpectFoundAsScanned(*rs, Ids(5000));
}

TEST(RecordsetIndex, KeysInTurnOfOtherTypesAreFoundAsLocateFindsThem)
{
    // Ints and qlonglongs are matched in turn; a text, a double or a Boolean among them may equal
    // a row the walk passed, and the index answers instead. A null key finds nothing.
    auto rs = Rows(Ids(300));
    const QVariantList keys = {QVariant(1),           QVariant(qlonglong(2)), QVariant(3.0),
                               QVariant(QString("4")), QVariant(),             QVariant(qlonglong(6)),
                               QVariant(QString("2")), QVariant(true),         QVariant(qlonglong(9))};
    const TRecordsetLocator locator(*rs, {0}, false);
    std::vector<int> positions(size_t(keys.size()), -1);
    locator.LocateEach(keys.constData(), int(keys.size()), positions.data(), true, true);
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 0, 6, 2, 1, 9}));
}

TEST(RecordsetIndex, TheFirstLocatesAfterAChangeReadTheViewAndFindWhatTheIndexFinds)
{
    // A null cell stores 0, which a key of 0 must not find; through a sort, from a position, a
    // null key, then more locates than the scans may take, which go through the index.
    auto rs = Rows({5, 0, std::nullopt, 7, 5, 8});
    ASSERT_TRUE(rs->SetSort("L_N DESC")); // the view: 8, 5, 7, null, 0, 5
    const TRecordsetLocator locator(*rs, {0}, false);
    const QVariant zero(qlonglong(0)), five(5), null, absent(qlonglong(4));
    EXPECT_EQ(locator.Locate(&zero, 1), 5);
    EXPECT_EQ(rs->Data().BuiltIndex({0}, false), nullptr) << "the first locate read the view";
    EXPECT_EQ(locator.Locate(&five, 1, 3), 6);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(locator.Locate(&null, 1), 4);
        EXPECT_EQ(locator.Locate(&absent, 1), 0);
        EXPECT_EQ(locator.Locate(&five, 1), 2);
    }
    EXPECT_NE(rs->Data().BuiltIndex({0}, false), nullptr) << "many locates end on the index";
}

TEST(RecordsetIndex, SlotsHoldTheirRowAndTagAtEveryTableSize)
{
    // A table of 2^bits slots holds at most 2^(bits - 1) rows; the largest record set (2^31 - 1
    // rows) needs 2^32 slots, whose slots have no bits left for a tag.
    for (int bits = 4; bits <= 32; ++bits) {
        SCOPED_TRACE(bits);
        const std::size_t mask = (std::size_t(1) << bits) - 1;
        const qint32 last = qint32(std::min<quint64>(quint64(1) << (bits - 1), 0x7fffffff) - 1);
        for (const quint64 spread : {0ull, ~0ull, 0x5555555555555555ull, 0xa0000000fffffff0ull}) {
            const quint32 tag = THashIndex::TagOf(spread, mask);
            for (const qint32 row : {0, last / 2, last}) {
                const quint32 slot = THashIndex::MakeSlot(tag, row);
                ASSERT_NE(slot, 0u) << "an occupied slot reads as empty";
                EXPECT_EQ(THashIndex::SlotRow(slot, mask), row);
                EXPECT_TRUE(THashIndex::SlotTagged(slot, mask, tag));
                if (bits < 32) {
                    // A hash that differs in the lowest tag bit is passed without a read.
                    const quint32 other = THashIndex::TagOf(spread ^ (quint64(1) << bits), mask);
                    EXPECT_FALSE(THashIndex::SlotTagged(slot, mask, other));
                } else {
                    EXPECT_EQ(tag, 0u);
                }
            }
        }
    }
}
