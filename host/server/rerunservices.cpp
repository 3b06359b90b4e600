// Runs done again from the monitor (重新做账): a desktop asks (PXLM_RequestRerun), an engine takes
// the oldest open request and starts its run (PXLM_RunNext). On PostgreSQL both are the owner's
// functions rerun_request (desktops only, as the user the role belongs to) and rerun_take
// (engines only; FOR UPDATE SKIP LOCKED hands each request to one engine); on SQLite the one
// writer at a time does the same here.
#include "engineleases.h"
#include "qmxml.h"
#include "runchanges.h"
#include "servicecontext.h"
#include "statementxml.h"

namespace rerunservices {

namespace {

bool IsPg(TDbConnection& db)
{
    return db.Product() == QLatin1String("postgresql");
}

// The run's mark (1 asked, 2 done again by `by`), a change of the run that the feed carries.
void MarkRun(TDbConnection& db, qint64 run, qint64 set, int mark, qint64 by)
{
    // The number comes first because the update below stores it in the run, which is how a client
    // reading changes after its own number finds the new mark.
    const qint64 change = runchanges::Take(db);
    auto stmt =
        db.Prepare("UPDATE runs SET l_rerun = ?, l_rerun_id = ?, l_change = ? WHERE l_id = ?");
    stmt->BindInt(1, mark);
    // A request passes by = 0, as no new run exists yet, and stores NULL; a run done again stores
    // its successor's id.
    if (by > 0)
        stmt->BindInt(2, by);
    else
        stmt->BindNull(2);
    stmt->BindInt(3, change);
    stmt->BindInt(4, run);
    stmt->Exec();
    // Both callers get here only when the database is not PostgreSQL, so Notify returns at once
    // and clients learn of the mark by polling the counter.
    runchanges::Notify(db, set, change);
}

// 1 asked, 0 asked already, -1 refused (no such run of his, no edit right), -2 neither failed
// nor 疑似中断; as rerun_request on PostgreSQL.
int RequestOne(TServiceContext& ctx, qint64 run, const QString& now)
{
    // The function's own code is passed on unchanged; no row at all counts as -1, a refusal.
    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT rerun_request(?)");
        stmt->BindInt(1, run);
        return stmt->Step() ? int(stmt->ColumnInt(0)) : -1;
    }
    // A missing run and one the user may not edit both give no row here. The fourth column is 1
    // for a failed run (l_zt 2), or for a running one (l_zt 0) whose engine's d_lost has passed. A
    // running run without an engine name matches no engine, so it gives 0 and is answered with -2.
    auto stmt = ctx.Db.Prepare(
        "SELECT r.l_ztbh, r.d_ywrq, r.l_zzfs, (r.l_zt = 2 OR (r.l_zt = 0 AND EXISTS (SELECT 1 "
        "FROM engines e WHERE e.vc_name = r.vc_engine AND e.d_lost < now_text()))) FROM runs r "
        "JOIN grants g ON g.l_ztbh = r.l_ztbh AND g.l_user = ? AND (g.l_rights & 1) <> 0 "
        "WHERE r.l_id = ?");
    stmt->BindInt(1, ctx.UserId);
    stmt->BindInt(2, run);
    if (!stmt->Step())
        return -1;
    if (stmt->ColumnInt(3) == 0)
        return -2;
    const qint64 set = stmt->ColumnInt(0);
    // The aggregate gives one row even from an empty table, so the first request gets id 1, and
    // after a highest id of 7 the next is 8. A row that would break a uniqueness rule is dropped
    // by OR IGNORE instead of raising an error.
    auto insert = ctx.Db.Prepare(
        "INSERT OR IGNORE INTO run_requests (l_id, l_run, l_ztbh, d_ywrq, l_zzfs, l_user, "
        "d_asked) SELECT COALESCE(MAX(l_id), 0) + 1, ?, ?, ?, ?, ?, ? FROM run_requests");
    insert->BindInt(1, run);
    insert->BindInt(2, set);
    insert->BindText(3, stmt->ColumnText(1));
    insert->BindInt(4, stmt->ColumnInt(2));
    insert->BindInt(5, ctx.UserId);
    insert->BindText(6, now);
    insert->Exec();
    // changes() counts the rows of the connection's latest INSERT, UPDATE or DELETE, so it has to
    // be read before MarkRun runs its own updates. 0 means the insert was ignored, and the run
    // then keeps its mark and change number.
    auto changed = ctx.Db.Prepare("SELECT changes()");
    if (!changed->Step() || changed->ColumnInt(0) == 0)
        return 0;
    MarkRun(ctx.Db, run, set, 1, 0);
    return 1;
}

} // namespace

