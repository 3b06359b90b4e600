#pragma once
// 重新做账 from the monitor: the runs a user picked that may be done again (failed or 疑似中断 as
// shown), asked for with PXLM_RequestRerun, and the answer told in one message box 重新做账. The
// server decides (the edit right on each run's account set, one open request per run); the list
// only leaves out what it already knows cannot be asked for.
#include <QList>
#include <QString>

namespace runrerun {

// The answer's counts, with the runs the list left out as neither failed nor 疑似中断.
struct TCounts
{
    qint64 Requested = 0; // asked now
    qint64 Already = 0;   // a request was open (asked by anybody)
    qint64 Refused = 0;   // no edit right on the account set (or no such run)
    qint64 NotFailed = 0; // neither failed nor 疑似中断
};

// Whether a run in this shown state (l_zt) may be asked for: 2 failed, 3 疑似中断.
bool MayAsk(int shownState);

// Asks for `runs` (none: nothing asked, true); false with the server's message.
bool Request(const QList<qint64>& runs, TCounts& counts, QString& message);

// The message of an answer: what was asked, and each kind of row skipped and why.
QString AnswerText(const TCounts& counts);

// The whole command: asks for `runs`, counts `skipped` (left out by the list) among those neither
// failed nor 疑似中断, and tells the answer or the failure in a box 重新做账. True when the
// server answered.
bool AskAndTell(const QList<qint64>& runs, int skipped);

} // namespace runrerun
