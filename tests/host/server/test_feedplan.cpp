// The plan of the feed's change query: the runs are read through the index on (account set,
// change number) for every filter, the same before and after the tables' statistics are
// gathered (administrators run ANALYZE; the server never does).
#include "serverfixture.h"
#include "servicecontext.h"

#include <QRegularExpression>

namespace {

class TFeedPlanTest : public TServerTest
{
protected:
    // The plan's text as the desktop's own connection gets it (on PostgreSQL under the policies).
    QString Plan(bool byMethod)
    {
        auto desktop = Connect(QStringLiteral("1"));
        TDbConnection& db = Pg() ? desktop->Db() : Admin();
        const std::string sql =
            (Pg() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + runservices::ChangesSql(Pg(), byMethod);
        TDbTransaction tx(db, TDbTransactionMode::Read);
        auto stmt = db.Prepare(sql);
        int next = 1;
        const std::vector<qint64> sets{1, 4, 7, 12};
        stmt->BindText(next++, Pg() ? runservices::SetArray(sets, 0, sets.size())
                                    : runservices::SetJson(sets));
        stmt->BindInt(next++, Scalar("SELECT l_last FROM run_changes") - 50);
        stmt->BindText(next++, std::string_view("2026-06-01"));
        stmt->BindText(next++, std::string_view("2026-06-30"));
        if (byMethod)
            stmt->BindInt(next++, 2);
        QStringList lines;
        const int col = Pg() ? 0 : 3; // SQLite: id, parent, unused, detail
        while (stmt->Step())
            lines << stmt->ColumnText(col);
        tx.Commit();
        if (!Pg())
            return lines.join(u'\n');
        // PostgreSQL may read the small tables one way or another, and the index by bitmap or
        // not: what counts is which indexes of the runs it reads.
        QStringList indexes;
        static const QRegularExpression index(QStringLiteral(R"(\b(runs_\w+))"));
        for (const QString& line : lines)
            for (const auto& m : index.globalMatch(line))
                if (!indexes.contains(m.captured(1)))
                    indexes << m.captured(1);
        indexes.sort();
        return indexes.join(u',');
    }
};

PXLM_BOTH_BACKENDS(TFeedPlanTest);

TEST_P(TFeedPlanTest, TheChangedRunsAreReadByAccountSetAndNumberWithOrWithoutStatistics)
{
    // A history where the business-date index looks the better choice once counted: many days,
    // and the few changes of today after the number held.
    DoubleRuns(3);
    // With and without the method filter, the one filter besides the dates in the statement.
    const bool cases[] = {false, true};
    std::vector<QString> before;
    for (const bool byMethod : cases) {
        before.push_back(Plan(byMethod));
        const QString& plan = before.back();
        if (Pg())
            EXPECT_EQ(plan.toStdString(), "runs_ztbh_change");
        else
            EXPECT_TRUE(plan.startsWith(
                "SEARCH r USING INDEX runs_ztbh_change (l_ztbh=? AND l_change>?)\n"))
                << plan.toStdString();
    }
    Admin().ExecScript("ANALYZE");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Plan(cases[i]).toStdString(), before[i].toStdString()) << "after ANALYZE";
}

} // namespace
