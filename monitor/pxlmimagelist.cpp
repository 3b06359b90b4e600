/*
 * Turns an image index into an icon, either from the application's style or painted here on a
 * transparent 16 x 16 pixmap. ImageListIcon and TreeViewIcon are two separate number ranges, so
 * the same index means different images in them: 2 is Add in one and TreeLeaf in the other.
 * Nothing is cached: each call makes its icon anew, in the style of that moment, and needs a
 * running QApplication.
 */
#include "pxlmimagelist.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace PXLMImages {
namespace {

constexpr int kSize = 16;

QIcon standard(QStyle::StandardPixmap which, int size)
{
    const QIcon icon = QApplication::style()->standardIcon(which);
    // Keep only the one size, so the tool bar never scales a larger image down unevenly.
    QIcon sized;
    sized.addPixmap(icon.pixmap(size, size));
    return sized;
}

template <typename Draw> QIcon drawn(Draw draw)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished with the pixmap before
        // the icon takes it.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    QIcon icon;
    icon.addPixmap(pixmap);
    return icon;
}

const QColor kInk(0x3b, 0x4a, 0x5c);

QIcon printIcon()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        // Half coordinates put a pen of width 1 on whole pixels: this outline fills columns 4 and
        // 11 and rows 1 and 6. On whole coordinates antialiasing would smear it over two pixels.
        p.drawRect(QRectF(4.5, 1.5, 7, 5)); // paper going in
        p.setBrush(QColor(0xb8, 0xc4, 0xd2));
        // The order matters: the body covers the lower edge of the paper going in, and the paper
        // coming out covers the body.
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5); // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4)); // paper coming out
        p.setPen(QPen(QColor(0x2e, 0x9e, 0x44), 1.5));
        p.drawPoint(QPointF(12, 8.5));
    });
}

QIcon findIcon()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(QColor(0xd8, 0xea, 0xfa));
        p.drawEllipse(QRectF(1.8, 1.8, 8.5, 8.5));
        p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
        // Starts just outside the rim of the lens, near enough for the round cap to overlap it.
        p.drawLine(QPointF(9.6, 9.6), QPointF(14, 14));
    });
}

QIcon exportIcon()
{
    return drawn([](QPainter& p) {
        const QColor green(0x1f, 0x7a, 0x45);
        p.setPen(QPen(green.darker(120), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 1.5, 9, 13)); // sheet
        p.setPen(QPen(QColor(0x9c, 0xc2, 0xa8), 1));
        // Four lines, at 4.5, 7.5, 10.5 and 13.5, starting at x = 9, where the plate drawn later
        // ends.
        for (double y = 4.5; y < 14; y += 3)
            p.drawLine(QPointF(9, y), QPointF(14, y));
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawRoundedRect(QRectF(1, 4, 8, 8), 1, 1); // the "X" plate
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 6), QPointF(7, 10));
        p.drawLine(QPointF(7, 6), QPointF(3, 10));
    });
}

QIcon editIcon()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 10, 12));
        // From here on the axes are moved and turned, so the sheet has to be drawn before. The
        // pencil is drawn upright around the origin; turned by 45 degrees its point (0, 5) lands
        // near (4.5, 11.5), at the lower left of the sheet.
        p.translate(8, 8);
        p.rotate(45);
        p.setBrush(QColor(0xf2, 0xb1, 0x34));
        p.drawRect(QRectF(-1.8, -8, 3.6, 10)); // pencil
        QPainterPath tip;
        tip.moveTo(-1.8, 2);
        tip.lineTo(1.8, 2);
        tip.lineTo(0, 5);
        tip.closeSubpath();
        p.setBrush(kInk);
        p.drawPath(tip);
    });
}

QIcon selectOptionIcon()
{
    return drawn([](QPainter& p) {
        for (int row = 0; row < 3; ++row) {
            const double y = 1.5 + row * 5;
            p.setPen(QPen(kInk, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, y, 4, 4));
            p.setPen(QPen(QColor(0x8a, 0x96, 0xa3), 1.2));
            p.drawLine(QPointF(8, y + 2), QPointF(15, y + 2));
            // The middle box stays empty. The ticks come after the box, whose white fill would
            // hide them.
            if (row != 1) {
                p.setPen(QPen(QColor(0x1c, 0x6e, 0xc9), 1.4));
                p.drawLine(QPointF(2.3, y + 2), QPointF(3.3, y + 3.2));
                p.drawLine(QPointF(3.3, y + 3.2), QPointF(5.6, y + 0.3));
            }
        }
    });
}

} // namespace

// A new image needs both a constant in the header and a case here; with the constant alone it ends
// in the default.
QIcon ImageListIcon(int index)
{
    switch (index) {
    case Print:
        return printIcon();
    case Add:
        return standard(QStyle::SP_FileIcon, kSize);
    case Edit:
        return editIcon();
    case Delete:
        return standard(QStyle::SP_TrashIcon, kSize);
    case Undo:
        return standard(QStyle::SP_ArrowBack, kSize);
    case Refresh:
        return standard(QStyle::SP_BrowserReload, kSize);
    case Close:
        return standard(QStyle::SP_DialogCloseButton, kSize);
    case Open:
        return standard(QStyle::SP_FileDialogContentsView, kSize);
    case Find:
        return findIcon();
    case Export:
        return exportIcon();
    case Verify:
        return standard(QStyle::SP_DialogApplyButton, kSize);
    case SelectOption:
        return selectOptionIcon();
    case Rerun:
        return standard(QStyle::SP_MediaPlay, kSize);
    default:
        return QIcon();
    }
}

QIcon TreeViewIcon(int index)
{
    switch (index) {
    case TreeFolder:
        return standard(QStyle::SP_DirClosedIcon, 20);
    case TreeLeaf:
        return standard(QStyle::SP_FileIcon, 20);
    case TreeLeafSelected:
        return standard(QStyle::SP_FileDialogContentsView, 20);
    default:
        return QIcon();
    }
}

} // namespace PXLMImages
