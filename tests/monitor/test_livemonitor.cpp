// The monitor following the server: the window over the real server (SQLite file, PostgreSQL),
// the bookkeeping engine reporting runs on its own connection, and what the user sees change
// without a click: new runs, finished runs, the counts, the notice of a failure, the duration.
#include "demowindow.h"
#include "serverfixture.h"

#include "demodata.h"
#include "engineleases.h"
#include "runchanges.h"

#include "baselistframe.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmpxlmform.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "rundetaildialog.h"
#include "runfeedfollower.h"
#include "runlistfields.h"
#include "runstatelook.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>

namespace {

// How long a change may take to show: the poll every two seconds, the one-second gap, the fetch.
constexpr int kShowsWithinMs = 5000;

class TLiveMonitorTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        SetCurrentUserID(int(FServer->UserId()));
        InstallProvider();
        FEngine = Engine();
        ASSERT_TRUE(FEngine);
    }
    void TearDown() override
    {
        FForm.reset();
        TPxlmServer::RemoveProvider();
        SetCurrentUserID(0);
        SetIniFilename({});
    }

    void OpenWindow() { OpenDemoWindow(FForm); }

    template <typename T> T* Child(const char* name) const
    {
        return FForm->findChild<T*>(QString::fromLatin1(name));
    }
    TqmPXLMFrame* Frame() const { return qobject_cast<TqmPXLMFrame*>(FForm->CurrentFrame()); }
    TDataSet* Runs() const { return Frame()->DataSet(); }
    TDBGridEh* Grid() const { return Frame()->DBGridEh1; }

    // The engine reports; each answers the run's id.
    qint64 Start(qint64 fund)
    {
        const TCallResult r =
            CallService(*FEngine, QStringLiteral("PXLM_RunStart"),
                        QStringLiteral("<Params><FundID>%1</FundID><sYwrq>%2</sYwrq>"
                                       "<sZzfs>2</sZzfs><sMaker>1</sMaker></Params>")
                            .arg(fund)
                            .arg(kDemoToday.toString(Qt::ISODate)));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Ok() ? r.Rows->ValueAt(0, r.Rows->FieldIndex("l_id")).toLongLong() : -1;
    }
    void Step(qint64 run, const QString& text)
    {
        const TCallResult r =
            CallService(*FEngine, QStringLiteral("PXLM_RunStep"),
                        QStringLiteral("<Params><RunID>%1</RunID><sStep>%2</sStep></Params>")
                            .arg(run)
                            .arg(text));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    }
    void Finish(qint64 run, int state, const QString& step)
    {
        const TCallResult r =
            CallService(*FEngine, QStringLiteral("PXLM_RunFinish"),
                        QStringLiteral("<Params><RunID>%1</RunID><sZT>%2</sZT><sStep>%3</sStep>"
                                       "</Params>")
                            .arg(run)
                            .arg(state)
                            .arg(step));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    }

    // The storage row of a run in the list, -1 when the list does not hold it.
    int RowOf(qint64 run) const
    {
        const TRecordset& rs = *Runs()->Recordset();
        const std::vector<int> rows = rs.FindRows({rs.FieldIndex("l_id")}, {QVariant(run)}, false);
        return rows.empty() ? -1 : rows.front();
    }
    // What the grid shows in a column (by title) for a run.
    QString Shown(qint64 run, const QString& title) const
    {
        const int row = RowOf(run);
        for (int i = 0; i < Grid()->ColumnCount(); ++i)
            if (Grid()->Column(i)->Title()->Caption() == title)
                return row < 0 ? QString() : Grid()->Column(i)->DisplayTextAt(row);
        return QStringLiteral("<no column %1>").arg(title);
    }
    // Waits for a condition while the event loop runs; false when it did not come in time.
    static bool WaitFor(const std::function<bool()>& done, int ms = kShowsWithinMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(50);
        }
        return true;
    }
    qint64 CurrentRun() const { return Frame()->GetNodeID().toLongLong(); }
    qint64 TopRun() const
    {
        const int top = Grid()->verticalScrollBar()->value();
        return Runs()->Recordset()->IntAt(Runs()->RowOfRecNo(top + 1), 0);
    }
    // The run shown at the top row of the frozen part and of the scrolling part.
    std::pair<int, int> TopRows() const
    {
        QApplication::processEvents();
        return {Grid()->FrozenView()->rowAt(1), Grid()->rowAt(1)};
    }

    // The counts the status bar shows against a count of the states the grid shows, row by row.
    void ExpectCountsOfWhatTheGridShows(const char* when)
    {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        const QString label = Child<QLabel>("lblStateCounts")->text();
        static const QRegularExpression numbers(
            QStringLiteral("正在执行 (\\d+).*执行成功 (\\d+).*执行失败 (\\d+)"));
        const QRegularExpressionMatch m = numbers.match(label);
        ASSERT_TRUE(m.hasMatch()) << label.toStdString();
        int column = -1;
        for (int i = 0; i < Grid()->ColumnCount(); ++i)
            if (Grid()->Column(i)->Title()->Caption() == QStringLiteral("状态"))
                column = i;
        ASSERT_GE(column, 0);
        const QStringList states{QStringLiteral("正在执行"), QStringLiteral("执行成功"),
                                 QStringLiteral("执行失败")};
        int shown[3] = {0, 0, 0};
        QAbstractItemModel* model = Grid()->model();
        ASSERT_EQ(model->rowCount(), Runs()->RecordCount());
        for (int r = 0; r < model->rowCount(); ++r) {
            const int state = states.indexOf(model->index(r, column).data().toString());
            if (state >= 0)
                ++shown[state];
        }
        EXPECT_EQ(m.captured(1).toInt(), shown[0]) << label.toStdString();
        EXPECT_EQ(m.captured(2).toInt(), shown[1]) << label.toStdString();
        EXPECT_EQ(m.captured(3).toInt(), shown[2]) << label.toStdString();
    }

    // The column of the grid with a title, -1 when there is none.
    int ColumnTitled(const QString& title) const
    {
        for (int i = 0; i < Grid()->ColumnCount(); ++i)
            if (Grid()->Column(i)->Title()->Caption() == title)
                return i;
        return -1;
    }
    // A tick of the durations against a clock later than at any tick before: the 耗时 the grid
    // shows moves on, to the time from the run's start, in every row whose 状态 shows 正在执行,
    // and stays in every other row. Gives the number of running rows.
    int ExpectOnlyTheRunningDurationsTick(const char* when)
    {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        const int duration = ColumnTitled(QStringLiteral("耗时"));
        const int state = ColumnTitled(QStringLiteral("状态"));
        EXPECT_GE(duration, 0);
        EXPECT_GE(state, 0);
        if (duration < 0 || state < 0)
            return 0;
        QAbstractItemModel* model = Grid()->model();
        QStringList before;
        for (int r = 0; r < model->rowCount(); ++r)
            before << model->index(r, duration).data().toString();
        FTickClock = (FTickClock.isValid() ? FTickClock : QDateTime::currentDateTime())
                         .addSecs(100 * 3600 + 7);
        Frame()->SetClock(FTickClock);
        Frame()->TickDurations();
        QApplication::processEvents();
        const TRecordset& rs = *Runs()->Recordset();
        const int start = rs.FieldIndex("d_kszxrq");
        int running = 0;
        EXPECT_EQ(model->rowCount(), before.size());
        for (int r = 0; r < model->rowCount() && r < before.size(); ++r) {
            const QString shown = model->index(r, duration).data().toString();
            if (model->index(r, state).data().toString() == QStringLiteral("正在执行")) {
                ++running;
                const int row = Runs()->RowOfRecNo(r + 1);
                EXPECT_EQ(shown,
                          TColumnEh::FormatDuration(rs.DateTimeAt(row, start).secsTo(FTickClock)))
                    << "the running run in row " << r << " did not tick ("
                    << before[r].toStdString() << " before)";
            } else {
                EXPECT_EQ(shown, before[r]) << "the duration of the run in row " << r << " moved";
            }
        }
        return running;
    }
    // The counts and the durations, after a change.
    void ExpectCountsAndTicksOfWhatTheGridShows(const char* when, bool someRun = true)
    {
        ExpectCountsOfWhatTheGridShows(when);
        const int running = ExpectOnlyTheRunningDurationsTick(when);
        if (someRun) {
            EXPECT_GT(running, 0) << when << ": no running run to see tick";
        }
    }

    std::unique_ptr<TPxlmServer> FEngine;
    std::unique_ptr<TqmPXLMForm> FForm;
    QDateTime FTickClock;
};

