/*
 * Shows accounting runs in a grid and keeps them current between full loads. LoadRuns replaces the
 * record set of ADODataSet1 with the answer of a query, ApplyRunChanges patches it with batches
 * from the feed follower, and TickDurations renews the elapsed seconds of the running rows once a
 * second. FOrdered remembers which record set is known to be sorted by account set, business date
 * and id, which lets a batch find its runs by halving. FStateCounts is told before and after a
 * partial patch, so its counts need no new scan. The other methods read the current or selected
 * rows for tool tips, the detail dialog and the rerun request, or fit the columns when the first
 * rows are visible.
 */
#include "qmpxlmframe.h"

#include "columnspec.h"
#include "listframemenuitem.h"
#include "qmhostservices.h"
#include "qmidleupdater.h"
#include "qmmsgbox.h"
#include "qmservice.h"
#include "rundetaildialog.h"
#include "runfeedfollower.h"
#include "runframesetup.h"
#include "runlistfields.h"
#include "runlistquery.h"
#include "runrerun.h"
#include "runstatelook.h"
#include "runsteptimeline.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QStackedWidget>

// The constructor walks this table in order, so a new column needs an entry here. Keys and
// captions are comma lists paired by position: key 1 shows 手工做账 and key 2 shows 工具做账. A null keys
// entry leaves the column without such a pairing here.
const std::vector<TqmPXLMFrame::TRunColumn>& TqmPXLMFrame::RunColumns()
{
    static const std::vector<TRunColumn> columns{
        {runfields::kAccountSet, "width=80;title=账套编号;align=left", nullptr, nullptr},
        {runfields::kAccountSetName, "width=120;title=账套名称;align=left", nullptr, nullptr},
        {runfields::kMethod, "Width=80;Title=做账方式;align=center", "1,2", "手工做账,工具做账"},
        {runfields::kBusinessDate, "width=80;title=业务日期;align=center", nullptr, nullptr},
        {runfields::kStarted, "width=120;title=开始执行时间;align=left", nullptr, nullptr},
        {runfields::kLastExecuted, "width=120;title=最后执行时间;align=left", nullptr, nullptr},
        {"l_hs", "width=70;title=耗时;align=right", nullptr, nullptr},
        // Keys, captions and looks from runstatelook.
        {runfields::kState, "Width=80;Title=状态;align=center", nullptr, nullptr},
        // 已请求重做 / 已重做; keys, captions and looks from runstatelook.
        {runfields::kRerun, "width=80;title=重做;align=center", nullptr, nullptr},
        {runfields::kStep, "width=150;title=执行步骤;align=left", nullptr, nullptr},
        {runfields::kMakerName, "width=120;title=做账人;align=left", nullptr, nullptr},
    };
    return columns;
}

TqmPXLMFrame::TqmPXLMFrame(QWidget* owner) : TBaseListFrame(owner)
{
    ADODataSet1 = new TDataSet(this);
    ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
    ADODataSet1->SetDecimalsAsFloat(true);
    SetLookField(runfields::kId);
    // The base frame's refresh comes back to LoadRuns through this handler, which hands over the
    // data set by reference.
    OnRefresh = [this](TDataSet*& ds) { LoadRuns(ds); };

    for (const TRunColumn& c : RunColumns()) {
        TColumnEh* column = FindColumn(QString::fromLatin1(c.field), true);
        ApplyColumnSpec(column, QString::fromUtf8(c.spec));
        if (c.keys)
            SetColumnKeyCaptions(column, QString::fromLatin1(c.keys),
                                 QString::fromUtf8(c.captions));
        if (DurationField == QLatin1String(c.field))
            column->SetDurationFormat(true);
        if (StateField == QLatin1String(c.field))
            runstatelook::ApplyTo(column);
        if (QLatin1String(runfields::kRerun) == QLatin1String(c.field))
            runstatelook::ApplyRerunTo(column);
    }
    DBGridEh1->SetFrozenCols(FrozenColumnCount);
    // What 恢复默认列 goes back to.
    ColumnLayout().MarkDefaults();

    // The run list offers no add, edit or delete from its popup menu.
    NacAdd->SetItemVisible(false);
    NacEdit->SetItemVisible(false);
    NacDel->SetItemVisible(false);
    Nac_Sep2->SetItemVisible(false);

    // The current run's detail, from the popup menu and with Enter (the double-click keeps
    // running the menu's default item).
    acDetail = new QAction(QStringLiteral("详细信息"), this);
    acDetail->setObjectName(QStringLiteral("acDetail"));
    acDetail->setToolTip(QStringLiteral("详细信息"));
    connect(acDetail, &QAction::triggered, this, &TqmPXLMFrame::ShowRunDetail);
    PopupMenu1->addAction(acDetail);
    acRerun = new QAction(QStringLiteral("重新做账"), this);
    acRerun->setObjectName(QStringLiteral("acRerun"));
    acRerun->setToolTip(
        QStringLiteral("重新做账：请引擎把选中的执行失败或疑似中断的做账重新做一次"));
    connect(acRerun, &QAction::triggered, this, &TqmPXLMFrame::acRerunExecute);
    PopupMenu1->addAction(acRerun);
    // RerunEnabled is asked on idle as well as when the menu opens, so it has to stay cheap; that
    // is why it remembers the result of its scan over a selection.
    TIdleUpdater::Instance()->Register(acRerun, [this] { acRerun->setEnabled(RerunEnabled()); });
    acDefaultColumns = new QAction(QStringLiteral("恢复默认列"), this);
    acDefaultColumns->setObjectName(QStringLiteral("acDefaultColumns"));
    acDefaultColumns->setToolTip(
        QStringLiteral("恢复默认列：列的顺序、宽度和显示恢复为默认，不再排序"));
    connect(acDefaultColumns, &QAction::triggered, this, &TqmPXLMFrame::acDefaultColumnsExecute);
    PopupMenu1->addAction(acDefaultColumns);
    // Runs after the frame's own popup handler, which adds the column submenu 显示 at the end:
    // 恢复默认列 follows it.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        acDetail->setEnabled(!GetNodeID().isNull());
        acRerun->setEnabled(RerunEnabled());
        PopupMenu1->removeAction(acDefaultColumns);
        PopupMenu1->addAction(acDefaultColumns);
    });
    runframesetup::WatchGrid(DBGridEh1, this);

    // The address of OnGetParams is passed, not its value: CreateRunListFrame assigns the handler
    // only after this constructor has run.
    FFollower = runframesetup::FollowFeed(
        this, &OnGetParams, [this](const TRunChangeBatch& batch) { ApplyRunChanges(batch); });
    // One tick a second matches the whole seconds that FillDurations writes.
    FTickTimer.setInterval(1000);
    connect(&FTickTimer, &QTimer::timeout, this, &TqmPXLMFrame::TickDurations);
    FTickTimer.start();

    // A coded cell takes its key's look (failed runs red and bold, running ones blue, as
    // runstatelook gives them), the same that print and export carry into their files; the base
    // frame's row colours stay as they are.
    auto previous = DBGridEh1->OnGetCellParams;
    // The earlier handler is copied into the lambda before being replaced, and still runs first
    // for each cell.
    DBGridEh1->OnGetCellParams = [previous](TDBGridEh* sender, TColumnEh* column, QFont& font,
                                            QColor& fontColor, QColor& background,
                                            TGridDrawState state) {
        const QColor text = fontColor;
        if (previous)
            previous(sender, column, font, fontColor, background, state);
        // A font colour already changed by the earlier handler wins: the key's look is then
        // dropped as a whole, its bold included.
        if (fontColor != text || !column || column->KeyStyles().isEmpty())
            return;
        if (const TKeyStyleEh* look = column->KeyStyle(column->KeyIndexAt(sender->DrawRow()))) {
            if (look->FontColor.isValid())
                fontColor = look->FontColor;
            font.setBold(look->Bold);
        }
    };
}

