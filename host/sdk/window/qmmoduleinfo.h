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

// A module's window reads its settings while it is being constructed, inside the module's export,
// before the host holds the window and could register it. So the host opens this scope around the
// call of the export: a window that is not registered and asks for its texts while the scope is
// open is registered with the scope's texts then and there, and keeps them after the scope
// closes. Scopes nest; the innermost one counts.
class QMHOST_EXPORT TFormModuleInfoScope
{
public:
    TFormModuleInfoScope(const QString& text1, const QString& text2);
    ~TFormModuleInfoScope();
    TFormModuleInfoScope(const TFormModuleInfoScope&) = delete;
    TFormModuleInfoScope& operator=(const TFormModuleInfoScope&) = delete;
};
