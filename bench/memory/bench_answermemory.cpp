// Memory of a large run list on its way from the server to the window: peak and settled resident
// size of each step, measured in a process of its own, beside the sizes that no step can go
// below, taken in the same run: the answer's text and the record set's own storage.
//
//   call     the console's `pxlm-host call PXLM_list` (the program itself), its answer to a pipe
//   window   the monitor window (the form, its run list and grid) loading every run, then
//            refreshing once (the old list is kept until the new one is read)
//   text     the whole answer taken as one text, then read into a record set
//
// The database has 1,000,000 runs (PXLM_BENCH_DB keeps it between runs); when PXLM_TEST_PG names
// a cluster (scripts/with-pg.sh) the same steps run again over PostgreSQL, on the bench's
// database there (filled once), as user 1's desktop role. Each step runs three times; the tables
// give the medians.
#include "baselistframe.h"
#include "dataset.h"
#include "benchruns.h"
#include "childexec.h"
#include "pgconnection.h"
#include "processsettings.h"
#include "pxlmserver.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "qmxml.h"
#include "recordsetdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QDate kToday = kBenchToday;
constexpr int kRepetitions = 3;

double Mb(double bytes)
{
    return bytes / 1e6;
}

qint64 ResidentBytes()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

qint64 MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 PeakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The record set's own storage: every column's values, null bits and text pool.
qint64 RecordsetBytes(const TRecordset& rs)
{
    qint64 bytes = 0;
    for (const auto& c : rs.Data().Columns)
        bytes += qint64(c.I64.capacity() * 8 + c.F64.capacity() * 8 + c.I32.capacity() * 4 +
                        c.B8.capacity() + c.Nulls.capacity() * 8) +
                 c.Texts.BytesUsed();
    return bytes;
}

// A SQLite file or a PostgreSQL connection string.
std::unique_ptr<TPxlmServer> OpenServer(const QString& db)
{
    return TPgConnection::IsConninfo(db) ? TPxlmServer::OpenPostgres(db)
                                         : TPxlmServer::OpenSqlite(db);
}

QString AllRunsParams()
{
    QStringList ids;
    for (int i = 1; i <= 200; ++i)
        ids << QString::number(i);
    return QStringLiteral("<Params><FundID>%1</FundID><sBegin>2000-01-01</sBegin>"
                          "<sEnd>2030-12-31</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>")
        .arg(ids.join(u','));
}

void Report(const std::map<std::string, double>& values)
{
    for (const auto& [k, v] : values)
        std::printf("%s=%.0f\n", k.c_str(), v);
    std::fflush(stdout);
}

// --- the steps, each in a process of its own

int ChildWindow(int argc, char** argv, const QString& db)
{
    QApplication app(argc, argv);
    auto server = OpenServer(db);
    QString message;
    server->LogIn(QStringLiteral("1"), message);
    server->InstallAsProvider(); // as pxlm-host does
    SetMsgBoxHandler([](const QString& text, const QString&, int flags) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        return qmmb::DefaultButtonId(flags);
    });
    std::map<std::string, double> out;
    {
        auto* window = new TqmPXLMForm;
        TqmPXLMForm& form = *window;
        form.resize(1200, 700);
        form.show();
        QApplication::processEvents();
        out["empty_window"] = double(ResidentBytes());
        form.findChild<TqmfDateTimePicker*>(QStringLiteral("dtpEnd"))->SetDate(QDate(2030, 12, 31));
        form.findChild<TqmfDateTimePicker*>(QStringLiteral("dtpBegin"))
            ->SetDate(QDate(2000, 1, 1));
        QStringList ids;
        for (int i = 1; i <= 200; ++i)
            ids << QString::number(i);
        QString text = ids.join(u',');
        QElapsedTimer t;
        t.start();
        form.ApplyFundsList(text); // selects them and loads the list
        QApplication::processEvents();
        out["load_ms"] = double(t.elapsed());
        out["peak_load"] = double(PeakBytes());
        out["settled_load"] = double(ResidentBytes());
        t.restart();
        form.cb_ztbhChange(); // a refresh of the same list
        QApplication::processEvents();
        out["refresh_ms"] = double(t.elapsed());
        out["peak"] = double(PeakBytes());
        out["settled"] = double(ResidentBytes());
        TBaseListFrame* frame = form.CurrentFrame();
        const auto rs = frame && frame->DataSet() ? frame->DataSet()->Recordset() : nullptr;
        out["rows"] = rs ? rs->RecordCount() : 0;
        out["recordset"] = rs ? double(RecordsetBytes(*rs)) : 0;
        malloc_trim(0);
        out["trimmed"] = double(ResidentBytes());
        // Closing: the window goes, then the process ends (the parent takes the time from the
        // moment printed last to the end of the process).
        t.restart();
        form.close();
        delete window;
        QApplication::processEvents();
        out["close_ms"] = double(t.elapsed());
    }
    server->RemoveProvider();
    out["exit_from_ns"] = double(MonotonicNs());
    Report(out);
    return 0;
}

int ChildText(const QString& db)
{
    auto server = OpenServer(db);
    QString message;
    server->LogIn(QStringLiteral("1"), message);
    std::map<std::string, double> out;
    out["start"] = double(ResidentBytes());
    QByteArray answer;
    server->Call(QStringLiteral("PXLM_list"), AllRunsParams(), answer, message);
    out["answer"] = double(answer.size());
    out["peak_answer"] = double(PeakBytes());
    std::shared_ptr<TRecordset> rs;
    XmlToRecordSet(answer, rs, &message);
    out["peak"] = double(PeakBytes());
    out["rows"] = rs ? rs->RecordCount() : 0;
    out["recordset"] = rs ? double(RecordsetBytes(*rs)) : 0;
    Report(out);
    return 0;
}

