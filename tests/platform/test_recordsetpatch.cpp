// Record set patches: rows updated from another record set, added and removed in place, the view
// kept in its sort, and steps that turn the old view into the new one.
#include "recordset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

struct TRun
{
    qint64 Id;
    qint64 State;
    const char16_t* Step;
};

std::shared_ptr<TRecordset> Runs(const std::vector<TRun>& runs, bool withChange = false)
{
    TRecordsetBuilder b;
    const int id = b.AddField("l_id", TFieldType::Integer);
    const int state = b.AddField("l_zt", TFieldType::Integer);
    const int step = b.AddField("vc_zxbz", TFieldType::String);
    const int change = withChange ? b.AddField("l_change", TFieldType::Integer) : -1;
    for (const TRun& r : runs) {
        b.AppendRow();
        b.SetInt(id, r.Id);
        b.SetInt(state, r.State);
        if (r.Step)
            b.SetText(step, QStringView(r.Step));
        if (change >= 0)
            b.SetInt(change, 100 + r.Id);
    }
    return b.Finish();
}

// Ids in view order.
std::vector<qint64> ViewIds(const TRecordset& rs)
{
    std::vector<qint64> ids;
    for (int p = 1; p <= rs.RecordCount(); ++p)
        ids.push_back(rs.IntAt(rs.RowAt(p), 0));
    return ids;
}

// The view of a fresh record set holding the same rows, with the same sort.
std::vector<qint64> FreshViewIds(const TRecordset& rs)
{
    std::vector<TRun> runs;
    std::vector<QString> steps;
    for (int r = 0; r < rs.StorageRowCount(); ++r)
        steps.push_back(rs.TextAt(r, 2));
    for (int r = 0; r < rs.StorageRowCount(); ++r)
        runs.push_back({rs.IntAt(r, 0), rs.IntAt(r, 1),
                        rs.IsNullAt(r, 2) ? nullptr
                                          : reinterpret_cast<const char16_t*>(steps[size_t(r)].utf16())});
    auto fresh = Runs(runs);
    EXPECT_TRUE(fresh->SetSort(rs.Sort()));
    return ViewIds(*fresh);
}

struct TPatchCase
{
    const char* name;
    const char* sort;
    std::vector<TRun> updates; // matched by id
    std::vector<TRun> appends;
    std::vector<qint64> removes;
    qint64 current; // id of the current run before the patch
    qint64 currentAfter;
};

class TRecordsetPatchTest : public testing::TestWithParam<TPatchCase>
{
};

TEST_P(TRecordsetPatchTest, ViewMatchesAFreshSortTheStepsReplayAndTheCursorStaysOnItsRun)
{
    const TPatchCase& c = GetParam();
    auto rs = Runs({{1, 1, u"完成"},
                    {2, 0, u"生成凭证"},
                    {3, 2, u"取数失败"},
                    {4, 0, u"校验"},
                    {5, 1, u"完成"},
                    {6, 0, nullptr}});
    ASSERT_TRUE(rs->SetSort(QString::fromLatin1(c.sort)));
    const std::vector<qint64> before = ViewIds(*rs);
    const std::vector<int> idCol{0};
    auto rowOf = [&](qint64 id) {
        const std::vector<int> rows = rs->FindRows(idCol, {QVariant(id)}, false);
        return rows.empty() ? -1 : rows.front();
    };
    ASSERT_TRUE(rs->MoveToRow(rowOf(c.current)));

    std::vector<TRun> sourceRuns = c.updates;
    sourceRuns.insert(sourceRuns.end(), c.appends.begin(), c.appends.end());
    auto source = Runs(sourceRuns, true);
    TRecordsetPatch patch;
    patch.Source = source.get();
    for (size_t i = 0; i < c.updates.size(); ++i)
        patch.Updates.emplace_back(rowOf(c.updates[i].Id), int(i));
    for (size_t i = 0; i < c.appends.size(); ++i)
        patch.Appends.push_back(int(c.updates.size() + i));
    for (qint64 id : c.removes)
        patch.Removes.push_back(rowOf(id));
    const TRecordsetPatchResult result = rs->Patch(patch);

    EXPECT_FALSE(result.Rebuilt);
    EXPECT_EQ(ViewIds(*rs), FreshViewIds(*rs)) << c.name;
    // The steps replayed on the ids as they were shown give the ids as they are shown.
    std::vector<qint64> replay = before;
    std::map<int, qint64> newAt; // final position -> id
    const std::vector<qint64> after = ViewIds(*rs);
    for (const TViewStep& s : result.Steps) {
        if (s.Insert) {
            ASSERT_LE(s.Position, int(replay.size()) + 1);
            replay.insert(replay.begin() + (s.Position - 1), after[size_t(s.Position) - 1]);
        } else {
            ASSERT_LE(s.Position, int(replay.size()));
            replay.erase(replay.begin() + (s.Position - 1));
        }
    }
    EXPECT_EQ(replay, after) << c.name;
    // Updated cells, the source's extra field ignored, removed runs gone.
    for (const TRun& u : c.updates) {
        const int row = rowOf(u.Id);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rs->IntAt(row, 1), u.State);
        EXPECT_EQ(rs->TextAt(row, 2), QString::fromUtf16(u.Step));
    }
    for (qint64 id : c.removes)
        EXPECT_EQ(rowOf(id), -1);
    EXPECT_EQ(rs->FieldCount(), 3);
    EXPECT_EQ(rs->IntAt(rs->CurrentRow(), 0), c.currentAfter) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patches, TRecordsetPatchTest,
    testing::Values(
        TPatchCase{"UnsortedUpdateAppendRemove", "", {{2, 1, u"完成"}}, {{7, 0, u"开始"}}, {3, 5}, 4, 4},
        TPatchCase{"SortedByStateRowsMove",
                   "l_zt DESC, vc_zxbz",
                   {{2, 2, u"生成凭证失败"}, {4, 1, u"完成"}},
                   {{7, 0, u"开始"}, {8, 2, u"甲"}},
                   {1},
                   2,
                   2},
        TPatchCase{"SortedByStepCurrentRemovedKeepsItsPosition",
                   "vc_zxbz",
                   {{6, 0, u"中途"}},
                   {},
                   {4},
                   4,
                   // by step 6 (null), 3, 1, 5, 4, 2: run 4 was 5th, and the 5th is now run 2
                   2},
        TPatchCase{"UpdateOnlyCellsNoMoveWhenTheSortFieldKeepsItsValue",
                   "l_id DESC",
                   {{3, 1, u"完成"}, {5, 1, u"完成"}},
                   {},
                   {},
                   3,
                   3}),
    [](const testing::TestParamInfo<TPatchCase>& info) { return std::string(info.param.name); });

