// What the bookkeeping engine reports: a run starts (PXLM_RunStart), walks through its steps
// (PXLM_RunStep) and ends (PXLM_RunFinish). Bad input is refused with a message and writes
// nothing. On PostgreSQL the writes are the owner's functions run_start and run_report, which
// only engine roles may call and which check everything again (an engine may call them from
// psql); on SQLite whoever can write the file reports, through the same checks here.
#include "engineleases.h"
#include "runchanges.h"
#include "runlistfields.h"
#include "servicecontext.h"
#include "statementxml.h"

namespace runreportservices {

namespace {

const std::vector<statementxml::TAnswerField> kReportFields{
    {runfields::kId, TFieldType::Integer},       {runfields::kState, TFieldType::Integer},
    {runfields::kStarted, TFieldType::DateTime}, {runfields::kLastExecuted, TFieldType::DateTime},
    {runfields::kChange, TFieldType::Integer},
};

bool IsPg(TDbConnection& db)
{
    return db.Product() == QLatin1String("postgresql");
}

// The texts of refusals; run_start and run_report on PostgreSQL give the same ones.
QString BadMethod(qint64 v)
{
    return QStringLiteral("做账方式须为 1（手工做账）或 2（工具做账），不能是 %1").arg(v);
}
QString BadState(qint64 v)
{
    return QStringLiteral("结束状态须为 1（执行成功）或 2（执行失败），不能是 %1").arg(v);
}
QString NoStep()
{
    return QStringLiteral("执行步骤不能为空");
}
QString NoAccountSet(qint64 id)
{
    return QStringLiteral("没有编号为 %1 的账套").arg(id);
}
// Cuts a long code to 40 characters, as left(p_maker, 40) does in run_start, so both databases
// give the same text.
QString NoUser(const QString& code)
{
    return QStringLiteral("没有编号为“%1”的用户").arg(code.left(40));
}
QString NoRun(qint64 id)
{
    return QStringLiteral("没有编号为 %1 的做账记录").arg(id);
}
QString RunEnded(qint64 id)
{
    return QStringLiteral("做账记录 %1 已经结束，不能再报告").arg(id);
}

// A null, an empty and a whitespace-only text count alike as blank. This is wider than btrim in
// run_report, which strips spaces only, so Report binds NULL for whatever is blank here.
bool IsBlankText(const QString& t)
{
    return t.trimmed().isEmpty();
}

qint64 RequiredInt(const TServiceParams& params, const char* name)
{
    const QString key = QString::fromLatin1(name);
    return serviceparams::ParseInt(params.Required(key), key);
}

// CallFunction fills this by position in a braced list, so the members must keep the order id,
// state, start, last, change.
struct TReport
{
    qint64 Id = 0;
    qint64 State = 0;
    QString Start, Last;
    qint64 Change = 0;
};

QByteArray Answer(const TReport& r)
{
    TXmlRowWriter w;
    statementxml::DeclareFields(w, kReportFields);
    w.BeginRow();
    w.AddInt(r.Id);
    w.AddInt(r.State);
    w.AddDateTimeText(r.Start.toLatin1().toStdString());
    w.AddDateTimeText(r.Last.toLatin1().toStdString());
    w.AddInt(r.Change);
    w.EndRow();
    return w.Finish();
}

// Runs the owner's function; its refusal becomes the service's.
TReport CallFunction(TDbStatement& stmt)
{
    try {
        // A function with OUT parameters answers with one row even when it refuses, so a missing
        // row is an error of the database and not a refusal.
        if (!stmt.Step())
            throw TDbError(QStringLiteral("数据库没有给出报告的结果"));
    } catch (const TDbError& e) {
        // 42501: the role may not execute the function (a desktop, or an engine role that was
        // not made a member of pxlm_engine).
        if (e.SqlState == QLatin1String("42501"))
            throw TServiceError(QStringLiteral("本连接的数据库角色无权报告做账：只有引擎角色（"
                                               "pxlm_engine 的成员）可以（%1）")
                                    .arg(e.Message()));
        throw;
    }
    // A refusal carries its message in column 1 and leaves the id unset, so the result is tested
    // before the other columns are read.
    if (stmt.ColumnInt(0) < 0)
        throw TServiceError(stmt.ColumnText(1));
    return {stmt.ColumnInt(2), stmt.ColumnInt(3), stmt.ColumnText(4), stmt.ColumnText(5),
            stmt.ColumnInt(6)};
}

qint64 Count(TDbConnection& db, const char* sql, qint64 id)
{
    auto stmt = db.Prepare(sql);
    stmt->BindInt(1, id);
    return stmt->Step() ? stmt->ColumnInt(0) : 0;
}

} // namespace

QByteArray Start(TServiceContext& ctx, const TServiceParams& params)
{
    const qint64 set = RequiredInt(params, "FundID");
    const QDate date =
        serviceparams::ParseDate(params.Required(QStringLiteral("sYwrq")), QStringLiteral("sYwrq"));
    // Answers carry dates from the year 1000 on (four digits, the text sorts as the date does).
    if (date.year() < 1000)
        throw TServiceError(
            QStringLiteral("参数 sYwrq（业务日期）须在 1000-01-01 到 9999-12-31 之间，不能是 %1")
                .arg(date.toString(Qt::ISODate)));
    const qint64 method = RequiredInt(params, "sZzfs");
    const QString maker = params.Find(QStringLiteral("sMaker")).value_or(QString()).trimmed();
    const std::optional<QString> engine = params.Find(QStringLiteral("sEngine"));
    if (method != 1 && method != 2)
        throw TServiceError(BadMethod(method));
    if (engine && !engineleases::BadName(*engine).isEmpty())
        throw TServiceError(engineleases::BadName(*engine));
    const QByteArray dateText = date.toString(Qt::ISODate).toLatin1();

    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT o_result, o_message, o_id, o_state, o_start, o_last, "
                                   "o_change FROM run_start(?, CAST(? AS date), ?, ?, ?)");
        stmt->BindInt(1, set);
        stmt->BindText(2, std::string_view(dateText.constData(), size_t(dateText.size())));
        stmt->BindInt(3, method);
        if (maker.isEmpty())
            stmt->BindNull(4);
        else
            stmt->BindText(4, maker);
        if (engine)
            stmt->BindText(5, *engine);
        else
            stmt->BindNull(5);
        return Answer(CallFunction(*stmt));
    }

    if (Count(ctx.Db, "SELECT COUNT(*) FROM account_sets WHERE l_id = ? AND vc_ztlx <> '3'", set) ==
        0)
        throw TServiceError(NoAccountSet(set));
    std::optional<qint64> makerId;
    QString makerName;
    if (!maker.isEmpty()) {
        auto user = ctx.Db.Prepare("SELECT l_id, vc_name FROM users WHERE vc_code = ?");
        user->BindText(1, maker);
        if (!user->Step())
            throw TServiceError(NoUser(maker));
        makerId = user->ColumnInt(0);
        makerName = user->ColumnText(1);
    }
    TReport r;
    {
        auto next = ctx.Db.Prepare("SELECT COALESCE(MAX(l_id), 0) + 1 FROM runs");
        next->Step();
        r.Id = next->ColumnInt(0);
    }
    r.Start = r.Last = ctx.Db.CurrentDateTimeText();
    const QString late = engineleases::LateAt(ctx.Db, set, r.Start);
    if (engine)
        engineleases::Touch(ctx.Db, *engine, r.Start);
    r.Change = runchanges::Take(ctx.Db);
    auto insert = ctx.Db.Prepare(
        "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
        "vc_zzr, l_maker, l_change, vc_engine, d_late) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, NULL, ?, ?, ?, ?, ?)");
    insert->BindInt(1, r.Id);
    insert->BindInt(2, set);
    insert->BindInt(3, method);
    insert->BindText(4, std::string_view(dateText.constData(), size_t(dateText.size())));
    insert->BindText(5, r.Start);
    insert->BindText(6, r.Last);
    if (makerId) {
        insert->BindText(7, makerName);
        insert->BindInt(8, *makerId);
    } else {
        insert->BindNull(7);
        insert->BindNull(8);
    }
    insert->BindInt(9, r.Change);
    if (engine)
        insert->BindText(10, *engine);
    else
        insert->BindNull(10);
    insert->BindText(11, late);
    insert->Exec();
    return Answer(r);
}

