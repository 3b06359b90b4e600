#pragma once
// TDefaultSelFundStore: the default-selection dialog's OK sequence, over the dialog's tree and
// session. It stores, through the user default settings store (userdefaultstore.h):
//   1. "DefaultFund" (UserDefaultSetPub): the checked account sets, each once and no group
//      node (plus stored ones the tree does not show), sorted ascending (numerically where both ids are numbers: CompareIds,
//      accountsetids.h), in chunks of 550 with ids "1", "2", ... (without ids each chunk would
//      replace the one before, and only the last 550 would survive); nothing checked leaves the
//      stored default as it is;
//   2. each category's members (UserDefaultSetEx, key = the caption): each child's id and its
//      own children's, sorted and in chunks as above, keeping the stored members the tree does
//      not show (read under the caption the category was loaded with, so that a rename keeps
//      them); a category left without members is stored as one empty value;
//   3. "GroupOrder" (UserDefaultSetPub, id "1"), the categories' captions in tree order, joined
//      by commas; written empty once the last category has gone;
//   4. UserDefaultDel of every category not in the tree (deleted in the dialog, or renamed: the
//      old caption goes).
// Requests, and what the server keeps for each, in userdefaultstore.h.
// Every stored category is in the tree, also one that shows no account set, so that the user
// can delete what he cannot see into, and the menu offers exactly what is stored. The caller
// runs it as one transaction of the server: it stops at the first failed call, and then nothing
// of it is stored (a value cut after its first chunks would be kept for good by the next OK).
// A tree whose categories could not be read (CategoriesLoaded false) stores step 1 only: steps 2
// to 4 would delete every category of the user and overwrite their order.
#include "defaultselfundsession.h"

#include <QSet>
#include <QString>
#include <QStringList>

class TqmCheckTreeViewEx;

// The caption of the sequence's failures ("设置默认选择账套"), also when the server could not
// begin or commit its transaction; the deletion's own is "删除默认选择账套分类".
extern const QString kStoreCaption;

// The first failed call of the OK sequence, shown after the transaction.
struct TStoreFailure
{
    QString Message;
    QString Caption = kStoreCaption;
};

class TDefaultSelFundStore
{
public:
    // What the tree held when it was loaded.
    struct TLoaded
    {
        QStringList HiddenDefaults;    // stored default ids that no node took
        QSet<QString> TreeIds;         // the ids of every node
        bool HadCategories = false;    // the tree held a category
        bool CategoriesLoaded = false; // the account sets and the category order were read
    };

    TDefaultSelFundStore(const TqmCheckTreeViewEx& tree, TDefaultSelFundSession& session,
                         TLoaded loaded)
        : FTree(tree), FSession(session), FLoaded(std::move(loaded))
    {
    }

    // Runs the sequence; the session's SelectedFunds becomes the checked account sets' ids in
    // tree order, each once.
    // False with `failure` at the first failed call.
    bool Store(TStoreFailure& failure) const;

private:
    const TqmCheckTreeViewEx& FTree;
    TDefaultSelFundSession& FSession;
    TLoaded FLoaded;
};
