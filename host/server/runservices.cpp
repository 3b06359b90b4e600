// The bookkeeping runs (PXLM_list), the latest run of each account set and business date
// (PXLM_overview), the runs changed since a change number (PXLM_changes), the highest change
// number (PXLM_lastchange) and the account-set groups of the monitor (Get_PXLM_Ztz).
#include "accountsetaccess.h"
#include "accountsetfields.h"
#include "runchanges.h"
#include "runlistfields.h"
#include "runshownstate.h"
#include "servicecontext.h"
#include "statementxml.h"

#include <algorithm>
#include <string>

namespace runservices {

namespace {

const std::vector<statementxml::TAnswerField> kRunFields{
    {runfields::kId, TFieldType::Integer},
    {runfields::kAccountSet, TFieldType::Integer},
    {runfields::kAccountSetName, TFieldType::String},
    {runfields::kMethod, TFieldType::Integer},
    {runfields::kBusinessDate, TFieldType::Date},
    {runfields::kStarted, TFieldType::DateTime},
    {runfields::kLastExecuted, TFieldType::DateTime},
    {runfields::kState, TFieldType::Integer},
    {runfields::kStep, TFieldType::String},
    {runfields::kMakerName, TFieldType::String},
    {runfields::kMakerCode, TFieldType::String},
    {runfields::kEngine, TFieldType::String},
    {runfields::kRerun, TFieldType::Integer},
    {runfields::kRerunId, TFieldType::Integer},
};

// l_ztbh, then vc_name.
constexpr int kSetColumn = 1;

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

// The filters of the run list: the account sets asked for that the user holds a grant on (in id
// order, each once), the business dates, the method and the state.
struct TRunFilter
{
    std::vector<qint64> Ids;
    QByteArray From, To;
    std::optional<qint64> Method, State;

