// Closing the window: from the moment the window is gone from the screen to the moment the
// process has ended, for pxlm-host holding 1,000,000 runs, beside a bare QApplication with one
// main window of the same size closed the same way in the same run, and the host holding the
// demo's few runs.
//
// Each repetition starts the program under an X server (DISPLAY, or an Xvfb the bench starts
// itself), waits for its window and for its CPU to go quiet (the list loaded), then asks the
// window to close the way a window manager's close button and Alt+F4 do (WM_DELETE_WINDOW), and
// takes three times: the request, the window's unmap or destruction as the X server reports it,
// and the process's end (pidfd). The time measured is window gone -> process ended; the request
// -> window gone is a counter.
//
//   --hogs=N        N busy loops beside the run (pin the bench with taskset: they inherit it)
//   --live=SECONDS  the engine simulator (600 runs a minute on the shown account set) runs that
//                   long with the window open before each close of the host
//
// PostgreSQL: when PXLM_TEST_PG names a cluster (scripts/with-pg.sh), the database
// pxlm_bench_exit on it gets the same runs and the host opens it as user 1's desktop role.
// pxlm-server: when scripts/with-pg.sh names one (PXLM_SERVER_PROGRAM), a server of the bench's
// own on the million-run SQLite file, and the host logs in to it as user 1.
//
// The ...WhileLoading cases close the window while its list is still coming (its resident size
// past a third of the loaded one), without waiting for it to go quiet: the request -> window gone
// counter is then how long the window held the close. They run for each way the host reaches its
// runs: the SQLite file in the process, PostgreSQL straight and through PgBouncer
// (PXLM_TEST_PGBOUNCER), and pxlm-server.
#include "benchmain.h"
#include "childexec.h"
#include "dbconnection.h"
#include "demodata.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "pxlmserver.h"
#include "netserverprocess.h"
#include "sqliteconnection.h"
#include "xwindowlook.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>


#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kManyRuns = 1000000;
// Resident size of a host that holds them (the record set alone is about 70 MB over an empty
// window's 60 MB).
constexpr double kLoadedMb = 130;
constexpr const char* kBareTitle = "bench_exit bare window";
constexpr const char* kHostTitle = "pxlm-host";

double NowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void SleepSeconds(double s)
{
    timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
    nanosleep(&ts, nullptr);
}

// --- what the bench runs beside the programs

struct TSetting
{
    std::string Program;     // this bench
    std::string Host;        // pxlm-host
    std::string Display;
    pid_t Xvfb = 0;
    std::vector<pid_t> Hogs;
    int LiveSeconds = 0;
    std::unique_ptr<QTemporaryDir> Dir;
    QString DemoDb, ManyDb;  // SQLite files
    QString PgDesktop, PgEngine, PgError;
    QString PgPooledDesktop; // through PgBouncer, when one runs
};

TSetting& Setting()
{
    static TSetting s;
    return s;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool quiet = true)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        if (quiet) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
        }
        ExecChild(args);
    }
    return pid;
}

// An Xvfb of our own on a display it picks (-displayfd), unless DISPLAY names one.
bool StartDisplay(QString* error)
{
    TSetting& s = Setting();
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        s.Display = qEnvironmentVariable("DISPLAY").toStdString();
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) {
        waitpid(pid, nullptr, 0);
        *error = QStringLiteral("no DISPLAY and no Xvfb to start (package xvfb)");
        return false;
    }
    s.Xvfb = pid;
    s.Display = ":" + std::string(buf, size_t(n)).substr(0, std::strcspn(buf, "\n"));
    return true;
}

// Every program of a repetition sees the same display and its own settings folders, so that the
// host finds in the next repetition what it saved in this one.
std::vector<std::string> ChildEnvironment(const char* name)
{
    const QString base = Setting().Dir->filePath(QString::fromLatin1(name));
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/data"));
    QDir().mkpath(base + QStringLiteral("/runtime"));
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ExeOwner);
    return {"DISPLAY=" + Setting().Display, "QT_QPA_PLATFORM=xcb",
            "XDG_CONFIG_HOME=" + (base + QStringLiteral("/config")).toStdString(),
            "XDG_DATA_HOME=" + (base + QStringLiteral("/data")).toStdString(),
            "XDG_RUNTIME_DIR=" + (base + QStringLiteral("/runtime")).toStdString()};
}

