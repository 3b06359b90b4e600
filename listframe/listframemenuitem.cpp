/*
 * A menu entry that mirrors another action: it copies that action's look and enabled state on each
 * change and forwards its own triggering to it. Without an action it is a separator.
 */
#include "listframemenuitem.h"

TMenuItemEh::TMenuItemEh(const QString& name, QAction* action, QObject* owner)
    : QAction(owner), FAction(action)
{
    setObjectName(name);
    if (action) {
        connect(action, &QAction::changed, this, &TMenuItemEh::SyncFromAction);
        connect(this, &QAction::triggered, this, [this] {
            if (FAction && !FSyncing)
                FAction->trigger();
        });
        SyncFromAction();
    } else {
        setSeparator(true);
    }
}

void TMenuItemEh::SetItemVisible(bool value)
{
    FItemVisible = value;
    SyncFromAction();
}

void TMenuItemEh::Click()
{
    // Goes straight to the action, so this item's own triggered signal is not emitted.
    if (FAction)
        FAction->trigger();
    else
        trigger();
}

void TMenuItemEh::SyncFromAction()
{
    if (!FAction) {
        setVisible(FItemVisible);
        return;
    }
    FSyncing = true;
    setText(FAction->text());
    setIcon(FAction->icon());
    setEnabled(FAction->isEnabled());
    // An item hidden through SetItemVisible stays hidden when its action changes.
    setVisible(FAction->isVisible() && FItemVisible);
    // The shortcut shows in the menu; the action itself answers the keys.
    setShortcut(FAction->shortcut());
    setShortcutContext(Qt::WidgetShortcut);
    FSyncing = false;
}
