#pragma once
// The server process's one pool of database connections: a worker thread per connection, each
// owning one TPxlmServer, taking requests from one queue. A request that waited past its
// deadline is answered "busy" without running, at its deadline, even while every worker is
// held (a thread of the pool's own takes it out of the queue). A transaction scope takes a worker
// for its whole life (at most its limit) and runs the scope's requests, which come through a queue
// of its own, on that worker's connection; when the scope ends, by commit, rollback or its time
// running out, the worker goes back to the common queue.
#include "pxlmserver.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TServerPool
{
public:
    using TClock = std::chrono::steady_clock;
    // A request: runs with the worker's server, or is told it expired (server null).
    using TTask = std::function<void(TPxlmServer* server)>;

    // Opens `size` servers with `open` (which throws TDbError when it cannot).
    TServerPool(int size, const std::function<std::unique_ptr<TPxlmServer>()>& open);
    ~TServerPool();
    TServerPool(const TServerPool&) = delete;
    TServerPool& operator=(const TServerPool&) = delete;

    // Queues a request; false (and the task is not run) when maxWaiting are queued already.
    bool Post(TTask task, TClock::time_point deadline, int maxWaiting);

    // A scope: what its worker holds. Owner tells whose it is (the session's token key).
    struct TScopeLimits
    {
        std::chrono::milliseconds Life, Idle;
    };
    // Runs `begin` on a worker; when it answers an id (non-empty), the worker stays with the
    // scope and serves PostToScope until `end` is called from a scope task or the limits pass
    // (then the scope rolls back). False when scopes would take the last free worker.
    bool PostScope(const QByteArray& owner, TScopeLimits limits,
                   std::function<QByteArray(TPxlmServer&)> begin,
                   std::function<void(const QByteArray& id, const QString& message)> started,
                   TClock::time_point deadline, int maxWaiting);
    // Queues a request for the scope of this id and owner; false when this process holds none.
    bool PostToScope(const QByteArray& id, const QByteArray& owner, TTask task);
    // From inside a scope task: the scope ends after this task.
    static void EndScope();

    int Size() const { return int(FWorkers.size()); }
    int InUse() const { return FInUse.load(); }
    int Waiting() const;
    int Scopes() const;
    std::uint64_t ScopesExpired() const { return FScopesExpired.load(); }

private:
    struct TQueued
    {
        TTask Task;
        TClock::time_point Deadline;
    };
    struct TScope
    {
        QByteArray Owner;
        std::deque<TTask> Tasks;
        bool Closed = false;
        std::condition_variable Wake;
    };
    void Work(TPxlmServer& server);
    void ExpireWaiting();
    void RunScope(TPxlmServer& server, const std::shared_ptr<TScope>& scope, const QByteArray& id,
                  TScopeLimits limits);

    std::vector<std::unique_ptr<TPxlmServer>> FServers;
    std::vector<std::thread> FWorkers;
    std::thread FExpirer;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FExpireWake;
    TClock::time_point FExpireAt = TClock::time_point::max(); // what the expirer waits for
    std::deque<TQueued> FQueue;
    std::map<QByteArray, std::shared_ptr<TScope>> FScopes;
    int FScopeWorkers = 0; // workers given to scopes, begun or beginning
    bool FStop = false;
    std::atomic<int> FInUse{0};
    std::atomic<std::uint64_t> FScopesExpired{0};
};
