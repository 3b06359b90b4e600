// 重新做账 from the window over the real server (SQLite file, PostgreSQL straight and through the
// pooler, pxlm-server): offered for failed and 疑似中断 runs only, asked for the current run or a
// multi-selection, the answer told in one box with the rows skipped and why, the mark 已请求重做
// reaching the list through the feed, then 已重做 and the new run once an engine takes it.
#include "demowindow.h"

#include "demodata.h"

#include "qmidleupdater.h"
#include "qmini.h"
#include "qmmsgbox.h"
#include "qmoverviewframe.h"
#include "qmpxlmform.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "ywlbnode.h"

#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class TRerunWindowTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        FEngine = Engine();
        ASSERT_TRUE(FEngine);
        // Made before any window opens: a failed run, a running one, a second failed one.
        FFailed = Run(1, 2);
        FRunning = Run(2, 0);
        FFailed2 = Run(3, 2);
        SignIn(*FServer);
    }
    void TearDown() override
    {
        FForm.reset();
        TPxlmServer::RemoveProvider();
        SetCurrentUserID(0);
        SetIniFilename({});
    }

    // The window's calls go as this user.
    void SignIn(TPxlmServer& session)
    {
        FForm.reset();
        SetCurrentUserID(int(session.UserId()));
        InstallProvider(session);
    }

    // A run of today started by the engine, then failed (2), or left running (0).
    qint64 Run(qint64 fund, int state)
    {
        const TCallResult r = CallService(*FEngine, "PXLM_RunStart",
                                          Params({{"FundID", QString::number(fund)},
                                                  {"sYwrq", "2026-06-30"},
                                                  {"sZzfs", "2"},
                                                  {"sEngine", "nightly"}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        const QString id = r.Column("l_id").value(0);
        if (state == 2) {
            EXPECT_TRUE(
                CallService(*FEngine, "PXLM_RunFinish",
                            Params({{"RunID", id}, {"sZT", "2"}, {"sStep", "生成凭证失败"}}))
                    .Ok());
        }
        return id.toLongLong();
    }

    void OpenWindow()
    {
        OpenDemoWindow(FForm);
        ASSERT_NE(Frame(), nullptr);
    }
    template <typename T> T* Child(const char* name) const
    {
        return FForm->findChild<T*>(QString::fromLatin1(name));
    }
    TqmPXLMFrame* Frame() const { return qobject_cast<TqmPXLMFrame*>(FForm->CurrentFrame()); }
    bool Current(qint64 run) const
    {
        return Frame()->DataSet()->Locate(QStringLiteral("l_id"), QVariant(run));
    }
    bool Enabled()
    {
        TIdleUpdater::Instance()->RunNow();
        return Frame()->acRerun->isEnabled() && Child<QToolButton>("btnRerun")->isEnabled();
    }
    int RowOf(qint64 run) const
    {
        const TRecordset& rs = *Frame()->DataSet()->Recordset();
        const std::vector<int> rows = rs.FindRows({rs.FieldIndex("l_id")}, {QVariant(run)}, false);
        return rows.empty() ? -1 : rows.front();
    }
    QString Mark(qint64 run) const
    {
        const int row = RowOf(run);
        TDBGridEh* grid = Frame()->DBGridEh1;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->Title()->Caption() == QStringLiteral("重做"))
                return row < 0 ? QStringLiteral("<no row>") : grid->Column(i)->DisplayTextAt(row);
        return QStringLiteral("<no column>");
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 6000)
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
    // Clicks 重新做账 on the tool bar; the box it told.
    QString ClickRerun()
    {
        TMsgBoxRecorder boxes;
        Child<QToolButton>("btnRerun")->click();
        EXPECT_EQ(boxes.Count(), 1);
        if (boxes.Count() != 1)
            return {};
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("重新做账"));
        return boxes.Calls()[0].text;
    }
    qint64 Requests(qint64 run)
    {
        return Scalar("SELECT COUNT(*) FROM run_requests WHERE l_run = " + std::to_string(run));
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FEngine;
    std::unique_ptr<TqmPXLMForm> FForm;
    qint64 FFailed = 0, FRunning = 0, FFailed2 = 0;
};

PXLM_WINDOW_BACKENDS(TRerunWindowTest);

TEST_P(TRerunWindowTest, AskedForTheChosenFailedRunsMarkedThroughTheFeedThenDoneAgain)
{
    OpenWindow();
    ASSERT_TRUE(Current(FRunning));
    EXPECT_FALSE(Enabled()) << "a running run cannot be asked for";
    ASSERT_TRUE(Current(FFailed));
    EXPECT_TRUE(Enabled());

    // Multi-select: two failed runs and the running one; the running one is skipped and said.
    Child<QAction>("N_MultiSelect")->trigger();
    ASSERT_NE(Frame()->MultiSelection(), nullptr);
    for (qint64 run : {FFailed, FRunning, FFailed2}) {
        ASSERT_TRUE(Current(run));
        if (!Frame()->MultiSelection()->IsRowSelected(RowOf(run)))
            Frame()->MultiSelection()->Click(TListFrameSelection::TClick::CtrlLeft, false);
    }
    ASSERT_EQ(Frame()->MultiSelection()->Items().Count(), 3);
    EXPECT_TRUE(Enabled());
    const QString told = ClickRerun();
    EXPECT_TRUE(told.contains(QStringLiteral("已请求重新做账 2 个"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("不是执行失败或疑似中断、已跳过：1 个")))
        << told.toStdString();
    EXPECT_EQ(Requests(FFailed), 1);
    EXPECT_EQ(Requests(FFailed2), 1);
    EXPECT_EQ(Requests(FRunning), 0);
    EXPECT_TRUE(WaitFor([&] { return Mark(FFailed) == QStringLiteral("已请求重做"); }))
        << Mark(FFailed).toStdString();
    EXPECT_EQ(Mark(FFailed2), QStringLiteral("已请求重做"));
    EXPECT_EQ(Mark(FRunning), QString());

    // Asked again: nothing new, and the box says so.
    const QString again = ClickRerun();
    EXPECT_TRUE(again.contains(QStringLiteral("已有重做请求、未再请求：2 个")))
        << again.toStdString();
    EXPECT_EQ(Requests(FFailed), 1);

    // An engine takes the oldest request: its new run shows, the old one says who did it.
    const TCallResult taken = CallService(*FEngine, "PXLM_RunNext", Params({{"sEngine", "n2"}}));
    ASSERT_TRUE(taken.Ok()) << taken.Message.toStdString();
    const qint64 newRun = taken.Column("l_id").value(0).toLongLong();
    EXPECT_TRUE(WaitFor([&] { return RowOf(newRun) >= 0 && Mark(FFailed) == "已重做"; }))
        << Mark(FFailed).toStdString();
    EXPECT_EQ(Mark(FFailed2), QStringLiteral("已请求重做"));
    TDBGridEh* grid = Frame()->DBGridEh1;
    int column = -1;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->Title()->Caption() == QStringLiteral("重做"))
            column = i;
    // The columns were fitted to rows without a mark: 重做 has room for one all the same.
    QFont bold = grid->font();
    bold.setBold(true);
    EXPECT_GE(grid->columnWidth(column),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("已请求重做")));
    ASSERT_TRUE(Current(FFailed));
    EXPECT_EQ(Frame()->RerunToolTip(Frame()->DataSet()->RecNo(), column),
              QStringLiteral("已重做：重新做账的记录编号 %1").arg(newRun));
}

