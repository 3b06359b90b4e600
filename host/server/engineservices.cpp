// An engine's session (PXLM_EngineStart, PXLM_EngineRenew) and a run's kept steps
// (PXLM_runsteps). On PostgreSQL the engine's writes are the owner's functions engine_start and
// engine_renew, which only engine roles may call; on SQLite the same rules run here.
#include "engineleases.h"
#include "runlistfields.h"
#include "servicecontext.h"
#include "statementxml.h"

namespace engineservices {

namespace {

bool IsPg(TDbConnection& db)
{
    return db.Product() == QLatin1String("postgresql");
}

QString EngineName(const TServiceParams& params)
{
    const QString name = params.Required(QStringLiteral("sEngine"));
    const QString bad = engineleases::BadName(name);
    if (!bad.isEmpty())
        throw TServiceError(bad);
    return name;
}

// Runs the owner's function (result and message first); its refusal becomes the service's.
void CallFunction(TDbStatement& stmt)
{
    try {
        if (!stmt.Step())
            throw TDbError(QStringLiteral("数据库没有给出结果"));
    } catch (const TDbError& e) {
        if (e.SqlState == QLatin1String("42501"))
            throw TServiceError(QStringLiteral("本连接的数据库角色无权登记引擎：只有引擎角色（"
                                               "pxlm_engine 的成员）可以（%1）")
                                    .arg(e.Message()));
        throw;
    }
    if (stmt.ColumnInt(0) < 0)
        throw TServiceError(stmt.ColumnText(1));
}

QByteArray Counts(std::initializer_list<std::pair<const char*, qint64>> values)
{
    TXmlRowWriter w;
    for (const auto& v : values)
        w.AddField(QString::fromLatin1(v.first), TFieldType::Integer);
    w.BeginRow();
    for (const auto& v : values)
        w.AddInt(v.second);
    w.EndRow();
    return w.Finish();
}

} // namespace

QByteArray Start(TServiceContext& ctx, const TServiceParams& params)
{
    const QString name = EngineName(params);
    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare(
            "SELECT o_result, o_message, o_ended, o_swept, o_lease FROM engine_start(?)");
        stmt->BindText(1, name);
        CallFunction(*stmt);
        return Counts({{"l_ended", stmt->ColumnInt(2)},
                       {"l_swept", stmt->ColumnInt(3)},
                       {"l_lease", stmt->ColumnInt(4)}});
    }
    const QString now = ctx.Db.CurrentDateTimeText();
    const QString text = QString::fromUtf8(engineleases::kLostText);
    // What ran under this name before is over: its engine is gone, whatever its lease says.
    const int ended = engineleases::EndRuns(ctx.Db, name, text, now);
    const int swept = engineleases::Sweep(ctx.Db, name, now);
    const qint64 lease = engineleases::Touch(ctx.Db, name, now);
    return Counts({{"l_ended", ended}, {"l_swept", swept}, {"l_lease", lease}});
}

QByteArray Renew(TServiceContext& ctx, const TServiceParams& params)
{
    const QString name = EngineName(params);
    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT o_result, o_message, o_lease FROM engine_renew(?)");
        stmt->BindText(1, name);
        CallFunction(*stmt);
        return Counts({{"l_lease", stmt->ColumnInt(2)}});
    }
    return Counts({{"l_lease", engineleases::Touch(ctx.Db, name, ctx.Db.CurrentDateTimeText())}});
}

QByteArray Stop(TServiceContext& ctx, const TServiceParams& params)
{
    const QString name = EngineName(params);
    if (IsPg(ctx.Db)) {
        auto stmt = ctx.Db.Prepare("SELECT o_result, o_message, o_ended FROM engine_stop(?)");
        stmt->BindText(1, name);
        CallFunction(*stmt);
        return Counts({{"l_ended", stmt->ColumnInt(2)}});
    }
    const int ended = engineleases::EndRuns(
        ctx.Db, name, QString::fromUtf8(engineleases::kStoppedText), ctx.Db.CurrentDateTimeText());
    auto forget = ctx.Db.Prepare("DELETE FROM engines WHERE vc_name = ?");
    forget->BindText(1, name);
    forget->Exec();
    return Counts({{"l_ended", ended}});
}

QByteArray RunSteps(TServiceContext& ctx, const TServiceParams& params)
{
    const QString key = QStringLiteral("RunID");
    const qint64 run = serviceparams::ParseInt(params.Required(key), key);
    // The run must be one of the user's account sets; one message for "no such run" and "not
    // yours", so that nobody learns which runs exist elsewhere.
    auto owner = ctx.Db.Prepare("SELECT COUNT(*) FROM runs r JOIN grants g ON g.l_ztbh = r.l_ztbh "
                                "WHERE r.l_id = ? AND g.l_user = ? AND g.l_rights <> 0");
    owner->BindInt(1, run);
    owner->BindInt(2, ctx.UserId);
    if (!owner->Step() || owner->ColumnInt(0) == 0)
        throw TServiceError(QStringLiteral("没有编号为 %1 的做账记录").arg(run));
    static const std::vector<statementxml::TAnswerField> fields{
        {"l_seq", TFieldType::Integer},
        {"vc_step", TFieldType::String},
        {"d_time", TFieldType::DateTime},
        {runfields::kState, TFieldType::Integer},
    };
    auto stmt = ctx.Db.Prepare(
        "SELECT l_seq, vc_step, d_time, l_zt FROM run_steps WHERE l_run = ? ORDER BY l_seq");
    stmt->BindInt(1, run);
    TXmlRowWriter w;
    statementxml::DeclareFields(w, fields);
    statementxml::WriteRows(*stmt, w, fields);
    return w.Finish();
}

} // namespace engineservices
