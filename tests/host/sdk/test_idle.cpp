// The idle updater: handlers run when the event loop runs dry, and go with their owners.
#include "qmidleupdater.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

TEST(IdleUpdater, RunNowCallsHandlersOfLivingOwners)
{
    TIdleUpdater* updater = TIdleUpdater::Instance();
    const int before = updater->HandlerCount();
    auto a = std::make_unique<QObject>();
    QObject b;
    int ranA = 0, ranB = 0;
    updater->Register(a.get(), [&] { ++ranA; });
    const int idB = updater->Register(&b, [&] { ++ranB; });
    EXPECT_EQ(updater->Register(nullptr, [] {}), 0);
    updater->RunNow();
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 1);

    a.reset();
    updater->RunNow();
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 2);
    updater->Unregister(idB);
    updater->RunNow();
    EXPECT_EQ(ranB, 2);
    EXPECT_EQ(updater->HandlerCount(), before);
}

TEST(IdleUpdater, HandlerMayUnregisterItselfAndOthers)
{
    TIdleUpdater* updater = TIdleUpdater::Instance();
    QObject owner;
    int first = 0, second = 0;
    int idSecond = 0;
    const int idFirst = updater->Register(&owner, [&] {
        ++first;
        updater->Unregister(idSecond);
    });
    idSecond = updater->Register(&owner, [&] { ++second; });
    updater->RunNow();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    updater->Unregister(&owner);
    updater->RunNow();
    EXPECT_EQ(first, 1);
    Q_UNUSED(idFirst);
}

// With the event loop running, the last change before the loop goes quiet is always seen, even
// when it comes within the throttling interval of the previous run.
TEST(IdleUpdater, EventLoopRunsHandlersAndCatchesTheLastChange)
{
    TIdleUpdater* updater = TIdleUpdater::Instance();
    QObject owner;
    QEventLoop loop; // a real one, which blocks when it runs dry (processEvents alone never does)
    int state = 0, seen = -1, runs = 0;
    updater->Register(&owner, [&] {
        seen = state;
        if (++runs == 1) // a change right after the first run, well inside the interval
            QTimer::singleShot(0, &owner, [&] { state = 5; });
        else if (seen == 5)
            loop.quit();
    });
    // Only the updater's own catch-up may wake the loop once the change is in: the bound ends a
    // loop that would otherwise block for good, and is far beyond any stall of a loaded machine.
    bool bounded = false;
    QTimer::singleShot(20000, &loop, [&] {
        bounded = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(bounded) << "the loop went quiet and nothing ran the handler after the change";
    EXPECT_EQ(seen, 5);
    EXPECT_GE(runs, 2);
}