// Where no notices come, the follower asks every 2 s unless the host's ini file says otherwise.
TEST(TRunFeedFollowerSettings, ThePollingIntervalIsTheIniSettingWithinItsBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetIniFilename(dir.filePath(QStringLiteral("host.ini")));
    EXPECT_EQ(TRunFeedFollower().PollMs(), 2000) << "without the key";
    for (const auto& [seconds, ms] :
         {std::pair{1, 1000}, std::pair{5, 5000}, std::pair{0, 1000}, std::pair{600, 60000}}) {
        ASSERT_TRUE(WriteIniValue(IniFilename(), QStringLiteral("PXLM"),
                                  QStringLiteral("PollSeconds"), seconds));
        EXPECT_EQ(TRunFeedFollower().PollMs(), ms) << seconds;
    }
    SetIniFilename({});
}

// Any role may notify the channel. A notice of a number the server does not have costs the
// window one read and nothing after: its calls go back to the idle rate, and real changes show.
TEST_P(TLiveMonitorTest, AForgedNoticeCostsOneReadAndTheWindowGoesBackToItsIdleRate)
{
    if (!Pg() || Pooled())
        GTEST_SKIP() << "notices reach a window straight on PostgreSQL only";
    // Counted for as long as the window lives (its closing saves through the provider too).
    const auto counter = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& calls = *counter;
    TPxlmServer* server = FServer.get();
    RegisterServiceStreamProvider([counter, server](const QString& service, const QString& params,
                                                    TAnswerSink& sink, QString& message) {
        ++*counter;
        return server->Call(service, params, sink, message);
    });
    OpenWindow();
    ASSERT_TRUE(Frame()->Follower()->UsesNotices());
    const auto callsWithin = [&](int ms) {
        QTest::qWait(200); // what is under way settles
        const int before = calls.load();
        QTest::qWait(ms);
        return calls.load() - before;
    };
    const int idle = callsWithin(3000);
    TPgConnection forger(TPgTestDatabase::Get().Desktop(QStringLiteral("2")));
    const int before = calls.load();
    forger.ExecScript("SELECT pg_notify('pxlm_runs', '0:9223372036854775807')");
    forger.ExecScript("SELECT pg_notify('pxlm_runs', '4:999999999999')");
    QTest::qWait(1500);
    EXPECT_LE(calls.load() - before, 2) << "more than one read for the forged notices";
    EXPECT_LE(callsWithin(3000), idle) << "the forged number keeps the window asking";

    const qint64 run = Start(1);
    EXPECT_TRUE(WaitFor([&] { return RowOf(run) >= 0; })) << "a real change after the forged one";
}

