// The change stream: pushed to the streams of the account sets a user may see, resumed after a
// number without a gap, ended with the token, and costing the database nothing per idle stream.
#include "eventstream.h"
#include "netfixture.h"

#include <QRegularExpression>
#include <condition_variable>
#include <limits>

namespace {

// A stream of the test, with what it heard.
class THeard
{
public:
    THeard(int port, const QString& ca, const std::string& token,
           std::optional<std::vector<qint64>> sets = std::nullopt, QStringList urls = {})
    {
        TEventStreamOptions o;
        o.Urls =
            urls.isEmpty() ? QStringList{QStringLiteral("https://127.0.0.1:%1").arg(port)} : urls;
        o.CaFile = ca;
        o.Sets = std::move(sets);
        o.RetryMs = 200;
        const QByteArray t = QByteArray::fromStdString(token);
        FStream = std::make_unique<TEventStream>(
            o, [t] { return t; },
            [this](const std::string& name, const std::string& data) {
                std::lock_guard lock(FLock);
                FEvents.emplace_back(name, data);
                FChanged.notify_all();
            });
    }
    bool Start(qint64 after) { return FStream->Start(after); }
    TEventStream& Stream() { return *FStream; }

    // Waits until an event `name` came whose number is at least `atLeast`.
    bool WaitFor(const std::string& name, qint64 atLeast = 0, int ms = 8000)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return std::any_of(FEvents.begin(), FEvents.end(), [&](const auto& e) {
                return e.first == name && (name == "end" || std::stoll(e.second) >= atLeast);
            });
        });
    }
    std::vector<std::pair<std::string, std::string>> Events()
    {
        std::lock_guard lock(FLock);
        return FEvents;
    }
    std::string Names()
    {
        std::string out;
        for (const auto& [name, data] : Events())
            out += name + ":" + data + " ";
        return out;
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::pair<std::string, std::string>> FEvents;
    std::unique_ptr<TEventStream> FStream;
};

} // namespace

class TNetEvents : public TNetTest
{
protected:
    void SetUp() override
    {
        TNetTest::SetUp();
        Config.EventsTimedS = 1;
        Config.EventsSessionsS = 1;
        Config.PollSeconds = 1;
    }
    std::unique_ptr<THeard> Stream(TNetClient& c, qint64 after,
                                   std::optional<std::vector<qint64>> sets = std::nullopt)
    {
        auto s = std::make_unique<THeard>(FNet->Port(), FCert, c.Token, std::move(sets));
        EXPECT_TRUE(s->Start(after)) << "the stream did not open";
        return s;
    }
    // An account set user 1 sees and user 2 does not (his grant on it taken away).
    qint64 OnlyFirstUsers()
    {
        const qint64 set =
            Scalar("SELECT MIN(l_ztbh) FROM grants WHERE l_user = 1 AND l_rights <> 0");
        Admin().ExecScript("DELETE FROM grants WHERE l_user = 2 AND l_ztbh = " +
                           std::to_string(set));
        return set;
    }
    qint64 Head() { return Scalar("SELECT l_last FROM run_changes"); }
    qint64 StartRun(qint64 set)
    {
        auto engine = Engine();
        QByteArray xml;
        QString message;
        const int rc = engine->Call(
            QStringLiteral("PXLM_RunStart"),
            QStringLiteral("<Params><FundID>%1</FundID><sYwrq>2026-06-30</sYwrq><sZzfs>2</sZzfs>"
                           "</Params>")
                .arg(set),
            xml, message);
        if (rc < 0)
            throw TTestStopped(message.toStdString());
        return QRegularExpression(QStringLiteral("l_id=\"(\\d+)\""))
            .match(QString::fromUtf8(xml))
            .captured(1)
            .toLongLong();
    }
    void FinishRun(qint64 run, int state = 1)
    {
        auto engine = Engine();
        QByteArray xml;
        QString message;
        ASSERT_EQ(engine->Call(QStringLiteral("PXLM_RunFinish"),
                               QStringLiteral("<Params><RunID>%1</RunID><sZT>%2</sZT></Params>")
                                   .arg(run)
                                   .arg(state),
                               xml, message),
                  0)
            << message.toStdString();
    }
    std::string Metrics()
    {
        auto c = Client();
        return c->Get("/metrics").Body;
    }
    static qint64 MetricValue(const std::string& text, const std::string& name)
    {
        const auto at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 2));
    }
};

