#pragma once
// What happened inside a run, as its detail shows it: the run's kept reports (PXLM_runsteps:
// l_seq, vc_step, d_time, l_zt) as a timeline of steps, each with its start and how long it took
// until the next report; the step a failed run stopped in is marked, and the last step of a run
// still going lasts until now. Plain text, so that the detail's copy gives what it shows. No
// widgets.
#include <QDateTime>
#include <QString>

class TRecordset;

namespace runsteptimeline {
// The timeline of `steps`; `now` is the server's clock, for a run still going.
QString Text(const TRecordset& steps, const QDateTime& now);
// The steps of a run from the server; empty with *error when they cannot be read.
QString Fetch(qint64 run, const QDateTime& now, QString* error);
} // namespace runsteptimeline
