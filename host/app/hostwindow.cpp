/*
 * Shows the module's window inside a main window, or draws it offscreen and saves a picture where
 * there is no display. RunHostWindow drives the whole: it picks the platform, creates the
 * application, opens the session, builds the THostWindow, loads the module into it and runs the
 * event loop. The order counts, because the module's service calls need the provider that the
 * session registers, and the window must be gone before the session is. TakeHostWindowOptions
 * separates the window's own options from the other arguments.
 */
#include "hostwindow.h"

#include "consolecommands.h"
#include "hostsession.h"
#include "passwordprompt.h"
#include "pxlmentry.h"
#include "qmhostinterface.h"
#include "qmlibrary.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmservicewait.h"
#include "qmservicewaitdialog.h"
#include "qmtranslations.h"
#include "statusnoticelabel.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

using consolecommands::PrintErr;

// The window asks for the password in a dialog (PXLM_PASSWORD first, for scripts; the terminal
// when nobody could see a dialog).
TPasswordSource DialogPassword(bool headless)
{
    // headless is captured by value because the returned function is called after this one has
    // ended. The dialog needs a running QApplication, so RunHostWindow creates that before it
    // opens the session.
    return [headless](const QString& userCode, QString& password, QString& message) {
        if (passwordprompt::FromEnvironment(password))
            return true;
        if (headless)
            return passwordprompt::Terminal()(userCode, password, message);
        bool ok = false;
        password = QInputDialog::getText(nullptr, QStringLiteral("登录服务器"),
                                         QStringLiteral("用户 %1 的密码：").arg(userCode),
                                         QLineEdit::Password, QString(), &ok);
        // Tells a cancelled dialog from an empty password that was confirmed; getText returns an
        // empty string in both cases.
        if (!ok) {
            message = QStringLiteral("没有输入密码，未登录");
            return false;
        }
        return true;
    };
}

// Platforms that draw nowhere a person could look.
bool IsHeadlessPlatform()
{
    // The name is that of the platform plugin actually loaded, so this must be asked after the
    // QApplication is built. With a list of candidates the environment variable alone would not
    // tell which one was taken.
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

// Without an explicit choice, try the desktop's display servers and fall back to drawing
// offscreen, so that a machine without a display still gets a picture of the window.
void ChoosePlatform()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // A variable that is set but empty also counts as a choice and is left alone.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    QStringList candidates;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        candidates << QStringLiteral("wayland");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        candidates << QStringLiteral("xcb");
    // Qt tries the entries from left to right, so offscreen has to come last. With both display
    // variables present the value is wayland;xcb;offscreen.
    candidates << QStringLiteral("offscreen");
    qputenv("QT_QPA_PLATFORM", candidates.join(u';').toLocal8Bit());
#endif
}

QString DefaultScreenshotPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("pxlm-host-window.png"));
}

} // namespace

TControlParamPXLM FindModuleEntry(const QString& library, QString* error)
{
    // The cast cannot check the signature: the exported function must match TControlParamPXLM
    // exactly. A library that cannot be loaded and one without the entry give the same message.
    const auto entry =
        reinterpret_cast<TControlParamPXLM>(GetLibProcAddress(library, kControlParamPXLM));
    if (!entry && error)
        *error = QStringLiteral("找不到模块 %1 或其入口 %2")
                     .arg(library, QLatin1String(kControlParamPXLM));
    return entry;
}

