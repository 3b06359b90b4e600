#pragma once
// TCheckTreeBatch: one batch change of a check tree. While it lives, both check events are
// detached and painting is suspended; when it goes, on every path out (an exception included),
// the events it found are attached again and painting resumes. Batches nest: an inner one finds
// the events already detached and leaves them so.
#include "qmchecktreeview.h"

class TCheckTreeBatch
{
public:
    enum TPaint { SuspendPaint, KeepPaint };

    explicit TCheckTreeBatch(TqmCheckTreeView* tree, TPaint paint = SuspendPaint)
        : FTree(tree), FSuspended(paint == SuspendPaint && tree)
    {
        if (!FTree)
            return;
        FChanging = std::move(FTree->OnStateChanging);
        FChanged = std::move(FTree->OnStateChanged);
        FTree->OnStateChanging = nullptr;
        FTree->OnStateChanged = nullptr;
        if (FSuspended)
            FTree->BeginUpdate();
    }
    ~TCheckTreeBatch()
    {
        if (!FTree)
            return;
        FTree->OnStateChanging = std::move(FChanging);
        FTree->OnStateChanged = std::move(FChanged);
        if (FSuspended)
            FTree->EndUpdate();
    }
    TCheckTreeBatch(const TCheckTreeBatch&) = delete;
    TCheckTreeBatch& operator=(const TCheckTreeBatch&) = delete;

private:
    TqmCheckTreeView* FTree;
    bool FSuspended;
    TqmCheckTreeView::TStateChangingEvent FChanging;
    TqmCheckTreeView::TStateChangedEvent FChanged;
};
