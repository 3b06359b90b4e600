#pragma once
// The window's waiter for answers that travel (qmservicewait.h): while a call's answer comes,
// the window keeps painting and its input is held back; after a moment a progress dialog says
// how much has come and lets the user cancel. When the application quits meanwhile (the last
// window closed), the call is cancelled at once, so that closing never waits for an answer.
#include "qmhost_global.h"

// The dialog's object name, for tests and automation.
inline constexpr const char* kServiceWaitDialogName = "qmServiceWaitDialog";

// Registers the waiter; the dialog shows once a call has waited `showAfterMs`.
QMHOST_EXPORT void InstallServiceWaitDialog(int showAfterMs = 1000);