TEST_P(TLiveMonitorTest, ThroughTheServerAnIdleWindowAsksNothingAndAFinishIsPushed)
{
    if (!Networked())
        GTEST_SKIP() << "the change stream is the network server's";
    // Every call the window makes, by service, for as long as it lives.
    const auto calls = std::make_shared<std::vector<QString>>();
    const auto lock = std::make_shared<std::mutex>();
    TServerClient* client = &NetClient(FServer->UserCode());
    RegisterServiceStreamProvider([calls, lock, client](const QString& service,
                                                        const QString& params, TAnswerSink& sink,
                                                        QString& message) {
        {
            std::lock_guard guard(*lock);
            calls->push_back(service);
        }
        return client->Call(service, params, sink, message);
    });
    const auto since = [&](std::size_t from) {
        std::lock_guard guard(*lock);
        return QStringList(calls->begin() + qsizetype(from), calls->end()).join(u' ');
    };
    const auto count = [&] {
        std::lock_guard guard(*lock);
        return calls->size();
    };
    OpenWindow();
    ASSERT_TRUE(Frame()->Follower()->UsesNotices());
    EXPECT_FALSE(Frame()->Follower()->Polls()) << "it asks the server on a timer all the same";
    QTest::qWait(1500); // the first fetch after the list
    const std::size_t opened = count();
    QTest::qWait(4000);
    EXPECT_EQ(since(opened), QString()) << "an idle window called the server";
    // A run of an account set he sees but the window does not show costs the window nothing.
    const qint64 elsewhere = Scalar(
        "SELECT MIN(l_ztbh) FROM grants WHERE l_user = " + std::to_string(FServer->UserId()) +
        " AND l_rights <> 0 AND l_ztbh > 3");
    ASSERT_GT(elsewhere, 3);
    Start(elsewhere);
    QTest::qWait(3000);
    EXPECT_EQ(since(opened), QString()) << "a change of another account set reached the window";

    const qint64 run = Start(1);
    ASSERT_TRUE(WaitFor([&] { return RowOf(run) >= 0; })) << "the started run never showed";
    Finish(run, 2, QStringLiteral("取数失败"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "执行失败"; }));
    EXPECT_FALSE(since(opened).contains(QStringLiteral("PXLM_lastchange")))
        << since(opened).toStdString();
    EXPECT_TRUE(since(opened).contains(QStringLiteral("PXLM_changes")));

    // Runs the clock moved reach it without a change of theirs.
    const qint64 late = Start(1);
    ASSERT_TRUE(WaitFor([&] { return RowOf(late) >= 0; }));
    Admin().ExecScript("UPDATE runs SET d_late = '2000-01-01T00:00:00' WHERE l_id = " +
                       std::to_string(late));
    EXPECT_TRUE(WaitFor([&] { return Shown(late, QStringLiteral("状态")) == "超时"; }, 10000))
        << Shown(late, QStringLiteral("状态")).toStdString();
}

