/*
 * Produces a report file by driving the monitor window without showing it, so the output comes
 * from the same actions a user would click. ParseExportArgs turns the arguments into
 * TExportOptions; RunExport then builds the application, the session and the window in that order,
 * hands over the filters and lets one of the two actions write. Failures inside the window surface
 * as message boxes, so a replaced message handler turns them into text and a flag that RunExport
 * checks after the query.
 */
#include "exportcommand.h"

#include "consolecommands.h"
#include "hostsession.h"
#include "hostwindow.h"
#include "qmcombobook.h"
#include "qmmsgbox.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "runlistview.h"
#include "qmutils.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace exportcommand {

namespace {

using consolecommands::PrintErr;

// An invalid QDateTime is passed as the fallback, so text that cannot be read comes back invalid
// and gives nullopt. A time of day in the text is dropped.
std::optional<QDate> ParseDate(const QString& text)
{
    const QDateTime parsed = qmStrToDateTime(text, QDateTime());
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.date();
}

} // namespace

// Fills `options` while it reads, so after a false result they may be partly set. An option given
// twice is not refused; the later value wins.
bool ParseExportArgs(const QStringList& args, TExportOptions& options, QString* error)
{
    // Lets each error path set the message and return false in one statement; `error` may be null.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    bool haveFunds = false;
    for (int i = 0; i < args.size(); ++i) {
        QString flag = args[i];
        QString value;
        const qsizetype eq = flag.indexOf(u'=');
        if (flag.startsWith(QLatin1String("--")) && eq > 0) {
            value = flag.mid(eq + 1);
            flag = flag.left(eq);
        } else {
            // Reached for words without '=' and for those not starting with "--"; the latter are
            // refused, as export takes no positional arguments.
            if (!flag.startsWith(QLatin1String("--")))
                return fail(QStringLiteral("export 不接受参数 %1").arg(flag));
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 需要一个值").arg(flag));
            value = args[++i];
        }
        if (flag == QLatin1String("--funds")) {
            QStringList ids;
            // The split keeps empty parts and toInt rejects them, so "3,,5" and "3," are errors. "
            // 3, 05" passes and becomes "3,5".
            for (const QString& part : value.split(u',')) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                if (!ok || id <= 0)
                    return fail(
                        QStringLiteral("--funds 需要以逗号分隔的账套编号，而不是 %1").arg(value));
                ids << QString::number(id);
            }
            options.Funds = ids.join(u',');
            haveFunds = true;
        } else if (flag == QLatin1String("--from") || flag == QLatin1String("--to")) {
            const std::optional<QDate> date = ParseDate(value);
            if (!date)
                return fail(
                    QStringLiteral("%1 需要 yyyy-MM-dd 格式的日期，而不是 %2").arg(flag, value));
            (flag == QLatin1String("--from") ? options.From : options.To) = date;
        } else if (flag == QLatin1String("--method")) {
            // Compared as text, so "01" is refused although it reads as 1.
            if (!QStringList{"99", "1", "2"}.contains(value))
                return fail(
                    QStringLiteral("--method 只能是 99（全部）、1（手工做账）或 2（工具做账），"
                                   "而不是 %1")
                        .arg(value));
            options.Method = value;
        } else if (flag == QLatin1String("--state")) {
            if (!QStringList{"99", "0", "1", "2"}.contains(value))
                return fail(QStringLiteral("--state 只能是 99（全部）、0（正在执行）、1（执行成功）"
                                           "或 2（执行失败），而不是 %1")
                                .arg(value));
            options.State = value;
        } else if (flag == QLatin1String("--out")) {
            // Only the last extension counts, in either case: "runs.v2.PDF" is a PDF. The name
            // itself is kept as typed.
            const QString suffix = QFileInfo(value).suffix().toLower();
            if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("pdf"))
                return fail(QStringLiteral("--out 需要以 .xlsx 或 .pdf 结尾的文件名，而不是 %1")
                                .arg(value));
            options.Out = value;
            options.Pdf = suffix == QLatin1String("pdf");
        } else {
            return fail(QStringLiteral("export 没有选项 %1").arg(flag));
        }
    }
    // Tested after the loop, so the options may come in whatever order.
    if (!haveFunds)
        return fail(QStringLiteral("export 需要 --funds"));
    if (options.Out.isEmpty())
        return fail(QStringLiteral("export 需要 --out"));
    return true;
}

QString ExportUsage()
{
    return QStringLiteral(
        "  pxlm-host [--db PATH] [--user CODE] export --funds IDS [--from DATE] [--to DATE]\n"
        "            [--method 99|1|2] [--state 99|0|1|2] --out FILE.xlsx|FILE.pdf\n"
        "      Writes the monitor's run list for these filters, as the window's export (.xlsx)\n"
        "      or print (.pdf) writes it. IDS: account-set ids separated by commas. The dates\n"
        "      default to the default business date; method and state to 99 (all). State 2\n"
        "      lists the failed runs. Exit codes: 0 written, 1 failed, 2 bad usage; a failed\n"
        "      export leaves no file behind.\n");
}

