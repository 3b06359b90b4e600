#pragma once
// Calendar dates as Julian day numbers, the way QDate counts them (proleptic Gregorian), for the
// code that reads and writes dates without a QDate per value: answers, the record set, the find
// engine. One algorithm both ways (days from and to a civil date, counted in 400-year eras so that
// it holds before year 1 as well) and the day that date-times count from.
#include <QtGlobal>

namespace pxlmdate {

// Julian day of 1970-01-01: date-times are wall-clock milliseconds from the start of that day.
inline constexpr qint64 kEpochJulianDay = 2440588;
inline constexpr qint64 kMsPerDay = 86400000;

// Julian day of year `y` (0 is the year before 1), month `m` (1-12), day `d`; the caller has
// checked the date.
constexpr qint64 JulianDayFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kEpochJulianDay;
}

// Year (0 is the year before 1), month and day of a Julian day.
constexpr void CivilFromJulianDay(qint64 julianDay, qint64& y, int& m, int& d)
{
    const qint64 z = julianDay - kEpochJulianDay + 719468; // days from 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

static_assert(JulianDayFromCivil(1970, 1, 1) == kEpochJulianDay);
static_assert(JulianDayFromCivil(2000, 3, 1) == 2451605);
static_assert(JulianDayFromCivil(1, 1, 1) == 1721426);

} // namespace pxlmdate
