#pragma once
// The painting pieces of TDBGridEh: the delegate that hands every data cell to the grid's own
// painting (cell parameters, default drawing, the draw-column-cell event), and the check-box
// routine that the grid and the frames share.
#include "platform_global.h"

#include <QStyledItemDelegate>

class TDBGridEh;

// Paints a check box filling `box` (any size), in the given state; a disabled box is greyed,
// a flat box has no sunken frame.
PXLM_PLATFORM_EXPORT void DrawCheckBoxEh(QPainter* painter, const QRect& box, Qt::CheckState state,
                                         bool enabled, bool flat, const QWidget* widget);

class PXLM_PLATFORM_EXPORT TDBGridDelegateEh : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TDBGridDelegateEh(TDBGridEh* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TDBGridEh* FGrid;
};
