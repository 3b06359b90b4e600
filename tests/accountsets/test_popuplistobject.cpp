// The category popup list's hold on its menu: design-time items go, the items it made go when it
// refills, and a menu that goes first leaves nothing dangling. What the items do is tested
// through the monitor window (tests/monitor).
#include "accountsetsfixture.h"
#include "defaultselfundform.h"
#include "popuplistobject.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace {

using TPopupListObjectTest = TAccountSetsTest;

TEST_F(TPopupListObjectTest, AttachReplacesEveryItemAndRefillingFreesItsOwn)
{
    PutPub(QStringLiteral("GroupOrder"), QStringLiteral("A,B"), 1);
    QWidget owner;
    QMenu menu(&owner);
    // Design-time items, owned by the window as a form's items are.
    QPointer<QAction> designed1 = new QAction(QStringLiteral("多选"), &owner);
    QPointer<QAction> designed2 = new QAction(QStringLiteral("单选"), &owner);
    menu.addAction(designed1);
    menu.addAction(designed2);

    TPopupListObject list(kModule, QString(), true);
    EXPECT_EQ(list.Session().ModuleCode, kModule) << "the dialogs work on the list's module";
    EXPECT_TRUE(list.Session().MultiCategory);
    EXPECT_FALSE(list.NotifyOnDefault);
    list.AttachToMenu(nullptr); // nothing attached yet: nothing happens
    EXPECT_EQ(menu.actions().size(), 2);

    list.AttachToMenu(&menu);
    EXPECT_EQ(list.AttachedMenu(), &menu);
    EXPECT_TRUE(designed1.isNull());
    EXPECT_TRUE(designed2.isNull());
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(list.Items(), menu.actions());

    // Refilling takes the items out at once and frees them once the event loop runs again: the
    // refill runs inside the click handler of one of them.
    QList<QPointer<QAction>> before;
    for (QAction* item : menu.actions())
        before << item;
    list.AttachToMenu(nullptr);
    ASSERT_EQ(menu.actions().size(), 3);
    for (const QPointer<QAction>& item : before)
        EXPECT_FALSE(menu.actions().contains(item.data()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QAction>& item : before)
        EXPECT_TRUE(item.isNull());
}

TEST_F(TPopupListObjectTest, MenuThatGoesFirstLeavesNothingDangling)
{
    TPopupListObject list(kModule, QString(), false);
    {
        QMenu menu;
        list.AttachToMenu(&menu);
    }
    EXPECT_EQ(list.AttachedMenu(), nullptr);
    list.AttachToMenu(nullptr); // the menu is gone: nothing to refill
}

} // namespace
