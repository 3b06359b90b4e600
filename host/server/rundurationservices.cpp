// The durations of an account set's recent runs (PXLM_rundurations), for the chart in a run's
// detail: one row per business day, its latest run, over the last days the account set has runs
// on. Read through the account set's index range on (l_ztbh, d_ywrq): the days are found by
// walking that range backwards from the date, so the cost does not grow with the history.
#include "runlistfields.h"
#include "runshownstate.h"
#include "servicecontext.h"
#include "statementxml.h"

#include <string>

namespace runservices {

std::string DurationsSql()
{
    // Fixed texts only; every value is bound. The days' range comes first (the earliest of the
    // last kDurationDays distinct business dates), then each day's count and latest run (the
    // highest id: ids are given in the order runs start), joined back for its fields.
    return "SELECT r.d_ywrq, r.l_id, " + std::string(kShownState) +
           ", r.d_kszxrq, r.d_jszxrq, g.n FROM (SELECT d_ywrq, COUNT(*) AS n, MAX(l_id) AS "
           "latest FROM runs WHERE l_ztbh = ? AND d_ywrq <= ? AND d_ywrq >= (SELECT "
           "MIN(d.d_ywrq) FROM (SELECT DISTINCT x.d_ywrq FROM runs x WHERE x.l_ztbh = ? AND "
           "x.d_ywrq <= ? ORDER BY x.d_ywrq DESC LIMIT " +
           std::to_string(runfields::kDurationDays) +
           ") d) GROUP BY d_ywrq) g JOIN runs r ON r.l_id = g.latest ORDER BY r.d_ywrq";
}

QByteArray Durations(TServiceContext& ctx, const TServiceParams& params)
{
    const QString setKey = QStringLiteral("FundID"), dateKey = QStringLiteral("sYwrq");
    const qint64 set = serviceparams::ParseInt(params.Required(setKey), setKey);
    const QByteArray date = serviceparams::ParseDate(params.Required(dateKey), dateKey)
                                .toString(Qt::ISODate)
                                .toLatin1();
    // One message for "no such account set" and "not yours", so that nobody learns which
    // account sets exist elsewhere.
    auto owner = ctx.Db.Prepare(
        "SELECT COUNT(*) FROM grants WHERE l_ztbh = ? AND l_user = ? AND l_rights <> 0");
    owner->BindInt(1, set);
    owner->BindInt(2, ctx.UserId);
    if (!owner->Step() || owner->ColumnInt(0) == 0)
        throw TServiceError(QStringLiteral("没有编号为 %1 的账套").arg(set));
    static const std::vector<statementxml::TAnswerField> fields{
        {runfields::kBusinessDate, TFieldType::Date},
        {runfields::kId, TFieldType::Integer},
        {runfields::kState, TFieldType::Integer},
        {runfields::kStarted, TFieldType::DateTime},
        {runfields::kLastExecuted, TFieldType::DateTime},
        {runfields::kCount, TFieldType::Integer},
    };
    auto stmt = ctx.Db.Prepare(DurationsSql());
    const std::string_view day(date.constData(), size_t(date.size()));
    stmt->BindInt(1, set);
    stmt->BindText(2, day);
    stmt->BindInt(3, set);
    stmt->BindText(4, day);
    TXmlRowWriter w;
    statementxml::DeclareFields(w, fields);
    statementxml::WriteRows(*stmt, w, fields);
    return w.Finish();
}

} // namespace runservices
