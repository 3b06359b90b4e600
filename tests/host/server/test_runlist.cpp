// PXLM_list and Get_PXLM_Ztz against a real database.
#include "serverfixture.h"

namespace {

// Builds the parameter text for PXLM_list. The default "99" for sZzfs and sZT means no filter: the
// filter test expects 99/99 to match the same runs as "1 = 1". Values are passed on unchecked, so
// a test can send a malformed list or date and see how the service answers.
QString RunParams(const QString& funds, const QString& begin, const QString& end,
                  const QString& zzfs = "99", const QString& zt = "99")
{
    TXMLOperator op;
    op.SetElement("FundID", funds);
    op.SetElement("sBegin", begin);
    op.SetElement("sEnd", end);
    op.SetElement("sZzfs", zzfs);
    op.SetElement("sZT", zt);
    return op.XML();
}

// Each test asks the service through a session and compares the answer with SQL run over the
// Admin() connection, so the expected figures don't come from the service under test.
class TRunListTest : public TServerTest
{
protected:
    // The condition is pasted into the statement as it stands, so it must be valid SQL on both
    // backends. The count ignores grants: a caller comparing it with an answer has to name only
    // account sets that the asking user holds.
    qint64 Count(const QString& where)
    {
        auto stmt = Admin().Prepare(("SELECT COUNT(*) FROM runs WHERE " + where).toStdString());
        EXPECT_TRUE(stmt->Step());
        return stmt->ColumnInt(0);
    }
};

PXLM_BOTH_BACKENDS(TRunListTest);

TEST_P(TRunListTest, AnswersTheRunsOfTheChosenSetsAndDatesWithEveryField)
{
    const auto r = Call("PXLM_list", RunParams("4,1", "2026-06-10", "2026-06-12"));
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.Count(),
              Count("l_ztbh IN (1, 4) AND d_ywrq BETWEEN '2026-06-10' AND '2026-06-12'"));
    // Without this an empty answer would equal an empty count, and the row loop below would check
    // nothing.
    ASSERT_GT(r.Count(), 0);
    QStringList names;
    for (int c = 0; c < r.Rows->FieldCount(); ++c)
        names << r.Rows->FieldName(c);
    // Comparing whole lists pins the order of the fields as well as their names, so adding or
    // moving a field in the service means changing this list too.
    EXPECT_EQ(names,
              (QStringList{"l_id", "l_ztbh", "vc_name", "l_zzfs", "d_ywrq", "d_kszxrq", "d_jszxrq",
                           "l_zt", "vc_zxbz", "vc_zzr", "vc_maker", "vc_engine", "l_rerun",
                           "l_rerun_id"}));
    EXPECT_EQ(r.Rows->FieldType(r.Rows->FieldIndex("d_ywrq")), TFieldType::Date);
    EXPECT_EQ(r.Rows->FieldType(r.Rows->FieldIndex("d_kszxrq")), TFieldType::DateTime);
    EXPECT_EQ(r.Rows->FieldType(r.Rows->FieldIndex("l_zt")), TFieldType::Integer);

    // Both ends of the range are in; each row carries its account set's name and maker code.
    const QStringList dates = r.Column("d_ywrq");
    EXPECT_TRUE(dates.contains("2026-06-10"));
    EXPECT_TRUE(dates.contains("2026-06-12"));
    r.Rows->MoveFirst();
    while (!r.Rows->Eof()) {
        const qint64 set = r.Rows->Value("l_ztbh").toLongLong();
        EXPECT_TRUE(set == 1 || set == 4);
        EXPECT_EQ(r.Rows->Value("vc_name").toString(),
                  set == 1 ? QStringLiteral("瀚海稳健增长混合型证券投资基金")
                           : QStringLiteral("瀚海中证500指数增强型证券投资基金"));
        const QString maker = r.Rows->Value("vc_maker").toString();
        EXPECT_TRUE(maker == "1" || maker == "3") << maker.toStdString();
        // Equal times pass, so a run may end in the second it began.
        EXPECT_TRUE(r.Rows->Value("d_kszxrq").toDateTime() <=
                    r.Rows->Value("d_jszxrq").toDateTime());
        r.Rows->MoveNext();
    }
}

