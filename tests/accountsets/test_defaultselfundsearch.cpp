// The default-selection dialog's search, parent/child check options and category mode, the last
// against the real server on an SQLite file.
#include "accountsetsfixture.h"
#include "defaultselfundfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// The steps build on one another: each search goes on from where the last one ended. "Fund A" hits
// 1, 5, 6 and 7, finds nothing further and lands on 0; "Fund G-" hits 12 and then falls back as
// well. "fund" matches nothing because case counts, "  B-1 " is trimmed and hits 2, and an empty
// text goes to 0.
TEST_F(TDefaultSelFundTest, FindWalksTheHitsAndFallsBackToTheFirstNode)
{
    Form();
    FillStandard();
    // Index order: A, 1, 21, B, 4, 1, 11, 12, 2, 21, 3, 31, 311, 4, 5
    struct Step
    {
        const char* text;
        int selectedIndex;
        int findIndex;
    } steps[] = {{"Fund A", 1, 1}, {"Fund A", 5, 5},    {"Fund A", 6, 6},  {"Fund A", 7, 7},
                 {"Fund A", 0, 0}, {"Fund G-", 12, 12}, {"Fund G-", 0, 0}, {"fund", 0, 0},
                 {"  B-1 ", 2, 2}, {"", 0, 0}};
    for (const Step& s : steps) {
        FForm->edt1->setText(QString::fromUtf8(s.text));
        QTest::mouseClick(FForm->btn1, Qt::LeftButton);
        EXPECT_EQ(Tree().IndexOfNode(Tree().Selected()), s.selectedIndex) << s.text;
        EXPECT_EQ(FForm->FindIndex(), s.findIndex) << s.text;
    }
    // A text only the first node holds is found through the fallback alone, click after click.
    Form();
    TqmPortNode* first = AddCategory(Tree(), QStringLiteral("甲类"));
    AddPort(Tree(), nullptr, 1, 4, QStringLiteral("Fund D"));
    AddPort(Tree(), nullptr, 1, 5, QStringLiteral("Fund E"));
    Ready();
    // The start is the last node, so no hit lies behind it and the match at index 0 can be reached
    // through the fallback. The second click starts on that very node and must find it again.
    Tree().SetSelected(Tree().Items(2));
    for (int click = 1; click <= 2; ++click) {
        FForm->edt1->setText(QStringLiteral("甲"));
        QTest::mouseClick(FForm->btn1, Qt::LeftButton);
        EXPECT_EQ(Tree().Selected(), first) << "click " << click;
        EXPECT_EQ(FForm->FindIndex(), 0) << "click " << click;
    }
    Form();
    Ready();
    // With no nodes there is not even a first node to fall back to, so the search reports failure.
    EXPECT_FALSE(FForm->FindNext(QStringLiteral("A")));
}

TEST_F(TDefaultSelFundTest, CheckOptionsAreReadAndStoredInTheDialogsIniFile)
{
    const QString ini = HostExeIniFilename();
    // The value is written before the dialog is created, because the options are read on creation.
    // ChildCheck is left out on purpose to show the default for a missing key.
    WriteIniValue(ini, QStringLiteral("Sel"), QStringLiteral("ParentCheck"), "false");
    TDefaultSelFundForm_Pub& form = Form(QStringLiteral("Sel"));
    EXPECT_EQ(form.IniFile(), ini);
    form.show();
    EXPECT_TRUE(form.btnSetting->isVisible());
    EXPECT_FALSE(form.miParentCheck->isChecked());
    EXPECT_TRUE(form.miChildCheck->isChecked()); // missing: checked

    QString value;
    form.miParentCheck->trigger();
    EXPECT_TRUE(form.miParentCheck->isChecked());
    ASSERT_TRUE(ReadIniValue(ini, QStringLiteral("Sel"), QStringLiteral("ParentCheck"), value));
    // Values are stored with a capital letter, while the lower-case "false" written above was read
    // just as well.
    EXPECT_EQ(value, QStringLiteral("True"));
    form.miChildCheck->trigger();
    ASSERT_TRUE(ReadIniValue(ini, QStringLiteral("Sel"), QStringLiteral("ChildCheck"), value));
    EXPECT_EQ(value, QStringLiteral("False"));

    // The new values rule the next check change.
    FillStandard();
    // Parent check is now on and child check off. Checking 1 therefore leaves 11 and 12 unchecked,
    // while checking 21 takes its parent 2 along. The last argument picks the copy: index 1 is the
    // second node with that id, the one outside category A.
    ClickBox(Tree(), NodeById(Tree(), 1, 1));
    EXPECT_EQ(Shape(NodeById(Tree(), 1, 1)), QStringLiteral("1=2(11=1,12=1)"));
    ClickBox(Tree(), NodeById(Tree(), 21, 1));
    EXPECT_EQ(Shape(NodeById(Tree(), 2)), QStringLiteral("2=2(21=2)"));

    // Without a section the options stay in their design state and are hidden.
    TDefaultSelFundForm_Pub& hidden = Form();
    hidden.show();
    EXPECT_FALSE(hidden.btnSetting->isVisible());
    EXPECT_FALSE(hidden.miParentCheck->isChecked());
    EXPECT_FALSE(hidden.miChildCheck->isChecked());
}