// Moves the window's options out of args and keeps the others in their order: --user 2
// --screenshot a.png call X leaves --user 2 call X. args is replaced only on success, whereas
// options may already be partly set when an error is returned.
bool TakeHostWindowOptions(QStringList& args, THostWindowOptions& options, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only the options in front of a command are ours: what follows the command is its own.
        if (!a.startsWith(u'-')) {
            rest << args.mid(i);
            break;
        }
        // The value must travel with its option. Otherwise the 2 of --user 2 would look like the
        // command and a --screenshot behind it would be missed. A missing value is not reported
        // here; ParseHostOptions does that.
        if (a == QLatin1String("--db") || a == QLatin1String("--read-db") ||
            a == QLatin1String("--user") || a == QLatin1String("--server") ||
            a == QLatin1String("--ca")) {
            rest << a;
            if (i + 1 < args.size())
                rest << args[++i];
            continue;
        }
        if (a == QLatin1String("--compress")) {
            rest << a;
            continue;
        }
        QString flag;
        for (const char* known : {"--select-account", "--screenshot"})
            if (a == QLatin1String(known) || a.startsWith(QLatin1String(known) + u'='))
                flag = QLatin1String(known);
        // Not an option of the window. It may be --db=x in one word or a misspelt name; both are
        // passed on for ParseHostOptions to accept or refuse.
        if (flag.isEmpty()) {
            rest << a;
            continue;
        }
        QString value;
        // Longer than the flag means the form with '='. For --screenshot=a.png the flag has 12
        // characters and mid(13) gives a.png.
        if (a.size() > flag.size()) {
            value = a.mid(flag.size() + 1);
        } else {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 需要一个值").arg(flag));
            value = args[++i];
        }
        if (value.isEmpty())
            return fail(QStringLiteral("%1 的值不能为空").arg(flag));
        if (flag == QLatin1String("--select-account")) {
            bool ok = false;
            const int id = value.toInt(&ok);
            // Text and numbers beyond the range of int clear ok; the second test refuses zero and
            // negative numbers.
            if (!ok || id <= 0)
                return fail(QStringLiteral("--select-account 需要一个正整数的账套编号，而不是 %1")
                                .arg(value));
            options.SelectAccount = id;
        } else {
            options.Screenshot = value;
        }
    }
    args = rest;
    return true;
}

QString HostWindowUsage()
{
    return QStringLiteral(
               "  pxlm-host [--db PATH] [--user CODE] [--select-account ID] [--screenshot FILE]\n"
               "      Without a command: opens the bookkeeping-run monitor window as the user.\n"
               "      --select-account ID  selects the account set ID once the window is shown.\n"
               "      --screenshot FILE    writes a PNG of the window once it is shown, then "
               "exits.\n"
               "      Without a display the window is drawn offscreen and written as a screenshot\n"
               "      (to FILE, or to %1).\n")
        .arg(DefaultScreenshotPath());
}

THostWindow::THostWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QStringLiteral("凭证巡检 - pxlm-host"));
    FSession = new QLabel(this);
    FNotice = new TStatusNoticeLabel(this);
    // The stretch of 1 gives the notice the free width. The session text is a permanent widget, so
    // temporary status messages do not cover it.
    statusBar()->addWidget(FNotice, 1);
    statusBar()->addPermanentWidget(FSession);
}

THostWindow::~THostWindow()
{
    // The session outlives the window, so it must stop calling into it. A notice already queued
    // can still arrive; the guarded pointer in ShowNoticesOf drops it.
    if (FNoticeSession)
        FNoticeSession->SetNoticeHandler({});
    // The module window goes before the main window's own parts, while the module's library is
    // still loaded (the library registry keeps it until the program ends).
    delete FModuleWindow.data();
}

bool THostWindow::OpenModule(const QString& library, const QString& section, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const TControlParamPXLM entry = FindModuleEntry(library, &why);
    if (!entry)
        return fail(why);
    QWidget* window = nullptr;
    qint32 result = -1;
    {
        // The window reads its settings while it is being built, before we hold it.
        TFormModuleInfoScope scope(library, section);
        window = entry(u"", 0, &result);
    }
    if (!window)
        return fail(QStringLiteral("模块 %1 没有返回窗口").arg(library));
    // The scope that supplied library and section during construction has ended, so they are now
    // registered for the window itself.
    RegisterFormModuleInfo(window, library, section);
    FModuleWindow = window;
    // The main window becomes the owner here. FModuleWindow still refers to the module window so
    // that the destructor can delete it first.
    setCentralWidget(window);
    // The module gets at least 999 by 549, and the status bar's height is added so that it takes
    // nothing away. A module window of 800 by 600 with a bar 20 high gives 999 by 620.
    resize(window->size().expandedTo(QSize(999, 549)) + QSize(0, statusBar()->sizeHint().height()));
    return true;
}

IqmModuleForm* THostWindow::ModuleInterface() const
{
    // Null before a module is open, and also when its window does not implement the interface.
    return qobject_cast<IqmModuleForm*>(FModuleWindow.data());
}

void THostWindow::SelectAccountSet(int accountSetId)
{
    if (!FModuleWindow)
        return;
    TqmHostMessageEvent message(TqmHostMessageEvent::SelectAccountSet, accountSetId);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QCoreApplication::sendEvent(FModuleWindow, &message);
}