TEST_P(TLiveMonitorTest, RunsAppearAndFinishWithoutAClickTheCursorSelectionAndScrollStay)
{
    OpenWindow();
    // Multi-select with the current run selected, scrolled into the middle of the list.
    Child<QToolButton>("btnSelectOption")->click();
    ASSERT_TRUE(Frame()->GetMultiSelect());
    Grid()->verticalScrollBar()->setValue(20);
    Runs()->SetRecNo(25);
    QApplication::processEvents();
    const qint64 current = CurrentRun();
    ASSERT_GT(current, 0);
    ASSERT_EQ(Frame()->Selection()->Count(), 1); // the run current when multi-select came on
    const qint64 selected = Frame()->Selection()->Get(0).toLongLong();
    const qint64 top = TopRun();
    const int count = Runs()->RecordCount();
    const QString counts = Child<QLabel>("lblStateCounts")->text();
    ASSERT_TRUE(counts.contains(QStringLiteral("正在执行"))) << counts.toStdString();

    // PostgreSQL notifies; SQLite is polled, and so is PostgreSQL behind the pooler, which
    // would hand the notices to another client.
    EXPECT_EQ(Frame()->Follower()->UsesNotices(), (Pg() && !Pooled()) || Networked());
    const qint64 run = Start(2);
    ASSERT_GT(run, 0);
    ASSERT_TRUE(WaitFor([&] { return RowOf(run) >= 0; })) << "the started run never showed";
    EXPECT_EQ(Runs()->RecordCount(), count + 1);
    EXPECT_EQ(Shown(run, QStringLiteral("状态")), QStringLiteral("正在执行"));
    EXPECT_EQ(CurrentRun(), current);
    EXPECT_EQ(TopRun(), top);
    EXPECT_EQ(Frame()->Selection()->Count(), 1);
    EXPECT_EQ(Frame()->Selection()->Get(0).toLongLong(), selected);
    const auto [frozenTop, scrollingTop] = TopRows();
    EXPECT_EQ(frozenTop, scrollingTop) << "frozen and scrolling parts out of step";
    EXPECT_NE(Child<QLabel>("lblStateCounts")->text(), counts);

    Step(run, QStringLiteral("生成凭证"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("执行步骤")) == "生成凭证"; }));
    Finish(run, 2, QStringLiteral("取数失败：估值表未生成"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "执行失败"; }));
    EXPECT_EQ(Shown(run, QStringLiteral("执行步骤")), QStringLiteral("取数失败：估值表未生成"));
    EXPECT_EQ(CurrentRun(), current);
    EXPECT_EQ(TopRun(), top);

    // The notice, once: another batch does not bring it again.
    QLabel* notice = Child<QLabel>("lblFailureNotice");
    EXPECT_TRUE(notice->text().contains(QStringLiteral("取数失败")))
        << notice->text().toStdString();
    EXPECT_EQ(FForm->PendingNotices(), 1);
    const qint64 other = Start(3);
    ASSERT_TRUE(WaitFor([&] { return RowOf(other) >= 0; }));
    EXPECT_EQ(FForm->PendingNotices(), 1);
    // A click on it makes the failed run current.
    FForm->FailureNoticeClick();
    EXPECT_EQ(CurrentRun(), run);
    EXPECT_TRUE(notice->text().isEmpty());
}

// New runs go where the list's order puts them: without a sort of the user's the server's order
// (account set, business date, id), sorted the user's sort with ties in the server's order. What
// the grid shows row by row is what 刷新 shows.
TEST_P(TLiveMonitorTest, NewRunsGoWhereTheListsOrderPutsThemAsARefreshWouldShowThem)
{
    OpenWindow();
    for (const char* sortField : {"", "l_zt"}) {
        SCOPED_TRACE(sortField);
        if (*sortField)
            TBaseListFrame::SortGridByField(Grid(), QString::fromLatin1(sortField));
        const QString firstShown = Shown(CurrentRun(), QStringLiteral("账套编号"));
        std::vector<qint64> runs{Start(2), Start(1), Start(3)};
        ASSERT_TRUE(WaitFor([&] {
            return std::all_of(runs.begin(), runs.end(), [&](qint64 r) { return RowOf(r) >= 0; });
        })) << "the started runs never showed";
        // Run 2 went inside the list, not to its end.
        EXPECT_LT(Runs()->Recordset()->PositionOfRow(RowOf(runs[1])), Runs()->RecordCount());
        // What each row shows, in both parts of the grid (the frozen part has the account set).
        auto shownRows = [&] {
            QStringList rows;
            QAbstractItemModel* model = Grid()->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                QStringList cells{Grid()->FrozenView()->model()->index(r, 0).data().toString()};
                for (int c = 1; c < model->columnCount(); ++c)
                    if (Grid()->Column(c)->FieldName() != TqmPXLMFrame::DurationField)
                        cells << model->index(r, c).data().toString();
                rows << cells.join(u'|');
            }
            return rows;
        };
        const QStringList live = shownRows();
        Child<QToolButton>("btnRefresh")->click();
        EXPECT_EQ(live, shownRows());
        EXPECT_EQ(Shown(CurrentRun(), QStringLiteral("账套编号")), firstShown);
    }
}

