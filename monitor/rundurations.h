#pragma once
// How long an account set's runs took over its recent business days, as the detail's chart shows
// them: one point per day (PXLM_rundurations answers the day's latest run), the run's duration
// from its start to its last report, or to now while it still runs (超时 too; 疑似中断 stops at
// its last report, as in the list). No widgets.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

class TRecordset;

struct TRunDurationPoint
{
    QDate Day;
    qint64 Run = 0;
    int State = 0;        // as shown: 0 running, 1 succeeded, 2 failed, 3 疑似中断, 4 超时
    qint64 Seconds = 0;   // 0 for a run without a start
    bool Current = false; // the run the detail is about
};

namespace rundurations {
// The points of an answer of PXLM_rundurations in date order; `now` is the server's clock, for
// runs still going. The detail's own run (`current`, as the list shows it) stands on its day
// even where a later run of that day is the day's latest.
QList<TRunDurationPoint> Points(const TRecordset& days, const TRunDurationPoint& current,
                                const QDateTime& now);
// The answer from the server for the account set's days up to `date`; false with *error when it
// cannot be read.
bool Fetch(qint64 accountSet, const QDate& date, std::shared_ptr<TRecordset>& days, QString* error);
// "本次 0:25:10，近 59 个业务日成功做账的中位数 0:12:00": how this run compares; empty without
// another succeeded day.
QString Summary(const QList<TRunDurationPoint>& points);
} // namespace rundurations
