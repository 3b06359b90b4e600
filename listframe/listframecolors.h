#pragma once
// The list frame's row colours, in one place. The values are the ones the lists have always
// shown; the comments give them as the colour constants they were first written as, whose bytes
// run blue, green, red ($F6E8DF is the light blue #DFE8F6 on screen).
#include <QColor>

namespace ListFrameColors {
// Background of a row that is not highlighted and has an odd record number ($FFFFFF).
inline constexpr QColor RowBackground{0xFF, 0xFF, 0xFF};
// Background of a highlighted row: the selected rows in multi-select mode, the grid's current
// row otherwise ($F6E8DF).
inline constexpr QColor HighlightBackground{0xDF, 0xE8, 0xF6};
// Background of a row with an even record number ($F0FFF5).
inline constexpr QColor EvenRowBackground{0xF5, 0xFF, 0xF0};
// Text of a row ($000000).
inline constexpr QColor RowText{0x00, 0x00, 0x00};
// Text of a row with a pending change in verify mode ($0000FF).
inline constexpr QColor PendingChangeText{0xFF, 0x00, 0x00};
} // namespace ListFrameColors