    static TRunFilter Parse(TServiceContext& ctx, const TServiceParams& params)
    {
        TRunFilter f;
        std::vector<qint64> ids = serviceparams::ParseIdList(
            params.Required(QStringLiteral("FundID")), QStringLiteral("FundID"));
        const QDate begin = serviceparams::ParseDate(params.Required(QStringLiteral("sBegin")),
                                                     QStringLiteral("sBegin"));
        const QDate end = serviceparams::ParseDate(params.Required(QStringLiteral("sEnd")),
                                                   QStringLiteral("sEnd"));
        f.Method = Choice(params, "sZzfs");
        f.State = Choice(params, "sZT");
        f.From = begin.toString(Qt::ISODate).toLatin1();
        f.To = end.toString(Qt::ISODate).toLatin1();
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const QSet<qint64> granted = accountsetaccess::GrantedIds(ctx.Db, ctx.UserId);
        for (qint64 id : ids)
            if (granted.contains(id))
                f.Ids.push_back(id);
        return f;
    }
    bool HasSet(qint64 id) const { return std::binary_search(Ids.begin(), Ids.end(), id); }
};

std::string_view View(const QByteArray& b)
{
    return {b.constData(), size_t(b.size())};
}

// The rows of a run statement; with `change` they also carry their change number and a 1 for
// "matches".
void WriteRunRows(TDbStatement& stmt, TXmlRowWriter& w, bool change)
{
    if (!change) {
        statementxml::WriteRows(stmt, w, kRunFields);
        return;
    }
    while (stmt.Step()) {
        w.BeginRow();
        statementxml::WriteColumns(stmt, w, kRunFields);
        w.AddInt(stmt.ColumnInt(int(kRunFields.size())));
        w.AddInt(1);
        w.EndRow();
    }
}

// Every run of the filters, account set by account set in id order.
void WriteRunList(TDbConnection& db, const TRunFilter& f, TXmlRowWriter& w, bool change)
{
    auto bindFilters = [&](TDbStatement& stmt, int next) {
        stmt.BindText(next++, View(f.From));
        stmt.BindText(next++, View(f.To));
        if (f.Method)
            stmt.BindInt(next++, *f.Method);
        if (f.State)
            stmt.BindInt(next++, *f.State);
    };
    if (db.Product() == QLatin1String("postgresql")) {
        // Over the network every statement is a round trip and, without named statements behind
        // a pooler, a plan: the account sets go in one statement a chunk, in id order.
        constexpr size_t kChunk = 500;
        for (size_t at = 0; at < f.Ids.size(); at += kChunk) {
            const int n = int(std::min(kChunk, f.Ids.size() - at));
            auto stmt =
                db.Prepare(RunListSqlIn(n, f.Method.has_value(), f.State.has_value(), change));
            // A whole list is a million rows: a batch at a time, not all held before the first
            // is written.
            stmt->FetchInBatches();
            for (int i = 0; i < n; ++i)
                stmt->BindInt(i + 1, f.Ids[at + size_t(i)]);
            bindFilters(*stmt, n + 1);
            WriteRunRows(*stmt, w, change);
        }
        return;
    }
    // SQLite: one prepared statement, run once per account set (its plan finds the account set
    // once per run of it, where a list of them would look it up for every row). Within a run the
    // account set's id and name are the same on every row: read and written once.
    auto stmt = db.Prepare(RunListSql(f.Method.has_value(), f.State.has_value(), change));
    bindFilters(*stmt, 2);
    for (qint64 id : f.Ids) {
        stmt->BindInt(1, id);
        if (change)
            WriteRunRows(*stmt, w, change);
        else
            statementxml::WriteRowsKeeping(*stmt, w, kRunFields, kSetColumn, 2);
        stmt->Reset();
    }
}

} // namespace

namespace {
std::string RunListColumns(bool withChange)
{
    std::string sql = "SELECT r.l_id, r.l_ztbh, a.vc_name, r.l_zzfs, r.d_ywrq, r.d_kszxrq, "
                      "r.d_jszxrq, " +
                      std::string(kShownState) +
                      ", r.vc_zxbz, r.vc_zzr, u.vc_code, r.vc_engine, r.l_rerun, r.l_rerun_id";
    if (withChange)
        sql += ", r.l_change";
    return sql + " FROM runs r JOIN account_sets a ON a.l_id = r.l_ztbh "
                 "LEFT JOIN users u ON u.l_id = r.l_maker WHERE ";
}

std::string RunListFilters(bool byMethod, bool byState)
{
    std::string sql = " AND r.d_ywrq >= ? AND r.d_ywrq <= ?";
    if (byMethod)
        sql += " AND r.l_zzfs = ?";
    if (byState)
        sql += std::string(" AND ") + kShownState + " = ?";
    return sql;
}
} // namespace

std::string RunListSqlIn(int ids, bool byMethod, bool byState, bool withChange)
{
    // Fixed texts and placeholders only; every value is bound.
    std::string sql = RunListColumns(withChange) + "r.l_ztbh IN (";
    for (int i = 0; i < ids; ++i)
        sql += i ? ", ?" : "?";
    return sql + ")" + RunListFilters(byMethod, byState) + " ORDER BY r.l_ztbh, r.d_ywrq, r.l_id";
}

std::string RunListSql(bool byMethod, bool byState, bool withChange)
{
    // Fixed texts only; the filters choose among them, every value is bound.
    return RunListColumns(withChange) + "r.l_ztbh = ?" + RunListFilters(byMethod, byState) +
           " ORDER BY r.d_ywrq, r.l_id";
}

QByteArray RunList(TServiceContext& ctx, const TServiceParams& params)
{
    const TRunFilter filter = TRunFilter::Parse(ctx, params);
    // A month of ten account sets is over a megabyte: reserving room for a few of them spares the
    // regrowing of the buffer (pages not written are never touched). With a sink the rows go on
    // piece by piece instead.
    TXmlRowWriter w(ctx.Sink, qsizetype(4) * 1024 * 1024);
    statementxml::DeclareFields(w, kRunFields);
    WriteRunList(ctx.Db, filter, w, false);
    return w.Finish();
}

std::string OverviewSql(bool byMethod, bool setArray)
{
    // Per account set and business date: the number of runs and the latest of them (the highest
    // id: ids are given in the order runs start), joined back for its fields. One pass over the
    // index range of each account set and its dates; with `setArray` the account sets come from
    // the array one after another, each with its own range, as if asked one by one. The account
    // set's name is not repeated on every day: the caller knows the names of what it asked for.
    // Fixed texts only; every value is bound.
    std::string sql = "SELECT r.l_ztbh, r.d_ywrq, r.l_id, " + std::string(kShownState) +
                      ", r.d_kszxrq, r.d_jszxrq, r.vc_zxbz, r.vc_zzr, u.vc_code, g.n FROM ";
    if (setArray)
        sql += "unnest(CAST(? AS integer[])) AS s (id) CROSS JOIN LATERAL ";
    sql += "(SELECT COUNT(*) AS n, MAX(l_id) AS latest FROM runs WHERE ";
    sql += setArray ? "l_ztbh = s.id" : "l_ztbh = ?";
    sql += " AND d_ywrq >= ? AND d_ywrq <= ?";
    if (byMethod)
        sql += " AND l_zzfs = ?";
    sql += " GROUP BY d_ywrq) g JOIN runs r ON r.l_id = g.latest "
           "LEFT JOIN users u ON u.l_id = r.l_maker ORDER BY ";
    sql += setArray ? "r.l_ztbh, r.d_ywrq" : "r.d_ywrq";
    return sql;
}

std::string SetArray(const std::vector<qint64>& ids, size_t from, size_t count)
{
    std::string text = "{";
    for (size_t i = from; i < std::min(ids.size(), from + count); ++i) {
        if (i > from)
            text += ',';
        text += std::to_string(ids[i]);
    }
    return text + "}";
}

std::string SetJson(const std::vector<qint64>& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(ids[i]);
    }
    return text + "]";
}

