#pragma once
// A stand-in for the bookkeeping engine: starts runs on account sets at a given rate, walks each
// through the steps of a real run at a pace that follows the rate, and ends it as succeeded or,
// at the given share, failed at one of its steps with that step's failure text. Everything goes
// through the report services of an engine session, as a real engine's reports would.
//
// It registers under its engine name first (PXLM_EngineStart: what ran under that name before,
// and under engines lost long enough, ends as failed) and keeps its lease while it works. A lost
// connection does not stop it: it tries again with a back-off of at most kMaxBackoffSeconds,
// says so once and keeps its runs. A report the server refuses (the run was ended by somebody
// else) drops that run. It stops when asked (a flag that a signal handler may set), when its
// time is up or when a start is refused; runs still going then are ended as failed with
// kInterruptedText (PXLM_EngineStop catches any whose start it never heard answered), so that it
// leaves no run that looks as if it were still running.
#include "pxlmserver.h"

#include <QDate>
#include <atomic>
#include <functional>
#include <vector>

struct TSimulationOptions
{
    double RunsPerMinute = 30;
    int FailPercent = 10;
    std::vector<qint64> Funds; // empty: every account set that exists and is not wound up
    double Seconds = 0;        // 0: until stopped
    QDate BusinessDate;        // invalid: the server's date
    quint32 Seed = 0;          // 0: a random one
    QString EngineName;        // the lease's name; empty: DefaultEngineName()
    // Told of a lost connection (once until it is back) and of its return; may be empty.
    std::function<void(const QString&)> OnNotice;
};

struct TSimulationSummary
{
    int Started = 0;
    int Succeeded = 0;
    int Failed = 0;
    int Interrupted = 0; // ended as failed because the stand-in stopped
    int Dropped = 0;     // refused by the server while going (ended by somebody else)
    int Reruns = 0;      // of Started: requests to do a run again that it took
    int Outages = 0;     // times the connection was lost and came back
    int Left = 0;        // could not be ended at the stop (the server stayed out of reach)
    qint64 Reports = 0;  // report calls answered
    QString Error;       // why it stopped early; empty when it ran as asked

    // One line for the console.
    QString Text() const;
};

class TEngineSimulator
{
public:
    static constexpr const char* kInterruptedText = "做账中断：引擎已停止";
    static constexpr double kMaxBackoffSeconds = 10;
    // How long the stop keeps trying to end the runs still going while the server is away.
    static constexpr double kStopGraceSeconds = 15;

    // Host name and process id.
    static QString DefaultEngineName();

    // `server` is an engine session (or a desktop one on SQLite); `stop` may be set at any time
    // from anywhere.
    TEngineSimulator(TPxlmServer& server, const TSimulationOptions& options,
                     const std::atomic<bool>* stop);
    // The same reporting through `call` (an engine's login on pxlm-server): the account sets
    // must be given, and the business date is this machine's when none is.
    TEngineSimulator(TServiceProvider call, const TSimulationOptions& options,
                     const std::atomic<bool>* stop);

    // Runs until stopped or done.
    TSimulationSummary Run();

    // The account sets to run on when none are given: read from the database, which an engine
    // role on PostgreSQL may not do (false and *error then).
    static bool DefaultFunds(TPxlmServer& server, std::vector<qint64>& funds, QString* error);

private:
    TPxlmServer* FServer = nullptr; // null: reports go through FCall alone
    TServiceProvider FCall;
    TSimulationOptions FOptions;
    const std::atomic<bool>* FStop;
};