TEST_P(TLiveMonitorTest, WithTheToggleOffNothingChangesUntilRefreshAndTheChoiceIsKept)
{
    OpenWindow();
    QToolButton* toggle = Child<QToolButton>("btnAutoRefresh");
    ASSERT_TRUE(toggle->isChecked()) << "on by default";
    toggle->click();
    bool stored = true;
    ASSERT_TRUE(
        ReadIniValue(IniFilename(), QStringLiteral("PXLM"), QStringLiteral("AutoRefresh"), stored));
    EXPECT_FALSE(stored);
    const qint64 run = Start(1);
    EXPECT_FALSE(WaitFor([&] { return RowOf(run) >= 0; }, 3500));
    Child<QToolButton>("btnRefresh")->click();
    EXPECT_GE(RowOf(run), 0);

    // The next window starts with the toggle off.
    FForm.reset();
    OpenWindow();
    EXPECT_FALSE(Child<QToolButton>("btnAutoRefresh")->isChecked());
    const qint64 later = Start(1);
    EXPECT_FALSE(WaitFor([&] { return RowOf(later) >= 0; }, 3000));
    // Switched on again, it catches up with what changed meanwhile.
    Child<QToolButton>("btnAutoRefresh")->click();
    EXPECT_TRUE(WaitFor([&] { return RowOf(later) >= 0; }));
}

TEST_P(TLiveMonitorTest, AModalDialogDefersTheUpdateUntilItCloses)
{
    OpenWindow();
    QDialog dialog(FForm.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    const qint64 run = Start(1);
    EXPECT_FALSE(WaitFor([&] { return RowOf(run) >= 0; }, 3500)) << "updated under a dialog";
    dialog.close();
    EXPECT_TRUE(WaitFor([&] { return RowOf(run) >= 0; }));
}

TEST_P(TLiveMonitorTest, DurationTicksForRunningRunsAndSortsAndTheDetailShowsTheWholeStep)
{
    OpenWindow();
    const qint64 run = Start(1);
    const QString longStep = QStringLiteral("生成凭证：") + QString(60, QChar(u'长'));
    Step(run, longStep);
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("执行步骤")) == longStep; }));
    const QDateTime started = Runs()->Recordset()->DateTimeAt(RowOf(run), 5);
    Frame()->SetClock(started.addSecs(3725));
    Frame()->TickDurations();
    EXPECT_EQ(Shown(run, QStringLiteral("耗时")), QStringLiteral("1:02:05"));
    Frame()->SetClock(started.addSecs(26 * 3600));
    Frame()->TickDurations();
    EXPECT_EQ(Shown(run, QStringLiteral("耗时")), QStringLiteral("26:00:00"));

    // Sorted by duration (two title clicks: descending), the running run of 26 hours comes first
    // and stays first as it ticks on.
    TColumnEh* duration = Frame()->FindColumn(TqmPXLMFrame::DurationField, false);
    ASSERT_NE(duration, nullptr);
    const int col = Grid()->IndexOfColumn(duration);
    Frame()->DBGridEh1TitleBtnClick(Grid(), col, duration);
    if (!Runs()->Sort().contains(QStringLiteral("DESC"), Qt::CaseInsensitive))
        Frame()->DBGridEh1TitleBtnClick(Grid(), col, duration);
    ASSERT_TRUE(Runs()->Sort().contains(QStringLiteral("DESC"), Qt::CaseInsensitive))
        << Runs()->Sort().toStdString();
    // Running runs move ahead of finished ones as they tick: the order holds after every tick.
    const TRecordset& rs = *Runs()->Recordset();
    const int hs = rs.FieldIndex(TqmPXLMFrame::DurationField);
    for (int hours : {26, 80}) {
        Frame()->SetClock(started.addSecs(hours * 3600));
        Frame()->TickDurations();
        qint64 previous = std::numeric_limits<qint64>::max();
        for (int p = 1; p <= Runs()->RecordCount(); ++p) {
            const int row = Runs()->RowOfRecNo(p);
            const qint64 d = rs.IsNullAt(row, hs) ? -1 : rs.IntAt(row, hs);
            ASSERT_LE(d, previous) << "at " << p << " after " << hours << " hours";
            previous = d;
        }
        EXPECT_EQ(Grid()->Column(col)->DisplayTextAt(Runs()->RowOfRecNo(1)),
                  TColumnEh::FormatDuration(rs.IntAt(Runs()->RowOfRecNo(1), hs)));
    }

    // The cut step shows whole in a tooltip and in the detail, which Enter opens.
    ASSERT_TRUE(Runs()->Locate(QStringLiteral("l_id"), QVariant(run)));
    TColumnEh* step = Frame()->FindColumn(QStringLiteral("vc_zxbz"), false);
    EXPECT_EQ(Frame()->CutCellText(Runs()->RecNo(), Grid()->IndexOfColumn(step)), longStep);
    TColumnEh* name = Frame()->FindColumn(QStringLiteral("l_ztbh"), false);
    EXPECT_TRUE(Frame()->CutCellText(Runs()->RecNo(), Grid()->IndexOfColumn(name)).isEmpty());
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Return);
    auto* detail = Frame()->findChild<QPlainTextEdit*>(QStringLiteral("RunDetailText"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->toPlainText().contains(longStep));
    EXPECT_TRUE(detail->isReadOnly());
}

