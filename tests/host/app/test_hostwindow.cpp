// pxlm-host's window face: its options, the main window over the real module, and the program
// run headless the way a machine without a display runs it.
#include "hostprocess.h"
#include "hostwindow.h"
#include "qmcombobook.h"
#include "qmhostinterface.h"
#include "qmini.h"
#include "qmmoduleinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the window at three levels: the option parser alone, a THostWindow inside the test
// process, and the built program as a child. The in-process test redirects the ini file with
// SetIniFilename, which holds for the whole process and so is reset afterwards. The program tests
// redirect through environment variables instead, so whatever the child writes lands under FDir,
// where the test looks for it.
TEST(THostWindowOptionsTest, TakesOnlyItsOwnOptionsInFrontOfTheCommand)
{
    struct Case
    {
        QStringList args;
        bool ok;
        QStringList rest;
        // Empty means the option was not given, which differs from 0: as an account set, 0 is
        // refused in the table below.
        std::optional<int> account;
        QString screenshot;
    };
    // Accepted rows also state what must remain in the argument list, in its old order: of
    // "--select-account=7 --db x.sqlite" only "--db x.sqlite" is left. Words after a command such
    // as call belong to that command, even when they look like a window option. For refused rows
    // only the result and the error text are checked.
    const Case cases[] = {
        {{"--select-account", "42", "--screenshot=/tmp/a.png"}, true, {}, 42, "/tmp/a.png"},
        {{"--db", "--screenshot", "--user", "2"},
         true,
         {"--db", "--screenshot", "--user", "2"},
         {},
         {}}, // "--screenshot" is the value of --db here
        {{"--select-account=7", "--db", "x.sqlite"}, true, {"--db", "x.sqlite"}, 7, {}},
        {{"call", "PXLM_list", "--screenshot"},
         true,
         {"call", "PXLM_list", "--screenshot"},
         {},
         {}},
        {{"--select-account", "abc"}, false, {}, {}, {}},
        {{"--select-account", "0"}, false, {}, {}, {}},
        {{"--screenshot"}, false, {}, {}, {}},
        {{"--screenshot="}, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // A copy, because the parser removes the options it takes from the list it is given, and
        // the label below needs the full one.
        QStringList args = c.args;
        THostWindowOptions options;
        QString error;
        const bool ok = TakeHostWindowOptions(args, options, &error);
        const std::string label = c.args.join(' ').toStdString();
        ASSERT_EQ(ok, c.ok) << label;
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << label;
            continue;
        }
        EXPECT_EQ(args, c.rest) << label;
        EXPECT_EQ(options.SelectAccount, c.account) << label;
        EXPECT_EQ(options.Screenshot, c.screenshot) << label;
    }
}

TEST(THostWindowTest, OpensTheModuleWindowAndRegistersItsSection)
{
    QTemporaryDir dir;
    // Set before the window exists, so that both the module's reading and its storing on
    // destruction use the temporary file.
    SetIniFilename(dir.filePath("host.ini"));
    {
        THostWindow window;
        QString error;
        ASSERT_TRUE(window.OpenModule("PXLM", "PXLM", &error)) << error.toStdString();
        QWidget* module = window.ModuleWindow();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(window.centralWidget(), module);
        ASSERT_NE(window.ModuleInterface(), nullptr);
        EXPECT_EQ(window.ModuleInterface()->GetFormStatus(), 0);
        QString text1, text2;
        ASSERT_TRUE(GetFormModuleInfo(module, text1, text2));
        EXPECT_EQ(text1, "PXLM");
        EXPECT_EQ(text2, "PXLM");

        window.SelectAccountSet(42);
        EXPECT_EQ(module->findChild<TqmComboBook*>("cb_ztbh")->GetSelectText(), "42");
    }
    // The module window went with the main window and stored its choice under the section.
    bool single = false;
    // The value starts as false, so finding true proves it came from the file and is not a default
    // left in place.
    EXPECT_TRUE(ReadIniValue(IniFilename(), "PXLM", "SelectOption", single));
    EXPECT_TRUE(single);
    SetIniFilename(QString());

    THostWindow window;
    QString error;
    // A module that cannot be opened is reported by the return value and by an error naming it,
    // not by an exception.
    EXPECT_FALSE(window.OpenModule("NoSuchModule", "X", &error));
    EXPECT_TRUE(error.contains("NoSuchModule"));
}

class THostProgramTest : public ::testing::Test
{
protected:
    using TRun = THostRun;

    // Runs pxlm-host with its data, configuration and temporary folders inside the test's own.
    TRun Run(const QStringList& args, bool withDisplayVariables)
    {
        QProcessEnvironment env = HostEnvironment(FDir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
        // The program's default screenshot goes to the temporary folder; this is what lets the
        // test without arguments find it in FDir.
        env.insert("TMPDIR", FDir.path());
        if (!withDisplayVariables) {
            // QT_QPA_PLATFORM has to go along with the two display variables: left set, it would
            // choose a Qt platform by itself and the case without a display would not arise.
            env.remove("QT_QPA_PLATFORM");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        }
        return RunHost(args, env);
    }

    QTemporaryDir FDir;
};

TEST_F(THostProgramTest, ScreenshotOfTheShownWindowAfterSelectingAnAccountSet)
{
    const QString png = FDir.filePath("window.png");
    const TRun r = Run({"--user", "2", "--select-account", "1", "--screenshot", png}, true);
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 999);
    EXPECT_GE(image.height(), 549);
    // The module window stored its choice in the host's ini file in the user's configuration.
    bool single = false;
    // The path below config follows from XDG_CONFIG_HOME, which Run points there.
    EXPECT_TRUE(
        ReadIniValue(FDir.filePath("config/pxlm/pxlm-host.ini"), "PXLM", "SelectOption", single));
}

TEST_F(THostProgramTest, WithoutADisplayItSaysSoAndWritesAScreenshot)
{
    const TRun r = Run({}, false);
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("没有可用的显示")) << r.Err.toStdString();
    EXPECT_FALSE(QImage(FDir.filePath("pxlm-host-window.png")).isNull());
}

TEST_F(THostProgramTest, UnknownUserIsReportedAndExitsWithOne)
{
    const TRun r = Run({"--user", "nobody"}, true);
    EXPECT_EQ(r.Exit, 1);
    EXPECT_FALSE(r.Err.isEmpty());
}

} // namespace
