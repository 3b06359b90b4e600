#pragma once
// The list frame's own painting of grid cells, over what the grid drew: text with the frame's
// margins and word wrap, and check boxes in a fixed 13 x 13 box (or as wide or high as a cell
// narrower than that), greyed for rows the owner does not allow to be selected.
#include <QRect>

class TDBGridEh;
class TColumnEh;

struct TCellPaintArea
{
    QRect Rect;      // the cell rectangle, shrunk by one pixel for three-dimensional cells
    int HMargin = 2; // horizontal text margin
    int VMargin = 2; // vertical text margin
};

// The painted area and margins of a cell: three-dimensional cells shrink by 1 with a margin of 1,
// others keep a margin of 2; a flat grid has one pixel less vertically.
TCellPaintArea CellPaintArea(const QRect& cell, bool cell3D, bool flat);

// The 13 x 13 check box centred in `rect`; in a rectangle narrower (lower) than 13 pixels the box
// takes the full width (height).
QRect CheckBoxRect(const QRect& rect);

// Paints a cell of `column` over the grid's drawing, with the grid's canvas (brush, font and cell
// parameters of the cell being painted). `boxEnabled` false paints a check box disabled and
// unchecked.
void PaintListCell(TDBGridEh* grid, const QRect& cell, TColumnEh* column, bool boxEnabled);
