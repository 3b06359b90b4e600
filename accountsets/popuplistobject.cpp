#include "popuplistobject.h"

#include <QAction>
#include <QMenu>

TPopupListObject::TPopupListObject(const QString& moduleCode, const QString& settingSection,
                                   bool multiCategory)
    : FModuleCode(moduleCode), FSettingSection(settingSection), FMultiCategory(multiCategory)
{
}

// The menu owns the items; a menu that outlives this object keeps them but no longer calls us.
TPopupListObject::~TPopupListObject()
{
    for (QAction* item : std::as_const(FItems))
        if (item)
            QObject::disconnect(item, nullptr, nullptr, nullptr);
}

void TPopupListObject::AttachToMenu(QMenu* menu)
{
    if (!menu && !FMenu)
        return;
    if (menu)
        FMenu = menu;

    // Free every item, not just remove it: design-time items would otherwise linger in their
    // owner, and our own items must not be offered twice.
    const QList<QAction*> old = FMenu->actions();
    FMenu->clear();
    qDeleteAll(old);
    FItems.clear();

    // The hint (status tip) of an item is the key of its members in the settings store; "0" for
    // this first item, which has none.
    QAction* edit = new QAction(QStringLiteral("账套分类"), FMenu);
    edit->setStatusTip(QStringLiteral("0"));
    QObject::connect(edit, &QAction::triggered, edit, [this] { EditCategoriesClick(); });
    FMenu->addAction(edit);
    FItems.append(edit);
}

bool TPopupListObject::EditCategoriesClick()
{
    // The default selection dialog is not part of the module yet: nothing is edited or stored.
    return false;
}