TEST_F(TDefaultSelFundTest, AnOptionThatCannotBeStoredIsReportedAndUndone)
{
    // An ini file in a legacy code page is never rewritten, as a full disk refuses the write.
    const QString ini = HostExeIniFilename();
    QFile legacy(ini);
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    // The high bytes stand in a comment line and are not valid UTF-8. The option itself is plain
    // ASCII, so it can be read although the file as a whole refuses to be rewritten.
    legacy.write("[Sel]\r\nParentCheck=False\r\n; \xB7\xD6\xC0\xE0\r\n");
    legacy.close();
    TDefaultSelFundForm_Pub& form = Form(QStringLiteral("Sel"));
    form.show();
    ASSERT_FALSE(form.miParentCheck->isChecked());
    // trigger() flips the check mark first and the storing follows. When that fails, the mark has
    // to go back, or the menu would show a setting that the file does not hold.
    form.miParentCheck->trigger();
    EXPECT_FALSE(form.miParentCheck->isChecked());
    ASSERT_EQ(FMsg->Count(), 1);
    EXPECT_EQ(FMsg->Calls()[0].caption, QStringLiteral("保存设置"));
    EXPECT_TRUE(FMsg->Calls()[0].text.contains(QStringLiteral("不是 UTF-8")))
        << FMsg->Calls()[0].text.toStdString();
    EXPECT_EQ(FMsg->Calls()[0].flags, 48);
}

TEST_F(TDefaultSelFundTest, SettingButtonsOpenTheirMenus)
{
    TDefaultSelFundForm_Pub& form = Form(QStringLiteral("Sel"));
    form.show();
    // The menu is still open when mouseClick() returns, so the button must show it without waiting
    // for a choice. Hiding it by hand clears the way for the second menu.
    QTest::mouseClick(form.btnSetting, Qt::LeftButton);
    EXPECT_TRUE(form.pmSetting->isVisible());
    form.pmSetting->hide();
    QTest::mouseClick(form.btndzt, Qt::LeftButton);
    EXPECT_TRUE(form.Popztsz->isVisible());
    form.Popztsz->hide();
}

// The category mode over the real server: the account sets of TAccountSetsTest for user 1.
class TCategoryModeTest : public TAccountSetsTest
{
protected:
    // The ini file is placed in the test's own folder, so a mode stored by one test cannot decide
    // the opening in another. The session starts with many categories, which lets a change to one
    // category show.
    void SetUp() override
    {
        TAccountSetsTest::SetUp();
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("pxlm-host-exe.ini")));
        FSession.ModuleCode = kModule;
        FSession.MultiCategory = true;
    }
    void TearDown() override
    {
        // A hook left behind by a test that ended early would run in the next dialog, so it is
        // cleared first. The dialog goes before the base fixture is torn down.
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        FForm.reset();
        SetHostExeIniFilename({});
        TAccountSetsTest::TearDown();
    }

    // Builds a new dialog over the same session, so a mode set by an earlier call is still there
    // when InitCategoryMode() weighs the stored mode against the given one. No section is passed
    // for the check options, which stay out of these tests.
    TDefaultSelFundForm_Pub& Open(const QString& mode)
    {
        FForm = std::make_unique<TDefaultSelFundForm_Pub>(FSession);
        FForm->LoadCheckOptions({});
        FForm->InitCategoryMode(mode);
        return *FForm;
    }

    // Reads the ini file directly and not through the dialog, so the tests see what was really
    // written.
    QString StoredMode()
    {
        QString value;
        ReadIniValue(HostExeIniFilename(), QStringLiteral("ModalCheck_ckyw_1"),
                     QStringLiteral("ModalCheck"), value);
        return value;
    }
    void StoreMode(const QString& mode)
    {
        ASSERT_TRUE(WriteIniValue(HostExeIniFilename(), QStringLiteral("ModalCheck_ckyw_1"),
                                  QStringLiteral("ModalCheck"), mode));
    }

    // The duplicate check fails, with or without a message; every other call reaches the server.
    void FailDuplicateCheck(const QString& message)
    {
        // The handler stays registered after this helper returns, so the server pointer and the
        // message are captured by value. A negative result means failure to the caller; the
        // message may be empty.
        TPxlmServer* server = FServer.get();
        RegisterServiceProvider([server, message](const QString& service, const QString& params,
                                                  QByteArray& result, QString& out) {
            if (service == QStringLiteral("CheckUserDefaultGet")) {
                out = message;
                return -1;
            }
            return server->Call(service, params, result, out);
        });
    }

    TMsgBoxRecorder FMsg;
    TDefaultSelFundSession FSession; // declared before the dialog, which refers to it
    std::unique_ptr<TDefaultSelFundForm_Pub> FForm;
};

