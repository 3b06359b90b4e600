// Column visibility through the popup menu's "显示" submenu: the menu path operation, the
// separator rules, the check items and their tags, the last visible column, and switching the
// option off and on again. The menu is popped up as a user does, with a right click on the grid.
#include "listframe2fixture.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {

// The direct child item of a menu whose caption is `text`; none when there is none.
QAction* Child(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Right-clicks a data cell (the context-menu event a right click gives); `act` runs while the
// menu is open, then the menu closes.
void WithPopup(TListOwner& o, const std::function<void(QMenu*)>& act)
{
    const QModelIndex index = o.Grid()->GridModel()->index(0, 1);
    const QPoint at = o.Grid()->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, o.Grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(o.Grid()->viewport(), &event);
    ASSERT_TRUE(o.frame.PopupMenu1->isVisible());
    act(o.frame.PopupMenu1);
    o.frame.PopupMenu1->close();
}

TEST(MenuPath, FindsAndCreatesNestedItemsIgnoringCaseAndAcceleratorMarks)
{
    QMenu menu;
    menu.addAction("&Print");
    int clicked = 0;
    auto onClick = [&](QAction*) { ++clicked; };
    EXPECT_EQ(TBaseListFrame::MenuPathItem(nullptr, "a", true, onClick), nullptr);
    EXPECT_EQ(TBaseListFrame::MenuPathItem(&menu, "   ", true, onClick), nullptr);
    EXPECT_EQ(TBaseListFrame::MenuPathItem(&menu, "显示|x", false, onClick), nullptr);
    EXPECT_EQ(menu.actions().size(), 1);

    QAction* print = TBaseListFrame::MenuPathItem(&menu, " print ", false, onClick);
    ASSERT_EQ(print, menu.actions().value(0));
    QAction* leaf = TBaseListFrame::MenuPathItem(&menu, "显示|金额|本币", true, onClick);
    ASSERT_NE(leaf, nullptr);
    QAction* show = Child(&menu, "显示");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(show->menu(), nullptr);
    QAction* amount = Child(show->menu(), "金额");
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(amount->menu(), nullptr);
    EXPECT_EQ(Child(amount->menu(), "本币"), leaf);
    EXPECT_EQ(TBaseListFrame::MenuPathItem(&menu, "显示|金额|本币", true, onClick), leaf);
    EXPECT_EQ(TBaseListFrame::MenuPathItem(&menu, "显示|&金额|本币", false, onClick), leaf);
    leaf->trigger();
    EXPECT_EQ(clicked, 1); // one handler, not one per call
}

TEST(ColumnVisibility, PopupOffersEveryColumnWithItsStateAndKeepsTheOldHandler)
{
    TListOwner o;
    o.Load(ListRows(3));
    int oldHandlerCalls = 0;
    o.frame.PopupMenu1OnPopup = [&](QObject* sender) {
        EXPECT_EQ(sender, o.frame.PopupMenu1);
        ++oldHandlerCalls;
    };
    o.frame.FindColumn("D_YWRQ", false)->SetVisible(false);
    o.frame.FindColumn("VC_NAME", false)->Title()->SetCaption("名称|全称");
    o.frame.SetColVisibility(true);
    o.Show();
    WithPopup(o, [&](QMenu* menu) {
        QAction* show = Child(menu, "显示");
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isVisible());
        const QList<QAction*> items = menu->actions();
        const qsizetype at = items.indexOf(show);
        ASSERT_GT(at, 0);
        EXPECT_TRUE(items[at - 1]->isSeparator());
        QMenu* sub = show->menu();
        ASSERT_NE(sub, nullptr);
        QStringList captions;
        for (QAction* a : sub->actions())
            captions << a->text();
        EXPECT_EQ(captions, QStringList({"编号", "名称", "做账方式", "业务日期", "开始执行时间"}));
        QAction* date = Child(sub, "业务日期");
        EXPECT_EQ(date->data().toInt(), 3);
        EXPECT_FALSE(date->isChecked());
        EXPECT_TRUE(Child(sub, "编号")->isChecked());
        // "|" in a title nests a submenu.
        QAction* nested = Child(Child(sub, "名称")->menu(), "全称");
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->data().toInt(), 1);
    });
    EXPECT_EQ(oldHandlerCalls, 1);

    // A click shows or hides its column.
    QAction* date = Child(Child(o.frame.PopupMenu1, "显示")->menu(), "业务日期");
    date->trigger();
    EXPECT_TRUE(o.frame.FindColumn("D_YWRQ", false)->Visible());
    date->trigger();
    EXPECT_FALSE(o.frame.FindColumn("D_YWRQ", false)->Visible());
    EXPECT_FALSE(date->isChecked());
}

TEST(ColumnVisibility, TheLastVisibleColumnCannotBeHidden)
{
    TListOwner o;
    o.Load(ListRows(3));
    for (const char* f : {"L_ID", "L_ZZFS", "D_YWRQ", "D_KSZXRQ"})
        o.frame.FindColumn(f, false)->SetVisible(false);
    o.frame.SetColVisibility(true);
    o.Show();
    WithPopup(o, [](QMenu*) {});
    QAction* name = Child(Child(o.frame.PopupMenu1, "显示")->menu(), "名称");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isChecked());
    name->trigger();
    EXPECT_TRUE(o.frame.FindColumn("VC_NAME", false)->Visible());
    EXPECT_TRUE(name->isChecked());
}

TEST(ColumnVisibility, OffHidesTheSubmenuAndItsSeparatorOnShowsThemAgain)
{
    TListOwner o;
    o.Load(ListRows(3));
    int oldHandlerCalls = 0;
    o.frame.PopupMenu1OnPopup = [&](QObject*) { ++oldHandlerCalls; };
    o.frame.SetColVisibility(true);
    o.Show();
    WithPopup(o, [](QMenu*) {});
    QAction* show = Child(o.frame.PopupMenu1, "显示");
    ASSERT_NE(show, nullptr);
    const qsizetype items = o.frame.PopupMenu1->actions().size();
    QAction* separator =
        o.frame.PopupMenu1->actions().value(o.frame.PopupMenu1->actions().indexOf(show) - 1);

    o.frame.SetColVisibility(false);
    EXPECT_FALSE(show->isVisible());
    EXPECT_FALSE(separator->isVisible());
    WithPopup(o, [](QMenu*) {});
    EXPECT_FALSE(show->isVisible());
    EXPECT_EQ(oldHandlerCalls, 2); // the saved handler is the menu's own again

    o.frame.SetColVisibility(true);
    WithPopup(o, [](QMenu*) {});
    EXPECT_TRUE(show->isVisible());
    EXPECT_TRUE(separator->isVisible());
    EXPECT_EQ(o.frame.PopupMenu1->actions().size(), items); // nothing added twice
    EXPECT_EQ(oldHandlerCalls, 3);
}

} // namespace
