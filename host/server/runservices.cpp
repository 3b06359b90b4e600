// The bookkeeping runs (PXLM_list) and the account-set groups of the monitor (Get_PXLM_Ztz).
#include "accountsetaccess.h"
#include "servicecontext.h"
#include "statementxml.h"

#include <algorithm>
#include <string>

namespace runservices {

namespace {

const std::vector<statementxml::TAnswerField> kRunFields{
    {"l_id", TFieldType::Integer},      {"l_ztbh", TFieldType::Integer},
    {"vc_name", TFieldType::String},    {"l_zzfs", TFieldType::Integer},
    {"d_ywrq", TFieldType::Date},       {"d_kszxrq", TFieldType::DateTime},
    {"d_jszxrq", TFieldType::DateTime}, {"l_zt", TFieldType::Integer},
    {"vc_zxbz", TFieldType::String},    {"vc_zzr", TFieldType::String},
    {"vc_maker", TFieldType::String},
};

// "99" (or no value) means every method or state.
std::optional<qint64> Choice(const TServiceParams& params, const char* name)
{
    const QString key = QString::fromLatin1(name);
    const auto text = params.Find(key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const qint64 v = serviceparams::ParseInt(*text, key);
    if (v == 99)
        return std::nullopt;
    return v;
}

} // namespace

std::string RunListSql(bool byMethod, bool byState)
{
    // Fixed texts only; the filters choose among them, every value is bound.
    std::string sql =
        "SELECT r.l_id, r.l_ztbh, a.vc_name, r.l_zzfs, r.d_ywrq, r.d_kszxrq, r.d_jszxrq, r.l_zt, "
        "r.vc_zxbz, r.vc_zzr, u.vc_code "
        "FROM runs r JOIN account_sets a ON a.l_id = r.l_ztbh "
        "LEFT JOIN users u ON u.l_id = r.l_maker "
        "WHERE r.l_ztbh = ? AND r.d_ywrq >= ? AND r.d_ywrq <= ?";
    if (byMethod)
        sql += " AND r.l_zzfs = ?";
    if (byState)
        sql += " AND r.l_zt = ?";
    sql += " ORDER BY r.d_ywrq, r.l_id";
    return sql;
}

QByteArray RunList(TServiceContext& ctx, const TServiceParams& params)
{
    std::vector<qint64> ids = serviceparams::ParseIdList(params.Required(QStringLiteral("FundID")),
                                                         QStringLiteral("FundID"));
    const QDate begin = serviceparams::ParseDate(params.Required(QStringLiteral("sBegin")),
                                                 QStringLiteral("sBegin"));
    const QDate end =
        serviceparams::ParseDate(params.Required(QStringLiteral("sEnd")), QStringLiteral("sEnd"));
    const std::optional<qint64> method = Choice(params, "sZzfs");
    const std::optional<qint64> state = Choice(params, "sZT");

    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const QSet<qint64> granted = accountsetaccess::GrantedIds(ctx.Db, ctx.UserId);

    // A month of ten account sets is over a megabyte: reserving room for a few of them spares the
    // copies of a growing buffer (pages not written are never touched).
    TXmlRowWriter w(qsizetype(4) * 1024 * 1024);
    statementxml::DeclareFields(w, kRunFields);
    auto stmt = ctx.Db.Prepare(RunListSql(method.has_value(), state.has_value()));
    const QByteArray from = begin.toString(Qt::ISODate).toLatin1();
    const QByteArray to = end.toString(Qt::ISODate).toLatin1();
    stmt->BindText(2, std::string_view(from.constData(), size_t(from.size())));
    stmt->BindText(3, std::string_view(to.constData(), size_t(to.size())));
    int next = 4;
    if (method)
        stmt->BindInt(next++, *method);
    if (state)
        stmt->BindInt(next++, *state);
    // One indexed range per account set, in id order; ids without a grant give nothing.
    for (qint64 id : ids) {
        if (!granted.contains(id))
            continue;
        stmt->BindInt(1, id);
        statementxml::WriteRows(*stmt, w, kRunFields);
        stmt->Reset();
    }
    return w.Finish();
}

QByteArray AccountGroups(TServiceContext& ctx, const TServiceParams&)
{
    const std::vector<statementxml::TAnswerField> fields{
        {"L_ZTZID", TFieldType::Integer},
        {"VC_ZTZMC", TFieldType::String},
        {"L_ZTBH", TFieldType::Integer},
        {"VC_ZTMC", TFieldType::String},
    };
    auto stmt = ctx.Db.Prepare(
        "SELECT g.l_id, g.vc_name, m.l_ztbh, a.vc_name "
        "FROM account_groups g JOIN account_group_members m ON m.l_group = g.l_id "
        "JOIN account_sets a ON a.l_id = m.l_ztbh "
        "JOIN grants gr ON gr.l_ztbh = m.l_ztbh AND gr.l_user = ? AND gr.l_rights <> 0 "
        "ORDER BY g.l_order, g.l_id, m.l_ztbh");
    stmt->BindInt(1, ctx.UserId);
    TXmlRowWriter w;
    statementxml::DeclareFields(w, fields);
    statementxml::WriteRows(*stmt, w, fields);
    return w.Finish();
}

} // namespace runservices
