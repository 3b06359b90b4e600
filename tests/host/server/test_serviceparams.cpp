// Reading parameter strings and the lists inside them.
#include "serviceerror.h"
#include "serviceparams.h"

#include <gtest/gtest.h>

namespace {

// Checks how a parameter string becomes named values, and how the id lists, dates and quoted
// captions inside such values are read. Bad inputs go through Refusal, which runs the call and
// hands back the message of a TServiceError, or a null string when nothing was thrown. An input
// that is wrongly accepted therefore shows up as an empty message. An exception of another type is
// not caught here and fails the test by itself.
QString Refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const TServiceError& e) {
        return e.Message();
    }
    return {};
}

TEST(ServiceParams, ReadsElementAndAttributeForms)
{
    const auto elements = TServiceParams::Parse(
        QStringLiteral("<Params><FundID>1,2</FundID><sBegin>2026-12-01</sBegin>"
                       "<Caption>A &amp; B &lt;&quot;x&quot;&gt; 类</Caption><Empty/></Params>"));
    EXPECT_EQ(elements.Required("FundID"), "1,2");
    EXPECT_EQ(elements.Required("fundid"), "1,2") << "names ignore case";
    EXPECT_EQ(elements.Required("Caption"), QStringLiteral("A & B <\"x\"> 类"));
    EXPECT_TRUE(elements.Has("Empty"));
    EXPECT_EQ(elements.Required("Empty"), "");
    EXPECT_FALSE(elements.Has("sEnd"));

    const auto attrs = TServiceParams::Parse(QStringLiteral(
        "<Param module=\"ckyw_1\" key=\"a&amp;b &quot;q&quot; 分类\" value=\"\" id=\"1\"/>"));
    EXPECT_EQ(attrs.Required("module"), "ckyw_1");
    EXPECT_EQ(attrs.Required("key"), QStringLiteral("a&b \"q\" 分类"));
    EXPECT_EQ(attrs.Required("value"), "") << "an empty value is a value";
    // A blank string parses to no parameters instead of being refused, and Find reports a missing
    // name as nullopt where Required throws.
    EXPECT_TRUE(TServiceParams::Parse(QStringLiteral("  ")).Find("x") == std::nullopt);
}

TEST(ServiceParams, RefusesWhatIsNotAPlainParameterString)
{
    const char* bad[] = {
        "<Params><FundID>1</FundID>",                                       // not closed
        "<!DOCTYPE Params [<!ENTITY x \"y\">]><Params><A>&x;</A></Params>", // document type
        "<Params><A>1</A></Params><Params/>",                               // two roots
        "<Other/>",                                                         // unknown root
        "<Params><A><B>1</B></A></Params>",                                 // nested element
        "<Params><A>1</A><a>2</a></Params>",                                // name twice
        "<Param key=\"1\"><key>2</key></Param>", // name twice across forms
        "<Params>text<A>1</A></Params>",         // stray text
        "just text",
    };
    for (const char* text : bad) {
        const QString why = Refusal([&] { TServiceParams::Parse(QString::fromUtf8(text)); });
        EXPECT_FALSE(why.isEmpty()) << text;
    }
    EXPECT_TRUE(
        Refusal([] { TServiceParams::Parse("<Params/>").Required("FundID"); }).contains("FundID"));
}

TEST(ServiceParams, IdLists)
{
    using serviceparams::ParseIdList;
    EXPECT_EQ(ParseIdList(" 1, 2 ,30", "FundID"), (std::vector<qint64>{1, 2, 30}));
    EXPECT_TRUE(ParseIdList("", "FundID").empty());
    // An empty item is refused although the wholly empty list above is allowed. The last number
    // exceeds what qint64 can hold and must be refused, not wrapped.
    for (const char* bad :
         {"1,,2", "1;2", "-1", "+1", "1 2", "1) OR 1=1 --", "0x10", "1,", "99999999999999999999"}) {
        const QString why = Refusal([&] { ParseIdList(QString::fromUtf8(bad), "FundID"); });
        EXPECT_TRUE(why.contains("FundID")) << bad;
    }
}

TEST(ServiceParams, Dates)
{
    EXPECT_EQ(serviceparams::ParseDate("2026-02-28", "sBegin"), QDate(2026, 2, 28));
    // The first entry has the right shape but is no day of the calendar; the last writes its year
    // in full-width digits, which must not pass as ASCII ones.
    for (const char* bad :
         {"2026-02-30", "2026-2-28", "28.02.2026", "2026-02-28T00:00:00", "", "２０２６-02-28"}) {
        const QString why =
            Refusal([&] { serviceparams::ParseDate(QString::fromUtf8(bad), "sBegin"); });
        EXPECT_TRUE(why.contains("sBegin")) << bad;
    }
}

TEST(ServiceParams, QuotedCaptionLists)
{
    using serviceparams::ParseQuotedList;
    // A doubled quote inside an item stands for one, so 'b''c' reads as b'c, while '' alone is an
    // empty caption. Blanks around an item are dropped, those inside it stay.
    EXPECT_EQ(ParseQuotedList("'a','b''c', '分 类' ,''", "exceptKeys"),
              (QStringList{"a", "b'c", QStringLiteral("分 类"), ""}));
    EXPECT_TRUE(ParseQuotedList("  ", "exceptKeys").isEmpty());
    for (const char* bad : {"a", "'a", "'a'b'", "'a',", "'a' 'b'", ",'a'", "'a';'b'"}) {
        const QString why = Refusal([&] { ParseQuotedList(QString::fromUtf8(bad), "exceptKeys"); });
        EXPECT_TRUE(why.contains("exceptKeys")) << bad;
    }
}

} // namespace
