#include "pxlmserver.h"

#include "schema.h"
#include "servicecontext.h"
#include "sqliteconnection.h"

#include <array>

namespace {

struct TServiceEntry
{
    const char* Name;
    TDbTransactionMode Mode;
    TServiceHandler Handler;
};

constexpr TDbTransactionMode R = TDbTransactionMode::Read;
constexpr TDbTransactionMode W = TDbTransactionMode::Write;

const std::array<TServiceEntry, 12> kServices{{
    {"PXLM_list", R, runservices::RunList},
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

const TServiceEntry* FindService(const QString& name)
{
    for (const TServiceEntry& e : kServices)
        if (name == QLatin1String(e.Name))
            return &e;
    return nullptr;
}

} // namespace

TPxlmServer::TPxlmServer(std::unique_ptr<TDbConnection> db) : FDb(std::move(db))
{
    FSchemaCreated = pxlmschema::Migrate(*FDb) == 0;
}

TPxlmServer::~TPxlmServer() = default;

std::unique_ptr<TPxlmServer> TPxlmServer::OpenSqlite(const QString& path, int busyTimeoutMs)
{
    return std::make_unique<TPxlmServer>(
        std::make_unique<TSqliteConnection>(path, true, busyTimeoutMs));
}

bool TPxlmServer::LogIn(const QString& userCode, QString& message)
{
    message.clear();
    try {
        std::unique_ptr<TDbStatement> stmt;
        if (userCode.isEmpty()) {
            stmt = FDb->Prepare("SELECT l_id, vc_code, vc_name FROM users ORDER BY l_id LIMIT 1");
        } else {
            stmt = FDb->Prepare("SELECT l_id, vc_code, vc_name FROM users WHERE vc_code = ?");
            stmt->BindText(1, userCode);
        }
        if (!stmt->Step()) {
            message = userCode.isEmpty()
                          ? QStringLiteral("数据库中还没有用户（可先用 seed 生成演示数据）")
                          : QStringLiteral("没有编号为“%1”的用户").arg(userCode.left(40));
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

bool TPxlmServer::HasService(const QString& service)
{
    return FindService(service) != nullptr;
}

int TPxlmServer::Call(const QString& service, const QString& params, QByteArray& result,
                      QString& message)
{
    result.clear();
    message.clear();
    const TServiceEntry* entry = FindService(service);
    if (!entry) {
        message = QStringLiteral("没有名为“%1”的业务服务").arg(service.left(60));
        return -1;
    }
    if (FUserId == 0) {
        message = QStringLiteral("尚未登录，不能调用业务服务 %1").arg(service);
        return -1;
    }
    try {
        // Parameters are read before the transaction: a malformed call touches nothing.
        const TServiceParams parsed = TServiceParams::Parse(params);
        TDbTransaction tx(*FDb, entry->Mode);
        TServiceContext ctx{*FDb, FUserId};
        QByteArray answer = entry->Handler(ctx, parsed);
        tx.Commit();
        result = std::move(answer);
        return 0;
    } catch (const TServiceError& e) {
        message = e.Message();
    } catch (const TDbError& e) {
        message =
            e.Busy ? QStringLiteral("数据库正忙，请稍后再试（%1）").arg(e.Message()) : e.Message();
    } catch (const std::exception& e) {
        message = QStringLiteral("业务服务 %1 出错：%2").arg(service, QString::fromUtf8(e.what()));
    }
    FDb->Rollback();
    return -1;
}
