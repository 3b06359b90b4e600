// TVariantList: indexes stay right through deletes, numbers meet across types.
#include "qmvariantlist.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>
#include <limits>

TEST(VariantList, EqualityOfNumbersTextsAndArrays)
{
    TVariantList list;
    list.Add(42);
    list.Add(QStringLiteral("Abc"));
    list.Add(QVariantList{1, QStringLiteral("x")});
    list.Add(2.5);
    list.Add(QVariant());
    list.Add(QStringLiteral(""));

    struct Case
    {
        QVariant value;
        int index;
    };
    const Case cases[] = {
        {42, 0},
        {qint64(42), 0},
        {42.0, 0},
        {42u, 0},
        {QStringLiteral("42"), -1}, // a text is never a number
        {QStringLiteral("Abc"), 1},
        {QStringLiteral("abc"), -1},
        {QStringLiteral("Abc "), -1},
        {QVariantList{1.0, QStringLiteral("x")}, 2},
        {QVariantList{QStringLiteral("x"), 1}, -1},
        {QVariantList{1}, -1},
        {2.5, 3},
        {2.4, -1},
        {QVariant(), 4},
        {QStringLiteral(""), 5},
        {43, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.IndexOf(c.value), c.index) << qPrintable(c.value.toString());
}

TEST(VariantList, DeleteGetAndClear)
{
    TVariantList list;
    for (int i = 0; i < 5; ++i)
        list.Add(i * 10);
    list.Add(20); // a duplicate: IndexOf gives the first
    EXPECT_EQ(list.IndexOf(20), 2);
    EXPECT_TRUE(list.Delete(2));
    EXPECT_EQ(list.IndexOf(20), 4);
    EXPECT_EQ(list.IndexOf(30), 2);
    EXPECT_EQ(list.Get(2), QVariant(30));
    EXPECT_FALSE(list.Delete(5));
    EXPECT_FALSE(list.Delete(-1));
    EXPECT_EQ(list.Count(), 5);
    EXPECT_FALSE(list.Get(5).isValid());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOf(30), -1);
    EXPECT_EQ(list.Add(7), 0);
    EXPECT_EQ(list.IndexOf(7), 0);
}

// A hundred thousand ids, deleted from the front, the back and at random, with adds in between;
// every answer checked against a plain list.
TEST(VariantList, LargeListAgreesWithAPlainScanThroughDeletes)
{
    TVariantList list;
    QList<qint64> plain;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        // Mixed kinds of the same numbers, as ids arrive from different record sets.
        const QVariant v = i % 3 == 0   ? QVariant(i)
                           : i % 3 == 1 ? QVariant(qint64(i))
                                        : QVariant(double(i));
        list.Add(v);
        plain.append(i);
    }
    QRandomGenerator rng(7);
    auto check = [&](qint64 id) { ASSERT_EQ(list.IndexOf(QVariant(id)), plain.indexOf(id)) << id; };
    for (int round = 0; round < 3000; ++round) {
        switch (round % 4) {
        case 0:
            list.Delete(0);
            plain.removeFirst();
            break;
        case 1: {
            const int at = int(rng.bounded(plain.size()));
            list.Delete(at);
            plain.removeAt(at);
            break;
        }
        case 2:
            list.Delete(list.Count() - 1);
            plain.removeLast();
            break;
        default: {
            const qint64 id = n + round;
            list.Add(double(id));
            plain.append(id);
            break;
        }
        }
        check(plain[int(rng.bounded(plain.size()))]);
        check(plain.first());
        check(round); // often deleted by now
    }
    ASSERT_EQ(list.Count(), plain.size());
    for (int i = 0; i < plain.size(); i += 997)
        ASSERT_EQ(list.Get(i).toLongLong(), plain[i]);

    // Delete everything from the front (renumbering happens on the way).
    while (list.Count() > 1) {
        list.Delete(0);
        plain.removeFirst();
        if (plain.size() % 5000 == 0)
            check(plain[plain.size() / 2]);
    }
    check(plain.first());
}

