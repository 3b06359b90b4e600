// A site whose engines all died: pxlm-server ends their runs by itself after the lease and the
// grace (做账中断：引擎已失联), each a change the feed carries, while an engine that renews keeps
// its runs. Short site settings and a one-second sweep keep the test short.
#include "netfixture.h"

#include "engineleases.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

class TNetEngineSweep : public TNetTest
{
protected:
    qint64 Start(TPxlmServer& engine, const char* name)
    {
        const TCallResult r = CallService(
            engine, "PXLM_RunStart",
            Params({{"FundID", "1"}, {"sYwrq", "2026-06-30"}, {"sZzfs", "2"}, {"sEngine", name}}));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("l_id").value(0).toLongLong();
    }
    qint64 Field(const char* field, qint64 run)
    {
        return Scalar(std::string("SELECT ") + field +
                      " FROM runs WHERE l_id = " + std::to_string(run));
    }
};

PXLM_BOTH_BACKENDS(TNetEngineSweep);

TEST_P(TNetEngineSweep, RunsOfALostEngineEndWithoutAnyEngineStartingWhileARenewingOneKeepsHis)
{
    engineleases::SetSiteSeconds(Admin(), engineleases::kLeaseKey, 1);
    engineleases::SetSiteSeconds(Admin(), engineleases::kLostKey, 1);
    auto engine = Engine();
    ASSERT_TRUE(engine);
    const qint64 lost = Start(*engine, "dead-1");
    const qint64 kept = Start(*engine, "alive-1");
    const qint64 before = Field("l_change", lost);

    Config.EngineSweepSeconds = 1;
    StartServer();
    QElapsedTimer t;
    t.start();
    while (Field("l_zt", lost) == 0 && t.elapsed() < 10000) {
        EXPECT_TRUE(
            CallService(*engine, "PXLM_EngineRenew", Params({{"sEngine", "alive-1"}})).Ok());
        QThread::msleep(300);
    }
    EXPECT_EQ(Field("l_zt", lost), 2) << "ended by the server's sweep";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM runs WHERE l_id = " + std::to_string(lost) +
                     " AND vc_zxbz = '做账中断：引擎已失联'"),
              1);
    EXPECT_GT(Field("l_change", lost), before) << "a change the feed carries";
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM run_steps WHERE l_zt = 2 AND l_run = " + std::to_string(lost)),
        1);
    EXPECT_EQ(Field("l_zt", kept), 0) << "its engine renews";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM engines WHERE vc_name = 'dead-1'"), 0) << "forgotten";
}

} // namespace
