#pragma once
// The fields of the services' answers about runs, named once for the server that writes them and
// the module and host that read them (names are compared without regard to case):
//   PXLM_list      the run list: every field of the first block, a row per run;
//   PXLM_changes   the same fields and kChange, kMatch, behind a head row (null kId) that carries
//                  the highest change number and whether the rows are the whole list;
//   PXLM_lastchange  kChange, kReset and kTimed;
//   PXLM_overview  kAccountSet, kBusinessDate, kId, kState, kStarted, kLastExecuted, kStep,
//                  kMakerName, kMakerCode and kCount: one row per account set and business day;
//   PXLM_RunStart, PXLM_RunStep, PXLM_RunFinish  kId, kState, kStarted, kLastExecuted, kChange.
//   PXLM_rundurations  kBusinessDate, kId, kState, kStarted, kLastExecuted and kCount: one row
//                  per business day of one account set (its latest run), the last kDurationDays
//                  days it has runs on up to a date, in date order.
namespace runfields {

// The run list.
inline constexpr char kId[] = "l_id";                // the run's number
inline constexpr char kAccountSet[] = "l_ztbh";      // the account set's id
inline constexpr char kAccountSetName[] = "vc_name"; // the account set's name
inline constexpr char kMethod[] = "l_zzfs";          // 1 manual, 2 by the tool
inline constexpr char kBusinessDate[] = "d_ywrq";
inline constexpr char kStarted[] = "d_kszxrq";      // start of execution
inline constexpr char kLastExecuted[] = "d_jszxrq"; // last execution time
inline constexpr char kState[] = "l_zt";            // 0 running, 1 succeeded, 2 failed
inline constexpr char kStep[] = "vc_zxbz";          // the current or last execution step
inline constexpr char kMakerName[] = "vc_zzr";      // who ran it, by name
inline constexpr char kMakerCode[] = "vc_maker";    // who ran it, by user code
inline constexpr char kEngine[] = "vc_engine";      // the engine that runs or ran it
// Done again (重新做账): null none, 1 asked (已请求重做), 2 taken by an engine (已重做), whose new
// run is kRerunId.
inline constexpr char kRerun[] = "l_rerun";
inline constexpr char kRerunId[] = "l_rerun_id";

// The feed of changes.
inline constexpr char kChange[] = "l_change"; // the change number of the run's last change
inline constexpr char kMatch[] = "l_match"; // 0: the run left the filters; in the head row 1: whole
inline constexpr char kReset[] = "l_reset"; // the number below which changes were replaced
inline constexpr char kTimed[] = "l_timed"; // runs whose shown state moves with the clock

// The overview.
inline constexpr char kCount[] = "l_count"; // runs of the account set on the day

// The durations of an account set's runs: how many business days back (days it has runs on).
inline constexpr int kDurationDays = 60;

} // namespace runfields
