/*
 * Builds the two title lines of a run report from its filters: the account sets, then the dates
 * with method and state.
 */
#include "runreporttitle.h"

#include "qmreptitle.h"
#include "qmutils.h"

namespace runreporttitle {

QStringList Lines(const TRunReportFilters& filters)
{
    const qsizetype count = filters.Names.size();
    QStringList names;
    // Only the first kNames names are listed, each bounded in length, while the count shown below
    // stays that of all chosen sets.
    for (qsizetype i = 0; i < std::min<qsizetype>(count, kNames); ++i)
        names << RepBoundedText(filters.Names[i], kNameChars);
    QString sets;
    if (count == 0)
        sets = QStringLiteral("账套：未选择");
    else if (count == 1)
        sets = QStringLiteral("账套：%1").arg(names.first());
    else
        sets = QStringLiteral("账套（共 %1 个）：%2%3")
                   .arg(count)
                   .arg(names.join(QStringLiteral("、")),
                        count > kNames ? QStringLiteral(" 等") : QString());

    QString range;
    // Taken only when the shown range starts later than the chosen one. For the 1st to the 10th
    // shown from the 4th, the day numbers are 10 and 7, both ends included.
    if (filters.ShownBegin.isValid() && filters.Begin.isValid() &&
        filters.ShownBegin > filters.Begin)
        range = QStringLiteral("业务日期：%1 ～ %2（所选 %3 起共 %4 天，只列出最后 %5 天）")
                    .arg(qmDateToStr(filters.ShownBegin), qmDateToStr(filters.End),
                         qmDateToStr(filters.Begin))
                    .arg(filters.Begin.daysTo(filters.End) + 1)
                    .arg(filters.ShownBegin.daysTo(filters.End) + 1);
    else
        range = QStringLiteral("业务日期：%1 ～ %2")
                    .arg(qmDateToStr(filters.Begin), qmDateToStr(filters.End));
    range += QStringLiteral("　做账方式：%1").arg(filters.Method);
    if (!filters.State.isEmpty())
        range += QStringLiteral("　状态：%1").arg(filters.State);
    return {sets, range};
}

} // namespace runreporttitle
