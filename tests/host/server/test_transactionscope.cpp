// Several calls in one transaction of the server, on both products: the calls of a scope are
// stored all together at the commit or not at all, another desktop reads the old value until the
// commit, and a scope that loses a race with another desktop is run again from its start.
#include "serverfixture.h"

namespace {

const QString kKey = QStringLiteral("DefaultFund");

QString Chunk(int chunk, int gen)
{
    QStringList ids;
    for (int i = 0; i < 550; ++i)
        ids << QString::number(gen * 10000 + chunk * 1000 + i);
    return QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"%1\" id=\"%2\"/>")
        .arg(ids.join(u','))
        .arg(chunk);
}

class TTransactionScopeTest : public TServerTest
{
protected:
    // The stored chunks' generations ("1111": four chunks of generation 1), as `server` reads.
    QString Generations(TPxlmServer& server)
    {
        const TCallResult r =
            CallService(server, "UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>");
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        QString out;
        for (const QString& value : r.Column("vc_value"))
            out += QString::number(value.section(u',', 0, 0).toInt() / 10000);
        return out;
    }
    void Save(TPxlmServer& server, int gen, int chunks = 4)
    {
        for (int c = 1; c <= chunks; ++c) {
            const TCallResult r = CallService(server, "UserDefaultSetPub", Chunk(c, gen));
            ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        }
    }
};

PXLM_BOTH_BACKENDS(TTransactionScopeTest);

} // namespace

TEST_P(TTransactionScopeTest, OthersReadTheOldValueUntilTheCommitAndARollbackKeepsIt)
{
    Save(*FServer, 1);
    auto reader = Session("1");
    ASSERT_EQ(Generations(*reader), "1111");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        QString message;
        ASSERT_TRUE(FServer->BeginScope(message)) << message.toStdString();
        Save(*FServer, 2, 3); // a shorter value: chunk 1 drops the old fourth chunk
        EXPECT_EQ(Generations(*FServer), "222"); // the scope sees its own writes
        EXPECT_EQ(Generations(*reader), "1111");
        if (commit) {
            ASSERT_TRUE(FServer->CommitScope(message)) << message.toStdString();
            EXPECT_EQ(Generations(*reader), "222");
        } else {
            FServer->RollbackScope();
            EXPECT_EQ(Generations(*reader), "1111");
        }
        EXPECT_FALSE(FServer->InScope());
    }
}

TEST_P(TTransactionScopeTest, AFailedCallInsideUndoesOnlyItselfAndTheScopeGoesOn)
{
    QString message;
    ASSERT_TRUE(FServer->BeginScope(message)) << message.toStdString();
    Save(*FServer, 3, 1);
    // Chunk 3 without chunk 2 is refused; on PostgreSQL the transaction stays usable.
    const TCallResult refused = CallService(*FServer, "UserDefaultSetPub", Chunk(3, 3));
    EXPECT_FALSE(refused.Ok());
    const TCallResult bad = CallService(*FServer, "UserDefaultGet", "<Param module=\"\"/>");
    EXPECT_FALSE(bad.Ok());
    const TCallResult second = CallService(*FServer, "UserDefaultSetPub", Chunk(2, 3));
    ASSERT_TRUE(second.Ok()) << second.Message.toStdString();
    ASSERT_TRUE(FServer->CommitScope(message)) << message.toStdString();
    EXPECT_EQ(Generations(*Session("1")), "33");
}

TEST_P(TTransactionScopeTest, ServiceTransactionIsAllOrNothingAndRunsAgainAfterALostRace)
{
    Save(*FServer, 1);
    // SQLite: a short wait for the lock, so that the refusal comes quickly.
    auto other = Pg() ? Connect("1") : TPxlmServer::OpenSqlite(FPath, 200);
    QString message;
    ASSERT_TRUE(other->LogIn("1", message));
    FServer->InstallAsProvider();
    struct TRemove
    {
        ~TRemove() { TPxlmServer::RemoveProvider(); }
    } remove;

    // The body fails after two chunks: nothing of it is stored.
    int runs = 0;
    EXPECT_NE(ServiceTransaction(
                  [&](QString& why) {
                      ++runs;
                      QByteArray answer;
                      for (int c = 1; c <= 2; ++c)
                          if (BussinessMethod("UserDefaultSetPub", Chunk(c, 2), answer, why) < 0)
                              return false;
                      why = QStringLiteral("stopped");
                      return false;
                  },
                  message),
              0);
    EXPECT_EQ(message, "stopped");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Generations(*other), "1111");

    // Another desktop saves the same value while the scope is open, after the scope has read it.
    runs = 0;
    bool otherRefused = false;
    const int rc = ServiceTransaction(
        [&](QString& why) {
            ++runs;
            QByteArray answer;
            if (BussinessMethod("UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>",
                                answer, why) < 0)
                return false;
            if (runs == 1) {
                QByteArray ignored;
                QString refusal;
                // On PostgreSQL it commits and the scope loses the race at its next write;
                // SQLite's scope holds the write lock, so the other desktop waits and gives up.
                otherRefused = other->Call("UserDefaultSetPub", Chunk(1, 5), ignored, refusal) < 0;
            }
            for (int c = 1; c <= 4; ++c)
                if (BussinessMethod("UserDefaultSetPub", Chunk(c, 4), answer, why) < 0)
                    return false;
            return true;
        },
        message);
    ASSERT_EQ(rc, 0) << message.toStdString();
    EXPECT_EQ(Generations(*other), "4444");
    if (Pg()) {
        EXPECT_FALSE(otherRefused);
        EXPECT_EQ(runs, 2);
    } else {
        EXPECT_TRUE(otherRefused);
        EXPECT_EQ(runs, 1);
    }
}

TEST_P(TTransactionScopeTest, AConnectionLostInsideAScopeStoresNothingAndTheNextScopeWorks)
{
    if (!Pg())
        GTEST_SKIP() << "a server connection to lose is PostgreSQL's";
    Save(*FServer, 1);
    QString message;
    ASSERT_TRUE(FServer->BeginScope(message)) << message.toStdString();
    Save(*FServer, 2, 2);
    auto pid = FServer->Db().Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->Step());
    const qint64 backend = pid->ColumnInt(0);
    pid.reset();
    {
        TPgConnection cluster(TestClusterConninfo() + QStringLiteral(" dbname=") +
                              TPgTestDatabase::Get().Name());
        auto kill = cluster.Prepare("SELECT pg_terminate_backend(?)");
        kill->BindInt(1, backend);
        ASSERT_TRUE(kill->Step());
    }
    // The rest of the scope fails, and so does its commit: nothing of it runs on a new
    // connection outside the transaction.
    QByteArray answer;
    for (int c = 3; c <= 4; ++c)
        EXPECT_LT(FServer->Call("UserDefaultSetPub", Chunk(c, 2), answer, message), 0);
    EXPECT_FALSE(FServer->CommitScope(message));
    EXPECT_FALSE(FServer->InScope());
    EXPECT_EQ(Generations(*Session("1")), "1111");
    // The next scope opens the connection again and goes through.
    ASSERT_TRUE(FServer->BeginScope(message)) << message.toStdString();
    Save(*FServer, 3);
    ASSERT_TRUE(FServer->CommitScope(message)) << message.toStdString();
    EXPECT_EQ(Generations(*Session("1")), "3333");
}