TEST_P(TRunListTest, RowsComeByAccountSetThenBusinessDateThenRun)
{
    // On PostgreSQL the account sets go in one statement, on SQLite one after another: the same
    // order either way, whatever order the ids were asked in.
    const auto r = Call("PXLM_list", RunParams("4,2,1,4", "2026-06-01", "2026-06-30", "99", "1"));
    // Set 4 is asked for twice, yet the count below has each of its runs once: a repeated id must
    // not repeat rows.
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    ASSERT_GT(r.Count(), 10);
    EXPECT_EQ(r.Count(), Count("l_ztbh IN (1, 2, 4) AND l_zt = 1 AND d_ywrq BETWEEN '2026-06-01' "
                               "AND '2026-06-30'"));
    // The starting key sorts before every real one because account set ids begin at 1. The strict
    // comparison in the loop then fails on a row out of order and also on the same run twice. Set
    // 2 on 2026-06-01 rightly follows set 1 on 2026-06-30, as the set is compared first.
    std::tuple<qint64, QString, qint64> last{0, QString(), 0};
    QSet<qint64> sets;
    for (r.Rows->MoveFirst(); !r.Rows->Eof(); r.Rows->MoveNext()) {
        const std::tuple<qint64, QString, qint64> key{r.Rows->Value("l_ztbh").toLongLong(),
                                                      r.Rows->Value("d_ywrq").toString(),
                                                      r.Rows->Value("l_id").toLongLong()};
        EXPECT_LT(last, key);
        EXPECT_EQ(r.Rows->Value("l_zt").toInt(), 1);
        last = key;
        sets.insert(std::get<0>(key));
    }
    // Shows that all three sets contributed rows, so the order was tested across sets and not only
    // within one.
    EXPECT_EQ(sets.size(), 3);
}

// Gathers an answer's pieces.
struct TPieces : TAnswerSink
{
    QByteArray Text;
    int Count = 0;
    // Text from before a restart is dropped, so Text ends up holding just the last attempt. Count
    // is kept and goes on counting writes across attempts.
    void Restart() override { Text.clear(); }
    void Write(const char* data, qsizetype size) override
    {
        Text.append(data, size);
        ++Count;
    }
};

