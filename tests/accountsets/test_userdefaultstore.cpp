// The user default settings store as the module reaches it: request strings, the stored-list
// rule, reading with the ini fallbacks, chunks, deletion, and how failures are reported.
#include "accountsetids.h"
#include "accountsetsfixture.h"
#include "qmmsgbox.h"

namespace {

// Returns count consecutive numbers as text, beginning with from: Ids(2001, 1101) runs from "2001"
// to "3101". The tests use it both for what is written and for what should come back.
QStringList Ids(int from, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(from + i);
    return ids;
}

// Blank text and blank entries are told apart. "1, ,2," gives four entries, since the blank one
// trims to an empty string and the trailing comma opens one more, while text of nothing but spaces
// and tabs gives no entries at all.
TEST(TStoredListTest, SplitsAtCommasOnlyAndTrimsEntries)
{
    struct TCase
    {
        QString text;
        QStringList entries;
    };
    const TCase cases[] = {
        {QStringLiteral("1,2,3"), {"1", "2", "3"}},
        {QStringLiteral(" 权益 类 ,\t固收类\r\n, 货币类"), {"权益 类", "固收类", "货币类"}},
        {QStringLiteral("1,,2"), {"1", "", "2"}},
        {QStringLiteral("1, ,2,"), {"1", "", "2", ""}},
        {QStringLiteral("a;b c"), {"a;b c"}},
        {QStringLiteral("\"x,y\""), {"\"x", "y\""}}, // no quoting
        {QString(), {}},
        {QStringLiteral(" \t "), {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SplitStoredList(c.text), c.entries) << c.text.toStdString();

    // Joining skips the empty value at the start without leaving a comma, but keeps the one in the
    // middle, so that {"1", "", "2"} becomes "1,,2" and splits back into the same three entries.
    EXPECT_EQ(JoinStoredValues({"", "1,2", "3"}), QStringLiteral("1,2,3"));
    EXPECT_EQ(JoinStoredValues({"1", "", "2"}), QStringLiteral("1,,2"));
}

TEST(TStoredListTest, RequestsEscapeEveryAttributeValue)
{
    // Holds the ampersand, double quote and angle brackets that would otherwise end the attribute
    // or break the markup around it.
    const QString nasty = QStringLiteral("A & \"B\" <C>");
    EXPECT_EQ(
        UserDefaultGetParams(QStringLiteral("m\"1"), nasty),
        QStringLiteral("<Param module=\"m&quot;1\" key=\"A &amp; &quot;B&quot; &lt;C&gt;\"/>"));
    EXPECT_EQ(
        UserDefaultSetPubParams(QStringLiteral("m"), QStringLiteral("k"), QStringLiteral("1,2")),
        QStringLiteral("<Param module=\"m\" key=\"k\" value=\"1,2\"/>"));
    EXPECT_EQ(
        UserDefaultSetExParams(QStringLiteral("m"), nasty, QStringLiteral("1"),
                               QStringLiteral("2")),
        QStringLiteral("<Param module=\"m\" key=\"A &amp; &quot;B&quot; &lt;C&gt;\" value=\"1\" "
                       "id=\"2\"/>"));
    // Two layers of quoting apply here. Each key is put in single quotes with an inner one
    // doubled, so 它's becomes '它''s', and then the whole list is escaped for the attribute. Single
    // quotes need no escaping there because the attribute itself stands in double quotes.
    EXPECT_EQ(
        UserDefaultDelParams(QStringLiteral("m"), KeptKeysText({QStringLiteral("它's"), nasty})),
        QStringLiteral("<Param module=\"m\" exceptKeys=\"'它''s','A &amp; &quot;B&quot; "
                       "&lt;C&gt;'\"/>"));
    EXPECT_EQ(CheckUserDefaultGetParams(QStringLiteral("<m>")),
              QStringLiteral("<Param module=\"&lt;m&gt;\"/>"));
    // Without keys to keep there are no quotes either, just empty text. The deletion test relies
    // on this form to remove every category key.
    EXPECT_EQ(KeptKeysText({}), QString());
}

using TUserDefaultStoreTest = TAccountSetsTest;

TEST_F(TUserDefaultStoreTest, NothingStoredReadsTheIniFallbacks)
{
    PutIni(QStringLiteral("UserGroup"), QStringLiteral("GroupOrder"),
           QStringLiteral("权益类,货币类"));
    // A category's members are looked up under its caption, in the same ini section as the order.
    // The default selection has a section of its own and another key name: DefaultFund is read
    // from DefaultSelectFund.
    PutIni(QStringLiteral("UserGroup"), QStringLiteral("权益类"), QStringLiteral("1, 4"));
    PutIni(QStringLiteral("UserDefaultSet"), QStringLiteral("DefaultSelectFund"),
           QStringLiteral("2,5"));

    // Must exist before the first read so that it catches any box. The zero count at the end shows
    // that a setting nobody has stored is not reported as a failure.
    TMsgBoxRecorder boxes;
    TSettingRead order = ReadSetting(kModule, QStringLiteral("GroupOrder"));
    EXPECT_TRUE(order.Ok);
    EXPECT_TRUE(order.FromIni);
    EXPECT_EQ(SplitStoredList(order.Value), (QStringList{"权益类", "货币类"}));
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("DefaultFund")).Value, QStringLiteral("2,5"));
    // The ini text comes back as written, with the space after the comma; trimming is left to
    // SplitStoredList.
    EXPECT_EQ(ReadMembers(kModule, QStringLiteral("权益类")).Value, QStringLiteral("1, 4"));
    // The popup list reads without the fallback.
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("GroupOrder"), TIniFallback::Skip).Value,
              QString());
    EXPECT_EQ(ReadMembers(kModule, QStringLiteral("货币类")).Value, QString());

    // Once the server holds a value, the ini file is not read.
    PutPub(QStringLiteral("GroupOrder"), QStringLiteral("固收类"), 1);
    // The ini file still holds the two-entry order, so getting the single stored entry shows that
    // the server's value wins.
    order = ReadSetting(kModule, QStringLiteral("GroupOrder"));
    EXPECT_FALSE(order.FromIni);
    EXPECT_EQ(order.Value, QStringLiteral("固收类"));
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(TUserDefaultStoreTest, ChunkedValuesReadBackWhole)
{
    QStringList category = Ids(1, 1101);
    // ChunkIds works in place: the 1101 single ids are replaced by three strings of
    // comma-separated ids. Each is then stored as a row of its own, numbered from 1.
    ASSERT_TRUE(ChunkIds(category));
    ASSERT_EQ(category.size(), 3);
    for (int i = 0; i < category.size(); ++i)
        PutEx(QStringLiteral("大分类"), category[i], i + 1);
    // Comparing the whole text catches an id lost or doubled where two chunks meet, as well as a
    // missing comma between them.
    EXPECT_EQ(ReadMembers(kModule, QStringLiteral("大分类")).Value, Ids(1, 1101).join(u','));

    // The default selection of more than one chunk comes back whole, not only its first chunk.
    QStringList selection = Ids(2001, 1101);
    // These ids do not overlap the category's, so rows read from the wrong key could not pass for
    // the right ones.
    ASSERT_TRUE(ChunkIds(selection));
    for (int i = 0; i < selection.size(); ++i)
        PutPub(QStringLiteral("DefaultFund"), selection[i], i + 1);
    const TSettingRead read = ReadSetting(kModule, QStringLiteral("DefaultFund"));
    EXPECT_EQ(SplitStoredList(read.Value), Ids(2001, 1101));

    // The category order is one value: its first row.
    PutPub(QStringLiteral("GroupOrder"), QStringLiteral("A,B"), 1);
    PutPub(QStringLiteral("GroupOrder"), QStringLiteral("C"), 2);
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("GroupOrder")).Value, QStringLiteral("A,B"));
}

