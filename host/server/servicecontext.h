#pragma once
// What a service handler works with: the connection (inside the call's transaction) and the
// logged-in user. Handlers throw TServiceError or TDbError; the server turns both into a
// negative result and rolls the call back.
#include "dbconnection.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <QByteArray>
#include <string>

struct TServiceContext
{
    TDbConnection& Db;
    qint64 UserId;
};

using TServiceHandler = QByteArray (*)(TServiceContext& ctx, const TServiceParams& params);

// The handlers, one group per file.
namespace runservices {
QByteArray RunList(TServiceContext& ctx, const TServiceParams& params);       // PXLM_list
QByteArray AccountGroups(TServiceContext& ctx, const TServiceParams& params); // Get_PXLM_Ztz
// The run query of one account set: binds account set, first and last business date, then the
// method and the state when they filter.
std::string RunListSql(bool byMethod, bool byState);
} // namespace runservices

namespace accountservices {
QByteArray AccountList(TServiceContext& ctx, const TServiceParams& params);  // Account_List_Valuate
QByteArray UserAccounts(TServiceContext& ctx, const TServiceParams& params); // Host_UserAccounts
QByteArray Dictionary(TServiceContext& ctx, const TServiceParams& params);   // Host_Dictionary
QByteArray DatabaseDate(TServiceContext& ctx, const TServiceParams& params); // Host_DatabaseDate
QByteArray ModuleInfo(TServiceContext& ctx, const TServiceParams& params);   // Host_ModuleInfo
} // namespace accountservices

namespace userdefaultservices {
QByteArray Get(TServiceContext& ctx, const TServiceParams& params);    // UserDefaultGet
QByteArray SetPub(TServiceContext& ctx, const TServiceParams& params); // UserDefaultSetPub
QByteArray SetEx(TServiceContext& ctx, const TServiceParams& params);  // UserDefaultSetEx
QByteArray Del(TServiceContext& ctx, const TServiceParams& params);    // UserDefaultDel
QByteArray CheckDuplicates(TServiceContext& ctx,
                           const TServiceParams& params); // CheckUserDefaultGet
} // namespace userdefaultservices