TEST(RecordsetPatch, CellsOnlyKeepTheKeyIndexAndAddedRowsAreFoundThroughIt)
{
    auto rs = Runs({{1, 1, u"完成"}, {2, 0, u"校验"}});
    const TRecordsetLocator locator(*rs, {0}, false);
    const QVariant two(qint64(2));
    ASSERT_EQ(locator.Locate(&two, 1), 2);
    auto source = Runs({{2, 1, u"完成"}, {9, 0, u"开始"}}, true);
    TRecordsetPatch patch;
    patch.Source = source.get();
    patch.Updates = {{1, 0}};
    patch.Appends = {1};
    rs->Patch(patch);
    const QVariant nine(qint64(9));
    EXPECT_EQ(locator.Locate(&nine, 1), 3);
    EXPECT_EQ(locator.Locate(&two, 1), 2);
    EXPECT_EQ(rs->IntAt(1, 1), 1);
}

// Storage in the order the rows came in (state, then id): added rows go where that order puts
// them, in storage and in an unsorted view, and break the ties of a sorted view as a fresh load
// in that order would.
TEST(RecordsetPatch, AddedRowsGoWhereTheStorageOrderPutsThem)
{
    for (const char* sort : {"", "vc_zxbz DESC"}) {
        SCOPED_TRACE(sort);
        auto rs = Runs({{1, 0, u"甲"}, {4, 0, u"乙"}, {2, 1, u"甲"}, {5, 1, u"乙"}, {3, 2, u"甲"}});
        ASSERT_TRUE(rs->SetSort(QString::fromLatin1(sort)));
        const TRecordsetLocator locator(*rs, {0}, false);
        const QVariant five(qint64(5));
        ASSERT_TRUE(rs->MoveToRow(rs->RowAt(locator.Locate(&five, 1))));
        const std::vector<qint64> before = ViewIds(*rs);
        // 9 and 6 go inside (before and after equal states), 8 at the end; 4 goes.
        auto source = Runs({{9, 1, u"甲"}, {8, 3, u"乙"}, {6, 0, nullptr}}, true);
        TRecordsetPatch patch;
        patch.Source = source.get();
        patch.Appends = {0, 1, 2};
        patch.Removes = {1};
        patch.StorageOrder = {1, 0};
        const TRecordsetPatchResult result = rs->Patch(patch);

        std::vector<qint64> storage;
        for (int r = 0; r < rs->StorageRowCount(); ++r)
            storage.push_back(rs->IntAt(r, 0));
        EXPECT_EQ(storage, (std::vector<qint64>{1, 6, 2, 5, 9, 3, 8}));
        // The cells went with their rows, the null one too.
        EXPECT_TRUE(rs->IsNullAt(1, 2));
        QStringList steps;
        for (int r = 0; r < rs->StorageRowCount(); ++r)
            steps << (rs->IsNullAt(r, 2) ? QStringLiteral("-") : rs->TextAt(r, 2));
        EXPECT_EQ(steps.join(u','), QStringLiteral("甲,-,甲,乙,甲,甲,乙"));
        EXPECT_EQ(ViewIds(*rs), FreshViewIds(*rs));
        std::vector<qint64> replay = before;
        const std::vector<qint64> after = ViewIds(*rs);
        for (const TViewStep& step : result.Steps) {
            if (step.Insert)
                replay.insert(replay.begin() + (step.Position - 1), after[size_t(step.Position) - 1]);
            else
                replay.erase(replay.begin() + (step.Position - 1));
        }
        EXPECT_EQ(replay, after);
        EXPECT_EQ(rs->IntAt(rs->CurrentRow(), 0), 5);
        // Rows as numbered before, after the patch: 1 stays, 4 went, 5 moved up by one (4
        // gone, 6 before it), 3 by two (9 before it too).
        EXPECT_EQ(result.NewRow(0), 0);
        EXPECT_EQ(result.NewRow(1), -1);
        EXPECT_EQ(result.NewRow(3), 3);
        EXPECT_EQ(result.NewRow(4), 5);
        for (qint64 id : {1, 6, 2, 5, 9, 3, 8}) {
            const QVariant key(id);
            EXPECT_EQ(rs->IntAt(rs->RowAt(locator.Locate(&key, 1)), 0), id);
        }
    }
}

