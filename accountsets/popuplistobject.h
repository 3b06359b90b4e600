#pragma once
// TPopupListObject: turns a popup menu into a chooser of account-set categories for a window
// with an account-set combo. The window creates it, attaches it to its menu and frees it.
//
// This version builds the menu's first item, "账套分类", and keeps the settings the owner gives
// (module code, setting section, category mode, NotifyOnDefault, OnFundsSelected). The stored
// categories below that item, and the default selection dialog behind it, join once the user
// default settings store and the dialog exist: until then the menu holds the first item only
// (what it shows for a user without stored categories) and the item opens nothing.
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QMenu;

class TPopupListObject
{
public:
    // The owner's callback: the chosen account-set ids, comma-separated.
    using TFundsSelected = std::function<void(QString& ids)>;

    TPopupListObject(const QString& moduleCode, const QString& settingSection, bool multiCategory);
    ~TPopupListObject();
    TPopupListObject(const TPopupListObject&) = delete;
    TPopupListObject& operator=(const TPopupListObject&) = delete;

    QString ModuleCode() const { return FModuleCode; }
    QString SettingSection() const { return FSettingSection; }
    bool MultiCategory() const { return FMultiCategory; }

    // Whether the new default selection goes to OnFundsSelected after the dialog's OK.
    bool NotifyOnDefault = false;
    TFundsSelected OnFundsSelected;

    // Fills `menu` (it becomes the attached menu); with null, refills the menu attached before
    // (nothing happens when there is none). Every item the menu held before is freed, its
    // design-time items included.
    void AttachToMenu(QMenu* menu);
    QMenu* AttachedMenu() const { return FMenu.data(); }
    // The items made by the last fill that still exist; item 0 is "账套分类".
    QList<QAction*> Items() const;

    // Click handler of "账套分类": true when the dialog closed with OK and all was stored.
    bool EditCategoriesClick();

private:
    QString FModuleCode;
    QString FSettingSection;
    bool FMultiCategory;
    QPointer<QMenu> FMenu;
    QList<QPointer<QAction>> FItems; // owned by the menu
};