void TqmPXLMFrame::acDefaultColumnsExecute()
{
    // The current run stays current: only the columns move.
    const QVariant id = GetNodeID();
    // Giving up the sort can leave another run under the cursor, so the id read above is located
    // again afterwards.
    ColumnLayout().RestoreDefaults();
    if (!id.isNull())
        LocateNode(id);
    if (OnDefaultColumns)
        OnDefaultColumns();
}

// The handler is taken off while the frame is still whole, so a grid call during the later
// teardown cannot reach through it into parts already destroyed.
TqmPXLMFrame::~TqmPXLMFrame()
{
    DBGridEh1->OnGetCellParams = nullptr;
}

namespace {
// The same fields without rows: the columns stay bound while the list shows nothing.
std::shared_ptr<TRecordset> EmptyCopy(const TRecordset& rs)
{
    TRecordsetBuilder builder;
    for (int col = 0; col < rs.FieldCount(); ++col) {
        const TFieldDef& f = rs.FieldDef(col);
        builder.AddField(f.Name, f.Type, f.Scale, f.Hidden);
    }
    return builder.Finish();
}
} // namespace

// The columns stand in order of weight: account set, then business date, then id. A missing column
// has index -1 and is treated as a String, so it makes the order unusable just as a text column
// does. Usable therefore means that all three exist and can be compared as whole numbers.
TqmPXLMFrame::TRunOrder::TRunOrder(const TRecordset& rs)
    : Cols{rs.FieldIndex(runfields::kAccountSet), rs.FieldIndex(runfields::kBusinessDate),
           rs.FieldIndex(runfields::kId)}
{
    for (int col : Cols) {
        const TFieldType type = col >= 0 ? rs.FieldType(col) : TFieldType::String;
        Usable = Usable && (type == TFieldType::Integer || type == TFieldType::Date ||
                            type == TFieldType::DateTime);
    }
}

// Turns a cell into one number so that different types share a single comparison. Call it only for
// a usable order, since a missing column would pass -1 on as the index. A null becomes the
// smallest number and so sorts before any other value.
qint64 TqmPXLMFrame::TRunOrder::Key(const TRecordset& rs, int row, int k) const
{
    const int col = Cols[size_t(k)];
    if (rs.IsNullAt(row, col))
        return std::numeric_limits<qint64>::min();
    switch (rs.FieldType(col)) {
    case TFieldType::Date:
        return rs.DateDayAt(row, col);
    case TFieldType::DateTime:
        return rs.DateTimeMsAt(row, col);
    case TFieldType::Integer:
    case TFieldType::Float:
    case TFieldType::Decimal:
    case TFieldType::String:
    case TFieldType::Boolean:
        break;
    }
    return rs.IntAt(row, col);
}

// Equal types are required because the units differ: one day later is 1 more in a Date key but
// 86400000 more in a DateTime key, so mixed keys would compare without meaning.
bool TqmPXLMFrame::TRunOrder::Matches(const TRecordset& rs, const TRecordset& other) const
{
    const TRunOrder theirs(other);
    if (!Usable || !theirs.Usable)
        return false;
    for (size_t k = 0; k < Cols.size(); ++k)
        if (rs.FieldType(Cols[k]) != other.FieldType(theirs.Cols[k]))
            return false;
    return true;
}

