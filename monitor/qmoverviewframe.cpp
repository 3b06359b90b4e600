/*
 * Shows a matrix of account sets by days, each cell coloured by the state of its latest run, with
 * a last row and a last column that count failures. LoadOverview fetches the runs for the chosen
 * parameters and hands them to ShowOverview, which fills FOverview and derives the record set and
 * the columns from it; later changes come through ApplyRunChanges, which patches both in place.
 * The record set holds only numbers and names, while colours, tips and rerun choices are read from
 * FOverview. This rests on one rule: storage row s is account set s, and the summary row follows
 * at SetCount(). Display rows must therefore go through RowOfRecNo first, since the user may have
 * sorted the grid.
 */
#include "qmoverviewframe.h"

#include "columnspec.h"
#include "listframemenuitem.h"
#include "qmidleupdater.h"
#include "qmmsgbox.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"
#include "runfeedfollower.h"
#include "runframesetup.h"
#include "runlistfields.h"
#include "runlistquery.h"
#include "runrerun.h"
#include "runstatelook.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>

namespace {

const QString kFailedDaysField = QStringLiteral("l_sbts");
const QString kDayPrefix = QStringLiteral("d");
const QString kSummaryCaption = QStringLiteral("失败账套数");

// The column of day `day` of the range starting `begin`: "d" and the date, e.g. d20261201.
QString DayField(const QDate& day)
{
    return kDayPrefix + day.toString(QStringLiteral("yyyyMMdd"));
}

QString TimeText(const QDateTime& t)
{
    // An invalid time, such as that of a run without one, shows as a dash.
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—");
}

} // namespace

QColor TqmOverviewFrame::StateColor(int state)
{
    // The grid, the legend and RepCellFill all take their colours through here, so screen and
    // print agree.
    return runstatelook::Of(state).Fill;
}

QString TqmOverviewFrame::StateCaption(int state)
{
    return runstatelook::Of(state).Caption;
}

TqmOverviewFrame::TqmOverviewFrame(QWidget* owner) : TBaseListFrame(owner)
{
    ADODataSet1 = new TDataSet(this);
    ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
    SetLookField(runfields::kAccountSet);
    OnRefresh = [this](TDataSet*& ds) { LoadOverview(ds); };
    // These two columns come first and are the ones BuildColumns leaves in place.
    // FrozenColumnCount is also the field index of the first day, so it must match the two fields
    // that ShowOverview adds ahead of the days.
    ApplyColumnSpec(FindColumn(runfields::kAccountSet, true),
                    QStringLiteral("width=70;title=账套编号;align=left"));
    ApplyColumnSpec(FindColumn(runfields::kAccountSetName, true),
                    QStringLiteral("width=200;title=账套名称;align=left"));
    DBGridEh1->SetFrozenCols(FrozenColumnCount);

    // Nothing to add, open, edit or delete here.
    for (TMenuItemEh* item : {NacAdd, NacOpen, NacEdit, NacDel, Nac_Sep2})
        if (item)
            item->SetItemVisible(false);

    FLegend = new QLabel(this);
    FLegend->setObjectName(QStringLiteral("lblLegend"));
    QString legend;
    for (const auto& [color, caption] : RepLegend())
        legend += QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;"
                                 "</span>&nbsp;%2&nbsp;&nbsp;&nbsp;&nbsp;")
                      .arg(color.name(), caption.toHtmlEscaped());
    legend += QStringLiteral("格中数字：当天做账次数（多于一次时）");
    FLegend->setText(legend);
    FLegend->setContentsMargins(6, 3, 6, 3);
    layout()->addWidget(FLegend);

    FRangeNote = new QLabel(this);
    FRangeNote->setObjectName(QStringLiteral("lblRangeNote"));
    FRangeNote->setWordWrap(true);
    FRangeNote->setContentsMargins(6, 3, 6, 3);
    FRangeNote->setStyleSheet(QStringLiteral("background-color:#FFF4CE;color:#5C4400"));
    FRangeNote->hide();
    // Only a box layout can take a widget at a given place; index 0 puts the note above everything
    // else in the frame.
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->insertWidget(0, FRangeNote);

    acRerun = new QAction(QStringLiteral("重新做账"), this);
    acRerun->setObjectName(QStringLiteral("acRerun"));
    acRerun->setToolTip(QStringLiteral("重新做账：请引擎把当前格（或当前账套各天、当天各账套）执行"
                                       "失败或疑似中断的做账重新做一次"));
    connect(acRerun, &QAction::triggered, this, &TqmOverviewFrame::acRerunExecute);
    PopupMenu1->addAction(acRerun);
    TIdleUpdater::Instance()->Register(acRerun,
                                       [this] { acRerun->setEnabled(!RerunChoice().isEmpty()); });
    // Asked again as the menu opens, so that the item fits the current cell even if no idle update
    // has run since the cell changed.
    connect(PopupMenu1, &QMenu::aboutToShow, this,
            [this] { acRerun->setEnabled(!RerunChoice().isEmpty()); });

    // Double-click and Enter show the cell's runs instead of the frame's open command.
    DBGridEh1->OnDblClick = [this](TDBGridEh*) { ShowCurrentRuns(); };
    runframesetup::WatchGrid(DBGridEh1, this);

    // Gets the address of OnGetParams, not its value: CreateOverviewFrame sets it only after this
    // constructor has returned.
    FFollower = runframesetup::FollowFeed(
        this, &OnGetParams, [this](const TRunChangeBatch& batch) { ApplyRunChanges(batch); });
}

