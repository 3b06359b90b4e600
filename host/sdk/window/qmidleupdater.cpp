/*
 * Holds a list of handlers and calls them when the event dispatcher signals aboutToBlock. Register
 * hooks up that signal when it can, OnAboutToBlock chooses between running now and arming the
 * catch-up timer, and RunNow walks the entries. FRunning keeps runs from nesting, and
 * FSinceLastRun, restarted by each run, spaces them.
 */
#include "qmidleupdater.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>

TIdleUpdater* TIdleUpdater::Instance()
{
    static TIdleUpdater* updater = new TIdleUpdater;
    return updater;
}

TIdleUpdater::TIdleUpdater(QObject* parent) : QObject(parent)
{
    FCatchUp.setSingleShot(true);
    // The timer only wakes the loop; the run happens on the next aboutToBlock.
    connect(&FCatchUp, &QTimer::timeout, this, [] {});
}

// Without an application or dispatcher this returns with FAttached still false, so the next
// Register tries again.
void TIdleUpdater::AttachDispatcher()
{
    if (FAttached)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (thread() != app->thread())
        moveToThread(app->thread());
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher)
        return;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &TIdleUpdater::OnAboutToBlock);
    FAttached = true;
}

int TIdleUpdater::Register(QObject* owner, std::function<void()> handler)
{
    if (!owner || !handler)
        return 0;
    AttachDispatcher();
    const int id = FNextId++;
    FEntries.push_back({id, owner, std::move(handler)});
    // This connection outlives an explicit Unregister; ids are not reused, so the late call then
    // finds nothing to erase.
    connect(owner, &QObject::destroyed, this, [this, id] { Unregister(id); });
    return id;
}

void TIdleUpdater::Unregister(int id)
{
    std::erase_if(FEntries, [id](const Entry& e) { return e.id == id; });
}

void TIdleUpdater::Unregister(QObject* owner)
{
    std::erase_if(FEntries, [owner](const Entry& e) { return e.owner == owner; });
}

int TIdleUpdater::HandlerCount() const
{
    return int(FEntries.size());
}

void TIdleUpdater::SetInterval(int milliseconds)
{
    // With 0 the elapsed time is never below the interval, so no idle run is put off.
    FInterval = std::max(0, milliseconds);
}

void TIdleUpdater::RunNow()
{
    if (FRunning)
        return; // a handler that spins an event loop must not re-enter
    FRunning = true;
    FSinceLastRun.start();
    // Handlers may register or unregister others; walk a snapshot of the ids.
    std::vector<int> ids;
    ids.reserve(FEntries.size());
    for (const Entry& e : FEntries)
        ids.push_back(e.id);
    for (int id : ids) {
        const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                     [id](const Entry& e) { return e.id == id; });
        // An earlier handler of this run may have removed the entry; one registered during the run
        // waits for the next.
        if (it == FEntries.end() || !it->owner)
            continue;
        const std::function<void()> handler = it->handler; // survives its own unregistering
        handler();
    }
    FRunning = false;
}

void TIdleUpdater::OnAboutToBlock()
{
    if (FEntries.empty() || FRunning)
        return;
    if (FSinceLastRun.isValid() && FSinceLastRun.elapsed() < FInterval) {
        // With an interval of 50 and 20 ms elapsed the timer gets 31 ms, landing just past the
        // interval. A timer already active is left alone, so frequent wake-ups cannot keep
        // postponing it.
        if (!FCatchUp.isActive())
            FCatchUp.start(int(FInterval - FSinceLastRun.elapsed()) + 1);
        return;
    }
    RunNow();
}