TEST_F(TCategoryModeTest, FirstOpeningTakesTheGivenModeAndStoresIt)
{
    // The session starts with many categories, so "2" turns the flag off and "1" turns it on
    // again: both rounds prove a change.
    for (const char* mode : {"2", "1"}) {
        Open(QString::fromLatin1(mode));
        // The loop variable is a char pointer, and comparing it directly with a literal would
        // compare addresses. QByteArray compares the text.
        EXPECT_EQ(FSession.MultiCategory, QByteArray(mode) == "1") << mode;
        EXPECT_EQ(FForm->mnidfl->isChecked(), FSession.MultiCategory);
        EXPECT_EQ(FForm->mniyfl->isChecked(), !FSession.MultiCategory);
        EXPECT_EQ(StoredMode(), QString::fromLatin1(mode));
        EXPECT_EQ(FMsg.Count(), 0) << mode; // written without asking
        // Clears the stored mode, or the next round would no longer count as a first opening.
        StoreMode({});
    }
}

TEST_F(TCategoryModeTest, StoredModeWinsAndTheItemInForceDoesNothing)
{
    StoreMode(QStringLiteral("2"));
    Open(QStringLiteral("1"));
    EXPECT_FALSE(FSession.MultiCategory);
    EXPECT_EQ(FMsg.Count(), 0);
    // One category is already in force, so choosing its item again neither asks a question nor
    // writes the file.
    FForm->mniyfl->trigger();
    EXPECT_FALSE(FSession.MultiCategory);
    EXPECT_EQ(FMsg.Count(), 0);
    EXPECT_EQ(StoredMode(), QStringLiteral("2"));
}

TEST_F(TCategoryModeTest, DuplicatesOnTheServerKeepManyCategories)
{
    // Account set 4 is put into both A and B, which makes it the duplicate that the message has to
    // name as "Fund D". Set 1 is in A alone.
    PutEx(QStringLiteral("A"), QStringLiteral("1,4"), 1);
    PutEx(QStringLiteral("B"), QStringLiteral("4"), 1);
    StoreMode(QStringLiteral("1"));
    Open(QStringLiteral("1"));
    FForm->mniyfl->trigger();
    ASSERT_EQ(FMsg.Count(), 1);
    const auto& call = FMsg.Calls().first();
    EXPECT_TRUE(call.text.endsWith(
        QStringLiteral("\r\n如果要切换为‘账套在一个分类’，请将重复的账套先删除后再切换！")))
        << call.text.toStdString();
    EXPECT_TRUE(call.text.contains(QStringLiteral("Fund D"))) << call.text.toStdString();
    EXPECT_EQ(call.caption, QStringLiteral("确认切换模式"));
    EXPECT_EQ(call.flags, 288);
    // The refusal must leave session, menu marks and ini file in agreement. The marks are checked
    // as well because triggering the item has already touched them.
    EXPECT_TRUE(FSession.MultiCategory);
    EXPECT_TRUE(FForm->mnidfl->isChecked());
    EXPECT_FALSE(FForm->mniyfl->isChecked());
    EXPECT_EQ(StoredMode(), QStringLiteral("1"));
}