// --- the databases

// `count` runs of account set 1 on the database's own date (the window's default business date):
// one in a thousand still running, one in ten failed, the others succeeded, numbered after the
// runs already there.
void AddManyRuns(TDbConnection& db, int count, bool postgres)
{
    const std::string today = db.CurrentDateTimeText().left(10).toStdString();
    const std::string numbers =
        postgres ? "SELECT x FROM generate_series(1, CAST(? AS integer)) AS g(x)"
                 : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                   "SELECT x FROM c";
    const std::string clock = postgres ? "lpad(CAST((x / 3600) % 24 AS text), 2, '0') || ':' || "
                                         "lpad(CAST((x / 60) % 60 AS text), 2, '0') || ':' || "
                                         "lpad(CAST(x % 60 AS text), 2, '0')"
                                       : "printf('%02d:%02d:%02d', (x / 3600) % 24, (x / 60) % 60, "
                                         "x % 60)";
    const std::string running = "x % 1000 = 0", failed = "x % 10 = 1";
    TDbTransaction tx(db, TDbTransactionMode::Write);
    auto insert = db.Prepare(
        "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
        "vc_zzr, l_maker, l_change) "
        "SELECT (SELECT COALESCE(MAX(l_id), 0) FROM runs) + x, 1, 1 + x % 2, ?, "
        "? || 'T' || " + clock + ", CASE WHEN " + running + " THEN NULL ELSE ? || 'T' || " +
        clock + " END, CASE WHEN " + running + " THEN 0 WHEN " + failed + " THEN 2 ELSE 1 END, "
        "CASE WHEN " + running + " THEN '取数' WHEN " + failed +
        " THEN '生成凭证失败：存在未设置映射的科目' ELSE '完成' END, '基金会计', 3, 0 FROM (" +
        numbers + ") AS n");
    insert->BindText(1, today);
    insert->BindText(2, today);
    insert->BindText(3, today);
    insert->BindInt(4, count);
    insert->Step();
    insert.reset();
    tx.Commit();
}

void MakeSqliteDatabases()
{
    TSetting& s = Setting();
    s.DemoDb = s.Dir->filePath(QStringLiteral("demo.sqlite"));
    s.ManyDb = s.Dir->filePath(QStringLiteral("many.sqlite"));
    for (const QString& path : {s.DemoDb, s.ManyDb}) {
        TPxlmServer::OpenSqlite(path); // the schema
        TSqliteConnection db(path);
        demodata::Seed(db);
        if (path == s.ManyDb)
            AddManyRuns(db, kManyRuns, false);
    }
}

void MakePostgresDatabase()
{
    TSetting& s = Setting();
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (cluster.isEmpty()) {
        s.PgError = QStringLiteral("PXLM_TEST_PG is not set (scripts/with-pg.sh)");
        return;
    }
    const QString admin = cluster + QStringLiteral(" dbname=pxlm_bench_exit");
    try {
        {
            TPgConnection c(cluster);
            c.ExecScript("DROP DATABASE IF EXISTS pxlm_bench_exit WITH (FORCE)");
            c.ExecScript("CREATE DATABASE pxlm_bench_exit");
        }
        TPgConnection db(admin);
        QStringList log;
        pgsetup::Setup(db, log);
        pgsetup::ActAsOwner(db);
        AddManyRuns(db, kManyRuns, true);
        db.ExecScript("ANALYZE");
    } catch (const TDbError& e) {
        s.PgError = e.Message();
        return;
    }
    s.PgDesktop = admin + QStringLiteral(" user=") + pgsetup::DesktopRole(QStringLiteral("1"));
    const QString pooler = qEnvironmentVariable("PXLM_TEST_PGBOUNCER");
    if (!pooler.isEmpty())
        s.PgPooledDesktop = pooler + QStringLiteral(" dbname=pxlm_bench_exit user=") +
                            pgsetup::DesktopRole(QStringLiteral("1"));
    s.PgEngine = admin + QStringLiteral(" user=pxlm_e1");
}

// --- one close, watched from outside

