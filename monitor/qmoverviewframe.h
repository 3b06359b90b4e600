#pragma once
// TqmOverviewFrame: the overview of the monitor, account sets × business dates. A TBaseListFrame
// whose rows are the chosen account sets (number and name frozen on the left) and a last row of
// failed account sets per day, whose columns are the days of the filter bar's range and the
// failed days per account set. Each day cell is coloured by the state of that day's latest run
// and shows the number of runs when there are more than one; its tool tip gives the latest
// run's times, step and maker; a double-click or Enter asks the owner to show that day's runs.
// The cells come from PXLM_overview (TRunOverview) and follow the feed of changes while the
// owner lets the follower run. A range longer than the matrix holds shows its last days, and a
// note above the grid says which and why.
#include "baselistframe.h"
#include "runoverview.h"

#include <QColor>
#include <functional>

class QLabel;
class TRunFeedFollower;
struct TRunChangeBatch;

class TqmOverviewFrame : public TBaseListFrame
{
    Q_OBJECT
public:
    static constexpr int FrozenColumnCount = 2;
    // The fill of a cell by the latest run's state (TOverviewCell::NoRun: no run that day).
    static QColor StateColor(int state);
    // Caption of a state as the legend gives it.
    static QString StateCaption(int state);

    explicit TqmOverviewFrame(QWidget* owner = nullptr);
    ~TqmOverviewFrame() override;

    // The owner's parameter builder (the run list's parameters) and the names of account sets.
    std::function<bool(QString& params)> OnGetParams;
    std::function<QString(qint64 accountSet)> OnAccountName;
    // A double-click or Enter on a day cell: the owner shows the runs of that account set and day.
    std::function<void(qint64 accountSet, const QDate& day)> OnShowRuns;

    const TRunOverview& Overview() const { return FOverview; }
    TDataSet* ADODataSet1 = nullptr;
    // The follower of the feed of changes; it runs while the owner starts it (自动刷新).
    TRunFeedFollower* Follower() const { return FFollower; }
    void ApplyRunChanges(const TRunChangeBatch& batch);

    // The OnRefresh handler: the parameters from the owner, the cells from PXLM_overview.
    void LoadOverview(TDataSet*& ADataSet);
    // Shows the matrix of `sets` (with their names) and the days from
    // `begin` to `end` with the cells of an answer of PXLM_overview (none: every cell empty).
    void ShowOverview(const QList<qint64>& sets, const QStringList& names, const QDate& begin,
                      const QDate& end, const TRecordset* answer);
    // The (account set, day) of a grid cell (record number, grid column); false for the name
    // columns, the failed-days column and the row of failed account sets.
    bool CellAt(int recNo, int columnIndex, int& set, int& day) const;
    // The tool tip of a day cell.
    QString CellTip(int set, int day) const;
    // Shows the runs of the current cell (double-click, Enter); false when it is no day cell.
    bool ShowCurrentRuns();

    // 重新做账 (popup menu, the window's tool bar) on the latest runs that are failed or 疑似中断:
    // of the current day cell, of every day of the current account set (its number or name), or
    // of every account set on the current day of the row 失败账套数. `skipped` counts a current
    // day cell whose run is neither.
    QList<qint64> RerunChoice(int* skipped = nullptr) const;
    QAction* acRerun = nullptr;
    void acRerunExecute();

    // IRepSource: the fills and the legend go to print and export, the account-set columns are
    // repeated on every printed page, which is landscape.
    QColor RepCellFill(int row, int column) const override;
    bool RepHasFills() const override { return true; }
    QList<QPair<QColor, QString>> RepLegend() const override;
    int RepRepeatedColumns() const override { return FrozenColumnCount; }
    bool RepLandscape() const override { return true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildColumns();
    void FillRow(TRecordset& rs, int set);
    void FillSummary(TRecordset& rs);
    int DayOfColumn(const TColumnEh* column) const;

    TRunOverview FOverview;
    QLabel* FLegend = nullptr;
    QLabel* FRangeNote = nullptr; // above the grid while the range is longer than the matrix
    TRunFeedFollower* FFollower = nullptr;
    QString FColumnsFor; // the first day and count the day columns were built for
};

// The navigation leaf's factory.
TBaseListFrame* CreateOverviewFrame(QWidget* owner, int value,
                                    std::function<bool(QString&)> params);