TqmOverviewFrame::~TqmOverviewFrame()
{
    // The handler holds this, and the grid belongs to the base, which is destroyed after this
    // class.
    DBGridEh1->OnDblClick = nullptr;
}

QList<QPair<QColor, QString>> TqmOverviewFrame::RepLegend() const
{
    QList<QPair<QColor, QString>> legend;
    // The order here is the order of the legend.
    for (int state : {2, 0, 1, TOverviewCell::NoRun})
        legend.append({StateColor(state), StateCaption(state)});
    return legend;
}

// Reads the day back from the field name that DayField made, so the answer does not depend on
// where the column stands. With Day(0) = 2026-12-01, d20261203 gives 2. It gives -1 for no column,
// the frozen columns, the failed-days column and a day outside the present range.
int TqmOverviewFrame::DayOfColumn(const TColumnEh* column) const
{
    if (!column)
        return -1;
    const QString field = column->FieldName();
    // 9 characters are the prefix and the eight digits of the date.
    if (field.size() != 9 || !field.startsWith(kDayPrefix))
        return -1;
    const QDate day = QDate::fromString(field.mid(1), QStringLiteral("yyyyMMdd"));
    const qint64 d = FOverview.DayCount() > 0 ? FOverview.Day(0).daysTo(day) : -1;
    // isValid is needed although d is checked: daysTo returns 0 for an invalid date, which would
    // pass as the first day.
    return day.isValid() && d >= 0 && d < FOverview.DayCount() ? int(d) : -1;
}

