// The services through pxlm-server: a desktop logged in to a real server (started by the test on
// the same database: an SQLite file, PostgreSQL, PostgreSQL behind PgBouncer) gets byte for byte
// what the server in its own process answers, its scopes store all or nothing and run again when
// their server is lost, an expired login is renewed, a server that goes away is passed over for
// the next one listed, the certificate is checked, and an answer cut off is a failed call.
#include "netserverprocess.h"
#include "serverfixture.h"

#include "qmservice.h"
#include "serverclient.h"

namespace {

QString Attr(const QString& v)
{
    return v.toHtmlEscaped();
}

QString SetParams(const QString& key, const QString& value)
{
    return QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\"/>")
        .arg(Attr(key), Attr(value));
}

QString GetParams(const QString& key)
{
    return QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(Attr(key));
}

QString ListParams(const QString& funds)
{
    return Params({{"FundID", funds},
                   {"sBegin", "2026-06-01"},
                   {"sEnd", "2026-06-30"},
                   {"sZzfs", "99"},
                   {"sZT", "99"}});
}

class TNetworkCallsTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!TNetServerProcess::Available())
            GTEST_SKIP() << TNetServerProcess::kUnavailable;
        QString error;
        ASSERT_TRUE(FNet.Start(Database(), &error)) << error.toStdString();
        FClient = Client(FNet.ClientOptions(QStringLiteral("1")));
        ASSERT_TRUE(FClient);
    }
    void TearDown() override { TServerClient::RemoveProvider(); }

    // The database as the network server reaches it.
    QString Database() const
    {
        return Pg() ? TPgTestDatabase::Get().Admin(Pooled()) + QStringLiteral(" user=pxlm_server")
                    : FPath;
    }
    std::unique_ptr<TServerClient> Client(const TServerClientOptions& options)
    {
        auto client = std::make_unique<TServerClient>(options, TNetServerProcess::TestPassword());
        QString message;
        EXPECT_TRUE(client->LogIn(message)) << message.toStdString();
        return client;
    }
    TCallResult Net(TServerClient& client, const QString& service, const QString& params = {})
    {
        TCallResult r;
        r.Rc = client.Call(service, params, r.Xml, r.Message);
        if (r.Ok())
            XmlToRecordSet(r.Xml, r.Rows.Ptr(), nullptr);
        return r;
    }
    TCallResult Net(const QString& service, const QString& params = {})
    {
        return Net(*FClient, service, params);
    }

    TNetServerProcess FNet;
    std::unique_ptr<TServerClient> FClient;
};

TEST_P(TNetworkCallsTest, EveryServiceAnswersAsInProcess)
{
    ASSERT_EQ(
        Call("UserDefaultSetPub", SetParams("GroupOrder", QStringLiteral("权益类,\"货币\"<类>")))
            .Rc,
        Net("UserDefaultSetPub", SetParams("GroupOrder", QStringLiteral("权益类,\"货币\"<类>")))
            .Rc);
    const std::pair<const char*, QString> calls[] = {
        {"PXLM_list", ListParams("1,2,3,4,5,6,7,8")},
        {"PXLM_list", ListParams("999999")},
        {"PXLM_overview", ListParams("1,2,3")},
        {"Get_PXLM_Ztz", {}},
        {"Account_List_Valuate", {}},
        {"UserDefaultGet", GetParams("GroupOrder")},
        {"UserDefaultGet", GetParams("无此键")},
        {"CheckUserDefaultGet", QStringLiteral("<Param module=\"ckyw_1\"/>")},
        {"Host_Dictionary", QStringLiteral("<Params><Name>用户列表</Name></Params>")},
        {"Host_Dictionary", QStringLiteral("<Params><Name>基金账套</Name></Params>")},
        {"Host_ModuleInfo", {}},
        {"Host_UserAccounts", {}},
        {"PXLM_lastchange", {}},
        {"PXLM_changes", Params({{"After", "0"}})},
        // Refusals answer the same too.
        {"PXLM_list", ListParams("1) OR 1=1 --")},
        {"UserDefaultSetEx", QStringLiteral("<Param")},
        {"NoSuchService", {}},
    };
    for (const auto& [service, params] : calls) {
        const TCallResult local = Call(service, params);
        const TCallResult remote = Net(service, params);
        EXPECT_EQ(remote.Rc, local.Rc) << service << " " << params.toStdString();
        EXPECT_EQ(remote.Message, local.Message) << service;
        EXPECT_TRUE(remote.Xml == local.Xml)
            << service << " " << params.toStdString() << ": " << remote.Xml.size()
            << " bytes against " << local.Xml.size();
    }
    // What the server's clock says is not compared byte for byte, only that it answers.
    EXPECT_EQ(Net("Host_DatabaseDate").Count(), 1);
}

