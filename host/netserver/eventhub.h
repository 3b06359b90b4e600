#pragma once
// The change streams of one pxlm-server process (GET /v1/events) and the one watcher that feeds
// them all. The watcher owns a database connection of its own, outside the pool: on PostgreSQL
// it LISTENs to the runs' channel once for the process; on SQLite, or behind a pooler that cannot
// pass notices on, it reads the head once every poll interval. Either way an idle stream costs the
// database nothing: what the watcher reads is per process (the head, whose grants changed, the
// runs the clock moved, the sessions of open streams), never per stream.
//
// Each stream is told only of the account sets its window shows that its user may see; the
// grants of a user are kept here and read again when a change of his grants comes by. Pending
// events of a stream coalesce (the highest change number, and flags), so a slow reader holds
// a few bytes, not a queue.
#include "dbconnection.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

class TPxlmServer;

// What a stream has to send, gathered since it last sent.
struct TEventsPending
{
    qint64 Change = 0; // the highest change number it should fetch up to (0: none)
    bool Grants = false;
    bool Reset = false;
    bool Timed = false;
    bool End = false;
    QString EndMessage;

    bool Empty() const { return !Change && !Grants && !Reset && !Timed && !End; }
};

// One open stream, shared by its coroutine and the hub.
class TEventSlot
{
public:
    TEventSlot(const boost::asio::any_io_executor& executor, QByteArray tokenKey,
               std::optional<std::set<qint64>> watch)
        : Wake(executor), TokenKey(std::move(tokenKey)), Watch(std::move(watch))
    {
    }
    // Cancelled (on the stream's own executor) when something is pending.
    boost::asio::steady_timer Wake;
    const QByteArray TokenKey;
    // The window's account sets; none: every account set the user sees.
    const std::optional<std::set<qint64>> Watch;

    TEventsPending Take()
    {
        std::lock_guard lock(FLock);
        FKnown = std::max(FKnown, FPending.Change);
        return std::exchange(FPending, {});
    }

private:
    friend class TEventHub;
    std::mutex FLock;
    TEventsPending FPending;
    qint64 FUser = 0;    // 0 while it opens
    qint64 FExpires = 0; // the token's end (Unix seconds)
    qint64 FKnown = -1;  // the highest number the client was told of, or opened after
};

struct TEventHubOptions
{
    int PollSeconds = 1;    // head read where no notices come
    int TimedSeconds = 5;   // runs the clock moved
    int SessionSeconds = 5; // tokens of the open streams
};

class TEventHub
{
public:
    using TOpener = std::function<std::unique_ptr<TPxlmServer>()>;
    TEventHub(TOpener opener, TEventHubOptions options);
    ~TEventHub();
    TEventHub(const TEventHub&) = delete;
    TEventHub& operator=(const TEventHub&) = delete;

    void Start();
    void Stop();

    // A stream begins: from now on it gathers every change of its watched account sets (its
    // user's grants are not known yet), so nothing that commits while it opens is lost.
    void Add(const std::shared_ptr<TEventSlot>& slot);
    // Its token was checked: the user, the token's end, his grants as read at his grants mark.
    void Opened(const std::shared_ptr<TEventSlot>& slot, qint64 userId, qint64 expires,
                std::set<qint64> grants, qint64 grantsMark, qint64 known);
    void Remove(const std::shared_ptr<TEventSlot>& slot);

    // Whether the watcher learns of changes from notices (else it polls the head).
    bool Listening() const { return FListening; }
    std::size_t Streams() const;
    // Statements the watcher ran since it started (for /metrics).
    std::uint64_t Statements() const { return FStatements; }

private:
    struct TUserGrants
    {
        std::set<qint64> Sets;
        qint64 Mark = -1;
    };

    void Run();
    void Round(TPxlmServer& server, bool& listening);
    void Poll(TPxlmServer& server);
    void Notices(TPxlmServer& server, std::vector<std::pair<qint64, qint64>> notices);
    void GrantChanges(TDbConnection& db, qint64 after);
    void CheckTimed(TDbConnection& db);
    void CheckSessions(TDbConnection& db);
    void ChangedAll(qint64 change, bool reset, bool grants = false);
    void ChangedSets(const std::map<qint64, qint64>& sets);

    bool Sees(const TEventSlot& slot, qint64 accountSet) const;
    // Gives the slot `what` unless the client holds `newerThan` already.
    static void Push(const std::shared_ptr<TEventSlot>& slot,
                     const std::function<void(TEventsPending&)>& what,
                     qint64 newerThan = std::numeric_limits<qint64>::max());
    std::set<qint64> ReadUserSets(TDbConnection& db, qint64 userId);
    std::vector<std::shared_ptr<TEventSlot>> Slots() const;

    TOpener FOpener;
    TEventHubOptions FOptions;
    std::thread FThread;
    std::mutex FStopLock;
    std::condition_variable FStopped;
    bool FStop = false;
    std::atomic<bool> FListening{false};
    std::atomic<std::uint64_t> FStatements{0};

    mutable std::mutex FLock; // the slots and the grants
    std::vector<std::shared_ptr<TEventSlot>> FSlots;
    std::map<qint64, TUserGrants> FGrants;

    // Watcher thread only.
    qint64 FHead = -1, FReset = -1;
    int FSocket = -1; // the listening connection's, and how often it was opened again
    int FReconnects = 0;
    std::map<qint64, std::pair<qint64, qint64>> FTimed; // account set -> (count, sum of ids)
    bool FTimedKnown = false;
    std::chrono::steady_clock::time_point FNextPoll, FNextTimed, FNextSessions;
};
