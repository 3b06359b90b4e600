// The keyboard: Ctrl+C and Ctrl+Shift+C copy a cell, pressed on the grid; the key still moves
// on to the grid; and the z-order override that gives the front frame the window's shortcuts.
#include "listframe2fixture.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct CopyCase
{
    const char* name;
    const char* field;
    Qt::KeyboardModifiers mods;
    // The test puts the marker on the clipboard before the key press, so "nothing copied" can be
    // told from "an empty text copied".
    const char* clipboard; // "<unchanged>" when nothing is copied
};

class CopyTest : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(CopyTest, CopiesTheSelectedCellOfTheCurrentRow)
{
    const CopyCase& c = GetParam();
    TListOwner o;
    o.Load(ListRows(4));
    // Multi-select inserts "_Select" at index 0 and moves the other columns, so it is switched on
    // before the column index is looked up.
    o.frame.SetMultiSelect(true);
    o.Show();
    const int column =
        QString(c.field) == "_Select" ? 0 : o.frame.FindColumn(c.field, false)->Index();
    o.ClickCell(2, column);
    // Copying works on the selected cell, so the click must have selected the right column before
    // the key is tried.
    ASSERT_EQ(o.Grid()->SelectedIndex(), column);
    QGuiApplication::clipboard()->setText("<unchanged>");
    QTest::keyClick(o.Grid(), Qt::Key_C, c.mods);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.clipboard));
}

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// The coded column separates the two shortcuts: Ctrl+C gives the field's value "2", while
// Ctrl+Shift+C gives the caption shown for it. For the name column both give the same text.
INSTANTIATE_TEST_SUITE_P(
    Keys, CopyTest,
    ::testing::Values(CopyCase{"CtrlCText", "VC_NAME", kCtrl, "run 2"},
                      CopyCase{"CtrlCDate", "D_YWRQ", kCtrl, "2024-01-02"},
                      CopyCase{"CtrlCCodeIsTheFieldsText", "L_ZZFS", kCtrl, "2"},
                      CopyCase{"CtrlShiftCCaption", "L_ZZFS", kCtrlShift, "工具做账"},
                      CopyCase{"CtrlShiftCText", "VC_NAME", kCtrlShift, "run 2"},
                      CopyCase{"CtrlCOnSelectCopiesNothing", "_Select", kCtrl, "<unchanged>"},
                      CopyCase{"PlainCCopiesNothing", "VC_NAME", {}, "<unchanged>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, OtherKeysAndCtrlShiftCGoOnToTheGrid)
{
    TListOwner o;
    o.Load(ListRows(4));
    o.Show();
    o.ClickCell(2, 1);
    QTest::keyClick(o.Grid(), Qt::Key_Down);
    EXPECT_EQ(o.RecNo(), 3);
    int seen = 0;
    // The handler in place is kept and called first from the wrapper. The key is passed by
    // reference, so reading it afterwards shows whether that handler changed it.
    const auto keyDown = o.Grid()->OnKeyDown;
    o.Grid()->OnKeyDown = [&](TDBGridEh* sender, int& key, TShiftState shift) {
        keyDown(sender, key, shift);
        seen = key;
    };
    QTest::keyClick(o.Grid(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(seen, int(Qt::Key_C)); // not swallowed
    // The wrapper refers to locals of this test that are destroyed before the grid's owner, so the
    // former handler is put back.
    o.Grid()->OnKeyDown = keyDown;
}

TEST(ZOrder, TheFrontFrameTakesTheFocusAndTheWindowsShortcuts)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Declared after the window so that they are destroyed before it. The layout makes the frames
    // children of the window, which would otherwise try to delete objects living on the stack.
    TListOwner a, b;
    a.Load(ListRows(3));
    b.Load(ListRows(3));
    layout->addWidget(&a.frame);
    layout->addWidget(&b.frame);
    window.resize(700, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    // Shortcuts are delivered in an active window, so the key presses below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Both spies count the refresh action, which F5 triggers.
    QSignalSpy findA(a.frame.acRefresh, &QAction::triggered);
    QSignalSpy findB(b.frame.acRefresh, &QAction::triggered);
    b.Grid()->setFocus();
    QTest::keyClick(b.Grid(), Qt::Key_F5); // each frame answers its own keys at first
    EXPECT_EQ(findB.count(), 1);
    EXPECT_EQ(findA.count(), 0);

    // Bringing a frame to the front gives its grid the focus and lets its shortcuts win even when
    // the focus later returns to the other frame.
    a.frame.SetZOrder(true);
    EXPECT_TRUE(a.Grid()->hasFocus());
    b.Grid()->setFocus();
    QTest::keyClick(b.Grid(), Qt::Key_F5); // the front frame's shortcut wins
    EXPECT_EQ(findA.count(), 1);
    EXPECT_EQ(findB.count(), 1);

    // The claim has to pass over completely: F5 sent to the first grid now refreshes the second
    // frame, and the first count stays at 1.
    b.frame.SetZOrder(true);
    QTest::keyClick(a.Grid(), Qt::Key_F5);
    EXPECT_EQ(findB.count(), 2);
    EXPECT_EQ(findA.count(), 1);
}

} // namespace