std::string ChangesSql(bool postgres, bool byMethod)
{
    // The account sets come as one value (a PostgreSQL array, an SQLite JSON array), so that the
    // text is the same for any number of them. The runs are read through the index on (account
    // set, change number) alone, whatever the statistics say: on PostgreSQL the subquery keeps
    // the date filter from pairing another index with it (OFFSET 0 is not flattened), on SQLite
    // INDEXED BY, CROSS JOIN and the maker's code by its key fix the index and the join order,
    // so that the plan is the same before and after ANALYZE. Fixed texts only; every value is
    // bound.
    std::string sql = "SELECT r.l_id, r.l_ztbh, a.vc_name, r.l_zzfs, r.d_ywrq, r.d_kszxrq, "
                      "r.d_jszxrq, " +
                      std::string(kShownState) + ", r.vc_zxbz, r.vc_zzr, ";
    if (postgres)
        sql += "u.vc_code, r.vc_engine, r.l_rerun, r.l_rerun_id, r.l_change FROM (SELECT * FROM "
               "runs WHERE l_ztbh = ANY (CAST(? AS "
               "integer[])) AND l_change > ? OFFSET 0) r JOIN account_sets a ON a.l_id = r.l_ztbh "
               "LEFT JOIN users u ON u.l_id = r.l_maker WHERE ";
    else
        sql += "(SELECT u.vc_code FROM users u WHERE u.l_id = r.l_maker), r.vc_engine, r.l_rerun, "
               "r.l_rerun_id, r.l_change "
               "FROM runs r INDEXED BY runs_ztbh_change CROSS JOIN account_sets a "
               "ON a.l_id = r.l_ztbh WHERE r.l_ztbh IN (SELECT value FROM json_each(?)) "
               "AND r.l_change > ? AND ";
    sql += "r.d_ywrq >= ? AND r.d_ywrq <= ?";
    if (byMethod)
        sql += " AND r.l_zzfs = ?";
    return sql + " ORDER BY r.l_change";
}

