// The message box: Windows flag values in, Windows button ids out; a handler for automation.
#include "qmmsgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Checks the message box at three levels: the pure mapping from flags to buttons, the handler that
// can answer in place of a dialog, and the real dialog worked by key presses and clicks. The
// handler is one for the whole process, so whoever replaces it must put the old one back, which
// the recorder and the Restore struct do in their destructors.
TEST(MsgBox, FlagsChooseButtonsAndDefault)
{
    struct Case
    {
        int flags;
        QList<int> buttons;
        int defaultId;
    };
    // The low four bits choose the buttons and 0x100 steps the default. 289 is 256 + 32 + 1:
    // second button as default, question icon, OK and Cancel, so the default is Cancel. A default
    // beyond the last button falls back to the first: 5 | 0x300 asks for the fourth of two and
    // gets Retry.
    const Case cases[] = {
        {16, {qmmb::kIdOk}, qmmb::kIdOk},
        {48, {qmmb::kIdOk}, qmmb::kIdOk},
        {64, {qmmb::kIdOk}, qmmb::kIdOk},
        {288, {qmmb::kIdOk}, qmmb::kIdOk}, // question, second default, but OK alone
        {289, {qmmb::kIdOk, qmmb::kIdCancel}, qmmb::kIdCancel},
        {33, {qmmb::kIdOk, qmmb::kIdCancel}, qmmb::kIdOk},
        {36, {qmmb::kIdYes, qmmb::kIdNo}, qmmb::kIdYes},
        {4 | 0x100, {qmmb::kIdYes, qmmb::kIdNo}, qmmb::kIdNo},
        {3 | 0x200, {qmmb::kIdYes, qmmb::kIdNo, qmmb::kIdCancel}, qmmb::kIdCancel},
        {2, {qmmb::kIdAbort, qmmb::kIdRetry, qmmb::kIdIgnore}, qmmb::kIdAbort},
        {5 | 0x300, {qmmb::kIdRetry, qmmb::kIdCancel}, qmmb::kIdRetry},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmmb::ButtonIds(c.flags), c.buttons) << c.flags;
        EXPECT_EQ(qmmb::DefaultButtonId(c.flags), c.defaultId) << c.flags;
    }
}

TEST(MsgBox, RecorderSeesEveryCallAndAnswers)
{
    {
        TMsgBoxRecorder outer;
        {
            TMsgBoxRecorder rec;
            // The answer serves one call only; later calls get the default button of their own
            // flags.
            rec.Answer(qmmb::kIdCancel);
            EXPECT_EQ(qmMsgBox(QStringLiteral("删除所选？"), QStringLiteral("提示"), 289),
                      qmmb::kIdCancel);
            EXPECT_EQ(qmMsgBox(QStringLiteral("再问一次"), QStringLiteral("提示"), 289),
                      qmmb::kIdCancel); // the default button of 289
            EXPECT_EQ(qmMsgBox(QStringLiteral("完成"), QStringLiteral("提示"), 64), qmmb::kIdOk);
            ASSERT_EQ(rec.Count(), 3);
            EXPECT_EQ(rec.Calls()[0].text, QStringLiteral("删除所选？"));
            EXPECT_EQ(rec.Calls()[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(rec.Calls()[0].flags, 289);
        }
        // The inner recorder put the outer one back.
        qmMsgBox(QStringLiteral("x"), QStringLiteral("y"), 48);
        // Counts just the call made after the inner recorder was gone; the three before it never
        // reached this one.
        EXPECT_EQ(outer.Count(), 1);
    }
    // SetMsgBoxHandler hands back what it replaced.
    int seen = 0;
    auto before = SetMsgBoxHandler({});
    // False because the handler just replaced is the empty one set above.
    EXPECT_FALSE(SetMsgBoxHandler([&](const QString&, const QString&, int flags) {
        seen = flags;
        // Not a button id, which shows that the handler's result is passed on unchanged.
        return 42;
    }));
    EXPECT_EQ(qmMsgBox(QStringLiteral("t"), QStringLiteral("c"), 16), 42);
    EXPECT_EQ(seen, 16);
    // Hands back the lambda, which must not stay installed: it refers to seen, a local of this
    // test.
    EXPECT_TRUE(SetMsgBoxHandler(std::move(before)));
}

// The real dialog: the buttons it shows, the caption, and the ids they answer with.
TEST(MsgBox, DialogAnswersWithTheButtonPressed)
{
    // No handler: the real dialog shows.
    struct Restore
    {
        // The handler is taken out as the struct is built and put back by the destructor, however
        // the test ends.
        TMsgBoxHandler saved = SetMsgBoxHandler({});
        ~Restore() { SetMsgBoxHandler(std::move(saved)); }
    } restore;
    struct Case
    {
        int flags;
        const char* press; // caption of the button to click; null: Escape; "": Enter
        int expected;
        int buttonCount;
    };
    const Case cases[] = {
        {4 | 32, "否", qmmb::kIdNo, 2},
        {289, "确定", qmmb::kIdOk, 2},
        {289, nullptr, qmmb::kIdCancel, 2},
        {289, "", qmmb::kIdCancel, 2}, // Enter takes the second button, the default
        {48, nullptr, qmmb::kIdOk, 1},
        {3, "取消", qmmb::kIdCancel, 3},
    };
    for (const Case& c : cases) {
        QString caption;
        int buttons = 0;
        // qmMsgBox blocks until the dialog closes, so the input is queued beforehand and runs
        // inside the dialog's own event loop. Title and button count are copied out first, as the
        // box may be gone once the call returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            caption = box->windowTitle();
            buttons = int(box->buttons().size());
            // The null test must come before the one for an empty string, which reads through the
            // pointer.
            if (!c.press) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (!*c.press) {
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == QString::fromUtf8(c.press))
                        b->click();
                }
            }
        });
        EXPECT_EQ(qmMsgBox(QStringLiteral("正文"), QStringLiteral("标题"), c.flags), c.expected)
            << c.flags;
        EXPECT_EQ(caption, QStringLiteral("标题"));
        EXPECT_EQ(buttons, c.buttonCount);
    }
}
