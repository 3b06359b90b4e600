#pragma once
// Qt's own texts (the file, print and page-setup dialogs, message-box buttons, the calendar's
// month and day names) in Chinese, whatever the system's locale: the users read Chinese and the
// rest of the window is Chinese.
#include "qmhost_global.h"

#include <QString>

// Makes Chinese (China) the default locale and installs Qt's Chinese translations once per
// application. True when the translations were found (Debian: qt6-translations-l10n); the
// locale is set either way.
QMHOST_EXPORT bool qmUseChineseForQt();
