/*
 * Puts the default flags into a private copy of the command line, from which Qt and then the
 * benchmark library each take out the flags they know.
 */
#include "benchmain.h"

#include <QApplication>
#include <memory>

int BenchMain(int argc, char** argv, const TBenchMain& main)
{
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, main.DefaultFlags.size(), nullptr);
    for (size_t i = 0; i < main.DefaultFlags.size(); ++i)
        args[i + 1] = const_cast<char*>(main.DefaultFlags[i]);
    // Counted before the closing null is added: a program name, one default flag and one argument
    // give 3, with args[3] null.
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    std::unique_ptr<QApplication> app;
    if (main.Application == TBenchMain::TApplication::Widgets) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    // Benchmarks registered in here still take part, since the run starts only afterwards.
    if (main.SetUp)
        main.SetUp();
    TRatioReporter reporter(main.CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (main.Report)
        main.Report(reporter);
    if (main.TearDown)
        main.TearDown();
    benchmark::Shutdown();
    return 0;
}
