#include "pxlmserver.h"

#include "qmxml.h"

#include "pgconnection.h"
#include "qmservice.h"
#include "runchanges.h"
#include "schema.h"
#include "servicecontext.h"
#include "sqliteconnection.h"

#include <array>
#include <libpq-fe.h>
#include <pg_config.h>

namespace {

struct TServiceEntry
{
    const char* Name;
    TDbTransactionMode Mode;
    TServiceHandler Handler;
    bool Report = false; // the engine's: needs no logged-in user
    // A read that a standby may answer (SetReadConnection): the run lists and the feed of
    // changes, which tolerate a little lag. What a user saved (his settings) and every write
    // stay on the primary, so that he always reads back what he wrote.
    bool Replica = false;
};

constexpr TDbTransactionMode R = TDbTransactionMode::Read;
constexpr TDbTransactionMode W = TDbTransactionMode::Write;
constexpr TDbTransactionMode O = TDbTransactionMode::Ordered;

const std::array<TServiceEntry, 25> kServices{{
    {"PXLM_list", R, runservices::RunList, false, true},
    {"PXLM_overview", R, runservices::Overview, false, true},
    {"PXLM_changes", R, runservices::Changes, false, true},
    {"PXLM_lastchange", R, runservices::LastChange, false, true},
    {"PXLM_RunStart", O, runreportservices::Start, true},
    {"PXLM_RunStep", O, runreportservices::Step, true},
    {"PXLM_RunFinish", O, runreportservices::Finish, true},
    {"PXLM_EngineStart", O, engineservices::Start, true},
    {"PXLM_EngineRenew", O, engineservices::Renew, true},
    {"PXLM_EngineStop", O, engineservices::Stop, true},
    {"PXLM_RunNext", O, rerunservices::Next, true},
    {"PXLM_RequestRerun", O, rerunservices::Request},
    {"PXLM_runsteps", R, engineservices::RunSteps, false, true},
    {"PXLM_rundurations", R, runservices::Durations, false, true},
    {"Get_PXLM_Ztz", R, runservices::AccountGroups},
    {"Account_List_Valuate", R, accountservices::AccountList},
    {"UserDefaultGet", R, userdefaultservices::Get},
    {"UserDefaultSetPub", W, userdefaultservices::SetPub},
    {"UserDefaultSetEx", W, userdefaultservices::SetEx},
    {"UserDefaultDel", W, userdefaultservices::Del},
    {"CheckUserDefaultGet", R, userdefaultservices::CheckDuplicates},
    {"Host_Dictionary", R, accountservices::Dictionary},
    {"Host_DatabaseDate", R, accountservices::DatabaseDate},
    {"Host_ModuleInfo", R, accountservices::ModuleInfo},
    {"Host_UserAccounts", R, accountservices::UserAccounts},
}};

// The message of a database failure; a busy database or a lost race is said so.
QString BusyMessage(const TDbError& e)
{
    return e.Busy || e.Retryable ? QStringLiteral("数据库正忙，请稍后再试（%1）").arg(e.Message())
                                 : e.Message();
}

const TServiceEntry* FindService(const QString& name)
{
    for (const TServiceEntry& e : kServices)
        if (name == QLatin1String(e.Name))
            return &e;
    return nullptr;
}

} // namespace

TPxlmServer::TPxlmServer(std::unique_ptr<TDbConnection> db, TServerSession session)
    : FDb(std::move(db)), FSession(session)
{
    // An engine on the shared server may not even read the schema's version: it reaches the
    // database through its functions alone.
    if (session == TServerSession::Engine && FDb->Product() == QLatin1String("postgresql"))
        return;
    FSchemaCreated = pxlmschema::Migrate(*FDb) == 0;
}

TPxlmServer::~TPxlmServer() = default;

std::unique_ptr<TPxlmServer> TPxlmServer::OpenSqlite(const QString& path, int busyTimeoutMs,
                                                     TServerSession session)
{
    return std::make_unique<TPxlmServer>(
        std::make_unique<TSqliteConnection>(path, true, busyTimeoutMs), session);
}

std::unique_ptr<TPxlmServer> TPxlmServer::OpenPostgres(const QString& conninfo,
                                                       TServerSession session)
{
    return std::make_unique<TPxlmServer>(std::make_unique<TPgConnection>(conninfo), session);
}

