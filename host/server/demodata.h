#pragma once
// Demo data made by code: account sets with sub-account sets and group nodes, account-set groups,
// three users by role with different grants, bookkeeping runs over the last days in every method
// and state, and a few stored categories.
#include "dbconnection.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

struct TDemoOptions
{
    QDate Today = QDate::currentDate();
    int Days = 120;       // business dates from Today - Days + 1 to Today
    int RunCount = 20000; // about this many runs in all
    quint32 Seed = 20261222;
    // The moment of seeding: no run starts or ends after it; a run going on at that moment is
    // still running. Invalid: now when Today is the current date, the end of Today otherwise.
    // Wall-clock time, as the runs' times are stored.
    QDateTime Now;
};

namespace demodata {
// The steps of a run in their order, and for each the text a run that fails there ends with.
const QStringList& StepTexts();
const QStringList& FailureTexts();

// Replaces every row of the database with the demo data, in one transaction. The users' database
// roles (their mapping on a shared server) are kept by user code.
void Seed(TDbConnection& db, const TDemoOptions& options = {});
} // namespace demodata
