// What the chart costs a run's detail: the detail made, filled, shown and painted once (its
// widgets rendered into a pixmap), with the chart of 60 business days in Qt Charts
// (TRunDetailDialog, as the list opens it), beside the detail as it was, text and buttons only,
// and beside the same text with the 60 bars painted by hand in a plain widget (what a painted
// chart would cost). No server: the points are made here.
#include "benchmain.h"
#include "rundetaildialog.h"
#include "runstatelook.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Built by the lambda on the first call and kept for the process, so later dialogs pay for showing
// the text but not for assembling it.
const QString& DetailText()
{
    static const QString text = [] {
        QStringList lines{QStringLiteral("编号：123456"),
                          QStringLiteral("账套编号：1"),
                          QStringLiteral("账套名称：瀚海稳健增长混合型证券投资基金"),
                          QStringLiteral("业务日期：2026-12-22"),
                          QStringLiteral("状态：执行失败"),
                          QStringLiteral(""),
                          QStringLiteral("执行过程：")};
        // The one argument replaces all three %1 marks: step 3 starts at 18:03:00. The
        // hand-written zero before the minute holds only for single-digit steps.
        for (int i = 1; i <= 7; ++i)
            lines << QStringLiteral("%1. 第 %1 步  开始 2026-12-22 18:0%1:00  耗时 0:01:00").arg(i);
        return lines.join(u'\n');
    }();
    return text;
}

// The points are the same on each call. Both chart variants call this while a dialog is being
// made, so its small cost is in their times and not in the text-only one.
QList<TRunDurationPoint> Points()
{
    QList<TRunDurationPoint> points;
    QDate day(2026, 9, 1);
    for (int i = 0; i < 60; ++i) {
        // Skips Saturday (6) and Sunday (7): the fourth point is Friday 4 September, the fifth
        // Monday 7 September.
        while (day.dayOfWeek() > 5)
            day = day.addDays(1);
        TRunDurationPoint p;
        p.Day = day;
        p.Run = i + 1;
        // State 2 falls on i = 4, 13, 22 and so on to 58, so bars of both states are drawn.
        p.State = i % 9 == 4 ? 2 : 1;
        // Spreads the heights without a random source: i = 24 gives 600 + 888 = 1488, the longest,
        // and i = 25 wraps to 625.
        p.Seconds = 600 + (i * 37) % 900;
        p.Current = i == 59;
        points << p;
        day = day.addDays(1);
    }
    return points;
}

// The detail as it was before the chart: text and two buttons.
class TTextDetail : public QDialog
{
public:
    TTextDetail()
    {
        auto* layout = new QVBoxLayout(this);
        auto* edit = new QPlainTextEdit(DetailText(), this);
        edit->setReadOnly(true);
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
        buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
        layout->addWidget(buttons);
    }
};

// 60 bars painted by hand, coloured as the chart colours them.
class TPaintedBars : public QWidget
{
public:
    explicit TPaintedBars(QList<TRunDurationPoint> points, QWidget* parent)
        : QWidget(parent), FPoints(std::move(points))
    {
        // A plain widget has no size hint, so without a minimum the layout could squeeze the bars
        // away beside the text.
        setMinimumHeight(210);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The left margin leaves room for the 32-pixel scale labels.
        const QRectF area = QRectF(rect()).adjusted(36, 8, -8, -24);
        // Starting at 1 keeps the height division below valid when there are no points or all last
        // 0 seconds.
        qint64 top = 1;
        for (const TRunDurationPoint& d : FPoints)
            top = std::max(top, d.Seconds);
        p.setPen(palette().color(QPalette::Mid));
        for (int i = 0; i <= 4; ++i) {
            const qreal y = area.bottom() - area.height() * i / 4;
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            p.drawText(QRectF(0, y - 8, 32, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(top * i / 4 / 60));
        }
        const qreal w = area.width() / FPoints.size();
        for (int i = 0; i < FPoints.size(); ++i) {
            const TRunDurationPoint& d = FPoints[i];
            const qreal h = area.height() * qreal(d.Seconds) / qreal(top);
            const QColor c =
                d.Current ? runstatelook::Of(d.State).Text : runstatelook::Of(d.State).Fill;
            // A tenth of the slot stays free on each side. The bar grows up from the bottom line:
            // 600 seconds against 1488 fills about 40% of the height.
            p.fillRect(QRectF(area.left() + i * w + w * 0.1, area.bottom() - h, w * 0.8, h), c);
        }
    }

private:
    QList<TRunDurationPoint> FPoints;
};

// The base constructor has already set the layout, so the bars are appended below the buttons.
class TPaintedDetail : public TTextDetail
{
public:
    TPaintedDetail() { layout()->addWidget(new TPaintedBars(Points(), this)); }
};

// The timed body spans the dialog's whole life, destruction included. `make` returns an owning
// pointer to a new, filled dialog.
template <typename TMake> void OpenDetail(benchmark::State& state, TMake make)
{
    for (auto _ : state) {
        auto dialog = make();
        dialog->resize(560, 600);
        dialog->show();
        // Renders the widgets at once, without waiting for a paint event from the window system.
        const QPixmap shot = dialog->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
        dialog->close();
        dialog.reset();
        // Handles the events left by showing and closing here, so that they are not carried into
        // the next iteration.
        QCoreApplication::processEvents();
    }
}

void BM_DetailTextOnly(benchmark::State& state)
{
    OpenDetail(state, [] { return std::make_unique<TTextDetail>(); });
}
void BM_DetailQtChart(benchmark::State& state)
{
    OpenDetail(state, [] {
        auto d = std::make_unique<TRunDetailDialog>();
        d->SetText(DetailText());
        d->SetDurations(Points());
        return d;
    });
}
void BM_DetailPaintedChart(benchmark::State& state)
{
    OpenDetail(state, [] { return std::make_unique<TPaintedDetail>(); });
}

BENCHMARK(BM_DetailTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailQtChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailPaintedChart)->Unit(benchmark::kMillisecond);

// The names are matched as text, so they must follow the registered functions when those are
// renamed.
void PrintRatios(const TRatioReporter& reporter)
{
    reporter.PrintRatio("BM_DetailQtChart", "BM_DetailTextOnly",
                        "the detail with its chart in Qt Charts against text only");
    reporter.PrintRatio("BM_DetailPaintedChart", "BM_DetailTextOnly",
                        "the same bars painted by hand against text only");
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(
        argc, argv,
        {.Application = TBenchMain::TApplication::Widgets, .Report = PrintRatios, .CpuTime = true});
}
