// The engine's reports (PXLM_RunStart, PXLM_RunStep, PXLM_RunFinish) and the feed of changes
// (PXLM_changes, PXLM_lastchange) against a real database on both products.
#include "followedlist.h"
#include "serverfixture.h"

#include "runchanges.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// The defaults make a start that is accepted, so a case that should be refused can change one
// argument and leave the rest valid. An empty maker means nobody: the run is then stored with a
// null vc_zzr.
QString StartParams(const QString& set, const QString& date = "2026-06-30",
                    const QString& method = "2", const QString& maker = {})
{
    return Params({{"FundID", set}, {"sYwrq", date}, {"sZzfs", method}, {"sMaker", maker}});
}

// `since` is the highest change number the caller already holds, with 0 for nothing held. "99" for
// state or method means no filter. The window is fixed to June 2026, so runs made with the default
// date of StartParams fall on its last day and are seen.
QString FeedParams(const QString& funds, qint64 since, const QString& zt = "99",
                   const QString& zzfs = "99")
{
    return Params({{"FundID", funds},
                   {"sBegin", "2026-06-01"},
                   {"sEnd", "2026-06-30"},
                   {"sZzfs", zzfs},
                   {"sZT", zt},
                   {"sSince", QString::number(since)}});
}

// A null or non-numeric cell reads as 0 here, so the tests check for null through the text
// "<null>" of Column instead.
qint64 IntAt(const TCallResult& r, int row, const char* field)
{
    return r.Rows->ValueAt(row, r.Rows->FieldIndex(field)).toLongLong();
}

// Report speaks as the engine and Call as a desktop user. Start therefore writes through the one
// and LastChange reads through the other, and the tests check what crosses between them.
class TRunReportTest : public TEngineTest
{
protected:
    // Gives the id of a new running run, or -1 after recording the failure. EXPECT is used because
    // a gtest ASSERT cannot leave a function that returns a value. Each successful start uses up
    // one change number, which tests that count from a held number must include.
    qint64 Start(const QString& set, const QString& maker = {})
    {
        const TCallResult r = Report("PXLM_RunStart", StartParams(set, "2026-06-30", "2", maker));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Ok() && r.Count() == 1 ? IntAt(r, 0, "l_id") : -1;
    }
    qint64 LastChange()
    {
        const TCallResult r = Call("PXLM_lastchange");
        EXPECT_TRUE(r.Ok() && r.Count() == 1) << r.Message.toStdString();
        return r.Count() == 1 ? IntAt(r, 0, "l_change") : -1;
    }
    // What the database holds of runs, seen from outside: any write shows in it.
    QString Fingerprint()
    {
        // The parts cover a new row, a new change number, a changed state and a step text of
        // another length. The subselect on run_changes also shows a number that was handed out
        // without any run keeping it. COALESCE is needed because SUM over no rows is null.
        auto stmt = Admin().Prepare(
            "SELECT COUNT(*), COALESCE(SUM(l_change), 0), COALESCE(SUM(l_zt), 0), "
            "COALESCE(SUM(LENGTH(vc_zxbz)), 0), (SELECT l_last FROM run_changes) FROM runs");
        EXPECT_TRUE(stmt->Step());
        QStringList parts;
        for (int c = 0; c < 5; ++c)
            parts << QString::number(stmt->ColumnInt(c));
        return parts.join(u'/');
    }
};

PXLM_BOTH_BACKENDS(TRunReportTest);