// The counts of the status bar and the running runs whose durations tick follow each change of
// the list as it comes: after each of them the counts are what the grid shows, counted row by
// row, and a tick moves the 耗时 of exactly the rows that show 正在执行.
TEST_P(TLiveMonitorTest, TheCountsAndTheTickingDurationsAreWhatTheGridShowsAfterEveryKindOfChange)
{
    OpenWindow();
    ExpectCountsAndTicksOfWhatTheGridShows("loaded");
    const qint64 run = Start(2);
    ASSERT_TRUE(WaitFor([&] { return RowOf(run) >= 0; }));
    ExpectCountsAndTicksOfWhatTheGridShows("a new run");
    Step(run, QStringLiteral("生成凭证"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("执行步骤")) == "生成凭证"; }));
    ExpectCountsAndTicksOfWhatTheGridShows("a step");
    Finish(run, 1, QString());
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "执行成功"; }));
    ExpectCountsAndTicksOfWhatTheGridShows("a run that succeeded");

    TBaseListFrame::SortGridByField(Grid(), QStringLiteral("l_zt"));
    ExpectCountsAndTicksOfWhatTheGridShows("sorted by state");
    const qint64 failing = Start(1);
    ASSERT_TRUE(WaitFor([&] { return RowOf(failing) >= 0; }));
    Finish(failing, 2, QStringLiteral("取数失败"));
    ASSERT_TRUE(WaitFor([&] { return Shown(failing, QStringLiteral("状态")) == "执行失败"; }));
    ExpectCountsAndTicksOfWhatTheGridShows("sorted, a run that failed");

    // A click on 正在执行 shows running runs only; one that finishes leaves the list.
    const qint64 leaving = Start(3);
    ASSERT_TRUE(WaitFor([&] { return RowOf(leaving) >= 0; }));
    emit Child<QLabel>("lblStateCounts")->linkActivated(QStringLiteral("0"));
    ASSERT_GE(RowOf(leaving), 0);
    ExpectCountsAndTicksOfWhatTheGridShows("the state filter on");
    Finish(leaving, 1, QString());
    ASSERT_TRUE(WaitFor([&] { return RowOf(leaving) < 0; })) << "the finished run stayed";
    ExpectCountsAndTicksOfWhatTheGridShows("a run that left the state filter");
    Child<TqmComboBoxValue>("cbbzt")->SetValue(QStringLiteral("99"));
    ASSERT_GE(RowOf(leaving), 0);
    ExpectCountsAndTicksOfWhatTheGridShows("the state filter off");

    // Every run replaced: the list comes whole again.
    const int before = Runs()->RecordCount();
    TDemoOptions options;
    options.Today = kDemoToday;
    options.Days = 30;
    options.RunCount = 3000;
    options.Seed = 7;
    demodata::Seed(Admin(), options);
    ASSERT_TRUE(WaitFor([&] { return RowOf(leaving) < 0 && Runs()->RecordCount() != before; }))
        << "the whole list never came";
    ExpectCountsAndTicksOfWhatTheGridShows("a whole new list");

    // After it, a run moved to another account set and business date and taken back to
    // running, from outside the desktop (runs of the whole list kept the ids of others).
    qint64 moved = 0;
    for (int p = 1; p <= Runs()->RecordCount() && !moved; ++p) {
        const qint64 id = Runs()->Recordset()->IntAt(Runs()->RowOfRecNo(p), 0);
        if (Shown(id, QStringLiteral("状态")) != QStringLiteral("正在执行"))
            moved = id;
    }
    ASSERT_GT(moved, 0);
    const QString set = Shown(moved, QStringLiteral("账套编号")) == "3" ? "1" : "3";
    {
        TDbTransaction write(Admin(), TDbTransactionMode::Ordered);
        const qint64 change = runchanges::Take(Admin());
        auto update = Admin().Prepare("UPDATE runs SET l_ztbh = ?, d_ywrq = ?, l_zt = 0, "
                                      "l_change = ? WHERE l_id = ?");
        const QByteArray date = kDemoToday.addDays(-3).toString(Qt::ISODate).toLatin1();
        update->BindInt(1, set.toInt());
        update->BindText(2, std::string_view(date.constData(), size_t(date.size())));
        update->BindInt(3, change);
        update->BindInt(4, moved);
        update->Exec();
        runchanges::Notify(Admin(), set.toInt(), change);
        write.Commit();
    }
    ASSERT_TRUE(WaitFor([&] { return Shown(moved, QStringLiteral("账套编号")) == set; }));
    EXPECT_EQ(Shown(moved, QStringLiteral("状态")), QStringLiteral("正在执行"));
    ExpectCountsAndTicksOfWhatTheGridShows("a run of another account set and date");
}