bool TPxlmServer::LogIn(const QString& userCode, QString& message)
{
    message.clear();
    try {
        std::unique_ptr<TDbStatement> stmt;
        if (FDb->Product() == QLatin1String("postgresql")) {
            // The database knows who is connected; the row-level security goes by the same
            // mapping, so a desktop can never act as somebody else.
            stmt = FDb->Prepare(
                "SELECT l_id, vc_code, vc_name, session_user, l_disabled FROM users WHERE "
                "vc_dbrole = session_user");
            if (!stmt->Step()) {
                auto role = FDb->Prepare("SELECT session_user");
                const QString name = role->Step() ? role->ColumnText(0) : QString();
                message = QStringLiteral("数据库角色“%1”不属于任何用户（请管理员用 pxlm-host "
                                         "pg-setup 为用户建立角色）")
                              .arg(name.left(60));
                return false;
            }
            if (!userCode.isEmpty() && stmt->ColumnText(1) != userCode) {
                message =
                    QStringLiteral("数据库角色“%1”属于用户 %2，不能以用户“%3”登录")
                        .arg(stmt->ColumnText(3).left(60), stmt->ColumnText(1), userCode.left(40));
                return false;
            }
            if (stmt->ColumnInt(4) != 0) {
                message = QStringLiteral("用户 %1 已停用").arg(stmt->ColumnText(1));
                return false;
            }
            FSessionRole = stmt->ColumnText(3);
            if (FReadDb && !FReadDown) {
                try {
                    if (!SameSessionOnReadConnection(FSessionRole, message))
                        return false;
                } catch (const TDbError& e) {
                    if (!ReadLost(e))
                        throw;
                    // A standby that is down now: the main connection reads until it is back,
                    // and the check is made then.
                    FReadDb->Rollback();
                    ReadFailed(e.Message());
                }
            }
            FUserId = stmt->ColumnInt(0);
            FUserCode = stmt->ColumnText(1);
            FUserName = stmt->ColumnText(2);
            return true;
        }
        if (userCode.isEmpty()) {
            stmt = FDb->Prepare("SELECT l_id, vc_code, vc_name, l_disabled FROM users WHERE "
                                "l_disabled = 0 ORDER BY l_id LIMIT 1");
        } else {
            stmt = FDb->Prepare(
                "SELECT l_id, vc_code, vc_name, l_disabled FROM users WHERE vc_code = ?");
            stmt->BindText(1, userCode);
        }
        if (!stmt->Step()) {
            message = userCode.isEmpty()
                          ? QStringLiteral("数据库中还没有用户（可先用 seed 生成演示数据）")
                          : QStringLiteral("没有编号为“%1”的用户").arg(userCode.left(40));
            return false;
        }
        if (stmt->ColumnInt(3) != 0) {
            message = QStringLiteral("用户 %1 已停用").arg(stmt->ColumnText(1));
            return false;
        }
        FUserId = stmt->ColumnInt(0);
        FUserCode = stmt->ColumnText(1);
        FUserName = stmt->ColumnText(2);
        return true;
    } catch (const TDbError& e) {
        message = e.Message();
        return false;
    }
}

void TPxlmServer::ServeUser(qint64 userId, const QString& code, const QString& name)
{
    FUserId = userId;
    FUserCode = code;
    FUserName = name;
    if (auto* pg = dynamic_cast<TPgConnection*>(FDb.get()))
        pg->SetTransactionUser(userId);
    if (auto* pg = dynamic_cast<TPgConnection*>(FReadDb.get()))
        pg->SetTransactionUser(userId);
}

void TPxlmServer::SetReadConnection(std::unique_ptr<TDbConnection> db)
{
    std::unique_ptr<TDbConnection> old = SwapReadDb(std::move(db));
}

void TPxlmServer::SetReadConnectionOpener(std::function<std::unique_ptr<TDbConnection>()> open)
{
    FReadOpener = std::move(open);
    try {
        std::unique_ptr<TDbConnection> old = SwapReadDb(FReadOpener());
    } catch (const TDbError& e) {
        ReadFailed(e.Message());
    }
}

std::unique_ptr<TDbConnection> TPxlmServer::SwapReadDb(std::unique_ptr<TDbConnection> db)
{
    const std::lock_guard lock(FInterruptMutex);
    std::swap(FReadDb, db);
    return db;
}

void TPxlmServer::Interrupt() noexcept
{
    const std::lock_guard lock(FInterruptMutex);
    FDb->Interrupt();
    if (FReadDb)
        FReadDb->Interrupt();
}

