#pragma once
// TqmPXLMFrame: the list of bookkeeping runs. A TBaseListFrame whose columns are fixed here and
// whose rows come from TRunListQuery (the business service PXLM_list); the filters belong to the
// owner, which hands the parameter string over through OnGetParams at every refresh.
#include "baselistframe.h"
#include "rundurations.h"
#include "runfailurenotices.h"
#include "runlistfields.h"
#include "runstatecounts.h"

#include <QSet>
#include <QTimer>
#include <array>
#include <functional>

class TRunFeedFollower;
struct TRunChangeBatch;

// The owner's parameter builder: fills the parameter string (empty on entry) and answers whether
// the query may run at all.
using TGetParamsEvent = std::function<bool(QString& params)>;

class TqmPXLMFrame : public TBaseListFrame
{
    Q_OBJECT
public:
    // Field, column specification, key list and caption list of each column, in grid order.
    struct TRunColumn
    {
        const char* field;
        const char* spec;
        const char* keys;
        const char* captions;
    };
    static const std::vector<TRunColumn>& RunColumns();
    // Columns that stay in view when the grid scrolls sideways.
    static constexpr int FrozenColumnCount = 2;
    // The duration column: seconds from the start to the last execution, or to now while the
    // run is running; worked out here, not given by the server.
    static inline const QString DurationField = QStringLiteral("l_hs");
    // The run's state, a coded column that looks as runstatelook says.
    static inline const QString StateField = runfields::kState;

    // Runs of the list by state, as the status bar counts them.
    using TStateCounts = TRunStateCounts::TCounts;
    // A run that turned to failed while the list followed the server.
    struct TFailedRun
    {
        qint64 Id = 0;
        QString Text; // account set, business date and the step it failed at
    };

    explicit TqmPXLMFrame(QWidget* owner = nullptr);
    ~TqmPXLMFrame() override;

    // Holds the record set of the last successful answer.
    TDataSet* ADODataSet1 = nullptr;
    TGetParamsEvent OnGetParams;

    // The OnRefresh handler: asks the owner for the parameters and TRunListQuery for the runs.
    void LoadRuns(TDataSet*& ADataSet);

    // --- following the server
    // The follower of the feed of changes for this list's filters; it runs while the owner
    // starts it (the window's 自动刷新).
    TRunFeedFollower* Follower() const { return FFollower; }
    // Applies changed runs in place: changed rows updated, new runs put where the sort puts
    // them, runs that left the filters removed; the current run, the selection, the sort and the
    // scroll position stay. A whole list replaces every row the same way.
    void ApplyRunChanges(const TRunChangeBatch& batch);
    // Counted over the list when it is loaded, then kept from the runs each batch changes.
    TStateCounts StateCounts() const;
    // After every load and every applied batch (counts to show).
    std::function<void()> OnRunsChanged;
    // Runs that turned to failed in an applied batch, each run once.
    std::function<void(const QList<TFailedRun>& runs)> OnRunsFailed;
    // The durations of running runs move on with the clock (the timer ticks once a second); the
    // running rows are kept from the feed's patches beside the counts, not looked for in the list.
    void TickDurations();
    // The clock the durations are taken against (the database's, when it could be read).
    QDateTime Now() const;
    // For tests: a fixed clock instead of the database's (invalid: the database's again).
    void SetClock(const QDateTime& now) { FFixedNow = now; }

    // The state cell's tip of a run 疑似中断 or 超时 (its engine and last report); empty else.
    QString StateToolTip(int recNo, int columnIndex) const;
    // The whole text of a cell whose text is cut (empty when it fits or there is none).
    QString CutCellText(int recNo, int columnIndex) const;
    // The current run's fields as "caption: value" lines, the whole step text among them.
    QString RunDetailText() const;
    // Shows the current run's detail, read-only and copyable, with the chart of its account
    // set's recent durations (popup menu 详细信息, Enter): a TRunDetailDialog.
    void ShowRunDetail();
    // The current run as the detail's chart marks it (an invalid day without one), and its
    // account set (0 without one).
    TRunDurationPoint CurrentDurationPoint() const;
    qint64 CurrentAccountSet() const;
    QAction* acDetail = nullptr;

