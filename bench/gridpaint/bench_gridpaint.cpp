// Painting the run list does not depend on how many runs it holds: one full paint of the grid's
// viewport (the rows on screen, frozen columns, the multi-select column) with 1,000 rows is the
// baseline, the same paint with 100,000 and 1,000,000 rows is compared with it. The view is
// scrolled to the middle so that the rows painted come from deep inside the record set.
#include "baselistframe.h"
#include "benchmain.h"
#include "columnspec.h"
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
        frame.SetLookField("l_id");
        const char* specs[][2] = {
            {"l_ztbh", "width=80;title=账套编号;align=left"},
            {"vc_name", "width=120;title=账套名称;align=left"},
            {"l_zzfs", "Width=80;Title=做账方式;align=center"},
            {"d_ywrq", "width=80;title=业务日期;align=center"},
            {"d_kszxrq", "width=120;title=开始执行时间;align=left"},
            {"d_jszxrq", "width=120;title=最后执行时间;align=left"},
            {"l_zt", "Width=80;Title=状态;align=center"},
            {"vc_zxbz", "width=150;title=执行步骤;align=left"},
            {"vc_zzr", "width=120;title=做账人;align=left"},
        };
        for (const auto& s : specs)
            frame.ApplyColumnSpec(frame.FindColumn(QString::fromUtf8(s[0]), true),
                                  QString::fromUtf8(s[1]));
        SetColumnKeyCaptions(frame.FindColumn("l_zzfs", false), "1,2", "手工做账,工具做账");
        SetColumnKeyCaptions(frame.FindColumn("l_zt", false), "0,1,2",
                             "正在执行,执行成功,执行失败");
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
