/*
 * Places a dialog by setting its top-left corner half its size back from the target's centre.
 */
#include "dialogshown.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>

void CentreShownDialog(QDialog* dialog, const QShowEvent* event)
{
    if (event->spontaneous())
        return;
    // When the dialog itself is already the active window, the primary screen serves instead.
    const QWidget* main = QApplication::activeWindow();
    if (main && main != dialog)
        dialog->move(main->frameGeometry().center() - dialog->rect().center());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}
