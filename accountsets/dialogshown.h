#pragma once
// What the selection kit's dialogs do when they are shown, kept in one place: the first show
// centres the dialog on the main window (its owner is the application, so Qt would not), and the
// dialog's static OnShown hook, when set, runs once the modal event loop is running, so that a
// test or a script can act inside the modal call.
#include <QShowEvent>
#include <QTimer>

class QDialog;

// Centres `dialog` on the active main window, or on the primary screen when there is none; a
// show that the window system sends (a restore from minimised) leaves it where it is.
void CentreShownDialog(QDialog* dialog, const QShowEvent* event);

// Called from TDialog::showEvent after QDialog::showEvent.
template <class TDialog>
void DialogShown(TDialog* dialog, const QShowEvent* event)
{
    CentreShownDialog(dialog, event);
    if (TDialog::OnShown)
        QTimer::singleShot(0, dialog, [dialog] {
            // A copy: the hook may replace itself while it runs.
            if (const auto hook = TDialog::OnShown)
                hook(*dialog);
        });
}