void TqmOverviewFrame::BuildColumns()
{
    // First day and number of days name the range, e.g. d20261201 and 31 give d2026120131. While
    // they stay the same the columns are kept, and with them whatever the user did to their
    // widths.
    const QString key = FOverview.DayCount() > 0
                            ? DayField(FOverview.Day(0)) + QString::number(FOverview.DayCount())
                            : QString();
    // The column count is tested too, because a matrix without days has an empty key, just like a
    // FColumnsFor not set yet; the failed-days column must still be made then.
    if (key == FColumnsFor && DBGridEh1->ColumnCount() > FrozenColumnCount)
        return;
    FColumnsFor = key;
    // Takes columns off the end until only the frozen ones are left.
    while (DBGridEh1->ColumnCount() > FrozenColumnCount)
        DBGridEh1->DeleteColumn(DBGridEh1->Column(DBGridEh1->ColumnCount() - 1));
    for (int d = 0; d < FOverview.DayCount(); ++d) {
        const QDate day = FOverview.Day(d);
        TColumnEh* column = FindColumn(DayField(day), true);
        ApplyColumnSpec(column, QStringLiteral("width=44;align=center;title=") +
                                    day.toString(QStringLiteral("MM-dd")));
        // The day is looked up from the column at each call instead of being captured. If the grid
        // paints while FOverview already has a new range and the columns are still the old ones, a
        // day that is gone gives -1 and not another day's colour.
        column->OnGetCellParams = [this](TColumnEh* sender, bool, TColCellParamsEh& params) {
            const int day = DayOfColumn(sender);
            if (day < 0 || params.Row < 0 || params.Row >= FOverview.SetCount())
                return; // the row of failed account sets keeps the grid's colours
            params.Background = StateColor(FOverview.Cell(params.Row, day).State);
            params.FontColor = Qt::black;
        };
    }
    ApplyColumnSpec(FindColumn(kFailedDaysField, true),
                    QStringLiteral("width=70;title=失败天数;align=right"));
}

// Writes the day counts and the failed days of one set into its row. The fields lie as
// ShowOverview added them: with 31 days, 0 and 1 are the set, 2 to 32 the days and 33 the failed
// days.
void TqmOverviewFrame::FillRow(TRecordset& rs, int set)
{
    for (int d = 0; d < FOverview.DayCount(); ++d) {
        const int count = FOverview.Cell(set, d).Count;
        // A single run leaves the cell blank, as its colour says enough; 3 runs show 3. The null
        // is written out because a refilled row may still hold an earlier number.
        if (count > 1)
            rs.SetIntAt(set, FrozenColumnCount + d, count);
        else
            rs.SetNullAt(set, FrozenColumnCount + d);
    }
    rs.SetIntAt(set, FrozenColumnCount + FOverview.DayCount(), FOverview.FailedDays(set));
}

// Under each day stands the number of sets that failed on it, under the failed days the number of
// days with at least one failure, not the sum: 2, 0 and 1 failed sets give 2 days. Needs the extra
// row after the last set, so callers make sure that it exists.
void TqmOverviewFrame::FillSummary(TRecordset& rs)
{
    const int row = FOverview.SetCount();
    int failedDays = 0;
    for (int d = 0; d < FOverview.DayCount(); ++d) {
        rs.SetIntAt(row, FrozenColumnCount + d, FOverview.FailedSets(d));
        failedDays += FOverview.FailedSets(d) > 0 ? 1 : 0;
    }
    rs.SetIntAt(row, FrozenColumnCount + FOverview.DayCount(), failedDays);
}