// utime + stime of `pid` in clock ticks.
long CpuTicks(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(buf, ')'); // the command may hold spaces
    if (!p || n == 0)
        return -1;
    long utime = 0, stime = 0;
    // After ")": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) !=
        2)
        return -1;
    return utime + stime;
}

double ResidentMb(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    long size = 0, resident = 0;
    if (FILE* f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

struct TClose
{
    double RequestToGone = 0, GoneToEnd = 0, ResidentMb = 0;
    std::string Error;
};

void Stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TClose CloseOnce(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const char* title, double loadedMb, const std::vector<std::string>& live,
                 bool whileLoading = false)
{
    TClose result;
    TXWindowLook x(Setting().Display);
    if (!x.Ok()) {
        result.Error = "cannot connect to the X server " + Setting().Display;
        return result;
    }
    const pid_t pid = Spawn(args, env);
    xcb_window_t window = 0;
    for (const double until = NowSeconds() + 120; !window && NowSeconds() < until;) {
        SleepSeconds(0.05);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            result.Error = "the program ended before its window showed";
            return result;
        }
        window = x.Find(pid, title);
    }
    if (!window) {
        Stop(pid);
        result.Error = "no window within 120 s";
        return result;
    }
    // Loaded: the list in memory (its resident size reached `loadedMb`; a host waiting for its
    // server is quiet too), then a second in which it used under 5 % of a core.
    for (const double until = NowSeconds() + 300; ResidentMb(pid) < loadedMb;) {
        if (NowSeconds() > until || waitpid(pid, nullptr, WNOHANG) == pid) {
            Stop(pid);
            result.Error = "the list was not loaded within 300 s";
            return result;
        }
        SleepSeconds(0.2);
    }
    const long hz = sysconf(_SC_CLK_TCK);
    for (long last = CpuTicks(pid); !whileLoading;) {
        SleepSeconds(1.0);
        const long now = CpuTicks(pid);
        if (now < 0 || now - last <= hz / 20)
            break;
        last = now;
    }
    if (!live.empty()) {
        const pid_t engine = Spawn(live, env);
        waitpid(engine, nullptr, 0);
        SleepSeconds(2.5); // the last changes fetched and shown
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        result.Error = "the program ended before the close, status " + std::to_string(status);
        return result;
    }
    result.ResidentMb = ResidentMb(pid);
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.Conn(), window, XCB_CW_EVENT_MASK, &mask);
    const double request = NowSeconds();
    x.Close(window);
    std::optional<double> gone;
    double ended = 0;
    for (const double until = request + 60; NowSeconds() < until;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.Conn())) {
            const int type = e->response_type & 0x7f;
            if (!gone && (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY))
                gone = NowSeconds();
            std::free(e);
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(x.Conn()), POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN)) {
            ended = NowSeconds();
            break;
        }
    }
    close(pidfd);
    if (ended == 0) {
        Stop(pid);
        result.Error = "the program did not end within 60 s of the close";
        return result;
    }
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.Error = "the program ended with status " + std::to_string(status);
    const double windowGone = gone.value_or(ended);
    result.RequestToGone = windowGone - request;
    result.GoneToEnd = ended - windowGone;
    return result;
}

void Measure(benchmark::State& state, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const char* title, double loadedMb = 0,
             const std::vector<std::string>& live = {}, bool whileLoading = false)
{
    for (auto _ : state) {
        const TClose c = CloseOnce(args, env, title, loadedMb, live, whileLoading);
        if (!c.Error.empty()) {
            state.SkipWithError(c.Error.c_str());
            return;
        }
        state.SetIterationTime(c.GoneToEnd);
        state.counters["close_ms"] = c.RequestToGone * 1e3;
        state.counters["rss_MB"] = c.ResidentMb;
    }
}

std::vector<std::string> HostArgs(const QString& db)
{
    return {Setting().Host, "--db", db.toStdString(), "--user", "1", "--select-account", "1"};
}

std::vector<std::string> Simulator(const QString& db)
{
    if (Setting().LiveSeconds <= 0)
        return {};
    return {Setting().Host, "--db", db.toStdString(), "simulate", "--rate", "600", "--funds", "1",
            "--for", std::to_string(Setting().LiveSeconds)};
}

