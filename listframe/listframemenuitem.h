#pragma once
// TMenuItemEh: a popup-menu item that runs an action. It shows the action's caption, image,
// shortcut and enabled state, and is shown while both the action and the item itself are
// visible, so that a list can hide an item of its menu without hiding the command.
#include <QAction>
#include <QPointer>

class TMenuItemEh : public QAction
{
    Q_OBJECT
public:
    // `action` may be none: a separator or an item with its own click handler.
    TMenuItemEh(const QString& name, QAction* action, QObject* owner);

    QAction* Action() const { return FAction.data(); }
    // The item's own visibility (the action's comes on top).
    bool ItemVisible() const { return FItemVisible; }
    void SetItemVisible(bool value);
    // Runs the item: its action, or the item's own trigger handlers without one.
    void Click();

private:
    void SyncFromAction();
    QPointer<QAction> FAction;
    bool FItemVisible = true;
    bool FSyncing = false;
};