void THostWindow::SetSessionText(const QString& text)
{
    FSession->setText(text);
}

void THostWindow::ShowNotice(const QString& text)
{
    FNotice->SetNotice(text);
}

void THostWindow::ShowNoticesOf(THostSession& session)
{
    // The destructor uses this pointer, so the session must live longer than the window.
    FNoticeSession = &session;
    QPointer<THostWindow> shown(this);
    session.SetNoticeHandler([shown](const QString& text) {
        if (shown)
            shown->ShowNotice(text);
    });
}

int RunHostWindow(int argc, char** argv, const THostOptions& host,
                  const THostWindowOptions& options)
{
    // Has to come before the QApplication, whose constructor reads the variable set here.
    ChoosePlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pxlm"));
    qmUseChineseForQt();
    const bool headless = IsHeadlessPlatform();
    QString screenshot = options.Screenshot;
    // An offscreen window cannot be closed by anyone, so a screenshot is forced: taking it is what
    // ends the event loop.
    if (headless && screenshot.isEmpty()) {
        screenshot = DefaultScreenshotPath();
        PrintErr(QStringLiteral("pxlm-host: 没有可用的显示，窗口在屏幕外绘制，截图写入 %1")
                     .arg(screenshot));
    }
    // A message box nobody can see would wait forever: without a display messages go to the
    // error output.
    if (headless)
        SetMsgBoxHandler([](const QString& text, const QString& caption, int flags) {
            PrintErr(QStringLiteral("[%1] %2").arg(caption, text));
            // Answers with the box's default button, as if the user had pressed Enter.
            return qmmb::DefaultButtonId(flags);
        });
    auto report = [headless](const QString& text) {
        if (headless)
            PrintErr(QStringLiteral("pxlm-host: %1").arg(text));
        else
            qmMsgBox(text, QStringLiteral("pxlm-host"), qmmb::kIconStop);
        return consolecommands::ExitFailed;
    };

    QString error;
    THostSession session;
    if (!session.Open(host, &error, DialogPassword(headless)))
        return report(error);
    // Answers that come over the network keep the window going while they travel.
    InstallServiceWaitDialog();
    // Locals are destroyed in reverse order, so the waiter is unregistered on each way out from
    // here on, before the session and then the application go.
    struct TWaiterOff
    {
        ~TWaiterOff() { RegisterServiceWaiter(nullptr); }
    } waiterOff;

    int rc = consolecommands::ExitOk;
    {
        // The inner block ends the window's life before that of the waiter, the session and the
        // application.
        THostWindow window;
        window.SetSessionText(session.Description());
        window.ShowNoticesOf(session);
        if (!window.OpenModule(QLatin1String(THostWindow::ModuleLibrary),
                               QLatin1String(THostWindow::ModuleSection), &error)) {
            rc = report(error);
        } else {
            window.show();
            // Once the window is shown: the host's account-set message, then the picture, taken
            // once no list is on its way any more (the timer may fire inside that wait).
            std::function<void()> shoot = [&] {
                // Looks again every 20 ms until no service call is waiting. shoot hands itself to
                // the timer, which works because it stays alive in this block until exec has
                // returned.
                if (ServiceWaiting()) {
                    QTimer::singleShot(20, &window, shoot);
                    return;
                }
                // Lets pending layout and paint events run, so that the picture shows the lists as
                // they were last filled.
                QApplication::processEvents();
                if (!window.grab().save(screenshot, "PNG")) {
                    PrintErr(QStringLiteral("pxlm-host: 无法写入截图 %1").arg(screenshot));
                    QApplication::exit(consolecommands::ExitFailed);
                    return;
                }
                QApplication::exit(consolecommands::ExitOk);
            };
            // Fires once the event loop is running. The account set is selected first so that the
            // picture shows it. Without a screenshot the loop goes on until the window is closed.
            QTimer::singleShot(0, &window, [&] {
                if (options.SelectAccount)
                    window.SelectAccountSet(*options.SelectAccount);
                if (!screenshot.isEmpty())
                    shoot();
            });
            // Returns the code given to QApplication::exit, so a picture that could not be written
            // makes the program fail.
            rc = QApplication::exec();
        }
    }
    return rc;
}
