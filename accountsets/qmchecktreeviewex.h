#pragma once
// TqmCheckTreeViewEx: the account-set check tree. Its nodes are TqmPortNode; it remembers the
// captions of categories that had no members when it was loaded, and keeps alive the record
// hierarchies its nodes were built from (TqmPortNode::Source points into them).
#include "qmchecktreeview.h"
#include "qmportnode.h"

#include <QStringList>
#include <memory>
#include <vector>

class ITreeData;

class TqmCheckTreeViewEx : public TqmCheckTreeView
{
    Q_OBJECT
public:
    explicit TqmCheckTreeViewEx(QWidget* parent = nullptr);
    ~TqmCheckTreeViewEx() override;

    // Captions of stored categories that the tree does not show. The default-selection dialog
    // shows every stored category, also an empty one, so its loading leaves this list empty; the
    // caption checks below still count these captions as taken.
    QStringList EmptyCategories;
    // Whether the caption is one of EmptyCategories, letter case ignored.
    bool IsEmptyCategory(const QString& caption) const;
    // Whether a category may not take this caption: another top-level category (not `except`)
    // or one of EmptyCategories has it, or it is the key of the default selection or of the
    // category order, under which a category's members would overwrite those values.
    bool CategoryCaptionTaken(const QString& caption, Qt::CaseSensitivity cs,
                              const QTreeWidgetItem* except = nullptr) const;

    // Nodes as account-set nodes (null when out of range).
    TqmPortNode* PortItems(int index) const { return AsPortNode(Items(index)); }
    TqmPortNode* PortTopItem(int i) const { return AsPortNode(TopItem(i)); }

    // Keeps a hierarchy alive for the nodes built from it; ReleaseSources drops them all (after
    // the nodes built from them are gone).
    void HoldSource(std::shared_ptr<ITreeData> root);
    void ReleaseSources();

protected:
    TqmCheckTreeNode* CreateNode() override;

private:
    std::vector<std::shared_ptr<ITreeData>> FSources;
};

// Gives every top-level category the state of its members: walking its descendants depth first
// (each before its children), the first one with a box sets the state and the first one that
// differs afterwards (a node without a box included) makes it partly checked (3); without any
// boxed descendant it is unchecked (1). The states are set through the tree, so attached state
// events see them.
void UpdateCategoryStates(TqmCheckTreeViewEx* tree);
// The common state of `category`'s descendants (csPartly when they differ, csUnchecked when it
// has none), with `changing` counted as `changingState`: the tree gives a node its new state
// only after the changing handler, which already needs the category's.
int CategoryState(const QTreeWidgetItem* category, const TqmCheckTreeNode* changing = nullptr,
                  int changingState = 0);