// Change numbers are compared relative to `before`, since the seeded database already has some:
// the start takes before + 1, the step before + 2 and the finish before + 3.
TEST_P(TRunReportTest, ARunIsStartedWalkedAndFinishedEachWriteWithTheNextChangeNumber)
{
    const qint64 before = LastChange();
    // Set, method and maker all differ from what Start uses, so that the list below proves these
    // values were stored and not defaults.
    const TCallResult started = Report("PXLM_RunStart", StartParams("4", "2026-06-30", "1", "3"));
    ASSERT_TRUE(started.Ok()) << started.Message.toStdString();
    ASSERT_EQ(started.Count(), 1);
    const qint64 id = IntAt(started, 0, "l_id");
    EXPECT_EQ(id, Scalar("SELECT MAX(l_id) FROM runs"));
    EXPECT_EQ(IntAt(started, 0, "l_zt"), 0);
    EXPECT_EQ(IntAt(started, 0, "l_change"), before + 1);
    const QDateTime start =
        started.Rows->ValueAt(0, started.Rows->FieldIndex("d_kszxrq")).toDateTime();
    EXPECT_TRUE(start.isValid());
    // A new run has equal start and end times. Later reports leave d_kszxrq alone and move only
    // d_jszxrq on.
    EXPECT_EQ(start, started.Rows->ValueAt(0, started.Rows->FieldIndex("d_jszxrq")).toDateTime());

    // The desktop sees it as the monitor shows it: method, state, maker's name and code.
    const TCallResult list = Call("PXLM_list", Params({{"FundID", "4"},
                                                       {"sBegin", "2026-06-30"},
                                                       {"sEnd", "2026-06-30"},
                                                       {"sZzfs", "99"},
                                                       {"sZT", "0"}}));
    ASSERT_TRUE(list.Ok());
    // indexOf gives -1 for a missing id, so the assertion after it must stop the test before `row`
    // is used as an index.
    const int row = int(list.Column("l_id").indexOf(QString::number(id)));
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.Column("l_zzfs")[row], "1");
    EXPECT_EQ(list.Column("vc_zzr")[row], "基金会计");
    EXPECT_EQ(list.Column("vc_maker")[row], "3");
    EXPECT_EQ(list.Column("vc_zxbz")[row], "<null>");

    const TCallResult step =
        Report("PXLM_RunStep", Params({{"RunID", QString::number(id)}, {"sStep", "生成凭证"}}));
    ASSERT_TRUE(step.Ok()) << step.Message.toStdString();
    EXPECT_EQ(IntAt(step, 0, "l_change"), before + 2);
    EXPECT_EQ(step.Rows->ValueAt(0, step.Rows->FieldIndex("d_kszxrq")).toDateTime(), start);
    // Not strictly later: the step can come within the same clock tick as the start.
    EXPECT_GE(step.Rows->ValueAt(0, step.Rows->FieldIndex("d_jszxrq")).toDateTime(), start);

    // A failure without a text of its own keeps the step it failed at.
    const TCallResult failed =
        Report("PXLM_RunFinish", Params({{"RunID", QString::number(id)}, {"sZT", "2"}}));
    ASSERT_TRUE(failed.Ok()) << failed.Message.toStdString();
    EXPECT_EQ(IntAt(failed, 0, "l_zt"), 2);
    EXPECT_EQ(IntAt(failed, 0, "l_change"), before + 3);
    EXPECT_EQ(LastChange(), before + 3);
    // Reads the table directly, so the stored row is checked and not only what the reports
    // answered.
    auto run = Admin().Prepare("SELECT l_zt, vc_zxbz, l_change, vc_zzr FROM runs WHERE l_id = ?");
    run->BindInt(1, id);
    ASSERT_TRUE(run->Step());
    EXPECT_EQ(run->ColumnInt(0), 2);
    EXPECT_EQ(run->ColumnText(1), "生成凭证");
    EXPECT_EQ(run->ColumnInt(2), before + 3);

    // Success without a text says so; a run without a maker shows nobody.
    run->Reset(); // an open read would hold SQLite's lock
    const qint64 other = Start("1");
    ASSERT_TRUE(
        Report("PXLM_RunFinish", Params({{"RunID", QString::number(other)}, {"sZT", "1"}})).Ok());
    run->Reset();
    run->BindInt(1, other);
    ASSERT_TRUE(run->Step());
    EXPECT_EQ(run->ColumnInt(0), 1);
    EXPECT_EQ(run->ColumnText(1), "完成");
    // Column 3 is vc_zzr. The empty maker has to end up as null, not as an empty string.
    EXPECT_TRUE(run->IsNull(3));
}

