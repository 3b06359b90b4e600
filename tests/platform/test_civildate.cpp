// The one civil-date algorithm that answers, the record set and the find engine share agrees with
// QDate on every day, before year 1 and far past 9999 included.
#include "civildate.h"

#include <QDate>
#include <gtest/gtest.h>

TEST(CivilDate, EveryDayBothWaysAgreesWithQDate)
{
    const qint64 first = QDate(-6000, 1, 1).toJulianDay();
    const qint64 last = QDate(12000, 12, 31).toJulianDay();
    for (qint64 jd = first; jd <= last; ++jd) {
        const QDate date = QDate::fromJulianDay(jd);
        qint64 y;
        int m, d;
        pxlmdate::CivilFromJulianDay(jd, y, m, d);
        // QDate has no year 0: its year -1 is the year before 1, the algorithm's 0.
        const qint64 qy = date.year() < 0 ? date.year() + 1 : date.year();
        ASSERT_EQ(y, qy) << jd;
        ASSERT_EQ(m, date.month()) << jd;
        ASSERT_EQ(d, date.day()) << jd;
        ASSERT_EQ(pxlmdate::JulianDayFromCivil(y, m, d), jd) << jd;
    }
}

TEST(CivilDate, EpochIsTheFirstOfJanuary1970)
{
    EXPECT_EQ(QDate::fromJulianDay(pxlmdate::kEpochJulianDay), QDate(1970, 1, 1));
}
