#include "popuplistobject.h"

#include "defaultselfunddriver.h"
#include "userdefaultstore.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

TPopupListObject::TPopupListObject(const QString& moduleCode, const QString& settingSection,
                                   bool multiCategory)
    : FSession{moduleCode, multiCategory, QString()}, FSettingSection(settingSection)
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

void TPopupListObject::AddItem(const QString& caption, const QString& hint, bool categoryItem)
{
    // "&" would make the next letter a shortcut: a caption shows as stored.
    QString text = caption;
    text.replace(u'&', QStringLiteral("&&"));
    auto* item = new QAction(text, FMenu);
    item->setStatusTip(hint);
    if (categoryItem)
        QObject::connect(item, &QAction::triggered, item, [this, item] { CategoryClick(item); });
    else
        QObject::connect(item, &QAction::triggered, item, [this] { EditCategoriesClick(); });
    FMenu->addAction(item);
    FItems.append(item);
}

void TPopupListObject::AttachToMenu(QMenu* menu)
{
    if (!menu && !FMenu)
        return;
    if (menu)
        FMenu = menu;

    // Every item goes, not just out of the menu: design-time items would otherwise linger in
    // their owner. Our own items go later: the menu is rebuilt from the click handler of one of
    // them, which is still running.
    const QList<QAction*> old = FMenu->actions();
    QList<QPointer<QAction>> ours;
    for (const QPointer<QAction>& item : std::as_const(FItems))
        if (item)
            ours.append(item);
    FItems.clear();
    for (QAction* item : old) {
        FMenu->removeAction(item);
        if (ours.contains(item)) {
            QObject::disconnect(item, nullptr, nullptr, nullptr);
            item->deleteLater();
        } else {
            delete item;
        }
    }

    AddItem(QStringLiteral("账套分类"), QStringLiteral("0"), false);

    // No ini fallback here: the menu shows what the server holds.
    const TSettingRead order =
        ReadSetting(FSession.ModuleCode, QString(kGroupOrderKey), TIniFallback::Skip);
    if (!order.Ok || order.Value.isEmpty())
        return;
    // One item per category: a blank entry names none, and a repeated one names the same key.
    for (const QString& caption : SplitCategoryOrder(order.Value))
        AddItem(caption, caption, true);
}

void TPopupListObject::CategoryClick(QAction* item)
{
    if (!item)
        return;
    const TSettingRead members = ReadMembers(FSession.ModuleCode, item->statusTip(), TIniFallback::Skip);
    ReportReadFailure(members);
    QString ids = members.Ok ? members.Value : QString();
    if (OnFundsSelected)
        OnFundsSelected(ids);
}

bool TPopupListObject::EditCategoriesClick()
{
    if (!ShowDefaultSelFund(FSession, FSettingSection))
        return false;
    if (NotifyOnDefault && OnFundsSelected) {
        QString ids = FSession.SelectedFunds;
        OnFundsSelected(ids);
    }
    AttachToMenu(nullptr);
    return true;
}