void TqmOverviewFrame::LoadOverview(TDataSet*& ADataSet)
{
    // Set before anything can fail, so that the early return below also hands back the frame's
    // data set with its old rows.
    ADataSet = ADODataSet1;
    QString params;
    QList<qint64> sets;
    QStringList names;
    QDate begin, end;
    std::shared_ptr<TRecordset> answer;
    if (OnGetParams && OnGetParams(params)) {
        TXMLOperator xml(params);
        QList<qint64> ids;
        // Pieces that are not numbers, empty ones included, are dropped without a message.
        for (const QString& id : xml.GetElement(QStringLiteral("FundID")).split(u','))
            if (bool ok = false; id.trimmed().toLongLong(&ok), ok)
                ids << id.trimmed().toLongLong();
        // Sorted and without duplicates, so each account set gets one row: "12, 7,x,12" becomes 7
        // and 12. This order is also the storage order of the rows.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        sets = ids;
        // Runs parallel to sets, so an id without a name still adds an empty entry.
        for (qint64 id : sets)
            names << (OnAccountName ? OnAccountName(id) : QString());
        begin = qmStrToDateTime(xml.GetElement(QStringLiteral("sBegin")), {}).date();
        end = qmStrToDateTime(xml.GetElement(QStringLiteral("sEnd")), {}).date();
        // The server counts only the days the matrix shows.
        const QDate first = TRunOverview::FirstShownDay(begin, end);
        if (first != begin) {
            // Only the request is shortened. begin keeps the date asked for, which ShowOverview
            // needs to tell that the range was cut and to name it in the note.
            xml.SetElement(QStringLiteral("sBegin"), qmDateToStr(first));
            params = xml.XML();
        }
        // Taken before the fetch, so that a run changing while the server answers counts as later
        // than this mark and is not missed. The follower gets the mark only after a successful
        // load; after a failure it goes on from the old one, which fits the old matrix.
        const qint64 change = runframesetup::ChangeBeforeLoad();
        QString error;
        if (!TRunListQuery::FetchOverview(params, answer, &error)) {
            // The previous matrix stays, as the run list keeps its rows.
            qmMsgBox(error, QStringLiteral("获取数据错误"), qmmb::kIconStop);
            return;
        }
        FFollower->ListLoaded(change);
    }
    // Nothing chosen: an empty matrix, never the account sets of an earlier choice.
    ShowOverview(sets, names, begin, end, answer.get());
}

void TqmOverviewFrame::ShowOverview(const QList<qint64>& sets, const QStringList& names,
                                    const QDate& begin, const QDate& end, const TRecordset* answer)
{
    // Comes first, since the note, the fields and the columns below all take their days from
    // FOverview.
    FOverview.Reset(sets, names, begin, end);
    if (answer)
        FOverview.Load(*answer);
    // A range longer than the matrix holds is cut: the note above the grid says to what and why.
    if (FOverview.IsCut())
        FRangeNote->setText(
            QStringLiteral("日期范围 %1 至 %2 共 %3 天，概览每天一列，最多显示 %4 天（两年）："
                           "这里只显示最后 %4 天，%5 至 %2。要看更早的日子，请把结束日期往前调。")
                .arg(qmDateToStr(begin), qmDateToStr(end))
                .arg(FOverview.RangeDays())
                .arg(TRunOverview::MaxDays)
                .arg(qmDateToStr(FOverview.Day(0))));
    FRangeNote->setVisible(FOverview.IsCut());

    TRecordsetBuilder builder;
    builder.AddField(runfields::kAccountSet, TFieldType::Integer);
    builder.AddField(runfields::kAccountSetName, TFieldType::String);
    for (int d = 0; d < FOverview.DayCount(); ++d)
        builder.AddField(DayField(FOverview.Day(d)), TFieldType::Integer);
    builder.AddField(kFailedDaysField, TFieldType::Integer);
    // Only number and name are set here. The counts follow after Finish, through the same FillRow
    // and FillSummary that ApplyRunChanges uses, so a patched row cannot differ from a loaded one.
    for (int s = 0; s < FOverview.SetCount(); ++s) {
        builder.AppendRow();
        builder.SetInt(0, FOverview.SetId(s));
        builder.SetText(1, FOverview.SetName(s));
    }
    // The summary row gets a caption but no account set number. Without any sets it is left out,
    // and the grid stays empty.
    if (FOverview.SetCount() > 0) {
        builder.AppendRow();
        builder.SetText(1, kSummaryCaption);
    }
    std::shared_ptr<TRecordset> rs = builder.Finish();
    for (int s = 0; s < FOverview.SetCount(); ++s)
        FillRow(*rs, s);
    if (FOverview.SetCount() > 0)
        FillSummary(*rs);
    // The columns are brought to the new range before the data set gets the record set with the
    // matching fields.
    BuildColumns();
    ADODataSet1->SetRecordset(rs);
    ADODataSet1->Open();
}

