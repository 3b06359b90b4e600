// The server under faults of what it stands on: PostgreSQL stopped and started under it, and a
// pool whose every worker is held. Calls meanwhile are refused at once with a message (and
// counted), and served again afterwards without the server being restarted.
#include "netfixture.h"

#include <QProcess>
#include <atomic>
#include <future>

namespace {

const QString kPoll = QStringLiteral("<Params/>");
const QString kSet = QStringLiteral("<Param module=\"m\" key=\"满\" value=\"%1\"/>");

// The value of a counter or gauge line of /metrics ("name{labels} value"); -1 when absent.
double Metric(const std::string& text, const std::string& line)
{
    const auto at = text.find("\n" + line + " ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + line.size() + 2));
}

} // namespace

class TNetOutage : public TNetTest
{
protected:
    // stop or start of the test run's cluster.
    static void PgCtl(const char* what)
    {
        QProcess p;
        p.start(qEnvironmentVariable("PXLM_TEST_PG_CTL"), {what});
        EXPECT_TRUE(p.waitForFinished(90000));
        EXPECT_EQ(p.exitCode(), 0) << what << ": " << p.readAllStandardError().toStdString();
    }
};

// The cluster of the test run is stopped: this program runs alone (RUN_SERIAL).
TEST_P(TNetOutage, CallsDuringAnOutageAreRefusedAndServedAgainAfterIt)
{
    if (qEnvironmentVariable("PXLM_TEST_PG_CTL").isEmpty())
        GTEST_SKIP() << "PXLM_TEST_PG_CTL is not set: the cluster cannot be stopped here";
    Config.PoolSize = 3;
    Config.PoolWaitMs = 20000;
    StartServer();
    auto one = Desktop("1");
    ASSERT_EQ(one->Call(QStringLiteral("PXLM_lastchange"), kPoll).Result, 0);

    PgCtl("stop");
    // More calls than workers, so that each meets the outage on its own connection; a login too.
    for (int i = 0; i < 4; ++i) {
        const TNetReply down = one->Post("/v1/call/PXLM_lastchange", kPoll.toStdString());
        EXPECT_EQ(down.Status, 503) << down.Body;
        EXPECT_NE(down.Body.find("数据库暂时不可用"), std::string::npos) << down.Body;
        EXPECT_EQ(down.Headers.count("Retry-After"), 1u);
    }
    EXPECT_EQ(Client()->LogIn("2", kPassword2).Status, 503);
    EXPECT_EQ(one->Get("/ready").Status, 503);
    PgCtl("start");

    // Through the pooler the first calls may still meet its wait before it tries the server
    // again; then every worker answers, the login made before the outage still holds.
    int first = 0;
    for (int i = 0; i < 40 && first != 200; ++i) {
        first = one->Post("/v1/call/PXLM_lastchange", kPoll.toStdString()).Status;
        if (first != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(first, 200);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(one->Call(QStringLiteral("PXLM_lastchange"), kPoll).Result, 0) << i;
    EXPECT_EQ(Client()->LogIn("2", kPassword2).Status, 200);
    EXPECT_EQ(one->Get("/ready").Status, 200);
    EXPECT_GE(Metric(one->Get("/metrics").Body, "pxlm_refused_total{reason=\"database\"}"), 4);
}

PXLM_PG_BACKENDS(TNetOutage);

class TNetPoolFull : public TNetTest
{
};

// Both workers held: one by a scope that has written and stays open, the other by a call that
// waits for the scope's write. A plain call is refused "busy" at its wait's end while they are
// still held (not when one of them lets go), a scope more is refused at once, and once the
// scope commits calls are served again.
TEST_P(TNetPoolFull, CallsWaitingForAHeldPoolAreRefusedAtTheirDeadline)
{
    Config.PoolSize = 2;
    Config.PoolWaitMs = 300;
    Config.ScopeSeconds = 60;
    Config.ScopeIdleSeconds = 60;
    StartServer();
    auto holder = Desktop("1");
    auto waiter = Desktop("1");
    auto other = Desktop("2");
    auto watcher = Client();
    const std::string scope = BeginScope(*holder);
    ASSERT_FALSE(scope.empty());
    ASSERT_EQ(
        holder->Call(QStringLiteral("UserDefaultSetPub"), kSet.arg(1), {{"X-Pxlm-Scope", scope}})
            .Result,
        0);

    std::atomic<bool> blockedDone{false};
    auto blocked = std::async(std::launch::async, [&] {
        const TNetReply r = waiter->Post("/v1/call/UserDefaultSetPub", kSet.arg(2).toStdString());
        blockedDone = true;
        return r;
    });
    // The waiting call holds its worker for seconds; the server's own short tasks (the sessions'
    // purge) are not taken for it: busy through ten looks in a row.
    int held = 0;
    for (int i = 0; i < 400 && held < 10; ++i) {
        held = Metric(watcher->Get("/metrics").Body, "pxlm_pool_in_use") >= 1 ? held + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(held, 10);

    const TNetReply busy = other->Post("/v1/call/Host_ModuleInfo");
    EXPECT_FALSE(blockedDone.load()) << "the refusal waited for a worker to let go";
    EXPECT_EQ(busy.Status, 503) << busy.Body;
    EXPECT_NE(busy.Body.find("服务器忙"), std::string::npos) << busy.Body;
    EXPECT_EQ(busy.Headers.count("Retry-After"), 1u);
    // No second scope: it would take the last worker.
    EXPECT_EQ(other->Post("/v1/scope").Status, 503);
    EXPECT_GE(Metric(watcher->Get("/metrics").Body, "pxlm_refused_total{reason=\"busy\"}"), 2);

    const TNetReply committed = holder->Post("/v1/scope/" + scope + "/commit");
    EXPECT_EQ(committed.Status, 200) << committed.Body;
    EXPECT_FALSE(blocked.get().Failed);
    EXPECT_EQ(other->Call(QStringLiteral("Host_ModuleInfo"), {}).Result, 0);
}

PXLM_BOTH_BACKENDS(TNetPoolFull);
