// The detail's chart from an answer of PXLM_rundurations, without a server: the duration of each
// day's run as the list would show it, the detail's own run on its day, and one bar for every
// day however far apart the days lie.
#include "rundetaildialog.h"
#include "rundurations.h"
#include "runlistfields.h"
#include "runstatelook.h"

#include "qmxml.h"
#include "recordset.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QStackedBarSeries>
#include <gtest/gtest.h>

namespace {

struct TDay
{
    QDate Day;
    qint64 Run;
    int State;
    const char* Start;
    const char* Last; // nullptr: none
};

std::shared_ptr<TRecordset> Answer(const QList<TDay>& days)
{
    TXmlRowWriter w;
    w.AddField(runfields::kBusinessDate, TFieldType::Date);
    w.AddField(runfields::kId, TFieldType::Integer);
    w.AddField(runfields::kState, TFieldType::Integer);
    w.AddField(runfields::kStarted, TFieldType::DateTime);
    w.AddField(runfields::kLastExecuted, TFieldType::DateTime);
    w.AddField(runfields::kCount, TFieldType::Integer);
    for (const TDay& d : days) {
        w.BeginRow();
        w.AddDate(d.Day);
        w.AddInt(d.Run);
        w.AddInt(d.State);
        w.AddDateTimeText(d.Start);
        if (d.Last)
            w.AddDateTimeText(d.Last);
        else
            w.AddNull();
        w.AddInt(1);
        w.EndRow();
    }
    std::shared_ptr<TRecordset> rs;
    EXPECT_TRUE(XmlToRecordSet(w.Finish(), rs));
    return rs;
}

TEST(RunDurationPoints, EachDaysDurationIsTheListsAndTheDetailsOwnRunStandsOnItsDay)
{
    const QDateTime now(QDate(2026, 6, 30), QTime(19, 0));
    const auto rs = Answer({
        {QDate(2026, 6, 25), 1, 1, "2026-06-25T18:00:00", "2026-06-25T18:10:00"},
        {QDate(2026, 6, 26), 2, 2, "2026-06-26T18:00:00", "2026-06-26T18:05:30"},
        // 疑似中断 stops at its last report; 超时 and running go on to now.
        {QDate(2026, 6, 27), 3, 3, "2026-06-27T18:00:00", "2026-06-27T18:01:00"},
        {QDate(2026, 6, 28), 4, 4, "2026-06-30T18:00:00", "2026-06-30T18:01:00"},
        {QDate(2026, 6, 29), 5, 0, "2026-06-30T18:30:00", "2026-06-30T18:31:00"},
        // The day's latest run is 7; the detail is about 6, an earlier run of that day.
        {QDate(2026, 6, 30), 7, 1, "2026-06-30T18:00:00", "2026-06-30T18:02:00"},
    });
    ASSERT_TRUE(rs);
    TRunDurationPoint current;
    current.Day = QDate(2026, 6, 30);
    current.Run = 6;
    current.State = 2;
    current.Seconds = 95;
    const QList<TRunDurationPoint> points = rundurations::Points(*rs, current, now);
    ASSERT_EQ(points.size(), 6);
    const struct
    {
        qint64 run;
        int state;
        qint64 seconds;
        bool current;
    } expected[] = {{1, 1, 600, false},  {2, 2, 330, false},  {3, 3, 60, false},
                    {4, 4, 3600, false}, {5, 0, 1800, false}, {6, 2, 95, true}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(points[i].Run, expected[i].run) << i;
        EXPECT_EQ(points[i].State, expected[i].state) << i;
        EXPECT_EQ(points[i].Seconds, expected[i].seconds) << i;
        EXPECT_EQ(points[i].Current, expected[i].current) << i;
    }
    // Against the median of the days that succeeded (one: 600 s).
    EXPECT_EQ(rundurations::Summary(points),
              QStringLiteral("本次 0:01:35，近 6 个业务日里成功做账的 1 天的中位数 0:10:00"));
}

TEST(RunDetailChart, EveryDayHasItsOwnBarWhenTheDaysSpanYears)
{
    // A run on the first of each month: the same month and day come back every year.
    QList<TRunDurationPoint> points;
    for (int i = 0; i < 60; ++i) {
        TRunDurationPoint p;
        p.Day = QDate(2022, 1, 1).addMonths(i);
        p.Run = i + 1;
        p.State = 1;
        p.Seconds = 60 * (i + 1);
        p.Current = i == 59;
        points << p;
    }
    TRunDetailDialog dialog;
    dialog.SetDurations(points);
    QChart* chart = dialog.DurationChartView()->chart();
    ASSERT_EQ(chart->series().size(), 1);
    auto* bars = qobject_cast<QStackedBarSeries*>(chart->series().first());
    ASSERT_NE(bars, nullptr);
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->count(), 60);
    for (QBarSet* set : bars->barSets())
        EXPECT_EQ(set->count(), 60) << set->label().toStdString();
    // Nothing answered: the chart says so and holds no bars.
    dialog.SetDurations({});
    EXPECT_TRUE(dialog.DurationChartView()->chart()->series().isEmpty());
}

} // namespace
