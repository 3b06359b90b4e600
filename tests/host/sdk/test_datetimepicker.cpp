// The date picker: date only, short format, change on code and on keys.
#include "qmdatetimepicker.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DateTimePicker, SetGetAndChange)
{
    TqmfDateTimePicker picker;
    EXPECT_TRUE(picker.calendarPopup());
    QSignalSpy spy(&picker, &TqmfDateTimePicker::changed);
    picker.SetDate(QDate(2024, 2, 29));
    EXPECT_EQ(picker.GetDate(), QDate(2024, 2, 29));
    EXPECT_EQ(picker.text(), "2024-02-29");
    EXPECT_EQ(spy.count(), 1);

    picker.SetDate(QDate()); // ignored
    EXPECT_EQ(picker.GetDate(), QDate(2024, 2, 29));
    picker.SetDate(QDate(2024, 2, 29)); // same date: no change
    EXPECT_EQ(spy.count(), 1);

    // The user steps the day with the arrow keys.
    picker.SetDate(QDate(2024, 3, 5));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(&picker, Qt::Key_Up);
    EXPECT_EQ(picker.GetDate(), QDate(2024, 3, 6));
    EXPECT_EQ(spy.count(), 3);
}

} // namespace
