#pragma once
// TDefaultSelFundSession: what the default-selection dialog works on. Its caller (the popup list)
// owns one, hands it to the dialog and reads it back after the dialog closed, so that two windows
// of the module never share a module code or a category mode.
#include <QString>

struct TDefaultSelFundSession
{
    // The module code of every user-default call.
    QString ModuleCode;
    // Category mode: true = an account set may sit in several categories ("账套在多个分类",
    // stored mode "1"); false = in one category at most ("账套在一个分类", stored mode "2"). The
    // dialog settles it from the stored mode when it opens and when the user switches it.
    bool MultiCategory = true;
    // The ids of the account sets checked at the last OK, comma-separated, in tree order (empty
    // after Cancel).
    QString SelectedFunds;
};
