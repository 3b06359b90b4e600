#pragma once
// What the run list and the overview set up alike on their grid and their feed of changes: the
// grid's key presses and the tool tips of both its views go to the frame, and a follower of the
// feed asks the frame for its filters and hands it the changed runs.
#include <QString>
#include <functional>

class QEvent;
class QObject;
class TDBGridEh;
class TRunFeedFollower;
struct TRunChangeBatch;

namespace runframesetup {

// The grid's key presses and the events of both its viewports (the frozen columns have a view
// of their own) go to `frame`'s event filter.
void WatchGrid(TDBGridEh* grid, QObject* frame);

// Answers a tool-tip event on either viewport of `grid` with textOf(record number, grid column)
// of the cell under the mouse; an empty text hides the tip. False when `event` is no tool tip
// on them.
bool AnswerToolTip(TDBGridEh* grid, QObject* watched, QEvent* event,
                   const std::function<QString(int recNo, int column)>& textOf);

// A follower owned by `frame`: it asks the frame's parameter builder `params` (read at every
// fetch, so it may be set later) for the filters and hands every batch to `apply`.
TRunFeedFollower* FollowFeed(QObject* frame, const std::function<bool(QString&)>* params,
                             std::function<void(const TRunChangeBatch&)> apply);

// The change number a list holds once it is loaded, read before the list itself so that a change
// between the two is fetched again; -1 when it cannot be read (the follower then reads the
// whole list once).
qint64 ChangeBeforeLoad();

} // namespace runframesetup