// Each side reads through its own TRunOrder, because the same field may sit at different positions
// in the two record sets. Only the first keys columns count, and the first difference decides
// between -1 and 1; 0 means that all the compared columns are equal.
int TqmPXLMFrame::TRunOrder::Compare(const TRecordset& a, int rowA, const TRunOrder& orderB,
                                     const TRecordset& b, int rowB, int keys) const
{
    for (int k = 0; k < keys; ++k) {
        const qint64 ka = Key(a, rowA, k);
        const qint64 kb = orderB.Key(b, rowB, k);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    return 0;
}

// Neighbours must rise strictly: two rows with the same three keys also fail the test, so a record
// set that passes has no duplicates and Find has one answer at most. An empty or single-row set
// passes.
bool TqmPXLMFrame::TRunOrder::InOrder(const TRecordset& rs) const
{
    if (!Usable)
        return false;
    for (int row = 1; row < rs.StorageRowCount(); ++row)
        if (Compare(rs, row - 1, *this, rs, row) >= 0)
            return false;
    return true;
}

// Halving search for the first row not below the wanted one; rs must have passed InOrder and the
// two orders must match. With ids 5, 8, 9 under one account set and date, looking for 8 tries row
// 1, then row 0, and ends at 1. Looking for 7 ends at row 1 too, but the final comparison with 8
// fails and gives -1.
int TqmPXLMFrame::TRunOrder::Find(const TRecordset& rs, const TRunOrder& srcOrder,
                                  const TRecordset& src, int srcRow) const
{
    int low = 0;
    int high = rs.StorageRowCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (Compare(rs, mid, srcOrder, src, srcRow) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low < rs.StorageRowCount() && Compare(rs, low, srcOrder, src, srcRow) == 0 ? low : -1;
}

void TqmPXLMFrame::LoadRuns(TDataSet*& ADataSet)
{
    // Raised before anything can return, so a remembered answer of RerunEnabled is not reused
    // after a load, even one that failed.
    ++FPatches;
    QString params;
    if (!OnGetParams || !OnGetParams(params)) {
        // Nothing chosen: no query, and no runs either. The runs of account sets no longer
        // chosen would pass for the current choice, in the list and in what is printed or
        // exported from it.
        if (ADODataSet1->Active() && ADODataSet1->Recordset() && !ADODataSet1->IsEmpty()) {
            // Only a list that still holds rows is replaced. In the other cases without parameters
            // ADataSet is left as the caller passed it.
            ADODataSet1->SetRecordset(EmptyCopy(*ADODataSet1->Recordset()));
            ADataSet = ADODataSet1;
        }
        return;
    }
    // The change number comes before the list: a change made between the two is fetched again
    // by the follower, never lost.
    const qint64 change = runframesetup::ChangeBeforeLoad();
    // Must come before FillDurations, which measures running rows against Now and so needs the
    // clock offset.
    ReadDatabaseClock();
    std::shared_ptr<TRecordset> runs;
    QString error;
    if (!TRunListQuery::Fetch(params, runs, &error)) {
        // A failed query or an answer that cannot be read, shown even when the server gave no
        // text; the previous rows stay.
        qmMsgBox(error, QStringLiteral("获取数据错误"), qmmb::kIconStop);
    } else {
        if (runs) {
            FillDurations(*runs);
        }
        // FOrdered holds the record set weakly and is set only after the whole list was checked,
        // so it neither keeps a replaced set alive nor vouches for an unsorted one.
        FOrdered.reset();
        if (runs && TRunOrder(*runs).InOrder(*runs))
            FOrdered = runs;
        ADODataSet1->SetRecordset(runs);
        ADODataSet1->Open();
        // Reached only after a successful fetch: telling the follower after a failed one would
        // move it on to a change number while the list still shows older rows.
        FFollower->ListLoaded(change);
    }
    ADataSet = ADODataSet1;
    // Queued so that the handler runs after the refresh has taken over the data set returned here.
    // With the frame as context, the call is dropped if the frame is destroyed first, and the
    // handler is tested again because it may have been cleared in between.
    if (OnRunsChanged)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnRunsChanged)
                    OnRunsChanged();
            },
            Qt::QueuedConnection);
}

// Measures once how far the database clock is from the local one. If the database says 10:00:05
// when the local clock says 10:00:00, the offset is 5000 ms and Now adds it to each local reading.
void TqmPXLMFrame::ReadDatabaseClock()
{
    if (FClockRead)
        return;
    // Set before the call, so a failed or empty answer is not asked for again at each load; the
    // offset then keeps the value it had.
    FClockRead = true;
    std::shared_ptr<TRecordset> rs;
    QString message;
    if (BussinessMethod(QString(qmhost::kServiceDatabaseDate), QString(), rs, message) < 0 || !rs ||
        rs->StorageRowCount() < 1)
        return;
    const int col = rs->FieldIndex(qmhost::kFieldNow);
    if (col < 0 || rs->IsNullAt(0, col))
        return;
    FClockOffsetMs =
        rs->DateTimeMsAt(0, col) - RecordsetValues::DateTimeToMs(QDateTime::currentDateTime());
}

// A valid FFixedNow replaces the clock entirely, offset included, which makes durations
// repeatable.
QDateTime TqmPXLMFrame::Now() const
{
    if (FFixedNow.isValid())
        return FFixedNow;
    return RecordsetValues::MsToDateTime(
        RecordsetValues::DateTimeToMs(QDateTime::currentDateTime()) + FClockOffsetMs);
}

