// What the server refuses before any service runs: malformed, oversized and unknown requests,
// clients too slow to finish their request, and too many connections from one address; each
// with its message and count, and none of it slowing the others. A server started under a low
// limit of open files still holds the connections its configuration allows.
#include "netfixture.h"

#include <QDir>
#include <future>
#include <sys/resource.h>

class TNetBadInput : public TNetTest
{
};

TEST_P(TNetBadInput, MalformedOversizedAndUnknownRequestsAreRefusedAndCounted)
{
    StartServer();
    struct TCase
    {
        std::string Bytes;
        int Status;
    };
    const std::vector<TCase> cases{
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"POST /v1/call/PXLM_list HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"GET /etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n{nope", 400},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Client()->Raw(c.Bytes), c.Status) << c.Bytes.substr(0, 60);
    const TNetReply unknown = Client()->Get("/v2/anything");
    EXPECT_NE(unknown.Body.find("没有这个地址"), std::string::npos);
    const std::string metrics = Client()->Get("/metrics").Body;
    for (const char* reason : {"malformed\"} 2", "too_large\"} 2", "not_found\"} 2"})
        EXPECT_NE(metrics.find(reason), std::string::npos) << reason << "\n" << metrics;
}

TEST_P(TNetBadInput, ASlowClientIsCutOffWithoutSlowingOthers)
{
    Config.HeaderTimeoutS = 1;
    StartServer();
    auto slow = Client();
    auto trickle = std::async(std::launch::async, [&] {
        return slow->Trickle("POST /v1/call/PXLM_list HTTP/1.1\r\nHost: x\r\n\r\n", 200);
    });
    // Meanwhile a desktop logs in and calls as usual.
    auto desktop = Desktop("1");
    EXPECT_EQ(desktop->Call(QStringLiteral("Host_ModuleInfo"), {}).Result, 0);
    EXPECT_EQ(trickle.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
        << "still trickling";
    // Cut off after about a second of its five it would take.
    EXPECT_LT(trickle.get(), 15);
    EXPECT_NE(Client()->Get("/metrics").Body.find("reason=\"timeout\"} 1"), std::string::npos);
}

TEST_P(TNetBadInput, TooManyConnectionsFromOneAddressAreRefused)
{
    Config.MaxConnectionsPerAddress = 4;
    StartServer();
    std::vector<std::unique_ptr<TNetClient>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(Client());
    auto fourth = Client();
    EXPECT_EQ(fourth->Get("/health").Status, 200);
    const TNetReply refused = Client()->Get("/health");
    EXPECT_EQ(refused.Status, 429);
    held.clear();
    fourth.reset();
    // The slots come back as connections close.
    for (int i = 0; i < 50 && Client()->Get("/health").Status != 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Client()->Get("/health").Status, 200);
}

TEST_P(TNetBadInput, AServerStartedUnderALowLimitOfOpenFilesHoldsItsConnections)
{
    // A service's soft limit as systemd gives it (1,024), in small: beyond it the connections
    // would wait unanswered in the listen queue.
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlim_t before = lim.rlim_cur;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1000)
        GTEST_SKIP() << "hard limit of open files too low for the test";
    // A few free above what the process holds already.
    const auto open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size();
    lim.rlim_cur = rlim_t(open + 40);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    Config.MaxConnections = 500;
    Config.MaxConnectionsPerAddress = 500;
    StartServer();
    const TFileLimit files = FNet->FileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    ASSERT_TRUE(files.Enough()) << files.Soft << " < " << files.Needed;
    EXPECT_GE(qint64(now.rlim_cur), files.Needed);
    EXPECT_TRUE(filelimit::Warning(files, Config.MaxConnections).isEmpty());
    // Both ends of each connection are in this process, and each test client has an event
    // loop of its own (three descriptors): some 400 past the old limit.
    std::vector<std::unique_ptr<TNetClient>> held;
    for (int i = 0; i < 80; ++i) {
        held.push_back(Client());
        ASSERT_EQ(held.back()->Get("/health").Status, 200) << "connection " << i;
    }
    held.clear();
    // A hard limit below what the configuration asks for is said, with the unit's key.
    if (lim.rlim_max != RLIM_INFINITY) {
        const TFileLimit short_ = filelimit::Raise(qint64(lim.rlim_max) + 1);
        EXPECT_FALSE(short_.Enough());
        EXPECT_EQ(short_.Soft, qint64(lim.rlim_max));
        EXPECT_TRUE(filelimit::Warning(short_, int(lim.rlim_max)).contains("LimitNOFILE"));
    }
    lim.rlim_cur = std::max(before, now.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lim);
}

INSTANTIATE_TEST_SUITE_P(Backends, TNetBadInput, ::testing::Values(TBackend::Sqlite), BackendName);
