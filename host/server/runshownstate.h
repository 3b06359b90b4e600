#pragma once
// The state of a run as every answer shows it (l_zt): the stored one, except that a run still
// going (0) whose engine is lost shows as 3 (疑似中断) and one past its late mark as 4 (超时).
// Read from the clock at each answer; only running runs look further than their own row. An SQL
// expression over the run's row aliased `r`, the same on both products.
namespace runservices {
inline constexpr const char* kShownState =
    "CASE WHEN r.l_zt <> 0 THEN r.l_zt WHEN EXISTS (SELECT 1 FROM engines e WHERE e.vc_name = "
    "r.vc_engine AND e.d_lost < now_text()) THEN 3 WHEN r.d_late < now_text() THEN 4 ELSE 0 END";
} // namespace runservices
