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

    // Captions of the categories that had no members at load; they are not shown, yet they stay
    // stored (the dialogs keep them among the kept keys and in the category order).
    QStringList EmptyCategories;
    // Whether the caption is one of EmptyCategories, letter case ignored.
    bool IsEmptyCategory(const QString& caption) const;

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
