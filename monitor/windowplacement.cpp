#include "windowplacement.h"

#include <QGuiApplication>
#include <QJsonValue>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace windowplacement {

namespace {

// Sizes beyond any screen are no sizes a user made: the value is not ours or is damaged.
constexpr int kMaxExtent = 100000;
// A frame's edge wider than this is no window manager's frame.
constexpr int kMaxFrameEdge = 500;

bool ReadInt(const QJsonObject& o, const char* name, int& out, int low, int high)
{
    const QJsonValue v = o.value(QLatin1StringView(name));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= low && d <= high)) // also false for NaN
        return false;
    out = int(d);
    return true;
}

} // namespace

QJsonObject Capture(const QWidget& window)
{
    const bool maximized = window.isMaximized();
    // The frame's corner (what move() takes) and the client's size (what resize() takes); a
    // maximized window keeps the place it goes back to. The frame's left and top edges are kept
    // beside them: the window is placed again before the window manager has framed it, when only
    // the client's corner can be set, and that corner is the frame's plus these edges. A window
    // without a frame keeps none, as layouts kept before had none.
    const QRect normal = maximized ? window.normalGeometry() : window.geometry();
    const QPoint frameOffset = window.geometry().topLeft() - window.pos();
    const QPoint corner = normal.topLeft() - frameOffset;
    QJsonObject o;
    o.insert(QStringLiteral("x"), corner.x());
    o.insert(QStringLiteral("y"), corner.y());
    o.insert(QStringLiteral("width"), normal.width());
    o.insert(QStringLiteral("height"), normal.height());
    o.insert(QStringLiteral("maximized"), maximized);
    if (!frameOffset.isNull()) {
        o.insert(QStringLiteral("frameLeft"), frameOffset.x());
        o.insert(QStringLiteral("frameTop"), frameOffset.y());
    }
    return o;
}

QRect Fit(const QRect& stored, const QSize& minimum, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return stored;
    QRect area = screens.first();
    qint64 best = 0;
    for (const QRect& s : screens) {
        const QRect common = s.intersected(stored);
        const qint64 size = qint64(common.width()) * common.height();
        if (size > best) {
            best = size;
            area = s;
        }
    }
    const int width = std::min(std::max(stored.width(), minimum.width()), area.width());
    const int height = std::min(std::max(stored.height(), minimum.height()), area.height());
    const int x = std::clamp(stored.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(stored.y(), area.top(), area.top() + area.height() - height);
    return QRect(x, y, width, height);
}

bool Restore(QWidget& window, const QJsonObject& placement)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (!ReadInt(placement, "width", width, 1, kMaxExtent) ||
        !ReadInt(placement, "height", height, 1, kMaxExtent))
        return false;
    const bool placed = ReadInt(placement, "x", x, -kMaxExtent, kMaxExtent) &&
                        ReadInt(placement, "y", y, -kMaxExtent, kMaxExtent);
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    // Without a position the window keeps its own and only takes the size.
    const QRect fitted = Fit(QRect(placed ? QPoint(x, y) : window.pos(), QSize(width, height)),
                             window.minimumSize(), screens);
    // Layouts kept before the frame's edges were stored read as a frame without edges.
    int frameLeft = 0, frameTop = 0;
    if (!ReadInt(placement, "frameLeft", frameLeft, 0, kMaxFrameEdge) ||
        !ReadInt(placement, "frameTop", frameTop, 0, kMaxFrameEdge))
        frameLeft = frameTop = 0;
    if (placed && window.testAttribute(Qt::WA_WState_Created) &&
               window.geometry().topLeft() == window.pos()) {
        // Created but not yet framed (the host's window is placed from its form's show, before
        // it is mapped): only the client's rectangle can be set, which the window system keeps
        // where it is asked (static gravity), and the frame then wraps it where it was.
        window.setGeometry(QRect(fitted.topLeft() + QPoint(frameLeft, frameTop), fitted.size()));
    } else {
        // Not yet created, or already framed: move() places the frame's corner.
        window.resize(fitted.size());
        window.move(fitted.topLeft());
    }
    if (placement.value(QStringLiteral("maximized")).toBool())
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

} // namespace windowplacement