// Writes the elapsed time in whole seconds into DurationField, adding that field when the record
// set came without it. An empty rows list means every row, so a caller with no rows to fill has to
// return before calling. A row without a start gets a null duration.
void TqmPXLMFrame::FillDurations(TRecordset& rs, const std::vector<int>& rows) const
{
    int col = rs.FieldIndex(DurationField);
    if (col < 0)
        col = rs.AddField({DurationField, TFieldType::Integer});
    const int start = rs.FieldIndex(runfields::kStarted);
    const int last = rs.FieldIndex(runfields::kLastExecuted);
    const int state = rs.FieldIndex(runfields::kState);
    if (col < 0 || start < 0 || last < 0 || state < 0)
        return;
    const qint64 now = RecordsetValues::DateTimeToMs(Now());
    auto fill = [&](int row) {
        if (rs.IsNullAt(row, start)) {
            rs.SetNullAt(row, col);
            return;
        }
        // 超时 still runs; 疑似中断 stopped at its last report.
        const qint64 shown = rs.IsNullAt(row, state) ? -1 : rs.IntAt(row, state);
        // A null state becomes -1 and so counts as not running: its time ends at the last report,
        // and without one the duration is null.
        const bool running = shown == 0 || shown == 4;
        qint64 end = now;
        if (!running) {
            if (rs.IsNullAt(row, last)) {
                rs.SetNullAt(row, col);
                return;
            }
            end = rs.DateTimeMsAt(row, last);
        }
        // From 10:00:00.000 to 10:02:30.900 gives 150900 ms, shown as 150 seconds. A start later
        // than the end, as when clocks disagree, shows 0 rather than a negative time.
        rs.SetIntAt(row, col, std::max<qint64>(0, (end - rs.DateTimeMsAt(row, start)) / 1000));
    };
    if (rows.empty()) {
        for (int row = 0; row < rs.StorageRowCount(); ++row)
            fill(row);
    } else {
        for (int row : rows)
            fill(row);
    }
}

// Merges one batch from the feed into the list. Each source row is looked up by run and sorted
// into updates, removals or new rows, and a single patch then applies them all, so the row numbers
// collected in the loop stay valid until it ends.
void TqmPXLMFrame::ApplyRunChanges(const TRunChangeBatch& batch)
{
    ++FPatches;
    TDataSet* ds = ADODataSet1;
    if (!batch.Rows || !ds->Active() || !ds->Recordset() || ds->Recordset()->IsReadOnly())
        return;
    TRecordset& rs = *ds->Recordset();
    TRecordset& src = *batch.Rows;
    const int id = rs.FieldIndex(runfields::kId);
    const int srcId = src.FieldIndex(runfields::kId);
    const int srcMatch = src.FieldIndex(runfields::kMatch);
    const int state = rs.FieldIndex(runfields::kState);
    const int srcState = src.FieldIndex(runfields::kState);
    if (id < 0 || srcId < 0 || srcMatch < 0)
        return;
    // The batch gets its durations first, so the rows patched into the list bring a value for that
    // column with them.
    FillDurations(src);

    TRecordsetPatch patch;
    patch.Source = &src;
    // The rows are kept in the order PXLM_list gives them (account set, business date, id), the
    // list's own while the user has not sorted it: new runs go where that order puts them, and a
    // batch finds its runs by halving, without an index of the list (new runs placed inside
    // would renumber its rows). A whole list, or rows that are not in that order, go through
    // the frame's key index.
    const TRunOrder order(rs);
    const TRunOrder srcOrder(src);
    // The sorted mark counts only for the very record set that LoadRuns checked; once another one
    // is in the data set, the addresses differ or the weak pointer gives null.
    const bool ordered = FOrdered.lock().get() == &rs && order.Matches(rs, src);
    if (ordered)
        patch.StorageOrder.assign(order.Cols.begin(), order.Cols.end());
    bool keepsOrder = ordered;
    QVariantList gone;
    QList<TFailedRun> failed;
    // One flag for each row of the list, needed only for a whole batch, where the rows left
    // unflagged are removed at the end.
    std::vector<char> present(batch.Whole ? size_t(rs.StorageRowCount()) : 0, 0);
    std::optional<TRecordsetLocator> locator;
    if (!ordered || batch.Whole)
        locator.emplace(rs, std::vector<int>{id}, true);
    for (int r = 0; r < src.StorageRowCount(); ++r) {
        if (src.IsNullAt(r, srcId))
            continue; // the head row
        const QVariant key = src.ValueAt(r, srcId);
        int row = -1;
        if (locator) {
            // The locator answers with a position that counts from 1, and RowAt turns it into the
            // storage row that the patch needs.
            const int position = locator->Locate(&key, 1);
            row = position > 0 ? rs.RowAt(position) : -1;
        } else {
            row = order.Find(rs, srcOrder, src, r);
        }
        // A run whose account set or business date changed would leave the order.
        if (row >= 0 && keepsOrder && order.Compare(rs, row, srcOrder, src, r) != 0)
            keepsOrder = false;
        const bool match = src.IntAt(r, srcMatch) != 0;
        // A run that turned to failed, 疑似中断 or 超时, whether or not it still matches the
        // state filter: each told once.
        const qint64 shown =
            srcState >= 0 && !src.IsNullAt(r, srcState) ? src.IntAt(r, srcState) : -1;
        // The three states keep separate notices, so a run already told as late (4) is judged
        // afresh when it fails (2).
        if (TRunFailureNotices* notices = shown == 2   ? &FFailureNotices
                                          : shown == 3 ? &FSuspectNotices
                                          : shown == 4 ? &FLateNotices
                                                       : nullptr) {
            using TBefore = TRunFailureNotices::TBefore;
            // Compared with the list as it still is before the patch: not in it, already shown in
            // this same state, or shown in another one. After ApplyPatch the old state would be
            // gone and this could not be told apart.
            const TBefore before =
                row < 0 ? TBefore::NotHeld
                : state >= 0 && !rs.IsNullAt(row, state) && rs.IntAt(row, state) == shown
                    ? TBefore::HeldFailed
                    : TBefore::Held;
            const qint64 run = src.IntAt(r, srcId);
            if (notices->TurnedFailed(run, before, batch.Whole)) {
                const auto text = [&](const char* field) {
                    const int c = src.FieldIndex(field);
                    return c >= 0 ? src.DisplayTextAt(r, c) : QString();
                };
                const QString what =
                    shown == 2 ? QStringLiteral("做账失败：%1").arg(text(runfields::kStep))
                    : shown == 3
                        ? QStringLiteral("疑似中断：引擎 %1 自 %2 起没有报告")
                              .arg(text(runfields::kEngine), text(runfields::kLastExecuted))
                        : QStringLiteral("做账超时：开始于 %1，仍在执行")
                              .arg(text(runfields::kStarted));
                failed.push_back(
                    {run, QStringLiteral("账套 %1 %2 业务日期 %3 %4")
                              .arg(text(runfields::kAccountSet), text(runfields::kAccountSetName),
                                   text(runfields::kBusinessDate), what)});
            }
        }
        // A known run is updated while it matches the filter and removed once it does not; an
        // unknown one is added only if it matches, and is otherwise ignored.
        if (row >= 0) {
            if (batch.Whole)
                present[size_t(row)] = 1;
            if (match) {
                patch.Updates.emplace_back(row, r);
            } else {
                patch.Removes.push_back(row);
                gone.push_back(key);
            }
        } else if (match) {
            patch.Appends.push_back(r);
        }
    }
    // A whole batch is the complete list, so a row it did not mention no longer belongs here. Its
    // id is read now, while the row still exists.
    if (batch.Whole) {
        for (int row = 0; row < rs.StorageRowCount(); ++row) {
            if (!present[size_t(row)]) {
                patch.Removes.push_back(row);
                gone.push_back(rs.ValueAt(row, id));
            }
        }
    }
    // A whole list is counted again, and its running rows found again, when they are next read.
    if (!batch.Whole)
        FStateCounts.BeforePatch(rs, patch);
    // The counts are told on both sides of this call, first with the old rows and then with the
    // new ones, so no other change to the rows may slip in between.
    const TRecordsetPatchResult result = ds->ApplyPatch(patch);
    if (!batch.Whole)
        FStateCounts.AfterPatch(ds->Recordset(), patch, result);
    // Once the order is lost, later batches go through the key index until LoadRuns has checked a
    // new list.
    if (!keepsOrder)
        FOrdered.reset();
    // Removed runs leave the selection too; otherwise they would still count as selected without a
    // row to show for it.
    DeselectNodes(gone);
    if (OnRunsChanged)
        OnRunsChanged();
    // Told last, when the list and its counts already show the new states.
    if (!failed.isEmpty() && OnRunsFailed)
        OnRunsFailed(failed);
}

