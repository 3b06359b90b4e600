/*
 * Routes what happens on a run grid to its frame and what the feed of changes brings to the same
 * place. Events from the grid and its two viewports reach the frame's event filter, which can hand
 * them to AnswerToolTip, while FollowFeed ties a new follower's two callbacks to the frame's
 * parameter builder and apply function.
 */
#include "runframesetup.h"

#include "dbgrideh.h"
#include "runfeedfollower.h"

#include <QHelpEvent>
#include <QToolTip>

namespace runframesetup {

void WatchGrid(TDBGridEh* grid, QObject* frame)
{
    grid->installEventFilter(frame);
    grid->viewport()->installEventFilter(frame);
    grid->FrozenView()->viewport()->installEventFilter(frame);
}

bool AnswerToolTip(TDBGridEh* grid, QObject* watched, QEvent* event,
                   const std::function<QString(int recNo, int column)>& textOf)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    QTableView* view = nullptr;
    if (watched == grid->viewport())
        view = grid;
    else if (watched == grid->FrozenView()->viewport())
        view = grid->FrozenView();
    else
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    // The help position is relative to the watched viewport, so the index must come from the view
    // owning that viewport.
    const QModelIndex index = view->indexAt(help->pos());
    const QString text = index.isValid() ? textOf(index.row() + 1, index.column()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, view->viewport());
    return true;
}

TRunFeedFollower* FollowFeed(QObject* frame, const std::function<bool(QString&)>* params,
                             std::function<void(const TRunChangeBatch&)> apply)
{
    auto* follower = new TRunFeedFollower(frame);
    // The pointer is captured, not the function, so `*params` must outlive the follower's calls;
    // while it is empty the answer is false.
    follower->OnGetParams = [params](QString& p) { return *params && (*params)(p); };
    follower->OnChanges = std::move(apply);
    return follower;
}

qint64 ChangeBeforeLoad()
{
    qint64 change = -1;
    QString message;
    return TRunFeedFollower::LastChange(change, message) ? change : -1;
}

} // namespace runframesetup