QByteArray Overview(TServiceContext& ctx, const TServiceParams& params)
{
    static const std::vector<statementxml::TAnswerField> fields{
        {runfields::kAccountSet, TFieldType::Integer},
        {runfields::kBusinessDate, TFieldType::Date},
        {runfields::kId, TFieldType::Integer},
        {runfields::kState, TFieldType::Integer},
        {runfields::kStarted, TFieldType::DateTime},
        {runfields::kLastExecuted, TFieldType::DateTime},
        {runfields::kStep, TFieldType::String},
        {runfields::kMakerName, TFieldType::String},
        {runfields::kMakerCode, TFieldType::String},
        {runfields::kCount, TFieldType::Integer},
    };
    TRunFilter filter = TRunFilter::Parse(ctx, params);
    // The state decides a cell's colour; it never hides a cell.
    filter.State.reset();
    // Over the network every statement is a round trip and, without named statements behind a
    // pooler, a plan of its own: there the account sets go in one statement, as one array (a
    // chunk of them at a time, so that no answer of the server grows without bound). SQLite
    // steps one prepared statement per account set, in this process.
    const bool oneStatement = ctx.Db.Product() == QLatin1String("postgresql");
    if (oneStatement) {
        // The planner's estimate for many account sets is past the point where PostgreSQL
        // compiles the statement first, which takes a good part of the time the statement itself
        // takes. Only for this call's transaction, so that it holds behind a pooler.
        ctx.Db.ExecScript(kOverviewSettings);
    }
    auto stmt = ctx.Db.Prepare(OverviewSql(filter.Method.has_value(), oneStatement));
    stmt->BindText(2, View(filter.From));
    stmt->BindText(3, View(filter.To));
    if (filter.Method)
        stmt->BindInt(4, *filter.Method);
    TXmlRowWriter w(ctx.Sink, qsizetype(256) * 1024);
    statementxml::DeclareFields(w, fields);
    const size_t chunk = oneStatement ? kOverviewChunk : 1;
    for (size_t at = 0; at < filter.Ids.size(); at += chunk) {
        if (oneStatement)
            stmt->BindText(1, SetArray(filter.Ids, at, chunk));
        else
            stmt->BindInt(1, filter.Ids[at]);
        statementxml::WriteRows(*stmt, w, fields);
        stmt->Reset();
    }
    return w.Finish();
}

QByteArray Changes(TServiceContext& ctx, const TServiceParams& params)
{
    const TRunFilter filter = TRunFilter::Parse(ctx, params);
    const auto sinceText = params.Find(QStringLiteral("sSince"));
    const qint64 since = sinceText && !sinceText->trimmed().isEmpty()
                             ? serviceparams::ParseInt(*sinceText, QStringLiteral("sSince"))
                             : 0;
    // The marks and the rows come from the call's one snapshot: every number up to Last is in
    // it, none above.
    const runchanges::TChangeMarks marks = runchanges::Marks(ctx.Db);
    // Nothing held yet, every run replaced since, a number this database never gave (another
    // database, restored from a copy), or the user's grants changed since (runs of an account
    // set he lost are still held, those of one he gained are missing): the whole list.
    const bool whole = since <= 0 || since < marks.Reset || since > marks.Last ||
                       runchanges::GrantsMark(ctx.Db, ctx.UserId) > since;

    TXmlRowWriter w(whole ? qsizetype(4) * 1024 * 1024 : 0);
    statementxml::DeclareFields(w, kRunFields);
    w.AddField(runfields::kChange, TFieldType::Integer);
    w.AddField(runfields::kMatch, TFieldType::Integer);
    // The head row: no run, the highest change number, whether the rows are the whole list.
    w.BeginRow();
    for (size_t i = 0; i < kRunFields.size(); ++i)
        w.AddNull();
    w.AddInt(marks.Last);
    w.AddInt(whole ? 1 : 0);
    w.EndRow();
    if (whole) {
        WriteRunList(ctx.Db, filter, w, true);
        return w.Finish();
    }
    // Changed runs of the asked account sets, in the order of their numbers, found by the index
    // on (account set, number): the cost follows what changed since in these account sets, not
    // the size of the history nor what changed elsewhere. Account set, business date and method
    // of a run never change, so a run outside them was never in the client's list. The state is
    // not the statement's: a run whose state left the state filter comes with l_match 0 so that
    // a list drops it, and the overview, whose cells show every state, takes them all.
    //
    // With sTimed 1 the runs still going follow as well, changed or not: their shown state moves
    // with the clock (疑似中断, 超时) without a change number, and the client asks for them when
    // the count of such runs (PXLM_lastchange's l_timed) moved.
    const auto timedText = params.Find(QStringLiteral("sTimed"));
    const bool timed =
        timedText && serviceparams::ParseInt(*timedText, QStringLiteral("sTimed")) == 1;
    if (filter.Ids.empty())
        return w.Finish();
    const bool pg = ctx.Db.Product() == QLatin1String("postgresql");
    auto stmt = ctx.Db.Prepare(ChangesSql(pg, filter.Method.has_value()));
    int next = 1;
    stmt->BindText(next++, pg ? SetArray(filter.Ids, 0, filter.Ids.size()) : SetJson(filter.Ids));
    stmt->BindInt(next++, since);
    stmt->BindText(next++, View(filter.From));
    stmt->BindText(next++, View(filter.To));
    if (filter.Method)
        stmt->BindInt(next++, *filter.Method);
    while (stmt->Step()) {
        w.BeginRow();
        statementxml::WriteColumns(*stmt, w, kRunFields);
        w.AddInt(stmt->ColumnInt(int(kRunFields.size())));
        w.AddInt(!filter.State || stmt->ColumnInt(7) == *filter.State ? 1 : 0);
        w.EndRow();
    }
    if (timed) {
        // Through the index of running runs: a few rows.
        // Through the index of running runs on SQLite too (see PXLM_lastchange).
        std::string sql = RunListColumns(true) +
                          "r.l_zt = 0 AND r.l_change <= ? AND r.d_ywrq >= ? AND r.d_ywrq <= ?";
        if (!pg) {
            const std::string from = " FROM runs r ";
            sql.replace(sql.find(from), from.size(), " FROM runs r INDEXED BY runs_running ");
        }
        if (filter.Method)
            sql += " AND r.l_zzfs = ?";
        auto running = ctx.Db.Prepare(sql + " ORDER BY r.l_id");
        running->BindInt(1, since);
        running->BindText(2, View(filter.From));
        running->BindText(3, View(filter.To));
        if (filter.Method)
            running->BindInt(4, *filter.Method);
        while (running->Step()) {
            if (!filter.HasSet(running->ColumnInt(1)))
                continue;
            w.BeginRow();
            statementxml::WriteColumns(*running, w, kRunFields);
            w.AddInt(running->ColumnInt(int(kRunFields.size())));
            w.AddInt(!filter.State || running->ColumnInt(7) == *filter.State ? 1 : 0);
            w.EndRow();
        }
    }
    return w.Finish();
}