void TPxlmServer::ReadNotice(const QString& text)
{
    FLastReadNotice = text;
    if (OnReadNotice)
        OnReadNotice(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

void TPxlmServer::ReadFailed(const QString& why)
{
    FReadRetry.start();
    if (FReadDown)
        return;
    FReadDown = true;
    ReadNotice(
        QStringLiteral("读库（--read-db）无法使用，查询暂由主库回答，恢复后自动改回：%1").arg(why));
}

bool TPxlmServer::ReadLost(const TDbError& e) const
{
    // Connection classes 08 and 57P (shut down, starting up), or a connection that is gone.
    if (e.SqlState.startsWith(QLatin1String("08")) || e.SqlState.startsWith(QLatin1String("57P")))
        return true;
    auto* pg = dynamic_cast<TPgConnection*>(FReadDb.get());
    return !pg || !pg->Handle() || PQstatus(pg->Handle()) != CONNECTION_OK;
}

TDbConnection& TPxlmServer::ReadTarget()
{
    if (!FReadDown && FReadDb)
        return *FReadDb;
    if (!FReadOpener && !FReadDb)
        return *FDb;
    if (FReadRetry.isValid() && FReadRetry.elapsed() < FReadRetryMs)
        return *FDb;
    FReadRetry.start();
    try {
        if (!FReadDb)
            SwapReadDb(FReadOpener());
        QString message;
        if (!FSessionRole.isEmpty() && !SameSessionOnReadConnection(FSessionRole, message)) {
            // Another role or database answers there now: its lists are not this user's.
            SwapReadDb(nullptr);
            FReadOpener = nullptr;
            ReadNotice(message);
            return *FDb;
        }
        // Back only once the standby has what the main connection had: a window that read a
        // change number there must find every change up to it in its next list.
        const auto head = [](TDbConnection& db) {
            TDbTransaction tx(db, TDbTransactionMode::Read);
            const qint64 last = runchanges::Marks(db).Last;
            tx.Commit();
            return last;
        };
        const qint64 main = head(*FDb);
        if (head(*FReadDb) < main)
            return *FDb;
    } catch (const TDbError&) {
        if (FReadDb)
            FReadDb->Rollback();
        return *FDb;
    }
    FReadDown = false;
    ReadNotice(QStringLiteral("读库（--read-db）已恢复，查询重新由读库回答"));
    return *FReadDb;
}

bool TPxlmServer::SameSessionOnReadConnection(const QString& role, QString& message)
{
    // The row-level security goes by the session's role: lists read under another role (or
    // from another database) would show another user's runs as his.
    auto stmt = FReadDb->Prepare("SELECT session_user, current_database()");
    if (!stmt->Step())
        return false;
    const QString readRole = stmt->ColumnText(0);
    const QString readDatabase = stmt->ColumnText(1);
    auto primary = FDb->Prepare("SELECT current_database()");
    const QString database = primary->Step() ? primary->ColumnText(0) : QString();
    if (readRole == role && readDatabase == database)
        return true;
    message = QStringLiteral("读库连接（--read-db）以角色“%1”连到数据库“%2”，主库连接是角色“%3”、"
                             "数据库“%4”：两者须是同一角色、同一数据库")
                  .arg(readRole.left(60), readDatabase.left(60), role.left(60), database.left(60));
    return false;
}

bool TPxlmServer::HasService(const QString& service)
{
    return FindService(service) != nullptr;
}

bool TPxlmServer::IsReadService(const QString& service)
{
    const TServiceEntry* entry = FindService(service);
    return entry && entry->Mode == TDbTransactionMode::Read;
}

bool TPxlmServer::IsReportService(const QString& service)
{
    const TServiceEntry* entry = FindService(service);
    return entry && entry->Report;
}

int TPxlmServer::Call(const QString& service, const QString& params, QByteArray& result,
                      QString& message)
{
    return CallInto(service, params, nullptr, result, message);
}

int TPxlmServer::Call(const QString& service, const QString& params, TAnswerSink& sink,
                      QString& message)
{
    QByteArray rest;
    return CallInto(service, params, &sink, rest, message);
}

int TPxlmServer::Call(const QString& service, const QString& params, TAnswerSink& sink,
                      QString& message, const TCallerCheck& caller)
{
    QByteArray rest;
    return CallInto(service, params, &sink, rest, message, &caller);
}

int TPxlmServer::CallInto(const QString& service, const QString& params, TAnswerSink* sink,
                          QByteArray& result, QString& message, const TCallerCheck* caller)
{
    result.clear();
    message.clear();
    const TServiceEntry* entry = FindService(service);
    if (!entry) {
        message = QStringLiteral("没有名为“%1”的业务服务").arg(service.left(60));
        return -1;
    }
    if (FSession == TServerSession::Engine && !entry->Report) {
        message = QStringLiteral("引擎连接只能报告做账，不能调用业务服务 %1").arg(service);
        return -1;
    }
    auto notLoggedIn = [&] {
        message = QStringLiteral("尚未登录，不能调用业务服务 %1").arg(service);
        return -1;
    };
    if (!caller && FUserId == 0 && !entry->Report)
        return notLoggedIn();
    if (params.size() > serviceparams::kMaxParamsLength) {
        message = serviceparams::TooLongMessage(QStringLiteral("参数串"), params.size(),
                                                serviceparams::kMaxParamsLength);
        return -1;
    }
    TServiceParams parsed;
    try {
        // Parameters are read before the transaction: a malformed call touches nothing.
        parsed = TServiceParams::Parse(params);
    } catch (const TServiceError& e) {
        message = e.Message();
        return -1;
    }
    if (FInScope) {
        const int rc = CallInScope(
            [&] {
                TServiceContext ctx{*FDb, FUserId, sink};
                return entry->Handler(ctx, parsed);
            },
            result, message);
        if (rc >= 0 && sink && !result.isEmpty())
            sink->Write(result.constData(), result.size());
        return rc;
    }
    if (!DatabaseStillThere(message))
        return -1;
    // A scope's calls stay on the primary with it (above); only its own transactions go to the
    // read connection, and those are reads.
    // A caller found in the transaction is looked up on the primary, which a logout reached.
    const bool replica =
        !caller && entry->Replica && entry->Mode == TDbTransactionMode::Read && HasReadSide();
    TDbConnection* target = replica ? &ReadTarget() : FDb.get();
    for (int attempt = 1;; ++attempt) {
        TDbConnection& db = *target;
        try {
            if (sink && attempt > 1)
                sink->Restart();
            if (caller && caller->Prepare)
                caller->Prepare(db);
            TDbTransaction tx(db, entry->Mode);
            if (caller) {
                const TCaller who = caller->Check(db);
                if (who.Refused) {
                    FUserId = 0;
                    message = who.Message;
                    return -1;
                }
                FUserId = who.UserId;
                FUserCode = who.Code;
                FUserName = who.Name;
                if (FUserId == 0 && !entry->Report)
                    return notLoggedIn();
            }
            TServiceContext ctx{db, FUserId, sink};
            QByteArray answer = entry->Handler(ctx, parsed);
            tx.Commit();
            // Handlers that do not write into the sink give their (small) answer whole.
            if (sink && !answer.isEmpty())
                sink->Write(answer.constData(), answer.size());
            result = std::move(answer);
            return 0;
        } catch (const TServiceError& e) {
            message = e.Message();
        } catch (const TDbError& e) {
            db.Rollback();
            if (&db == FReadDb.get() && ReadLost(e)) {
                // The standby went: this call and the next ones read from the main connection.
                ReadFailed(e.Message());
                target = FDb.get();
                continue;
            }
            if (e.Retryable && attempt < kAttempts) {
                // The other transaction won: wait a little and run the call afresh.
                PauseAfterLostRace(attempt);
                continue;
            }
            message = BusyMessage(e);
        } catch (const std::exception& e) {
            message =
                QStringLiteral("业务服务 %1 出错：%2").arg(service, QString::fromUtf8(e.what()));
        }
        break;
    }
    target->Rollback();
    return -1;
}

bool TPxlmServer::DatabaseStillThere(QString& message)
{
    try {
        // A file restored from a copy may be of an older version.
        if (FDb->ReopenIfReplaced())
            pxlmschema::Migrate(*FDb);
        return true;
    } catch (const TDbError& e) {
        message = e.Message();
        return false;
    }
}

// --- the transaction scope

bool TPxlmServer::BeginScope(QString& message)
{
    message.clear();
    FScopeLostRace = false;
    FScopeSpoiled.clear();
    if (FInScope) {
        message = QStringLiteral("已有一个事务正在进行");
        return false;
    }
    if (FUserId == 0) {
        message = QStringLiteral("尚未登录，不能开始事务");
        return false;
    }
    if (!DatabaseStillThere(message))
        return false;
    try {
        FDb->Begin(TDbTransactionMode::Write);
    } catch (const TDbError& e) {
        FDb->Rollback();
        FScopeLostRace = e.Retryable;
        message = BusyMessage(e);
        return false;
    }
    FInScope = true;
    return true;
}

bool TPxlmServer::CommitScope(QString& message)
{
    message.clear();
    if (!FInScope) {
        message = QStringLiteral("没有正在进行的事务");
        return false;
    }
    if (!FScopeSpoiled.isEmpty()) {
        message = FScopeSpoiled;
        RollbackScope();
        return false;
    }
    try {
        FDb->Commit();
        FInScope = false;
        return true;
    } catch (const TDbError& e) {
        // SERIALIZABLE checks some conflicts only here; a full disk may show only here too.
        FScopeLostRace = e.Retryable;
        message = BusyMessage(e);
    }
    RollbackScope();
    return false;
}

void TPxlmServer::RollbackScope() noexcept
{
    if (!FInScope)
        return;
    FDb->Rollback();
    FInScope = false;
}

void TPxlmServer::SpoilScope(const QString& why, bool lostRace)
{
    // Nothing of the scope can be kept: roll back now, so that its locks go at once, and let
    // every further call and the commit fail with the reason.
    FDb->Rollback();
    FScopeSpoiled = QStringLiteral("本事务已回滚，其中的调用均未保存：%1").arg(why);
    FScopeLostRace = lostRace;
}

int TPxlmServer::CallInScope(const std::function<QByteArray()>& run, QByteArray& result,
                             QString& message)
{
    if (!FScopeSpoiled.isEmpty()) {
        message = FScopeSpoiled;
        return -1;
    }
    try {
        FDb->ExecScript("SAVEPOINT pxlm_call");
    } catch (const TDbError& e) {
        message = BusyMessage(e);
        SpoilScope(message, e.Retryable);
        return -1;
    }
    try {
        QByteArray answer = run();
        FDb->ExecScript("RELEASE SAVEPOINT pxlm_call");
        result = std::move(answer);
        return 0;
    } catch (const TServiceError& e) {
        message = e.Message();
    } catch (const TDbError& e) {
        message = BusyMessage(e);
        if (e.Retryable) {
            SpoilScope(message, true);
            return -1;
        }
    } catch (const std::exception& e) {
        message = QStringLiteral("业务服务出错：%1").arg(QString::fromUtf8(e.what()));
    }
    // Only this call's work goes; when the database has dropped the whole transaction (SQLite
    // does on a full disk), the scope goes with it.
    if (!FDb->InTransaction()) {
        SpoilScope(message, false);
        return -1;
    }
    try {
        FDb->ExecScript("ROLLBACK TO SAVEPOINT pxlm_call; RELEASE SAVEPOINT pxlm_call");
    } catch (const TDbError& e) {
        SpoilScope(message, e.Retryable);
    }
    return -1;
}

bool TPxlmServer::ListenForChanges()
{
    // A notice comes from the primary, possibly before the standby that answers the fetch has
    // the change: with a read connection clients poll instead, and a lagging fetch is made good
    // by the next poll.
    if (HasReadSide())
        return false;
    auto* pg = dynamic_cast<TPgConnection*>(FDb.get());
    if (!pg)
        return false;
    // Behind a pooler (the server listens on another port than the one connected to) LISTEN
    // lands on whichever server connection the transaction had, and its notices reach another
    // client or none: clients poll instead of waiting for notices that do not come.
    const char* connected = pg->Handle() ? PQport(pg->Handle()) : nullptr;
    auto stmt = pg->Prepare("SELECT current_setting('port')");
    if (!stmt->Step())
        return false;
    const QString port = stmt->ColumnText(0);
    if (port != QString::fromLatin1(connected && *connected ? connected : DEF_PGPORT_STR))
        return false;
    pg->Listen(runchanges::kChannel);
    return true;
}

int TPxlmServer::ChangeSocket() const
{
    auto* pg = dynamic_cast<TPgConnection*>(FDb.get());
    return pg ? pg->Socket() : -1;
}

std::vector<TPxlmServer::TChangeNotice> TPxlmServer::TakeChanges()
{
    std::vector<TChangeNotice> out;
    auto* pg = dynamic_cast<TPgConnection*>(FDb.get());
    if (!pg)
        return out;
    for (const QString& payload : pg->TakeNotifications(runchanges::kChannel)) {
        TChangeNotice n;
        if (runchanges::ParsePayload(payload, n.AccountSet, n.Change))
            out.push_back(n);
    }
    return out;
}
