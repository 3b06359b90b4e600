// Keyboard: copying a cell with Ctrl+C and Ctrl+Shift+C, and the z-order override that gives
// the front frame's shortcuts priority in its window.
#include "baselistframe.h"

#include <QClipboard>
#include <QGuiApplication>

void TBaseListFrame::DBGridEh1KeyDown(TDBGridEh* Sender, int& Key, TShiftState Shift)
{
    // The key goes on to the grid, except plain Ctrl+C: the grid's view would copy the cell's
    // shown text over the field's display text (and something for "_Select", which copies
    // nothing), and the grid has nothing else to do with it.
    if (!Sender || Key != Qt::Key_C || !Shift.testFlag(ssCtrl))
        return;
    if (Shift.testFlag(ssShift)) {
        // The text as the column shows it: the caption for a key/caption column.
        if (const TColumnEh* column = Sender->SelectedColumn())
            QGuiApplication::clipboard()->setText(column->DisplayText());
        return;
    }
    const TField field = Sender->SelectedField();
    if (field.IsValid())
        QGuiApplication::clipboard()->setText(field.DisplayText());
    Key = 0;
}

void TBaseListFrame::SetZOrder(bool TopMost)
{
    if (TopMost)
        raise();
    else
        lower();
    if (!TopMost)
        return;
    if (isVisible() && isEnabled() && DBGridEh1->focusPolicy() != Qt::NoFocus)
        DBGridEh1->setFocus(Qt::OtherFocusReason);
    // One frame's commands answer the window's keys: this one's, wherever the focus is; the
    // others' only wait until they come to the front, so that no key is ambiguous.
    QWidget* form = window();
    if (!form || form == this)
        return;
    const QList<TBaseListFrame*> frames = form->findChildren<TBaseListFrame*>();
    for (TBaseListFrame* frame : frames) {
        if (frame->window() != form)
            continue;
        const Qt::ShortcutContext context = frame == this ? Qt::WindowShortcut : Qt::WidgetShortcut;
        for (QAction* action : frame->FActions)
            action->setShortcutContext(context);
    }
}