TEST_F(TCategoryModeTest, FailedDuplicateCheckAbandonsTheSwitch)
{
    struct Case
    {
        QString message;
        // A message from the service is shown as it is; without one, the dialog puts its own text
        // in place so that the user is not left with an empty box.
        QString shown;
    } cases[] = {{QStringLiteral("数据库不可用"), QStringLiteral("数据库不可用")},
                 {{}, QStringLiteral("无法检查账套是否在多个分类中，未切换账套设置。")}};
    for (const Case& c : cases) {
        FMsg.Clear();
        StoreMode(QStringLiteral("1"));
        Open(QStringLiteral("1"));
        FailDuplicateCheck(c.message);
        FForm->mniyfl->trigger();
        ASSERT_EQ(FMsg.Count(), 1) << c.shown.toStdString();
        EXPECT_EQ(FMsg.Calls().first().text, c.shown);
        EXPECT_EQ(FMsg.Calls().first().caption, QStringLiteral("获取默认设置账套"));
        EXPECT_EQ(FMsg.Calls().first().flags, 48);
        // A failed check does not mean "no duplicates": the mode may change only after an answer,
        // so everything stays at many categories.
        EXPECT_TRUE(FSession.MultiCategory);
        EXPECT_TRUE(FForm->mnidfl->isChecked());
        EXPECT_EQ(StoredMode(), QStringLiteral("1"));
    }
}

TEST_F(TCategoryModeTest, ConfirmedSwitchClosesTheDialogAsCancelled)
{
    StoreMode(QStringLiteral("1"));
    Open(QStringLiteral("1"));
    // The answers are used up in order: the first trigger gets Cancel, the second OK. No account
    // set was put into two categories here, so both attempts get as far as the question.
    FMsg.Answer(qmmb::kIdCancel); // the first attempt is not confirmed
    FMsg.Answer(qmmb::kIdOk);
    TDefaultSelFundForm_Pub::OnShown = [](TDefaultSelFundForm_Pub& form) {
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        form.mniyfl->trigger();
        // After the refused question the old mode still holds and the dialog stays open, which is
        // what allows the second attempt.
        EXPECT_TRUE(form.Session().MultiCategory);
        EXPECT_TRUE(form.isVisible());
        form.mniyfl->trigger();
    };
    // Nothing presses a button: the confirmed switch closes the dialog itself. The result is
    // Rejected, so a caller does not take it for an accepted selection, although the new mode is
    // already stored.
    EXPECT_EQ(FForm->exec(), QDialog::Rejected);
    ASSERT_EQ(FMsg.Count(), 2);
    EXPECT_EQ(FMsg.Calls()[1].text,
              QStringLiteral("请确认是否切换账套设置，切换为:‘账套在一个分类’"));
    EXPECT_EQ(FMsg.Calls()[1].caption, QStringLiteral("确认切换模式"));
    EXPECT_EQ(FMsg.Calls()[1].flags, 289);
    EXPECT_FALSE(FSession.MultiCategory);
    EXPECT_EQ(StoredMode(), QStringLiteral("2"));
}

TEST_F(TCategoryModeTest, StrangeStoredModeAsksToSwitchToManyCategories)
{
    for (int answer : {qmmb::kIdOk, qmmb::kIdCancel}) {
        // "3" is neither of the two known modes. The stored value still goes before the given "2",
        // and the question offers many categories.
        StoreMode(QStringLiteral("3"));
        FMsg.Clear();
        // The answer has to be queued before Open(), because the question is asked while the mode
        // is being initialised.
        FMsg.Answer(answer);
        Open(QStringLiteral("2"));
        ASSERT_EQ(FMsg.Count(), 1);
        EXPECT_EQ(FMsg.Calls().first().text,
                  QStringLiteral("请确认是否切换账套设置，切换为:‘账套在多个分类’"));
        // The answer decides the mode and the stored value; the dialog still opens.
        EXPECT_EQ(FSession.MultiCategory, answer == qmmb::kIdOk);
        // OK repairs the stored value to "1". Cancel leaves "3" in the file and works with one
        // category, so the same question would come at the next opening.
        EXPECT_EQ(StoredMode(), answer == qmmb::kIdOk ? QStringLiteral("1") : QStringLiteral("3"));
        TDefaultSelFundForm_Pub::OnShown = [](TDefaultSelFundForm_Pub& form) {
            TDefaultSelFundForm_Pub::OnShown = nullptr;
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        };
        // Unlike a switch made from the menu, the question asked on opening does not close the
        // dialog: it can be used and accepted after either answer.
        EXPECT_EQ(FForm->exec(), QDialog::Accepted);
    }
}
