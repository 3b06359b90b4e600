#pragma once
// BenchMain: the one main of the bench programs. It makes the application object the program
// needs, runs its set-up, the benchmarks chosen on the command line through TRatioReporter, then
// its report of ratios, and tears down in that order, so that nothing a benchmark built outlives
// the application object.
#include "ratioreporter.h"

#include <functional>
#include <vector>

struct TBenchMain
{
    enum class TApplication { None, Widgets };
    // Widgets: a QApplication on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).
    TApplication Application = TApplication::None;
    // Runs once the application exists and the command line is read, before the benchmarks.
    std::function<void()> SetUp = nullptr;
    // Prints what the program compares, from the reporter's times.
    std::function<void(const TRatioReporter&)> Report = nullptr;
    // Ratios of the benchmark thread's CPU time (TRatioReporter) instead of the wall clock's.
    bool CpuTime = false;
    // Flags taken before the command line's, which may give others (the last one given counts).
    std::vector<const char*> DefaultFlags = {};
    // Runs after the report, while the application still exists.
    std::function<void()> TearDown = nullptr;
};

int BenchMain(int argc, char** argv, const TBenchMain& main = {});
