#pragma once
// A stand-in for the bookkeeping engine: starts runs on account sets at a given rate, walks each
// through the steps of a real run at a pace that follows the rate, and ends it as succeeded or,
// at the given share, failed at one of its steps with that step's failure text. Everything goes
// through the report services of an engine session, as a real engine's reports would.
//
// It stops when asked (a flag that a signal handler may set), when its time is up or when a
// report fails; runs still going then are ended as failed with kInterruptedText, so that it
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
};

struct TSimulationSummary
{
    int Started = 0;
    int Succeeded = 0;
    int Failed = 0;
    int Interrupted = 0; // ended as failed because the stand-in stopped
    qint64 Reports = 0;  // report calls answered
    QString Error;       // why it stopped early; empty when it ran as asked

    // One line for the console.
    QString Text() const;
};

class TEngineSimulator
{
public:
    static constexpr const char* kInterruptedText = "做账中断：引擎已停止";

    // `server` is an engine session (or a desktop one on SQLite); `stop` may be set at any time
    // from anywhere.
    TEngineSimulator(TPxlmServer& server, const TSimulationOptions& options,
                     const std::atomic<bool>* stop);

    // Runs until stopped or done.
    TSimulationSummary Run();

    // The account sets to run on when none are given: read from the database, which an engine
    // role on PostgreSQL may not do (false and *error then).
    static bool DefaultFunds(TPxlmServer& server, std::vector<qint64>& funds, QString* error);

private:
    TPxlmServer& FServer;
    TSimulationOptions FOptions;
    const std::atomic<bool>* FStop;
};
