// Logins: passwords checked against their hashes, failures delayed, counted and locking, tokens
// that expire, die at logout and belong to their user only.
#include "netfixture.h"

// Adds nothing to TNetTest; the name only groups these tests and lets the last line run them on
// both backends. A test that changes Config does so before StartServer.
class TNetLogins : public TNetTest
{
};

TEST_P(TNetLogins, WrongPasswordsAndUnknownUsersGetOneAnswer)
{
    StartServer();
    auto c = Client();
    const TNetReply wrong = c->LogIn("1", "not-it");
    const TNetReply nobody = c->LogIn("999", "not-it");
    // The password is the engine's own, so the refusal comes from the kind: the same login as
    // desktop is not valid.
    const TNetReply engineAsDesktop = c->LogIn("E1", kEnginePassword, "desktop");
    EXPECT_EQ(wrong.Status, 401);
    EXPECT_EQ(nobody.Status, 401);
    EXPECT_EQ(engineAsDesktop.Status, 401);
    // Equal bodies keep a caller from learning which accounts exist.
    EXPECT_EQ(wrong.Body, nobody.Body);
    EXPECT_NE(wrong.Body.find("用户名或密码错误"), std::string::npos);
    EXPECT_EQ(c->LogIn("1", kPassword1).Status, 200);
    const std::string metrics = c->Get("/metrics").Body;
    // The three refused logins above make 3, the engine's included; the one good login makes 1.
    EXPECT_NE(metrics.find("pxlm_login_failures_total 3"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("pxlm_logins_total 1"), std::string::npos);
    // No password and no token ever reaches the log.
    const std::string log = ServerLog();
    EXPECT_EQ(log.find("not-it"), std::string::npos);
    // Searching for an empty string succeeds at 0, so this also fails if the login left no token
    // in the client.
    EXPECT_EQ(log.find(c->Token), std::string::npos);
    EXPECT_NE(log.find("user=desktop:1"), std::string::npos);
}

TEST_P(TNetLogins, RepeatedFailuresLockTheAccountNotOthers)
{
    Config.UserFailures = 3;
    // Set far above the attempts made here, so the 429 can come from the account's count alone.
    Config.AddressFailures = 1000;
    StartServer();
    auto c = Client();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c->LogIn("1", "guess").Status, 401);
    // Three failures reach the limit, so even the right password is refused, and this fourth
    // attempt leaves the stored count at 3.
    const TNetReply locked = c->LogIn("1", kPassword1);
    EXPECT_EQ(locked.Status, 429);
    EXPECT_EQ(locked.Headers.count("Retry-After"), 1u);
    // Locked for this account only, and on every instance: the count is in the database.
    EXPECT_EQ(Scalar("SELECT l_failures FROM server_accounts WHERE vc_account = '1'"), 3);
    EXPECT_EQ(c->LogIn("2", kPassword2).Status, 200);
}

TEST_P(TNetLogins, TokensDieAtLogoutExpireAndCannotBeForged)
{
    StartServer();
    auto one = Desktop("1");
    const std::string token = one->Token;
    EXPECT_EQ(one->Call(QStringLiteral("Host_ModuleInfo"), {}).Result, 0);
    EXPECT_EQ(one->Post("/v1/logout").Status, 204);
    const TNetReply after = one->Post("/v1/call/Host_ModuleInfo");
    EXPECT_EQ(after.Status, 401);
    EXPECT_NE(after.Body.find("请重新登录"), std::string::npos);

    auto c = Client();
    // The second value keeps the real token's length and changes its end, so a near match is tried
    // as well as plain nonsense.
    for (const std::string& forged :
         {std::string("x"), token.substr(0, token.size() - 1) + "A", std::string(43, 'A')}) {
        c->Token = forged;
        EXPECT_EQ(c->Post("/v1/call/Host_ModuleInfo").Status, 401) << forged;
    }
    c->Token.clear();
    EXPECT_EQ(c->Post("/v1/call/Host_ModuleInfo").Status, 401);

    auto two = Desktop("2");
    // Moves the expiry of the stored sessions into the past instead of waiting for it. The message
    // then has to differ from the one after a logout.
    Admin().ExecScript("UPDATE server_sessions SET l_expires = 1");
    const TNetReply expired = two->Post("/v1/call/Host_ModuleInfo");
    EXPECT_EQ(expired.Status, 401);
    EXPECT_NE(expired.Body.find("登录已过期"), std::string::npos);
}

TEST_P(TNetLogins, DisabledAccountIsRefusedAndItsSessionsEnd)
{
    StartServer();
    auto two = Desktop("2");
    QString error;
    ASSERT_TRUE(serveraccounts::Disable(Admin(), serveraccounts::kDesktop, "2", &error));
    // The old token gets 401 because its session has ended; a new login with the right password
    // gets 403 because the account is disabled.
    EXPECT_EQ(two->Post("/v1/call/Host_ModuleInfo").Status, 401);
    EXPECT_EQ(Client()->LogIn("2", kPassword2).Status, 403);
    // A user disabled in the users table loses the session he holds at his next call.
    auto one = Desktop("1");
    // Shows that the session works first, so the 403 below can only follow from the update.
    EXPECT_EQ(one->Call(QStringLiteral("Host_ModuleInfo"), {}).Result, 0);
    Admin().ExecScript("UPDATE users SET l_disabled = 1 WHERE vc_code = '1'");
    EXPECT_EQ(one->Post("/v1/call/Host_ModuleInfo").Status, 403);
}

PXLM_BOTH_BACKENDS(TNetLogins);