TEST_P(TNetworkCallsTest, LongListStreamsWholeAndAnotherUserSeesOnlyHisOwn)
{
    DoubleRuns(5); // 128,000 runs: many pieces, more than one fetch batch on PostgreSQL
    const QString all = ListParams("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
    const TCallResult local = Call("PXLM_list", all);
    const TCallResult remote = Net("PXLM_list", all);
    ASSERT_TRUE(remote.Ok()) << remote.Message.toStdString();
    EXPECT_GT(remote.Xml.size(), 4 << 20);
    EXPECT_TRUE(remote.Xml == local.Xml);

    auto clerk = Client(FNet.ClientOptions(QStringLiteral("3")));
    auto clerkHere = Session(QStringLiteral("3"));
    const TCallResult mine = Net(*clerk, "PXLM_list", all);
    ASSERT_TRUE(mine.Ok()) << mine.Message.toStdString();
    EXPECT_TRUE(mine.Xml == CallService(*clerkHere, "PXLM_list", all).Xml);
    EXPECT_LT(mine.Count(), remote.Count());
    // Nobody reads another user's settings.
    Net("UserDefaultSetPub", SetParams("Secret", QStringLiteral("1's")));
    EXPECT_EQ(Net(*clerk, "UserDefaultGet", GetParams("Secret")).Count(), 0);
}

TEST_P(TNetworkCallsTest, ScopeStoresAllOrNothing)
{
    FClient->InstallAsProvider();
    auto write = [](const QString& key, QString& why) {
        QString answer;
        if (BussinessMethod(QStringLiteral("UserDefaultSetPub"), SetParams(key, key), answer, why) <
            0)
            return false;
        return true;
    };
    QString message;
    EXPECT_EQ(ServiceTransaction([&](QString& why) { return write("A", why) && write("B", why); },
                                 message),
              0)
        << message.toStdString();
    EXPECT_EQ(ServiceTransaction(
                  [&](QString& why) {
                      if (!write("C", why))
                          return false;
                      why = QStringLiteral("不要了");
                      return false;
                  },
                  message),
              -1);
    EXPECT_EQ(message, QStringLiteral("不要了"));
    EXPECT_EQ(Call("UserDefaultGet", GetParams("A")).Column("vc_value"), QStringList{"A"});
    EXPECT_EQ(Call("UserDefaultGet", GetParams("B")).Column("vc_value"), QStringList{"B"});
    EXPECT_EQ(Call("UserDefaultGet", GetParams("C")).Count(), 0);
}

TEST_P(TNetworkCallsTest, ScopeWhoseServerDiedRunsAgainAndStoresOnce)
{
    FClient->InstallAsProvider();
    int runs = 0;
    QString message;
    const int rc = ServiceTransaction(
        [&](QString& why) {
            ++runs;
            QString answer;
            if (BussinessMethod(QStringLiteral("UserDefaultSetPub"), SetParams("K1", "v"), answer,
                                why) < 0)
                return false;
            if (runs == 1) {
                // The server is killed with the scope open and comes back empty-handed.
                FNet.Kill();
                QString error;
                EXPECT_TRUE(FNet.Restart(&error)) << error.toStdString();
            }
            return BussinessMethod(QStringLiteral("UserDefaultSetPub"), SetParams("K2", "w"),
                                   answer, why) >= 0;
        },
        message);
    EXPECT_EQ(rc, 0) << message.toStdString();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Call("UserDefaultGet", GetParams("K1")).Column("vc_value"), QStringList{"v"});
    EXPECT_EQ(Call("UserDefaultGet", GetParams("K2")).Column("vc_value"), QStringList{"w"});
}

