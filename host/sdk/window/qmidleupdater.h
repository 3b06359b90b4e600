#pragma once
// Runs update handlers (an action's enabled state, a caption) when the event loop runs dry,
// the way the platform refreshes actions on idle: on QAbstractEventDispatcher::aboutToBlock, at
// most once per interval (50 ms). When a run is skipped for the interval, a timer makes up for it
// so that the last state before the loop blocks is never missed.
//
// Handlers belong to an owner object and go with it. Tests call RunNow().
#include "qmhost_global.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QMHOST_EXPORT TIdleUpdater : public QObject
{
    Q_OBJECT
public:
    // The updater of the user-interface thread.
    static TIdleUpdater* Instance();

    // Registers `handler` for `owner` (not null); returns an id for Unregister.
    int Register(QObject* owner, std::function<void()> handler);
    void Unregister(int id);
    void Unregister(QObject* owner);
    int HandlerCount() const;

    // Runs every handler now, regardless of the interval.
    void RunNow();
    void SetInterval(int milliseconds);
    int Interval() const { return FInterval; }

private:
    explicit TIdleUpdater(QObject* parent = nullptr);
    void AttachDispatcher();
    void OnAboutToBlock();

    struct Entry
    {
        int id;
        QPointer<QObject> owner;
        std::function<void()> handler;
    };
    std::vector<Entry> FEntries;
    int FNextId = 1;
    int FInterval = 50;
    bool FRunning = false;
    bool FAttached = false;
    QElapsedTimer FSinceLastRun;
    QTimer FCatchUp;
};