TEST_P(TNetEvents, AChangeReachesOnlyTheStreamsOfUsersWhoSeeItsAccountSet)
{
    StartServer();
    const qint64 set = OnlyFirstUsers();
    ASSERT_GT(set, 0);
    const qint64 other = Scalar("SELECT MIN(l_ztbh) FROM grants WHERE l_user = 1 AND "
                                "l_rights <> 0 AND l_ztbh <> " +
                                std::to_string(set));
    auto first = Desktop("1");
    auto second = Desktop("2");
    auto all = Stream(*first, Head());
    auto window = Stream(*first, Head(), std::vector<qint64>{set});
    auto elsewhere = Stream(*first, Head(), std::vector<qint64>{other});
    auto foreign = Stream(*second, Head());
    auto foreignAsking = Stream(*second, Head(), std::vector<qint64>{set});

    const qint64 run = StartRun(set);
    FinishRun(run);
    const qint64 head = Head();
    EXPECT_TRUE(window->WaitFor("change", head)) << window->Names();
    EXPECT_TRUE(all->WaitFor("change", head)) << all->Names();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(elsewhere->Events().size(), 0u) << elsewhere->Names();
    EXPECT_EQ(foreign->Events().size(), 0u) << foreign->Names();
    EXPECT_EQ(foreignAsking->Events().size(), 0u) << foreignAsking->Names();
    EXPECT_GE(MetricValue(Metrics(), "pxlm_pushes_total"), 2);
}

TEST_P(TNetEvents, AGrantTakenAndGivenBackIsPushedAndGatesTheChanges)
{
    StartServer();
    const qint64 set = OnlyFirstUsers();
    auto first = Desktop("1");
    const qint64 run = StartRun(set);
    auto s = Stream(*first, Head(), std::vector<qint64>{set});
    const auto grant = [&](int rights) {
        Admin().ExecScript("UPDATE grants SET l_rights = " + std::to_string(rights) +
                           " WHERE l_user = 1 AND l_ztbh = " + std::to_string(set));
    };
    grant(0);
    EXPECT_TRUE(s->WaitFor("grants", Head())) << s->Names();
    s->Clear();
    // Not his while the grant is off: the finish says nothing to him.
    FinishRun(run, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(s->Events().size(), 0u) << s->Names();
    grant(7);
    EXPECT_TRUE(s->WaitFor("grants", Head())) << s->Names();
    // His again: the next change is pushed.
    s->Clear();
    const qint64 next = StartRun(set);
    EXPECT_TRUE(s->WaitFor("change", Head())) << s->Names();
    FinishRun(next);
}

TEST_P(TNetEvents, AStreamResumedAfterANumberHearsWhatChangedSince)
{
    StartServer();
    const qint64 set = OnlyFirstUsers();
    auto first = Desktop("1");
    const qint64 before = Head();
    const qint64 run = StartRun(set);
    FinishRun(run);
    // Resumed after the change: told at once.
    auto behind = Stream(*first, before, std::vector<qint64>{set});
    EXPECT_TRUE(behind->WaitFor("change", Head(), 2000)) << behind->Names();
    // Up to date: nothing.
    auto current = Stream(*first, Head(), std::vector<qint64>{set});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(current->Events().size(), 0u) << current->Names();
    // Before the last replacement of every run: a reset.
    auto ancient = Stream(*first, 0, std::vector<qint64>{set});
    EXPECT_TRUE(ancient->WaitFor("reset", 0, 2000)) << ancient->Names();
}

TEST_P(TNetEvents, AStreamMovesToTheNextInstanceAndMissesNothing)
{
    StartServer();
    TServerConfig second = Config;
    TNetServer other(second);
    QString error;
    ASSERT_TRUE(other.Start(&error)) << error.toStdString();
    const qint64 set = OnlyFirstUsers();
    auto first = Desktop("1");
    THeard heard(0, FCert, first->Token, std::vector<qint64>{set},
                 {QStringLiteral("https://127.0.0.1:%1").arg(FNet->Port()),
                  QStringLiteral("https://127.0.0.1:%1").arg(other.Port())});
    ASSERT_TRUE(heard.Start(Head()));
    TEventStream* stream = &heard.Stream();
    const qint64 run = StartRun(set);
    ASSERT_TRUE(heard.WaitFor("change", Head()));
    // The first instance goes; what changes before the stream is back comes on the second.
    FNet.reset();
    FinishRun(run);
    const qint64 finished = Head();
    EXPECT_TRUE(heard.WaitFor("change", finished)) << heard.Names();
    EXPECT_GE(stream->Opens(), 2);
    EXPECT_EQ(stream->Last(), finished);
}

TEST_P(TNetEvents, TheStreamEndsWithItsToken)
{
    StartServer();
    auto first = Desktop("1");
    auto s = Stream(*first, Head());
    EXPECT_EQ(first->Post("/v1/logout").Status, 204);
    EXPECT_TRUE(s->WaitFor("end", 0, 5000)) << s->Names();
    EXPECT_TRUE(s->Stream().Ended());

    auto again = Desktop("1");
    auto disabled = Stream(*again, Head());
    QString error;
    ASSERT_TRUE(serveraccounts::Disable(Admin(), serveraccounts::kDesktop, "1", &error));
    EXPECT_TRUE(disabled->WaitFor("end", 0, 5000)) << disabled->Names();

    // A token that is not one, and an engine's, open no stream.
    TNetClient forged(FNet->Port(), FCert);
    forged.Token = "forged";
    EXPECT_EQ(forged.Get("/v1/events?after=0").Status, 401);
    auto engine = EngineClient();
    EXPECT_EQ(engine->Get("/v1/events?after=0").Status, 403);
    auto second = Desktop("2");
    EXPECT_EQ(second->Get("/v1/events?after=x").Status, 400);
}

TEST_P(TNetEvents, RunsTheClockMovedArePushedAsTimed)
{
    StartServer();
    const qint64 set = OnlyFirstUsers();
    const qint64 run = StartRun(set);
    auto first = Desktop("1");
    auto second = Desktop("2");
    auto s = Stream(*first, Head(), std::vector<qint64>{set});
    auto foreign = Stream(*second, Head());
    // Let the watcher see the runs as they are first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Admin().ExecScript("UPDATE runs SET d_late = '2000-01-01T00:00:00' WHERE l_id = " +
                       std::to_string(run));
    EXPECT_TRUE(s->WaitFor("timed", 0, 5000)) << s->Names();
    EXPECT_EQ(foreign->Events().size(), 0u) << foreign->Names();
}

