/*
 * Paints the content of one list cell from the grid's canvas: a filled background with text, or a
 * check box. PaintListCell takes the usable area from CellPaintArea, then draws according to the
 * column type, placing check boxes with CheckBoxRect. Brush, font, text and check state must be in
 * the canvas before the call.
 */
#include "listframecellpaint.h"

#include "dbgriddelegate.h"
#include "dbgrideh.h"

#include <QPainter>

TCellPaintArea CellPaintArea(const QRect& cell, bool cell3D, bool flat)
{
    TCellPaintArea area;
    area.Rect = cell;
    if (cell3D) {
        area.Rect.adjust(1, 1, -1, -1);
        area.HMargin = 1;
    } else {
        // Text starts 2 pixels inside the cell either way: 1 of inset plus 1 of margin in 3D, or 2
        // of margin without it.
        area.HMargin = 2;
    }
    area.VMargin = area.HMargin - (flat ? 1 : 0);
    return area;
}

QRect CheckBoxRect(const QRect& rect)
{
    constexpr int size = 13;
    // In a 30 by 20 cell at the origin the box starts at (9, 4).
    QRect box(rect.left() + rect.width() / 2 - 6, rect.top() + rect.height() / 2 - 6, size, size);
    if (rect.width() < size) {
        // setLeft keeps the right edge and so changes the width; setWidth has to come after it.
        box.setLeft(rect.left());
        box.setWidth(rect.width());
    }
    if (rect.height() < size) {
        box.setTop(rect.top());
        box.setHeight(rect.height());
    }
    return box;
}

void PaintListCell(TDBGridEh* grid, const QRect& cell, TColumnEh* column, bool boxEnabled)
{
    TGridCanvasEh& canvas = grid->Canvas();
    if (!canvas.Painter || !canvas.Params || !column)
        return;
    QPainter* p = canvas.Painter;
    const TCellPaintArea area =
        CellPaintArea(cell, grid->OptionsEh().testFlag(dghData3D), grid->Flat());
    switch (column->GetColumnType()) {
    case TColumnEhType::ctCommon:
    case TColumnEhType::ctPickList:
    case TColumnEhType::ctLookup:
    case TColumnEhType::ctKeyPickList: {
        // Fills the reduced area only, which leaves the one-pixel edge of a 3D cell as it was.
        p->fillRect(area.Rect, canvas.Brush);
        p->setFont(canvas.Font);
        p->setPen(canvas.FontColor);
        const QRect textRect =
            area.Rect.adjusted(area.HMargin, area.VMargin, -area.HMargin, -area.VMargin);
        int flags = int(QtAlignmentOf(column->Alignment()));
        flags |= column->WordWrap() ? int(Qt::AlignTop | Qt::TextWordWrap)
                                    : int(Qt::AlignVCenter | Qt::TextSingleLine);
        p->drawText(textRect, flags, canvas.Params->Text);
        break;
    }
    case TColumnEhType::ctCheckboxes: {
        p->fillRect(area.Rect, canvas.Brush);
        // A disabled box is drawn unchecked, whatever state the canvas holds.
        const Qt::CheckState state = boxEnabled ? canvas.Params->CheckState : Qt::Unchecked;
        DrawCheckBoxEh(p, CheckBoxRect(area.Rect), state, boxEnabled, grid->Flat(), canvas.Widget);
        break;
    }
    case TColumnEhType::ctKeyImageList:
    case TColumnEhType::ctGraphicData:
        break; // left as the grid drew them
    }
}
