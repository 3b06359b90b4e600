#pragma once
// TRunFailureNotices: which runs that turned to failed the user is told of, in the status bar and
// by a desktop notification where there is a system tray. A run is told of once, the first time a
// batch of the feed shows it failed after the list showed it in another state or not at all;
// a run that failed before the list first showed it is not news. No widgets: the decision is
// the same with and without a screen.
#include <QSet>
#include <QtGlobal>

class TRunFailureNotices
{
public:
    // How the list showed the run before the batch that shows it failed.
    enum class TBefore {
        NotHeld,   // not in the list
        Held,      // in the list, in another state
        HeldFailed // in the list, failed already
    };
    // Whether the run is to be told of now. `wholeList`: the batch is the whole list again
    // (the list's number was too old); a run it brings that the list did not hold may have
    // failed long before, and is not told of.
    bool TurnedFailed(qint64 run, TBefore before, bool wholeList);
    bool Told(qint64 run) const { return FTold.contains(run); }

private:
    QSet<qint64> FTold;
};
