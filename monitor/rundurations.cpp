/*
 * Turns the server's record set of an account set's days into duration points and compares one run
 * with the rest. Fetch brings the record set, Points makes one point per row, and Summary works
 * from those points, finding its run by the Current flag that Points sets.
 */
#include "rundurations.h"

#include "dbgridcolumn.h"
#include "qmservice.h"
#include "qmxml.h"
#include "recordset.h"
#include "runlistfields.h"

#include <algorithm>

namespace rundurations {

QList<TRunDurationPoint> Points(const TRecordset& days, const TRunDurationPoint& current,
                                const QDateTime& now)
{
    const int dayCol = days.FieldIndex(runfields::kBusinessDate),
              idCol = days.FieldIndex(runfields::kId),
              stateCol = days.FieldIndex(runfields::kState),
              startCol = days.FieldIndex(runfields::kStarted),
              lastCol = days.FieldIndex(runfields::kLastExecuted);
    QList<TRunDurationPoint> points;
    if (dayCol < 0 || idCol < 0 || stateCol < 0 || startCol < 0 || lastCol < 0)
        return points;
    const qint64 nowMs = RecordsetValues::DateTimeToMs(now);
    for (int row = 0; row < days.StorageRowCount(); ++row) {
        TRunDurationPoint p;
        p.Day = days.DateAt(row, dayCol);
        p.Run = days.IntAt(row, idCol);
        p.State = days.IsNullAt(row, stateCol) ? 0 : int(days.IntAt(row, stateCol));
        // The given run replaces the row of its day whole; when no row has that day it is not
        // added, and no point is marked.
        if (p.Day == current.Day) {
            p = current;
            p.Current = true;
        } else if (!days.IsNullAt(row, startCol)) {
            // A null state was read as 0 and so counts as running, measured to now.
            const bool running = p.State == 0 || p.State == 4;
            if (running || !days.IsNullAt(row, lastCol)) {
                const qint64 end = running ? nowMs : days.DateTimeMsAt(row, lastCol);
                // A start later than the end counts as zero, not as a negative duration.
                p.Seconds = std::max<qint64>(0, (end - days.DateTimeMsAt(row, startCol)) / 1000);
            }
        }
        points << p;
    }
    return points;
}

bool Fetch(qint64 accountSet, const QDate& date, std::shared_ptr<TRecordset>& days, QString* error)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("FundID"), QString::number(accountSet));
    op.SetElement(QStringLiteral("sYwrq"), date.toString(Qt::ISODate));
    QString message;
    // Dropped before the call, so that an earlier answer cannot pass for this one.
    days.reset();
    if (BussinessMethod(QStringLiteral("PXLM_rundurations"), op.XML(), days, message) < 0 ||
        !days) {
        if (error)
            *error = message;
        days.reset();
        return false;
    }
    return true;
}

QString Summary(const QList<TRunDurationPoint>& points)
{
    std::vector<qint64> succeeded;
    const TRunDurationPoint* current = nullptr;
    for (const TRunDurationPoint& p : points) {
        if (p.Current)
            current = &p;
        else if (p.State == 1)
            succeeded.push_back(p.Seconds);
    }
    if (!current || succeeded.empty())
        return {};
    std::sort(succeeded.begin(), succeeded.end());
    const size_t n = succeeded.size();
    // Of 600, 700, 800 and 1000 seconds the middle two give 750; an odd count takes the middle
    // value.
    const qint64 median = n % 2 ? succeeded[n / 2] : (succeeded[n / 2 - 1] + succeeded[n / 2]) / 2;
    // The second number counts all points, this run's among them; the third only the other
    // succeeded days.
    return QStringLiteral("本次 %1，近 %2 个业务日里成功做账的 %3 天的中位数 %4")
        .arg(TColumnEh::FormatDuration(current->Seconds))
        .arg(points.size())
        .arg(n)
        .arg(TColumnEh::FormatDuration(median));
}

} // namespace rundurations