    // --- 重新做账 (popup menu, the window's tool bar)
    // The chosen runs that may be asked for again (failed or 疑似中断): the selected ones in
    // multi-select mode, else (or while none is selected) the current one; `skipped` counts the
    // others chosen.
    QList<qint64> RerunChoice(int* skipped = nullptr) const;
    // Enabled while the choice holds such a run (kept from the last look until the rows or the
    // selection change: a selection of the whole list is not walked at every idle moment).
    bool RerunEnabled() const;
    QAction* acRerun = nullptr;
    // Asks for the choice, tells the answer, and brings the marks in (the feed, or a refresh).
    void acRerunExecute();
    // The tip of a cell of the column 重做 (which run did it again); empty else.
    QString RerunToolTip(int recNo, int columnIndex) const;

    // --- the columns' layout
    // 恢复默认列 in the popup menu, after the column submenu 显示: the columns as the list was
    // built (order, widths, all of them shown, unsorted), then OnDefaultColumns (the owner
    // stores the layout).
    QAction* acDefaultColumns = nullptr;
    void acDefaultColumnsExecute();
    std::function<void()> OnDefaultColumns;
    // A list without a stored layout: once its first rows show in a grid of its real size, the
    // widths fit the titles and the screenful of rows in view (FitColumnsToContent), and
    // OnColumnsFitted tells the owner (the layout shown at first changes with them).
    void SetFitColumnsPending(bool pending) { FFitColumnsPending = pending; }
    bool FitColumnsPending() const { return FFitColumnsPending; }
    void FitColumnsToContent();
    std::function<void()> OnColumnsFitted;
    // The widths a fit keeps each column in, at 96 dots per inch.
    static constexpr int FitMinWidth = 48;
    static constexpr int FitMaxWidth = 320;

    void RefreshData(QVariant NodeID) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds the duration field to a record set of runs and fills it for the given storage rows
    // (all when empty).
    void FillDurations(TRecordset& rs, const std::vector<int>& rows = {}) const;
    void ReadDatabaseClock();
    bool FClockRead = false;
    bool FFitColumnsPending = false;
    // Fits the columns when a fit is pending and the grid shows rows at its real size.
    void TryFitColumns();
    TRunFeedFollower* FFollower = nullptr;
    // What RerunEnabled last found and for which rows, selection and patch.
    mutable struct
    {
        const TRecordset* Rows = nullptr;
        qint64 Patches = -1;
        int Selected = -1;
        bool Enabled = false;
    } FRerunSeen;
    qint64 FPatches = 0; // batches applied and loads, for FRerunSeen
    QTimer FTickTimer;
    TRunFailureNotices FFailureNotices;
    TRunFailureNotices FSuspectNotices; // 疑似中断
    TRunFailureNotices FLateNotices;    // 超时
    mutable TRunStateCounts FStateCounts;
    // The order of PXLM_list (account set, business date, id) over a record set of runs.
    struct TRunOrder
    {
        explicit TRunOrder(const TRecordset& rs);
        std::array<int, 3> Cols;
        bool Usable = true; // the three fields are there, as integers or dates
        qint64 Key(const TRecordset& rs, int row, int k) const;
        // Both record sets have the fields, of the same types.
        bool Matches(const TRecordset& rs, const TRecordset& other) const;
        // The first `keys` keys of a row here against a row of another record set.
        int Compare(const TRecordset& a, int rowA, const TRunOrder& orderB, const TRecordset& b,
                    int rowB, int keys = 3) const;
        bool InOrder(const TRecordset& rs) const;
        // The storage row of the source row's run, -1 when there is none.
        int Find(const TRecordset& rs, const TRunOrder& srcOrder, const TRecordset& src,
                 int srcRow) const;
    };
    // The record set whose storage is in that order (checked at the load, kept by the patches).
    std::weak_ptr<TRecordset> FOrdered;
    qint64 FClockOffsetMs = 0; // database clock minus this machine's
    QDateTime FFixedNow;
};

// Puts a leaf's frame into the owner's client area (a page of its stack, or its layout).
void PlaceInClientArea(QWidget* owner, QWidget* frame);

// The navigation leaf's factory: a run list in `owner`'s client area. `value` is not used.
TBaseListFrame* CreateRunListFrame(QWidget* owner, int value, TGetParamsEvent params);
