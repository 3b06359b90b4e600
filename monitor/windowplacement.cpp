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
    // maximized window keeps the place it goes back to.
    const QRect normal = maximized ? window.normalGeometry() : window.geometry();
    const QPoint frameOffset = window.geometry().topLeft() - window.pos();
    const QPoint corner = maximized ? normal.topLeft() - frameOffset : window.pos();
    QJsonObject o;
    o.insert(QStringLiteral("x"), corner.x());
    o.insert(QStringLiteral("y"), corner.y());
    o.insert(QStringLiteral("width"), normal.width());
    o.insert(QStringLiteral("height"), normal.height());
    o.insert(QStringLiteral("maximized"), maximized);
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
    window.resize(fitted.size());
    window.move(fitted.topLeft());
    if (placement.value(QStringLiteral("maximized")).toBool())
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

} // namespace windowplacement
