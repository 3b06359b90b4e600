// The module as the host meets it: loaded by name, its export called, the window driven through
// its children, the host message and the host interface. A real server on a temporary SQLite
// file answers the services.
#include "modulefixture.h"
#include "picturecheck.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmhostinterface.h"
#include "qmini.h"
#include "qmlibrary.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpubutils.h"
#include "qmservice.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Calls the export directly instead of through OpenWindow, so no module info scope is active and
// the windows are not registered. Both ways of calling must work: with a null result pointer and
// with one to fill.
TEST_F(ModuleTest, ExportCreatesTheWindowWithAndWithoutAResult)
{
    std::unique_ptr<QWidget> withoutResult(FEntry(nullptr, 7, nullptr));
    ASSERT_NE(withoutResult, nullptr);
    EXPECT_EQ(withoutResult->objectName(), QStringLiteral("qmPXLMForm"));
    EXPECT_FALSE(withoutResult->isVisible()) << "the host shows the window, not the export";

    // Starts at a value other than the expected 0, so the check below proves that the export wrote
    // the result.
    qint32 result = -5;
    std::unique_ptr<QWidget> withResult(FEntry(u"anything", 3, &result));
    ASSERT_NE(withResult, nullptr);
    EXPECT_EQ(result, 0);
    // Both windows are alive here, so different addresses show that the second call built a window
    // of its own instead of handing out the first again.
    EXPECT_NE(withResult.get(), withoutResult.get());
}

TEST_F(ModuleTest, HostInterfaceIsFoundUnderItsIdentifier)
{
    std::unique_ptr<QWidget> w = OpenWindow();
    IqmModuleForm* form = qobject_cast<IqmModuleForm*>(w.get());
    ASSERT_NE(form, nullptr);
    // The cast above compares this identifier string, not the C++ type. Host and library must
    // therefore agree on it to the letter, or the host's cast yields null.
    EXPECT_STREQ(qobject_interface_iid<IqmModuleForm*>(), "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}");
    EXPECT_EQ(form->GetFormStatus(), 0);
    form->RebuildNavigation();
    // The window already built its tree when it opened, so one top-level item after the rebuild
    // shows that the old folder is replaced and no second one is added.
    EXPECT_EQ(Child<QTreeWidget>(w.get(), "tvYwlb")->topLevelItemCount(), 1);
    EXPECT_FALSE(w->property("VerifyEnabled").toBool());
}