// Kinds that meet or stay apart: numbers across types, Booleans, NaN, texts, null and the rest.
TEST(VariantList, KindsOfKeysMeetAsKeyOfSays)
{
    const QVariant values[] = {
        1,
        1.0,
        qint64(1),
        1u,
        QStringLiteral("1"),
        true,
        0,
        -0.0,
        false,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<quint64>::max(),
        1e19,
        2.5,
        QVariant(),
        QString(),
        QStringLiteral(""),
        QDate(2024, 3, 1),
        QStringLiteral("2024-03-01"),
        QVariantList{1, QStringLiteral("a")},
        QStringList{QStringLiteral("1"), QStringLiteral("a")},
        QVariantList{QStringLiteral("1"), QStringLiteral("a")},
    };
    for (const QVariant& a : values) {
        TVariantList list;
        list.Add(QStringLiteral("other"));
        list.Add(a);
        for (const QVariant& b : values) {
            const bool equal = TVariantList::KeyOf(a) == TVariantList::KeyOf(b);
            EXPECT_EQ(list.IndexOf(b), equal ? 1 : -1)
                << qPrintable(a.typeName() + QStringLiteral(" ") + a.toString()) << " / "
                << qPrintable(b.typeName() + QStringLiteral(" ") + b.toString());
        }
    }
    // The rules themselves, as the comparisons above take them from KeyOf.
    auto same = [](const QVariant& a, const QVariant& b) {
        return TVariantList::KeyOf(a) == TVariantList::KeyOf(b);
    };
    EXPECT_TRUE(same(1, 1.0));
    EXPECT_TRUE(same(0, -0.0));
    EXPECT_FALSE(same(1, QStringLiteral("1")));
    EXPECT_FALSE(same(1, true));
    EXPECT_TRUE(
        same(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(same(QString(), QStringLiteral("")));
    EXPECT_FALSE(same(QVariant(), QStringLiteral("")));
    EXPECT_FALSE(same(QDate(2024, 3, 1), QStringLiteral("2024-03-01")));
    EXPECT_TRUE(same(QStringList{QStringLiteral("1")}, QVariantList{QStringLiteral("1")}));
}

// Random adds (single and runs), deletes (front, back, anywhere), retains, clears and lookups over
// a small pool of mixed values, so that equal values sit in the list many times; every answer
// checked against a plain scan by KeyOf.
TEST(VariantList, MixedKeysThroughInterleavedDeletesAgreeWithAPlainScan)
{
    QList<QVariant> pool;
    for (int i = 0; i < 40; ++i) {
        pool << i << double(i) << QString::number(i) << QStringLiteral("k%1").arg(i);
        pool << QVariantList{i, QString::number(i)};
    }
    pool << QVariant() << true << false << 2.5 << QDate(2024, 1, 2) << QString();
    auto plainIndexOf = [](const QList<QVariant>& plain, const QVariant& v) {
        const QByteArray key = TVariantList::KeyOf(v);
        for (int i = 0; i < plain.size(); ++i)
            if (TVariantList::KeyOf(plain[i]) == key)
                return i;
        return -1;
    };
    QRandomGenerator rng(11);
    TVariantList list;
    QList<QVariant> plain;
    for (int step = 0; step < 60000; ++step) {
        const quint32 op = rng.bounded(100);
        if (op < 45 || plain.isEmpty()) {
            const QVariant v = pool[int(rng.bounded(pool.size()))];
            ASSERT_EQ(list.Add(v), plain.size());
            plain.append(v);
        } else if (op < 55) {
            list.Delete(0);
            plain.removeFirst();
        } else if (op < 65) {
            list.Delete(list.Count() - 1);
            plain.removeLast();
        } else if (op < 85) {
            const int at = int(rng.bounded(plain.size()));
            list.Delete(at);
            plain.removeAt(at);
        } else if (op < 90) {
            // A run added at once, as select-all and ranges add rows.
            QVariant run[40];
            const int n = int(rng.bounded(40)) + 1;
            for (int i = 0; i < n; ++i) {
                run[i] = pool[int(rng.bounded(pool.size()))];
                plain.append(run[i]);
            }
            list.AddRange(run, n);
        } else if (op < 92) {
            // Pruning keeps a random part of the list in its order.
            std::vector<char> keep(size_t(plain.size()));
            QList<QVariant> kept;
            for (int i = 0; i < plain.size(); ++i) {
                keep[size_t(i)] = rng.bounded(4) != 0;
                if (keep[size_t(i)])
                    kept.append(plain[i]);
            }
            list.Retain(keep);
            plain = kept;
        } else if (op == 92 && rng.bounded(20) == 0) {
            list.Clear();
            plain.clear();
        }
        ASSERT_EQ(list.Count(), plain.size());
        const QVariant probe = pool[int(rng.bounded(pool.size()))];
        ASSERT_EQ(list.IndexOf(probe), plainIndexOf(plain, probe))
            << step << " " << qPrintable(probe.toString());
        if (!plain.isEmpty()) {
            const int at = int(rng.bounded(plain.size()));
            ASSERT_EQ(TVariantList::KeyOf(list.Get(at)), TVariantList::KeyOf(plain[at])) << step;
        }
    }
}

// Filling after a reserve or a clear, and clearing a large table that holds few entries.
TEST(VariantList, ReserveAndClearKeepTheListRight)
{
    TVariantList list;
    list.Reserve(50000);
    for (int i = 0; i < 50000; ++i)
        list.Add(i * 1024); // patterned ids
    EXPECT_EQ(list.IndexOf(49999 * 1024), 49999);
    EXPECT_EQ(list.IndexOf(1023), -1);
    list.Clear();
    for (int i = 0; i < 100; ++i)
        list.Add(QStringLiteral("t%1").arg(i));
    list.Delete(10);
    list.Clear(); // few entries in the large table
    EXPECT_EQ(list.IndexOf(QStringLiteral("t50")), -1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(list.Add(i * 1024), i);
    for (int i = 0; i < 1000; i += 37)
        ASSERT_EQ(list.IndexOf(double(i * 1024)), i);
    EXPECT_EQ(list.IndexOf(QStringLiteral("t50")), -1);
    list.Retain(std::vector<char>(3, 0)); // flags of another count change nothing
    EXPECT_EQ(list.Count(), 1000);
}

// Distinct: false as soon as two entries are equal as IndexOf compares them, through every way
// in (Add, AddRange, growth of the table), and true again once the table is filled anew
// without the twin.
TEST(VariantList, DistinctSaysWhetherTwoEntriesAreEqual)
{
    struct Case
    {
        const char* name;
        QVariantList values;
        bool distinct;
    };
    QVariantList ids;
    for (int i = 1; i <= 300; ++i) // past the first growth of the table
        ids << QVariant(qint64(i));
    QVariantList idsAndALateTwin = ids;
    idsAndALateTwin << QVariant(150); // an int equal to the qint64 150
    const Case cases[] = {
        {"Empty", {}, true},
        {"UniqueIds", ids, true},
        {"AnIdAgainAsAnotherNumberType", idsAndALateTwin, false},
        {"AWholeDoubleAndItsInteger", {42, 42.0}, false},
        {"ATextAndTheNumberItSpells", {QStringLiteral("42"), 42}, true},
        {"TextsDifferingInCase", {QStringLiteral("a"), QStringLiteral("A")}, true},
        {"TheSameTextTwice", {QStringLiteral("a"), QStringLiteral("a")}, false},
        {"TwoNulls", {QVariant(), QVariant()}, false},
        {"TheSameArrayTwice", {QVariantList{1, 2}, QVariantList{1.0, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVariantList one, range;
        for (const QVariant& v : c.values)
            one.Add(v);
        range.AddRange(c.values.constData(), int(c.values.size()));
        EXPECT_EQ(one.Distinct(), c.distinct);
        EXPECT_EQ(range.Distinct(), c.distinct);
    }

    TVariantList list;
    list.AddRange(idsAndALateTwin.constData(), int(idsAndALateTwin.size()));
    ASSERT_FALSE(list.Distinct());
    // Retain without the twin (the last entry) fills the table anew.
    std::vector<char> keep(size_t(list.Count()), 1);
    keep.back() = 0;
    list.Retain(keep);
    EXPECT_TRUE(list.Distinct());
    list.Add(7);
    EXPECT_FALSE(list.Distinct());
    list.Clear();
    EXPECT_TRUE(list.Distinct());
}
