#pragma once
// A window's size and position as the monitor keeps them: the frame's top-left corner, the
// client size, whether it was maximized and, for a framed window, the frame's left and top edges
// (so that the client's corner can be set before the window manager frames the window again),
// as a JSON object. Read back on another desktop, the
// place is fitted to the screens there: never smaller than the window's minimum, never larger
// than the screen it lands on, and wholly on that screen, so that a window saved on a wide
// screen or on a second monitor that is gone opens where it can be reached.
#include <QJsonObject>
#include <QList>
#include <QRect>

class QWidget;

namespace windowplacement {

QJsonObject Capture(const QWidget& window);
// Puts the window where `placement` says, fitted to the screens; false (the window untouched)
// when `placement` holds no usable size.
bool Restore(QWidget& window, const QJsonObject& placement);
// The rectangle (frame position, client size) fitted to the available areas of the screens:
// size at least `minimum` and at most the chosen screen's area, position inside it. The chosen
// screen is the one that holds most of the rectangle, the first one when none does.
QRect Fit(const QRect& stored, const QSize& minimum, const QList<QRect>& screens);

} // namespace windowplacement
