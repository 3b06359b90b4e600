// The account-set list, the host's own services and the dictionaries.
#include "serverfixture.h"

#include <QHash>

namespace {

// The base fixture seeds the database before each test, so a test here may delete grants or
// rewrite parents without disturbing the next one.
class TAccountSetsTest : public TServerTest
{
protected:
    // Checks the tree order of an answer: a parent before its children, 0 at the top.
    static void ExpectParentsFirst(const TCallResult& r)
    {
        // An id is added only after its own parent has been checked, so a record that names itself
        // as parent fails too.
        QSet<QString> seen;
        const QStringList ids = r.Column("L_ID"), parents = r.Column("L_SJZT");
        for (int i = 0; i < ids.size(); ++i) {
            EXPECT_TRUE(parents[i] == "0" || seen.contains(parents[i]))
                << ids[i].toStdString() << " under " << parents[i].toStdString();
            seen.insert(ids[i]);
        }
    }
};

PXLM_BOTH_BACKENDS(TAccountSetsTest);

TEST_P(TAccountSetsTest, AccountListIsTheUsersTreeWithItsFields)
{
    // The parameter string is the one the host's module information gives.
    const auto info = Call("Host_ModuleInfo");
    // This has to stop the test: without a row the parameter string would be empty, and an empty
    // string also lists 40 rows, so the checks below would pass without testing the module's
    // string.
    ASSERT_EQ(info.Count(), 1);
    const QString params = info.Column("VC_PARAMS").value(0);
    const auto r = Call("Account_List_Valuate", params);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    // These are 37 account sets and three group nodes; the filtered call below leaves the 37.
    EXPECT_EQ(r.Count(), 40);
    ExpectParentsFirst(r);
    for (const char* f : {"L_ID", "VC_ZTLX", "VC_FUNDCODE", "D_CREATE", "D_DESTORY", "L_CPLX",
                          "VC_ACCOUNTDATE", "VC_NAME", "L_SJZT"})
        EXPECT_GE(r.Rows->FieldIndex(f), 0) << f;
    EXPECT_EQ(r.Rows->FieldType(r.Rows->FieldIndex("D_CREATE")), TFieldType::Date);

    // The columns are parallel lists in row order, so the position of an id in one finds its
    // values in the others.
    const int row = r.Column("L_ID").indexOf("35");
    EXPECT_EQ(r.Column("VC_ZTLX")[row], "1");
    EXPECT_EQ(r.Column("L_SJZT")[row], "34") << "a fund under its group node";
    // Sixty days before 2026-06-30 is 2026-05-01: a fund already wound up stays in the list.
    EXPECT_EQ(r.Column("D_DESTORY")[row], kDemoToday.addDays(-60).toString(Qt::ISODate));
    EXPECT_EQ(r.Column("D_DESTORY")[r.Column("L_ID").indexOf("1")], "<null>");
    EXPECT_EQ(r.Column("VC_ZTLX")[r.Column("L_ID").indexOf("34")], "3");

    // The same list without group nodes and with an empty parameter string.
    const auto noGroups = Call("Account_List_Valuate", "<Params><ZTLX>1,2</ZTLX></Params>");
    EXPECT_EQ(noGroups.Count(), 37);
    // Its group node 34 has type 3 and is filtered out. The answer then gives 0 as the parent, so
    // that no row points to one that isn't there.
    EXPECT_EQ(noGroups.Column("L_SJZT")[noGroups.Column("L_ID").indexOf("35")], "0");
    EXPECT_EQ(Call("Account_List_Valuate", "").Count(), 40);
    // SQL words in the type list must fail the call, not widen the list.
    EXPECT_FALSE(Call("Account_List_Valuate", "<Params><ZTLX>1 OR 1</ZTLX></Params>").Ok());
}

TEST_P(TAccountSetsTest, AUserSeesOnlyHisGrantsAndTheTreeStaysWhole)
{
    auto accountant = Session("3");
    const auto r = CallService(*accountant, "Account_List_Valuate", "");
    ASSERT_TRUE(r.Ok());
    QStringList expected;
    for (int id = 1; id <= 19; ++id)
        expected << QString::number(id);
    // The answer comes in tree order and the ids are text, where "10" sorts before "2"; hence the
    // sort by number before comparing.
    QStringList ids = r.Column("L_ID");
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(ids, expected) << "no group node without visible members";

    // A sub-account set whose parent he holds no grant on hangs at the top instead.
    Admin().ExecScript("DELETE FROM grants WHERE l_user = 3 AND l_ztbh = 1");
    const auto moved = CallService(*accountant, "Account_List_Valuate", "");
    ExpectParentsFirst(moved);
    EXPECT_FALSE(moved.Column("L_ID").contains("1"));
    EXPECT_EQ(moved.Column("L_SJZT")[moved.Column("L_ID").indexOf("2")], "0");

    const auto accounts = CallService(*accountant, "Host_UserAccounts", "");
    ASSERT_TRUE(accounts.Ok());
    // Rights are given per account set, and one user may hold different ones: 3 on account set 4,
    // but 1 on 17.
    const QStringList rights = accounts.Column("L_RIGHTS");
    EXPECT_EQ(rights[accounts.Column("L_ID").indexOf("4")], "3");
    EXPECT_EQ(rights[accounts.Column("L_ID").indexOf("17")], "1");
    // The grant deleted above was user 3's alone, so the reviewer still gets all 40 rows. The set
    // below folds their rights into one distinct value.
    auto reviewer = Session("2");
    const auto all = CallService(*reviewer, "Host_UserAccounts", "");
    EXPECT_EQ(all.Count(), 40);
    const QStringList allRights = all.Column("L_RIGHTS");
    EXPECT_EQ(QSet<QString>(allRights.begin(), allRights.end()), QSet<QString>{"4"});
}

TEST_P(TAccountSetsTest, CyclicParentsDoNotHangTheTree)
{
    // Account set 2 already hangs under 1 in the seed, so these two updates close the ring 1 -> 3
    // -> 2 -> 1.
    Admin().ExecScript("UPDATE account_sets SET l_sjzt = 3 WHERE l_id = 1;"
                       "UPDATE account_sets SET l_sjzt = 2 WHERE l_id = 3;");
    const auto r = Call("Account_List_Valuate", "");
    ASSERT_TRUE(r.Ok());
    // Cutting the ring must not lose a row; one of its members has to show 0 as its parent
    // instead.
    EXPECT_EQ(r.Count(), 40);
    ExpectParentsFirst(r);
}

TEST_P(TAccountSetsTest, Dictionaries)
{
    struct TCase
    {
        const char* User;
        const char* Name;
        int Count;
    };
    // The user list is the same for everyone, while the account-set dictionaries follow the
    // grants: 37 against 19. The last case expects no rows and still has to succeed.
    const TCase cases[] = {
        {"1", "用户列表", 3},  {"3", "用户列表", 3}, {"1", "用户账套", 37}, {"3", "用户账套", 19},
        {"1", "基金账套", 30}, {"1", "管理账套", 4}, {"3", "管理账套", 0},
    };
    for (const TCase& c : cases) {
        // The answer depends on who is logged in, so each case opens its own session.
        auto session = Session(c.User);
        TXMLOperator op;
        op.SetElement("Name", QString::fromUtf8(c.Name));
        const auto r = CallService(*session, "Host_Dictionary", op.XML());
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(r.Count(), c.Count) << c.User << " " << c.Name;
    }
    const auto users = Call("Host_Dictionary", "<Params><Name>用户列表</Name></Params>");
    EXPECT_EQ(users.Column("VC_CODE"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(users.Column("VC_CAPTION"),
              (QStringList{QStringLiteral("基金会计主管"), QStringLiteral("复核员"),
                           QStringLiteral("基金会计")}));
    // An unknown dictionary and a missing name are errors, unlike a known dictionary that is empty
    // for this user.
    EXPECT_FALSE(Call("Host_Dictionary", "<Params><Name>没有</Name></Params>").Ok());
    EXPECT_FALSE(Call("Host_Dictionary", "").Ok());
}

TEST_P(TAccountSetsTest, DatabaseDate)
{
    const auto r = Call("Host_DatabaseDate");
    ASSERT_EQ(r.Count(), 1);
    // Value reads the current row, so the record set has to be placed on one first.
    r.Rows->MoveFirst();
    const QDateTime now = r.Rows->Value("D_NOW").toDateTime();
    // One day of difference is allowed, since the database may keep another time zone and midnight
    // may pass during the call.
    EXPECT_LT(qAbs(now.date().daysTo(QDate::currentDate())), 2);
    for (const char* s :
         {"Host_Dictionary", "Host_DatabaseDate", "Host_ModuleInfo", "Host_UserAccounts"})
        EXPECT_TRUE(TPxlmServer::HasService(s)) << s;
}

} // namespace
