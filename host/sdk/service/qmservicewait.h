#pragma once
// Waiting for an answer that travels: a provider whose calls take time it does not spend itself
// (the answer comes over the network) runs the transfer as a piece of work through
// WaitForService. In the window the host registers a waiter that keeps the window painting
// while the work runs on a thread of its own, shows the progress after a second and lets the
// user cancel; without one (commands, tests) the work runs in place.
#include "qmhost_global.h"

#include <QString>
#include <atomic>
#include <functional>

// What the work tells the waiter and how the waiter stops it.
struct TServiceCallProgress
{
    std::atomic<qint64> Bytes{0};       // answer bytes received so far
    std::atomic<bool> Cancelled{false}; // set by the waiter: the work stops soon and fails
    // Given by the provider before the wait when the work can block where it cannot look at
    // Cancelled (a database statement): stops that, from the waiter's thread.
    std::function<void()> Interrupt;

    // What the waiter does to stop the work.
    void Cancel()
    {
        if (!Cancelled.exchange(true) && Interrupt)
            Interrupt();
    }
};

// Runs `work` to its end (on any thread) and returns only then; it may set progress.Cancelled
// meanwhile (the user cancelled, the application is quitting).
using TServiceWaiter = std::function<void(const QString& service, const std::function<void()>& work,
                                          TServiceCallProgress& progress)>;

// Installs the waiter (the window does this once); an empty function removes it.
QMHOST_EXPORT void RegisterServiceWaiter(TServiceWaiter waiter);

// Runs `work` through the waiter when one is registered, the caller is on the application's
// thread and no other wait is going on (a call made while another waits runs in place); in place
// otherwise.
QMHOST_EXPORT void WaitForService(const QString& service, const std::function<void()>& work,
                                  TServiceCallProgress& progress);

// Whether a call waits through the waiter now (asked on the application's thread: whatever runs
// meanwhile runs inside the wait, and what can wait for it should).
QMHOST_EXPORT bool ServiceWaiting();