TEST_P(TRunReportTest, BadInputGetsANegativeResultWithAMessageAndWritesNothing)
{
    // Two runs are needed because the checks depend on state. Bad values are sent to the running
    // one, so that they are refused for the value itself, while the finished one serves the cases
    // refused because the run has ended.
    const qint64 running = Start("1");
    const qint64 finished = Start("2");
    ASSERT_TRUE(
        Report("PXLM_RunFinish", Params({{"RunID", QString::number(finished)}, {"sZT", "1"}}))
            .Ok());
    const QString run = QString::number(running), done = QString::number(finished);
    // Message is only a part of the expected text, in UTF-8. Where it is a parameter name such as
    // sYwrq, the answer has to name the field at fault.
    struct TCase
    {
        const char* Service;
        QString Params;
        const char* Message;
    };
    // The values sit just outside what is accepted: methods 0 and 3 around 1 and 2, end states 0
    // and 3 around 1 and 2, and 2026-02-30, which has the form of a date but is none. The two
    // texts of 4001 characters use a character of three UTF-8 bytes and one of a single byte.
    const TCase cases[] = {
        {"PXLM_RunStart", StartParams("999"), "没有编号为 999 的账套"},
        {"PXLM_RunStart", StartParams("25"), "没有编号为 25 的账套"}, // a group node
        {"PXLM_RunStart", StartParams("1", "2026-06-30", "2", "77"), "没有编号为“77”的用户"},
        {"PXLM_RunStart", StartParams("1", "2026-02-30"), "sYwrq"},
        {"PXLM_RunStart", StartParams("1", "昨天"), "sYwrq"},
        {"PXLM_RunStart", StartParams("1", "2026-06-30", "0"), "做账方式"},
        {"PXLM_RunStart", StartParams("1", "2026-06-30", "3"), "做账方式"},
        {"PXLM_RunStart", Params({{"sYwrq", "2026-06-30"}, {"sZzfs", "1"}}), "FundID"},
        {"PXLM_RunStep", Params({{"RunID", "999999"}, {"sStep", "生成凭证"}}),
         "没有编号为 999999 的做账记录"},
        {"PXLM_RunStep", Params({{"RunID", done}, {"sStep", "生成凭证"}}), "已经结束"},
        {"PXLM_RunStep", Params({{"RunID", run}, {"sStep", "  "}}), "执行步骤不能为空"},
        {"PXLM_RunStep", Params({{"RunID", "x1"}, {"sStep", "生成凭证"}}), "RunID"},
        {"PXLM_RunFinish", Params({{"RunID", run}, {"sZT", "0"}}), "结束状态"},
        {"PXLM_RunFinish", Params({{"RunID", run}, {"sZT", "3"}}), "结束状态"},
        {"PXLM_RunFinish", Params({{"RunID", done}, {"sZT", "2"}}), "已经结束"},
        {"PXLM_RunFinish", Params({{"RunID", "999999"}, {"sZT", "1"}}), "没有编号为 999999"},
        // Every list that shows the run carries its step: a bounded text.
        {"PXLM_RunStep", Params({{"RunID", run}, {"sStep", QString(4001, u'步')}}), "sStep"},
        {"PXLM_RunFinish", Params({{"RunID", run}, {"sZT", "2"}, {"sStep", QString(4001, u'x')}}),
         "sStep"},
    };
    // Taken after the two starts and the finish above, so that these writes do not count as a
    // difference.
    const QString before = Fingerprint();
    for (const TCase& c : cases) {
        const TCallResult r = Report(c.Service, c.Params);
        EXPECT_LT(r.Rc, 0) << c.Service << " " << c.Params.toStdString();
        EXPECT_TRUE(r.Message.contains(QString::fromUtf8(c.Message)))
            << c.Service << ": " << r.Message.toStdString();
    }
    // One comparison covers the whole table: it shows that some case wrote, but not which one.
    EXPECT_EQ(Fingerprint(), before);
}

