// Every service answers through the network what it answers in process, byte for byte, and
// each kind of login reaches only what it may.
#include "netfixture.h"

#include <QRegularExpression>

namespace {

// Shared by the desktop, second user and engine tests, so their answers are for the same three
// account sets and the same month.
const QString kList =
    QStringLiteral("<Params><FundID>1,4,7</FundID><sBegin>2026-06-01</sBegin>"
                   "<sEnd>2026-06-30</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>");

// One call, made on both paths by ExpectSame. Params left as {} is a null string, a call without
// parameters.
struct TCase
{
    const char* Service;
    QString Params;
};

// Every service a desktop calls, in an order where the writes meet a state both paths share
// (each write is made in process first, then the same through the network).
const std::vector<TCase>& DesktopCases()
{
    // Order matters for the UserDefault entries: the value is set, then read, and deleted last, so
    // the read finds something to compare. Failures belong here too: an unknown dictionary, an
    // unknown service, XML cut off in the middle and a parameter with SQL in it must fail, or not,
    // in the same way on both paths.
    static const std::vector<TCase> cases{
        {"PXLM_list", kList},
        {"PXLM_overview", kList},
        {"PXLM_changes",
         QStringLiteral("<Params><FundID>1,4</FundID><sBegin>2026-06-01</sBegin><sEnd>2026-06-30"
                        "</sEnd><sZzfs>99</sZzfs><sZT>99</sZT><sSince>0</sSince></Params>")},
        {"PXLM_lastchange", {}},
        {"Get_PXLM_Ztz", {}},
        {"Account_List_Valuate", {}},
        {"Account_List_Valuate", QStringLiteral("<Params><ZTLX>1 OR 1</ZTLX></Params>")},
        {"UserDefaultSetPub",
         QStringLiteral("<Param module=\"ckyw_1\" key=\"网络\" value=\"1,2\"/>")},
        {"UserDefaultGet", QStringLiteral("<Param module=\"ckyw_1\" key=\"网络\"/>")},
        {"UserDefaultSetEx",
         QStringLiteral("<Param module=\"ckyw_1\" key=\"竞争\" value=\"1\" id=\"1\"/>")},
        {"CheckUserDefaultGet", QStringLiteral("<Param module=\"ckyw_1\"/>")},
        {"UserDefaultDel", QStringLiteral("<Param module=\"ckyw_1\" key=\"网络\"/>")},
        {"Host_Dictionary", QStringLiteral("<Params><Name>用户列表</Name></Params>")},
        {"Host_Dictionary", QStringLiteral("<Params><Name>没有</Name></Params>")},
        {"Host_ModuleInfo", {}},
        {"Host_UserAccounts", {}},
        {"No_Such_Service", {}},
        {"PXLM_list", QStringLiteral("<Params><FundID>1")},
    };
    return cases;
}

// Calls in process first and through the network second, then compares code, message and XML. Both
// sessions must belong to the same user, or differing grants would show up as differences between
// the paths.
void ExpectSame(TPxlmServer& local, TNetClient& net, const TCase& c)
{
    QByteArray xml;
    QString message;
    const int rc = local.Call(QString::fromLatin1(c.Service), c.Params, xml, message);
    const TFramedAnswer a = net.Call(QString::fromLatin1(c.Service), c.Params);
    SCOPED_TRACE(std::string(c.Service) + " " + c.Params.toStdString());
    // A failed ASSERT leaves this function only; the caller's loop goes on with its next case.
    ASSERT_TRUE(a.Ended && !a.Malformed);
    EXPECT_EQ(a.Result, rc);
    EXPECT_EQ(a.Message.toStdString(), message.toStdString());
    // For a negative result only the code and the message are compared.
    if (rc >= 0) {
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two whole
        // answers.
        EXPECT_TRUE(a.Xml == xml.toStdString())
            << "answers differ in " << a.Xml.size() << " / " << xml.size() << " bytes";
    }
}

} // namespace

// Most tests here pair a network login with an in-process session of the same user and take the
// in-process answer as the expected one, so no expected XML is written down.
class TNetServices : public TNetTest
{
};

TEST_P(TNetServices, EveryDesktopServiceAnswersAsInProcess)
{
    StartServer();
    auto net = Desktop("1");
    for (const TCase& c : DesktopCases())
        ExpectSame(*FServer, *net, c);
    // The database's clock moves: the same second through both paths, or the next.
    auto other = Session(QStringLiteral("1"));
    const TFramedAnswer a = net->Call(QStringLiteral("Host_DatabaseDate"), {});
    QByteArray after;
    QString message;
    other->Call(QStringLiteral("Host_DatabaseDate"), {}, after, message);
    EXPECT_EQ(a.Result, 0);
    // Only the lengths are compared, since the digits may differ by the time the second call is
    // made.
    EXPECT_EQ(a.Xml.size(), size_t(after.size()));
}