// Brings changed runs into the matrix without a new load. FOverview is updated first, then the
// rows of the sets concerned are written again from it.
void TqmOverviewFrame::ApplyRunChanges(const TRunChangeBatch& batch)
{
    if (!batch.Rows)
        return;
    if (batch.Whole) {
        // Every run replaced: read the matrix afresh, keeping the current cell.
        RefreshList();
        return;
    }
    const auto changed = FOverview.Apply(*batch.Rows);
    std::shared_ptr<TRecordset> rs = ADODataSet1->Recordset();
    // Rows are written by storage index, so the record set must have exactly one row for each set
    // and the summary row. An empty matrix has no rows at all and stops here too.
    if (changed.empty() || !rs || rs->StorageRowCount() != FOverview.SetCount() + 1)
        return;
    std::vector<int> sets;
    for (const auto& cell : changed)
        sets.push_back(cell.first);
    // One set may have changed on several days, but its row is written whole: changes in sets 3, 3
    // and 1 fill rows 1 and 3 once each.
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    for (int s : sets)
        FillRow(*rs, s);
    // Each changed cell can alter a day's total, so the summary is counted afresh.
    FillSummary(*rs);
    // The numbers went straight into the record set and the colours come from FOverview, so the
    // grid has to be told to repaint.
    DBGridEh1->Invalidate();
}

// Turns a place on screen into a cell of FOverview. recNo counts from 1 in display order;
// RowOfRecNo gives the storage row behind it, which is the set. False on the summary row and
// outside the day columns; set and day may have been written even then, so callers must go by the
// result.
bool TqmOverviewFrame::CellAt(int recNo, int columnIndex, int& set, int& day) const
{
    TDataSet* ds = ADODataSet1;
    if (!ds->Active() || !ds->Recordset())
        return false;
    set = ds->RowOfRecNo(recNo);
    day = DayOfColumn(DBGridEh1->Column(columnIndex));
    return set >= 0 && set < FOverview.SetCount() && day >= 0;
}

QString TqmOverviewFrame::CellTip(int set, int day) const
{
    const TOverviewCell& cell = FOverview.Cell(set, day);
    // Name and date go in last and by one call, so a percent sign in an account set's name is not
    // taken for a place to fill.
    QString tip = QStringLiteral("%1 %2\n业务日期 %3\n")
                      .arg(FOverview.SetId(set))
                      .arg(FOverview.SetName(set), FOverview.Day(day).toString(Qt::ISODate));
    // A cell without a run has no times, step or maker to tell.
    if (cell.State == TOverviewCell::NoRun)
        return tip + QStringLiteral("没有做账");
    tip += QStringLiteral(
               "状态 %1（共 %2 次，最后一次）\n开始执行 %3\n最后执行 %4\n执行步骤 %5\n做账人 %6")
               .arg(StateCaption(cell.State))
               .arg(cell.Count)
               .arg(TimeText(cell.Start), TimeText(cell.Last), cell.Step, cell.Maker);
    return tip;
}

bool TqmOverviewFrame::ShowCurrentRuns()
{
    int set = -1, day = -1;
    const QModelIndex current = DBGridEh1->currentIndex();
    // Model rows count from 0, record numbers from 1.
    if (!current.isValid() || !CellAt(current.row() + 1, current.column(), set, day))
        return false;
    if (OnShowRuns)
        OnShowRuns(FOverview.SetId(set), FOverview.Day(day));
    // True means that the current cell is a day of an account set, even with no OnShowRuns set;
    // eventFilter uses it to decide whether Enter is used up.
    return true;
}