// Advances the durations between loads and batches. FPatches is left alone because only the
// duration column changes, and RerunEnabled depends on the state.
void TqmPXLMFrame::TickDurations()
{
    TDataSet* ds = ADODataSet1;
    if (!ds->Active() || !ds->Recordset() || ds->Recordset()->IsReadOnly() || ds->IsEmpty())
        return;
    // An unset CanApply means that nothing holds the tick back. A skipped tick loses nothing,
    // since the next one computes the time anew from the start.
    if (FFollower->CanApply && !FFollower->CanApply())
        return;
    TRecordset& rs = *ds->Recordset();
    const int state = rs.FieldIndex(runfields::kState);
    const int col = rs.FieldIndex(DurationField);
    if (state < 0 || col < 0)
        return;
    // The running rows are kept from the patches of the feed, as the counts are: a tick touches
    // those rows and no others, however long the list.
    TRecordsetPatch patch;
    // The test for an empty list right after this matters: FillDurations would take an empty list
    // as all rows and write over the finished ones as well.
    patch.Touched = FStateCounts.RunningRows(ds->Recordset());
    if (patch.Touched.empty())
        return;
    patch.TouchedColumns = {col};
    FStateCounts.BeforePatch(rs, patch);
    // The cells are written directly into the record set; the patch only names the rows and the
    // column that were touched, so that the data set can pass the change on.
    FillDurations(rs, patch.Touched);
    const TRecordsetPatchResult result = ds->ApplyPatch(patch);
    FStateCounts.AfterPatch(ds->Recordset(), patch, result);
}

TqmPXLMFrame::TStateCounts TqmPXLMFrame::StateCounts() const
{
    const TDataSet* ds = ADODataSet1;
    if (!ds->Active() || !ds->Recordset())
        return {};
    return FStateCounts.Of(ds->Recordset());
}

