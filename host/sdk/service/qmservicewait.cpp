/*
 * Keeps the one registered waiter and a count of running waits, which decide whether work goes
 * through the waiter or runs directly.
 */
#include "qmservicewait.h"

#include <QCoreApplication>
#include <QThread>

namespace {
TServiceWaiter& Waiter()
{
    static TServiceWaiter w;
    return w;
}
int g_waiting = 0;
} // namespace

void RegisterServiceWaiter(TServiceWaiter waiter)
{
    Waiter() = std::move(waiter);
}

void WaitForService(const QString& service, const std::function<void()>& work,
                    TServiceCallProgress& progress)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!Waiter() || g_waiting > 0 || !app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    ++g_waiting;
    // Lowers the count even if the waiter throws; left at 1, it would make every later call run in
    // place.
    struct TDone
    {
        ~TDone() { --g_waiting; }
    } done;
    Waiter()(service, work, progress);
}

bool ServiceWaiting()
{
    return g_waiting > 0;
}
