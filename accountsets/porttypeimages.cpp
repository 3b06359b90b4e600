/*
 * Draws a fixed list of icons with QPainter calls and supplies the matching dialog font. Each
 * shape function paints in 16 x 16 units on the painter it is given; Draw provides that painter
 * once per pixmap size and bundles the results into one QIcon, and MakeImages combines the shapes
 * in index order. PortTypeImages builds the list on its first call and returns the same list
 * afterwards, so the GUI application must exist by then. SelectionDialogFont shares nothing with
 * the images.
 */
#include "porttypeimages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace {
// Every image is drawn on a 16 x 16 grid; the pixmap is drawn at twice the size as well so that
// screens with a higher pixel ratio get a crisp picture.
QIcon Draw(const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        // A new pixmap has undefined contents, so it is cleared before the shapes leave parts of
        // it uncovered.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Shapes keep their 16-unit coordinates at both sizes: the centre (8, 8) falls on pixel 8
        // at scale 1 and on pixel 16 at scale 2.
        p.scale(scale, scale);
        paint(p);
        // The painter has to let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor kOutline(0x4a, 0x4a, 0x4a);
const QColor kBlue(0x2f, 0x6f, 0xc4);
const QColor kBlueLight(0xd6, 0xe6, 0xfa);
const QColor kFolder(0xf2, 0xc1, 0x4e);
const QColor kFolderDark(0xc9, 0x93, 0x1c);
const QColor kGreen(0x3c, 0x9a, 0x3f);
const QColor kRed(0xd2, 0x3f, 0x31);

void Folder(QPainter& p, bool open)
{
    p.setPen(QPen(kFolderDark, 1));
    p.setBrush(kFolder.darker(108));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    if (open) {
        QPolygonF front({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}});
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

void Ledger(QPainter& p)
{
    // A bound ledger: blue cover, white page edge on the right, a label on the front.
    p.setPen(QPen(kBlue.darker(130), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 10, 13));
    // The cover spans x 2.5 to 12.5 over a page spanning 4.5 to 14.5, which leaves two units of
    // white page edge visible.
    p.setBrush(kBlue);
    p.drawRect(QRectF(2.5, 1.5, 10, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue.darker(125));
    p.drawRect(QRectF(3, 2, 1.5, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 4, 5, 2.5));
}

void Sheet(QPainter& p)
{
    // A page with a folded corner and ruled lines.
    p.setPen(QPen(kBlue.darker(115), 1));
    p.setBrush(kBlueLight);
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13.5, 5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF({{10, 1.5}, {10, 5}, {13.5, 5}}));
    p.setPen(QPen(kBlue, 1));
    for (double y : {7.5, 9.5, 11.5})
        p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
}

void Tag(QPainter& p)
{
    // A label with a hole: a category of account sets.
    p.setPen(QPen(QColor(0xb4, 0x5f, 0x06), 1));
    p.setBrush(QColor(0xf5, 0x9e, 0x2a));
    QPainterPath tag;
    tag.moveTo(1.5, 4);
    tag.lineTo(9.5, 4);
    tag.lineTo(14.5, 8);
    tag.lineTo(9.5, 12);
    tag.lineTo(1.5, 12);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(10.2, 8), 1.3, 1.3);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawLine(QPointF(3.5, 7), QPointF(7.5, 7));
    p.drawLine(QPointF(3.5, 9.2), QPointF(6.5, 9.2));
}

// Leaves a white, round-capped pen set on the painter on purpose: the caller draws the plus or the
// cross with it straight afterwards.
void Badge(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color.darker(125), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
}

void Arrow(QPainter& p, double angle)
{
    // A fat arrow pointing right, turned by `angle` degrees around the centre.
    p.save();
    p.translate(8, 8);
    // Qt's y axis points down, so positive angles turn clockwise: 90 makes the arrow point down
    // and -90 up.
    p.rotate(angle);
    p.setPen(QPen(kBlue.darker(130), 1));
    p.setBrush(kBlue);
    QPolygonF arrow(
        {{-6.5, -2.5}, {0.5, -2.5}, {0.5, -6}, {6.5, 0}, {0.5, 6}, {0.5, 2.5}, {-6.5, 2.5}});
    p.drawPolygon(arrow);
    p.restore();
}

void Pencil(QPainter& p)
{
    Tag(p);
    p.save();
    // The pencil is modelled upright with its tip at (0, 9). Turned by -45 degrees the tip moves
    // to about (6.4, 6.4), which after the shift by 9 is (15.4, 15.4), the lower right corner.
    p.translate(9, 9);
    p.rotate(-45);
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(0x3b, 0x7d, 0xd8));
    p.drawRect(QRectF(-1.5, -2, 3, 8));
    p.setBrush(QColor(0xf3, 0xd3, 0x9a));
    p.drawPolygon(QPolygonF({{-1.5, 6}, {1.5, 6}, {0, 9}}));
    p.restore();
}

void Gear(QPainter& p)
{
    p.save();
    p.translate(8, 8);
    p.setPen(QPen(QColor(0x4d, 0x55, 0x60), 1));
    p.setBrush(QColor(0x8a, 0x94, 0xa3));
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen steps of 22.5 degrees alternate between radius 7 (tooth) and 5 (gap). Step 0 runs
    // from -11.25 to 11.25 degrees and step 1 starts at 11.25, so the line joining them is a
    // radial tooth flank.
    for (int i = 0; i < teeth * 2; ++i) {
        const double r = i % 2 ? 5.0 : 7.0;
        const double a1 = (i - 0.5) * M_PI / teeth;
        const double a2 = (i + 0.5) * M_PI / teeth;
        const QPointF q1(r * std::cos(a1), r * std::sin(a1));
        const QPointF q2(r * std::cos(a2), r * std::sin(a2));
        if (i == 0)
            gear.moveTo(q1);
        else
            gear.lineTo(q1);
        gear.lineTo(q2);
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(0, 0), 2.2, 2.2);
    // With odd-even filling the inner circle becomes a hole instead of being painted over.
    gear.setFillRule(Qt::OddEvenFill);
    p.drawPath(gear);
    p.restore();
}

QList<QIcon> MakeImages()
{
    // The position in this list is the image index that callers use, so a new image belongs at the
    // end.
    QList<QIcon> images;
    images << Draw([](QPainter& p) { Folder(p, true); });
    images << Draw(Ledger);
    images << Draw(Sheet);
    images << Draw([](QPainter& p) { Folder(p, false); });
    images << Draw(Tag);
    images << Draw([](QPainter& p) {
        Badge(p, kGreen);
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    });
    images << Draw(Pencil);
    images << Draw([](QPainter& p) {
        Badge(p, kRed);
        p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
        p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
    });
    images << Draw([](QPainter& p) { Arrow(p, 90); });
    images << Draw([](QPainter& p) { Arrow(p, -90); });
    images << Draw([](QPainter& p) {
        Folder(p, false);
        // The arrow shrinks to three quarters and its centre moves from (8, 8) to (13 x 0.75, 14 x
        // 0.75) = (9.75, 10.5), over the folder's lower right part.
        p.scale(0.75, 0.75);
        p.translate(5, 6);
        Arrow(p, 0);
    });
    images << Draw(Gear);
    return images;
}
} // namespace

const QList<QIcon>& PortTypeImages()
{
    static const QList<QIcon> images = MakeImages();
    return images;
}

QFont SelectionDialogFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("SimSun")});
    font.setPixelSize(12);
    return font;
}