// Gives the full text of a cell only when it does not fit, so an empty result means that no tip is
// needed. In a column 80 pixels wide the room is 76: a text of 76 pixels gives nothing, one of 77
// is returned.
QString TqmPXLMFrame::CutCellText(int recNo, int columnIndex) const
{
    TColumnEh* column = DBGridEh1->Column(columnIndex);
    TDataSet* ds = DataSet();
    if (!column || !ds || !ds->Active() || column->Checkboxes())
        return {};
    const int row = ds->RowOfRecNo(recNo);
    if (row < 0)
        return {};
    const QString text = column->DisplayTextAt(row);
    // The cell's text area: the column less the margins the grid paints with.
    const int room = DBGridEh1->columnWidth(columnIndex) - 4;
    if (text.isEmpty() || QFontMetrics(DBGridEh1->font()).horizontalAdvance(text) <= room)
        return {};
    return text;
}

// Only states 3 and 4 have a tip here. For other states and columns the empty result lets
// eventFilter try the next kind of tip.
QString TqmPXLMFrame::StateToolTip(int recNo, int columnIndex) const
{
    TColumnEh* column = DBGridEh1->Column(columnIndex);
    TDataSet* ds = DataSet();
    if (!column || column->FieldName() != QLatin1String(runfields::kState) || !ds || !ds->Active())
        return {};
    const int row = ds->RowOfRecNo(recNo);
    const TRecordset* rs = ds->Recordset().get();
    const int state = rs ? rs->FieldIndex(runfields::kState) : -1;
    if (row < 0 || state < 0 || rs->IsNullAt(row, state))
        return {};
    const auto text = [&](const char* field) {
        const int c = rs->FieldIndex(field);
        return c >= 0 ? rs->DisplayTextAt(row, c) : QString();
    };
    switch (rs->IntAt(row, state)) {
    case 3:
        return QStringLiteral("疑似中断：引擎 %1 已失联，最后一次报告在 %2（%3）")
            .arg(text(runfields::kEngine), text(runfields::kLastExecuted), text(runfields::kStep));
    case 4:
        return QStringLiteral(
                   "超时：开始于 %1，比本账套通常的做账时间长；引擎 %2，最后一次报告在 %3")
            .arg(text(runfields::kStarted), text(runfields::kEngine),
                 text(runfields::kLastExecuted));
    default:
        return {};
    }
}

// Collects the ids of the runs that may be asked for again. A selection takes precedence over the
// current row, which is used only when nothing is selected. Runs whose state does not allow it, or
// is null, are counted into skipped; a row without an id is not counted at all. The ids come in
// storage order, whatever the sort on screen.
QList<qint64> TqmPXLMFrame::RerunChoice(int* skipped) const
{
    QList<qint64> runs;
    int others = 0;
    TDataSet* ds = DataSet();
    const TRecordset* rs = ds && ds->Active() ? ds->Recordset().get() : nullptr;
    const int idCol = rs ? rs->FieldIndex(runfields::kId) : -1;
    const int stateCol = rs ? rs->FieldIndex(runfields::kState) : -1;
    const auto take = [&](int row) {
        if (rs->IsNullAt(row, idCol))
            return;
        if (!rs->IsNullAt(row, stateCol) && runrerun::MayAsk(int(rs->IntAt(row, stateCol))))
            runs << rs->IntAt(row, idCol);
        else
            ++others;
    };
    if (idCol >= 0 && stateCol >= 0) {
        const TListFrameSelection* selection = MultiSelection();
        if (selection && selection->Items().Count() > 0) {
            for (int row = 0; row < rs->StorageRowCount(); ++row)
                if (selection->IsRowSelected(row))
                    take(row);
        } else if (!ds->IsEmpty()) {
            if (const int row = ds->RowOfRecNo(ds->RecNo()); row >= 0)
                take(row);
        }
    }
    if (skipped)
        *skipped = others;
    return runs;
}

// True when at least one run in question may be asked for again. A single current row is checked
// directly; for a selection, the scan of the storage rows is repeated only when the record set,
// FPatches or the number of selected rows differs from the last time.
bool TqmPXLMFrame::RerunEnabled() const
{
    TDataSet* ds = DataSet();
    const TRecordset* rs = ds && ds->Active() ? ds->Recordset().get() : nullptr;
    const TListFrameSelection* selection = MultiSelection();
    const int selected = selection ? selection->Items().Count() : 0;
    if (!rs || selected == 0) {
        // The current run alone: one row to look at.
        if (!rs || ds->IsEmpty())
            return false;
        const int row = ds->RowOfRecNo(ds->RecNo());
        const int stateCol = rs->FieldIndex(runfields::kState);
        return row >= 0 && stateCol >= 0 && !rs->IsNullAt(row, stateCol) &&
               runrerun::MayAsk(int(rs->IntAt(row, stateCol)));
    }
    if (FRerunSeen.Rows == rs && FRerunSeen.Patches == FPatches && FRerunSeen.Selected == selected)
        return FRerunSeen.Enabled;
    // The scan ends at the first run that qualifies, so it takes longest when none does.
    bool enabled = false;
    const int stateCol = rs->FieldIndex(runfields::kState);
    for (int row = 0; stateCol >= 0 && row < rs->StorageRowCount() && !enabled; ++row)
        enabled = selection->IsRowSelected(row) && !rs->IsNullAt(row, stateCol) &&
                  runrerun::MayAsk(int(rs->IntAt(row, stateCol)));
    FRerunSeen = {rs, FPatches, selected, enabled};
    return enabled;
}

// Gathers the choice afresh rather than relying on the action being enabled, since the rows may
// have changed since that was last evaluated. An empty choice is answered with a message and no
// request is made.
void TqmPXLMFrame::acRerunExecute()
{
    int skipped = 0;
    const QList<qint64> runs = RerunChoice(&skipped);
    if (runs.isEmpty()) {
        qmMsgBox(QStringLiteral("请选择执行失败或疑似中断的做账记录。"), QStringLiteral("提示"),
                 48);
        return;
    }
    if (!runrerun::AskAndTell(runs, skipped))
        return;
    // The marks come as changes of the runs: through the feed when the list follows it, else
    // with a refresh that keeps the current run.
    if (FFollower->Active())
        FFollower->Poll();
    else
        RefreshData(GetNodeID());
}

