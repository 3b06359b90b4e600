/*
 * Draws a check box from plain palette colours and passes the cells of a view on to the grid. The
 * delegate keeps nothing but its grid: it turns a model index into the record number and column
 * the grid paints by, and answers size questions from the column and the grid's row height.
 */
#include "dbgriddelegate.h"

#include "dbgrideh.h"

#include <QPainter>
#include <QPainterPath>

void DrawCheckBoxEh(QPainter* painter, const QRect& box, Qt::CheckState state, bool enabled,
                    bool flat, const QWidget* widget)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const QPalette palette = widget ? widget->palette() : QPalette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's size, so a
    // 13-pixel box needs a 12-pixel frame to stay inside itself.
    const QRect frame = box.adjusted(0, 0, -1, -1);
    painter->fillRect(box,
                      enabled ? palette.color(QPalette::Base) : palette.color(QPalette::Window));
    if (flat) {
        painter->setPen(palette.color(enabled ? QPalette::Dark : QPalette::Mid));
        painter->drawRect(frame);
    } else {
        // Sunken frame: dark on the top and left, light on the bottom and right.
        painter->setPen(palette.color(QPalette::Dark));
        painter->drawLine(frame.topLeft(), frame.topRight());
        painter->drawLine(frame.topLeft(), frame.bottomLeft());
        painter->setPen(palette.color(QPalette::Midlight));
        painter->drawLine(frame.bottomLeft(), frame.bottomRight());
        painter->drawLine(frame.topRight(), frame.bottomRight());
        // The inner shadow needs room: a box of 6 pixels has a frame of 5 and gets it, a box of 5
        // does not.
        if (frame.width() > 4 && frame.height() > 4) {
            painter->setPen(palette.color(QPalette::Shadow));
            const QRect inner = frame.adjusted(1, 1, -1, -1);
            painter->drawLine(inner.topLeft(), inner.topRight());
            painter->drawLine(inner.topLeft(), inner.bottomLeft());
        }
    }
    const QColor mark =
        enabled ? palette.color(QPalette::Text) : palette.color(QPalette::Disabled, QPalette::Text);
    // A fifth stays free on each side, so a box 13 wide leaves 7.8 for the mark.
    const QRectF area = QRectF(box).adjusted(box.width() * 0.2, box.height() * 0.2,
                                             -box.width() * 0.2, -box.height() * 0.2);
    if (state == Qt::Checked && area.width() > 1) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPainterPath tick;
        tick.moveTo(area.left(), area.top() + area.height() * 0.5);
        tick.lineTo(area.left() + area.width() * 0.4, area.bottom());
        tick.lineTo(area.right(), area.top());
        // The stroke grows with the box but not below 1.5: a width of 13 gives about 1.86, a width
        // of 10 gets the floor.
        painter->setPen(QPen(mark, std::max(1.5, box.width() / 7.0), Qt::SolidLine, Qt::FlatCap,
                             Qt::MiterJoin));
        painter->drawPath(tick);
    } else if (state == Qt::PartiallyChecked) {
        painter->fillRect(area, mark);
    }
    painter->restore();
}

TDBGridDelegateEh::TDBGridDelegateEh(TDBGridEh* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

void TDBGridDelegateEh::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // Model rows count from 0, record numbers from 1. The widget is the view being painted, as the
    // frozen view uses this delegate too.
    FGrid->PaintCell(painter, option.rect, index.row() + 1, index.column(),
                     const_cast<QWidget*>(option.widget));
}

QSize TDBGridDelegateEh::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Never measured from the data: widths are the columns', heights the grid's row height.
    TColumnEh* column = FGrid->Column(index.column());
    return {column ? column->Width() : TColumnEh::DefaultWidth, FGrid->RowHeight()};
}