TEST_P(TRunListTest, AnswerIsEveryCellOfThePlainQueryWrittenInTurn)
{
    // Names and steps that need escaping, a name shared by two account sets (so a repeat of
    // the text crosses from one set to the next), nulls, and a set with no runs in the range;
    // the answer is several pieces long when streamed, and on PostgreSQL more rows than the
    // server fetches in one batch.
    DoubleRuns(2);
    // The conditions overlap on purpose of plain arithmetic: run 35 would get the escaped step and
    // a null vc_zzr, run 15 both nulls. Sets 4 and 5 are neighbours in the answer's order, which
    // puts their shared name on both sides of a set boundary.
    Admin().ExecScript("UPDATE account_sets SET vc_name = 'A&B <\"甲\">' WHERE l_id IN (4, 5);"
                       "UPDATE runs SET vc_zxbz = 'x&y<z>\n' WHERE l_id % 7 = 0;"
                       "UPDATE runs SET vc_zzr = NULL WHERE l_id % 5 = 0;"
                       "UPDATE runs SET l_maker = NULL WHERE l_id % 3 = 0;"
                       "DELETE FROM runs WHERE l_ztbh = 6;");
    // Ids run from 40 down to 1, the reverse of the order expected, so the answer can't be right
    // by merely following the request.
    QStringList ids;
    for (int id = 40; id >= 1; --id)
        ids << QString::number(id);
    const QString params = RunParams(ids.join(','), "2026-06-01", "2026-06-30");
    const auto whole = Call("PXLM_list", params);
    ASSERT_TRUE(whole.Ok()) << whole.Message.toStdString();

    // The same rows from outside every desktop, cell by cell through the plain writer, in the
    // fields the answer declares (their names and types are checked above).
    auto stmt = Admin().Prepare(
        "SELECT r.l_id, r.l_ztbh, a.vc_name, r.l_zzfs, r.d_ywrq, r.d_kszxrq, r.d_jszxrq, r.l_zt, "
        "r.vc_zxbz, r.vc_zzr, u.vc_code FROM runs r JOIN account_sets a ON a.l_id = r.l_ztbh "
        "LEFT JOIN users u ON u.l_id = r.l_maker "
        "JOIN grants g ON g.l_ztbh = r.l_ztbh AND g.l_rights <> 0 "
        "AND g.l_user = (SELECT l_id FROM users WHERE vc_code = '1') "
        "WHERE r.d_ywrq >= '2026-06-01' AND r.d_ywrq <= '2026-06-30' "
        "ORDER BY r.l_ztbh, r.d_ywrq, r.l_id");
    std::vector<TFieldType> fields;
    TXmlRowWriter w;
    for (int c = 0; c < whole.Rows->FieldCount(); ++c) {
        fields.push_back(whole.Rows->FieldType(c));
        w.AddField(whole.Rows->FieldName(c), fields.back());
    }
    QSet<qint64> sets;
    while (stmt->Step()) {
        w.BeginRow();
        sets.insert(stmt->ColumnInt(1));
        for (size_t c = 0; c < fields.size(); ++c) {
            // A null cell is told by its null data pointer and is handled before the type is
            // looked at. An empty text has a length of zero too, so testing the length would
            // confuse the two.
            const std::string_view text = stmt->ColumnUtf8(int(c));
            if (!text.data())
                w.AddNull();
            else if (fields[c] == TFieldType::Integer)
                w.AddInt(stmt->ColumnInt(int(c)));
            else if (fields[c] == TFieldType::Date)
                w.AddDateText(text);
            else if (fields[c] == TFieldType::DateTime)
                w.AddDateTimeText(text);
            else
                w.AddTextUtf8(text);
        }
        w.EndRow();
    }
    // This and the next checks prove that the prepared data really covers the hard cases;
    // otherwise the comparison could pass on easier rows.
    ASSERT_GT(w.RowCount(), TPgConnection::kFetchRows);
    const QByteArray expected = w.Finish();
    ASSERT_GT(sets.size(), 10);
    ASSERT_TRUE(sets.contains(4) && sets.contains(5) && !sets.contains(6));
    // Both sides of the comparison could share an escaping mistake, so the escaped name is also
    // checked against a literal.
    ASSERT_TRUE(expected.contains("A&amp;B &lt;&quot;甲&quot;&gt;"));
    EXPECT_EQ(whole.Xml, expected);

    TPieces pieces;
    QString message;
    // This overload hands the answer to the sink as it is written; a negative result means
    // failure, with the reason in message.
    ASSERT_GE(FServer->Call("PXLM_list", params, pieces, message), 0) << message.toStdString();
    // More than two writes shows that the answer came in pieces, and the next line that the pieces
    // join to the same bytes as the whole answer.
    EXPECT_GT(pieces.Count, 2);
    EXPECT_EQ(pieces.Text, expected);
}

TEST_P(TRunListTest, FiltersByMethodAndState)
{
    struct TCase
    {
        const char* Zzfs;
        const char* Zt;
        const char* Where;
    };
    const TCase cases[] = {
        {"99", "99", "1 = 1"},     {"1", "99", "l_zzfs = 1"}, {"2", "99", "l_zzfs = 2"},
        {"99", "0", "l_zt = 0"},   {"99", "2", "l_zt = 2"},   {"2", "1", "l_zzfs = 2 AND l_zt = 1"},
        {"7", "99", "l_zzfs = 7"}, // no such method: nothing, no error
    };
    for (const TCase& c : cases) {
        const auto r =
            Call("PXLM_list", RunParams("1,2,3,7", "2026-06-01", "2026-06-30", c.Zzfs, c.Zt));
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        // The count has no date condition while the request asks for June 2026, so the two agree
        // only as long as every demo run of these four sets falls in that month.
        EXPECT_EQ(r.Count(), Count(QStringLiteral("l_ztbh IN (1, 2, 3, 7) AND ") + c.Where))
            << c.Zzfs << "/" << c.Zt;
    }
    EXPECT_GT(Count("l_zt = 0 AND l_ztbh IN (1, 2, 3, 7)") + Count("l_zt = 2"), 0)
        << "the demo data has running and failed runs";
}

