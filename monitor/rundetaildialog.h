#pragma once
// TRunDetailDialog: a run's detail (详细信息, Enter on a run): its fields and its steps as text
// the copy button copies, and the chart of how long the account set's runs took over its recent
// business days, one bar per day coloured by the day's state, this run's bar marked. Not modal:
// the list goes on following the server while it is open. Its layout is forms/rundetaildialog.ui.
#include "rundurations.h"

#include <QDialog>
#include <memory>

class QChart;
class QChartView;

namespace Ui {
class TRunDetailDialog;
}

class TRunDetailDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TRunDetailDialog(QWidget* parent = nullptr);
    ~TRunDetailDialog() override;

    void SetText(const QString& text);
    QString Text() const;
    // The chart of the days; without points (none answered, or an error) the chart says why.
    void SetDurations(const QList<TRunDurationPoint>& points);
    void SetDurationsError(const QString& message);
    const QList<TRunDurationPoint>& Durations() const { return FPoints; }
    QChartView* DurationChartView() const;
    // The caption of the bar set that holds this run's day.
    static QString CurrentSetName(int state);

private:
    std::unique_ptr<Ui::TRunDetailDialog> ui;
    QList<TRunDurationPoint> FPoints;
    void ShowBarTip(bool hovered, int index);
    void SetChart(QChart* chart);
};
