#pragma once
// TRunListQuery: the one query of the bookkeeping-run list. It turns the filters into the
// parameter string of PXLM_list, calls the service and reads the answer into a record set. The
// run list frame, `pxlm-host export` (through the window's IRunListView) and the live refresh all
// go through it, so the parameters and the reading of the answer live here alone. It needs no
// widgets: tests and programs reach it without a screen.
//
// Parameters (element names as the server reads them):
//   <Params><FundID>1,2</FundID><sBegin>yyyy-MM-dd</sBegin><sEnd>yyyy-MM-dd</sEnd>
//           <sZzfs>99|1|2</sZzfs><sZT>99|0|1|2</sZT></Params>
// PXLM_changes takes the same ones and <sSince>, the change number the caller holds.
#include "recordset.h"

#include <QDate>
#include <QString>
#include <memory>

// The filters of the run list: the filter bar's account sets (cb_ztbh), business dates
// (dtpBegin, dtpEnd), bookkeeping method (cbbzzfs) and state (cbbzt).
struct TRunListFilters
{
    QString Funds; // account-set ids, comma-separated; empty: nothing chosen, no query
    QDate Begin;
    QDate End;
    QString Method = QStringLiteral("99"); // 99 all, 1 by hand, 2 by the tool
    QString State = QStringLiteral("99");  // 99 all, 0 running, 1 succeeded, 2 failed
};

class TRunListQuery
{
public:
    // Writes the filters into `params` (a parameter string that may hold other elements, which
    // stay; empty: a new one). False, and `params` untouched, when no account set is chosen:
    // then there is no query at all.
    static bool BuildParams(const TRunListFilters& filters, QString& params);

    // Calls PXLM_list with `params` through the host's service call (BussinessMethod,
    // qmservice.h), which reads the answer's rows straight into `runs`. False with *error: the
    // server's message (possibly empty) or why the answer cannot be read; `runs` is untouched.
    static bool Fetch(const QString& params, std::shared_ptr<TRecordset>& runs, QString* error);

    // Calls PXLM_overview with the same parameters: per account set and business date the
    // latest run and the number of runs (TRunOverview reads it). False with *error as Fetch.
    static bool FetchOverview(const QString& params, std::shared_ptr<TRecordset>& cells,
                              QString* error);

    // The runs changed after change number `since` (0: the whole list) under the same
    // parameters, from PXLM_changes: a head row (no l_id; l_change the highest number, l_match 1
    // when the rows are the whole list), then one row per changed run with its l_change and
    // l_match (0: it left the filters). False with *error as Fetch.
    static bool FetchChanges(const QString& params, qint64 since,
                             std::shared_ptr<TRecordset>& changes, QString* error);
};
