// TVariantList: indexes stay right through deletes, numbers meet across types.
#include "qmvariantlist.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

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
