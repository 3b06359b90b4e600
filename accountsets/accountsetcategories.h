#pragma once
// Arranging the account-set tree under the user's categories, in the two category modes:
// - many categories: a category holds copies of its account sets (without their children), and
//   the full hierarchy follows the categories;
// - one category: each account set is moved, with its subtree, into the first category that
//   lists it.
// The category order comes from "GroupOrder" and each category's members from the store, with
// their ini fallbacks (userdefaultstore.h). Member ids are compared as integers with the
// account sets' L_ID; an id that matches nothing is ignored.
//
// Members are looked up through an index from id to records or nodes, built once per call, so
// that the work grows with members plus account sets, not with their product; the resulting order
// of nodes is that of trying every member against every record in order.
#include "qmchecktreeviewex.h"

#include <QString>
#include <QStringList>
#include <memory>

class ITreeData;

// Reads the category order (with its ini fallback) and splits it into captions (SplitCategoryOrder:
// no blank and no repeated caption); a failed read is reported under "获取默认设置账套" (a warning)
// and gives no captions, and `ok` (when given) tells the two "no captions" apart.
QStringList ReadCategoryOrder(const QString& module, bool* ok = nullptr);

// Every caption of the order becomes a category node, also one that holds nothing the tree shows
// (stored empty, or only ids of account sets the user has no grant for): the user can still see,
// rename, fill or delete it. Each category node remembers the caption it was loaded under
// (TqmPortNode::StoredCaption).

// Many-categories mode: appends one category per caption of the order at the top level (type 7,
// id -1, without a box), each holding a copy of every top-level record and every direct child of
// one whose L_ID is among the category's members, for each member in stored order. A member
// list that cannot be read is reported under "获取默认设置账套" (a warning) and gives an empty
// category. Expands the whole tree. The tree may hold nodes already; call AppendHierarchy
// afterwards for the full hierarchy.
// False when the category order or a category's members could not be read: the tree then lacks
// stored categories or members, and whoever stores the tree must not take that for what the user
// keeps.
bool BuildCategoryCopies(TqmCheckTreeViewEx* tree, const std::shared_ptr<ITreeData>& root,
                         const QString& module);

// One-category mode, on a tree that holds the hierarchy (LoadHierarchy): dissolves the existing
// categories (their children go to the end of the top level), puts one unchecked category per
// caption of the order ahead of everything, in stored order, and moves into each, for each member
// in stored order, the first top-level account-set node with that id (so an id listed in two
// categories ends in the first). A member list that cannot be read is reported under
// "获取默认设置账套" (a warning) and gives an empty category. Expands the whole tree.
// False when the category order or a category's members could not be read (as
// BuildCategoryCopies).
bool GroupIntoCategories(TqmCheckTreeViewEx* tree, const QString& module);
