#pragma once
// String, date and variant routines of the host.
//
// Date text: the system has one date text format, "yyyy-MM-dd" (kQmDateFormat), used in
// parameter strings, stored settings and answers alike; date-times add " HH:mm:ss".
//
// Floating dates: the host platform carries date-times as a double, the number of days since
// 1899-12-30 with the time of day as the fraction (0.25 = 06:00). For days before 1899-12-30 the
// whole part counts backwards and the fraction is still the time of day (-1.25 = 1899-12-29
// 06:00). Conversions work in local time with millisecond precision.
#include "qmhost_global.h"

#include <QDate>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariant>

inline constexpr QLatin1StringView kQmDateFormat{"yyyy-MM-dd"};
inline constexpr QLatin1StringView kQmDateTimeFormat{"yyyy-MM-dd HH:mm:ss"};

// `a` when `cond` holds, else `b`.
QMHOST_EXPORT QVariant IIF(bool cond, const QVariant& a, const QVariant& b);

// Splits at every occurrence of `separator`, keeping empty items ("a,,b" gives "a", "", "b";
// "a," gives "a", ""). An empty text gives an empty list; an empty separator gives the text as the
// only item. Items are not trimmed.
QMHOST_EXPORT QStringList StrToArray(const QString& text, const QString& separator);

// "yyyy-MM-dd"; an invalid date gives an empty text. A date-time gives its date.
QMHOST_EXPORT QString qmDateToStr(const QDate& date);
QMHOST_EXPORT QString qmDateToStr(const QDateTime& dateTime);

// Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss" (both with optional ".zzz")
// and "yyyyMMdd", blanks around the text ignored, as local time. Anything else, or a date that
// does not exist, gives `defaultValue`.
QMHOST_EXPORT QDateTime qmStrToDateTime(const QString& text, const QDateTime& defaultValue);

// Floating dates (see above). An invalid date-time gives 0; a value out of range or not a number
// gives an invalid date-time.
QMHOST_EXPORT double qmDateTimeToFloat(const QDateTime& dateTime);
QMHOST_EXPORT QDateTime qmFloatToDateTime(double value);
