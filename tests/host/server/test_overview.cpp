// PXLM_overview against a real database on both products: per account set and business date
// the latest run and the number of runs, under the grants of PXLM_list.
#include "serverfixture.h"

#include "servicecontext.h"

namespace {

// Fixes the window to the first three days of 2030; 99 for method or state means no restriction.
// The exact counts expected below hold only while no other runs fall on those days.
QString OverviewParams(const QString& funds, const QString& zzfs = "99", const QString& zt = "99")
{
    return Params({{"FundID", funds},
                   {"sBegin", "2030-01-01"},
                   {"sEnd", "2030-01-03"},
                   {"sZzfs", zzfs},
                   {"sZT", zt}});
}

class TOverviewTest : public TEngineTest
{
protected:
    void SetUp() override
    {
        TEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only. Without this
        // check the runs would be reported on a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Account set 1: on the 1st a failed run followed by a succeeded one, nothing on the
        // 2nd, a run still going on the 3rd. Account set 4: one failed manual run on the 1st.
        FFailed = Run("1", "2030-01-01", "2", "2");
        // Has to be reported after FFailed: the cell for this day is expected to show the run
        // started last.
        FSucceeded = Run("1", "2030-01-01", "2", "1");
        FRunning = Run("1", "2030-01-03", "2", {});
        FManual = Run("4", "2030-01-01", "1", "2");
    }
    // Reports a run the way an engine does, with a start, one step and, unless end is empty, a
    // finish in that state. An empty end leaves the run in state 0. If the start is refused, the
    // failure is recorded and the returned id is 0.
    qint64 Run(const QString& set, const QString& date, const QString& method, const QString& end)
    {
        const TCallResult start = Report(
            "PXLM_RunStart",
            Params({{"FundID", set}, {"sYwrq", date}, {"sZzfs", method}, {"sMaker", "3"}}));
        EXPECT_TRUE(start.Ok()) << start.Message.toStdString();
        const QString id = start.Column("l_id").value(0);
        EXPECT_TRUE(Report("PXLM_RunStep", Params({{"RunID", id}, {"sStep", "生成凭证"}})).Ok());
        if (!end.isEmpty()) {
            EXPECT_TRUE(Report("PXLM_RunFinish", Params({{"RunID", id}, {"sZT", end}})).Ok());
        }
        return id.toLongLong();
    }
    // "set/date/latest id/state/count" per row, in answer order.
    static QStringList Cells(const TCallResult& r)
    {
        QStringList out;
        const QStringList sets = r.Column("l_ztbh"), dates = r.Column("d_ywrq"),
                          ids = r.Column("l_id"), states = r.Column("l_zt"),
                          counts = r.Column("l_count");
        // Rows are counted by l_ztbh and the other columns are read at the same index, so all five
        // must be of equal length.
        for (int i = 0; i < sets.size(); ++i)
            out << sets[i] + "/" + dates[i] + "/" + ids[i] + "/" + states[i] + "/" + counts[i];
        return out;
    }
    // The expected text in the form Cells gives. It is built at run time because the run ids are
    // known only after SetUp.
    QString Cell(qint64 set, const char* date, qint64 id, int state, int count) const
    {
        return QStringLiteral("%1/%2/%3/%4/%5").arg(set).arg(date).arg(id).arg(state).arg(count);
    }

