#pragma once
// Services that the host's own libraries and controls call on the server, beside the business
// services of the module. Names and answer fields are fixed here, in one place.
//
// "Host_Dictionary"   params <Params><Name>用户列表</Name></Params>
//                     rows VC_CODE (string), VC_CAPTION (string), in dictionary order.
//                     Known names: "用户列表" (user code = decimal user id, caption = user name),
//                     "用户账套", "基金账套", "管理账套" (account-set code and name).
// "Host_DatabaseDate" params empty; one row D_NOW (datetime): the database's current time.
// "Host_ModuleInfo"   params empty; one row VC_PARAMS (string): the parameter string for
//                     "Account_List_Valuate" of the logged-in user.
// "Host_UserAccounts" params empty; the account sets the logged-in user holds a grant on, parents
//                     before children: L_ID, VC_NAME, VC_FUNDCODE, VC_ZTLX, L_SJZT (parent id,
//                     0 at the top), L_RIGHTS (rights bits: 1 edit and undo, 2 delete, 4 verify).
#include <QLatin1StringView>

namespace qmhost {
inline constexpr QLatin1StringView kServiceDictionary{"Host_Dictionary"};
inline constexpr QLatin1StringView kServiceDatabaseDate{"Host_DatabaseDate"};
inline constexpr QLatin1StringView kServiceModuleInfo{"Host_ModuleInfo"};
inline constexpr QLatin1StringView kServiceUserAccounts{"Host_UserAccounts"};

// Their answers' fields (Host_UserAccounts answers account-set fields, accountsetfields.h).
inline constexpr char kFieldCode[] = "VC_CODE";
inline constexpr char kFieldCaption[] = "VC_CAPTION";
inline constexpr char kFieldNow[] = "D_NOW";
inline constexpr char kFieldParams[] = "VC_PARAMS";
} // namespace qmhost
