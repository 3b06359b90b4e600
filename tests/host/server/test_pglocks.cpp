// No desktop can freeze the others on the shared server: desktops hold no write right, so they
// can lock no table; and every transaction has a lock and a statement timeout, so a session that
// holds locks makes the others fail soon with a message that says why, instead of hanging.
#include "serverfixture.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

class TPgLocksTest : public TServerTest
{
protected:
    // A desktop of the user whose connection string carries these options.
    std::unique_ptr<TPxlmServer> SessionWith(const QString& userCode, const QString& options)
    {
        auto server = TPxlmServer::OpenPostgres(TPgTestDatabase::Get().Desktop(userCode, Pooled()) +
                                                " options='" + options + "'");
        QString message;
        EXPECT_TRUE(server->LogIn(userCode, message)) << message.toStdString();
        return server;
    }
};

PXLM_PG_BACKENDS(TPgLocksTest);

// Every table, every lock mode that could stall somebody else's call, and the row locks: all
// refused for a desktop's role, in psql as in any other tool.
TEST_P(TPgLocksTest, ADesktopRoleCanLockNoTable)
{
    const char* sql = R"sql(
DO $$
DECLARE
    t text;
    m text;
    taken text[] := '{}';
    tried integer := 0;
BEGIN
    FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'pxlm' LOOP
        FOREACH m IN ARRAY ARRAY['ROW SHARE', 'ROW EXCLUSIVE', 'SHARE UPDATE EXCLUSIVE', 'SHARE',
                                 'SHARE ROW EXCLUSIVE', 'EXCLUSIVE', 'ACCESS EXCLUSIVE',
                                 'FOR UPDATE', 'FOR NO KEY UPDATE', 'FOR SHARE', 'FOR KEY SHARE']
        LOOP
            tried := tried + 1;
            BEGIN
                IF m LIKE 'FOR %' THEN
                    EXECUTE format('SELECT 1 FROM pxlm.%I %s', t, m);
                ELSE
                    EXECUTE format('LOCK TABLE pxlm.%I IN %s MODE NOWAIT', t, m);
                END IF;
                taken := taken || (t || ' ' || m);
            EXCEPTION WHEN insufficient_privilege THEN
                NULL;
            END;
        END LOOP;
    END LOOP;
    RAISE NOTICE 'tried %, taken: [%]', tried, array_to_string(taken, ', ');
END
$$;
)sql";
    QProcess p;
    p.start("psql", {"-X", "-v", "ON_ERROR_STOP=1", "-d",
                     TPgTestDatabase::Get().Desktop("3", Pooled()), "-c", sql});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    static const QRegularExpression tally(QStringLiteral("tried (\\d+), taken: \\[\\]$"));
    const QRegularExpressionMatch m = tally.match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 8 * 11) << "every table, every mode";
}

// A session holding a lock (an administrator's, or another desktop of the same user in the
// middle of writing the same value): the call waits no longer than the connection's timeouts and
// says why; once the lock is gone the same desktop goes on.
TEST_P(TPgLocksTest, ALockHeldElsewhereMakesACallFailSoonWithTheReason)
{
    const QString get = "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>";
    const QString set = "<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"1,2\"/>";
    struct TCase
    {
        const char* Options;
        const char* Holder; // "admin": the table locked; "desktop": the value being written
        const char* Service;
        QString Params;
        QString Reason;
    };
    const TCase cases[] = {
        {"-c lock_timeout=300ms", "admin", "UserDefaultGet", get,
         QStringLiteral("锁住，等了 300ms")},
        {"-c lock_timeout=0 -c statement_timeout=300ms", "admin", "UserDefaultGet", get,
         QStringLiteral("执行超过 300ms")},
        {"-c lock_timeout=300ms", "desktop", "UserDefaultSetPub", set,
         QStringLiteral("锁住，等了 300ms")},
    };
    for (const TCase& c : cases) {
        auto waiting = SessionWith("1", c.Options);
        TPgConnection holder(std::string(c.Holder) == "admin"
                                 ? TPgTestDatabase::Get().Admin()
                                 : TPgTestDatabase::Get().Desktop("1", Pooled()));
        holder.Begin(TDbTransactionMode::Write);
        if (std::string(c.Holder) == "admin") {
            pgsetup::ActAsOwner(holder);
            holder.ExecScript("LOCK TABLE user_defaults IN ACCESS EXCLUSIVE MODE");
        } else {
            holder.Prepare("SELECT user_default_write('ckyw_1', 'DefaultFund', 1, '9', 'x')")
                ->Exec();
        }
        const auto stalled = CallService(*waiting, c.Service, c.Params);
        EXPECT_FALSE(stalled.Ok()) << c.Options;
        EXPECT_TRUE(stalled.Message.contains(c.Reason)) << stalled.Message.toStdString();
        holder.Rollback();
        const auto after = CallService(*waiting, c.Service, c.Params);
        EXPECT_TRUE(after.Ok()) << c.Options << ": " << after.Message.toStdString();
    }
}

} // namespace
