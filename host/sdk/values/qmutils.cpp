/*
 * Converts between dates, text and floating dates, with two small helpers for values and lists.
 * Unusable input raises no error but gives an empty text, the caller's default, 0 or an invalid
 * QDateTime. A floating date holds the day in its whole part and the time of day in the size of
 * its fraction; both directions must keep to that layout, or dates before day 0 no longer survive
 * the round trip.
 */
#include "qmutils.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace {
// 1899-12-30, day 0 of floating dates.
constexpr qint64 kFloatEpochJulianDay = 2415019;
constexpr qint64 kMsPerDay = 86400000;
} // namespace

// Both values are evaluated before the call, so neither may rely on cond being true or false.
QVariant IIF(bool cond, const QVariant& a, const QVariant& b)
{
    return cond ? a : b;
}

QStringList StrToArray(const QString& text, const QString& separator)
{
    if (text.isEmpty())
        return {};
    if (separator.isEmpty())
        return {text};
    // Empty parts are kept so that positions hold: split at ",", "a,,b" gives three parts and "a,"
    // gives two.
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString qmDateToStr(const QDate& date)
{
    return date.isValid() ? date.toString(kQmDateFormat) : QString();
}

QString qmDateToStr(const QDateTime& dateTime)
{
    return dateTime.isValid() ? qmDateToStr(dateTime.date()) : QString();
}

QDateTime qmStrToDateTime(const QString& text, const QDateTime& defaultValue)
{
    // Exact digit counts: Qt's own parser would also take "2024-1-5".
    static const QRegularExpression dashed(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?)?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    const QString t = text.trimmed();
    QRegularExpressionMatch m = dashed.match(t);
    if (!m.hasMatch())
        m = compact.match(t);
    if (!m.hasMatch())
        return defaultValue;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return defaultValue;
    QTime time(0, 0);
    if (m.lastCapturedIndex() >= 4 && m.capturedLength(4) > 0) {
        // Digits are filled up on the right, as a decimal fraction needs: ".5" becomes 500 ms and
        // ".05" becomes 50 ms.
        const int ms = m.capturedLength(7) > 0 ? m.captured(7).leftJustified(3, u'0').toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        if (!time.isValid())
            return defaultValue;
    }
    const QDateTime result(date, time);
    return result.isValid() ? result : defaultValue;
}

double qmDateTimeToFloat(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0;
    const QDateTime local = dateTime.toLocalTime();
    // 1900-01-01 18:00 is day 2 and gives 2.75; 1899-12-29 06:00 is day -1 and gives -1.25.
    const double days = double(local.date().toJulianDay() - kFloatEpochJulianDay);
    const double fraction = double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before day 0 the whole part counts backwards while the fraction stays the time of day.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime qmFloatToDateTime(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return {};
    // Cutting towards zero matches that layout: -1.25 gives day -1 and a quarter of a day, 06:00,
    // where rounding down would give day -2.
    double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * double(kMsPerDay));
    // 1.9999999999 comes to 86400000 ms, which is no valid QTime; it becomes day 2 at 00:00.
    if (ms >= kMsPerDay) { // rounding reached midnight of the following day
        ms -= kMsPerDay;
        whole += 1;
    }
    // -0.5 is 1899-12-30 12:00, like 0.5: the sign only moves the day when the day is not 0.
    const QDate date = QDate::fromJulianDay(kFloatEpochJulianDay + qint64(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}
