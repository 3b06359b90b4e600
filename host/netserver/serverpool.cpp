/*
 * Runs queued tasks on a fixed set of worker threads, each with its own TPxlmServer. A task given
 * to Post is called with a worker's server, or with null when its deadline passes first. PostScope
 * queues a task that keeps its worker in RunScope, serving just what PostToScope sends to that id,
 * until the scope ends or times out. FLock guards the queue, the scopes and the stop flag, and is
 * released before a task is called.
 */
#include "serverpool.h"

namespace {
thread_local bool tEndScope = false;
}

TServerPool::TServerPool(int size, const std::function<std::unique_ptr<TPxlmServer>()>& open)
{
    // All servers are opened before the first thread starts, so an exception from `open` leaves no
    // thread running.
    for (int i = 0; i < size; ++i)
        FServers.push_back(open());
    for (auto& server : FServers)
        FWorkers.emplace_back([this, s = server.get()] { Work(*s); });
    FExpirer = std::thread([this] { ExpireWaiting(); });
}

TServerPool::~TServerPool()
{
    {
        // FStop changes under the lock, so a thread that has just tested it cannot miss the
        // wake-up. Workers inside a scope sleep on that scope's own Wake and have to be notified
        // there.
        std::lock_guard lock(FLock);
        FStop = true;
        for (auto& [id, scope] : FScopes)
            scope->Wake.notify_all();
    }
    FWake.notify_all();
    FExpireWake.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
    FExpirer.join();
}

bool TServerPool::Post(TTask task, TClock::time_point deadline, int maxWaiting)
{
    {
        std::lock_guard lock(FLock);
        if (int(FQueue.size()) >= maxWaiting || FStop)
            return false;
        FQueue.push_back({std::move(task), deadline});
        // FExpireAt is when the expirer means to wake; only an earlier deadline needs to rouse it.
        if (deadline < FExpireAt) {
            FExpireAt = deadline;
            FExpireWake.notify_one();
        }
    }
    FWake.notify_one();
    return true;
}

void TServerPool::ExpireWaiting()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        std::vector<TTask> late;
        TClock::time_point next = TClock::time_point::max();
        const TClock::time_point now = TClock::now();
        for (auto it = FQueue.begin(); it != FQueue.end();) {
            if (it->Deadline <= now) {
                late.push_back(std::move(it->Task));
                it = FQueue.erase(it);
            } else {
                next = std::min(next, it->Deadline);
                ++it;
            }
        }
        // Late tasks run without the lock, as one may call back into the pool. The queue can
        // change meanwhile, so it is scanned again before sleeping.
        if (!late.empty()) {
            lock.unlock();
            for (TTask& task : late)
                task(nullptr);
            lock.lock();
            continue;
        }
        FExpireAt = next;
        if (next == TClock::time_point::max())
            FExpireWake.wait(lock);
        else
            FExpireWake.wait_until(lock, next);
    }
}

int TServerPool::Waiting() const
{
    std::lock_guard lock(FLock);
    return int(FQueue.size());
}

int TServerPool::Scopes() const
{
    std::lock_guard lock(FLock);
    return int(FScopes.size());
}

void TServerPool::Work(TPxlmServer& server)
{
    for (;;) {
        TQueued item;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [&] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            item = std::move(FQueue.front());
            FQueue.pop_front();
        }
        // A worker can take a task before ExpireWaiting gets to it, so the deadline is tested here
        // too.
        if (TClock::now() > item.Deadline) {
            item.Task(nullptr);
            continue;
        }
        ++FInUse;
        item.Task(&server);
        --FInUse;
    }
}