TEST_F(ModuleTest, LayoutHasEveryToolButtonWithCaptionImageAndVisibility)
{
    std::unique_ptr<QWidget> w = OpenWindow();
    w->show();
    struct Button
    {
        const char* name;
        const char* caption;
        bool visible;
    };
    // The order of the rows is part of the test: the visible buttons must stand from left to right
    // as listed here. A new button belongs at its place in the bar, not at the end.
    const Button buttons[] = {
        {"BtnOpen", "查看", false},        {"btnVerify", "复核", false},
        {"btnAdd", "新建", false},         {"btnEdit", "编辑", false},
        {"btnDel", "删除", false},         {"btnUndo", "撤销", false},
        {"btnRefresh", "刷新", true},      {"btnFind", "查找", true},
        {"btnSelectOption", "单选", true}, {"btnExcel", "导出", true},
        {"btnPrint", "打印", true},        {"btnClose", "关闭", true},
    };
    // Below any position inside the bar, so that a first visible button at x 0 passes. Hidden
    // buttons are left out of the order check and do not move this mark.
    int previousX = -1;
    for (const Button& b : buttons) {
        QToolButton* button = Child<QToolButton>(w.get(), b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption)) << b.name;
        EXPECT_EQ(button->isVisible(), b.visible) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b.name;
        if (b.visible) {
            EXPECT_GT(button->x(), previousX) << b.name << " out of order";
            previousX = button->x();
            EXPECT_GE(button->width(), 31) << b.name;
            EXPECT_EQ(button->height(), 35) << b.name;
        }
    }

    QAction* print = Child<QAction>(w.get(), "actReportPrint");
    QAction* excel = Child<QAction>(w.get(), "actExportExcel");
    // Child records a missing object as a failure but lets the test run on, so this assertion has
    // to stop it before the pointers are used.
    ASSERT_TRUE(print && excel);
    EXPECT_EQ(Child<QToolButton>(w.get(), "btnPrint")->defaultAction(), print);
    EXPECT_EQ(Child<QToolButton>(w.get(), "btnExcel")->defaultAction(), excel);
    EXPECT_EQ(print->toolTip(), QStringLiteral("打印"));
    EXPECT_EQ(excel->statusTip(), QStringLiteral("导出到Excel文件"));
    // The settings are read by property name. A name that does not exist gives an invalid variant,
    // which toBool turns into false, so a renamed property fails here too.
    EXPECT_TRUE(print->property("ShowPreview").toBool());
    EXPECT_TRUE(excel->property("ExportTitle").toBool());
    EXPECT_TRUE(excel->property("AutoOpen").toBool());

    const std::pair<const char*, const char*> labels[] = {
        {"lbl1", "选择账套"}, {"lbl2", "业务日期"}, {"lbl3", "～"},
        {"lbl4", "做账方式"}, {"lbl5", "状态"},     {"Label1", "【凭证巡检】"}};
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Child<QLabel>(w.get(), name)->text(), QString::fromUtf8(text)) << name;

    auto* combo = Child<TqmComboBook>(w.get(), "cb_ztbh");
    EXPECT_TRUE(combo->MultiSelect());
    EXPECT_TRUE(combo->EditButtonShown());
    EXPECT_EQ(combo->width(), 200);
    EXPECT_EQ(Child<TqmfDateTimePicker>(w.get(), "dtpBegin")->width(), 90);
    EXPECT_EQ(Child<TqmComboBoxValue>(w.get(), "cbbzt")->width(), 120);
    EXPECT_EQ(Child<TqmComboBoxValue>(w.get(), "cbbzzfs")->maxVisibleItems(), 16);
    QToolButton* select = Child<QToolButton>(w.get(), "btnSelect");
    EXPECT_EQ(select->size(), QSize(15, 20));
    // QRect::right() is left + width - 1: a combo 200 wide at x 60 ends at 259, and the button
    // passes from x 259 on.
    EXPECT_LT(combo->geometry().right(), select->x() + 1) << "btnSelect sits right of the combo";
    // The navigation panel shows: the user picks the run list or the overview in it.
    EXPECT_TRUE(Child<QWidget>(w.get(), "Panel1")->isVisible());
    EXPECT_EQ(Child<QWidget>(w.get(), "ToolBar1")->height(), 37);
    EXPECT_EQ(Child<QWidget>(w.get(), "Panel2")->height(), 37);
}

TEST_F(ModuleTest, WindowGoesDownTo800PxWithEveryFilterWholeAndTheCombosFullWhenWide)
{
    std::unique_ptr<QWidget> w = OpenWindow();
    w->show();
    EXPECT_LE(w->minimumSizeHint().width(), 800);
    w->resize(800, 549);
    QCoreApplication::processEvents();
    // A layout's minimum size can hold a window wider than the size asked for. The checks below
    // mean something only if the 800 pixels were really taken.
    ASSERT_EQ(w->width(), 800);
    QWidget* bar = Child<QWidget>(w.get(), "Panel2");
    for (const char* name : {"lbl1", "cb_ztbh", "btnSelect", "lbl2", "dtpBegin", "dtpEnd", "lbl4",
                             "cbbzzfs", "lbl5", "cbbzt"}) {
        QWidget* child = Child<QWidget>(w.get(), name);
        EXPECT_LE(child->geometry().right(), bar->width()) << name << " cut off at 800 px";
        // A label needs its size hint to show its text uncut. The other filters may shrink when
        // space is short, so they are held to their minimum width instead.
        const int whole = qobject_cast<QLabel*>(child) ? child->sizeHint().width() : child->minimumWidth();
        EXPECT_GE(child->width(), whole) << name << " squeezed";
    }
    // Back at full width the combos take their full widths again, and the labels keep theirs.
    w->resize(999, 549);
    // The filter bar lays out again from posted layout requests, which a loaded machine may not
    // have run after one pass of the event loop: wait until the labels stop moving (a label that
    // is stretched stays so, and fails below).
    const auto labelsAtHint = [&] {
        for (const char* name : {"lbl1", "lbl2", "lbl3", "lbl4", "lbl5"}) {
            const QWidget* label = Child<QWidget>(w.get(), name);
            if (label->width() != label->sizeHint().width())
                return false;
        }
        return true;
    };
    (void)QTest::qWaitFor(labelsAtHint, 2000);
    // The result of the wait is dropped on purpose: after a timeout the test still gets here, and
    // the failure names the label together with its two widths.
    for (const char* name : {"lbl1", "lbl2", "lbl3", "lbl4", "lbl5"}) {
        QWidget* label = Child<QWidget>(w.get(), name);
        EXPECT_EQ(label->width(), label->sizeHint().width()) << name << " stretched";
    }
    EXPECT_EQ(Child<QWidget>(w.get(), "cb_ztbh")->width(), 200);
    EXPECT_EQ(Child<QWidget>(w.get(), "cbbzzfs")->width(), 120);
    EXPECT_EQ(Child<QWidget>(w.get(), "cbbzt")->width(), 120);
}

