// Hostile parameter strings at the server's door: each is refused with a message naming what is
// wrong, or carried exactly, and nothing stored before is lost. Also the parameter texts the
// fuzzers found faults with.
#include "demodata.h"
#include "pxlmserver.h"
#include "qmxml.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Nested(int levels)
{
    QString xml = QStringLiteral("<Params>");
    // A level takes 7 characters, 3 to open and 4 to close; the 20 cover the 17 of the Params
    // tags.
    xml.reserve(levels * 7 + 20);
    // Opening all levels before closing any makes them nest instead of standing side by side:
    // Nested(2) gives <Params><a><a></a></a></Params>.
    for (int i = 0; i < levels; ++i)
        xml += QStringLiteral("<a>");
    for (int i = 0; i < levels; ++i)
        xml += QStringLiteral("</a>");
    return xml + QStringLiteral("</Params>");
}

QString Attr(const QString& v)
{
    QString out = v;
    // The ampersand must be replaced first. Done last, it would turn the &lt; made from < into
    // &amp;lt;. The apostrophe may stay, because the callers put the result between double quotes.
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return out;
}

} // namespace

TEST(HostileParams, ValuesOfBlanksAndALeadingByteOrderMarkAreCarriedExactly)
{
    // Found by fuzz_xmloperator (the module's side of the same text): a value of blanks only read
    // as empty, and a U+FEFF at the start of a value was dropped.
    const QString bom(QChar(0xFEFF));
    const TServiceParams p = TServiceParams::Parse(
        QStringLiteral("<Params><sValue> </sValue><sBom>%1x</sBom></Params>").arg(bom));
    EXPECT_EQ(p.Required("sValue"), QStringLiteral(" "));
    EXPECT_EQ(p.Required("sBom"), bom + QStringLiteral("x"));
    // The same mark at the start of an attribute value, since parameters may come as attributes of
    // Param as well as elements within Params.
    const TServiceParams a = TServiceParams::Parse(QStringLiteral("<Param key=\"%1k\"/>").arg(bom));
    EXPECT_EQ(a.Required("key"), bom + QStringLiteral("k"));
}

// A real SQLite file with a little demo data (this file's own, so that it does not depend on
// which backends the other server tests run on).
class HostileServiceTest : public ::testing::Test
{
protected:
    // One call's outcome. A negative Rc means refused, with the reason in Message.
    struct TResult
    {
        int Rc = 0;
        QByteArray Xml;
        QString Message;
        bool Ok() const { return Rc >= 0; }
        // The texts of one field over all rows. Unreadable XML, an unknown field (index -1) and an
        // answer without rows all give an empty list, so comparing with an expected value fails
        // instead of crashing.
        QStringList Column(const char* field) const
        {
            std::shared_ptr<TRecordset> rs;
            QStringList out;
            if (!XmlToRecordSet(Xml, rs) || !rs)
                return out;
            const int col = rs->FieldIndex(field);
            for (int row = 0; col >= 0 && row < rs->StorageRowCount(); ++row)
                out << rs->ValueAt(row, col).toString();
            return out;
        }
    };

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use FServer
        // without checking it.
        ASSERT_TRUE(FDir.isValid());
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("pxlm.sqlite")));
        TDemoOptions options;
        options.Today = QDate(2026, 6, 30);
        options.Days = 30;
        options.RunCount = 500;
        demodata::Seed(FServer->Db(), options);
        QString message;
        ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    }
    TResult Call(const char* service, const QString& params)
    {
        TResult r;
        r.Rc = FServer->Call(QString::fromLatin1(service), params, r.Xml, r.Message);
        return r;
    }

    // Declared before FServer on purpose: members are destroyed in reverse order, so the server is
    // gone before its directory is removed.
    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FServer;
};