TEST_F(TUserDefaultStoreTest, CaptionsWithMarkupAndQuotesRoundTrip)
{
    // No caption holds a comma, because the order joins them with commas and splits at each one.
    // The inner tab matters too: a raw tab in an XML attribute is read back as a space, and
    // trimming may only touch the ends of an entry.
    const QString captions[] = {QStringLiteral("A & B"), QStringLiteral("他说\"好\""),
                                QStringLiteral("<权益类> 重点"), QStringLiteral("它's"),
                                QStringLiteral("tab\there")};
    QStringList order;
    for (const QString& caption : captions) {
        PutEx(caption, QStringLiteral("1,4"), 1);
        EXPECT_EQ(ReadMembers(kModule, caption).Value, QStringLiteral("1,4"))
            << caption.toStdString();
        order << caption;
    }
    PutPub(QStringLiteral("GroupOrder"), order.join(u','), 1);
    EXPECT_EQ(SplitStoredList(ReadSetting(kModule, QStringLiteral("GroupOrder")).Value), order);

    // Keeping two of them removes the others; an empty list removes every category key, and the
    // default selection and the order stay.
    PutPub(QStringLiteral("DefaultFund"), QStringLiteral("1"));
    // The request names what to keep, not what to delete: captions 0 and 3 survive, and caption 3
    // brings the doubled single quote into a real deletion.
    TStoreAnswer del =
        StoreCall(QStringLiteral("UserDefaultDel"),
                  UserDefaultDelParams(kModule, KeptKeysText({captions[0], captions[3]})));
    ASSERT_TRUE(del.Ok) << del.Message.toStdString();
    // Skipping the fallback means that only a stored row can supply the value, so an empty result
    // proves the row is gone.
    EXPECT_EQ(ReadMembers(kModule, captions[0], TIniFallback::Skip).Value, QStringLiteral("1,4"));
    EXPECT_EQ(ReadMembers(kModule, captions[3], TIniFallback::Skip).Value, QStringLiteral("1,4"));
    EXPECT_EQ(ReadMembers(kModule, captions[1], TIniFallback::Skip).Value, QString());

    del = StoreCall(QStringLiteral("UserDefaultDel"),
                    UserDefaultDelParams(kModule, KeptKeysText({})));
    ASSERT_TRUE(del.Ok) << del.Message.toStdString();
    EXPECT_EQ(ReadMembers(kModule, captions[0], TIniFallback::Skip).Value, QString());
    EXPECT_EQ(ReadMembers(kModule, captions[3], TIniFallback::Skip).Value, QString());
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("DefaultFund")).Value, QStringLiteral("1"));
    EXPECT_EQ(ReadSetting(kModule, QStringLiteral("GroupOrder")).Value, order.join(u','));
}