    qint64 FFailed = 0, FSucceeded = 0, FRunning = 0, FManual = 0;
};

PXLM_BOTH_BACKENDS(TOverviewTest);

TEST_P(TOverviewTest, AnswersTheLatestRunAndTheNumberOfRunsPerSetAndDay)
{
    // The account sets are asked for out of order and one of them twice. The answer must still be
    // sorted by set and date, with no cell repeated and no run counted double.
    const TCallResult r = Call("PXLM_overview", OverviewParams("4,1,1"));
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    // Two runs on the 1st make one cell with the later run and a count of 2. The 2nd had no run
    // and gives no row, not one with a count of 0.
    EXPECT_EQ(Cells(r), (QStringList{Cell(1, "2030-01-01", FSucceeded, 1, 2),
                                     Cell(1, "2030-01-03", FRunning, 0, 1),
                                     Cell(4, "2030-01-01", FManual, 2, 1)}));
    // Fatal, because the checks below read rows 0 and 1 directly.
    ASSERT_EQ(r.Count(), 3);
    // The latest run's own fields ride along.
    const TRecordset& rows = *r.Rows;
    // Finishing replaced the step text of the run in row 0, while the run in row 1 is still going
    // and shows the step it reported last.
    EXPECT_EQ(rows.ValueAt(0, rows.FieldIndex("vc_zxbz")).toString(), QStringLiteral("完成"));
    EXPECT_EQ(rows.ValueAt(1, rows.FieldIndex("vc_zxbz")).toString(), QStringLiteral("生成凭证"));
    EXPECT_EQ(rows.ValueAt(0, rows.FieldIndex("vc_maker")).toString(), QStringLiteral("3"));
    EXPECT_EQ(rows.FieldType(rows.FieldIndex("d_ywrq")), TFieldType::Date);
    EXPECT_EQ(rows.FieldType(rows.FieldIndex("d_kszxrq")), TFieldType::DateTime);
    EXPECT_TRUE(rows.ValueAt(0, rows.FieldIndex("d_kszxrq")).toDateTime().isValid());
    EXPECT_TRUE(rows.ValueAt(0, rows.FieldIndex("d_jszxrq")).toDateTime().isValid());
}

TEST_P(TOverviewTest, MoreAccountSetsThanOneStatementTakesLoseNoCellAtTheSeam)
{
    // On PostgreSQL the account sets go kOverviewChunk to a statement: a choice of two more,
    // with runs on the last set of the first statement and the first of the second.
    const int sets = int(runservices::kOverviewChunk) + 2;
    // Adds account sets with the ids 1001 to 1000 + sets. Were the chunk 500, that would be 1001
    // to 1502, with 1500 closing the first statement and 1501 opening the second.
    Admin().ExecScript(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(sets) +
        ") INSERT INTO account_sets (l_id, vc_ztlx, vc_name, l_sjzt) "
        "SELECT 1000 + i, '1', 'S' || i, 0 FROM n");
    // Without these grants the new sets would be left out of user 1's answer, and the test would
    // say nothing about the seam.
    Admin().ExecScript("INSERT INTO grants (l_user, l_ztbh, l_rights) "
                       "SELECT 1, l_id, 1 FROM account_sets WHERE l_id > 1000");
    const qint64 last = 1000 + qint64(runservices::kOverviewChunk);
    const qint64 first = Run("1001", "2030-01-02", "2", "1");
    const qint64 before = Run(QString::number(last), "2030-01-01", "2", "2");
    const qint64 after = Run(QString::number(last + 1), "2030-01-03", "2", {});
    QStringList funds;
    // Listed from the highest id down, while the rows are expected from the lowest up, so the
    // order cannot come from the request.
    for (int i = sets; i >= 1; --i)
        funds << QString::number(1000 + i);
    const TCallResult r = Call("PXLM_overview", OverviewParams(funds.join(u',')));
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(Cells(r), (QStringList{Cell(1001, "2030-01-02", first, 1, 1),
                                     Cell(last, "2030-01-01", before, 2, 1),
                                     Cell(last + 1, "2030-01-03", after, 0, 1)}));
}

TEST_P(TOverviewTest, TheMethodFiltersRunsAndTheStateHidesNoCell)
{
    struct TCase
    {
        const char* Zzfs;
        const char* Zt;
        QStringList Expected;
    };
    // Asking for state 2 still shows the succeeded run with a count of 2, and asking for state 0
    // still shows the failed manual run. The method does filter: with 2, account set 4 disappears,
    // as its only run was made with method 1.
    const TCase cases[] = {
        {"99", "2",
         {Cell(1, "2030-01-01", FSucceeded, 1, 2), Cell(1, "2030-01-03", FRunning, 0, 1),
          Cell(4, "2030-01-01", FManual, 2, 1)}},
        {"2", "99",
         {Cell(1, "2030-01-01", FSucceeded, 1, 2), Cell(1, "2030-01-03", FRunning, 0, 1)}},
        {"1", "0", {Cell(4, "2030-01-01", FManual, 2, 1)}},
    };
    for (const TCase& c : cases) {
        const TCallResult r = Call("PXLM_overview", OverviewParams("1,4", c.Zzfs, c.Zt));
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(Cells(r), c.Expected) << c.Zzfs << "/" << c.Zt;
    }
}

TEST_P(TOverviewTest, AnswersOnlyAccountSetsTheUserHoldsAGrantOnAndRefusesBadParameters)
{
    // User 3 holds grants on account sets 1 to 19 only; 26 is a managed account.
    ASSERT_TRUE(Run("26", "2030-01-02", "2", "2") > 0);
    auto accountant = Session("3");
    const TCallResult mine = CallService(*accountant, "PXLM_overview", OverviewParams("1,26"));
    ASSERT_TRUE(mine.Ok()) << mine.Message.toStdString();
    // Two rows, for the 1st and the 3rd, both of set 1. A set without a grant is left out silently
    // and does not make the call fail.
    EXPECT_EQ(mine.Column("l_ztbh"), (QStringList{"1", "1"}));
    // The counter-check: the run on 26 exists and is found by user 1, so its absence above is due
    // to the grant.
    EXPECT_EQ(Call("PXLM_overview", OverviewParams("26")).Count(), 1) << "user 1 sees it";

    // SQL text in the id list, in the method and in the begin date, and lastly a call without
    // FundID.
    const QString bad[] = {
        OverviewParams("1) OR 1=1 --"),
        OverviewParams("1", "1 OR 1=1"),
        Params({{"FundID", "1"}, {"sBegin", "2030-01-01' OR '1'='1"}, {"sEnd", "2030-01-03"}}),
        Params({{"sBegin", "2030-01-01"}, {"sEnd", "2030-01-03"}}),
    };
    for (const QString& params : bad)
        EXPECT_FALSE(Call("PXLM_overview", params).Ok()) << params.toStdString();
}

} // namespace