// Its server killed after the scope's last call, before the commit: the commit cannot reach it,
// so nothing was committed; the scope runs again on the next server and stores once.
TEST_P(TNetworkCallsTest, ScopeWhoseServerDiedBeforeItsCommitRunsAgainOnTheNext)
{
    TNetServerProcess second;
    QString error;
    ASSERT_TRUE(second.Start(Database(), &error)) << error.toStdString();
    TServerClientOptions options = FNet.ClientOptions(QStringLiteral("1"));
    options.Urls = QStringList{FNet.Url(), second.Url()};
    auto client = Client(options);
    ASSERT_TRUE(client);
    client->InstallAsProvider();
    int runs = 0;
    QString message;
    const int rc = ServiceTransaction(
        [&](QString& why) {
            ++runs;
            QString answer;
            if (BussinessMethod(QStringLiteral("UserDefaultSetPub"), SetParams("K3", "x"), answer,
                                why) < 0)
                return false;
            if (runs == 1)
                FNet.Kill();
            return true;
        },
        message);
    EXPECT_EQ(rc, 0) << message.toStdString();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(client->CurrentUrl(), second.Url());
    EXPECT_EQ(Net(*client, "UserDefaultGet", GetParams("K3")).Column("vc_value"),
              QStringList{"x"});
}