// Rows added after every kept row, given out of the storage's order (a batch of changes comes in
// the order of its change numbers): they take that order among themselves, so that the next
// batch finds them by halving, and a key index made before still finds each.
TEST(RecordsetPatch, RowsAddedAfterTheKeptOnesTakeTheStorageOrderAmongThemselves)
{
    auto rs = Runs({{1, 0, u"甲"}, {2, 1, u"甲"}});
    const TRecordsetLocator locator(*rs, {0}, false);
    auto source = Runs({{9, 3, u"乙"}, {7, 3, u"甲"}, {8, 3, nullptr}}, true);
    TRecordsetPatch patch;
    patch.Source = source.get();
    patch.Appends = {0, 1, 2};
    patch.StorageOrder = {1, 0};
    rs->Patch(patch);
    std::vector<qint64> storage;
    QStringList steps;
    for (int r = 0; r < rs->StorageRowCount(); ++r) {
        storage.push_back(rs->IntAt(r, 0));
        steps << (rs->IsNullAt(r, 2) ? QStringLiteral("-") : rs->TextAt(r, 2));
    }
    EXPECT_EQ(storage, (std::vector<qint64>{1, 2, 7, 8, 9}));
    EXPECT_EQ(steps.join(u','), QStringLiteral("甲,甲,甲,-,乙"));
    EXPECT_EQ(ViewIds(*rs), FreshViewIds(*rs));
    for (qint64 id : {1, 2, 7, 8, 9}) {
        const QVariant key(id);
        EXPECT_EQ(rs->IntAt(rs->RowAt(locator.Locate(&key, 1)), 0), id);
    }
}

TEST(RecordsetPatch, AFilteredViewIsBuiltAgain)
{
    auto rs = Runs({{1, 1, u"完成"}, {2, 0, u"校验"}, {3, 0, u"取数"}});
    ASSERT_TRUE(rs->SetFilter(QStringLiteral("l_zt = 0")));
    auto source = Runs({{2, 1, u"完成"}}, true);
    TRecordsetPatch patch;
    patch.Source = source.get();
    patch.Updates = {{1, 0}};
    const TRecordsetPatchResult result = rs->Patch(patch);
    EXPECT_TRUE(result.Rebuilt);
    EXPECT_EQ(ViewIds(*rs), std::vector<qint64>{3});
}

TEST(RecordsetPatch, AddedFieldStartsNullAndTakesIntegers)
{
    auto rs = Runs({{1, 1, u"完成"}, {2, 0, u"校验"}});
    const int col = rs->AddField({QStringLiteral("l_hs"), TFieldType::Integer});
    ASSERT_EQ(col, 3);
    EXPECT_EQ(rs->AddField({QStringLiteral("L_HS"), TFieldType::Integer}), -1);
    EXPECT_TRUE(rs->IsNullAt(0, col));
    ASSERT_TRUE(rs->SetIntAt(1, col, 3725));
    EXPECT_EQ(rs->IntAt(1, col), 3725);
    EXPECT_EQ(rs->Clone()->AddField({QStringLiteral("x"), TFieldType::Integer}), -1);
}

} // namespace