TEST_P(TRunListTest, AnswersOnlyAccountSetsTheUserHoldsAGrantOn)
{
    // User 3 holds grants on account sets 1 to 19 only; 26 is a managed account.
    auto accountant = Session("3");
    // A request mixing a granted set with one that isn't succeeds and leaves the latter out
    // without a word.
    const auto mine =
        CallService(*accountant, "PXLM_list", RunParams("1,26", "2026-06-01", "2026-06-30"));
    ASSERT_TRUE(mine.Ok());
    EXPECT_EQ(mine.Count(), Count("l_ztbh = 1"));
    EXPECT_FALSE(mine.Column("l_ztbh").contains("26"));

    const auto none =
        CallService(*accountant, "PXLM_list", RunParams("26,27", "2026-06-01", "2026-06-30"));
    ASSERT_TRUE(none.Ok());
    EXPECT_EQ(none.Count(), 0);
    // Set 26 does have runs, so the empty answer above is not for want of data.
    EXPECT_GT(Count("l_ztbh = 26"), 0);

    // A begin after the end is no error, it just finds nothing.
    EXPECT_EQ(Call("PXLM_list", RunParams("1", "2026-06-20", "2026-06-10")).Count(), 0);
}

TEST_P(TRunListTest, RefusesBadParametersAndLeavesEveryRowIntact)
{
    const qint64 before = Count("1 = 1");
    // In turn: broken id lists, including an empty item in "1,,2"; dates that are malformed,
    // impossible (month 13) or empty; filters that are no numbers; and parameter texts without
    // FundID or without the closing tag.
    const QString bad[] = {
        RunParams("1) OR 1=1 --", "2026-06-01", "2026-06-30"),
        RunParams("1; DELETE FROM runs", "2026-06-01", "2026-06-30"),
        RunParams("1,,2", "2026-06-01", "2026-06-30"),
        RunParams("1", "2026-06-01' OR '1'='1", "2026-06-30"),
        RunParams("1", "2026-13-01", "2026-06-30"),
        RunParams("1", "2026-06-01", ""),
        RunParams("1", "2026-06-01", "2026-06-30", "1 OR 1=1"),
        RunParams("1", "2026-06-01", "2026-06-30", "99", "x"),
        "<Params><sBegin>2026-06-01</sBegin><sEnd>2026-06-30</sEnd></Params>",
        "<Params><FundID>1</FundID>",
    };
    for (const QString& params : bad) {
        const auto r = Call("PXLM_list", params);
        EXPECT_FALSE(r.Ok()) << params.toStdString();
    }
    // Counting afterwards shows that no text sent above ran as a statement that removed or added
    // runs.
    EXPECT_EQ(Count("1 = 1"), before);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM account_sets"), 40);
}

TEST_P(TRunListTest, AccountGroupsShowOnlyMembersTheUserSees)
{
    const auto all = Call("Get_PXLM_Ztz");
    ASSERT_TRUE(all.Ok());
    EXPECT_EQ(all.Count(), 13);
    auto accountant = Session("3");
    const auto mine = CallService(*accountant, "Get_PXLM_Ztz", {});
    ASSERT_TRUE(mine.Ok());
    // The list is searched for a whole entry, so these must be the full group names. The second
    // check shows that user 3 still gets other groups.
    EXPECT_FALSE(mine.Column("VC_ZTZMC").contains(QStringLiteral("专户")));
    EXPECT_TRUE(mine.Column("VC_ZTZMC").contains(QStringLiteral("重点监控")));
}

TEST_P(TRunListTest, UnknownServiceAndMissingLogInFail)
{
    EXPECT_FALSE(Call("PXLM_List", RunParams("1", "2026-06-01", "2026-06-30")).Ok())
        << "service names are exact";
    // Connect, unlike Session, leaves the connection without a logged-in user, which is what the
    // call below must be refused for.
    auto anonymous = Connect("1");
    QByteArray xml;
    QString message;
    EXPECT_LT(
        anonymous->Call("PXLM_list", RunParams("1", "2026-06-01", "2026-06-30"), xml, message), 0);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(anonymous->LogIn("42", message));
    // The quoted text must be taken as one unknown user code; read as SQL, its condition would
    // match every user.
    EXPECT_FALSE(anonymous->LogIn("1' OR '1'='1", message));
}

} // namespace