// A mark of 1 is a request still waiting. With another mark, the tip names the new run if its id
// is known; without that id it stays empty and eventFilter goes on to the cut text.
QString TqmPXLMFrame::RerunToolTip(int recNo, int columnIndex) const
{
    TColumnEh* column = DBGridEh1->Column(columnIndex);
    TDataSet* ds = DataSet();
    if (!column || column->FieldName() != QLatin1String(runfields::kRerun) || !ds || !ds->Active())
        return {};
    const int row = ds->RowOfRecNo(recNo);
    const TRecordset* rs = ds->Recordset().get();
    const int mark = rs ? rs->FieldIndex(runfields::kRerun) : -1;
    const int by = rs ? rs->FieldIndex(runfields::kRerunId) : -1;
    if (row < 0 || mark < 0 || rs->IsNullAt(row, mark))
        return {};
    if (rs->IntAt(row, mark) == 1)
        return QStringLiteral("已请求重做：等待引擎领取");
    if (by >= 0 && !rs->IsNullAt(row, by))
        return QStringLiteral("已重做：重新做账的记录编号 %1").arg(rs->IntAt(row, by));
    return {};
}

// Builds one line per grid column in the grid's own order, with the captions and display texts the
// grid uses. The id leads because it is not one of the columns. An empty result means that there
// is no current run, which ShowRunDetail takes as its sign to stop.
QString TqmPXLMFrame::RunDetailText() const
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return {};
    const int row = ds->RowOfRecNo(ds->RecNo());
    if (row < 0)
        return {};
    QStringList lines;
    lines << QStringLiteral("编号：%1")
                 .arg(ds->Recordset()->DisplayTextAt(row,
                                                     ds->Recordset()->FieldIndex(runfields::kId)));
    for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
        TColumnEh* c = DBGridEh1->Column(i);
        // A column whose field is not in the record set has nothing to show.
        if (c->FieldIndex() < 0)
            continue;
        lines << QStringLiteral("%1：%2").arg(c->Title()->Caption(), c->DisplayTextAt(row));
    }
    return lines.join(u'\n');
}

void TqmPXLMFrame::ShowRunDetail()
{
    QString text = RunDetailText();
    if (text.isEmpty())
        return;
    // The run's steps as a timeline; a server that cannot say leaves the fields alone.
    QString error;
    // Uses Now, and so the database clock, to agree with the durations in the list.
    const QString steps = runsteptimeline::Fetch(GetNodeID().toLongLong(), Now(), &error);
    text += QStringLiteral("\n\n") +
            (steps.isEmpty() ? QStringLiteral("执行过程：读不到（%1）").arg(error) : steps);
    // The dialog is opened without waiting and deletes itself when closed; as a child of the frame
    // it also goes when the frame does.
    auto* dialog = new TRunDetailDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetText(text);
    const TRunDurationPoint current = CurrentDurationPoint();
    std::shared_ptr<TRecordset> days;
    QString durationsError;
    // Without a valid business date the fetch is skipped and the error text stays empty.
    if (current.Day.isValid() &&
        rundurations::Fetch(CurrentAccountSet(), current.Day, days, &durationsError))
        dialog->SetDurations(rundurations::Points(*days, current, Now()));
    else
        dialog->SetDurationsError(durationsError);
    dialog->show();
}

// Describes the current run for the durations in the detail dialog. Current is set only at the
// end, so a point returned early is still as it was constructed, and the caller looks at Day to
// tell the two apart.
TRunDurationPoint TqmPXLMFrame::CurrentDurationPoint() const
{
    TRunDurationPoint p;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return p;
    const int row = ds->RowOfRecNo(ds->RecNo());
    const TRecordset* rs = ds->Recordset().get();
    if (row < 0 || !rs)
        return p;
    const auto col = [rs](const QString& field) { return rs->FieldIndex(field); };
    const int day = col(runfields::kBusinessDate), id = col(runfields::kId),
              state = col(StateField), secs = col(DurationField);
    if (day < 0 || id < 0 || rs->IsNullAt(row, day))
        return p;
    p.Day = rs->DateAt(row, day);
    p.Run = rs->IntAt(row, id);
    p.State = state < 0 || rs->IsNullAt(row, state) ? 0 : int(rs->IntAt(row, state));
    p.Seconds = secs < 0 || rs->IsNullAt(row, secs) ? 0 : rs->IntAt(row, secs);
    p.Current = true;
    return p;
}

// Gives 0 when there is no current row, no such column or a null in it.
qint64 TqmPXLMFrame::CurrentAccountSet() const
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return 0;
    const int row = ds->RowOfRecNo(ds->RecNo());
    const TRecordset* rs = ds->Recordset().get();
    const int col = rs ? rs->FieldIndex(runfields::kAccountSet) : -1;
    return row < 0 || col < 0 || rs->IsNullAt(row, col) ? 0 : rs->IntAt(row, col);
}