TEST_P(TRunReportTest, AnEngineSessionOnlyReportsAndADesktopOnTheSharedServerCannotReport)
{
    // The parameters are those of a normal query, so the refusal comes from the kind of session
    // and not from the input.
    const TCallResult list = Report("PXLM_list", FeedParams("1", 0));
    EXPECT_LT(list.Rc, 0);
    EXPECT_TRUE(list.Message.contains("引擎连接只能报告做账")) << list.Message.toStdString();

    const QString before = Fingerprint();
    // The same call has two right outcomes: PostgreSQL refuses a desktop user and must leave the
    // runs untouched, while on SQLite the report goes through.
    const TCallResult desktop = Call("PXLM_RunStart", StartParams("1"));
    if (Pg()) {
        EXPECT_LT(desktop.Rc, 0);
        EXPECT_TRUE(desktop.Message.contains("无权报告做账")) << desktop.Message.toStdString();
        EXPECT_EQ(Fingerprint(), before);
    } else {
        // On SQLite whoever may write the file reports.
        EXPECT_TRUE(desktop.Ok()) << desktop.Message.toStdString();
    }
}

TEST_P(TRunReportTest, TheFeedGivesTheWholeListFirstThenOnlyWhatChangedWithTheHighestNumber)
{
    // Nothing held: the head says "whole list" and the rows are those of PXLM_list.
    const TCallResult whole = Call("PXLM_changes", FeedParams("1,4", 0));
    ASSERT_TRUE(whole.Ok()) << whole.Message.toStdString();
    const TCallResult list = Call("PXLM_list", Params({{"FundID", "1,4"},
                                                       {"sBegin", "2026-06-01"},
                                                       {"sEnd", "2026-06-30"},
                                                       {"sZzfs", "99"},
                                                       {"sZT", "99"}}));
    // With an empty list the comparisons below would hold without proving anything.
    ASSERT_GT(list.Count(), 0);
    ASSERT_EQ(whole.Count(), list.Count() + 1);
    // Row 0 is the head and not a run. Its l_id is null, its l_match is 1 when a whole list
    // follows and 0 when only changes do, and its l_change is the number to send as sSince next
    // time.
    EXPECT_EQ(whole.Column("l_id").first(), "<null>");
    EXPECT_EQ(IntAt(whole, 0, "l_match"), 1);
    const qint64 held = IntAt(whole, 0, "l_change");
    EXPECT_EQ(held, LastChange());
    // mid(1) skips the head. The order of the rows is compared too, not just the set of ids.
    EXPECT_EQ(whole.Column("l_id").mid(1), list.Column("l_id"));
    EXPECT_EQ(whole.Column("vc_zxbz").mid(1), list.Column("vc_zxbz"));

    // Held up to date: only the head.
    const TCallResult none = Call("PXLM_changes", FeedParams("1,4", held));
    ASSERT_EQ(none.Count(), 1);
    EXPECT_EQ(IntAt(none, 0, "l_change"), held);
    EXPECT_EQ(IntAt(none, 0, "l_match"), 0);

    // The three starts take held + 1 to held + 3, the step on `a` takes held + 4 and the finish of
    // `b` held + 5. A run keeps only its latest number, so `a` comes back with held + 4 and `b`
    // with held + 5. Adding or moving a report here shifts the numbers expected below.
    const qint64 a = Start("1");
    const qint64 b = Start("4");
    const qint64 elsewhere = Start("7");
    ASSERT_TRUE(
        Report("PXLM_RunStep", Params({{"RunID", QString::number(a)}, {"sStep", "凭证入库"}}))
            .Ok());
    ASSERT_TRUE(
        Report("PXLM_RunFinish", Params({{"RunID", QString::number(b)}, {"sZT", "1"}})).Ok());
    const TCallResult changed = Call("PXLM_changes", FeedParams("1,4", held));
    ASSERT_TRUE(changed.Ok()) << changed.Message.toStdString();
    EXPECT_EQ(IntAt(changed, 0, "l_change"), held + 5);
    EXPECT_EQ(changed.Column("l_id").mid(1), (QStringList{QString::number(a), QString::number(b)}))
        << "in the order of their last change, each once, account set 7 not asked for";
    EXPECT_EQ(changed.Column("l_change").mid(1),
              (QStringList{QString::number(held + 4), QString::number(held + 5)}));
    // Index 0 is the head, so `a` is at 1 and `b` at 2.
    EXPECT_EQ(changed.Column("vc_zxbz")[1], "凭证入库");
    EXPECT_EQ(changed.Column("vc_name")[2], "瀚海中证500指数增强型证券投资基金");

    // A run that finished has left the "running" filter: it comes with l_match 0 to be dropped.
    const TCallResult running = Call("PXLM_changes", FeedParams("1,4", held, "0"));
    // The head, `a` and `b`. The state filter does not leave `b` out, because a client that still
    // shows it as running would otherwise never learn to drop it.
    ASSERT_EQ(running.Count(), 3);
    EXPECT_EQ(running.Column("l_match").mid(1), (QStringList{"1", "0"}));
    // A method filter leaves out what was never in the list (the runs started by the tool).
    EXPECT_EQ(Call("PXLM_changes", FeedParams("1,4", held, "99", "1")).Count(), 1);
    // The run on account set 7 was left out above only because it was not asked for. With the same
    // held number it is found here.
    EXPECT_EQ(Call("PXLM_changes", FeedParams("7", held)).Column("l_id").mid(1),
              QStringList{QString::number(elsewhere)});
}

