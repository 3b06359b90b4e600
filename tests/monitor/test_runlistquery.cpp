// The run-list query without a window: the filters as PXLM_list's parameters, the runs they
// select from the real server, and the changed runs under the same parameters.
#include "monitorserverfixture.h"
#include "runlistquery.h"

#include <QXmlStreamReader>

namespace {

// Method and State keep their defaults here, and a test that filters on them sets them afterwards.
// The range is two days, with both ends given.
TRunListFilters JuneFilters(const QString& funds)
{
    TRunListFilters f;
    f.Funds = funds;
    f.Begin = QDate(2026, 6, 1);
    f.End = QDate(2026, 6, 2);
    return f;
}

// Element name -> text of a parameter string.
QMap<QString, QString> Elements(const QString& params)
{
    QMap<QString, QString> out;
    QXmlStreamReader xml(params);
    // Steps into the root first, so that the loop walks its children. Without it the first pass
    // would take Params itself, and readElementText fails on an element that has children. A name
    // that occurs twice keeps its last text.
    xml.readNextStartElement();
    while (xml.readNextStartElement())
        out.insert(xml.name().toString(), xml.readElementText());
    return out;
}

QList<qint64> RunIds(const TRecordset& rs)
{
    QList<qint64> ids;
    const int col = rs.FieldIndex("l_id");
    // Rows without an l_id stand for no run and are left out, so answers that carry such a row
    // still compare as plain id lists, in row order.
    for (int row = 0; row < rs.RecordCount(); ++row)
        if (!rs.ValueAt(row, col).isNull())
            ids << rs.IntAt(row, col);
    return ids;
}

} // namespace

TEST(RunListQueryParams, FiltersBecomeTheElementsAndOtherElementsStay)
{
    TRunListFilters f = JuneFilters(QStringLiteral("1,2"));
    f.Method = QStringLiteral("2");
    f.State = QStringLiteral("0");
    QString params = QStringLiteral("<Params><Extra>x</Extra><sZT>9</sZT></Params>");
    ASSERT_TRUE(TRunListQuery::BuildParams(f, params));
    const QMap<QString, QString> e = Elements(params);
    EXPECT_EQ(e.value("Extra"), "x");
    EXPECT_EQ(e.value("FundID"), "1,2");
    EXPECT_EQ(e.value("sBegin"), "2026-06-01");
    EXPECT_EQ(e.value("sEnd"), "2026-06-02");
    EXPECT_EQ(e.value("sZzfs"), "2");
    EXPECT_EQ(e.value("sZT"), "0") << "a filter replaces what the string held";

    // The dates are set here too, so it is the missing funds alone that make BuildParams return
    // false, and it must do so before it edits the string.
    QString untouched = QStringLiteral("<Params><Extra>x</Extra></Params>");
    EXPECT_FALSE(TRunListQuery::BuildParams(JuneFilters(QString()), untouched))
        << "nothing chosen: no query";
    EXPECT_EQ(untouched, QStringLiteral("<Params><Extra>x</Extra></Params>"));
}

using TRunListQueryTest = TMonitorServerTest;

TEST_F(TRunListQueryTest, FetchGivesTheRunsOfTheFiltersAndFailuresSayWhy)
{
    struct
    {
        const char* funds;
        const char* state;
        QList<qint64> ids;
    } cases[] = {
        {"1,2", "99", {101, 102, 201, 202}},
        {"1,2", "2", {102, 202}},            // failed runs only
        {"4", "1", {401}},
    };
    for (const auto& c : cases) {
        TRunListFilters f = JuneFilters(QString::fromLatin1(c.funds));
        f.State = QString::fromLatin1(c.state);
        QString params;
        ASSERT_TRUE(TRunListQuery::BuildParams(f, params));
        // Fresh in each pass, so a record set found afterwards can only come from this Fetch.
        std::shared_ptr<TRecordset> runs;
        QString error;
        ASSERT_TRUE(TRunListQuery::Fetch(params, runs, &error)) << error.toStdString();
        ASSERT_TRUE(runs);
        EXPECT_EQ(RunIds(*runs), c.ids) << c.funds << " state " << c.state;
    }

    // Set after the loop because from here on every service call fails.
    FFail = [](const TServiceCall&) { return true; };
    std::shared_ptr<TRecordset> kept;
    QString error;
    EXPECT_FALSE(TRunListQuery::Fetch(QStringLiteral("<Params/>"), kept, &error));
    EXPECT_EQ(error, kFailMessage);
    EXPECT_FALSE(kept) << "a failed query leaves the caller's record set alone";
}

TEST_F(TRunListQueryTest, ChangesSinceANumberAreTheRunsWrittenAfterItUnderTheSameFilters)
{
    // A write as the engine makes it: the next change number, on the run it changes.
    auto change = [this](int run, int state) {
        // The counter goes up before the run copies it. The other way round the run would carry a
        // number the reader may already hold, and its change would be missed.
        Exec("UPDATE run_changes SET l_last = l_last + 1");
        Exec("UPDATE runs SET l_zt = " + std::to_string(state) +
             ", l_change = (SELECT l_last FROM run_changes) WHERE l_id = " + std::to_string(run));
    };
    change(101, 1);
    QString params;
    ASSERT_TRUE(TRunListQuery::BuildParams(JuneFilters(QStringLiteral("1,2")), params));
    std::shared_ptr<TRecordset> whole;
    QString error;
    ASSERT_TRUE(TRunListQuery::FetchChanges(params, 0, whole, &error)) << error.toStdString();
    ASSERT_TRUE(whole);
    EXPECT_EQ(RunIds(*whole), (QList<qint64>{101, 102, 201, 202})) << "0: the whole list";
    const int cChange = whole->FieldIndex("l_change");
    const int cMatch = whole->FieldIndex("l_match");
    ASSERT_GE(cChange, 0);
    EXPECT_EQ(whole->IntAt(0, cMatch), 1) << "the head row says the rows are the whole list";
    // Row 0 carries the number to ask from next time.
    const qint64 held = whole->IntAt(0, cChange);

    change(201, 0); // still in the list
    change(401, 0); // an account set the filters leave out
    std::shared_ptr<TRecordset> changed;
    ASSERT_TRUE(TRunListQuery::FetchChanges(params, held, changed, &error)) << error.toStdString();
    ASSERT_TRUE(changed);
    EXPECT_EQ(RunIds(*changed), QList<qint64>{201});
    // The column indexes found in the whole list are used again here, so both answers must have
    // the same columns in the same order.
    EXPECT_EQ(changed->IntAt(0, cMatch), 0) << "only what changed";
    // The number counts changes outside the filters too. If 5 was held, run 201 took 6 and run 401
    // took 7: the answer lists only 201 but reports 7, so the next question starts after both.
    EXPECT_EQ(changed->IntAt(0, cChange), held + 2);
}
