#pragma once
// The monitor window's image lists: `ImageList` (16 x 16, tool bar and actions) and `ilTreeView`
// (20 x 20, navigation tree), addressed by the image indexes of the form.
//
// The images are made at run time: the platform style's standard icons where one fits, the rest
// drawn here with QPainter (our own drawings, no third-party artwork, so no licence to carry).
// An index without an image gives a null icon.
#include <QIcon>

namespace PXLMImages {
// Indexes used by the tool bar and the actions.
inline constexpr int Print = 0;
inline constexpr int Add = 2;
inline constexpr int Edit = 3;
inline constexpr int Delete = 4;
inline constexpr int Undo = 6;
inline constexpr int Refresh = 11;
inline constexpr int Close = 12;
inline constexpr int Open = 19;
inline constexpr int Find = 21;
inline constexpr int Export = 22;
inline constexpr int Verify = 25;
inline constexpr int SelectOption = 26;
inline constexpr int Rerun = 27;

// Indexes of the navigation tree's images.
inline constexpr int TreeFolder = 1;
inline constexpr int TreeLeaf = 2;
inline constexpr int TreeLeafSelected = 3;

QIcon ImageListIcon(int index);
QIcon TreeViewIcon(int index);
} // namespace PXLMImages