TEST_F(ModuleTest, MenusHoldTheSelectOptionPairAndTheCategoryItem)
{
    std::unique_ptr<QWidget> w = OpenWindow();
    QAction* single = Child<QAction>(w.get(), "N_SingleSelect");
    QAction* multi = Child<QAction>(w.get(), "N_MultiSelect");
    ASSERT_TRUE(single && multi);
    EXPECT_TRUE(single->isChecked());
    EXPECT_FALSE(multi->isChecked());
    EXPECT_EQ(multi->statusTip(), QStringLiteral("多选模式，支持批量删除、撤销、复核"));
    EXPECT_EQ(Child<QToolButton>(w.get(), "btnSelectOption")->menu(),
              Child<QMenu>(w.get(), "PopupMenu1"));

    // The design-time items of pm1 are gone; the category list put its first item and the demo
    // user's stored categories there.
    QMenu* pm1 = Child<QMenu>(w.get(), "pm1");
    ASSERT_NE(pm1, nullptr);
    QStringList items;
    for (const QAction* item : pm1->actions())
        items << item->text();
    // The whole list is compared, so the order counts as well: the fixed first item, then the
    // stored categories.
    EXPECT_EQ(items, (QStringList{QStringLiteral("账套分类"), QStringLiteral("权益类"),
                                  QStringLiteral("固收类"), QStringLiteral("货币类")}));
    // Uses findChild directly, because Child would record a failure for the null that is expected
    // here.
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("N1")), nullptr);
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("N2")), nullptr);
}

