// Painting the overview follows the cells on screen, not the size of the matrix: one full paint
// of the grid's viewport with 3,000 account sets × 120 days beside the same paint with 30 × 12,
// both filling the viewport (scrolled to the middle of the large one).
#include "benchmain.h"
#include "qmoverviewframe.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

namespace {

const QDate kBegin(2026, 8, 1);

// Cells of every account set and day: states and counts cycling, a few days without runs.
std::shared_ptr<TRecordset> Answer(int sets, int days)
{
    TRecordsetBuilder b;
    const int set = b.AddField(QStringLiteral("l_ztbh"), TFieldType::Integer);
    const int day = b.AddField(QStringLiteral("d_ywrq"), TFieldType::Date);
    const int id = b.AddField(QStringLiteral("l_id"), TFieldType::Integer);
    const int state = b.AddField(QStringLiteral("l_zt"), TFieldType::Integer);
    const int count = b.AddField(QStringLiteral("l_count"), TFieldType::Integer);
    qint64 next = 1;
    for (int s = 1; s <= sets; ++s)
        for (int d = 0; d < days; ++d) {
            if ((s + d) % 7 == 0)
                continue;
            b.AppendRow();
            b.SetInt(set, s);
            b.SetDate(day, kBegin.addDays(d));
            b.SetInt(id, next++);
            b.SetInt(state, (s * 3 + d) % 3);
            b.SetInt(count, 1 + (s + d) % 3);
        }
    return b.Finish();
}

struct TPaintOverview
{
    TqmOverviewFrame frame;
    QImage image;

    TPaintOverview(int sets, int days)
    {
        QList<qint64> ids;
        QStringList names;
        for (int s = 1; s <= sets; ++s) {
            ids << s;
            names << QStringLiteral("瀚海第 %1 号证券投资基金").arg(s);
        }
        frame.resize(800, 560);
        frame.show();
        QApplication::processEvents();
        frame.RefreshList(); // binds the (empty) matrix
        const auto answer = Answer(sets, days);
        frame.ShowOverview(ids, names, kBegin, kBegin.addDays(days - 1), answer.get());
        frame.ADODataSet1->SetRecNo(sets / 2);
        frame.DBGridEh1->horizontalScrollBar()->setValue(
            frame.DBGridEh1->horizontalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        image = QImage(frame.DBGridEh1->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void Paint()
    {
        QPainter p(&image);
        frame.DBGridEh1->viewport()->render(&p);
    }
};

void BM_PaintOverview(benchmark::State& state)
{
    TPaintOverview f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        f.Paint();
        benchmark::DoNotOptimize(f.image.constBits());
    }
}
BENCHMARK(BM_PaintOverview)->Args({30, 12})->Args({3000, 120})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .Report = [](const TRatioReporter& reporter) {
                          reporter.PrintRatio("BM_PaintOverview/3000/120", "BM_PaintOverview/30/12",
                                              "<= 1.2x");
                      }});
}
