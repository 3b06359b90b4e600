#include "runreporttitle.h"

#include "qmreptitle.h"
#include "qmutils.h"

namespace runreporttitle {

QStringList Lines(const TRunReportFilters& filters)
{
    const qsizetype count = filters.Names.size();
    QStringList names;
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

    QString range = QStringLiteral("业务日期：%1 ～ %2　做账方式：%3")
                        .arg(qmDateToStr(filters.Begin), qmDateToStr(filters.End), filters.Method);
    if (!filters.State.isEmpty())
        range += QStringLiteral("　状态：%1").arg(filters.State);
    return {sets, range};
}

} // namespace runreporttitle
