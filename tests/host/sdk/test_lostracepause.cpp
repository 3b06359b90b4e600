// The pause before a transaction that lost a race is run again.
#include "lostracepause.h"

#include <gtest/gtest.h>

TEST(LostRacePause, DoublesFromAFewMillisecondsAndStaysCapped)
{
    // Attempt n waits 5–15 ms doubled n-1 times, up to 80–240 ms from the fifth attempt on,
    // however many attempts a caller makes (a plain shift would overflow after about thirty).
    for (int attempt : {1, 2, 3, 4, 5, 6, 10, 31, 64, 1000}) {
        const int doublings = std::min(attempt - 1, 4);
        for (int i = 0; i < 50; ++i) {
            const auto ms = LostRacePause(attempt).count();
            EXPECT_GE(ms, 5 << doublings) << attempt;
            EXPECT_LT(ms, 15 << doublings) << attempt;
        }
    }
}