TEST_F(ModuleTest, FreshWindowShowsAllInBothCombosAndTheDefaultDateInBothPickers)
{
    // A step back of one day makes the default date differ from the plain database date.
    ASSERT_TRUE(WriteIniValue(HostExeIniFilename(), QStringLiteral("SysInfo"),
                              QStringLiteral("AccountDateStep"), -1));
    // The window must open after the ini value is written, as the pickers are checked for the date
    // they hold on opening, without any later refresh.
    std::unique_ptr<QWidget> w = OpenWindow();
    // Taken from the same function and ini file instead of a fixed date, so the test does not
    // depend on the day it runs.
    const QDate expected = GetDefaultAccountDate();
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(Child<TqmfDateTimePicker>(w.get(), "dtpBegin")->GetDate(), expected);
    EXPECT_EQ(Child<TqmfDateTimePicker>(w.get(), "dtpEnd")->GetDate(), expected);

    auto* method = Child<TqmComboBoxValue>(w.get(), "cbbzzfs");
    auto* state = Child<TqmComboBoxValue>(w.get(), "cbbzt");
    EXPECT_EQ(method->currentText(), QStringLiteral("全部"));
    EXPECT_EQ(method->GetValue(), QStringLiteral("99"));
    EXPECT_EQ(state->currentText(), QStringLiteral("全部"));
    EXPECT_EQ(state->GetValue(), QStringLiteral("99"));
    const QStringList states{QStringLiteral("全部"),     QStringLiteral("正在执行"),
                             QStringLiteral("执行成功"), QStringLiteral("执行失败"),
                             QStringLiteral("疑似中断"), QStringLiteral("超时")};
    // Stops the test before CaptionAt and the states list are indexed with a count that does not
    // fit.
    ASSERT_EQ(state->Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(state->CaptionAt(i), states[i]);
    // The values do not follow the positions. The first state is 99 and the rest count from 0, so
    // position 3 has value 2 and position 5 has value 4. In the method combo, position 1 has value
    // 1.
    EXPECT_EQ(state->ValueAt(3), QStringLiteral("2"));
    EXPECT_EQ(state->ValueAt(5), QStringLiteral("4"));
    ASSERT_EQ(method->Count(), 3);
    EXPECT_EQ(method->CaptionAt(2), QStringLiteral("工具做账"));
    EXPECT_EQ(method->ValueAt(1), QStringLiteral("1"));
}

TEST_F(ModuleTest, Message1594With9999SelectsTheAccountSetAndOtherwiseNothing)
{
    std::unique_ptr<QWidget> w = OpenWindow();
    auto* combo = Child<TqmComboBook>(w.get(), "cb_ztbh");
    int changes = 0;
    QObject::connect(combo, &TqmComboBook::changed, [&changes] { ++changes; });

    // A message with another number but a valid-looking argument: neither the text nor the change
    // signal may react, which shows that the number is checked.
    TqmHostMessageEvent other(1, 42);
    QCoreApplication::sendEvent(w.get(), &other);
    EXPECT_EQ(combo->GetSelectText(), QString());
    EXPECT_EQ(changes, 0);

    // The argument 42 becomes the combo's text "42". sendEvent returning true tells the host that
    // the window took the message.
    TqmHostMessageEvent select(TqmHostMessageEvent::SelectAccountSet, 42);
    EXPECT_TRUE(QCoreApplication::sendEvent(w.get(), &select));
    EXPECT_EQ(combo->GetSelectText(), QStringLiteral("42"));
    EXPECT_EQ(changes, 1);

    // Posted, as a host that does not wait for the window.
    QCoreApplication::postEvent(w.get(), new TqmHostMessageEvent(9999, 1));
    // Delivers the waiting event at once without running an event loop. The posted event is
    // allocated with new because the queue takes ownership and deletes it, while the sent ones can
    // live on the stack.
    QCoreApplication::sendPostedEvents(w.get(), TqmHostMessageEvent::EventType);
    EXPECT_EQ(combo->GetSelectText(), QStringLiteral("1"));
}

TEST_F(ModuleTest, SelectOptionIsStoredPerSectionAndRestoredByTheNextWindow)
{
    {
        std::unique_ptr<QWidget> w = OpenWindow();
        auto* button = Child<QToolButton>(w.get(), "btnSelectOption");
        EXPECT_EQ(button->text(), QStringLiteral("单选"));
        EXPECT_TRUE(Child<QAction>(w.get(), "N_SingleSelect")->isChecked());
        // The window has to be shown before the click, so that the button is laid out and its
        // height gives a point on its face.
        w->show();
        // The face of the drop-down button toggles (the arrow opens the menu).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        EXPECT_EQ(button->text(), QStringLiteral("多选"));
        EXPECT_TRUE(Child<QAction>(w.get(), "N_MultiSelect")->isChecked());
        EXPECT_FALSE(Child<QAction>(w.get(), "N_SingleSelect")->isChecked());
    }
    // True stands for single selection. The variable starts with the opposite of the expected
    // value, so a read that leaves it untouched fails the check.
    bool stored = true;
    ASSERT_TRUE(ReadIniValue(IniFilename(), kSection, QStringLiteral("SelectOption"), stored));
    EXPECT_FALSE(stored);

    {
        // The first window is destroyed by now, so the mode can reach this one through the ini
        // file and not through a live object.
        std::unique_ptr<QWidget> w = OpenWindow();
        EXPECT_EQ(Child<QToolButton>(w.get(), "btnSelectOption")->text(), QStringLiteral("多选"));
        EXPECT_TRUE(Child<QAction>(w.get(), "N_MultiSelect")->isChecked());
        EXPECT_FALSE(Child<QAction>(w.get(), "N_SingleSelect")->isChecked());
        // A choice in the menu sets the mode directly.
        Child<QAction>(w.get(), "N_SingleSelect")->trigger();
        EXPECT_EQ(Child<QToolButton>(w.get(), "btnSelectOption")->text(), QStringLiteral("单选"));
        EXPECT_FALSE(Child<QAction>(w.get(), "N_MultiSelect")->isChecked());
    }
    // The variable still holds false from the read above, so true can only come from the choice
    // made in the second window.
    ASSERT_TRUE(ReadIniValue(IniFilename(), kSection, QStringLiteral("SelectOption"), stored));
    EXPECT_TRUE(stored);
}

TEST_F(ModuleTest, WithoutModuleInfoTheChoiceIsNeitherReadNorWritten)
{
    // Stores multi-selection first. A window that read the value would show it, so the
    // single-select caption below proves that it was not read.
    ASSERT_TRUE(WriteIniValue(IniFilename(), kSection, QStringLiteral("SelectOption"), false));
    QFile ini(IniFilename());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The raw bytes are kept rather than the one value, so a write to another key or section would
    // show up as well.
    const QByteArray before = ini.readAll();
    // The same QFile is opened again below, which works only once it is closed. Reopening also
    // puts the reading position back to the start.
    ini.close();
    {
        std::unique_ptr<QWidget> w(FEntry(nullptr, 0, nullptr)); // no module info scope
        EXPECT_EQ(Child<QToolButton>(w.get(), "btnSelectOption")->text(), QStringLiteral("单选"));
        Child<QAction>(w.get(), "N_SingleSelect")->trigger();
    }
    // Read after the block has destroyed the window, so that a write on closing would be caught
    // too.
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
}

TEST_F(ModuleTest, FailingAccountSetGroupsShowTheMessageAndTheWindowStillOpens)
{
    struct Case
    {
        QString message;
        int boxes;
    };
    // An error with a text gives one box, an error without a text gives none. The run list
    // differs: its failed query shows a box even for an empty text.
    const Case cases[] = {{QStringLiteral("账套组表不可用"), 1}, {QString(), 0}};
    for (const Case& c : cases) {
        // The provider in the fixture looks at these two members on each call, so they must be set
        // before OpenWindow, during which the groups are fetched.
        FFailingService = QStringLiteral("Get_PXLM_Ztz");
        FFailMessage = c.message;
        // A new recorder for each case starts the count at zero. Declared before the window, it
        // also outlives it.
        TMsgBoxRecorder boxes;
        std::unique_ptr<QWidget> w = OpenWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(boxes.Count(), c.boxes) << c.message.toStdString();
        // With no box expected the list of calls is empty, so its first entry may be read only in
        // the other case.
        if (c.boxes) {
            EXPECT_EQ(boxes.Calls()[0].text, c.message);
            EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("获取账套组信息"));
            EXPECT_EQ(boxes.Calls()[0].flags, 48);
        }
        w->show();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Child<TqmComboBoxValue>(w.get(), "cbbzt")->currentText(), QStringLiteral("全部"));
    }
}

TEST_F(ModuleTest, AnsweringServerShowsNoMessageAndTheWindowRenders)
{
    // Must exist before the window opens, to catch a message raised while it is being built.
    TMsgBoxRecorder boxes;
    std::unique_ptr<QWidget> w = OpenWindow();
    EXPECT_EQ(boxes.Count(), 0);
    w->resize(999, 549);
    w->show();
    TqmHostMessageEvent select(9999, 1);
    QCoreApplication::sendEvent(w.get(), &select);
    // Lets pending layout and paint work finish, so that the picture shows the state after the
    // selection.
    QApplication::processEvents();
    ExpectSavedPicture(w.get(), FDir.filePath(QStringLiteral("pxlm-monitor-window.png")));
}

} // namespace