bool TServerPool::PostScope(const QByteArray& owner, TScopeLimits limits,
                            std::function<QByteArray(TPxlmServer&)> begin,
                            std::function<void(const QByteArray&, const QString&)> started,
                            TClock::time_point deadline, int maxWaiting)
{
    {
        std::lock_guard lock(FLock);
        // One worker always stays for plain calls.
        if (FScopeWorkers >= std::max(1, Size() - 1))
            return false;
        // Counted when queued, not when started, so waiting scopes use up the limit too: with a
        // Size() of 4 a fourth is refused. Each way out below gives the count back once.
        ++FScopeWorkers;
    }
    auto task = [this, owner, limits, begin = std::move(begin),
                 started = std::move(started)](TPxlmServer* server) {
        if (!server) {
            {
                std::lock_guard lock(FLock);
                --FScopeWorkers;
            }
            // An empty id with an empty text means no server came in time; the "-" further down
            // means `begin` gave no id.
            started({}, {});
            return;
        }
        const QByteArray id = begin(*server);
        if (id.isEmpty()) {
            {
                std::lock_guard lock(FLock);
                --FScopeWorkers;
            }
            started({}, QStringLiteral("-"));
            return;
        }
        auto scope = std::make_shared<TScope>();
        scope->Owner = owner;
        {
            std::lock_guard lock(FLock);
            FScopes[id] = scope;
        }
        // The scope is registered by now, so a request sent as soon as the id is known finds it.
        started(id, {});
        RunScope(*server, scope, id, limits);
        std::lock_guard lock(FLock);
        FScopes.erase(id);
        --FScopeWorkers;
    };
    if (Post(std::move(task), deadline, maxWaiting))
        return true;
    std::lock_guard lock(FLock);
    --FScopeWorkers;
    return false;
}

void TServerPool::RunScope(TPxlmServer& server, const std::shared_ptr<TScope>& scope,
                           const QByteArray&, TScopeLimits limits)
{
    // Fixed once, while the idle limit starts anew for each wait. With a Life of 10 s and an Idle
    // of 3 s, a wait begun at 8 s ends at 10, not 11.
    const TClock::time_point end = TClock::now() + limits.Life;
    for (;;) {
        TTask task;
        {
            std::unique_lock lock(FLock);
            const TClock::time_point until = std::min(end, TClock::now() + limits.Idle);
            scope->Wake.wait_until(lock, until, [&] { return FStop || !scope->Tasks.empty(); });
            if (scope->Tasks.empty() || TClock::now() >= end) {
                // Its time is up (or the process stops): nothing of it is kept, and what came
                // too late finds no scope.
                scope->Closed = true;
                // PostToScope tests Closed under the same lock, so nothing can join the queue
                // after this move and be left without an answer.
                std::deque<TTask> left = std::move(scope->Tasks);
                lock.unlock();
                for (TTask& t : left)
                    t(nullptr);
                server.RollbackScope();
                ++FScopesExpired;
                return;
            }
            task = std::move(scope->Tasks.front());
            scope->Tasks.pop_front();
        }
        tEndScope = false;
        ++FInUse;
        task(&server);
        --FInUse;
        bool over = tEndScope || !server.InScope() || TClock::now() >= end;
        if (over) {
            std::unique_lock lock(FLock);
            scope->Closed = true;
            // Requests that came meanwhile find no scope: their client starts again.
            std::deque<TTask> left = std::move(scope->Tasks);
            lock.unlock();
            for (TTask& t : left)
                t(nullptr);
            // A task that finished the transaction leaves nothing to undo. If it is still open,
            // after EndScope or for lack of time, it is rolled back and counted as expired.
            if (server.InScope()) {
                server.RollbackScope();
                ++FScopesExpired;
            }
            return;
        }
    }
}

bool TServerPool::PostToScope(const QByteArray& id, const QByteArray& owner, TTask task)
{
    std::lock_guard lock(FLock);
    auto it = FScopes.find(id);
    if (it == FScopes.end() || it->second->Closed || it->second->Owner != owner)
        return false;
    it->second->Tasks.push_back(std::move(task));
    it->second->Wake.notify_one();
    return true;
}

// Has to be called from inside a scope's task: the flag belongs to the calling thread, and
// RunScope clears it before each task and reads it afterwards.
void TServerPool::EndScope()
{
    tEndScope = true;
}
