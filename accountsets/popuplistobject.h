#pragma once
// TPopupListObject: turns a popup menu into a chooser of account-set categories for a window
// with an account-set combo. The window creates it, attaches it to its menu and frees it.
//
// The menu's first item, "账套分类", opens the default selection dialog (ShowDefaultSelFund);
// below it comes one item per stored category, in the stored order ("GroupOrder"). Each item's
// hint (status tip) is the key of its members in the settings store: "0" for the first item, the
// trimmed caption for a category. Picking a category hands its stored members to
// OnFundsSelected; after the dialog's OK the new default selection goes there too (when
// NotifyOnDefault), and the menu is rebuilt, so that the categories show as stored.
#include "defaultselfundsession.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QMenu;

class TPopupListObject
{
public:
    // The owner's callback: the chosen account-set ids, comma-separated (empty: none).
    using TFundsSelected = std::function<void(QString& ids)>;

    // The module code and category mode of the session that the dialogs get from this list.
    TPopupListObject(const QString& moduleCode, const QString& settingSection, bool multiCategory);
    ~TPopupListObject();
    TPopupListObject(const TPopupListObject&) = delete;
    TPopupListObject& operator=(const TPopupListObject&) = delete;

    QString ModuleCode() const { return FSession.ModuleCode; }
    QString SettingSection() const { return FSettingSection; }
    bool MultiCategory() const { return FSession.MultiCategory; }
    // What the default-selection dialog works on; after its OK, SelectedFunds holds the ids
    // checked then and MultiCategory the mode it settled.
    const TDefaultSelFundSession& Session() const { return FSession; }

    // Whether the new default selection goes to OnFundsSelected after the dialog's OK.
    bool NotifyOnDefault = false;
    TFundsSelected OnFundsSelected;

    // Fills `menu` (it becomes the attached menu); with null, refills the menu attached before
    // (nothing happens when there is none). Every item the menu held before goes, its
    // design-time items included. A failed read of the category order is shown under
    // "获取默认设置账套" and leaves the first item alone.
    void AttachToMenu(QMenu* menu);
    QMenu* AttachedMenu() const { return FMenu.data(); }
    // The items made by the last fill that still exist; item 0 is "账套分类".
    QList<QAction*> Items() const;

    // Click handler of a category item: reads the members stored under the item's hint and hands
    // them to OnFundsSelected, also when there are none or the read failed (the owner's choice is
    // then cleared).
    void CategoryClick(QAction* item);
    // Click handler of "账套分类": true when the dialog closed with OK and all was stored.
    bool EditCategoriesClick();

private:
    void AddItem(const QString& caption, const QString& hint, bool categoryItem);

    TDefaultSelFundSession FSession;
    QString FSettingSection;
    QPointer<QMenu> FMenu;
    QList<QPointer<QAction>> FItems; // owned by the menu
};