TEST_P(TNetworkCallsTest, EndedLoginIsRenewedOnceWithThePasswordAskedAgain)
{
    int asked = 0;
    TServerClient client(FNet.ClientOptions(QStringLiteral("2")),
                         [&](const QString&, QString& password, QString&) {
                             ++asked;
                             password = TNetServerProcess::Password();
                             return true;
                         });
    QString message;
    ASSERT_TRUE(client.LogIn(message)) << message.toStdString();
    EXPECT_EQ(client.UserCode(), QStringLiteral("2"));
    EXPECT_FALSE(client.UserName().isEmpty());
    client.LogOut(); // the token is dead on the server from now on
    const TCallResult r = Net(client, "Host_UserAccounts");
    EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(asked, 2);

    // A wrong password is refused with the server's message, and the call with it.
    TServerClient wrong(FNet.ClientOptions(QStringLiteral("2")),
                        [](const QString&, QString& password, QString&) {
                            password = QStringLiteral("not the password");
                            return true;
                        });
    EXPECT_FALSE(wrong.LogIn(message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_LT(Net(wrong, "Host_UserAccounts").Rc, 0);
}

TEST_P(TNetworkCallsTest, ServerThatGoesAwayIsPassedOverForTheNextListed)
{
    TNetServerProcess second;
    QString error;
    ASSERT_TRUE(second.Start(Database(), &error)) << error.toStdString();
    // A port where nobody listens comes first: the login goes on to the next.
    TNetServerProcess gone;
    ASSERT_TRUE(gone.Start(Database(), &error)) << error.toStdString();
    const QString goneUrl = gone.Url();
    gone.Kill();
    TServerClientOptions options = FNet.ClientOptions(QStringLiteral("1"));
    options.Urls = QStringList{goneUrl, FNet.Url(), second.Url()};
    auto client = Client(options);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->CurrentUrl(), FNet.Url());
    EXPECT_TRUE(Net(*client, "Host_UserAccounts").Ok());
    // Its server is killed: the next call goes to the other one, with the same login.
    FNet.Kill();
    const TCallResult after = Net(*client, "PXLM_list", ListParams("1,2"));
    EXPECT_TRUE(after.Ok()) << after.Message.toStdString();
    EXPECT_EQ(client->CurrentUrl(), second.Url());
    EXPECT_TRUE(after.Xml == Call("PXLM_list", ListParams("1,2")).Xml);
}

TEST_P(TNetworkCallsTest, TheChangeStreamGoesOnOnTheNextServerAfterAKillAndMissesNothing)
{
    TNetServerProcess second;
    QString error;
    ASSERT_TRUE(second.Start(Database(), &error)) << error.toStdString();
    TServerClientOptions options = FNet.ClientOptions(QStringLiteral("1"));
    options.Urls = QStringList{FNet.Url(), second.Url()};
    options.IdleCallSeconds = 1;
    auto client = Client(options);
    TServiceNotices notices = client->Notices();
    ASSERT_TRUE(notices.Pushed);
    ASSERT_TRUE(notices.Listen());
    // The highest number told within the time, or -1.
    const auto toldUpTo = [&](qint64 wanted) {
        qint64 told = -1;
        for (int i = 0; i < 200 && told < wanted; ++i) {
            std::vector<std::pair<qint64, qint64>> got;
            QString why;
            EXPECT_TRUE(notices.Take(got, why)) << why.toStdString();
            for (const auto& [set, change] : got)
                told = std::max(told, change);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return told;
    };
    auto engine = Engine();
    const TCallResult start =
        CallService(*engine, QStringLiteral("PXLM_RunStart"),
                    QStringLiteral("<Params><FundID>1</FundID><sYwrq>2026-06-30</sYwrq>"
                                   "<sZzfs>2</sZzfs></Params>"));
    ASSERT_TRUE(start.Ok()) << start.Message.toStdString();
    const qint64 started = Scalar("SELECT l_last FROM run_changes");
    EXPECT_GE(toldUpTo(started), started);
    // With the stream open the login's connection goes once idle: the stream's is the one left.
    ASSERT_GE(client->IdleConnections(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(client->IdleConnections(), 0u);
    // Its server dies as kill -9 would; the run finishes before the stream is back.
    FNet.Kill();
    const QString run = start.Rows->ValueAt(0, start.Rows->FieldIndex("l_id")).toString();
    ASSERT_TRUE(
        CallService(*engine, QStringLiteral("PXLM_RunFinish"),
                    QStringLiteral("<Params><RunID>%1</RunID><sZT>1</sZT></Params>").arg(run))
            .Ok());
    const qint64 finished = Scalar("SELECT l_last FROM run_changes");
    EXPECT_GE(toldUpTo(finished), finished) << "the finish was lost with the first server";
    // Logged out (on the server that is left, which a call finds): the stream ends, and the
    // notices say so.
    EXPECT_TRUE(Net(*client, "Host_UserAccounts").Ok());
    client->LogOut();
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        std::vector<std::pair<qint64, qint64>> got;
        QString why;
        ended = !notices.Take(got, why);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended);
}

TEST_P(TNetworkCallsTest, CertificateIsCheckedAndPlainHttpRefused)
{
    // Without the test's CA the certificate is unknown to the system's store.
    TServerClientOptions options = FNet.ClientOptions(QStringLiteral("1"));
    options.CaFile.clear();
    TServerClient client(options, TNetServerProcess::TestPassword());
    QString message;
    EXPECT_FALSE(client.LogIn(message));
    EXPECT_TRUE(message.contains(QStringLiteral("证书"))) << message.toStdString();

    for (const char* url : {"http://127.0.0.1:1", "https://", "https://u:p@127.0.0.1:1",
                            "https://127.0.0.1:1/v1/call", "127.0.0.1:1"}) {
        options.Urls = QStringList{QString::fromLatin1(url)};
        EXPECT_FALSE(TServerClient::CheckOptions(options, message)) << url;
    }
}

// Kills the server once the answer has begun to arrive.
class TKillingSink : public TAnswerSink
{
public:
    explicit TKillingSink(TNetServerProcess& server) : FServer(server) {}
    void Restart() override { Bytes = 0; }
    void Write(const char*, qsizetype size) override
    {
        Bytes += size;
        if (!Killed && Bytes > (1 << 20)) {
            Killed = true;
            FServer.Kill();
        }
    }
    qint64 Bytes = 0;
    bool Killed = false;

private:
    TNetServerProcess& FServer;
};

TEST_P(TNetworkCallsTest, AnswerCutOffIsAFailedCall)
{
    DoubleRuns(6); // about 256,000 runs, tens of megabytes
    TKillingSink sink(FNet);
    QString message;
    const int rc = FClient->Call(QStringLiteral("PXLM_list"),
                                 ListParams("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"),
                                 sink, message);
    ASSERT_TRUE(sink.Killed);
    EXPECT_LT(rc, 0);
    EXPECT_TRUE(message.contains(QStringLiteral("中断")) ||
                message.contains(QStringLiteral("断开")))
        << message.toStdString();
}

PXLM_BOTH_BACKENDS(TNetworkCallsTest);

} // namespace
