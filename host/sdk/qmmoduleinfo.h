#pragma once
// Module information of a window: the host registers, for each module window it shows, two texts;
// the module asks for them by its window. Text 1 is the module's name (the library the host
// loaded), text 2 the section of the host's ini file that holds the window's settings.
#include "qmhost_global.h"

#include <QString>

class QWidget;

// True and the two texts when `window` was registered; false (texts unchanged) otherwise.
QMHOST_EXPORT bool GetFormModuleInfo(QWidget* window, QString& text1, QString& text2);
// Registers (or replaces) the texts of a window; the entry goes when the window is destroyed.
QMHOST_EXPORT void RegisterFormModuleInfo(QWidget* window, const QString& text1,
                                          const QString& text2);
QMHOST_EXPORT void UnregisterFormModuleInfo(QWidget* window);
