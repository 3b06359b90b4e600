// The status bar of the monitor window as the user sees it: notices cut to the room they have
// (never widening the window), and the failures unread with the newest in front, a menu of them
// and 全部已读.
#include "monitorserverfixture.h"

#include "elidedlinklabel.h"
#include "qmpxlmframe.h"

#include <QLabel>
#include <QScreen>

namespace {

class TStatusBarTest : public TMonitorServerTest
{
protected:
    void OpenNarrow()
    {
        OpenMonitor();
        FForm->resize(800, 549);
        QCoreApplication::processEvents();
        ASSERT_EQ(FForm->width(), 800);
    }
    TElidedLinkLabel* Label(const char* name) const
    {
        auto* label = FForm->findChild<TElidedLinkLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    }
    QToolButton* FailuresButton() const
    {
        return FForm->findChild<QToolButton*>(QStringLiteral("btnFailures"));
    }
    // Whether the widget lies inside the window, seen from the window.
    bool Inside(const QWidget* w) const
    {
        const QRect r(w->mapTo(FForm.get(), QPoint(0, 0)), w->size());
        return FForm->rect().contains(r);
    }
    static QList<TqmPXLMFrame::TFailedRun> Failures(int from, int count, int chars = 20)
    {
        QList<TqmPXLMFrame::TFailedRun> runs;
        for (int i = from; i < from + count; ++i)
            runs.append({i, QStringLiteral("失败 %1：").arg(i) + QString(chars, u'步')});
        return runs;
    }
};

TEST_F(TStatusBarTest, LongTextsAreCutAndNeverWidenTheWindow)
{
    OpenNarrow();
    const int minimum = FForm->minimumSizeHint().width();
    EXPECT_LE(minimum, 800);
    // A failed run with a 300-character step, and an export to a path of 400.
    const QString failure = Failures(1, 1, 300)[0].Text;
    FForm->ShowFailures(Failures(1, 1, 300));
    const QString path = QStringLiteral("/home/u/") + QString(400, u'x') + QStringLiteral(".xlsx");
    FForm->ExportWritten(path, 123456);
    FForm->ExportOpenFailed(path);
    QCoreApplication::processEvents();

    EXPECT_EQ(FForm->minimumSizeHint().width(), minimum) << "a text set the window's minimum";
    EXPECT_EQ(FForm->width(), 800);
    auto* notice = FForm->findChild<QLabel*>(QStringLiteral("lblFailureNotice"));
    auto* exported = FForm->findChild<QLabel*>(QStringLiteral("lblExportNotice"));
    ASSERT_TRUE(notice && exported);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("…"))) << notice->text().toStdString();
    EXPECT_TRUE(notice->toolTip().startsWith(failure)) << "the whole text in the tip";
    EXPECT_GT(notice->width(), 100) << "the notice keeps room beside the export";
    EXPECT_TRUE(exported->text().contains(QStringLiteral("…")));
    EXPECT_TRUE(exported->text().contains(QStringLiteral("打开文件夹"))) << "the link stays";
    for (const char* name : {"lblFailureNotice", "lblExportNotice", "lblStateCounts"})
        EXPECT_TRUE(Inside(FForm->findChild<QWidget*>(QString::fromLatin1(name))))
            << name << " outside the window";

    // Room again: the whole text shows, with the label's own tip only.
    FForm->resize(4000, 549);
    QCoreApplication::processEvents();
    FForm->ShowFailures({{99, QStringLiteral("短的失败")}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(notice->text().contains(QStringLiteral("…")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("短的失败")));
    EXPECT_EQ(notice->toolTip(), QStringLiteral("单击定位到该做账记录"));
}

TEST_F(TStatusBarTest, TheNewestUnreadFailureShowsWithTheCountAMenuOfThemAndAllRead)
{
    OpenMonitor();
    Combo()->SetSelectText(QStringLiteral("1,2,4"));
    TElidedLinkLabel* notice = Label("lblFailureNotice");
    QToolButton* button = FailuresButton();
    ASSERT_TRUE(notice && button);
    EXPECT_FALSE(button->isVisible()) << "nothing unread";

    // The runs of the fixture stand in for failures arriving in three batches.
    FForm->ShowFailures({{101, QStringLiteral("Fund A 失败一")}});
    FForm->ShowFailures({{201, QStringLiteral("Fund B 失败二")}, {401, QStringLiteral("Fund D 失败三")}});
    EXPECT_EQ(notice->FullText(), QStringLiteral("Fund D 失败三")) << "the newest in front";
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("3 条未读"));

    // The menu: newest first, then 全部已读.
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList items;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"Fund D 失败三", "Fund B 失败二", "Fund A 失败一", "全部已读"}));

    // A pick makes that run current and read; the newest stays in front.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(FForm->CurrentFrame()->DataSet()->FieldByName(QStringLiteral("l_id")).AsInteger(),
              201);
    EXPECT_EQ(FForm->UnreadFailures(), (QStringList{"Fund D 失败三", "Fund A 失败一"}));
    EXPECT_EQ(button->text(), QStringLiteral("2 条未读"));
    // A click on the notice reads the newest; the next newest comes in front.
    FForm->FailureNoticeClick();
    EXPECT_EQ(FForm->CurrentFrame()->DataSet()->FieldByName(QStringLiteral("l_id")).AsInteger(),
              401);
    EXPECT_EQ(notice->FullText(), QStringLiteral("Fund A 失败一"));

    // 全部已读 empties the notice and hides the button.
    FForm->ShowFailures(Failures(1000, 40));
    emit menu->aboutToShow();
    const QList<QAction*> many = menu->actions();
    EXPECT_EQ(many.front()->text(), Failures(1039, 1)[0].Text);
    QAction* more = many.at(many.size() - 3);
    EXPECT_EQ(more->text(), QStringLiteral("……另有 11 条较早的失败"));
    EXPECT_FALSE(more->isEnabled());
    ASSERT_EQ(many.back()->text(), QStringLiteral("全部已读"));
    many.back()->trigger();
    EXPECT_EQ(FForm->PendingNotices(), 0);
    EXPECT_TRUE(notice->FullText().isEmpty());
    EXPECT_FALSE(button->isVisible());
}

} // namespace