TEST_F(HostileServiceTest, RefusesHostileParametersAndKeepsWhatWasStored)
{
    const QString stored = QStringLiteral("1,2,3");
    // A valid value is stored first, under the module and key that the doctype and chunk id cases
    // also aim at. Had one of them been written, the read at the end would no longer give 1,2,3.
    ASSERT_TRUE(Call("UserDefaultSetPub",
                     QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"%1\"/>")
                         .arg(stored))
                    .Ok());

    struct Case
    {
        const char* what;
        const char* service;
        QString params;
        const char* message; // part of the refusal
    };
    // The character itself is put into the text, not a reference to it. It is added as a QChar
    // because a zero inside a plain C string would end the string.
    const QString nul = QStringLiteral("<Param module=\"ckyw_1\" key=\"a") + QChar(0) +
                        QStringLiteral("b\" value=\"x\"/>");
    // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit number holds;
    // the valid 1 before it must not rescue the list. The entities would expand to only 60
    // characters, so that refusal has to come from the declaration and not from the size.
    const Case cases[] = {
        {"100,000 levels", "PXLM_list", Nested(100000), "只能是文本"},
        {"doctype with entities", "UserDefaultSetPub",
         QStringLiteral("<!DOCTYPE Param [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                        "\"&a;&a;&a;&a;&a;&a;\">]><Param module=\"ckyw_1\" key=\"DefaultFund\" "
                        "value=\"&b;\"/>"),
         "文档类型声明"},
        {"id beyond 64 bits", "PXLM_list",
         QStringLiteral("<Params><FundID>1,18446744073709551616</FundID><sBegin>2026-06-01</"
                        "sBegin><sEnd>2026-06-30</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>"),
         "FundID"},
        {"chunk id beyond 64 bits", "UserDefaultSetEx",
         QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"9\" "
                        "id=\"99999999999999999999\"/>"),
         "id"},
        {"NUL character", "UserDefaultSetPub", nul, "不是有效的 XML"},
        {"truncated", "UserDefaultSetPub", QStringLiteral("<Param module=\"ckyw_1\" key="), "XML"},
    };
    for (const Case& c : cases) {
        const TResult r = Call(c.service, c.params);
        // EXPECT rather than ASSERT, so one case that gets through does not hide the others.
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_TRUE(r.Message.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << r.Message.toStdString();
    }

    const TResult back = Call("UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>");
    ASSERT_TRUE(back.Ok()) << back.Message.toStdString();
    EXPECT_EQ(back.Column("VC_VALUE").join(','), stored);
}

TEST_F(HostileServiceTest, CaptionsUpToTheKeyLimitAreStoredWholeAndLongerOnesRefused)
{
    // 200 characters with every character that needs escaping; 10,000 are refused, as on
    // PostgreSQL, whose index cannot hold such a key.
    const QString caption = QString(196, QChar(u'类')) + QStringLiteral("&<\"'");
    // 196 and 4 characters make exactly 200. In the request Attr stretches the last four to 16, so
    // the key arrives as 212 characters and is accepted only if the limit counts the decoded text.
    ASSERT_EQ(caption.size(), serviceparams::kMaxSettingKeyLength);
    const QString members = QStringLiteral("1,2");
    const TResult set = Call("UserDefaultSetPub",
                             QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\"/>")
                                 .arg(Attr(caption), members));
    ASSERT_TRUE(set.Ok()) << set.Message.toStdString();
    const TResult get =
        Call("UserDefaultGet",
             QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(Attr(caption)));
    ASSERT_TRUE(get.Ok()) << get.Message.toStdString();
    EXPECT_EQ(get.Column("VC_VALUE"), QStringList{members});

    const TResult tooLong = Call("UserDefaultSetPub",
                                 QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"1\"/>")
                                     .arg(QString(10000, QChar(u'类'))));
    EXPECT_FALSE(tooLong.Ok());
    // The limit is written out as 200 here, so changing kMaxSettingKeyLength makes this test fail
    // until it is looked at.
    EXPECT_EQ(tooLong.Message, serviceparams::TooLongMessage("参数 key ", 10000, 200));
}