// RequestOne judges each run by itself, so a refused run does not hold back the others. Four runs
// giving 1, 0, -2 and -1 are answered with one row holding 1 in each of the four counts.
QByteArray Request(TServiceContext& ctx, const TServiceParams& params)
{
    const std::vector<qint64> runs = serviceparams::ParseIdList(
        params.Required(QStringLiteral("RunID")), QStringLiteral("RunID"));
    if (runs.size() > 10000)
        throw TServiceError(QStringLiteral("一次最多请求重做 10000 个做账记录"));
    // Read once, so that on SQLite all requests of one call carry the same d_asked.
    const QString now = ctx.Db.CurrentDateTimeText();
    qint64 asked = 0, already = 0, refused = 0, notFailed = 0;
    for (qint64 run : runs) {
        const int r = RequestOne(ctx, run, now);
        ++(r > 0 ? asked : r == 0 ? already : r == -2 ? notFailed : refused);
    }
    TXmlRowWriter w;
    for (const char* f : {"l_requested", "l_already", "l_refused", "l_notfailed"})
        w.AddField(QString::fromLatin1(f), TFieldType::Integer);
    w.BeginRow();
    w.AddInt(asked);
    w.AddInt(already);
    w.AddInt(refused);
    w.AddInt(notFailed);
    w.EndRow();
    return w.Finish();
}

// Both branches fill the same four values, which the shared end writes as one row. With no open
// request the answer still declares its fields but holds no row.
QByteArray Next(TServiceContext& ctx, const TServiceParams& params)
{
    const QString engine = params.Required(QStringLiteral("sEngine"));
    if (const QString bad = engineleases::BadName(engine); !bad.isEmpty())
        throw TServiceError(bad);
    TXmlRowWriter w;
    for (const auto& [name, type] :
         {std::pair{"l_request", TFieldType::Integer}, std::pair{"l_id", TFieldType::Integer},
          std::pair{"l_ztbh", TFieldType::Integer}, std::pair{"d_ywrq", TFieldType::Date}})
        w.AddField(QString::fromLatin1(name), type);
    qint64 request = 0, run = 0, set = 0;
    QString date;
    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT o_result, o_message, o_request, o_id, o_ztbh, o_date "
                                   "FROM rerun_take(?)");
        stmt->BindText(1, engine);
        try {
            if (!stmt->Step())
                throw TDbError(QStringLiteral("数据库没有给出结果"));
        } catch (const TDbError& e) {
            // 42501 is PostgreSQL's "insufficient privilege": the role may not run the function.
            // It becomes a readable refusal, while other database errors pass on unchanged.
            if (e.SqlState == QLatin1String("42501"))
                throw TServiceError(
                    QStringLiteral("本连接的数据库角色无权领取重做请求：只有引擎角色"
                                   "（pxlm_engine 的成员）可以（%1）")
                        .arg(e.Message()));
            throw;
        }
        // A negative result is a refusal with its text in o_message; it is checked before the NULL
        // request below, which means only that nothing is open.
        if (stmt->ColumnInt(0) < 0)
            throw TServiceError(stmt->ColumnText(1));
        if (stmt->IsNull(2))
            return w.Finish();
        request = stmt->ColumnInt(2);
        run = stmt->ColumnInt(3);
        set = stmt->ColumnInt(4);
        date = stmt->ColumnText(5);
    } else {
        // Ids grow with each request, so the lowest one not yet taken is the oldest.
        auto open = ctx.Db.Prepare("SELECT l_id, l_ztbh, d_ywrq, l_zzfs, l_run FROM run_requests "
                                   "WHERE d_taken IS NULL ORDER BY l_id LIMIT 1");
        if (!open->Step())
            return w.Finish();
        request = open->ColumnInt(0);
        set = open->ColumnInt(1);
        date = open->ColumnText(2);
        const qint64 method = open->ColumnInt(3);
        const qint64 old = open->ColumnInt(4);
        // The new run goes through the ordinary start service, so the account set, date, method
        // and engine name are checked as for any other run. No sMaker is given, so the run is
        // stored without a maker.
        TXMLOperator op;
        op.SetElement(QStringLiteral("FundID"), QString::number(set));
        op.SetElement(QStringLiteral("sYwrq"), date);
        op.SetElement(QStringLiteral("sZzfs"), QString::number(method));
        op.SetElement(QStringLiteral("sEngine"), engine);
        std::shared_ptr<TRecordset> started;
        // Start answers with exactly one row. Anything else stops here, before the request is
        // marked as taken.
        if (!XmlToRecordSet(runreportservices::Start(ctx, TServiceParams::Parse(op.XML())),
                            started) ||
            !started || started->RecordCount() != 1)
            throw TServiceError(QStringLiteral("重做请求的做账没有开始"));
        run = started->ValueAt(0, started->FieldIndex(QStringLiteral("l_id"))).toLongLong();
        // Setting d_taken closes the request, since the query above looks only for NULL; it waits
        // until the new run's id is known for l_new_run.
        auto taken = ctx.Db.Prepare("UPDATE run_requests SET vc_engine = ?, d_taken = ?, "
                                    "l_new_run = ? WHERE l_id = ?");
        taken->BindText(1, engine);
        taken->BindText(2, ctx.Db.CurrentDateTimeText());
        taken->BindInt(3, run);
        taken->BindInt(4, request);
        taken->Exec();
        // The old run gets the mark, pointing to the new one. This takes a second change number:
        // if Start took 41 and nothing wrote in between, the mark gets 42.
        MarkRun(ctx.Db, old, set, 2, run);
    }
    w.BeginRow();
    w.AddInt(request);
    w.AddInt(run);
    w.AddInt(set);
    // Only the date part is kept: 2024-05-31 from a text such as 2024-05-31 00:00:00.
    w.AddDateText(date.left(10).toLatin1().toStdString());
    w.EndRow();
    return w.Finish();
}

} // namespace rerunservices
