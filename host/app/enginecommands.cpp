/*
 * Turns console arguments into calls of the engine's PXLM services, and the answers into lines on
 * standard output and an exit code. The commands that act for an engine share one path: SplitArgs
 * sorts the arguments, the command checks them, OpenEngine gives a session on the database or
 * through a server, and TEngineSession::Call hides which of the two it is. The simulation keeps
 * its session open for the whole run and shares the flag gStop with a signal handler, which is how
 * Ctrl+C reaches it. The site settings go past the services and work on a database connection
 * directly.
 */
#include "enginecommands.h"

#include "consolecommands.h"
#include "engineleases.h"
#include "enginesimulator.h"
#include "hostsession.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "qmxml.h"
#include "runlistfields.h"
#include "serverstartup.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <QSysInfo>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace enginecommands {

namespace {

using consolecommands::ExitFailed;
using consolecommands::ExitOk;
using consolecommands::ExitUsage;
using consolecommands::PrintErr;

// Returns the exit code, so that a caller can print the reason and leave in one statement.
int Usage(const QString& why)
{
    PrintErr(QStringLiteral("pxlm-host: %1\n使用 pxlm-host --help 查看用法。").arg(why));
    return ExitUsage;
}

void PrintOut(const QString& text)
{
    // The bytes are UTF-8 whatever the locale says, and the line feed goes out in the same write
    // as the text.
    const QByteArray utf8 = (text + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    // stdio buffers a pipe in full, so without the flush a script reading simulate's first line
    // could wait for it until the program ends.
    std::fflush(stdout);
}

// "--name value" and "--name=value" options among positional arguments. False with *error for
// an unknown option, one without its value or one given twice.
bool SplitArgs(const QStringList& args, const QStringList& names, QHash<QString, QString>& values,
               QStringList& positional, QString* error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only two leading dashes make an option; a word with a single dash counts as positional.
        if (!a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        QString name = a, value;
        const qsizetype eq = a.indexOf(u'=');
        // The split is at the first '=', so "--step=a=b" gives the value "a=b". "--step=" gives an
        // empty value, which still counts as given.
        if (eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            // The following argument is taken as the value whatever it looks like, and ++i keeps
            // the loop from reading it a second time.
            value = args[++i];
        } else {
            *error = QStringLiteral("%1 需要一个值").arg(a);
            return false;
        }
        // The name is checked after the value is taken, so an unknown option at the very end is
        // reported as lacking its value, not as unknown.
        if (!names.contains(name)) {
            *error = QStringLiteral("未知的选项 %1").arg(name);
            return false;
        }
        // Both spellings arrive here as the bare name, so "--date=X --date Y" is caught as a
        // repeat too.
        if (values.contains(name)) {
            *error = QStringLiteral("选项 %1 给了两次").arg(name);
            return false;
        }
        values.insert(name, value);
    }
    return true;
}

// The engine's session: on the database itself, or logged in to pxlm-server with the engine's
// credentials.
struct TEngineSession
{
    // OpenEngine fills one of the two pointers at most, and none when opening failed.
    std::unique_ptr<TPxlmServer> Server;
    std::unique_ptr<TServerClient> Client;

    explicit operator bool() const { return Server || Client; }
    // A negative result means failure, with the reason in `message`. Call it only on a session
    // that tested true: with both pointers null the second branch would go through a null Client.
    int Call(const QString& service, const QString& params, QByteArray& answer, QString& message)
    {
        return Server ? Server->Call(service, params, answer, message)
                      : Client->Call(service, params, answer, message);
    }
};

// Prints the reason for a failure itself, so callers test the session and return ExitFailed
// without a message of their own. The session owns its connection and can be moved but not copied.
TEngineSession OpenEngine(const THostOptions& options)
{
    QString error;
    TEngineSession session;
    if (UsesServer(options))
        session.Client = OpenServerClient(options, true, {}, &error);
    else
        session.Server = serverstartup::Open(options.DbPath, serverstartup::TOpenMode::Existing,
                                             &error, TServerSession::Engine);
    if (!session)
        PrintErr(error);
    return session;
}

// The engine of a one-shot command: --engine, else $PXLM_ENGINE, else the host and the process
// that called it (the script that is the engine).
QString OneShotEngine(const QHash<QString, QString>& values)
{
    // Presence decides here, so an --engine given with an empty value still wins over the
    // environment, whereas an empty PXLM_ENGINE counts as not set.
    if (values.contains(QStringLiteral("--engine")))
        return values.value(QStringLiteral("--engine"));
    const QString env = qEnvironmentVariable("PXLM_ENGINE");
    if (!env.isEmpty())
        return env;
    // The parent's process id, not this process's own: commands started one after another by the
    // same script share the parent and so the name. Script 4711 on host acct1 is "acct1-4711" in
    // `engine start` and again in `run start`; with our own id each command would look like a new
    // engine.
    return QStringLiteral("%1-%2").arg(QSysInfo::machineHostName()).arg(qint64(getppid()));
}

// "--engine-lease 30"-style site settings among `values`; false with *error for a bad value.
bool SiteSettings(const QHash<QString, QString>& values,
                  std::vector<std::pair<QString, qint64>>& settings, QString* error)
{
    // The walk follows the table, so `settings` comes out in the table's order whatever the order
    // on the command line. Options not given are left out, and an empty result means there is
    // nothing to write.
    for (const engineleases::TSiteOption& o : engineleases::kSiteOptions) {
        const QString option = QString::fromLatin1(o.Option);
        if (!values.contains(option))
            continue;
        bool ok = false;
        const qint64 v = values.value(option).toLongLong(&ok);
        // "30" passes; "0", "-5", "30s" and "100000000" are refused, the third because toLongLong
        // wants the whole text to be a number.
        if (!ok || v < 1 || v > 99999999) {
            *error = QStringLiteral("%1 应为 1 到 99999999 的秒数").arg(option);
            return false;
        }
        // From here on the setting goes by its stored key, not by the name of its option.
        settings.emplace_back(QString::fromLatin1(o.Key), v);
    }
    return true;
}

// Built from the same table that SiteSettings reads, so an entry added to kSiteOptions is both
// accepted by SplitArgs and picked up afterwards.
QStringList SiteOptionNames()
{
    QStringList names;
    for (const engineleases::TSiteOption& o : engineleases::kSiteOptions)
        names << QString::fromLatin1(o.Option);
    return names;
}

// Written by the signal handler and handed to the simulator by address. It is atomic because a
// handler may touch little else than lock-free atomics.
std::atomic<bool> gStop{false};

extern "C" void OnStopSignal(int)
{
    // The handler only sets the flag. Ending runs needs memory and service calls, which are not
    // allowed in signal context, so that work is left to the simulator's own loop.
    gStop.store(true);
}

} // namespace

// Each branch only chooses the service and fills `op`; opening, calling and printing are common to
// them below. `start` and `next` print their result, while `step` and `finish` stay silent on
// success, so a script can capture the output as the id.
int RunReport(const THostOptions& options)
{
    // Without arguments this is an empty string, which matches no branch and ends in the usage
    // message of the last one.
    const QString what = options.Args.value(0);
    QHash<QString, QString> values;
    QStringList positional;
    QString error;
    TXMLOperator op;
    QString service;
    if (what == QLatin1String("start")) {
        if (!SplitArgs(options.Args.mid(1), {"--fund", "--date", "--method", "--maker", "--engine"},
                       values, positional, &error))
            return Usage(error);
        if (!positional.isEmpty())
            return Usage(QStringLiteral("run start 不接受参数 %1").arg(positional.first()));
        // Only presence is tested here. The values themselves go to the service as typed, and its
        // message comes back through the failed call.
        for (const char* required : {"--fund", "--date", "--method"})
            if (!values.contains(QString::fromLatin1(required)))
                return Usage(QStringLiteral("run start 需要 %1").arg(required));
        service = QStringLiteral("PXLM_RunStart");
        op.SetElement(QStringLiteral("FundID"), values.value("--fund"));
        op.SetElement(QStringLiteral("sYwrq"), values.value("--date"));
        op.SetElement(QStringLiteral("sZzfs"), values.value("--method"));
        // Without the option the element is left out altogether, not sent empty.
        if (values.contains("--maker"))
            op.SetElement(QStringLiteral("sMaker"), values.value("--maker"));
        op.SetElement(QStringLiteral("sEngine"), OneShotEngine(values));
    } else if (what == QLatin1String("step")) {
        // The empty list of names means that `step` takes no options at all.
        if (!SplitArgs(options.Args.mid(1), {}, values, positional, &error))
            return Usage(error);
        // A step text with spaces must be quoted by the shell: `run step 12 a b` arrives as three
        // arguments and is refused.
        if (positional.size() != 2)
            return Usage(QStringLiteral("run step 需要做账编号和执行步骤两个参数"));
        service = QStringLiteral("PXLM_RunStep");
        op.SetElement(QStringLiteral("RunID"), positional[0]);
        op.SetElement(QStringLiteral("sStep"), positional[1]);
    } else if (what == QLatin1String("finish")) {
        if (!SplitArgs(options.Args.mid(1), {"--state", "--step"}, values, positional, &error))
            return Usage(error);
        if (positional.size() != 1)
            return Usage(QStringLiteral("run finish 需要一个做账编号"));
        // The state has no default, so a script must say outright whether its run succeeded. The
        // value is passed on without a check here.
        if (!values.contains("--state"))
            return Usage(QStringLiteral("run finish 需要 --state 1|2"));
        service = QStringLiteral("PXLM_RunFinish");
        op.SetElement(QStringLiteral("RunID"), positional[0]);
        op.SetElement(QStringLiteral("sZT"), values.value("--state"));
        if (values.contains("--step"))
            op.SetElement(QStringLiteral("sStep"), values.value("--step"));
    } else if (what == QLatin1String("next")) {
        if (!SplitArgs(options.Args.mid(1), {"--engine"}, values, positional, &error))
            return Usage(error);
        if (!positional.isEmpty())
            return Usage(QStringLiteral("run next 不接受参数 %1").arg(positional.first()));
        service = QStringLiteral("PXLM_RunNext");
        op.SetElement(QStringLiteral("sEngine"), OneShotEngine(values));
    } else {
        // The unknown word is cut to 40 characters before it is echoed.
        return Usage(what.isEmpty() ? QStringLiteral("run 需要 start、step、finish 或 next")
                                    : QStringLiteral("run 不认识 %1（start、step、finish 或 next）")
                                          .arg(what.left(40)));
    }

    // Opened only now, so a mistake in the arguments is reported without a connection being made.
    auto server = OpenEngine(options);
    if (!server)
        return ExitFailed;
    QByteArray answer;
    QString message;
    if (server.Call(service, op.XML(), answer, message) < 0) {
        PrintErr(message);
        return ExitFailed;
    }
    if (what == QLatin1String("start")) {
        std::shared_ptr<TRecordset> rs;
        // The service has already accepted the call at this point. A failure here means that the
        // id could not be read, not that no run was started.
        if (!XmlToRecordSet(answer, rs) || !rs || rs->RecordCount() != 1) {
            PrintErr(QStringLiteral("PXLM_RunStart 的回答读不出做账编号"));
            return ExitFailed;
        }
        PrintOut(rs->ValueAt(0, rs->FieldIndex(runfields::kId)).toString());
    }
    if (what == QLatin1String("next")) {
        // "request run account-set date" of the run it started, nothing when none was open.
        std::shared_ptr<TRecordset> rs;
        // Unlike for `start`, an answer without rows is no error: it prints nothing and exits with
        // 0. A script therefore has to look at the output, not the exit code, to learn whether
        // there is work.
        if (!XmlToRecordSet(answer, rs) || !rs) {
            PrintErr(QStringLiteral("PXLM_RunNext 的回答读不出"));
            return ExitFailed;
        }
        if (rs->RecordCount() == 1) {
            QStringList parts;
            // Scripts read these by position, so the order must stay as EngineUsage gives it:
            // request 7 that started run 120 on account set 3 prints "7 120 3" and then the date.
            for (const char* f :
                 {"l_request", runfields::kId, runfields::kAccountSet, runfields::kBusinessDate})
                parts << rs->ValueAt(0, rs->FieldIndex(QString::fromLatin1(f))).toString();
            PrintOut(parts.join(u' '));
        }
    }
    return ExitOk;
}

// Checks the options, opens the session, settles the account sets, and then blocks in the
// simulator until the time is up or a signal arrives. Options not given keep the defaults of
// TSimulationOptions.
int RunSimulate(const THostOptions& options)
{
    QHash<QString, QString> values;
    QStringList positional;
    QString error;
    if (!SplitArgs(options.Args, {"--rate", "--fail", "--funds", "--for", "--name"}, values,
                   positional, &error))
        return Usage(error);
    if (!positional.isEmpty())
        return Usage(QStringLiteral("simulate 不接受参数 %1").arg(positional.first()));
    TSimulationOptions sim;
    bool ok = true;
    if (values.contains("--rate")) {
        // Fractions are allowed: 0.5 asks for one run every two minutes.
        sim.RunsPerMinute = values.value("--rate").toDouble(&ok);
        if (!ok || sim.RunsPerMinute <= 0 || sim.RunsPerMinute > 1e6)
            return Usage(QStringLiteral("--rate 应为每分钟的做账数（大于 0）"));
    }
    if (values.contains("--fail")) {
        sim.FailPercent = values.value("--fail").toInt(&ok);
        // Whole numbers only, both ends included: 0 and 100 pass, "12.5" fails in toInt.
        if (!ok || sim.FailPercent < 0 || sim.FailPercent > 100)
            return Usage(QStringLiteral("--fail 应为 0 到 100 的百分数"));
    }
    if (values.contains("--for")) {
        sim.Seconds = values.value("--for").toDouble(&ok);
        if (!ok || sim.Seconds <= 0)
            return Usage(QStringLiteral("--for 应为大于 0 的秒数"));
    }
    if (values.contains("--funds")) {
        try {
            // ParseIdList reports bad input by throwing; it is caught here to become a usage error
            // like the other options'.
            sim.Funds = serviceparams::ParseIdList(values.value("--funds"), "--funds");
        } catch (const TServiceError& e) {
            return Usage(e.Message());
        }
        // An empty list must not get past this point, since further down it stands for "--funds
        // was not given" and would select the default account sets.
        if (sim.Funds.empty())
            return Usage(QStringLiteral("--funds 至少要有一个账套编号"));
    }

    sim.EngineName = values.value("--name", TEngineSimulator::DefaultEngineName());
    // Checked before the session is opened, as the lease is held under this name.
    if (const QString bad = engineleases::BadName(sim.EngineName); !bad.isEmpty())
        return Usage(bad);
    // Notices go to the error output, which leaves standard output with just the opening line and
    // the summary.
    sim.OnNotice = [](const QString& text) { PrintErr(text); };

    auto server = OpenEngine(options);
    if (!server)
        return ExitFailed;
    // DefaultFunds needs the TPxlmServer itself, which a session through a server does not have.
    // This is known only once the session is open, yet it counts as a usage error because the cure
    // is an option.
    if (sim.Funds.empty() && !server.Server) {
        PrintErr(QStringLiteral("通过服务器模拟引擎时请用 --funds 给出账套"));
        return ExitUsage;
    }
    // The check above has returned if Server is null, so the dereference holds whenever Funds is
    // empty.
    if (sim.Funds.empty() && !TEngineSimulator::DefaultFunds(*server.Server, sim.Funds, &error)) {
        PrintErr(error);
        return ExitFailed;
    }
    QStringList funds;
    for (qint64 id : sim.Funds)
        funds << QString::number(id);
    // Each .arg fills the lowest marker left, so the calls follow the numbers although %5 stands
    // first. The engine's name goes in last, so a percent sign in it cannot be taken for a marker.
    PrintOut(QStringLiteral("模拟引擎 %5：每分钟 %1 个做账，失败约 %2%，账套 %3%4；Ctrl+C 停止")
                 .arg(sim.RunsPerMinute)
                 .arg(sim.FailPercent)
                 .arg(funds.join(u','))
                 .arg(sim.Seconds > 0 ? QStringLiteral("，%1 秒").arg(sim.Seconds) : QString())
                 .arg(sim.EngineName));

    // A stop by Ctrl+C or a service manager ends the runs still going before the program exits.
    gStop.store(false);
    // The empty braces zero the whole structure. With sa_flags at 0, and so without SA_RESTART, a
    // blocking system call may return early on the signal instead of being resumed.
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The previous handlers are kept here so that they can be put back after the run.
    struct sigaction oldInt
    {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    // Both forms depend on things that must outlive the simulator: the first on *server.Server,
    // the second on `server`, which the lambda holds by reference. `server` is declared earlier
    // and is therefore destroyed later.
    TEngineSimulator simulator =
        server.Server ? TEngineSimulator(*server.Server, sim, &gStop)
                      : TEngineSimulator(
                            [&server](const QString& service, const QString& params,
                                      QByteArray& answer, QString& message) {
                                return server.Call(service, params, answer, message);
                            },
                            sim, &gStop);
    const TSimulationSummary summary = simulator.Run();
    // From here on the two signals act as they did before, so a Ctrl+C during the summary is no
    // longer swallowed by the flag.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    PrintOut(summary.Text());
    // The summary is printed either way; only a non-empty Error makes the command fail.
    return summary.Error.isEmpty() ? ExitOk : ExitFailed;
}

// The three subcommands differ in the service they call and the line they print; the name, the
// session and the reading of the answer are common.
int RunEngine(const THostOptions& options)
{
    const QString what = options.Args.value(0);
    QHash<QString, QString> values;
    QStringList positional;
    QString error;
    // The options are split before the subcommand is looked at. For a bare `engine`, mid(1) is an
    // empty list and the missing word is reported further down.
    if (!SplitArgs(options.Args.mid(1), {"--engine"}, values, positional, &error))
        return Usage(error);
    if (!positional.isEmpty())
        return Usage(
            QStringLiteral("engine %1 不接受参数 %2").arg(what.left(20), positional.first()));
    QString service;
    if (what == QLatin1String("start"))
        service = QStringLiteral("PXLM_EngineStart");
    else if (what == QLatin1String("renew"))
        service = QStringLiteral("PXLM_EngineRenew");
    else if (what == QLatin1String("stop"))
        service = QStringLiteral("PXLM_EngineStop");
    else
        return Usage(
            what.isEmpty()
                ? QStringLiteral("engine 需要 start、renew 或 stop")
                : QStringLiteral("engine 不认识 %1（start、renew 或 stop）").arg(what.left(40)));
    const QString name = OneShotEngine(values);
    // The name may come from the environment or the host as well as from the option, so the check
    // is made on the final result.
    if (const QString bad = engineleases::BadName(name); !bad.isEmpty())
        return Usage(bad);
    auto server = OpenEngine(options);
    if (!server)
        return ExitFailed;
    TXMLOperator op;
    op.SetElement(QStringLiteral("sEngine"), name);
    QByteArray answer;
    QString message;
    if (server.Call(service, op.XML(), answer, message) < 0) {
        PrintErr(message);
        return ExitFailed;
    }
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(answer, rs) || !rs || rs->RecordCount() != 1) {
        PrintErr(QStringLiteral("%1 的回答读不出结果").arg(service));
        return ExitFailed;
    }
    // A column the answer lacks gives an empty text, so the line is still printed, with a gap in
    // that place.
    auto field = [&rs](const char* name) {
        const int col = rs->FieldIndex(QString::fromLatin1(name));
        return col < 0 ? QString() : rs->ValueAt(0, col).toString();
    };
    // The .arg with several texts replaces the markers in one pass, so a percent sign in the
    // engine's name is left alone.
    if (what == QLatin1String("start"))
        PrintOut(QStringLiteral("引擎 %1：租约 %2 秒；先前未结束的 %3 个做账、失联引擎的 %4 个做账"
                                "已记为执行失败")
                     .arg(name, field("l_lease"), field("l_ended"), field("l_swept")));
    else if (what == QLatin1String("renew"))
        PrintOut(QStringLiteral("引擎 %1：租约 %2 秒").arg(name, field("l_lease")));
    else
        PrintOut(QStringLiteral("引擎 %1：已停止，结束了 %2 个做账").arg(name, field("l_ended")));
    return ExitOk;
}

// Without options it writes no setting and only shows the current values.
int RunSiteSettings(const THostOptions& options)
{
    QHash<QString, QString> values;
    QStringList positional;
    QString error;
    std::vector<std::pair<QString, qint64>> settings;
    // The order matters: SiteSettings reads the `values` that SplitArgs fills, and || skips it
    // when the split has failed, which keeps the first error.
    if (!SplitArgs(options.Args, SiteOptionNames(), values, positional, &error) ||
        !SiteSettings(values, settings, &error))
        return Usage(error);
    if (!positional.isEmpty())
        return Usage(QStringLiteral("site-settings 不接受参数 %1").arg(positional.first()));
    try {
        // An administrator's connection on PostgreSQL (the owner's table); on SQLite whoever
        // may write the file.
        std::unique_ptr<TDbConnection> pg;
        // `pg` and `server` own the connection, one or the other, and `db` only borrows it. They
        // stand before the transaction so that it is destroyed before the connection it works on.
        std::unique_ptr<TPxlmServer> server;
        TDbConnection* db = nullptr;
        if (serverstartup::IsPostgres(options.DbPath)) {
            pg = std::make_unique<TPgConnection>(options.DbPath);
            // Must come before the transaction and its statements, which are to run as the owner.
            pgsetup::ActAsOwner(*pg);
            db = pg.get();
        } else {
            server = std::move(OpenEngine(options).Server);
            if (!server)
                return ExitFailed;
            db = &server->Db();
        }
        // One transaction covers all the writes, and the values are read back inside it, so the
        // list shows what was just set.
        TDbTransaction tx(*db, TDbTransactionMode::Write);
        for (const auto& [key, seconds] : settings) {
            // SetSiteSeconds takes a C string; `k` keeps its bytes alive during the call.
            const QByteArray k = key.toLatin1();
            engineleases::SetSiteSeconds(*db, k.constData(), seconds);
        }
        // Lists the whole table, not just the settings given on the command line.
        for (const engineleases::TSiteOption& o : engineleases::kSiteOptions)
            PrintOut(QStringLiteral("%1 = %2")
                         .arg(QString::fromLatin1(o.Key))
                         .arg(engineleases::SiteSeconds(*db, o.Key)));
        tx.Commit();
    } catch (const TDbError& e) {
        PrintErr(e.Message());
        return ExitFailed;
    }
    return ExitOk;
}

// Prints nothing itself: the reason goes to *error and the account of the work to `log`. `error`
// must not be null, since the parsing helpers write through it unchecked.
int RunPgSetupWithSettings(const THostOptions& options, QStringList& log, QString* error)
{
    QHash<QString, QString> values;
    QStringList positional;
    std::vector<std::pair<QString, qint64>> settings;
    if (!SplitArgs(options.Args, SiteOptionNames(), values, positional, error) ||
        !SiteSettings(values, settings, error))
        return ExitUsage;
    if (!positional.isEmpty()) {
        *error = QStringLiteral("pg-setup 不接受参数 %1").arg(positional.first());
        return ExitUsage;
    }
    // Reached only when the arguments have passed, so a bad number is refused before the setup
    // begins. With no options given `settings` is empty.
    return pgsetup::RunSetup(options.DbPath, log, error, settings) ? ExitOk : ExitFailed;
}

// The defaults named in this text, such as 30, 600 and 1800 seconds, are typed in by hand, so a
// change to them elsewhere has to be repeated here.
QString EngineUsage()
{
    return QStringLiteral(
        "\nThe bookkeeping engine's side (connected as an engine: on PostgreSQL a login role\n"
        "in pxlm_engine, for example pxlm_e1; no user logs in):\n"
        "  pxlm-host [--db PATH] run start --fund ID --date DATE --method 1|2 [--maker CODE]\n"
        "                                  [--engine NAME]\n"
        "      Starts a run (state 0 正在执行, times from the server's clock) and prints its id.\n"
        "      The run belongs to the engine NAME (default $PXLM_ENGINE, else the host name\n"
        "      and the calling process's id); its reports renew that engine's lease.\n"
        "  pxlm-host [--db PATH] run next [--engine NAME]\n"
        "      Takes the oldest request to do a run again (重新做账 in the monitor) and starts\n"
        "      its run; prints \"REQUEST RUN ACCOUNT_SET DATE\", nothing when none is open.\n"
        "  pxlm-host [--db PATH] engine start|renew|stop [--engine NAME]\n"
        "      start: the engine begins under NAME; what still ran under it, and under\n"
        "      engines lost longer than the site allows, ends as failed (做账中断：引擎已失联).\n"
        "      renew: keeps the lease while idle. stop: ends what still runs under NAME\n"
        "      (做账中断：引擎已停止) and gives the lease up.\n"
        "  pxlm-host [--db PATH] site-settings [--engine-lease S] [--engine-lost S]\n"
        "                                      [--late-min S]\n"
        "      Shows and sets the site's settings in seconds: the engines' lease (30), how\n"
        "      long after its end a run shows as 疑似中断 (600), the least time before a run\n"
        "      shows as 超时 (1800). On PostgreSQL connect as the administrator.\n"
        "  pxlm-host [--db PATH] run step ID TEXT\n"
        "      Reports the step a running run is at.\n"
        "  pxlm-host [--db PATH] run finish ID --state 1|2 [--step TEXT]\n"
        "      Ends a running run as succeeded (1) or failed (2); without --step a success\n"
        "      says 完成 and a failure keeps its last step.\n"
        "  pxlm-host [--db PATH] simulate [--rate RUNS_PER_MINUTE] [--fail PERCENT]\n"
        "                                 [--funds IDS] [--for SECONDS] [--name NAME]\n"
        "      Stands in for the engine: starts runs on the account sets (default: 30 a\n"
        "      minute, 10% failing, every account set; on PostgreSQL give --funds), walks\n"
        "      each through its steps and ends it, until Ctrl+C, SIGTERM or --for seconds.\n"
        "      Runs still going then are ended as failed (做账中断：引擎已停止); it prints\n"
        "      what it did. It holds the lease of engine NAME (default host name and process\n"
        "      id); a lost connection is tried again (at most every 10 s) and never stops it.\n"
        "  Exit codes as for call. Services of the engine: PXLM_RunStart, PXLM_RunStep,\n"
        "  PXLM_RunFinish, PXLM_EngineStart, PXLM_EngineRenew, PXLM_EngineStop; of the feed:\n"
        "  PXLM_changes, PXLM_lastchange.\n");
}

} // namespace enginecommands
