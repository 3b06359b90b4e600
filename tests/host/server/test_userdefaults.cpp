// The user default settings store: chunks, captions, isolation, deletion and the duplicate check.
#include "serverfixture.h"

namespace {

// Attribute values escaped the way the module writes them.
QString Attr(const QString& v)
{
    QString out = v;
    // The ampersand has to go first: replaced later, it would hit the entities just written and
    // turn < into &amp;lt;.
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return out;
}

QString GetParams(const QString& key, const QString& module = "ckyw_1")
{
    // One arg() call with both values substitutes in a single pass, so a %1 or %2 inside a caption
    // stays text; chained calls would replace it.
    return QStringLiteral("<Param module=\"%1\" key=\"%2\"/>").arg(Attr(module), Attr(key));
}

QString SetParams(const QString& key, const QString& value, const QString& id = {},
                  const QString& module = "ckyw_1")
{
    // An empty id leaves the attribute out instead of writing it empty, which is how a test writes
    // without a chunk number. An empty value is still written.
    if (id.isEmpty())
        return QStringLiteral("<Param module=\"%1\" key=\"%2\" value=\"%3\"/>")
            .arg(Attr(module), Attr(key), Attr(value));
    return QStringLiteral("<Param module=\"%1\" key=\"%2\" value=\"%3\" id=\"%4\"/>")
        .arg(Attr(module), Attr(key), Attr(value), Attr(id));
}

QString DelParams(const QString& exceptKeys, const QString& module = "ckyw_1")
{
    // exceptKeys is written even when empty. The service tells the two apart: an empty list keeps
    // no caption, a missing one is refused.
    return QStringLiteral("<Param module=\"%1\" exceptKeys=\"%2\"/>")
        .arg(Attr(module), Attr(exceptKeys));
}

QString Ids(int from, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(from + i);
    return ids.join(',');
}

class TUserDefaultsTest : public TServerTest
{
protected:
    QStringList Values(TPxlmServer& server, const QString& key, const QString& module = "ckyw_1")
    {
        // Gives one entry per stored chunk, in chunk order. A key that was never saved gives an
        // empty list, a key saved with an empty value a list holding one empty string.
        const auto r = CallService(server, "UserDefaultGet", GetParams(key, module));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("vc_value");
    }
    QStringList Values(const QString& key) { return Values(*FServer, key); }
    void Set(const char* service, const QString& params)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test runs
        // on and may report further failures that follow from this one.
        const auto r = Call(service, params);
        ASSERT_TRUE(r.Ok()) << service << ": " << r.Message.toStdString();
    }
    QStringList Keys(qint64 user = 1)
    {
        // Reads the table directly, across all modules of the user. A key has a row for each
        // chunk, hence DISTINCT, and the order lets callers compare with a fixed list.
        auto stmt = Admin().Prepare(
            "SELECT DISTINCT vc_key FROM user_defaults WHERE l_user = ? ORDER BY vc_key");
        stmt->BindInt(1, user);
        QStringList keys;
        while (stmt->Step())
            keys << stmt->ColumnText(0);
        return keys;
    }
};

PXLM_BOTH_BACKENDS(TUserDefaultsTest);

