/*
 * One watcher thread, on a database connection of its own, learns what changed and wakes the
 * client streams that may see it. Round takes notices from the database when it can listen and
 * otherwise runs Poll; both end in ChangedAll or ChangedSets, which pick the slots, and Push,
 * which merges the news into a slot and wakes it. A stream is announced with Add, gathers news
 * while its user is still 0, gets its user and grants through Opened and leaves with Remove. FLock
 * guards the slots and the grants, each slot's own lock its pending news. Change numbers rise, and
 * FHead is the highest the watcher has dealt with.
 */
#include "eventhub.h"

#include "pgconnection.h"
#include "pxlmserver.h"
#include "runchanges.h"

#include <boost/asio/post.hpp>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <chrono>
#include <limits>
#include <poll.h>

namespace {

using TClock = std::chrono::steady_clock;
// Length of one round, both for the poll on the socket and for the wait without one. The poll is
// not woken by Stop, so while listening a stop can take this long to be noticed.
constexpr auto kRound = std::chrono::milliseconds(250);
// Passed to Push as the number of the news, it gets past the check against what the client already
// holds.
constexpr qint64 kAlways = std::numeric_limits<qint64>::max();

bool IsPg(TDbConnection& db)
{
    return db.Product() == QLatin1String("postgresql");
}

// A list of ids or hex keys as one value: PostgreSQL reads an array literal, SQLite a JSON array.
std::string ListValue(TDbConnection& db, const std::vector<QString>& items)
{
    // Items are joined without quoting, so they must hold no comma, brace or quote; the callers
    // pass decimal ids and keys checked by IsHex. Ids 3 and 7 become {3,7} here and ["3","7"] for
    // SQLite.
    if (IsPg(db)) {
        QString text = QStringLiteral("{");
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? QStringLiteral(",") : QString()) + items[i];
        return (text + QLatin1Char('}')).toStdString();
    }
    QJsonArray a;
    for (const QString& item : items)
        a.append(item);
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

// Counts how often the connection was opened again. Other databases give a constant 0, so the
// comparison in Round never sees a difference there.
int Reconnects(TPxlmServer& server)
{
    const auto* pg = dynamic_cast<const TPgConnection*>(&server.Db());
    return pg ? pg->Reconnects() : 0;
}

// Accepts lower-case digits only and refuses an empty key, which keeps the unquoted array literal
// of ListValue well formed.
bool IsHex(const QByteArray& key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

TEventHub::TEventHub(TOpener opener, TEventHubOptions options)
    : FOpener(std::move(opener)), FOptions(options)
{
}

TEventHub::~TEventHub()
{
    // The thread uses this object's members, so it has to be joined before they are destroyed.
    Stop();
}

void TEventHub::Start()
{
    FThread = std::thread([this] { Run(); });
}

void TEventHub::Stop()
{
    {
        std::lock_guard lock(FStopLock);
        // Set under the lock the waits use: otherwise the watcher could test the flag, miss the
        // notification and sleep out its full wait.
        FStop = true;
    }
    FStopped.notify_all();
    if (FThread.joinable())
        FThread.join();
    // Taken after the join, since the watcher needs FLock to finish its round and holding it
    // earlier would deadlock. A second Stop finds no joinable thread and just clears empty lists.
    std::lock_guard lock(FLock);
    FSlots.clear();
    FGrants.clear();
}

std::size_t TEventHub::Streams() const
{
    std::lock_guard lock(FLock);
    return FSlots.size();
}

void TEventHub::Add(const std::shared_ptr<TEventSlot>& slot)
{
    std::lock_guard lock(FLock);
    FSlots.push_back(slot);
}

void TEventHub::Opened(const std::shared_ptr<TEventSlot>& slot, qint64 userId, qint64 expires,
                       std::set<qint64> grants, qint64 grantsMark, qint64 known)
{
    std::lock_guard lock(FLock);
    {
        // The order is the hub's lock first, then the slot's. Push takes the slot's lock alone,
        // and its callers release FLock before calling it.
        std::lock_guard slotLock(slot->FLock);
        slot->FUser = userId;
        slot->FExpires = expires;
        slot->FKnown = known;
    }
    // The watcher may have read his grants after a change this read did not see yet.
    TUserGrants& g = FGrants[userId];
    // Keeps whichever read is newer: if the watcher stored mark 12 and this stream read at mark
    // 10, the watcher's sets stay. Equal marks may overwrite each other.
    if (g.Mark <= grantsMark) {
        g.Sets = std::move(grants);
        g.Mark = grantsMark;
    }
}

void TEventHub::Remove(const std::shared_ptr<TEventSlot>& slot)
{
    std::lock_guard lock(FLock);
    FSlots.erase(std::remove(FSlots.begin(), FSlots.end(), slot), FSlots.end());
    // The grants are shared by all streams of a user and go with his last one. A slot that never
    // got past opening has user 0 and owns no grants.
    const qint64 user = slot->FUser;
    if (user && std::none_of(FSlots.begin(), FSlots.end(),
                             [user](const auto& s) { return s->FUser == user; }))
        FGrants.erase(user);
}

// Returns a copy whose shared pointers keep the slots alive, so a caller can push to them without
// holding FLock, even while one is being removed.
std::vector<std::shared_ptr<TEventSlot>> TEventHub::Slots() const
{
    std::lock_guard lock(FLock);
    return FSlots;
}

// The caller must hold FLock, because FGrants is read here. A slot's own watch list can narrow
// what the user sees but not widen it: a set must also be among his grants, and a user without an
// entry sees nothing.
bool TEventHub::Sees(const TEventSlot& slot, qint64 accountSet) const
{
    if (slot.Watch && !slot.Watch->count(accountSet))
        return false;
    if (!slot.FUser)
        return true; // still opening: gathered, and its own read decides what it sends
    const auto it = FGrants.find(slot.FUser);
    return it != FGrants.end() && it->second.Sets.count(accountSet);
}

// Runs `what` on the pending news under the slot's lock, so several pushes before the stream wakes
// merge into one.
void TEventHub::Push(const std::shared_ptr<TEventSlot>& slot,
                     const std::function<void(TEventsPending&)>& what, qint64 newerThan)
{
    {
        std::lock_guard lock(slot->FLock);
        // News of a number the client holds already is none (the watcher's head may lag behind
        // a stream's own first read).
        if (newerThan <= slot->FKnown)
            return;
        what(slot->FPending);
    }
    // Wake belongs to the stream's executor and must not be touched from the watcher's thread, so
    // the cancel is posted there. The captured pointer keeps the slot alive until it has run.
    boost::asio::post(slot->Wake.get_executor(), [slot] { slot->Wake.cancel(); });
}

// Merges by maximum and by OR, so a later, smaller piece of news cannot take back a reset or a
// higher number. With `grants` set, streams that already hold this change number are told too, as
// what they may see can differ.
void TEventHub::ChangedAll(qint64 change, bool reset, bool grants)
{
    for (const auto& slot : Slots())
        Push(
            slot,
            [change, reset, grants](TEventsPending& p) {
                p.Change = std::max(p.Change, change);
                p.Reset = p.Reset || reset;
                p.Grants = p.Grants || grants;
            },
            grants ? kAlways : change);
}

// Gives each stream the highest number among the sets it can see: with set 3 at 41 and set 5 at
// 44, a stream that sees only set 3 gets 41. The due slots are collected under FLock and pushed to
// after it is released.
void TEventHub::ChangedSets(const std::map<qint64, qint64>& sets)
{
    std::vector<std::pair<std::shared_ptr<TEventSlot>, qint64>> due;
    {
        std::lock_guard lock(FLock);
        for (const auto& slot : FSlots) {
            qint64 change = 0;
            for (const auto& [set, number] : sets)
                if (number > change && Sees(*slot, set))
                    change = number;
            if (change)
                due.emplace_back(slot, change);
        }
    }
    for (const auto& [slot, change] : due)
        Push(
            slot, [change = change](TEventsPending& p) { p.Change = std::max(p.Change, change); },
            change);
}

std::set<qint64> TEventHub::ReadUserSets(TDbConnection& db, qint64 userId)
{
    ++FStatements;
    auto stmt =
        db.Prepare(IsPg(db) ? "SELECT s FROM watch_user_sets(?) AS s"
                            : "SELECT l_ztbh FROM grants WHERE l_user = ? AND l_rights <> 0");
    stmt->BindInt(1, userId);
    std::set<qint64> sets;
    while (stmt->Step())
        sets.insert(stmt->ColumnInt(0));
    return sets;
}

// Reads again the grants of users changed after `after` and tells their streams. It begins no
// transaction itself; callers run it inside their read transaction and before they advance FHead,
// or the changes in between would be skipped.
void TEventHub::GrantChanges(TDbConnection& db, qint64 after)
{
    ++FStatements;
    auto stmt =
        db.Prepare(IsPg(db) ? "SELECT l_user, l_change FROM watch_grant_changes(?)"
                            : "SELECT l_user, l_change FROM grant_changes WHERE l_change > ?");
    stmt->BindInt(1, after);
    std::vector<std::pair<qint64, qint64>> changed;
    while (stmt->Step())
        changed.emplace_back(stmt->ColumnInt(0), stmt->ColumnInt(1));
    for (const auto& [user, mark] : changed) {
        bool wanted = false;
        {
            std::lock_guard lock(FLock);
            // His own streams, and any still opening (whose read may come before this change).
            wanted = std::any_of(FSlots.begin(), FSlots.end(), [user = user](const auto& s) {
                return s->FUser == user || s->FUser == 0;
            });
        }
        // With no stream of his and none opening, the query is saved: his next stream brings its
        // own grants to Opened.
        if (!wanted)
            continue;
        std::set<qint64> sets = ReadUserSets(db, user);
        std::vector<std::shared_ptr<TEventSlot>> his;
        {
            std::lock_guard lock(FLock);
            TUserGrants& g = FGrants[user];
            // FLock was free during the query, so Opened may have stored a newer read meanwhile. A
            // stored mark of 15 is not replaced by the sets read for change 12.
            if (g.Mark <= mark) {
                g.Sets = std::move(sets);
                g.Mark = mark;
            }
            for (const auto& s : FSlots)
                if (s->FUser == user)
                    his.push_back(s);
            // His last stream may have left during the query, in which case the entry just written
            // would have no owner. It stays while some stream is still opening, as that one may
            // turn out to be his.
            if (his.empty() && std::none_of(FSlots.begin(), FSlots.end(),
                                            [](const auto& s) { return s->FUser == 0; }))
                FGrants.erase(user);
        }
        for (const auto& slot : his)
            Push(
                slot,
                [mark = mark](TEventsPending& p) {
                    p.Grants = true;
                    p.Change = std::max(p.Change, mark);
                },
                mark);
    }
}

// Each pair is an account set and a change number. With FHead at 100, notices 101 and 500 cause
// one read; if the database's head is 101, the first is passed on and the second dropped.
void TEventHub::Notices(TPxlmServer& server, std::vector<std::pair<qint64, qint64>> notices)
{
    qint64 highest = 0;
    for (const auto& n : notices)
        highest = std::max(highest, n.second);
    if (highest > FHead) {
        // Any role may notify the channel: a number is believed once the head confirms it, one
        // read for the whole batch. Whose grants changed comes with it.
        TDbConnection& db = server.Db();
        TDbTransaction tx(db, TDbTransactionMode::Read);
        ++FStatements;
        const runchanges::TChangeMarks marks = runchanges::Marks(db);
        // Still given the old head, so it covers every grant change since the last one dealt with;
        // FHead moves on below.
        GrantChanges(db, FHead);
        tx.Commit();
        const bool reset = marks.Reset > FReset;
        FHead = std::max(FHead, marks.Last);
        FReset = std::max(FReset, marks.Reset);
        if (reset)
            ChangedAll(marks.Last, true);
    }
    std::map<qint64, qint64> sets;
    for (const auto& [set, change] : notices) {
        if (change > FHead || change <= 0)
            continue; // forged
        // Set 0 stands for no particular account set, so every stream is told.
        if (set == 0)
            ChangedAll(change, false);
        else
            sets[set] = std::max(sets[set], change);
    }
    if (!sets.empty())
        ChangedSets(sets);
}

void TEventHub::Poll(TPxlmServer& server)
{
    TDbConnection& db = server.Db();
    TDbTransaction tx(db, TDbTransactionMode::Read);
    ++FStatements;
    const runchanges::TChangeMarks marks = runchanges::Marks(db);
    // A quiet database costs a single statement per poll.
    if (marks.Last <= FHead && marks.Reset <= FReset) {
        tx.Commit();
        return;
    }
    // Which of the watched account sets changed: the newest change of each, through the index
    // of account set and change number.
    std::set<qint64> watched;
    {
        std::lock_guard lock(FLock);
        for (const auto& slot : FSlots) {
            // A slot with a watch list contributes it even while opening; without one, the user's
            // grants say what to ask for. Sees still filters at delivery.
            if (slot->Watch) {
                watched.insert(slot->Watch->begin(), slot->Watch->end());
            } else if (slot->FUser) {
                const auto it = FGrants.find(slot->FUser);
                if (it != FGrants.end())
                    watched.insert(it->second.Sets.begin(), it->second.Sets.end());
            }
        }
    }
    // An opening stream without a watch list has no known sets yet, so its sets may be missing
    // from the query. In that case every stream is told.
    const bool opening = [&] {
        std::lock_guard lock(FLock);
        return std::any_of(FSlots.begin(), FSlots.end(),
                           [](const auto& s) { return !s->FUser && !s->Watch; });
    }();
    std::map<qint64, qint64> changed;
    if (!watched.empty()) {
        std::vector<QString> ids;
        for (qint64 id : watched)
            ids.push_back(QString::number(id));
        ++FStatements;
        auto stmt = db.Prepare(
            IsPg(db) ? "SELECT l_ztbh, l_change FROM watch_set_heads(CAST(? AS integer[]))"
                     : "SELECT j.value, (SELECT max(r.l_change) FROM runs r INDEXED BY "
                       "runs_ztbh_change WHERE r.l_ztbh = j.value) FROM json_each(?) j");
        stmt->BindText(1, ListValue(db, ids));
        // A set without runs gives NULL in SQLite and is skipped. A changed set is reported with
        // the overall head, not its own number: set 3 at 41 under a head of 44 is pushed as 44.
        while (stmt->Step())
            if (!stmt->IsNull(1) && stmt->ColumnInt(1) > FHead)
                changed[stmt->ColumnInt(0)] = marks.Last;
    }
    GrantChanges(db, FHead);
    tx.Commit();
    const bool reset = marks.Reset > FReset;
    FHead = marks.Last;
    FReset = marks.Reset;
    if (reset || opening)
        ChangedAll(marks.Last, reset);
    else if (!changed.empty())
        ChangedSets(changed);
}

// Finds runs that became late, or whose engine was lost, merely because time passed, which gives
// no new change number to notice. Each set is reduced to the count and the id sum of such runs:
// runs 10 and 12 give (2, 22), and when 12 drops out (1, 10) shows the difference.
void TEventHub::CheckTimed(TDbConnection& db)
{
    std::map<qint64, std::pair<qint64, qint64>> now;
    {
        TDbTransaction tx(db, TDbTransactionMode::Read);
        ++FStatements;
        auto stmt = db.Prepare(
            IsPg(db) ? "SELECT l_ztbh, l_count, l_sum FROM watch_timed()"
                     : "SELECT r.l_ztbh, COUNT(*), SUM(r.l_id) FROM runs r INDEXED BY runs_running "
                       "WHERE r.l_zt = 0 AND (EXISTS (SELECT 1 FROM engines e WHERE e.vc_name = "
                       "r.vc_engine AND e.d_lost < now_text()) OR r.d_late < now_text()) "
                       "GROUP BY r.l_ztbh");
        while (stmt->Step())
            now[stmt->ColumnInt(0)] = {stmt->ColumnInt(1), stmt->ColumnInt(2)};
        tx.Commit();
    }
    std::set<qint64> moved;
    // The first pass after a start or a time without streams only records a baseline; nothing is
    // reported as moved.
    if (FTimedKnown) {
        for (const auto& [set, sig] : now)
            if (auto it = FTimed.find(set); it == FTimed.end() || it->second != sig)
                moved.insert(set);
        // A set that had such runs and now has none is missing from `now`, so it has to be looked
        // for from the old side.
        for (const auto& [set, sig] : FTimed)
            if (!now.count(set))
                moved.insert(set);
    }
    FTimed = std::move(now);
    FTimedKnown = true;
    if (moved.empty())
        return;
    std::vector<std::shared_ptr<TEventSlot>> due;
    {
        std::lock_guard lock(FLock);
        for (const auto& slot : FSlots)
            if (std::any_of(moved.begin(), moved.end(),
                            [&](qint64 set) { return Sees(*slot, set); }))
                due.push_back(slot);
    }
    for (const auto& slot : due)
        Push(slot, [](TEventsPending& p) { p.Timed = true; });
}

void TEventHub::CheckSessions(TDbConnection& db)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<std::shared_ptr<TEventSlot>> open, expired;
    std::vector<QString> keys;
    {
        std::lock_guard lock(FLock);
        for (const auto& slot : FSlots) {
            if (!slot->FUser)
                continue;
            // Both are seconds since the epoch. A session expiring exactly now counts as expired,
            // matching the strict comparison in the query below.
            if (slot->FExpires <= now) {
                expired.push_back(slot);
            } else if (IsHex(slot->TokenKey)) {
                open.push_back(slot);
                keys.push_back(QString::fromLatin1(slot->TokenKey));
            }
        }
        // Grants kept for users whose streams are gone (read while one opened).
        for (auto it = FGrants.begin(); it != FGrants.end();)
            it = std::none_of(FSlots.begin(), FSlots.end(),
                              [&](const auto& s) { return s->FUser == it->first || !s->FUser; })
                     ? FGrants.erase(it)
                     : std::next(it);
    }
    for (const auto& slot : expired)
        Push(slot, [](TEventsPending& p) {
            p.End = true;
            p.EndMessage = QStringLiteral("登录已过期，请重新登录");
        });
    if (keys.empty())
        return;
    // Logged out, the password changed or the account disabled on any instance: one statement
    // for every stream of this process.
    std::set<QByteArray> live;
    {
        TDbTransaction tx(db, TDbTransactionMode::Read);
        ++FStatements;
        auto stmt = db.Prepare(
            std::string("SELECT s.vc_token FROM server_sessions s JOIN server_accounts a ON "
                        "a.vc_kind = s.vc_kind AND a.vc_account = s.vc_account "
                        "WHERE a.l_disabled = 0 AND s.l_expires > ? AND s.vc_token ") +
            (IsPg(db) ? "= ANY(CAST(? AS text[]))" : "IN (SELECT value FROM json_each(?))"));
        stmt->BindInt(1, now);
        stmt->BindText(2, ListValue(db, keys));
        while (stmt->Step())
            live.insert(
                QByteArray(stmt->ColumnUtf8(0).data(), qsizetype(stmt->ColumnUtf8(0).size())));
        tx.Commit();
    }
    // A key the query did not return has no valid session any more, so its stream is told to end.
    // This runs after the transaction and without FLock; `open` keeps the slots alive.
    for (const auto& slot : open)
        if (!live.count(slot->TokenKey))
            Push(slot, [](TEventsPending& p) {
                p.End = true;
                p.EndMessage = QStringLiteral("登录已注销或账号已停用，请重新登录");
            });
}

// One pass of the watcher: wait for notices or for the round's time, then do the timed checks that
// are due. Nothing but the wait happens while there are no streams. A database error is left to
// Run, which opens a new connection.
void TEventHub::Round(TPxlmServer& server, bool& listening)
{
    const auto start = TClock::now();
    if (listening) {
        // A connection opened again by a transaction of ours listens no more.
        if (server.ChangeSocket() != FSocket || Reconnects(server) != FReconnects)
            throw TDbError(QStringLiteral("变更通知的连接已重新打开"));
        // Whether the poll timed out or not is not looked at: TakeChanges is asked either way and
        // may return nothing.
        pollfd fd{FSocket, POLLIN, 0};
        ::poll(&fd, 1, int(kRound.count()));
        std::vector<std::pair<qint64, qint64>> notices;
        for (const auto& n : server.TakeChanges())
            notices.emplace_back(n.AccountSet, n.Change);
        // Without streams the notices are dropped and FHead falls behind; a later notice with a
        // higher number makes Notices read the marks and catch up.
        if (!notices.empty() && Streams())
            Notices(server, std::move(notices));
    } else {
        // Waits on the condition rather than sleeping, so Stop ends it at once.
        std::unique_lock lock(FStopLock);
        FStopped.wait_for(lock, kRound, [this] { return FStop; });
        if (FStop)
            return;
    }
    if (!Streams()) {
        // The signatures go stale while nobody is checked for, so the next stream starts from a
        // new baseline.
        FTimedKnown = false;
        return;
    }
    const auto now = TClock::now();
    if (!listening && now >= FNextPoll) {
        // Counted from the start of the round, so the time waited in it is part of the interval.
        FNextPoll = start + std::chrono::seconds(FOptions.PollSeconds);
        Poll(server);
    }
    if (now >= FNextTimed) {
        FNextTimed = now + std::chrono::seconds(FOptions.TimedSeconds);
        CheckTimed(server.Db());
    }
    if (now >= FNextSessions) {
        FNextSessions = now + std::chrono::seconds(FOptions.SessionSeconds);
        CheckSessions(server.Db());
    }
}

// The outer loop lives as long as the thread and holds one connection per turn; the inner one runs
// rounds on it until a stop or a database error.
void TEventHub::Run()
{
    bool first = true;
    for (;;) {
        {
            std::lock_guard lock(FStopLock);
            if (FStop)
                return;
        }
        try {
            std::unique_ptr<TPxlmServer> server = FOpener();
            bool listening = false;
            try {
                // A database that refuses to listen is no failure: the watcher falls back to
                // polling on the same connection.
                listening = server->ListenForChanges();
            } catch (const TDbError&) {
                listening = false;
            }
            FListening = listening;
            FSocket = listening ? server->ChangeSocket() : -1;
            FReconnects = Reconnects(*server);
            {
                TDbTransaction tx(server->Db(), TDbTransactionMode::Read);
                ++FStatements;
                // Read after listening has begun, so a change committed in between is either in
                // these marks or arrives as a notice.
                const runchanges::TChangeMarks marks = runchanges::Marks(server->Db());
                // After a break nothing tells what changed meanwhile, grants included: each
                // user's are read again and every stream fetches once.
                if (!first) {
                    std::set<qint64> users;
                    for (const auto& slot : Slots())
                        if (slot->FUser)
                            users.insert(slot->FUser);
                    for (qint64 user : users) {
                        std::set<qint64> sets = ReadUserSets(server->Db(), user);
                        std::lock_guard lock(FLock);
                        FGrants[user].Sets = std::move(sets);
                    }
                }
                tx.Commit();
                // Comes before FReset is overwritten, as a reset made during the break shows only
                // against the old value. On the first connection the marks merely become the
                // starting point.
                if (!first)
                    ChangedAll(marks.Last, marks.Reset > FReset, true);
                FHead = marks.Last;
                FReset = marks.Reset;
                first = false;
            }
            for (;;) {
                {
                    std::lock_guard lock(FStopLock);
                    if (FStop)
                        return;
                }
                Round(*server, listening);
            }
        } catch (const TDbError& e) {
            FListening = false;
            qWarning("pxlm-server: the change streams' watcher lost its database connection, "
                     "opening it again: %s",
                     qUtf8Printable(e.Message()));
            // Unwinding has already closed the old connection. The pause keeps an unreachable
            // database from being tried in a tight loop, and a stop cuts it short.
            std::unique_lock lock(FStopLock);
            FStopped.wait_for(lock, std::chrono::seconds(1), [this] { return FStop; });
        }
    }
}
