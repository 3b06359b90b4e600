#pragma once
// TqmCheckTreeView: the host's check tree, a tree of TqmCheckTreeNode with a check box per node.
//
// Check states: 0 none (no box), 1 unchecked, 2 checked, 3 partly checked. Every change of a
// state, by the user or by code, goes through the same path:
//   1. OnStateChanging(node, newState): the handler may replace newState (give the node's current
//      state to refuse the change); a value outside 0..3 also refuses it;
//   2. the tree stores the state;
//   3. OnStateChanged(node).
// A request for the state a node already has does nothing and raises nothing. Handlers are plain
// function members: assigning an empty function detaches one (batch changes do so, between
// BeginUpdate and EndUpdate).
//
// A click on a box and the space key cycle the box as a user expects: unchecked → checked,
// checked → unchecked, partly checked → checked. The tree does not pass states on to parents or
// children by itself: trees that want that do it in their handlers.
//
// Nodes are addressed by absolute index, the depth-first order of the whole tree (collapsed
// branches included). The order is cached and rebuilt once after the structure changes, so that
// loops over thousands of indexes stay linear.
#include "qmchecktreeviewnode.h"
#include "qmhost_global.h"

#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <functional>
#include <vector>

class QMHOST_EXPORT TqmCheckTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    using TStateChangingEvent = std::function<void(TqmCheckTreeNode* node, int& newState)>;
    using TStateChangedEvent = std::function<void(TqmCheckTreeNode* node)>;

    static constexpr int csNone = 0;
    static constexpr int csUnchecked = 1;
    static constexpr int csChecked = 2;
    static constexpr int csPartly = 3;

    explicit TqmCheckTreeView(QWidget* parent = nullptr);
    ~TqmCheckTreeView() override;

    // --- nodes
    // Creates a node (of the tree's node type, see CreateNode) as the last child of `parent`, or
    // at the top level when parent is null. The initial state is stored without events.
    TqmCheckTreeNode* AddChild(TqmCheckTreeNode* parent, const QString& caption,
                               int state = csUnchecked);
    // Removes and frees a node with its descendants.
    void DeleteNode(TqmCheckTreeNode* node);
    // Removes every node.
    void Clear();
    // Number of nodes in the whole tree.
    int Count() const;
    // Node at an absolute index; null when out of range.
    TqmCheckTreeNode* Items(int index) const;
    int TopCount() const { return topLevelItemCount(); }
    TqmCheckTreeNode* TopItem(int i) const;
    TqmCheckTreeNode* Selected() const;
    void SetSelected(TqmCheckTreeNode* node);

    // --- check states
    // State of the node at an absolute index; 0 when out of range.
    int GetCheckState(int index) const;
    // True when the node now has the state asked (or the one the changing handler chose instead);
    // false when the index is out of range, the state outside 0..3 or the change was refused.
    bool SetCheckState(int index, int state);
    int GetNodesState(const TqmCheckTreeNode* node) const;
    bool SetNodesState(TqmCheckTreeNode* node, int state);
    // The state a click gives to a box in `state` (0 stays 0).
    static int NextClickState(int state);

    // --- batch changes: painting is suspended until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // --- images of the nodes (ImageIndex / SelectedIndex point into this list)
    void SetImages(const QList<QIcon>& images);
    const QList<QIcon>& Images() const { return FImages; }
    QIcon Image(int index) const;

    TStateChangingEvent OnStateChanging;
    TStateChangedEvent OnStateChanged;

    // Absolute index of a node of this tree; -1 for null or a node of another tree.
    int IndexOfNode(const TqmCheckTreeNode* node) const;
    // Screen area of a node's box in viewport coordinates; empty when it has none or is hidden.
    QRect CheckBoxRect(const TqmCheckTreeNode* node) const;

protected:
    // Makes the node objects of this tree; descendants return their own node type.
    virtual TqmCheckTreeNode* CreateNode();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InvalidateOrder() { FOrderValid = false; }
    void EnsureOrder() const;
    TqmCheckTreeNode* BoxAt(const QPoint& pos) const;

    mutable std::vector<TqmCheckTreeNode*> FOrder;
    mutable bool FOrderValid = false;
    QList<QIcon> FImages;
    int FUpdateCount = 0;
    QPersistentModelIndex FPressedBox; // box under the mouse press, released on the same box
};
