/*
 * Sends the picked runs to the server as one request and turns the counts it answers into a
 * message. AskAndTell is the full path: it enters the runs the list skipped, calls Request, then
 * shows either the failure or the text from AnswerText. Request adds to the counts it is given and
 * leaves them alone when it fails.
 */
#include "runrerun.h"

#include "qmmsgbox.h"
#include "qmservice.h"
#include "qmxml.h"
#include "recordset.h"

#include <QStringList>

namespace runrerun {

namespace {
const QString kCaption = QStringLiteral("重新做账");
} // namespace

bool MayAsk(int shownState)
{
    return shownState == 2 || shownState == 3;
}

bool Request(const QList<qint64>& runs, TCounts& counts, QString& message)
{
    if (runs.isEmpty())
        return true;
    QStringList ids;
    ids.reserve(runs.size());
    for (qint64 id : runs)
        ids << QString::number(id);
    TXMLOperator op;
    // Runs 5, 8 and 13 travel as the single element text "5,8,13".
    op.SetElement(QStringLiteral("RunID"), ids.join(u','));
    std::shared_ptr<TRecordset> rs;
    if (BussinessMethod(QStringLiteral("PXLM_RequestRerun"), op.XML(), rs, message) < 0)
        return false;
    // The answer must be exactly one row of counts; anything else is a failure with a message set
    // here.
    if (!rs || rs->StorageRowCount() != 1) {
        message = QStringLiteral("服务器没有给出重做请求的结果");
        return false;
    }
    // A missing column or a null counts as 0.
    const auto value = [&](const char* field) {
        const int col = rs->FieldIndex(field);
        return col < 0 || rs->IsNullAt(0, col) ? 0 : rs->IntAt(0, col);
    };
    // Added, not assigned: with 2 runs skipped by the list and 1 refused by the server as not
    // failed, NotFailed becomes 3.
    counts.Requested += value("l_requested");
    counts.Already += value("l_already");
    counts.Refused += value("l_refused");
    counts.NotFailed += value("l_notfailed");
    return true;
}

QString AnswerText(const TCounts& counts)
{
    QStringList lines;
    lines << (counts.Requested > 0
                  ? QStringLiteral("已请求重新做账 %1 个做账记录，引擎领取后重新做账。")
                        .arg(counts.Requested)
                  : QStringLiteral("没有新的重做请求。"));
    if (counts.Already > 0)
        lines << QStringLiteral("已有重做请求、未再请求：%1 个。").arg(counts.Already);
    if (counts.Refused > 0)
        lines << QStringLiteral("没有账套的修改权限、已跳过：%1 个。").arg(counts.Refused);
    if (counts.NotFailed > 0)
        lines << QStringLiteral("不是执行失败或疑似中断、已跳过：%1 个。").arg(counts.NotFailed);
    return lines.join(u'\n');
}

bool AskAndTell(const QList<qint64>& runs, int skipped)
{
    TCounts counts;
    counts.NotFailed = skipped;
    QString message;
    if (!Request(runs, counts, message)) {
        qmMsgBox(QStringLiteral("请求重新做账失败：%1").arg(message), kCaption, 16);
        return false;
    }
    // An already open request is treated like a new one here; the other box value is used only
    // when both counts are zero.
    qmMsgBox(AnswerText(counts), kCaption, counts.Requested > 0 || counts.Already > 0 ? 64 : 48);
    return true;
}

} // namespace runrerun
