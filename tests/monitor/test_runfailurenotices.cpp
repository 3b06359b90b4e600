// Which failed runs the user is told of (status bar and desktop notification): once per run, and
// only for a run the list saw turn to failed. Decided without a screen.
#include "runfailurenotices.h"

#include <gtest/gtest.h>

namespace {

using TBefore = TRunFailureNotices::TBefore;

TEST(RunFailureNotices, ARunIsToldOfOnceWhenItTurnsFailedWhileTheListFollows)
{
    struct TCase
    {
        const char* name;
        TBefore before;
        bool wholeList;
        bool told;
    };
    const TCase cases[] = {
        {"running run fails", TBefore::Held, false, true},
        {"new run already failed between two fetches", TBefore::NotHeld, false, true},
        {"failed before the list showed it", TBefore::HeldFailed, false, false},
        {"whole list again: a held run turned failed", TBefore::Held, true, true},
        {"whole list again: a run the list never showed", TBefore::NotHeld, true, false},
        {"whole list again: failed already", TBefore::HeldFailed, true, false},
    };
    qint64 run = 100;
    for (const TCase& c : cases) {
        TRunFailureNotices notices;
        ++run;
        EXPECT_EQ(notices.TurnedFailed(run, c.before, c.wholeList), c.told) << c.name;
        EXPECT_EQ(notices.Told(run), c.told) << c.name;
        // The next batch shows the same failure again: not news.
        EXPECT_FALSE(notices.TurnedFailed(run, TBefore::HeldFailed, c.wholeList)) << c.name;
        // The run is started again and fails once more: told once in all, so now only when
        // it was not told before.
        EXPECT_EQ(notices.TurnedFailed(run, TBefore::Held, false), !c.told) << c.name;
        EXPECT_TRUE(notices.Told(run)) << c.name;
    }
}

TEST(RunFailureNotices, EachRunOnItsOwn)
{
    TRunFailureNotices notices;
    EXPECT_TRUE(notices.TurnedFailed(7, TBefore::Held, false));
    EXPECT_TRUE(notices.TurnedFailed(8, TBefore::Held, false));
    EXPECT_FALSE(notices.TurnedFailed(7, TBefore::Held, false));
    EXPECT_FALSE(notices.Told(9));
}

} // namespace
