#include "ratioreporter.h"

#include <cstdio>

void TRatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        const bool median = run.run_type == Run::RT_Aggregate;
        if (median && run.aggregate_name != "median")
            continue; // mean, stddev, cv: not a time of the benchmark
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += '/' + run.run_name.args;
        TTime& kept = FTimes[name];
        // Repetitions arrive before their median; once the median is known it stays.
        if (kept.Median && !median)
            continue;
        // The adjusted time is in the run's own unit; the multiplier turns seconds into it.
        const double time = FCpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        kept.Ns = time / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        kept.Median = median;
    }
    ConsoleReporter::ReportRuns(runs);
}

double TRatioReporter::Time(const std::string& name) const
{
    const auto it = FTimes.find(name);
    return it == FTimes.end() ? 0.0 : it->second.Ns;
}

double TRatioReporter::Time(const std::string& name, long long arg) const
{
    return Time(name + '/' + std::to_string(arg));
}

double TRatioReporter::Ratio(const std::string& name, const std::string& baseline) const
{
    const double base = Time(baseline);
    const double time = Time(name);
    return base > 0 && time > 0 ? time / base : 0.0;
}

void TRatioReporter::PrintRatio(const std::string& name, const std::string& baseline,
                                const char* goal) const
{
    const double ratio = Ratio(name, baseline);
    if (ratio <= 0)
        return;
    if (goal)
        std::printf("%s / %s: %.2fx (goal: %s)\n", name.c_str(), baseline.c_str(), ratio, goal);
    else
        std::printf("%s / %s: %.2fx\n", name.c_str(), baseline.c_str(), ratio);
}
