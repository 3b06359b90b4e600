// A transaction scope held by the server: all of it at the commit, nothing of it when its time
// runs out or another login asks for it.
#include "netfixture.h"

namespace {
const QString kSet = QStringLiteral("<Param module=\"m\" key=\"范围\" value=\"%1\"/>");
}

class TNetScopes : public TNetTest
{
protected:
    qint64 Stored() { return Scalar("SELECT COUNT(*) FROM user_defaults WHERE vc_module = 'm'"); }
};

TEST_P(TNetScopes, CallsInAScopeAreStoredTogetherAtItsCommit)
{
    StartServer();
    auto c = Desktop("1");
    const std::string id = BeginScope(*c);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(
        c->Call(QStringLiteral("UserDefaultSetPub"), kSet.arg(1), {{"X-Pxlm-Scope", id}}).Result,
        0);
    EXPECT_EQ(Stored(), 0) << "nothing before the commit";
    const TNetReply done = c->Post("/v1/scope/" + id + "/commit");
    EXPECT_EQ(done.Status, 200);
    EXPECT_NE(done.Body.find("\"ok\":true"), std::string::npos) << done.Body;
    EXPECT_EQ(Stored(), 1);
    // The scope is gone with its commit.
    EXPECT_EQ(c->Post("/v1/scope/" + id + "/commit").Status, 409);
}

TEST_P(TNetScopes, AScopeOutOfTimeOrAskedForByAnotherLoginStoresNothing)
{
    Config.ScopeSeconds = 1;
    StartServer();
    auto c = Desktop("1");
    auto other = Desktop("2");
    const std::string id = BeginScope(*c);
    EXPECT_EQ(
        c->Call(QStringLiteral("UserDefaultSetPub"), kSet.arg(2), {{"X-Pxlm-Scope", id}}).Result,
        0);
    const TNetReply stolen = other->Post("/v1/call/UserDefaultSetPub", kSet.arg(3).toStdString(),
                                         {{"X-Pxlm-Scope", id}});
    EXPECT_EQ(stolen.Status, 409);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const TNetReply late = c->Post("/v1/scope/" + id + "/commit");
    EXPECT_EQ(late.Status, 409);
    EXPECT_NE(late.Body.find("\"lost_race\":true"), std::string::npos);
    EXPECT_EQ(Stored(), 0);
    // The worker it held serves again.
    EXPECT_EQ(c->Call(QStringLiteral("UserDefaultSetPub"), kSet.arg(4)).Result, 0);
    EXPECT_EQ(Stored(), 1);
}

PXLM_BOTH_BACKENDS(TNetScopes);
