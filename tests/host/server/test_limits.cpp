// What a call may carry, alike on both products: character references to characters XML forbids
// are refused naming the parameter (and change nothing stored), and a key, a value and a whole
// parameter string over their documented limits are refused with the same message.
#include "serverfixture.h"
#include "serviceparams.h"

namespace {

class TLimitsTest : public TServerTest
{
protected:
    // The values stored under the key, one per row. The key goes into the attribute as it is, so
    // it must not contain characters that need escaping.
    QStringList Stored(const QString& key)
    {
        const TCallResult r = Call(
            "UserDefaultGet", QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(key));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("vc_value");
    }
    // Value is inserted as markup, not escaped, which lets a test hand the server references such
    // as &#9; to decode. The ASSERT leaves only this helper; the calling test goes on after a
    // failure.
    void Put(const QString& key, const QString& value)
    {
        const TCallResult r =
            Call("UserDefaultSetPub",
                 QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" id=\"1\"/>")
                     .arg(key, value));
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    }
};

PXLM_BOTH_BACKENDS(TLimitsTest);

} // namespace

TEST_P(TLimitsTest, ForbiddenCharacterReferencesAreRefusedNamingTheParameter)
{
    // The value that must survive the cases below, most of which try to write to this very key.
    Put("GroupOrder", "A,B");
    struct Case
    {
        const char* service;
        const char* params;
        const char* named;
    };
    // The values cover a NUL, a control character, a lone surrogate, a noncharacter, a number one
    // past the last code point 10FFFF, a reference without digits, an entity XML does not
    // predefine and a bare ampersand. In the first case the key begins with GroupOrder, so reading
    // it only up to the NUL would overwrite the stored value.
    const Case cases[] = {
        {"UserDefaultSetPub",
         R"(<Param module="ckyw_1" key="GroupOrder&#0;evil" value="X" id="1"/>)", "参数 key"},
        {"UserDefaultSetPub", R"(<Param module="ckyw_1" key="GroupOrder" value="&#1;" id="1"/>)",
         "参数 value"},
        {"UserDefaultSetPub",
         R"(<Param module="ckyw_1" key="GroupOrder" value="&#xD800;" id="1"/>)", "参数 value"},
        {"UserDefaultSetPub",
         R"(<Param module="ckyw_1" key="GroupOrder" value="&#xFFFE;" id="1"/>)", "参数 value"},
        {"UserDefaultSetPub",
         R"(<Param module="ckyw_1" key="GroupOrder" value="&#x110000;" id="1"/>)", "参数 value"},
        {"UserDefaultSetPub", R"(<Param module="ckyw_1" key="GroupOrder" value="&#;" id="1"/>)",
         "参数 value"},
        {"UserDefaultSetPub", R"(<Param module="ckyw_1" key="GroupOrder" value="&nbsp;" id="1"/>)",
         "参数 value"},
        {"UserDefaultSetPub", R"(<Param module="ckyw_1" key="GroupOrder" value="A & B" id="1"/>)",
         "参数 value"},
        {"PXLM_list",
         "<Params><FundID>1&#0;</FundID><sBegin>2026-06-01</sBegin><sEnd>2026-06-30</sEnd>"
         "<sZzfs>99</sZzfs><sZT>99</sZT></Params>",
         "参数 FundID"},
    };
    for (const Case& c : cases) {
        const TCallResult r = Call(c.service, QString::fromUtf8(c.params));
        EXPECT_FALSE(r.Ok()) << c.params;
        // The message must begin with the parameter's name, so a general parse error that mentions
        // it later would not do.
        EXPECT_TRUE(r.Message.startsWith(QString::fromUtf8(c.named)))
            << c.params << ": " << r.Message.toStdString();
    }
    EXPECT_EQ(Stored("GroupOrder"), QStringList{"A,B"});

    // What XML allows is carried: references of every form, the predefined entities, CDATA as
    // it stands.
    Put("GroupOrder", "&#x4E2D;&#20013;&#9;&#10;&#x1F600;&amp;&lt;&gt;&quot;&apos;");
    // Hexadecimal 4E2D and decimal 20013 are the same character, hence it appears twice. Tab and
    // line feed survive because they were written as references; an XML parser turns literal ones
    // in an attribute into spaces.
    EXPECT_EQ(Stored("GroupOrder"), QStringList{QStringLiteral("中中\t\n\U0001F600&<>\"'")});
    const TCallResult cdata =
        Call("PXLM_list", "<Params><FundID><![CDATA[1]]></FundID><sBegin>2026-06-01</sBegin>"
                          "<sEnd>2026-06-30</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>");
    EXPECT_TRUE(cdata.Ok()) << cdata.Message.toStdString();
}

TEST_P(TLimitsTest, KeyValueAndParameterStringAreLimitedAlikeWithOneMessage)
{
    using namespace serviceparams;
    // The longest key uses a character of three bytes in UTF-8, so a limit counted in bytes would
    // already refuse this one.
    const QString longestKey(kMaxSettingKeyLength, QChar(u'键'));
    const QString longestValue(kMaxSettingValueLength, QChar(u'9'));
    Put(longestKey, longestValue);
    EXPECT_EQ(Stored(longestKey), QStringList{longestValue});

    struct Case
    {
        QString key, value;
        QString message;
    };
    // Each is over its limit by a single character. The long key starts with the whole of
    // longestKey, so cutting it to size instead of refusing it would overwrite that entry with 1,
    // which the last check of the test would show.
    const Case cases[] = {
        {longestKey + u'x', "1",
         TooLongMessage("参数 key ", kMaxSettingKeyLength + 1, kMaxSettingKeyLength)},
        {"K", longestValue + u'9',
         TooLongMessage("参数 value ", kMaxSettingValueLength + 1, kMaxSettingValueLength)},
    };
    for (const Case& c : cases) {
        const TCallResult r =
            Call("UserDefaultSetPub",
                 QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" id=\"1\"/>")
                     .arg(c.key, c.value));
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.Message, c.message);
    }
    // A parameter string over its limit is refused before it is read, whatever the service.
    const QString huge = QStringLiteral("<Param module=\"ckyw_1\" exceptKeys=\"%1\"/>")
                             .arg(QString(kMaxParamsLength, QChar(u'a')));
    const TCallResult r = Call("UserDefaultDel", huge);
    EXPECT_FALSE(r.Ok());
    // The filler alone has kMaxParamsLength characters, so the markup around it takes the string
    // over the limit. The message gives the length of the whole string, not of the one parameter.
    EXPECT_EQ(r.Message, TooLongMessage("参数串", huge.size(), kMaxParamsLength));
    // Still there after the refused calls: neither the overlong key nor the delete has touched it.
    EXPECT_EQ(Stored(longestKey), QStringList{longestValue});
}
