#pragma once
// The default-selection dialog's driver: ShowDefaultSelFund, the one way the popup list opens
// the dialog (defaultselfundform.h), and the loading of the dialog's tree.
//
// What OK stores: the dialog's OK button (BitBtn1, "确定") only accepts it; nothing is sent
// while it is open. After OK, ShowDefaultSelFund runs TDefaultSelFundStore over the tree as the
// user left it, in one transaction of the server (ServiceTransaction, qmservice.h), handing it
// what the tree was loaded with: the stored default ids that no node showed, the ids of every
// node, whether a category was there, and whether the categories could be read. The store's
// header (defaultselfundstore.h) says what is stored, in which order, and under which keys. The
// first failed call's message is shown once the transaction is over, under that step's caption,
// so that a run that is repeated after losing a race with another desktop shows nothing.
#include "defaultselfundsession.h"

#include <QString>

class TqmCheckTreeViewEx;

// Opens the default-selection dialog filled from the server with the stored default checked
// and, after OK, stores it (above). True only after OK with everything stored; the session's
// SelectedFunds then holds the checked ids (empty after Cancel), its MultiCategory the mode the
// dialog settled. `settingSection`: the section of the parent/child check options; empty hides
// them. When the account sets or the category order could not be read, the user is told so as
// the dialog opens, and OK stores the default selection only.
bool ShowDefaultSelFund(TDefaultSelFundSession& session, const QString& settingSection);

// Fills `tree` from "Account_List_Valuate" (its parameters from qmCommon's
// "CurrentModuleInfo") and arranges it under the session's stored categories in its mode, every
// account set unchecked and the first one selected. Failures are shown under "获取账套信息".
// True when the account sets and the category order were read; otherwise the tree lacks the
// stored categories, and storing it would delete them all.
bool LoadDefaultSelFundTree(TqmCheckTreeViewEx& tree, const TDefaultSelFundSession& session);