TEST_P(TRunReportTest, TheFeedKeepsToTheGrantsAndSendsTheWholeListAfterAReseedOrAForeignNumber)
{
    // User 3 holds no grant on account set 26.
    auto user3 = Session("3");
    const qint64 held = LastChange();
    const qint64 hidden = Start("26");
    const qint64 seen = Start("1");
    // Asking for a set without a grant is no error: the call succeeds and just leaves out its
    // runs.
    const TCallResult mine = CallService(*user3, "PXLM_changes", FeedParams("1,26", held));
    ASSERT_TRUE(mine.Ok()) << mine.Message.toStdString();
    EXPECT_EQ(mine.Column("l_id").mid(1), QStringList{QString::number(seen)});
    // The whole list must hide the run as well, not only the list of changes.
    EXPECT_FALSE(CallService(*user3, "PXLM_changes", FeedParams("26", 0))
                     .Column("l_id")
                     .contains(QString::number(hidden)));

    // A number from before the seed, or one this database never gave: the whole list again.
    const qint64 beforeSeed = LastChange();
    TDemoOptions options;
    options.Today = kDemoToday;
    options.Days = 30;
    options.RunCount = 4000;
    // Seeding replaces the runs but goes on counting from the last change number. That is how a
    // number held from before can be told from a current one.
    demodata::Seed(Admin(), options);
    const qint64 afterSeed = LastChange();
    EXPECT_GT(afterSeed, beforeSeed);
    // The first number lies below all those of the new runs, the second above the highest one
    // given. In both cases a list of changes could not bring the client up to date.
    for (qint64 since : {beforeSeed, afterSeed + 1000}) {
        const TCallResult r = Call("PXLM_changes", FeedParams("1", since));
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(IntAt(r, 0, "l_match"), 1) << since;
        // The count has no date condition, so it matches only while all seeded runs of set 1 fall
        // in the June window of FeedParams. Change options.Days and that window together.
        EXPECT_EQ(r.Count() - 1, Scalar("SELECT COUNT(*) FROM runs WHERE l_ztbh = 1")) << since;
    }
    // Every seeded run has a number of its own, all of them above what clients held before.
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT l_change) FROM runs"),
              Scalar("SELECT COUNT(*) FROM runs"));
    EXPECT_GT(Scalar("SELECT MIN(l_change) FROM runs"), beforeSeed);
    EXPECT_EQ(Call("PXLM_changes", FeedParams("1", afterSeed)).Count(), 1);
    EXPECT_EQ(IntAt(Call("PXLM_changes", FeedParams("1", -1)), 0, "l_match"), 1);
    // Edits the finished parameter text, because `since` is a number and cannot carry a bad value.
    // It relies on Params writing sSince as an element of that name.
    const TCallResult bad =
        Call("PXLM_changes", FeedParams("1", 0).replace("<sSince>0<", "<sSince>zwei<"));
    EXPECT_LT(bad.Rc, 0);
    EXPECT_TRUE(bad.Message.contains("sSince")) << bad.Message.toStdString();
}