QByteArray LastChange(TServiceContext& ctx, const TServiceParams&)
{
    const runchanges::TChangeMarks marks = runchanges::Marks(ctx.Db);
    // The runs still going whose shown state the clock moved (疑似中断, 超时), among those the
    // user sees: found through the index of running runs, a few rows.
    // SQLite is held to that index: its planner would rather walk every run of the user's
    // account sets (tens of milliseconds a poll on a long history).
    const bool pg = ctx.Db.Product() == QLatin1String("postgresql");
    auto timed = ctx.Db.Prepare(
        std::string(pg ? "SELECT COUNT(*) FROM runs r "
                       : "SELECT COUNT(*) FROM runs r INDEXED BY runs_running ") +
        "WHERE r.l_zt = 0 AND " + kShownState +
        " <> 0 AND EXISTS (SELECT 1 FROM grants g WHERE g.l_ztbh = r.l_ztbh AND g.l_user = ? "
        "AND g.l_rights <> 0)");
    timed->BindInt(1, ctx.UserId);
    const qint64 timedCount = timed->Step() ? timed->ColumnInt(0) : 0;
    TXmlRowWriter w;
    w.AddField(runfields::kChange, TFieldType::Integer);
    w.AddField(runfields::kReset, TFieldType::Integer);
    w.AddField(runfields::kTimed, TFieldType::Integer);
    w.BeginRow();
    w.AddInt(marks.Last);
    w.AddInt(marks.Reset);
    w.AddInt(timedCount);
    w.EndRow();
    return w.Finish();
}

QByteArray AccountGroups(TServiceContext& ctx, const TServiceParams&)
{
    const std::vector<statementxml::TAnswerField> fields{
        {accountsetfields::kGroupId, TFieldType::Integer},
        {accountsetfields::kGroupName, TFieldType::String},
        {accountsetfields::kGroupMember, TFieldType::Integer},
        {accountsetfields::kGroupMemberName, TFieldType::String},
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
