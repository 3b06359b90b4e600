// Painting the run list does not depend on how many runs it holds: one full paint of the grid's
// viewport (the rows on screen, frozen columns, the multi-select column) with 1,000 rows is the
// baseline, the same paint with 100,000 and 1,000,000 rows is compared with it. The view is
// scrolled to the middle so that the rows painted come from deep inside the record set.
#include "baselistframe.h"
#include "benchmain.h"
#include "columnspec.h"
#include "runlistcolumns.h"
#include "runrows.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <cstdio>

namespace {

struct TPaintFrame
{
    TDataSet ds;
    TBaseListFrame frame;
    QImage image;

    explicit TPaintFrame(int rows)
    {
        ds.SetRecordset(BenchRuns::MakeRuns(rows));
        ds.Open();
        frame.OnRefresh = [this](TDataSet*& d) { d = &ds; };
        BenchRuns::SetUpRunListColumns(frame);
        frame.resize(1000, 600);
        frame.show();
        QApplication::processEvents();
        frame.RefreshList();
        frame.SetMultiSelect(true);
        ds.SetRecNo(rows / 2);
        QApplication::processEvents();
        QWidget* viewport = frame.DBGridEh1->viewport();
        image = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void Paint()
    {
        QPainter p(&image);
        frame.DBGridEh1->viewport()->render(&p);
    }
};

void BM_Paint(benchmark::State& state)
{
    TPaintFrame f(int(state.range(0)));
    for (auto _ : state) {
        f.Paint();
        benchmark::DoNotOptimize(f.image.constBits());
    }
}
BENCHMARK(BM_Paint)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .Report = [](const TRatioReporter& reporter) {
                          for (const char* n : {"BM_Paint/100000", "BM_Paint/1000000"})
                              reporter.PrintRatio(n, "BM_Paint/1000", "about 1x");
                      }});
}