// Runs `program args`, reads its output (counting it when `countOnly`), and gives its peak
// resident size through wait4, with the key=value lines it printed.
std::map<std::string, double> RunChild(const std::vector<std::string>& args, bool countOnly)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        close(pipeFd[0]);
        close(pipeFd[1]);
        ExecChild(args);
    }
    close(pipeFd[1]);
    std::map<std::string, double> values;
    std::string text;
    char buf[1 << 16];
    double bytes = 0;
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) {
        bytes += double(n);
        if (!countOnly)
            text.append(buf, size_t(n));
    }
    close(pipeFd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    values["ended_ns"] = double(MonotonicNs());
    values["process_peak"] = double(usage.ru_maxrss) * 1024;
    values["output"] = bytes;
    values["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
        if (eol == std::string::npos)
            break;
        at = eol + 1;
    }
    return values;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

using TRuns = std::vector<std::map<std::string, double>>;

double Med(const TRuns& runs, const char* key)
{
    std::vector<double> v;
    for (const auto& r : runs)
        if (auto it = r.find(key); it != r.end())
            v.push_back(it->second);
    return Median(v);
}

// The three steps on one database, each kRepetitions times, and their table.
void RunSteps(const std::string& product, const std::string& self, const std::string& host,
              const std::string& dbPath)
{
    const std::string params = AllRunsParams().toStdString();
    TRuns call, window, text;
    for (int i = 0; i < kRepetitions; ++i) {
        call.push_back(
            RunChild({host, "--db", dbPath, "--user", "1", "call", "PXLM_list", params}, true));
        window.push_back(RunChild({self, "--child", "window", dbPath}, false));
        text.push_back(RunChild({self, "--child", "text", dbPath}, false));
    }
    const double answer = Med(call, "output");
    const double rsBytes = Med(window, "recordset");
    std::printf("\n%s: %.0f runs, answer %.1f MB, record set's own storage %.1f MB\n\n",
                product.c_str(), Med(window, "rows"), Mb(answer), Mb(rsBytes));
    std::printf("| step | peak | settled | baseline | peak / baseline |\n|---|---|---|---|---|\n");
    std::printf("| `pxlm-host call PXLM_list` | %.0f MB | – | answer %.0f MB | %.2f (goal <= 1.2) |\n",
                Mb(Med(call, "process_peak")), Mb(answer), Med(call, "process_peak") / answer);
    std::printf("| window: load every run | %.0f MB | %.0f MB | empty window %.0f MB + record set "
                "%.0f MB | %.2f |\n",
                Mb(Med(window, "peak_load")), Mb(Med(window, "settled_load")),
                Mb(Med(window, "empty_window")), Mb(rsBytes),
                Med(window, "peak_load") / (Med(window, "empty_window") + rsBytes));
    std::printf("| window: then refresh (goal: peak <= 300 MB, settled <= 200 MB) | %.0f MB | %.0f MB "
                "| (after malloc_trim %.0f MB) | %.2f |\n",
                Mb(Med(window, "peak")), Mb(Med(window, "settled")), Mb(Med(window, "trimmed")),
                Med(window, "peak") / (Med(window, "empty_window") + rsBytes));
    const double textBase = Med(text, "start") + Med(text, "answer") + Med(text, "recordset");
    std::printf("| whole text, then `XmlToRecordSet` | %.0f MB | – | start + answer + record set "
                "%.0f MB | %.2f |\n",
                Mb(Med(text, "peak")), Mb(textBase), Med(text, "peak") / textBase);
    std::vector<double> exits;
    for (const auto& r : window)
        if (r.count("exit_from_ns"))
            exits.push_back((r.at("ended_ns") - r.at("exit_from_ns")) / 1e6);
    std::printf("\nwindow: load %.0f ms, refresh %.0f ms, closing the window %.0f ms, then the "
                "process ends in %.0f ms (medians of %d)\n",
                Med(window, "load_ms"), Med(window, "refresh_ms"), Med(window, "close_ms"),
                Median(exits), kRepetitions);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        const QString db = QString::fromLocal8Bit(argv[3]);
        if (std::string(argv[2]) == "window") {
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            hostprocess::ApplyProcessSettings(); // as pxlm-host starts
            return ChildWindow(argc, argv, db);
        }
        return ChildText(db);
    }
    QTemporaryDir dir;
    const QString db = BenchRunsPath(dir);
    FillBenchRuns(TPxlmServer::OpenSqlite(db)->Db());
    // pxlm-host beside this program, or where PXLM_HOST says.
    std::string host = qEnvironmentVariable("PXLM_HOST").toStdString();
    if (host.empty())
        host = (QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/pxlm-host")
                   .toStdString();
    std::vector<std::pair<std::string, QString>> databases{{"SQLite", db}};
    if (!qEnvironmentVariableIsEmpty("PXLM_TEST_PG")) {
        QString error;
        const QString pg = PgBenchRuns(qEnvironmentVariable("PXLM_TEST_PG"), &error);
        if (pg.isEmpty())
            std::fprintf(stderr, "PostgreSQL left out: %s\n", error.toUtf8().constData());
        else
            databases.emplace_back("PostgreSQL 15", pg);
    } else {
        std::fprintf(stderr, "PostgreSQL left out: PXLM_TEST_PG is not set (scripts/with-pg.sh)\n");
    }
    for (const auto& [product, database] : databases)
        RunSteps(product, argv[0], host, database.toStdString());
    return 0;
}
