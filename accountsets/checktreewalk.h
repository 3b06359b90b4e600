#pragma once
// WalkSubtree: every item of a subtree, parents before their children and in the tree's order,
// without recursion (a tree holds thousands of account sets, a category copies of them). The
// visitor answers void, or bool where false ends the walk early; WalkSubtree then answers false.
#include <QTreeWidgetItem>

#include <type_traits>
#include <vector>

enum class TWalkFrom { Root, Children };

template <class Item, class Visit>
bool WalkSubtree(Item* root, Visit&& visit, TWalkFrom from = TWalkFrom::Root)
{
    static_assert(std::is_base_of_v<QTreeWidgetItem, std::remove_const_t<Item>>);
    // The visitor sees every item as a tree item, const where the root is.
    using TItem = std::conditional_t<std::is_const_v<Item>, const QTreeWidgetItem, QTreeWidgetItem>;
    if (!root)
        return true;
    std::vector<TItem*> stack;
    const auto pushChildren = [&stack](TItem* item) {
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    };
    if (from == TWalkFrom::Root)
        stack.push_back(root);
    else
        pushChildren(static_cast<TItem*>(root));
    while (!stack.empty()) {
        TItem* item = stack.back();
        stack.pop_back();
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, TItem*>, bool>) {
            if (!visit(item))
                return false;
        } else {
            visit(item);
        }
        pushChildren(item);
    }
    return true;
}
