#pragma once
// What /metrics tells, in the Prometheus text format: requests and their latency per service
// and per route, refusals by reason, logins and their failures, the pool, sessions, connections
// and scopes. Safe to update from any thread.
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class TServerMetrics
{
public:
    // One request done: `name` the service (calls) or the route, `ok` whether it succeeded.
    void Request(const std::string& name, bool ok, double seconds);
    // A request refused before it ran (reason: "malformed", "too_large", "timeout", "flood",
    // "token", "busy", "not_found", "locked" …).
    void Refused(const std::string& reason);

    std::atomic<std::uint64_t> Logins{0}, LoginFailures{0}, Logouts{0}, Pushes{0};
    std::atomic<std::int64_t> Connections{0}, SessionsOpen{0};
    // Runs of lost engines this instance ended.
    std::atomic<std::uint64_t> RunsSwept{0};

    // The text; `gauges` appends the pool's and scopes' figures given by the caller.
    std::string Text(const std::string& gauges) const;

private:
    static constexpr std::array<double, 12> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                     0.5,   1,    2.5,   5,    10,  30};
    struct TSeries
    {
        std::uint64_t Ok = 0, Failed = 0;
        std::array<std::uint64_t, kBuckets.size()> Buckets{};
        double Sum = 0;
    };
    mutable std::mutex FLock;
    std::map<std::string, TSeries> FSeries;
    std::map<std::string, std::uint64_t> FRefused;
};
