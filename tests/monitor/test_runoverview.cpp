// The overview's matrix without a window: changed runs from the feed applied to their cells.
#include "runoverview.h"

#include <gtest/gtest.h>

namespace {

const QDate kBegin(2026, 6, 1);

// Runs as the feed gives them: id, account set, business date, state.
std::shared_ptr<TRecordset> Runs(std::initializer_list<std::tuple<qint64, qint64, QDate, int>> rows)
{
    TRecordsetBuilder b;
    const int id = b.AddField(QStringLiteral("l_id"), TFieldType::Integer);
    const int set = b.AddField(QStringLiteral("l_ztbh"), TFieldType::Integer);
    const int day = b.AddField(QStringLiteral("d_ywrq"), TFieldType::Date);
    const int state = b.AddField(QStringLiteral("l_zt"), TFieldType::Integer);
    for (const auto& [i, s, d, z] : rows) {
        b.AppendRow();
        b.SetInt(id, i);
        b.SetInt(set, s);
        b.SetDate(day, d);
        b.SetInt(state, z);
    }
    return b.Finish();
}

TEST(RunOverview, ChangedRunsMoveOnlyTheirOwnCellAndTheFailedCounts)
{
    TRunOverview o;
    o.Reset({4, 1}, {"D", "A"}, kBegin, kBegin.addDays(2));
    ASSERT_EQ(o.DayCount(), 3);
    // Account set 1: a run failed on the 1st; account set 4: one running on the 2nd.
    auto changed = o.Apply(*Runs({{10, 1, kBegin, 2}, {11, 4, kBegin.addDays(1), 0}}));
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(o.Cell(1, 0).State, 2);
    EXPECT_EQ(o.FailedDays(1), 1);
    EXPECT_EQ(o.FailedSets(0), 1);
    // A later run of that day succeeds: counted, the latest, no longer failed.
    o.Apply(*Runs({{12, 1, kBegin, 1}}));
    EXPECT_EQ(o.Cell(1, 0).Count, 2);
    EXPECT_EQ(o.Cell(1, 0).LatestId, 12);
    EXPECT_EQ(o.FailedDays(1), 0);
    EXPECT_EQ(o.FailedSets(0), 0);
    // The earlier run changing again leaves the cell as the latest run made it.
    changed = o.Apply(*Runs({{10, 1, kBegin, 2}}));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(o.Cell(1, 0).State, 1);
    EXPECT_EQ(o.Cell(1, 0).Count, 2);
    // The latest run itself changing is no new run.
    o.Apply(*Runs({{11, 4, kBegin.addDays(1), 2}}));
    EXPECT_EQ(o.Cell(0, 1).Count, 1);
    EXPECT_EQ(o.FailedDays(0), 1);
    // Other account sets and days outside the range are not in the matrix.
    changed = o.Apply(*Runs({{13, 7, kBegin, 2}, {14, 1, kBegin.addDays(3), 2},
                             {15, 1, kBegin.addDays(-1), 2}}));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(o.Cell(1, 2).State, TOverviewCell::NoRun);
    EXPECT_EQ(o.SetName(0), "D");
}

TEST(RunOverview, RangesOfNoDayStayEmptyAndLongOnesKeepTheirLastDays)
{
    struct TCase
    {
        QDate Begin, End;
        int Days;
        QDate First;
        bool Cut;
    };
    const QDate end = kBegin.addYears(30);
    const TCase cases[] = {
        {kBegin, kBegin.addDays(-1), 0, kBegin, false},
        {QDate(), kBegin, 0, QDate(), false},
        {kBegin, kBegin.addDays(TRunOverview::MaxDays - 1), TRunOverview::MaxDays, kBegin, false},
        {kBegin, kBegin.addDays(TRunOverview::MaxDays), TRunOverview::MaxDays, kBegin.addDays(1),
         true},
        {kBegin, end, TRunOverview::MaxDays, end.addDays(1 - TRunOverview::MaxDays), true},
    };
    for (const TCase& c : cases) {
        TRunOverview o;
        o.Reset({1}, {}, c.Begin, c.End);
        EXPECT_EQ(o.DayCount(), c.Days) << c.End.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(o.IsCut(), c.Cut) << c.End.toString(Qt::ISODate).toStdString();
        if (c.Days == 0) {
            EXPECT_TRUE(o.Apply(*Runs({{1, 1, kBegin, 2}})).empty());
            continue;
        }
        EXPECT_EQ(o.Day(0), c.First);
        EXPECT_EQ(o.Day(o.DayCount() - 1), c.End);
        EXPECT_EQ(TRunOverview::FirstShownDay(c.Begin, c.End), c.First);
        // The range's last day is in the matrix; a day before its first shown one is not.
        EXPECT_EQ(o.Apply(*Runs({{1, 1, c.End, 2}, {2, 1, c.First.addDays(-1), 2}})).size(), 1u);
        EXPECT_EQ(o.Cell(0, o.DayCount() - 1).State, 2);
        EXPECT_EQ(o.FailedDays(0), 1);
    }
}

} // namespace
