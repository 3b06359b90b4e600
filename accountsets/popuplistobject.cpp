#include "popuplistobject.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

TPopupListObject::TPopupListObject(const QString& moduleCode, const QString& settingSection,
                                   bool multiCategory)
    : FModuleCode(moduleCode), FSettingSection(settingSection), FMultiCategory(multiCategory)
{
}

// The menu owns the items; a menu that outlives this object keeps them but no longer calls us.
TPopupListObject::~TPopupListObject()
{
    for (const QPointer<QAction>& item : std::as_const(FItems))
        if (item)
            QObject::disconnect(item, nullptr, nullptr, nullptr);
}

QList<QAction*> TPopupListObject::Items() const
{
    QList<QAction*> items;
    for (const QPointer<QAction>& item : FItems)
        if (item)
            items.append(item);
    return items;
}

void TPopupListObject::AttachToMenu(QMenu* menu)
{
    if (!menu && !FMenu)
        return;
    if (menu)
        FMenu = menu;

    // Free every item, not just remove it: design-time items would otherwise linger in their
    // owner. clear() deletes the items the menu owns (ours among them); the rest go here.
    QList<QPointer<QAction>> old;
    for (QAction* item : FMenu->actions())
        old.append(item);
    FMenu->clear();
    for (const QPointer<QAction>& item : std::as_const(old))
        delete item.data();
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