namespace {

// A step (state empty) or the end (state 1 or 2) of a running run.
QByteArray Report(TServiceContext& ctx, qint64 id, std::optional<qint64> state, const QString& step)
{
    if (state && *state != 1 && *state != 2)
        throw TServiceError(BadState(*state));
    if (!state && IsBlankText(step))
        throw TServiceError(NoStep());
    if (step.size() > serviceparams::kMaxStepLength)
        throw TServiceError(serviceparams::TooLongMessage(
            QStringLiteral("参数 sStep "), step.size(), serviceparams::kMaxStepLength));

    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT o_result, o_message, o_id, o_state, o_start, o_last, "
                                   "o_change FROM run_report(?, ?, ?)");
        stmt->BindInt(1, id);
        if (state)
            stmt->BindInt(2, *state);
        else
            stmt->BindNull(2);
        if (IsBlankText(step))
            stmt->BindNull(3);
        else
            stmt->BindText(3, step);
        return Answer(CallFunction(*stmt));
    }

    auto run = ctx.Db.Prepare(
        "SELECT l_zt, vc_zxbz, d_kszxrq, l_ztbh, vc_engine FROM runs WHERE l_id = ?");
    run->BindInt(1, id);
    if (!run->Step())
        throw TServiceError(NoRun(id));
    if (run->ColumnInt(0) != 0)
        throw TServiceError(RunEnded(id));
    TReport r;
    r.Id = id;
    r.State = state.value_or(0);
    r.Start = run->ColumnText(2);
    QString text = run->IsNull(1) ? QString() : run->ColumnText(1);
    const QString engine = run->IsNull(4) ? QString() : run->ColumnText(4);
    if (!IsBlankText(step))
        text = step;
    else if (state == 1)
        text = QStringLiteral("完成");
    r.Last = ctx.Db.CurrentDateTimeText();
    r.Change = runchanges::Take(ctx.Db);
    auto update = ctx.Db.Prepare(
        "UPDATE runs SET l_zt = ?, vc_zxbz = ?, d_jszxrq = ?, l_change = ? WHERE l_id = ?");
    update->BindInt(1, r.State);
    if (text.isNull())
        update->BindNull(2);
    else
        update->BindText(2, text);
    update->BindText(3, r.Last);
    update->BindInt(4, r.Change);
    update->BindInt(5, id);
    update->Exec();
    engineleases::KeepStep(ctx.Db, id, text.isNull() ? QStringLiteral("") : text, r.Last, r.State);
    if (!engine.isEmpty())
        engineleases::Touch(ctx.Db, engine, r.Last);
    return Answer(r);
}

} // namespace

// A step text that XML cannot carry whole (a control character from an engine's error text) is
// stored with U+FFFD in place of what it cannot carry: turning the report away would leave the
// run looking as if it still ran.
QByteArray Step(TServiceContext& ctx, const TServiceParams& params)
{
    const std::optional<QString> step = params.FindReplacing(QStringLiteral("sStep"));
    if (!step)
        params.Required(QStringLiteral("sStep")); // refuses, naming it
    return Report(ctx, RequiredInt(params, "RunID"), std::nullopt, step.value_or(QString()));
}

QByteArray Finish(TServiceContext& ctx, const TServiceParams& params)
{
    return Report(ctx, RequiredInt(params, "RunID"), RequiredInt(params, "sZT"),
                  params.FindReplacing(QStringLiteral("sStep")).value_or(QString()));
}

} // namespace runreportservices