PXLM_WINDOW_BACKENDS(TLiveMonitorTest);

// The detail (Enter) shows what happened inside the run: each reported step with its start and
// duration, the step a failed run stopped in marked, and the end; the copy gives the same text.
TEST_P(TLiveMonitorTest, TheDetailShowsTheRunsStepsAsATimelineWithTheFailingStepMarked)
{
    OpenWindow();
    const qint64 run = Start(1);
    Step(run, QStringLiteral("读取估值表"));
    Step(run, QStringLiteral("生成凭证"));
    Finish(run, 2, QStringLiteral("生成凭证失败：存在未设置映射的科目"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "执行失败"; }));
    ASSERT_TRUE(Runs()->Locate(QStringLiteral("l_id"), QVariant(run)));
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Return);
    auto* detail = Frame()->findChild<QPlainTextEdit*>(QStringLiteral("RunDetailText"));
    ASSERT_NE(detail, nullptr);
    const QStringList lines = detail->toPlainText().split(u'\n');
    const qsizetype at = lines.indexOf(QStringLiteral("执行过程："));
    ASSERT_GE(at, 0) << detail->toPlainText().toStdString();
    ASSERT_GE(lines.size(), at + 4);
    EXPECT_TRUE(lines[at + 1].startsWith(QStringLiteral("1. 读取估值表  开始 ")))
        << lines[at + 1].toStdString();
    EXPECT_FALSE(lines[at + 1].contains(QStringLiteral("失败")));
    EXPECT_TRUE(lines[at + 2].startsWith(QStringLiteral("2. 生成凭证")));
    EXPECT_TRUE(lines[at + 2].endsWith(QStringLiteral("✗ 失败于此步")))
        << lines[at + 2].toStdString();
    EXPECT_TRUE(lines[at + 3].startsWith(QStringLiteral("执行失败 ")));
    EXPECT_TRUE(lines[at + 3].endsWith(QStringLiteral("生成凭证失败：存在未设置映射的科目")));
    QTest::mouseClick(Frame()->findChild<QPushButton*>(QStringLiteral("RunDetailCopy")),
                      Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), detail->toPlainText());
}