void TqmPXLMFrame::RefreshData(QVariant NodeID)
{
    // Has to be read before the base refresh, which may replace the rows; it tells a first fill
    // from a later refresh, whose cursor is left where the base frame put it.
    const TDataSet* before = DataSet();
    const bool hadRows = before && before->Active() && !before->IsEmpty();
    TBaseListFrame::RefreshData(std::move(NodeID));
    // The first rows open at the top of their order: a kept sort is put on them after they were
    // read, and would otherwise carry the cursor (and the view) with the first row read to
    // wherever the sort puts it, away from the newest runs of a descending sort.
    TDataSet* ds = DataSet();
    if (!hadRows && ds && ds->Active() && !ds->IsEmpty() && ds->RecNo() != 1) {
        ds->SetRecNo(1);
        DBGridEh1->scrollToTop();
    }
    TryFitColumns();
}

// Called after each refresh and again when the viewport is resized or shown. Whichever call first
// finds rows and a visible grid with a width does the fit; until then the request stays pending.
void TqmPXLMFrame::TryFitColumns()
{
    // The frame is refreshed before it is laid out in the window: the fit waits for its size.
    TDataSet* ds = DataSet();
    if (!FFitColumnsPending || !ds || !ds->Active() || ds->IsEmpty() || !DBGridEh1->isVisible() ||
        DBGridEh1->viewport()->width() <= 0)
        return;
    FitColumnsToContent();
}

void TqmPXLMFrame::FitColumnsToContent()
{
    // Cleared before any column is resized, so a viewport resize caused by the fit itself does not
    // queue another.
    FFitColumnsPending = false;
    const int ppi = ScreenPixelsPerInch();
    const int rowHeight = std::max(DBGridEh1->RowHeight(), 1);
    // One row more than fits whole, for the one cut off at the bottom: a viewport of 610 pixels
    // with rows of 20 gives 31. The lower limit on the row height above keeps this from dividing
    // by zero.
    const int rows = std::max(DBGridEh1->viewport()->height() / rowHeight + 1, 1);
    // The grid counts rows from 0 and answers -1 when it has none; both -1 and 0 lead to record
    // number 1.
    const int top = std::max(DBGridEh1->rowAt(0), 0) + 1;
    // The width limits are written for 96 pixels per inch and scaled to the screen, so at 144 they
    // become one and a half times as large.
    ColumnLayout().FitToContent(top, rows, QStringLiteral("vc_zxbz"), FitMinWidth * ppi / 96,
                                FitMaxWidth * ppi / 96);
    // A request is rarely open when the list opens: 重做 keeps room for its widest mark, which
    // comes later through the feed.
    if (TColumnEh* rerun = FindColumn(runfields::kRerun, false)) {
        QFont bold = DBGridEh1->font();
        bold.setBold(true);
        int room = 0;
        for (const TRunStateLook& mark : runstatelook::RerunMarks())
            room = std::max(room, QFontMetrics(bold).horizontalAdvance(mark.Caption) + 10);
        const int index = DBGridEh1->IndexOfColumn(rerun);
        // With room for 70 pixels and a width of 50, the column grows by 20 and a step column of
        // 300 shrinks to 280, though never below the scaled minimum. A column that is already wide
        // enough is left alone.
        const int grow = index >= 0 ? room - DBGridEh1->columnWidth(index) : 0;
        if (grow > 0) {
            DBGridEh1->horizontalHeader()->resizeSection(index, room);
            // Out of the step column's share, which takes what the grid's width leaves.
            const int step = DBGridEh1->IndexOfColumn(FindColumn(QStringLiteral("vc_zxbz"), false));
            if (step >= 0)
                DBGridEh1->horizontalHeader()->resizeSection(
                    step, std::max(DBGridEh1->columnWidth(step) - grow, FitMinWidth * ppi / 96));
        }
    }
    if (OnColumnsFitted)
        OnColumnsFitted();
}

bool TqmPXLMFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The fit is queued rather than done inside the event, so it runs after the grid has dealt
    // with its new size.
    if (FFitColumnsPending && watched == DBGridEh1->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(
            this, [this] { TryFitColumns(); }, Qt::QueuedConnection);
    // The most telling tip comes first: the state, then the rerun mark, and the cut text only when
    // neither has anything to say.
    if (runframesetup::AnswerToolTip(DBGridEh1, watched, event, [this](int recNo, int column) {
            QString tip = StateToolTip(recNo, column);
            if (tip.isEmpty())
                tip = RerunToolTip(recNo, column);
            return tip.isEmpty() ? CutCellText(recNo, column) : tip;
        }))
        return true;
    if (event->type() == QEvent::KeyPress && watched == DBGridEh1) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter opens the detail while the list has no open command of its own.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && !acOpen->isVisible()) {
            ShowRunDetail();
            return true;
        }
    }
    return TBaseListFrame::eventFilter(watched, event);
}

// Adding the frame to a stack does not bring its page to the front unless the stack was empty. For
// another owner, an existing layout is reused, and one without margins is made only when there is
// none. Without an owner the frame is left unplaced.
void PlaceInClientArea(QWidget* owner, QWidget* frame)
{
    // A page of the owner's stack, or the owner's whole layout.
    if (auto* stack = qobject_cast<QStackedWidget*>(owner)) {
        stack->addWidget(frame);
    } else if (owner) {
        if (!owner->layout()) {
            auto* layout = new QVBoxLayout(owner);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        owner->layout()->addWidget(frame);
    }
}

// Builds the frame and puts it into its owner without loading anything. The parameters handler
// must be set before the first refresh, because LoadRuns makes no query without it.
TBaseListFrame* CreateRunListFrame(QWidget* owner, int, TGetParamsEvent params)
{
    auto* frame = new TqmPXLMFrame(owner);
    frame->setObjectName(QString());
    frame->OnGetParams = std::move(params);
    PlaceInClientArea(owner, frame);
    return frame;
}
