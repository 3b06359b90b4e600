#pragma once
// Notices of changed runs from the service provider, for lists that follow the server without
// asking it every few seconds.
//
// A provider that can listen (the server on PostgreSQL, through LISTEN) registers how; one hub
// per process listens once for every follower and passes each notice on as a signal. Where
// nothing can listen (SQLite, a provider without notices) or listening broke off, followers poll
// the highest change number instead. Everything runs on the user-interface thread.
#include "qmhost_global.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QSocketNotifier;

// The account set of a notice that runs crossed a mark of the clock (疑似中断, 超时): followers
// fetch the runs still going too.
inline constexpr qint64 kClockNotice = -1;

struct TServiceNotices
{
    // The notices tell of every change and of runs the clock moved, and what broke off in
    // between is told when they resume (the network server's stream): followers need not ask the
    // server while they come.
    bool Pushed = false;
    // Starts listening; false when this provider cannot (its clients poll).
    std::function<bool()> Listen;
    // The socket that becomes readable when notices may have come; -1 for none.
    std::function<int()> Socket;
    // The notices that came since the last call, as (account set, change number), account set 0
    // for "every run"; false with *error when the connection failed.
    std::function<bool(std::vector<std::pair<qint64, qint64>>& notices, QString& error)> Take;
    // The account sets the followers of this process show (empty: every one), for a provider
    // that can be told only of those; may be left empty.
    std::function<void(const std::vector<qint64>& accountSets)> Watch;
};
// Installs the provider's notices (the host does this with the provider); empty ones remove them.
QMHOST_EXPORT void RegisterServiceNotices(TServiceNotices notices);

// Run by the service call after every call: a call reads what the connection holds, notices
// too, which then wait in the provider without the socket telling of them.
void ServiceNoticesAfterCall();

class QMHOST_EXPORT TqmServiceNotices : public QObject
{
    Q_OBJECT
public:
    // The hub, made on first use as a child of the application object.
    static TqmServiceNotices* Instance();

    // Whether notices come. The first call (and one a minute after listening broke off) tries
    // to listen.
    bool Listening();
    // Whether they come pushed and complete (TServiceNotices::Pushed).
    bool Pushed() const;
    // A follower found a change that no notice told of: notices do not reach this connection
    // (a pooler in transaction mode hands LISTEN to a connection that is not ours). The hub
    // stops listening for good and followers poll.
    void NoticeMissed();
    // What a follower shows (its account sets; empty: it shows nothing now); the provider is told
    // the union of every follower's.
    void Watch(const QObject* follower, std::vector<qint64> accountSets);

signals:
    void changed(qint64 accountSet, qint64 change);
    // Listening broke off; followers poll from now on.
    void lost();

private:
    explicit TqmServiceNotices(QObject* parent);
    void Read();
    void Drop();
    friend void RegisterServiceNotices(TServiceNotices notices);
    friend void ServiceNoticesAfterCall();
    bool FReadQueued = false;

    QPointer<QSocketNotifier> FNotifier;
    int FSocket = -1;
    bool FGivenUp = false;
    qint64 FLastTry = 0; // ms since the epoch of the last try to listen
    std::map<const QObject*, std::vector<qint64>> FWatched;
    std::vector<qint64> FToldWatch;
};
