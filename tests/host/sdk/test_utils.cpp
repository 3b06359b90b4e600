// String, date and floating-date routines.
#include "qmutils.h"

#include <gtest/gtest.h>

TEST(Utils, IIF)
{
    // The two arguments differ in type, so the result is compared as a QVariant holding the chosen
    // one.
    EXPECT_EQ(IIF(true, 1, QStringLiteral("b")), QVariant(1));
    EXPECT_EQ(IIF(false, 1, QStringLiteral("b")), QVariant(QStringLiteral("b")));
}

TEST(Utils, StrToArraySplitsKeepingEmptyItems)
{
    struct Case
    {
        QString text, sep;
        QStringList expected;
    };
    // Splitting neither trims nor drops: "a,,b," gives four items, the last one empty for the
    // trailing separator. A separator of two characters is matched as a whole.
    const Case cases[] = {
        {QStringLiteral("1,2,3"), QStringLiteral(","), {"1", "2", "3"}},
        {QStringLiteral("a,,b,"), QStringLiteral(","), {"a", "", "b", ""}},
        {QStringLiteral(" a , b"), QStringLiteral(","), {" a ", " b"}},
        {QStringLiteral("a||b"), QStringLiteral("||"), {"a", "b"}},
        {QStringLiteral(""), QStringLiteral(","), {}},
        {QStringLiteral("abc"), QStringLiteral(""), {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToArray(c.text, c.sep), c.expected) << qPrintable(c.text);
}

TEST(Utils, DateTextsReadAndWritten)
{
    EXPECT_EQ(qmDateToStr(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(qmDateToStr(QDateTime(QDate(2024, 12, 31), QTime(23, 59))),
              QStringLiteral("2024-12-31"));
    EXPECT_EQ(qmDateToStr(QDate()), QString());

    // Returned for any text that is refused. No accepted case below equals it, so a wrong refusal
    // shows.
    const QDateTime def(QDate(2000, 1, 1), QTime(0, 0));
    struct Case
    {
        const char* text;
        QDateTime expected;
    };
    // Blanks around the text are dropped, but months and days need two digits, a time needs its
    // seconds, and the form without dashes takes no time. 2024 has a 29 February, 2023 has none.
    const Case cases[] = {
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {" 2024-03-05 ", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-03-05 13:14:15", QDateTime(QDate(2024, 3, 5), QTime(13, 14, 15))},
        {"2024-03-05T13:14:15", QDateTime(QDate(2024, 3, 5), QTime(13, 14, 15))},
        {"2024-03-05T13:14:15.250", QDateTime(QDate(2024, 3, 5), QTime(13, 14, 15, 250))},
        {"20240305", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2023-02-29", def},
        {"2024-3-5", def},
        {"2024/03/05", def},
        {"2024-0305", def},
        {"20240305 10:00:00", def},
        {"2024-03-05 25:00:00", def},
        {"2024-03-05 10:00", def},
        {"", def},
        {"yesterday", def},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qmStrToDateTime(QString::fromUtf8(c.text), def), c.expected) << c.text;
}

TEST(Utils, FloatingDates)
{
    struct Case
    {
        double value;
        QDateTime dateTime;
    };
    // Whole days count from 1899-12-30 and the fraction is the time of day. The sign applies to
    // the days only: -1.25 is one day back, then a quarter of a day forward, 06:00 on the 29th.
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {1.0, QDateTime(QDate(1899, 12, 31), QTime(0, 0))},
        {2.75, QDateTime(QDate(1900, 1, 1), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {45356.5, QDateTime(QDate(2024, 3, 5), QTime(12, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmFloatToDateTime(c.value), c.dateTime) << c.value;
        EXPECT_DOUBLE_EQ(qmDateTimeToFloat(c.dateTime), c.value) << c.value;
    }
    // Milliseconds survive the round trip; a value a hair below midnight rounds into the next day.
    const QDateTime ms(QDate(2024, 3, 5), QTime(9, 30, 15, 123));
    EXPECT_EQ(qmFloatToDateTime(qmDateTimeToFloat(ms)), ms);
    // 1e-10 of a day is under 9 microseconds, so rounding to milliseconds must carry into the
    // date; cutting off would give 23:59:59.999 of the day before.
    EXPECT_EQ(qmFloatToDateTime(45356.0 - 1e-10), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_FALSE(qmFloatToDateTime(std::nan("")).isValid());
    // An invalid date-time shares 0.0 with midnight of 1899-12-30, so it doesn't come back as
    // invalid.
    EXPECT_EQ(qmDateTimeToFloat(QDateTime()), 0.0);
}