// The order of the locals matters, as they are destroyed in reverse: the window goes first, then
// the session it works with, then the message handler is put back, and the application goes last.
int RunExport(int argc, char** argv, const THostOptions& host)
{
    TExportOptions options;
    QString error;
    if (!ParseExportArgs(host.Args, options, &error)) {
        PrintErr(QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。").arg(error));
        return consolecommands::ExitUsage;
    }
    // A nightly script has no display: the window is drawn nowhere.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable has to be set before it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pxlm"));

    // Messages go to the error output; a stop message (a failed query) fails the export.
    bool stopped = false;
    // Installed before the session and the window exist, so that a message from either is printed
    // instead of waiting for a click nobody will make.
    const TMsgBoxHandler previous =
        SetMsgBoxHandler([&stopped](const QString& text, const QString& caption, int flags) {
            PrintErr(QStringLiteral("pxlm-host: [%1] %2").arg(caption, text));
            // The mask leaves only the icon's part of the flags, so the button bits beside it do
            // not disturb the comparison.
            if ((flags & 0xF0) == qmmb::kIconStop)
                stopped = true;
            // Answers as if the default button had been pressed.
            return qmmb::DefaultButtonId(flags);
        });
    // Puts the old handler back on each way out. The one installed above refers to the local
    // `stopped` and must not stay in place after this function returns.
    struct TRestore
    {
        TMsgBoxHandler handler;
        ~TRestore() { SetMsgBoxHandler(std::move(handler)); }
    } restore{previous};

    auto failed = [](const QString& why) {
        PrintErr(QStringLiteral("pxlm-host: %1").arg(why));
        return consolecommands::ExitFailed;
    };
    THostSession session;
    if (!session.Open(host, &error))
        return failed(error);

    const QString library = QLatin1String(THostWindow::ModuleLibrary);
    const TControlParamPXLM entry = FindModuleEntry(library, &error);
    if (!entry)
        return failed(error);
    // Without module information the window neither reads nor stores the user's window settings.
    std::unique_ptr<QWidget> window(entry(u"", 0, nullptr));
    if (!window)
        return failed(QStringLiteral("模块 %1 没有返回窗口").arg(library));
    // The window takes the filters in one call and draws; its export and print actions write.
    auto* view = qobject_cast<IRunListView*>(window.get());
    // The three are found by object name, so renaming one in the module ends the export with the
    // message below.
    auto* combo = window->findChild<TqmComboBook*>(QStringLiteral("cb_ztbh"));
    auto* excel = window->findChild<TRepExportExcel*>(QStringLiteral("actExportExcel"));
    auto* print = window->findChild<TRepPrintAction*>(QStringLiteral("actReportPrint"));
    if (!view || !combo || !excel || !print)
        return failed(QStringLiteral("模块 %1 的窗口缺少筛选栏或输出功能").arg(library));

    // The window's own show makes the run list (empty: nothing is chosen yet); then the filters
    // go in together, for one query with every filter in place.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(999, 549);
    window->show();
    // A missing right is only a warning: the export goes on and can still exit with 0.
    for (const QString& id : options.Funds.split(u','))
        if (combo->GetBookGrant(id) == 0)
            PrintErr(QStringLiteral("pxlm-host: 用户 %1 没有账套 %2 的权限，其运行不会列出")
                         .arg(session.UserCode(), id));
    // A date not given is passed as a null QDate, which leaves the choice to the window.
    TRunListFilters filters;
    filters.Funds = options.Funds;
    filters.Begin = options.From.value_or(QDate());
    filters.End = options.To.value_or(QDate());
    filters.Method = options.Method;
    filters.State = options.State;
    // Cleared so that only a stop message raised by the query counts, not one from opening or
    // showing the window.
    stopped = false;
    view->ShowRuns(filters);
    // The handler's flag is the only sign of a failed query here; without this test an empty or
    // stale list would be written as if it were the answer.
    if (stopped)
        return failed(QStringLiteral("没有写入 %1").arg(QDir::toNativeSeparators(options.Out)));
    // The source is taken from the Excel action for both formats, so a workbook and a PDF are
    // written from the same list.
    IRepSource* source = excel->RepSource();
    if (!source)
        return failed(QStringLiteral("窗口没有可以输出的列表"));

    int rows = 0;
    const bool written = options.Pdf ? print->PrintToPdf(*source, options.Out, &error, {}, &rows)
                                     : excel->ExportTo(*source, options.Out, &error, {}, &rows);
    if (!written)
        return failed(error);
    // The success line goes to the error output as well, and the count is the one reported by the
    // action that wrote the file.
    PrintErr(QStringLiteral("pxlm-host: %1 条运行写入 %2")
                 .arg(rows)
                 .arg(QDir::toNativeSeparators(options.Out)));
    return consolecommands::ExitOk;
}

} // namespace exportcommand