// Collects the runs a rerun would ask for, by where the current cell lies: a day cell gives its
// own run, another column of a set's row gives all days of that set, a day in the summary row
// gives all sets of that day. The summary row outside the days gives nothing. For each cell only
// the latest run is taken, even when its count is 3.
QList<qint64> TqmOverviewFrame::RerunChoice(int* skipped) const
{
    QList<qint64> runs;
    int others = 0;
    const QModelIndex current = DBGridEh1->currentIndex();
    TDataSet* ds = ADODataSet1;
    if (current.isValid() && ds->Active() && ds->Recordset()) {
        const int row = ds->RowOfRecNo(current.row() + 1);
        const int day = DayOfColumn(DBGridEh1->Column(current.column()));
        const auto take = [&](int set, int d, bool counted) {
            // In a whole row or column, cells that may not be asked for are passed over silently.
            // Only a single chosen cell counts as skipped, and only if it has a run, so skipped
            // ends as 0 or 1.
            const TOverviewCell& cell = FOverview.Cell(set, d);
            if (runrerun::MayAsk(cell.State))
                runs << cell.LatestId;
            else if (counted && cell.State != TOverviewCell::NoRun)
                ++others;
        };
        if (row >= 0 && row < FOverview.SetCount() && day >= 0) {
            take(row, day, true);
        } else if (row >= 0 && row < FOverview.SetCount()) {
            for (int d = 0; d < FOverview.DayCount(); ++d)
                take(row, d, false);
        } else if (row == FOverview.SetCount() && day >= 0) {
            for (int set = 0; set < FOverview.SetCount(); ++set)
                take(set, day, false);
        }
    }
    if (skipped)
        *skipped = others;
    return runs;
}

void TqmOverviewFrame::acRerunExecute()
{
    int skipped = 0;
    const QList<qint64> runs = RerunChoice(&skipped);
    // Checked here as well, since the choice may have changed after the action was last enabled.
    if (runs.isEmpty()) {
        qmMsgBox(QStringLiteral("请选择执行失败或疑似中断的格。"), QStringLiteral("提示"), 48);
        return;
    }
    // Asks for changes at once, so the new state need not wait for the follower's next turn.
    if (runrerun::AskAndTell(runs, skipped) && FFollower->Active())
        FFollower->Poll();
}

QColor TqmOverviewFrame::RepCellFill(int row, int column) const
{
    // Print and export go through the visible columns in display order; the day columns come
    // after the frozen ones in the same order as in the grid.
    const QList<TColumnEh*> columns = RepColumns();
    TDataSet* ds = ADODataSet1;
    // An invalid colour, here and below, means no fill; the caller gets it for the summary row and
    // the columns that are not days.
    if (column < 0 || column >= columns.size() || !ds->Active())
        return {};
    // row counts from 0 in the order shown, so a sorted grid prints each colour beside its own
    // account set.
    const int set = ds->RowOfRecNo(row + 1);
    // Found by the column's field name, so hidden columns do not shift the colours.
    const int day = DayOfColumn(columns[column]);
    if (set < 0 || set >= FOverview.SetCount() || day < 0)
        return {};
    return StateColor(FOverview.Cell(set, day).State);
}

bool TqmOverviewFrame::eventFilter(QObject* watched, QEvent* event)
{
    // An empty text stands for places without a cell, such as the summary row.
    if (runframesetup::AnswerToolTip(DBGridEh1, watched, event, [this](int recNo, int column) {
            int set = -1, day = -1;
            return CellAt(recNo, column, set, day) ? CellTip(set, day) : QString();
        }))
        return true;
    if (event->type() == QEvent::KeyPress && watched == DBGridEh1) {
        // Enter is taken only when it shows a cell's runs; elsewhere, as on a frozen column, it
        // goes on to the base frame.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && ShowCurrentRuns())
            return true;
    }
    return TBaseListFrame::eventFilter(watched, event);
}

TBaseListFrame* CreateOverviewFrame(QWidget* owner, int, std::function<bool(QString&)> params)
{
    auto* frame = new TqmOverviewFrame(owner);
    frame->setObjectName(QString());
    // Set before the frame is placed: as long as OnGetParams is empty, LoadOverview can only show
    // an empty matrix.
    frame->OnGetParams = std::move(params);
    PlaceInClientArea(owner, frame);
    return frame;
}
