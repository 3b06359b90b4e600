#pragma once
// Which account sets a user sees, and in which tree. A user sees the account sets he holds a
// grant on (rights other than 0) and the group nodes above them; an account set whose parent he
// does not see hangs under its nearest visible ancestor (or at the top), so that the tree stays
// whole without showing what he holds no grant on. The walk up knows only the rows he may read
// (account sets with a grant, group nodes): an account set without a grant ends it at the top.
#include "dbconnection.h"

#include <QSet>
#include <QVariant>
#include <vector>

struct TAccountSetNode
{
    qint64 Id = 0;
    QString Ztlx; // "1" parent, "2" sub-account set, "3" group node
    QVariant FundCode;
    QVariant Create;      // QDate or null
    QVariant Destroy;     // QDate or null
    QVariant ProductType; // qint64 or null
    QVariant AccountDate; // text or null
    QString Name;
    qint64 Parent = 0; // the nearest visible ancestor, 0 at the top
    int Rights = 0;    // the user's rights bits, 0 for a group node seen through its members
};

namespace accountsetaccess {
// Visible account sets in tree order (depth first, a parent before its children, siblings by id).
// `types`: when not empty, only nodes of these types count (others are skipped, their children
// move up).
std::vector<TAccountSetNode> VisibleTree(TDbConnection& db, qint64 userId,
                                         const QSet<QString>& types = {});
// Ids of the account sets the user holds a grant on.
QSet<qint64> GrantedIds(TDbConnection& db, qint64 userId);
} // namespace accountsetaccess
