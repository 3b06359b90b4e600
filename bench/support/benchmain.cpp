#include "benchmain.h"

#include <QApplication>
#include <memory>

int BenchMain(int argc, char** argv, const TBenchMain& main)
{
    std::unique_ptr<QApplication> app;
    if (main.Application == TBenchMain::TApplication::Widgets) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (main.SetUp)
        main.SetUp();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (main.Report)
        main.Report(reporter);
    if (main.TearDown)
        main.TearDown();
    benchmark::Shutdown();
    return 0;
}