TEST_P(TRerunWindowTest, AUserWithoutTheEditRightIsRefusedAndTwoUsersMakeOneRequest)
{
    // User 2 may only verify account set 1.
    auto verifier = Session("2");
    SignIn(*verifier);
    OpenWindow();
    ASSERT_TRUE(Current(FFailed));
    ASSERT_TRUE(Enabled()) << "the server decides the right";
    const QString refused = ClickRerun();
    EXPECT_TRUE(refused.contains(QStringLiteral("没有新的重做请求"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("没有账套的修改权限、已跳过：1 个")))
        << refused.toStdString();
    EXPECT_EQ(Requests(FFailed), 0);

    // Users 1 and 3, each in a window of his own, ask for the same run: one request.
    SignIn(*FServer);
    OpenWindow();
    ASSERT_TRUE(Current(FFailed));
    EXPECT_TRUE(ClickRerun().contains(QStringLiteral("已请求重新做账 1 个")));
    auto editor = Session("3");
    SignIn(*editor);
    OpenWindow();
    ASSERT_TRUE(Current(FFailed));
    const QString second = ClickRerun();
    EXPECT_TRUE(second.contains(QStringLiteral("已有重做请求、未再请求：1 个")))
        << second.toStdString();
    EXPECT_EQ(Requests(FFailed), 1);
    EXPECT_TRUE(WaitFor([&] { return Mark(FFailed) == QStringLiteral("已请求重做"); }));
    // The window goes while the session it calls through is still there.
    SignIn(*FServer);
}

TEST_P(TRerunWindowTest, TheOverviewAsksForACellOrEveryFailedAccountSetOfADay)
{
    OpenWindow();
    FForm->findChild<QTreeWidget*>(QStringLiteral("tvYwlb"))->setCurrentItem(FForm->OverviewLeaf());
    auto* overview = qobject_cast<TqmOverviewFrame*>(FForm->CurrentFrame());
    ASSERT_NE(overview, nullptr);
    TDBGridEh* grid = overview->DBGridEh1;
    int dayColumn = -1;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->FieldName() == QStringLiteral("d20260630"))
            dayColumn = i;
    ASSERT_GE(dayColumn, 0);
    const auto choiceAt = [&](int row) {
        grid->setCurrentIndex(grid->model()->index(row, dayColumn));
        TIdleUpdater::Instance()->RunNow();
        return overview->RerunChoice();
    };
    // Rows: account sets 1, 2, 3, then 失败账套数.
    EXPECT_EQ(choiceAt(1), QList<qint64>{}) << "account set 2's latest run still runs";
    EXPECT_FALSE(overview->acRerun->isEnabled());
    EXPECT_EQ(choiceAt(0), QList<qint64>{FFailed});
    EXPECT_TRUE(overview->acRerun->isEnabled());
    EXPECT_EQ(choiceAt(3), (QList<qint64>{FFailed, FFailed2}));
    const QString told = ClickRerun();
    EXPECT_TRUE(told.contains(QStringLiteral("已请求重新做账 2 个"))) << told.toStdString();
    EXPECT_EQ(Requests(FFailed) + Requests(FFailed2), 2);
}

} // namespace