TEST_P(TRunReportTest, AChangeOfTheUsersGrantsReachesWhatHisFeedHolds)
{
    // Grants are changed by SQL on the admin connection, behind the back of the session that
    // follows the lists.
    const auto grant = [&](const std::string& sql) { Admin().ExecScript(sql); };
    // A failed ASSERT leaves only this lambda, not the test around it.
    const auto finish = [&](qint64 run, const char* state) {
        ASSERT_TRUE(
            Report("PXLM_RunFinish", Params({{"RunID", QString::number(run)}, {"sZT", state}}))
                .Ok());
    };
    // The same account sets are followed twice, once in every state and once only while running,
    // because a finished run must stay in the first list and leave the second.
    TFollowedList list(QStringLiteral("1,4"));
    TFollowedList running(QStringLiteral("1,4"), QStringLiteral("0"));
    // Brings both lists up to date and then requires that no difference from the server is left.
    // Grants and runs changed between two calls reach the lists in one go.
    const auto follow = [&](const char* when) {
        for (TFollowedList* l : {&list, &running}) {
            QString message;
            ASSERT_TRUE(l->Follow(*FServer, &message)) << message.toStdString();
            EXPECT_EQ(l->Difference(*FServer), QString()) << when;
        }
    };
    follow("first list");
    const qint64 a = Start("1");
    follow("a run started");
    ASSERT_TRUE(list.Runs().contains(a));

    // Off and on again around the run's end, the window asking only before and after.
    grant("UPDATE grants SET l_rights = 0 WHERE l_user = 1 AND l_ztbh = 1");
    // The run ends while its account set is hidden and nothing is asked in between. The running
    // list must still drop it afterwards, though it never saw the grant go.
    finish(a, "2");
    grant("UPDATE grants SET l_rights = 7 WHERE l_user = 1 AND l_ztbh = 1");
    const qint64 b = Start("1");
    follow("grant off and on around a finish");
    // The text of a run begins with its account set and state, so "1|2|" is a failed run of set 1.
    EXPECT_TRUE(list.Runs().value(a).startsWith("1|2|")) << list.Runs().value(a).toStdString();
    EXPECT_FALSE(running.Runs().contains(a));
    EXPECT_TRUE(running.Runs().contains(b));

    // A change of rights that leaves the account set seen changes nothing the window holds.
    const qint64 held = list.Held();
    grant("UPDATE grants SET l_rights = 1 WHERE l_user = 1 AND l_ztbh = 1");
    const int wholes = list.WholeLists();
    follow("rights changed, still seen");
    // Neither a new whole list nor a higher number: going from rights 7 to 1 costs the client
    // nothing.
    EXPECT_EQ(list.WholeLists(), wholes);
    EXPECT_EQ(list.Held(), held);

    // Revoked for good: the account set's runs leave, also the one that goes on running.
    grant("DELETE FROM grants WHERE l_user = 1 AND l_ztbh = 1");
    follow("revoked");
    for (const QString& run : list.Runs())
        EXPECT_FALSE(run.startsWith("1|")) << run.toStdString();
    // Both the finish and the new run on set 1 happen out of sight, and only the run on set 4 may
    // show up.
    finish(b, "1");
    Start("1");
    Start("4");
    follow("runs of the revoked account set went on");

    // A new grant: its runs appear, with what changed while it was away.
    grant("INSERT INTO grants (l_user, l_ztbh, l_rights) VALUES (1, 1, 7)");
    follow("granted again");
    // State 1 was reached while the grant was missing, so the new grant must bring the current row
    // and not the one last seen.
    EXPECT_TRUE(list.Runs().value(b).startsWith("1|1|")) << list.Runs().value(b).toStdString();

    // Another user's grants are his own business: this list takes no whole list for them.
    const int before = list.WholeLists();
    grant("UPDATE grants SET l_rights = 0 WHERE l_user = 3 AND l_ztbh = 1");
    follow("another user's grant");
    EXPECT_EQ(list.WholeLists(), before);
}