void BM_BareWindow(benchmark::State& state)
{
    Measure(state, {Setting().Program, "--bare-window"}, ChildEnvironment("bare"), kBareTitle);
}

void BM_HostDemoRuns(benchmark::State& state)
{
    Measure(state, HostArgs(Setting().DemoDb), ChildEnvironment("demo"), kHostTitle);
}

void BM_HostMillionRunsSqlite(benchmark::State& state)
{
    const QString db = Setting().ManyDb;
    Measure(state, HostArgs(db), ChildEnvironment("sqlite"), kHostTitle, kLoadedMb, Simulator(db));
}

void BM_HostMillionRunsPostgres(benchmark::State& state)
{
    const TSetting& s = Setting();
    if (s.PgDesktop.isEmpty()) {
        state.SkipWithError(s.PgError.toStdString().c_str());
        for (auto _ : state) {
        }
        return;
    }
    Measure(state, HostArgs(s.PgDesktop), ChildEnvironment("postgres"), kHostTitle, kLoadedMb,
            Simulator(s.PgEngine));
}

// A third of the loaded size: the list is on its way.
constexpr double kLoadingMb = kLoadedMb / 3;

TNetServerProcess& NetServer()
{
    static TNetServerProcess server;
    return server;
}

// The host's arguments and environment through the bench's pxlm-server; empty when none runs.
bool ServerHost(std::vector<std::string>& args, std::vector<std::string>& env, const char* name)
{
    if (!TNetServerProcess::Available())
        return false;
    static bool started = false;
    static QString error;
    if (!started) {
        started = true;
        if (!NetServer().Start(Setting().ManyDb, &error))
            std::fprintf(stderr, "pxlm-server: %s\n", qPrintable(error));
    }
    if (!NetServer().Port())
        return false;
    args = {Setting().Host,     "--server", NetServer().Url().toStdString(),
            "--ca",             TNetServerProcess::Ca().toStdString(),
            "--user",           "1",
            "--select-account", "1"};
    env = ChildEnvironment(name);
    env.push_back("PXLM_PASSWORD=" + TNetServerProcess::Password().toStdString());
    return true;
}

void BM_HostMillionRunsServer(benchmark::State& state)
{
    std::vector<std::string> args, env;
    if (!ServerHost(args, env, "server")) {
        state.SkipWithError("no pxlm-server (run through scripts/with-pg.sh)");
        for (auto _ : state) {
        }
        return;
    }
    Measure(state, args, env, kHostTitle, kLoadedMb);
}

void BM_HostMillionRunsSqliteWhileLoading(benchmark::State& state)
{
    Measure(state, HostArgs(Setting().ManyDb), ChildEnvironment("sqlite"), kHostTitle, kLoadingMb,
            {}, true);
}

// Skips the case when the database it needs is not there.
bool HavePostgres(benchmark::State& state, const QString& desktop, const char* why)
{
    if (!desktop.isEmpty())
        return true;
    state.SkipWithError(why);
    for (auto _ : state) {
    }
    return false;
}

void BM_HostMillionRunsPostgresWhileLoading(benchmark::State& state)
{
    const TSetting& s = Setting();
    if (HavePostgres(state, s.PgDesktop, s.PgError.toStdString().c_str()))
        Measure(state, HostArgs(s.PgDesktop), ChildEnvironment("postgres"), kHostTitle, kLoadingMb,
                {}, true);
}

void BM_HostMillionRunsPgBouncerWhileLoading(benchmark::State& state)
{
    const TSetting& s = Setting();
    if (HavePostgres(state, s.PgPooledDesktop, "no PgBouncer (PXLM_TEST_PGBOUNCER)"))
        Measure(state, HostArgs(s.PgPooledDesktop), ChildEnvironment("pgbouncer"), kHostTitle,
                kLoadingMb, {}, true);
}

void BM_HostMillionRunsServerWhileLoading(benchmark::State& state)
{
    std::vector<std::string> args, env;
    if (!ServerHost(args, env, "server")) {
        state.SkipWithError("no pxlm-server (run through scripts/with-pg.sh)");
        for (auto _ : state) {
        }
        return;
    }
    Measure(state, args, env, kHostTitle, kLoadingMb, {}, true);
}