// The detail charts how long the account set's runs took on its last business days: one bar a
// day, failures in the failure colour, this run (still going) marked with its 耗时 so far.
TEST_P(TLiveMonitorTest, TheDetailChartsTheAccountSetsLastBusinessDaysWithFailuresAndThisRun)
{
    // Account set 1's history: 70 weekdays before today, day i back from yesterday lasting
    // 600 + 10 i seconds, every fifth of them failed.
    Admin().ExecScript("DELETE FROM runs WHERE l_ztbh = 1");
    QDate day = kDemoToday;
    for (int i = 0; i < 70; ++i) {
        do
            day = day.addDays(-1);
        while (day.dayOfWeek() > 5);
        const QDateTime start(day, QTime(18, 0));
        auto insert = Admin().Prepare(
            "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
            "vc_zzr) VALUES (?, 1, 2, ?, ?, ?, ?, '完成', '基金会计')");
        insert->BindInt(1, 8'000'000 + i);
        insert->BindText(2, day.toString(Qt::ISODate));
        insert->BindText(3, start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        insert->BindText(
            4, start.addSecs(600 + 10 * i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        insert->BindInt(5, i % 5 == 2 ? 2 : 1);
        insert->Exec();
    }
    const qint64 run = Start(1);
    Step(run, QStringLiteral("生成凭证"));
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return RowOf(run) >= 0; }));
    const TRecordset& rs = *Runs()->Recordset();
    const QDateTime started = RecordsetValues::MsToDateTime(
        rs.DateTimeMsAt(RowOf(run), rs.FieldIndex(runfields::kStarted)));
    Frame()->SetClock(started.addSecs(1500));
    Frame()->TickDurations();
    ASSERT_TRUE(Runs()->Locate(QStringLiteral("l_id"), QVariant(run)));
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Return);
    auto* view = Frame()->findChild<QChartView*>(QStringLiteral("RunDurationChart"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->chart()->series().size(), 1);
    auto* bars = qobject_cast<QStackedBarSeries*>(view->chart()->series().first());
    ASSERT_NE(bars, nullptr);
    // The bars read back from the chart: per set, the days it holds a bar on.
    std::map<QString, QList<int>> days;
    std::map<QString, QColor> colours;
    for (QBarSet* set : bars->barSets()) {
        ASSERT_EQ(set->count(), runfields::kDurationDays) << set->label().toStdString();
        colours[set->label()] = set->color();
        for (int i = 0; i < set->count(); ++i)
            if (set->at(i) > 0)
                days[set->label()] << i;
    }
    // Today is the last of the 60 days, the 59 weekdays before it the others; day i back from
    // yesterday is bar 58 - i.
    QList<int> failed, succeeded;
    for (int i = 58; i >= 0; --i)
        (i % 5 == 2 ? failed : succeeded) << 58 - i;
    EXPECT_EQ(days[runstatelook::Of(2).Caption], failed);
    EXPECT_EQ(days[runstatelook::Of(1).Caption], succeeded);
    EXPECT_EQ(colours[runstatelook::Of(2).Caption], runstatelook::Of(2).Fill);
    const QString current = TRunDetailDialog::CurrentSetName(0);
    EXPECT_EQ(days[current], QList<int>{59});
    EXPECT_EQ(days.size(), 3u);
    for (QBarSet* set : bars->barSets()) {
        if (set->label() == current) {
            EXPECT_DOUBLE_EQ(set->at(59), 25.0); // minutes so far
        }
        if (set->label() == runstatelook::Of(1).Caption) {
            EXPECT_DOUBLE_EQ(set->at(58), 10.0); // yesterday's 600 seconds
        }
    }
    auto* summary = Frame()->findChild<QLabel*>(QStringLiteral("RunDurationSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("本次 0:25:00")))
        << summary->text().toStdString();
}

// A run whose engine is lost turns 疑似中断 in the window without a change of its own: its 耗时
// stops at the last report, its state cell's tip names the engine, it is counted, told once and
// found by the state filter; the next engine start ends it as failed, which the window shows.
TEST_P(TLiveMonitorTest, ARunOfALostEngineShowsAsSuspectAndThenFailedByTheNextStart)
{
    {
        TDbTransaction tx(Admin(), TDbTransactionMode::Write);
        engineleases::SetSiteSeconds(Admin(), engineleases::kLeaseKey, 1);
        engineleases::SetSiteSeconds(Admin(), engineleases::kLostKey, 1);
        tx.Commit();
    }
    OpenWindow();
    auto engine = [this](const char* service, const QString& params) {
        const TCallResult r = CallService(*FEngine, QString::fromLatin1(service), params);
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r;
    };
    const qint64 run =
        engine("PXLM_RunStart", QStringLiteral("<Params><FundID>2</FundID><sYwrq>%1</sYwrq>"
                                               "<sZzfs>2</sZzfs><sEngine>w1</sEngine></Params>")
                                    .arg(kDemoToday.toString(Qt::ISODate)))
            .Rows->ValueAt(0, 0)
            .toLongLong();
    Step(run, QStringLiteral("生成凭证"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("执行步骤")) == "生成凭证"; }));
    EXPECT_EQ(Shown(run, QStringLiteral("状态")), QStringLiteral("正在执行"));
    // Where notices come, the clock's states are read by the safety poll.
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "疑似中断"; },
                        TRunFeedFollower::kSafetyPollMs + kShowsWithinMs));

    const QString label = Child<QLabel>("lblStateCounts")->text();
    EXPECT_TRUE(label.contains(QStringLiteral("疑似中断 1"))) << label.toStdString();
    EXPECT_EQ(FForm->UnreadFailures().filter(QStringLiteral("疑似中断")).size(), 1);
    const int recNo = Runs()->Recordset()->PositionOfRow(RowOf(run));
    const QString tip = Frame()->StateToolTip(recNo, ColumnTitled(QStringLiteral("状态")));
    EXPECT_TRUE(tip.contains(QStringLiteral("引擎 w1"))) << tip.toStdString();
    const QString duration = Shown(run, QStringLiteral("耗时"));
    Frame()->SetClock(QDateTime::currentDateTime().addSecs(3600));
    Frame()->TickDurations();
    EXPECT_EQ(Shown(run, QStringLiteral("耗时")), duration) << "stopped at the last report";
    Frame()->SetClock({});
    // Another poll does not tell it again.
    QTest::qWait(2 * TRunFeedFollower::kPollMs);
    EXPECT_EQ(FForm->UnreadFailures().filter(QStringLiteral("疑似中断")).size(), 1);

    Child<TqmComboBoxValue>("cbbzt")->SetValue(QStringLiteral("3"));
    ASSERT_TRUE(WaitFor([&] { return Runs()->RecordCount() == 1 && RowOf(run) >= 0; }));
    Child<TqmComboBoxValue>("cbbzt")->SetValue(QStringLiteral("99"));
    ASSERT_TRUE(WaitFor([&] { return Runs()->RecordCount() > 1; }));

    engine("PXLM_EngineStart", QStringLiteral("<Params><sEngine>w2</sEngine></Params>"));
    ASSERT_TRUE(WaitFor([&] { return Shown(run, QStringLiteral("状态")) == "执行失败"; }));
    EXPECT_EQ(Shown(run, QStringLiteral("执行步骤")), QStringLiteral("做账中断：引擎已失联"));
    ExpectCountsOfWhatTheGridShows("after the sweep");
}

} // namespace
