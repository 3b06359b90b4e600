#pragma once
// What a service handler works with: the connection (inside the call's transaction) and the
// logged-in user. Handlers throw TServiceError or TDbError; the server turns both into a
// negative result and rolls the call back.
#include "dbconnection.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <QByteArray>
#include <string>
#include <vector>

class TAnswerSink;

struct TServiceContext
{
    TDbConnection& Db;
    qint64 UserId;
    // Where a handler that writes large answers hands its rows on as it goes (TXmlRowWriter's
    // sink); null when the caller takes the answer whole.
    TAnswerSink* Sink = nullptr;
};

using TServiceHandler = QByteArray (*)(TServiceContext& ctx, const TServiceParams& params);

// The handlers, one group per file.
namespace runservices {
QByteArray RunList(TServiceContext& ctx, const TServiceParams& params);       // PXLM_list
QByteArray AccountGroups(TServiceContext& ctx, const TServiceParams& params); // Get_PXLM_Ztz
// PXLM_overview: the filters of PXLM_list (sZT is read and ignored: a state never hides a cell).
// One row per account set and business date that has runs, in account-set and date order:
// l_ztbh, d_ywrq, the latest run's l_id, l_zt, d_kszxrq, d_jszxrq, vc_zxbz, vc_zzr and
// vc_maker, and l_count, the number of runs of that day.
QByteArray Overview(TServiceContext& ctx, const TServiceParams& params);
// Its statement: binds the account set, first and last date, then the method. With `setArray`
// the first is an array of account sets ("{1,2,3}", PostgreSQL only), at most kOverviewChunk of
// them, in account-set order.
std::string OverviewSql(bool byMethod, bool setArray = false);
// The array parameter of `count` account sets of `ids` from `from` on.
std::string SetArray(const std::vector<qint64>& ids, size_t from, size_t count);
inline constexpr size_t kOverviewChunk = 500;
// What the overview's transaction sets on PostgreSQL before its statement.
inline constexpr const char* kOverviewSettings = "SET LOCAL jit = off";
// PXLM_changes: the filters of PXLM_list and sSince, the change number the client holds. The
// answer has the fields of PXLM_list and two more, l_change (the run's change number) and
// l_match (1: the run matches the filters, 0: it changed and left them, the client drops it).
// Its first row is the head: no run (l_id null), l_change the highest change number (the one
// to send as sSince next time), l_match 1 when the rows that follow are the whole list (the
// client replaces what it holds: sSince 0, every run replaced since, or a number the database
// never gave) and 0 when they are the runs changed after sSince, in the order of their numbers.
QByteArray Changes(TServiceContext& ctx, const TServiceParams& params);
// PXLM_lastchange: one row, l_change the highest change number and l_reset the first number
// after every run was last replaced; for clients that poll instead of listening.
QByteArray LastChange(TServiceContext& ctx, const TServiceParams& params);
// The changed-runs statement of PXLM_changes: binds the account sets (one value: SetArray's on
// PostgreSQL, SetJson's on SQLite), the number held, first and last business date, then the
// method when it filters.
std::string ChangesSql(bool postgres, bool byMethod);
// The account sets as a JSON array ("[1,2,3]").
std::string SetJson(const std::vector<qint64>& ids);
// The run query of one account set: binds account set, first and last business date, then the
// method and the state when they filter. With `withChange` the change number is the last column.
std::string RunListSql(bool byMethod, bool byState, bool withChange = false);
// The same for `ids` account sets at once (bound first, 1 to ids, then the dates and filters), in
// account-set order.
std::string RunListSqlIn(int ids, bool byMethod, bool byState, bool withChange = false);
// PXLM_rundurations FundID (one account set), sYwrq (the last business date): the account set's
// last runfields::kDurationDays business days up to that date (the days it has runs on), one row
// each in date order: d_ywrq, the latest run's l_id, l_zt (as shown), d_kszxrq, d_jszxrq, and
// l_count, the runs of the day. An account set the user holds no grant on is refused as one
// that does not exist.
QByteArray Durations(TServiceContext& ctx, const TServiceParams& params);
// Its statement: binds the account set and the date, then both again.
std::string DurationsSql();
} // namespace runservices

// What the bookkeeping engine reports (parameters in element form):
//   PXLM_RunStart  FundID, sYwrq (business date), sZzfs (1|2), sMaker (user code, optional),
//                  sEngine (the engine it belongs to, optional: without one it is never
//                  shown as 疑似中断)
//   PXLM_RunStep   RunID, sStep
//   PXLM_RunFinish RunID, sZT (1|2), sStep (optional: "完成" on success, else the last step)
// Each answers one row: l_id, l_zt, d_kszxrq, d_jszxrq (the server's clock), l_change.
namespace runreportservices {
QByteArray Start(TServiceContext& ctx, const TServiceParams& params);
QByteArray Step(TServiceContext& ctx, const TServiceParams& params);
QByteArray Finish(TServiceContext& ctx, const TServiceParams& params);
} // namespace runreportservices

// The engine's session (parameters in element form):
//   PXLM_EngineStart sEngine: ends the runs still running under that name and those of every
//                    engine lost for longer than the site allows (as failed, 做账中断：引擎已失联),
//                    then takes the lease; answers l_ended, l_swept, l_lease (seconds).
//   PXLM_EngineRenew sEngine: moves the lease on; answers l_lease.
//   PXLM_EngineStop  sEngine: ends what still runs under the name (做账中断：引擎已停止) and
//                    gives the lease up; answers l_ended.
// And for desktops: PXLM_runsteps RunID: the run's reports in order (l_seq, vc_step, d_time,
// l_zt: 0 a step, 1 or 2 its end).
namespace engineservices {
QByteArray Start(TServiceContext& ctx, const TServiceParams& params);
QByteArray Renew(TServiceContext& ctx, const TServiceParams& params);
QByteArray Stop(TServiceContext& ctx, const TServiceParams& params);
QByteArray RunSteps(TServiceContext& ctx, const TServiceParams& params);
} // namespace engineservices

// Runs done again (重新做账):
//   PXLM_RequestRerun RunID (a list; desktops): asks for each failed or 疑似中断 run of an account
//                     set the user holds the edit right (bit 1) on; answers l_requested,
//                     l_already (an open request was there), l_refused (no such run of his, or
//                     no edit right; skipped), l_notfailed (neither failed nor 疑似中断; skipped).
//                     A request marks its run (l_rerun 1, a change of the run).
//   PXLM_RunNext      sEngine (engines): takes the oldest open request and starts its run for the
//                     engine; answers l_request, l_id (the new run), l_ztbh, d_ywrq, or no row.
//                     The run asked for is marked done again (l_rerun 2, l_rerun_id the new run).
namespace rerunservices {
QByteArray Request(TServiceContext& ctx, const TServiceParams& params);
QByteArray Next(TServiceContext& ctx, const TServiceParams& params);
} // namespace rerunservices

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