PXLM_BOTH_BACKENDS(TNetEvents);

// PostgreSQL only: a notification any role can send, and the database's own count of
// transactions.
class TNetEventsPg : public TNetEvents
{
};

TEST_P(TNetEventsPg, AForgedNotificationChangesNothing)
{
    StartServer();
    const qint64 set = OnlyFirstUsers();
    auto first = Desktop("1");
    auto s = Stream(*first, Head(), std::vector<qint64>{set});
    TPgConnection direct(TPgTestDatabase::Get().Admin(false));
    direct.ExecScript("NOTIFY pxlm_runs, '" + std::to_string(set) + ":999999999'");
    direct.ExecScript("NOTIFY pxlm_runs, '0:999999998'");
    direct.ExecScript("NOTIFY pxlm_runs, 'garbage'");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(s->Events().size(), 0u) << s->Names();
    // And a real change still comes.
    const qint64 run = StartRun(set);
    EXPECT_TRUE(s->WaitFor("change", Head())) << s->Names();
    FinishRun(run);
}

TEST_P(TNetEventsPg, IdleStreamsCostTheDatabaseNothing)
{
    StartServer();
    TPgConnection direct(TPgTestDatabase::Get().Admin(false));
    const auto transactions = [&] {
        // The statistics of this database, taken afresh.
        direct.ExecScript("SELECT pg_stat_clear_snapshot()");
        auto stmt = direct.Prepare(
            "SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = "
            "current_database()");
        return stmt->Step() ? stmt->ColumnInt(0) : -1;
    };
    std::vector<std::unique_ptr<TNetClient>> clients;
    std::vector<std::unique_ptr<THeard>> heard;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(Desktop(i % 2 ? "2" : "1"));
        heard.push_back(Stream(*clients.back(), Head()));
    }
    // A backend's counts reach the view when it goes idle, at the latest ten seconds after (later
    // on a busy machine): the logins and openings above may still come in once. A cost of idle
    // streams would show in every window; the quieter of two is taken.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    qint64 spent = std::numeric_limits<qint64>::max(), watcher = 0;
    for (int window = 0; window < 2; ++window) {
        const qint64 watcherBefore = MetricValue(Metrics(), "pxlm_watch_statements_total");
        const qint64 before = transactions();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const qint64 now = transactions() - before;
        if (now < spent) {
            spent = now;
            watcher = MetricValue(Metrics(), "pxlm_watch_statements_total") - watcherBefore;
        }
    }
    // The watcher's reads per process (head, clocks, tokens: at most three a second as this
    // test sets them) and our own two; 40 streams asking anything would be 200 and more.
    EXPECT_LE(spent, 5 * 3 + 2 + 3) << spent << " transactions in 5 s with 40 idle streams, "
                                    << watcher << " statements of the watcher";
    EXPECT_EQ(Metrics().find("pxlm_event_streams 40") != std::string::npos, true);
}

PXLM_PG_BACKENDS(TNetEventsPg);
