/*
 * Builds the step timeline of one run: Fetch gets the reports from the server and hands them to
 * Text, which does the rest without the server. Text walks storage rows, so a sort or filter on
 * the record set does not change the result, and it takes the last stored row as the one that
 * tells whether the run has ended.
 */
#include "runsteptimeline.h"

#include "columnspec.h"
#include "dbgridcolumn.h"
#include "qmservice.h"
#include "qmxml.h"
#include "recordset.h"

#include <QStringList>

namespace runsteptimeline {

QString Text(const TRecordset& steps, const QDateTime& now)
{
    const int stepCol = steps.FieldIndex("vc_step"), timeCol = steps.FieldIndex("d_time"),
              stateCol = steps.FieldIndex("l_zt");
    const int n = steps.StorageRowCount();
    if (stepCol < 0 || timeCol < 0 || stateCol < 0 || n == 0)
        return QStringLiteral("执行过程：没有记录的步骤");
    // The end report (state 1 or 2) closes the last step; a run without one still runs.
    const bool ended = steps.IntAt(n - 1, stateCol) != 0;
    const bool failed = ended && steps.IntAt(n - 1, stateCol) == 2;
    // Three reports with states 0, 0, 2 give n = 3 and lastStep = 1: rows 0 and 1 are steps, row 2
    // only supplies the closing line. A lone end report gives -1, so the loop is skipped.
    const int lastStep = ended ? n - 2 : n - 1;
    QStringList lines{QStringLiteral("执行过程：")};
    for (int row = 0; row <= lastStep; ++row) {
        const QDateTime start = steps.DateTimeAt(row, timeCol);
        const QDateTime end = row + 1 < n ? steps.DateTimeAt(row + 1, timeCol) : now;
        // A start later than its end counts as zero seconds.
        QString line = QStringLiteral("%1. %2  开始 %3  耗时 %4")
                           .arg(row + 1)
                           .arg(steps.DisplayTextAt(row, stepCol),
                                start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                TColumnEh::FormatDuration(std::max<qint64>(0, start.secsTo(end))));
        if (!ended && row == lastStep)
            line += QStringLiteral("（进行中）");
        if (failed && row == lastStep)
            line += QStringLiteral("  ✗ 失败于此步");
        lines << line;
    }
    if (ended)
        lines << QStringLiteral("%1 %2  %3")
                     .arg(failed ? QStringLiteral("执行失败") : QStringLiteral("执行成功"),
                          steps.DateTimeAt(n - 1, timeCol)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          steps.DisplayTextAt(n - 1, stepCol));
    return lines.join(u'\n');
}

QString Fetch(qint64 run, const QDateTime& now, QString* error)
{
    TXMLOperator op;
    op.SetElement(QStringLiteral("RunID"), QString::number(run));
    std::shared_ptr<TRecordset> rs;
    QString message;
    // A negative result and a missing record set both count as failure.
    if (BussinessMethod(QStringLiteral("PXLM_runsteps"), op.XML(), rs, message) < 0 || !rs) {
        if (error)
            *error = message;
        return {};
    }
    return Text(*rs, now);
}

} // namespace runsteptimeline
