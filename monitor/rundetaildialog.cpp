/*
 * Shows one run as text with a stacked bar chart that has one bar for each day handed in.
 * SetDurations keeps the points in FPoints and builds a new chart from them; ShowBarTip later
 * reads the same list by the index of the hovered bar, so the points and the values in the bar
 * sets have to stay in the same order. SetChart puts each new chart into the view and deletes the
 * one before.
 */
#include "rundetaildialog.h"

#include "dbgridcolumn.h"
#include "runstatelook.h"

#include "ui_rundetaildialog.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <map>

namespace {

// This run's bar: the darker colour its state has in the list (a success has none there).
QColor CurrentColor(int state)
{
    // A state without a text colour gives an invalid QColor, and a fixed dark green stands in for
    // it.
    const QColor text = runstatelook::Of(state).Text;
    return text.isValid() ? text : QColor(0x2E, 0x6B, 0x2E);
}

} // namespace

TRunDetailDialog::TRunDetailDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TRunDetailDialog>())
{
    ui->setupUi(this);
    ui->RunDurationChart->setRenderHint(QPainter::Antialiasing);
    connect(ui->RunDetailCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(ui->RunDetailText->toPlainText()); });
    connect(ui->RunDetailClose, &QPushButton::clicked, this, &QDialog::close);
    // Comes after setupUi, as it writes to the view and the labels; the dialog shows the empty
    // chart until points are set.
    SetDurations({});
}

TRunDetailDialog::~TRunDetailDialog() = default;

void TRunDetailDialog::SetText(const QString& text)
{
    ui->RunDetailText->setPlainText(text);
}

QString TRunDetailDialog::Text() const
{
    return ui->RunDetailText->toPlainText();
}

QChartView* TRunDetailDialog::DurationChartView() const
{
    return ui->RunDurationChart;
}

QString TRunDetailDialog::CurrentSetName(int state)
{
    return QStringLiteral("本次（%1）").arg(runstatelook::Of(state).Caption);
}

void TRunDetailDialog::SetDurationsError(const QString& message)
{
    // Runs first because it puts in a new chart with its own title; the error text then replaces
    // that title, and the old points and summary are gone.
    SetDurations({});
    ui->RunDurationChart->chart()->setTitle(
        QStringLiteral("读不到本账套的做账耗时（%1）").arg(message));
}

void TRunDetailDialog::SetDurations(const QList<TRunDurationPoint>& points)
{
    FPoints = points;
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    QFont small = chart->legend()->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    chart->legend()->setFont(small);
    // Returns before the code below that calls first() and last(), which need a list with points.
    if (points.isEmpty()) {
        chart->setTitle(QStringLiteral("本账套没有做账记录"));
        ui->RunDurationTitle->setText(QStringLiteral("本账套最近的业务日做账耗时"));
        chart->legend()->hide();
        SetChart(chart);
        ui->RunDurationSummary->clear();
        return;
    }
    // One bar per day in exactly one set: the sets give the colours (the state's, or this run's),
    // stacked so that every day keeps its own place on the axis.
    auto* series = new QStackedBarSeries;
    series->setBarWidth(0.8);
    std::map<int, QBarSet*> byState;
    QBarSet* current = nullptr;
    // Gives the set a point belongs to and creates it at first use: one set for this run, one per
    // state for the other days.
    auto setOf = [&](const TRunDurationPoint& p) {
        if (p.Current) {
            if (!current) {
                current = new QBarSet(CurrentSetName(p.State));
                current->setColor(CurrentColor(p.State));
                current->setBorderColor(CurrentColor(p.State).darker(140));
            }
            return current;
        }
        // A reference to the map's own slot, null at first, so the new set assigned below is found
        // again by later days of that state.
        QBarSet*& set = byState[p.State];
        if (!set) {
            const TRunStateLook& look = runstatelook::Of(p.State);
            set = new QBarSet(look.Caption);
            set->setColor(look.Fill);
            set->setBorderColor(look.Fill.darker(120));
        }
        return set;
    };
    // All sets must exist before the first value is appended: one created at the third day would
    // lack two values and show its bars two days too early.
    for (const TRunDurationPoint& p : points)
        setOf(p);
    // Starting at 1 keeps the value axis from collapsing when all durations are zero.
    qreal top = 1;
    QStringList days;
    for (const TRunDurationPoint& p : points) {
        const qreal minutes = qreal(p.Seconds) / 60.0;
        top = std::max(top, minutes);
        QBarSet* own = setOf(p);
        // Each set gets one value per day, zero where the day is not its own. Days of state 1,
        // state 2 and this run, 10 minutes each, give 10,0,0 and 0,10,0 and 0,0,10, so a bar's
        // index is also its index in FPoints.
        for (auto& [state, set] : byState)
            set->append(set == own ? minutes : 0.0);
        if (current)
            current->append(current == own ? minutes : 0.0);
        // The whole date: the axis drops a category given twice, and 60 business days may span
        // more than a year.
        days << p.Day.toString(Qt::ISODate);
    }
    // The map is walked by ascending state, which fixes the order of the sets; this run's set
    // comes last.
    for (auto& [state, set] : byState) {
        series->append(set);
        connect(set, &QBarSet::hovered, this, &TRunDetailDialog::ShowBarTip);
    }
    if (current) {
        series->append(current);
        connect(current, &QBarSet::hovered, this, &TRunDetailDialog::ShowBarTip);
    }
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(days);
    // Sixty dates side by side do not read: the range is in the label above, each day in its
    // bar's tip.
    x->setLabelsVisible(false);
    x->setGridLineVisible(false);
    // A series can attach only to an axis its chart already holds, hence addSeries, addAxis, then
    // attachAxis.
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    // Leaves a tenth of headroom: 1800 seconds are 30 minutes and give 33, which applyNiceNumbers
    // then rounds.
    y->setRange(0, top * 1.1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(QStringLiteral("分钟"));
    y->setTitleFont(small);
    y->setLabelsFont(small);
    y->applyNiceNumbers();
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // The range is read from the first and last points, so it relies on the points being in date
    // order.
    ui->RunDurationTitle->setText(QStringLiteral("本账套最近 %1 个业务日的做账耗时（%2 至 %3）")
                                      .arg(points.size())
                                      .arg(points.first().Day.toString(Qt::ISODate),
                                           points.last().Day.toString(Qt::ISODate)));
    SetChart(chart);
    ui->RunDurationSummary->setText(rundurations::Summary(points));
}

void TRunDetailDialog::SetChart(QChart* chart)
{
    // The view owns the chart it is given and lets the one before go without deleting it.
    QChart* before = ui->RunDurationChart->chart();
    ui->RunDurationChart->setChart(chart);
    // Deleted only after the view has taken the new chart, so the view never holds a deleted one.
    delete before;
}

void TRunDetailDialog::ShowBarTip(bool hovered, int index)
{
    // Leaving a bar sends hovered as false, which hides the tip.
    if (!hovered || index < 0 || index >= FPoints.size()) {
        QToolTip::hideText();
        return;
    }
    const TRunDurationPoint& p = FPoints[index];
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("%1  %2  耗时 %3%4")
                           .arg(p.Day.toString(Qt::ISODate), runstatelook::Of(p.State).Caption,
                                TColumnEh::FormatDuration(p.Seconds),
                                p.Current ? QStringLiteral("（本次）") : QString()),
                       ui->RunDurationChart);
}
