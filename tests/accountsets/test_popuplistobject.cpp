// The category popup list's menu handling.
#include "popuplistobject.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

TEST(TPopupListObjectTest, AttachReplacesEveryItemWithTheCategoryEntry)
{
    QWidget owner;
    QMenu menu(&owner);
    // Design-time items, owned by the window as a form's items are.
    QPointer<QAction> designed1 = new QAction(QStringLiteral("多选"), &owner);
    QPointer<QAction> designed2 = new QAction(QStringLiteral("单选"), &owner);
    menu.addAction(designed1);
    menu.addAction(designed2);

    TPopupListObject list(QStringLiteral("ckyw_1"), QString(), true);
    EXPECT_FALSE(list.NotifyOnDefault);
    list.AttachToMenu(nullptr); // nothing attached yet: nothing happens
    EXPECT_EQ(menu.actions().size(), 2);

    list.AttachToMenu(&menu);
    EXPECT_EQ(list.AttachedMenu(), &menu);
    EXPECT_TRUE(designed1.isNull());
    EXPECT_TRUE(designed2.isNull());
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* first = menu.actions().at(0);
    EXPECT_EQ(first->text(), QStringLiteral("账套分类"));
    EXPECT_EQ(first->statusTip(), QStringLiteral("0"));
    EXPECT_EQ(list.Items(), QList<QAction*>{first});

    // Refilling the attached menu frees the items made before.
    QPointer<QAction> before = first;
    list.AttachToMenu(nullptr);
    EXPECT_TRUE(before.isNull());
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("账套分类"));
}

TEST(TPopupListObjectTest, CategoryEntryWithoutTheDialogChangesNothing)
{
    QMenu menu;
    TPopupListObject list(QStringLiteral("ckyw_1"), QString(), true);
    list.NotifyOnDefault = true;
    int calls = 0;
    list.OnFundsSelected = [&calls](QString&) { ++calls; };
    list.AttachToMenu(&menu);
    menu.actions().at(0)->trigger();
    EXPECT_FALSE(list.EditCategoriesClick());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(menu.actions().size(), 1);
}

TEST(TPopupListObjectTest, MenuThatGoesFirstLeavesNothingDangling)
{
    TPopupListObject list(QStringLiteral("ckyw_1"), QString(), false);
    {
        QMenu menu;
        list.AttachToMenu(&menu);
    }
    EXPECT_EQ(list.AttachedMenu(), nullptr);
    list.AttachToMenu(nullptr); // the menu is gone: nothing to refill
}

} // namespace
