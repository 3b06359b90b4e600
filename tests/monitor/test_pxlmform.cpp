// The monitor window's own handlers, driven directly: the selection option, the category button,
// the popup list's callback and the account-set groups' answers.
#include "popuplistobject.h"
#include "qmcombobook.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "qmxml.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Drives a real TqmPXLMForm on a stubbed service provider and checks what its widgets show after a
// handler has run. The form asks for the account-set groups while it is being constructed, so a
// test that wants another answer sets FGroupsAnswer before it creates the form. Each form is local
// to its test or loop pass and so is gone before TearDown takes the provider away.
class TPXLMFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the account-set groups matter here; every other service answers no rows.
        RegisterServiceProvider(
            [this](const QString& service, const QString&, QByteArray& result, QString&) {
                // Read at call time through the captured this, so a change to the field reaches
                // the next form without registering again. The return code is 0 even for a broken
                // answer, so the failure has to be found in the content.
                result = service == QLatin1String("Get_PXLM_Ztz") ? FGroupsAnswer : QByteArray();
                return 0;
            });
    }
    // The provider holds this; left registered, it would point at a destroyed fixture.
    void TearDown() override { RegisterServiceProvider({}); }

    QByteArray FGroupsAnswer;
};

TEST_F(TPXLMFormTest, SelectOptionFollowsTheSenderOfTheClick)
{
    struct Case
    {
        bool startSingle;
        const char* sender;
        bool single;
    };
    // The button toggles the mode, while the two menu actions set their own mode whatever was
    // there before: N_MultiSelect from multi stays multi.
    const Case cases[] = {
        {true, "btnSelectOption", false}, {false, "btnSelectOption", true},
        {true, "N_MultiSelect", false},   {false, "N_MultiSelect", false},
        {false, "N_SingleSelect", true},  {true, "N_SingleSelect", true},
    };
    for (const Case& c : cases) {
        TqmPXLMForm form;
        auto* single = form.findChild<QAction*>("N_SingleSelect");
        auto* multi = form.findChild<QAction*>("N_MultiSelect");
        auto* button = form.findChild<QToolButton*>("btnSelectOption");
        // A new form is in single mode, so only the multi start needs a click beforehand.
        if (!c.startSingle)
            form.N_SelectOptionClick(multi);
        QObject* sender = form.findChild<QObject*>(c.sender);
        ASSERT_NE(sender, nullptr);
        form.N_SelectOptionClick(sender);
        const std::string label =
            std::string(c.sender) + (c.startSingle ? " from single" : " from multi");
        EXPECT_EQ(single->isChecked(), c.single) << label;
        EXPECT_EQ(multi->isChecked(), !c.single) << label;
        EXPECT_EQ(button->text(), c.single ? QStringLiteral("单选") : QStringLiteral("多选"))
            << label;
        // The button must not stay pressed after the handler, whoever sent the click.
        EXPECT_FALSE(button->isDown()) << label;
    }
}

TEST_F(TPXLMFormTest, CategoryButtonPopsUpThePopupListAndItsCallbackFillsTheCombo)
{
    TqmPXLMForm form;
    form.show();
    auto* pm1 = form.findChild<QMenu*>("pm1");
    auto* button = form.findChild<QToolButton*>("btnSelect");
    ASSERT_TRUE(pm1 && button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(pm1->isVisible());
    // The menu opens with its top left corner at the button's bottom left, in screen coordinates.
    EXPECT_EQ(pm1->pos(), button->mapToGlobal(button->rect().bottomLeft()));
    pm1->hide();

    // The popup list hands its ids to the window, which selects them in the combo.
    QString ids = QStringLiteral("3,12");
    ASSERT_TRUE(form.PopupList()->OnFundsSelected);
    form.PopupList()->OnFundsSelected(ids);
    EXPECT_EQ(form.findChild<TqmComboBook*>("cb_ztbh")->GetSelectText(), QStringLiteral("3,12"));
    EXPECT_TRUE(form.PopupList()->NotifyOnDefault);
    EXPECT_EQ(form.PopupList()->ModuleCode(), QStringLiteral("ckyw_1"));
    EXPECT_TRUE(form.PopupList()->MultiCategory());
    EXPECT_TRUE(form.PopupList()->SettingSection().isEmpty());
}

TEST_F(TPXLMFormTest, AccountSetGroupsAreReadAndAnUnreadableAnswerIsReported)
{
    struct Case
    {
        QByteArray answer;
        int boxes;
    };
    const Case cases[] = {
        {"<Data><Fields><F n=\"L_ZTZID\" t=\"int\"/></Fields><Rows><R L_ZTZID=\"1\"/>"
         "<R L_ZTZID=\"2\"/></Rows></Data>",
         0},
        {"", 0},               // no rows
        {"<Data><Rows><R", 1}, // broken: a failure, not an empty list
    };
    for (const Case& c : cases) {
        FGroupsAnswer = c.answer;
        // Must exist before the form, because the message appears during construction.
        TMsgBoxRecorder boxes;
        TqmPXLMForm form;
        // Stops here on a mismatch, since Calls()[0] below needs an entry.
        ASSERT_EQ(boxes.Count(), c.boxes) << c.answer.constData();
        if (c.boxes) {
            EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("获取账套组信息"));
            EXPECT_EQ(boxes.Calls()[0].flags, 48);
            EXPECT_FALSE(boxes.Calls()[0].text.isEmpty());
        }
    }
}

} // namespace
