#pragma once
// TListFrameSelection: a list's multi-selection, kept apart from the frame so that its rules can
// be read and tested without a grid: the set of selected node ids, the anchor of Shift-clicks,
// the click rules, select-all and range selection, and pruning after a refresh.
//
// The set is a TVariantList, whose IndexOf is a hash look-up: painting a cell, toggling a row and
// pruning stay independent of the set's size. Walks over many rows read node ids by storage row
// and never move the data set's cursor, so a grid neither follows nor repaints during them.
//
// It reads the list through its keys (asked anew each time, since the owner may swap the data
// set) and asks the owner's veto (OnCanSelect) about every id it would add or keep.
#include "listframenodeidreader.h"
#include "qmvariantlist.h"

#include <functional>

class TNodeLocator;

using TCanSelectEvent = std::function<void(const QVariant& NodeID, bool& CanSelect)>;

class TListFrameSelection
{
public:
    // What a press on a data row is, once the grid has made the row current.
    enum class TClick {
        SelectColumn, // any button on the selection column: toggles the row
        CtrlLeft,     // the left button with Ctrl alone: toggles the row, which becomes the anchor
        ShiftLeft,    // the left button with Shift: the rows from the anchor to this one
        PlainLeft,    // the left button otherwise: this row alone (toggled with MultiSelectEx)
        Other,        // another button outside the selection column: unsets the anchor
    };

    // `keys` gives the list's data set and keys; `onCanSelect` is the owner's veto, read at each
    // use (an empty one allows every row).
    TListFrameSelection(std::function<TNodeKeys()> keys, const TCanSelectEvent& onCanSelect);
    ~TListFrameSelection();
    TListFrameSelection(const TListFrameSelection&) = delete;
    TListFrameSelection& operator=(const TListFrameSelection&) = delete;

    // The selected node ids in the order they were added.
    TVariantList& Items() { return FSelection; }
    const TVariantList& Items() const { return FSelection; }
    // Whether the row at a storage row of the record set is selected.
    bool IsRowSelected(int row) const;

    // The run a Shift-click ranges from: the node id of the last plain or Ctrl click, null when
    // unset. A node id rather than a row, so that a sort or a refresh between the two clicks
    // cannot make the range start at another run.
    const QVariant& AnchorNode() const { return FAnchorNode; }
    void ClearAnchor() { FAnchorNode = QVariant(); }

    // Asks the veto (true without one).
    bool CanSelect(const QVariant& nodeId) const;

    // A press on the current row; `multiSelectEx` makes a plain click toggle. True when the set
    // may have changed (the grid repaints).
    bool Click(TClick kind, bool multiSelectEx);
    // A click on the selection column's title: clears a set that has ids, else selects every row
    // the veto allows. The anchor is unset either way.
    void TitleClick();
    // Adds every row (in the record set's own order) or the record numbers low..high (in the
    // view's filter and sort order) that the veto allows.
    void SelectAll() { SelectRows(-1, -1); }
    void SelectRange(int low, int high) { SelectRows(low, high); }
    // After a refresh: drops the ids whose rows are gone or that the veto now refuses, survivors
    // in their order; the cursor ends on the last row found, as one locate after another leaves
    // it. Without an open data set or a LookField the set is cleared.
    void Prune();
    // Drops these ids (runs that left the list), the cursor unmoved.
    void Deselect(const QVariantList& nodeIds);

private:
    void SelectRows(int low, int high);
    void Toggle(const QVariant& nodeId);

    std::function<TNodeKeys()> FKeys;
    const TCanSelectEvent& FOnCanSelect;
    TVariantList FSelection;
    QVariant FAnchorNode;
};