// One process a repetition: the medians of the repetitions are compared.
BENCHMARK(BM_BareWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostDemoRuns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsPostgres)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsSqliteWhileLoading)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsPostgresWhileLoading)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsPgBouncerWhileLoading)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMillionRunsServerWhileLoading)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline's own program: one main window of the host's size, closed by the same request.
int BareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QString::fromLatin1(kBareTitle));
    window.resize(999, 571);
    window.show();
    return QApplication::exec();
}

// A busy loop that never ends: the load of the other programs on a small machine.
[[noreturn]] void Spin()
{
    std::atomic<unsigned long> n{0};
    for (;;)
        n.fetch_add(1, std::memory_order_relaxed);
}

// Takes --hogs=N and --live=SECONDS off the command line.
std::vector<char*> TakeOwnFlags(int argc, char** argv, int& hogs)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--hogs=", 0) == 0)
            hogs = std::atoi(a.c_str() + 7);
        else if (a.rfind("--live=", 0) == 0)
            Setting().LiveSeconds = std::atoi(a.c_str() + 7);
        else
            rest.push_back(argv[i]);
    }
    return rest;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0)
        return BareWindow(argc, argv);
    int hogs = 0;
    std::vector<char*> args = TakeOwnFlags(argc, argv, hogs);
    args.push_back(nullptr);
    TSetting& s = Setting();
    s.Program = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    s.Host = qEnvironmentVariable("PXLM_HOST").toStdString();
    if (s.Host.empty())
        s.Host = (QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/pxlm-host")
                     .toStdString();
    s.Host = QFileInfo(QString::fromStdString(s.Host)).absoluteFilePath().toStdString();
    return BenchMain(
        int(args.size()) - 1, args.data(),
        {.SetUp =
             [hogs] {
                 TSetting& s = Setting();
                 s.Dir = std::make_unique<QTemporaryDir>();
                 QString error;
                 if (!StartDisplay(&error)) {
                     std::fprintf(stderr, "bench_exit: %s\n", qPrintable(error));
                     std::exit(1);
                 }
                 MakeSqliteDatabases();
                 MakePostgresDatabase();
                 if (!s.PgError.isEmpty())
                     std::fprintf(stderr, "PostgreSQL left out: %s\n", qPrintable(s.PgError));
                 for (int i = 0; i < hogs; ++i) {
                     const pid_t pid = fork();
                     if (pid == 0)
                         Spin();
                     s.Hogs.push_back(pid);
                 }
                 std::fprintf(stderr, "display %s, %d busy loops beside the run, live %d s\n",
                              s.Display.c_str(), hogs, s.LiveSeconds);
             },
         .Report =
             [](const TRatioReporter& r) {
                 std::printf("\nwindow gone -> process ended, medians (goal <= 300 ms):\n");
                 for (const char* name : {"BM_BareWindow", "BM_HostDemoRuns",
                                          "BM_HostMillionRunsSqlite", "BM_HostMillionRunsPostgres"})
                     if (r.Time(name) > 0)
                         std::printf("  %-28s %8.1f ms\n", name, r.Time(name) / 1e6);
                 r.PrintRatio("BM_HostMillionRunsSqlite", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsSqlite", "BM_HostDemoRuns");
                 r.PrintRatio("BM_HostMillionRunsPostgres", "BM_BareWindow");
                 r.PrintRatio("BM_HostDemoRuns", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsServer", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsServer", "BM_HostMillionRunsSqlite");
                 r.PrintRatio("BM_HostMillionRunsSqliteWhileLoading", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsServerWhileLoading", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsPostgresWhileLoading", "BM_BareWindow");
                 r.PrintRatio("BM_HostMillionRunsPgBouncerWhileLoading", "BM_BareWindow");
                 std::printf("(closed while loading: the close_ms counter's median is how long "
                             "the window held the close)\n");
             },
         .DefaultFlags = {"--benchmark_repetitions=5",
                          "--benchmark_enable_random_interleaving=true"},
         .TearDown =
             [] {
                 TSetting& s = Setting();
                 for (pid_t pid : s.Hogs)
                     Stop(pid);
                 if (s.Xvfb)
                     Stop(s.Xvfb);
                 s.Dir.reset();
             }});
}
