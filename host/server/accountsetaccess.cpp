#include "accountsetaccess.h"

#include "statementxml.h"

#include <QHash>
#include <algorithm>
#include <functional>

namespace accountsetaccess {

namespace {
QVariant TextOrNull(TDbStatement& s, int col)
{
    return s.IsNull(col) ? QVariant() : QVariant(s.ColumnText(col));
}
QVariant DateOrNull(TDbStatement& s, int col)
{
    if (s.IsNull(col))
        return {};
    const QDate d = statementxml::ParseStoredDate(s.ColumnUtf8(col));
    return d.isValid() ? QVariant(d) : QVariant();
}
} // namespace

QSet<qint64> GrantedIds(TDbConnection& db, qint64 userId)
{
    QSet<qint64> ids;
    auto stmt = db.Prepare("SELECT l_ztbh FROM grants WHERE l_user = ? AND l_rights <> 0");
    stmt->BindInt(1, userId);
    while (stmt->Step())
        ids.insert(stmt->ColumnInt(0));
    return ids;
}

std::vector<TAccountSetNode> VisibleTree(TDbConnection& db, qint64 userId,
                                         const QSet<QString>& types)
{
    auto stmt =
        db.Prepare("SELECT a.l_id, a.vc_ztlx, a.vc_fundcode, a.d_create, a.d_destory, a.l_cplx, "
                   "a.vc_accountdate, a.vc_name, a.l_sjzt, g.l_rights "
                   "FROM account_sets a LEFT JOIN grants g ON g.l_ztbh = a.l_id AND g.l_user = ? "
                   "ORDER BY a.l_id");
    stmt->BindInt(1, userId);
    std::vector<TAccountSetNode> all;
    std::vector<qint64> rawParent;
    while (stmt->Step()) {
        TAccountSetNode n;
        n.Id = stmt->ColumnInt(0);
        n.Ztlx = stmt->ColumnText(1).trimmed();
        n.FundCode = TextOrNull(*stmt, 2);
        n.Create = DateOrNull(*stmt, 3);
        n.Destroy = DateOrNull(*stmt, 4);
        n.ProductType = stmt->IsNull(5) ? QVariant() : QVariant(stmt->ColumnInt(5));
        n.AccountDate = TextOrNull(*stmt, 6);
        n.Name = stmt->ColumnText(7);
        const qint64 parent = stmt->ColumnInt(8);
        n.Rights = stmt->IsNull(9) ? 0 : int(stmt->ColumnInt(9));
        // Only what the shared server's row-level security lets the user read takes part, so
        // that both products build the same tree: account sets he holds a grant on and the
        // group nodes. A hidden account set in between is no ancestor.
        if (n.Rights == 0 && n.Ztlx != QLatin1String("3"))
            continue;
        rawParent.push_back(parent);
        all.push_back(std::move(n));
    }

    const int count = int(all.size());
    QHash<qint64, int> indexOf;
    for (int i = 0; i < count; ++i)
        indexOf.insert(all[size_t(i)].Id, i);
    auto parentIndex = [&](int i) -> int {
        const qint64 p = rawParent[size_t(i)];
        if (p == 0 || p == all[size_t(i)].Id)
            return -1;
        return indexOf.value(p, -1);
    };
    auto typeCounts = [&](int i) { return types.isEmpty() || types.contains(all[size_t(i)].Ztlx); };

    // Granted nodes are seen; a group node is seen when something below it is. Walks up are
    // bounded by the node count so that a cycle in stored parents cannot hang us.
    std::vector<char> visible(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        if (all[size_t(i)].Rights == 0 || !typeCounts(i))
            continue;
        visible[size_t(i)] = 1;
        int p = parentIndex(i);
        for (int steps = 0; p >= 0 && steps < count; ++steps, p = parentIndex(p)) {
            if (all[size_t(p)].Ztlx == QLatin1String("3") && typeCounts(p))
                visible[size_t(p)] = 1;
        }
    }

    // Nearest visible ancestor of every visible node; a cycle puts the node at the top.
    std::vector<int> effective(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        if (!visible[size_t(i)])
            continue;
        int p = parentIndex(i);
        int steps = 0;
        while (p >= 0 && !visible[size_t(p)] && steps < count) {
            p = parentIndex(p);
            ++steps;
        }
        effective[size_t(i)] = (p >= 0 && steps < count) ? p : -1;
    }

    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) {
        if (!visible[size_t(i)])
            continue;
        if (effective[size_t(i)] < 0)
            roots.push_back(i);
        else
            children[size_t(effective[size_t(i)])].push_back(i);
    }

    std::vector<TAccountSetNode> out;
    std::vector<char> emitted(size_t(count), 0);
    std::function<void(int, qint64)> place = [&](int i, qint64 parentId) {
        if (emitted[size_t(i)])
            return;
        emitted[size_t(i)] = 1;
        TAccountSetNode n = all[size_t(i)];
        n.Parent = parentId;
        out.push_back(std::move(n));
        for (int c : children[size_t(i)])
            place(c, all[size_t(i)].Id);
    };
    for (int r : roots)
        place(r, 0);
    // Nodes caught in a cycle of visible parents were never reached from the top: put them there.
    for (int i = 0; i < count; ++i)
        if (visible[size_t(i)] && !emitted[size_t(i)])
            place(i, 0);
    return out;
}

} // namespace accountsetaccess