// Waits up to `ms` for notifications on the listener.
std::vector<TPxlmServer::TChangeNotice> Notices(TPxlmServer& listener, int ms)
{
    // Returns with the first batch that is not empty, so a long `ms` costs time only when nothing
    // comes. A check for silence always waits the full time, which is why those use 150 ms and the
    // expected notices 10000.
    std::vector<TPxlmServer::TChangeNotice> all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        for (const auto& n : listener.TakeChanges())
            all.push_back(n);
        if (!all.empty())
            break;
        QThread::msleep(10);
    }
    return all;
}

TEST_P(TRunReportTest, ACommittedChangeIsNotifiedWithItsAccountSetAndNumberARolledBackOneIsNot)
{
    auto listener = Session("1");
    if (!Pg()) {
        EXPECT_FALSE(listener->ListenForChanges()) << "SQLite clients poll";
        return;
    }
    if (Pooled())
        GTEST_SKIP() << "a pooler in transaction mode hands LISTEN to a server connection that "
                        "is not the client's: such clients poll PXLM_lastchange";
    ASSERT_TRUE(listener->ListenForChanges());
    EXPECT_GE(listener->ChangeSocket(), 0);

    // A report that rolls back sends nothing; the same report committed sends its number.
    TPgConnection engine(TPgTestDatabase::Get().Engine());
    // The rollback goes first, so that a late notice from it would also upset the count of exactly
    // one after the commit.
    for (bool commit : {false, true}) {
        // The transaction is opened by hand to keep the report uncommitted while the listener is
        // watched. PostgreSQL delivers a notification only once its transaction commits.
        engine.Begin(TDbTransactionMode::Ordered);
        auto stmt =
            engine.Prepare("SELECT o_result, o_change FROM run_start(4, '2026-06-30', 2, NULL)");
        ASSERT_TRUE(stmt->Step());
        ASSERT_EQ(stmt->ColumnInt(0), 0);
        const qint64 change = stmt->ColumnInt(1);
        stmt->Reset();
        EXPECT_TRUE(Notices(*listener, 150).empty()) << "notified before the commit";
        if (!commit) {
            engine.Rollback();
            EXPECT_TRUE(Notices(*listener, 150).empty()) << "notified a rolled-back report";
            continue;
        }
        engine.Commit();
        const auto got = Notices(*listener, 10000);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].AccountSet, 4);
        EXPECT_EQ(got[0].Change, change);
        // The notified number is also the one PXLM_lastchange gives, so clients that listen and
        // clients that poll hold the same value.
        EXPECT_EQ(change, LastChange());
    }

    // A seed replaces every run: account set 0 and the highest number.
    TDemoOptions options;
    options.Today = kDemoToday;
    options.Days = 2;
    options.RunCount = 100;
    demodata::Seed(Admin(), options);
    const auto seeded = Notices(*listener, 10000);
    // One notice stands for all 100 runs. Set 0 is no single account set but means that any of
    // them may have changed.
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[0].AccountSet, 0);
    EXPECT_EQ(seeded[0].Change, LastChange());
}

} // namespace
