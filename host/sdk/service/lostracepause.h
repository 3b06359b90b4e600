#pragma once
// The pause before a transaction that lost a race to another one is run again, for the server's
// own retries and for the service transactions of the SDK: a few milliseconds, doubling with
// each attempt up to about a quarter of a second at the most, and not in step with the other
// side.
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <thread>

// The doubling stops at the fifth attempt (5–15 ms << 4: 80–240 ms).
inline constexpr int kLostRacePauseDoublings = 4;

inline std::chrono::milliseconds LostRacePause(int attempt)
{
    const int doublings = std::clamp(attempt - 1, 0, kLostRacePauseDoublings);
    return std::chrono::milliseconds(int(QRandomGenerator::global()->bounded(5, 15)) << doublings);
}

inline void PauseAfterLostRace(int attempt)
{
    std::this_thread::sleep_for(LostRacePause(attempt));
}