TEST_P(TUserDefaultsTest, CaptionsAndValuesRoundTrip)
{
    const QString captions[] = {
        QStringLiteral("A & B"),          QStringLiteral("他说\"好\"的'分类'"),
        QStringLiteral("<权益类> 重点"),  QStringLiteral("'); DELETE FROM user_defaults; --"),
        QStringLiteral("多行\n分类\t名"), QStringLiteral("问号? 与 $1 和 '?'"),
    };
    for (const QString& caption : captions) {
        Set("UserDefaultSetEx", SetParams(caption, "1,4,7", "1"));
        EXPECT_EQ(Values(caption), QStringList{"1,4,7"}) << caption.toStdString();
        // The caption is also a value: the category order carries it.
        Set("UserDefaultSetPub", SetParams("GroupOrder", caption + QStringLiteral(",货币类"), "1"));
        // The lookup by key above could not show a caption altered on the way, as write and read
        // would alter it alike. Read back as a value it must match exactly, including the line
        // break and tab that Attr leaves unescaped.
        EXPECT_EQ(Values("GroupOrder"), QStringList{caption + QStringLiteral(",货币类")});
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs") > 0, true);
    EXPECT_TRUE(Keys().contains(QStringLiteral("权益类")))
        << "the injection attempt removed nothing";

    // An empty value is stored as such: an emptied category.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("空分类"), "", "1"));
    EXPECT_EQ(Values(QStringLiteral("空分类")), QStringList{""});
    EXPECT_TRUE(Values(QStringLiteral("从未保存")).isEmpty());
}

TEST_P(TUserDefaultsTest, ALongValueReplacedByAShortOneLeavesNoOldChunks)
{
    const QString all = Ids(1, 1101);
    // The 1101 ids are cut into 1 to 550, 551 to 1100 and 1101 alone. The cuts fall between ids,
    // so joining the chunks with a comma gives the whole list again.
    const QStringList parts{Ids(1, 550), Ids(551, 550), Ids(1101, 1)};
    // Chunks go out in ascending order from 1, because a chunk whose predecessor is not stored is
    // refused.
    for (int i = 0; i < 3; ++i)
        Set("UserDefaultSetEx",
            SetParams(QStringLiteral("大分类"), parts[i], QString::number(i + 1)));
    EXPECT_EQ(Values(QStringLiteral("大分类")).join(','), all);

    // Writing chunk 1 starts the value anew. If chunks 2 and 3 stayed, the ids 551 to 1101 would
    // be read behind the ten new ones.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("大分类"), Ids(1, 10), "1"));
    EXPECT_EQ(Values(QStringLiteral("大分类")), QStringList{Ids(1, 10)});

    // Without an id a write starts afresh too (the default selection).
    Set("UserDefaultSetPub", SetParams("DefaultFund", Ids(1, 550)));
    Set("UserDefaultSetPub", SetParams("DefaultFund", "7,8"));
    EXPECT_EQ(Values("DefaultFund"), QStringList{"7,8"});
}

TEST_P(TUserDefaultsTest, RefusesBadWritesAndKeepsTheStoredValue)
{
    // Only chunk 1 is stored, so an id of 3 below leaves a gap.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("固收类"), "10,14", "1"));
    const QString bad[] = {
        SetParams(QStringLiteral("固收类"), "1", "3"), // chunk 2 missing
        SetParams(QStringLiteral("固收类"), "1", "0"), // chunks count from 1
        SetParams(QStringLiteral("固收类"), "1", "1 OR 1=1"),
        SetParams(QStringLiteral("固收类"), "1", "-1"),
        QStringLiteral("<Param module=\"ckyw_1\" key=\"固收类\" id=\"1\"/>"), // no value
        QStringLiteral("<Param module=\"ckyw_1\" value=\"1\" id=\"1\"/>"),    // no key
        QStringLiteral("<Param module=\"\" key=\"固收类\" value=\"1\" id=\"1\"/>"),
        QStringLiteral("<Param module=\"ckyw_1\" key=\"固收类\" value=\"1\"/>"), // SetEx needs id
        QStringLiteral("<Param module=\"ckyw_1\" key=\"固收类\" value=\"1\" id=\"1\">"),
    };
    for (const QString& params : bad)
        EXPECT_FALSE(Call("UserDefaultSetEx", params).Ok()) << params.toStdString();
    // Several of the refused writes carry id 1, which in a valid call replaces the whole value, so
    // a refusal must leave the old chunk in place.
    EXPECT_EQ(Values(QStringLiteral("固收类")), QStringList{"10,14"});
    EXPECT_FALSE(Call("UserDefaultGet", "<Param module=\"ckyw_1\"/>").Ok());
}

TEST_P(TUserDefaultsTest, AFailingWriteLeavesNothingHalfWritten)
{
    // Two chunks are stored because a write of chunk 1 removes both before it inserts; the failure
    // then has to bring back both.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("债券"), "1,2", "1"));
    Set("UserDefaultSetEx", SetParams(QStringLiteral("债券"), "3,4", "2"));
    // The database refuses the insert after the old chunks have been removed in the same call.
    if (Pg())
        Admin().ExecScript("ALTER TABLE user_defaults ADD CONSTRAINT refused CHECK (vc_value <> "
                           "'boom')");
    else
        Admin().ExecScript(
            "CREATE TRIGGER refuse_boom BEFORE INSERT ON user_defaults WHEN NEW.vc_value = "
            "'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto r = Call("UserDefaultSetEx", SetParams(QStringLiteral("债券"), "boom", "1"));
    if (Pg()) // this program's database outlives the test
        Admin().ExecScript("ALTER TABLE user_defaults DROP CONSTRAINT refused");
    EXPECT_FALSE(r.Ok());
    // The word comes from the constraint's name on PostgreSQL and from the RAISE text on SQLite,
    // so the database's own error has to reach the caller.
    EXPECT_TRUE(r.Message.contains("refused")) << r.Message.toStdString();
    EXPECT_EQ(Values(QStringLiteral("债券")), (QStringList{"1,2", "3,4"}));
    // The failed call must also end its transaction, or later calls on this connection would run
    // inside it.
    EXPECT_FALSE(FServer->Db().InTransaction());
}

TEST_P(TUserDefaultsTest, UsersAndModulesAreIsolated)
{
    auto accountant = Session("3");
    Set("UserDefaultSetEx", SetParams(QStringLiteral("共同名称"), "1", "1"));
    ASSERT_TRUE(CallService(*accountant, "UserDefaultSetEx",
                            SetParams(QStringLiteral("共同名称"), "2", "1"))
                    .Ok());
    ASSERT_TRUE(CallService(*accountant, "UserDefaultSetEx",
                            SetParams(QStringLiteral("共同名称"), "3", "1", "other"))
                    .Ok());
    // The same key is stored three times with the values 1, 2 and 3, so each value read shows
    // which user and module it came from.
    EXPECT_EQ(Values(QStringLiteral("共同名称")), QStringList{"1"});
    EXPECT_EQ(Values(*accountant, QStringLiteral("共同名称")), QStringList{"2"});
    EXPECT_EQ(Values(*accountant, QStringLiteral("共同名称"), "other"), QStringList{"3"});

    // Deleting everything of user 3 in the module leaves user 1 and the other module alone.
    ASSERT_TRUE(CallService(*accountant, "UserDefaultDel", DelParams("")).Ok());
    EXPECT_EQ(Values(*accountant, QStringLiteral("共同名称")), QStringList{});
    EXPECT_EQ(Values(*accountant, QStringLiteral("共同名称"), "other"), QStringList{"3"});
    EXPECT_EQ(Values(QStringLiteral("共同名称")), QStringList{"1"});
    EXPECT_EQ(Values(QStringLiteral("权益类")).size(), 1);
}

TEST_P(TUserDefaultsTest, DeleteKeepsTheListedCaptionsAndTheReservedKeys)
{
    // Stored with a single apostrophe, this caption is sent in the kept list below with the
    // apostrophe doubled, and must still match.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("它's"), "1", "1"));
    Set("UserDefaultSetEx", SetParams(QStringLiteral("A & B"), "2", "1"));
    // Seeded: GroupOrder, DefaultFund, 权益类, 固收类, 货币类.
    const auto r = Call("UserDefaultDel", DelParams(QStringLiteral("'它''s','权益类', 'A & B'")));
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    // GroupOrder and DefaultFund survive without being listed; of the captions, 固收类 and 货币类 are
    // gone.
    EXPECT_EQ(Keys(), (QStringList{"A & B", "DefaultFund", "GroupOrder", QStringLiteral("它's"),
                                   QStringLiteral("权益类")}));

    ASSERT_TRUE(Call("UserDefaultDel", DelParams("")).Ok());
    EXPECT_EQ(Keys(), (QStringList{"DefaultFund", "GroupOrder"}));
}

TEST_P(TUserDefaultsTest, AMalformedOrHostileKeptListDeletesNothing)
{
    const QStringList before = Keys();
    const QString bad[] = {
        DelParams(QStringLiteral("权益类")),  // not quoted
        DelParams(QStringLiteral("'权益类")), // not closed
        DelParams(QStringLiteral("'权益类' OR '1'='1'")),
        DelParams(QStringLiteral("'权益类'); DELETE FROM user_defaults; --")),
        QStringLiteral("<Param module=\"ckyw_1\"/>"), // no list at all
    };
    for (const QString& params : bad)
        EXPECT_FALSE(Call("UserDefaultDel", params).Ok()) << params.toStdString();
    EXPECT_EQ(Keys(), before);

    // A quoted injection attempt is just a caption that does not exist.
    ASSERT_TRUE(
        Call("UserDefaultDel", DelParams("''' OR 1=1; --','权益类','固收类','货币类'")).Ok());
    // The first item reads as the caption ' OR 1=1; -- and matches nothing. The other three name
    // all the seeded captions, so there is nothing left to delete.
    EXPECT_EQ(Keys(), before);
    EXPECT_GT(Scalar("SELECT COUNT(*) FROM user_defaults WHERE l_user = 3"), 0);
}

TEST_P(TUserDefaultsTest, CheckReportsAccountSetsInSeveralCategories)
{
    EXPECT_EQ(Call("CheckUserDefaultGet", "<Param module=\"ckyw_1\"/>").Count(), 0)
        << "the seeded categories do not overlap";

    Set("UserDefaultSetEx", SetParams(QStringLiteral("重点"), "4,7", "1"));
    Set("UserDefaultSetEx", SetParams(QStringLiteral("重点"), "26", "2"));
    // 26 also stands in the second chunk of 重点, so the check has to look beyond chunk 1 and ignore
    // the blank after the comma. 999 is in this category alone and adds no row.
    Set("UserDefaultSetEx", SetParams(QStringLiteral("专户"), "26, 999", "1"));
    const auto r = Call("CheckUserDefaultGet", "<Param module=\"ckyw_1\"/>");
    ASSERT_TRUE(r.Ok());
    const QStringList sts = r.Column("sts");
    // This has to be an ASSERT, since the lines below index up to sts[2]. The row for 26 is
    // expected last.
    ASSERT_EQ(sts.size(), 3) << sts.join('|').toStdString(); // 4, 7 and 26
    EXPECT_TRUE(sts[0].contains(QStringLiteral("瀚海中证500指数增强型证券投资基金")));
    EXPECT_TRUE(sts[0].contains(QStringLiteral("“权益类”")));
    EXPECT_TRUE(sts[0].contains(QStringLiteral("“重点”")));
    EXPECT_TRUE(sts[2].contains(QStringLiteral("“专户”")));

    // Another user's categories and account sets he cannot see are not his duplicates.
    auto accountant = Session("3");
    ASSERT_TRUE(CallService(*accountant, "UserDefaultSetEx", SetParams("x", "26", "1")).Ok());
    ASSERT_TRUE(CallService(*accountant, "UserDefaultSetEx", SetParams("y", "26,5", "1")).Ok());
    // Both x and y hold 26, the id reported to user 1 above, so the count of 0 comes from what
    // user 3 can see and not from a lack of overlap.
    EXPECT_EQ(CallService(*accountant, "CheckUserDefaultGet", "<Param module=\"ckyw_1\"/>").Count(),
              0);
    EXPECT_FALSE(Call("CheckUserDefaultGet", "<Param/>").Ok());
}

} // namespace
