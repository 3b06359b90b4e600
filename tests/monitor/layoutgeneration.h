#pragma once
// The layout of generation `gen` in the kill trials, as monitor_layoutwriter gives it to the
// window: column i is Width(gen, i) wide and the window Height(gen) high. Generations repeat
// after kCycle; a whole layout has every column and the height of one generation.
#include <QString>

namespace layoutgeneration {

inline const QString kSection = QStringLiteral("PXLM");
constexpr int kCycle = 200;
// What each call to the server costs the writer beyond the server's own time, in ms.
constexpr int kLinkMs = 8;

inline int Width(int gen, int column)
{
    return 60 + gen % kCycle + column;
}
inline int Height(int gen)
{
    return 450 + gen % kCycle;
}

} // namespace layoutgeneration