TEST_P(TNetServices, AnotherUserGetsWhatHeGetsInProcess)
{
    StartServer();
    auto one = Desktop("1");
    // Must succeed: if user 1 had stored nothing, the value's absence for user 2 would prove
    // nothing.
    ASSERT_EQ(one->Call(QStringLiteral("UserDefaultSetPub"),
                        QStringLiteral("<Param module=\"m\" key=\"他的\" value=\"秘密\"/>"))
                  .Result,
              0);
    // User 2 through the server sees what user 2 sees in process: not user 1's value, and only
    // the runs and account sets of his own grants.
    auto two = Desktop("2");
    // User 2 needs a session of his own here; FServer is what the test above compares with user 1.
    auto twoLocal = Session(QStringLiteral("2"));
    for (const TCase& c :
         {TCase{"UserDefaultGet", QStringLiteral("<Param module=\"m\" key=\"他的\"/>")},
          TCase{"PXLM_list", kList}, TCase{"Host_UserAccounts", {}},
          TCase{"Account_List_Valuate", {}}})
        ExpectSame(*twoLocal, *two, c);
    // ExpectSame would also pass if both paths showed user 1's value, so its absence is checked
    // directly.
    const TFramedAnswer mine = two->Call(QStringLiteral("UserDefaultGet"),
                                         QStringLiteral("<Param module=\"m\" key=\"他的\"/>"));
    EXPECT_EQ(mine.Xml.find("秘密"), std::string::npos);
}

TEST_P(TNetServices, LargeListStreamsInPiecesAndCompressed)
{
    // Enlarges the runs table before the list is asked for, so that the answer passes the size
    // asserted below.
    DoubleRuns(3);
    StartServer();
    auto net = Desktop("1");
    const QString all = QStringLiteral("<Params><FundID>1,2,3,4,5,6,7,8,9,10,11,12</FundID>"
                                       "<sBegin>2026-06-01</sBegin><sEnd>2026-06-30</sEnd>"
                                       "<sZzfs>99</sZzfs><sZT>99</sZT></Params>");
    QByteArray xml;
    QString message;
    ASSERT_EQ(FServer->Call(QStringLiteral("PXLM_list"), all, xml, message), 0);
    // More than 1,048,576 bytes. A shorter answer could fit in few pieces and would make the count
    // below meaningless.
    ASSERT_GT(xml.size(), 1 << 20);
    const TFramedAnswer plain = net->Call(QStringLiteral("PXLM_list"), all);
    EXPECT_GT(plain.Pieces, 2);
    EXPECT_TRUE(plain.Xml == xml.toStdString());
    // Post instead of Call, because the request header has to be set and the reply's headers
    // looked at; the frames are then parsed by hand.
    const TNetReply zipped =
        net->Post("/v1/call/PXLM_list", all.toStdString(), {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(zipped.Headers.count("Content-Encoding"), 1u);
    const TFramedAnswer unzipped = ParseFrames(zipped.Body);
    EXPECT_TRUE(unzipped.Ended && unzipped.Xml == xml.toStdString());
}

TEST_P(TNetServices, EngineReportsAndReachesNothingElse)
{
    StartServer();
    auto engine = EngineClient();
    const TFramedAnswer start = engine->Call(
        QStringLiteral("PXLM_RunStart"),
        QStringLiteral("<Params><FundID>1</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs>"
                       "</Params>"));
    ASSERT_EQ(start.Result, 0) << start.Message.toStdString();
    // Takes the new run's number out of the answer: l_id="57" gives 57. Without a match
    // captured(1) is empty, and the ASSERT stops the test before a finish without a number is
    // sent.
    const QString id = QRegularExpression(QStringLiteral("l_id=\"(\\d+)\""))
                           .match(QString::fromStdString(start.Xml))
                           .captured(1);
    ASSERT_FALSE(id.isEmpty());
    // Stores state 1 for the run, the value the last line of this test relies on.
    EXPECT_EQ(engine
                  ->Call(QStringLiteral("PXLM_RunFinish"),
                         QStringLiteral("<Params><RunID>%1</RunID><sZT>1</sZT></Params>").arg(id))
                  .Result,
              0);
    // The engine's answer to a desktop's service is the in-process engine session's.
    auto local = Engine();
    QByteArray xml;
    QString message;
    // The expected code is taken from the in-process engine session and not written here, so the
    // two paths are held to each other.
    const int rc = local->Call(QStringLiteral("PXLM_list"), kList, xml, message);
    const TFramedAnswer list = engine->Call(QStringLiteral("PXLM_list"), kList);
    EXPECT_EQ(list.Result, rc);
    EXPECT_EQ(list.Message, message);
    EXPECT_TRUE(list.Xml.empty());
    // And a desktop cannot report runs through the server.
    auto desktop = Desktop("1");
    // Asks for state 2, which differs from the 1 the engine stored.
    const TFramedAnswer forged =
        desktop->Call(QStringLiteral("PXLM_RunFinish"),
                      QStringLiteral("<Params><RunID>%1</RunID><sZT>2</sZT></Params>").arg(id));
    EXPECT_LT(forged.Result, 0);
    // Still 1: a refusal in the answer is not enough, the row must be untouched too.
    EXPECT_EQ(Scalar("SELECT l_zt FROM runs WHERE l_id = " + id.toStdString()), 1);
}

PXLM_BOTH_BACKENDS(TNetServices);
