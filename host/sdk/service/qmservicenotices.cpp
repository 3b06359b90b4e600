#include "qmservicenotices.h"

#include "qmservicewait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <algorithm>

namespace {
TServiceNotices& notices()
{
    static TServiceNotices n;
    return n;
}
QPointer<TqmServiceNotices>& hub()
{
    static QPointer<TqmServiceNotices> h;
    return h;
}
constexpr qint64 kRetryMs = 60 * 1000;
} // namespace

void RegisterServiceNotices(TServiceNotices n)
{
    if (hub())
        hub()->Drop();
    notices() = std::move(n);
    if (hub()) {
        // A new provider: whether it listens is asked afresh, and what is watched told.
        hub()->FGivenUp = false;
        hub()->FLastTry = 0;
        if (notices().Watch && !hub()->FToldWatch.empty())
            notices().Watch(hub()->FToldWatch);
    }
}

void ServiceNoticesAfterCall()
{
    TqmServiceNotices* h = hub();
    if (!h || !h->FNotifier)
        return;
    if (!ServiceWaiting())
        h->FNotifier->setEnabled(true);
    if (h->FReadQueued)
        return;
    h->FReadQueued = true;
    QMetaObject::invokeMethod(h, &TqmServiceNotices::Read, Qt::QueuedConnection);
}

TqmServiceNotices::TqmServiceNotices(QObject* parent) : QObject(parent) {}

TqmServiceNotices* TqmServiceNotices::Instance()
{
    if (!hub())
        hub() = new TqmServiceNotices(QCoreApplication::instance());
    return hub();
}

bool TqmServiceNotices::Listening()
{
    if (FNotifier)
        return true;
    const TServiceNotices& n = notices();
    if (FGivenUp || !n.Listen || !n.Socket || !n.Take)
        return false;
    // The connection is the waiting call's now; asked again once it is free.
    if (ServiceWaiting())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (FLastTry != 0 && now - FLastTry < kRetryMs)
        return false;
    FLastTry = now;
    if (!n.Listen())
        return false;
    FSocket = n.Socket();
    if (FSocket < 0)
        return false;
    FNotifier = new QSocketNotifier(qintptr(FSocket), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TqmServiceNotices::Read);
    return true;
}

bool TqmServiceNotices::Pushed() const
{
    return FNotifier && notices().Pushed;
}

void TqmServiceNotices::Watch(const QObject* follower, std::vector<qint64> accountSets)
{
    if (accountSets.empty())
        FWatched.erase(follower);
    else
        FWatched[follower] = std::move(accountSets);
    std::vector<qint64> all;
    for (const auto& [who, sets] : FWatched)
        all.insert(all.end(), sets.begin(), sets.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all == FToldWatch)
        return;
    FToldWatch = all;
    if (notices().Watch)
        notices().Watch(all);
}

void TqmServiceNotices::NoticeMissed()
{
    // Only RegisterServiceNotices clears this. Followers hear lost() only if the hub was listening
    // until now.
    FGivenUp = true;
    if (FNotifier) {
        Drop();
        emit lost();
    }
}

void TqmServiceNotices::Read()
{
    FReadQueued = false;
    if (!FNotifier)
        return;
    if (ServiceWaiting()) {
        // The connection is busy with the call that waits, and its socket is readable for as long
        // as the answer comes: quiet until the call ends (ServiceNoticesAfterCall reads then).
        FNotifier->setEnabled(false);
        return;
    }
    const TServiceNotices& n = notices();
    std::vector<std::pair<qint64, qint64>> got;
    QString error;
    // A connection opened again after it was lost has another socket and listens no more.
    if (!n.Take || !n.Socket || n.Socket() != FSocket || !n.Take(got, error)) {
        Drop();
        emit lost();
        return;
    }
    for (const auto& [accountSet, change] : got)
        emit changed(accountSet, change);
}

void TqmServiceNotices::Drop()
{
    delete FNotifier;
    FNotifier = nullptr;
    FSocket = -1;
}
