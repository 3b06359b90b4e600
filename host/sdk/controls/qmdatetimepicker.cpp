/*
 * A date edit that starts at today's date, set before changed() is connected.
 */
#include "qmdatetimepicker.h"

#include <QCalendarWidget>

TqmfDateTimePicker::TqmfDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QString::fromLatin1(ShortFormat));
    setDate(QDate::currentDate());
    // Qt returns a calendar only once the popup is enabled, so setCalendarPopup has to come first.
    if (QCalendarWidget* calendar = calendarWidget()) {
        calendar->setGridVisible(true);
        calendar->setFirstDayOfWeek(Qt::Monday);
    }
    connect(this, &QDateEdit::dateChanged, this, [this](QDate) { emit changed(); });
}

TqmfDateTimePicker::~TqmfDateTimePicker() = default;

void TqmfDateTimePicker::SetDate(const QDate& value)
{
    if (value.isValid())
        setDate(value);
}
