#include "runfailurenotices.h"

bool TRunFailureNotices::TurnedFailed(qint64 run, TBefore before, bool wholeList)
{
    if (before == TBefore::HeldFailed || (wholeList && before == TBefore::NotHeld))
        return false;
    // A run started again after its failure that fails once more is the same run: told once.
    if (FTold.contains(run))
        return false;
    FTold.insert(run);
    return true;
}
