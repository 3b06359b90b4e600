#pragma once
// TRatioReporter: the console reporter of every bench program. It prints the usual table and keeps
// each benchmark's time per iteration, so that the program can print its ratios to a baseline
// measured in the same run. With --benchmark_repetitions the median of the repetitions is kept,
// never one repetition or the spread: every printed ratio is a ratio of medians.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    // With `cpuTime` the times kept are the benchmark thread's CPU time instead of the wall
    // clock's, for single-threaded benchmarks on a machine that other work preempts them on.
    explicit TRatioReporter(bool cpuTime = false) : FCpuTime(cpuTime) {}
    void ReportRuns(const std::vector<Run>& runs) override;

    // Nanoseconds per iteration of "BM_Name" or "BM_Name/arg" (the function and its arguments,
    // without min_time, repeats or the aggregate's suffix); 0 when it did not run or failed.
    double Time(const std::string& name) const;
    double Time(const std::string& name, long long arg) const;
    // Time(name) / Time(baseline); 0 when either is missing.
    double Ratio(const std::string& name, const std::string& baseline) const;
    // Prints "name / baseline: 1.23x" and the goal in brackets when one is given; a pair that did
    // not run prints nothing.
    void PrintRatio(const std::string& name, const std::string& baseline,
                    const char* goal = nullptr) const;

private:
    struct TTime
    {
        double Ns = 0;
        bool Median = false;
    };
    bool FCpuTime;
    std::map<std::string, TTime> FTimes;
};