TEST_F(TUserDefaultStoreTest, FailuresAreReportedAndSkipTheIniFile)
{
    // With this entry in place, a read that treated a failure like a missing value would return it
    // and set FromIni.
    PutIni(QStringLiteral("UserGroup"), QStringLiteral("GroupOrder"), QStringLiteral("权益类"));
    TMsgBoxRecorder boxes;
    // The server refuses a request without a module code.
    const TSettingRead order = ReadSetting(QString(), QStringLiteral("GroupOrder"));
    EXPECT_FALSE(order.Ok);
    EXPECT_FALSE(order.FromIni);
    EXPECT_TRUE(order.Value.isEmpty());
    // Stops the test here if no box was shown, since the next lines index the first recorded call.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("获取默认设置账套"));
    EXPECT_EQ(boxes.Calls()[0].flags, 48);
    EXPECT_EQ(boxes.Calls()[0].text, order.Message);

    // Reading members leaves the message to the caller.
    const TSettingRead members = ReadMembers(QString(), QStringLiteral("权益类"));
    EXPECT_FALSE(members.Ok);
    EXPECT_TRUE(members.Value.isEmpty());
    EXPECT_EQ(boxes.Count(), 1);
    // The count goes from 1 to 2 only here, so the box comes from this call and not from
    // ReadMembers.
    ReportReadFailure(members);
    EXPECT_EQ(boxes.Count(), 2);

    // Without a provider the call fails too, with the SDK's message.
    RegisterServiceProvider({});
    EXPECT_FALSE(StoreCall(QStringLiteral("UserDefaultGet"),
                           UserDefaultGetParams(kModule, QStringLiteral("GroupOrder")))
                     .Ok);
}

} // namespace
