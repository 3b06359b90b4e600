/*
 * Brings the HTTPS listener up and takes it down. Start prepares libsodium, TLS, the log, the
 * database pool and the change streams before it listens, and starts the network threads last, so
 * no connection is served before what answers it exists. Accept gives each socket a strand and a
 * coroutine, while two timers post upkeep to the pool and set themselves again. All of them hold
 * the one TNetState by reference, so Stop joins the threads before it takes the hub and the pool
 * away.
 */
#include "netserver.h"

#include "engineleases.h"
#include "netserverimpl.h"
#include "passwordhash.h"
#include "pgconnection.h"
#include "pgsetup.h"
#include "serveraccounts.h"
#include "serverstartup.h"

#include <openssl/ssl.h>

namespace netserver {

namespace {

net::awaitable<void> Accept(TNetState& st)
{
    for (;;) {
        beast::error_code ec;
        // The strand apart from the co_await: gcc 12 destroys its class temporaries twice.
        auto strand = net::make_strand(st.Io);
        // The accepted socket takes the strand as its executor. Its coroutine's steps thus never
        // run at the same time, though several threads run the io_context.
        tcp::socket socket =
            co_await st.Acceptor.async_accept(strand, net::redirect_error(net::use_awaitable, ec));
        if (ec == net::error::operation_aborted || !st.Acceptor.is_open())
            co_return;
        // When descriptors run out the connection stays queued in the system, so accepting again
        // at once would fail again and keep a thread spinning.
        if (ec) {
            // Out of descriptors and the like: a moment's pause, then on.
            net::steady_timer pause(st.Io, std::chrono::milliseconds(50));
            beast::error_code ignored;
            co_await pause.async_wait(net::redirect_error(net::use_awaitable, ignored));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        // Taken in a statement of its own: arguments are evaluated in no fixed order, so in the
        // call below the socket might already have been moved from.
        auto executor = socket.get_executor();
        net::co_spawn(executor, Serve(st, std::move(socket)), net::detached);
    }
}

// A one-shot timer that sets itself again each turn. Sessions are purged on a database worker, the
// address table right here.
void SchedulePurge(TNetState& st, std::chrono::seconds after)
{
    st.Purge.expires_after(after);
    st.Purge.async_wait([&st](beast::error_code ec) {
        // Set when the timer is cancelled; returning without a new turn ends the chain.
        if (ec)
            return;
        st.Pool->Post(
            [&st](TPxlmServer* server) {
                if (!server)
                    return;
                try {
                    // Sets the gauge afresh from the database, where Login only adds to it. A
                    // failed purge leaves the old figure until the next turn.
                    st.Metrics.SessionsOpen = serveraccounts::Purge(server->Db(), NowSeconds());
                } catch (const TDbError&) {
                }
            },
            TClock::now() + std::chrono::seconds(30), st.Config.MaxWaiting);
        {
            // Drops addresses that never come back, which would otherwise stay in the map for
            // good. With a lockout of 900 s, a last failure at 1000 is kept at 1899 and erased at
            // 1900.
            const qint64 now = NowSeconds();
            std::lock_guard lock(st.AddressLock);
            for (auto it = st.AddressFailures.begin(); it != st.AddressFailures.end();)
                it = now - it->second.Last >= st.Config.LockoutSeconds
                         ? st.AddressFailures.erase(it)
                         : std::next(it);
        }
        // Does not wait for the posted purge, so a slow database does not hold up the next turn.
        SchedulePurge(st, std::chrono::seconds(60));
    });
}

// A site whose engines all died still sees their runs end: every so often the runs of engines
// lost for longer than the site allows are ended as failed (做账中断：引擎已失联), each a change
// that every window's feed carries, as an engine's start would. The server holds no lease of its
// own; on PostgreSQL it calls the owner's engine_sweep, which its role may as an engine's.
void ScheduleSweep(TNetState& st, std::chrono::seconds after)
{
    st.Sweep.expires_after(after);
    st.Sweep.async_wait([&st](beast::error_code ec) {
        if (ec)
            return;
        st.Pool->Post(
            [&st](TPxlmServer* server) {
                if (!server)
                    return;
                try {
                    TDbTransaction tx(server->Db(), TDbTransactionMode::Ordered);
                    const int ended = engineleases::SweepLost(server->Db());
                    tx.Commit();
                    // Counted after the commit, so that a sweep that was rolled back adds nothing.
                    st.Metrics.RunsSwept += ended;
                } catch (const TDbError&) {
                    // Tried again at the next turn.
                }
            },
            TClock::now() + std::chrono::seconds(30), st.Config.MaxWaiting);
        ScheduleSweep(st, std::chrono::seconds(st.Config.EngineSweepSeconds));
    });
}

bool SetUpTls(TNetState& st, QString* error)
{
    beast::error_code ec;
    st.Tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
    st.Tls.use_certificate_chain_file(st.Config.TlsCert.toStdString(), ec);
    // The certificate has to be loaded first: OpenSSL then compares the key with it and reports a
    // pair that does not match here, at the start, not at the first handshake.
    if (!ec)
        st.Tls.use_private_key_file(st.Config.TlsKey.toStdString(), ssl::context::pem, ec);
    if (ec) {
        *error =
            QStringLiteral("不能读取 TLS 证书或私钥（%1、%2）：%3")
                .arg(st.Config.TlsCert, st.Config.TlsKey, QString::fromStdString(ec.message()));
        return false;
    }
    // An idle connection gives its record buffers back: thousands of idle desktops cost little.
    SSL_CTX_set_mode(st.Tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_min_proto_version(st.Tls.native_handle(), TLS1_2_VERSION);
    return true;
}

// Opens a server for a pool worker or for the hub. It reports failure by throwing, as both take it
// as a factory with no error argument.
std::unique_ptr<TPxlmServer> OpenOne(const TServerConfig& config)
{
    QString error;
    auto server = serverstartup::Open(config.Database, serverstartup::TOpenMode::Create, &error);
    if (!server)
        throw TDbError(error);
    // A database other than PostgreSQL has no session role and skips the test.
    if (auto* pg = dynamic_cast<TPgConnection*>(&server->Db())) {
        // Any other role would either see nothing for anybody (a desktop's) or everything for
        // everybody (one that bypasses the policies): only the server's role acts for users.
        const QString role = pg->SessionRole();
        if (role != QLatin1String(pgsetup::kServerRole))
            throw TDbError(QStringLiteral("pxlm-server 须以角色 %1 连接 PostgreSQL（pxlm-host "
                                          "pg-setup 建立它），不能以“%2”连接")
                               .arg(QLatin1String(pgsetup::kServerRole), role.left(60)));
    }
    return server;
}

} // namespace

} // namespace netserver

using namespace netserver;

TNetServer::TNetServer(const TServerConfig& config) : F(std::make_unique<TNetState>(config)) {}

TNetServer::~TNetServer()
{
    Stop();
}

TServerMetrics& TNetServer::Metrics()
{
    return F->Metrics;
}

// FStarted is set at the very end, so after a failed Start no network thread is running and Stop
// returns at once.
bool TNetServer::Start(QString* error)
{
    TNetState& st = *F;
    if (!passwordhash::Init()) {
        *error = QStringLiteral("libsodium 不能启动（没有随机数来源）");
        return false;
    }
    if (!SetUpTls(st, error))
        return false;
    // Each connection and each pooled database session may need a descriptor, hence the sum. The
    // outcome is kept for FileLimit() and does not stop the start.
    FFileLimit = filelimit::Raise(qint64(st.Config.MaxConnections) + st.Config.PoolSize +
                                  filelimit::kMargin);
    if (!st.Config.LogFile.isEmpty()) {
        st.LogFile = std::fopen(st.Config.LogFile.toLocal8Bit().constData(), "a");
        if (!st.LogFile) {
            // Put back to stderr so that LogFile is never null, which Stop relies on when it
            // decides what to close.
            st.LogFile = stderr;
            *error = QStringLiteral("不能写日志文件 %1").arg(st.Config.LogFile);
            return false;
        }
    }
    // Made with the configured cost because a verification takes its cost from the hash: a cheaper
    // one here would make unknown accounts answer faster.
    st.DummyHash =
        passwordhash::Hash("-", {quint64(st.Config.HashOps), quint64(st.Config.HashMemKib)});
    try {
        st.Pool =
            std::make_unique<TServerPool>(st.Config.PoolSize, [&st] { return OpenOne(st.Config); });
    } catch (const TDbError& e) {
        *error = QStringLiteral("不能打开数据库：%1").arg(e.Message());
        return false;
    }
    // The hub gets a factory of its own, so watching for changes takes no connection from the
    // pool.
    st.Hub = std::make_unique<TEventHub>(
        [&st] { return OpenOne(st.Config); },
        TEventHubOptions{st.Config.PollSeconds, st.Config.EventsTimedS, st.Config.EventsSessionsS});
    // "[::]:8443" splits at its last colon into "[::]" and 8443, and the brackets go because
    // make_address wants the bare "::". Host names are not looked up.
    const int colon = st.Config.Listen.lastIndexOf(QLatin1Char(':'));
    QString host = st.Config.Listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const auto port = static_cast<unsigned short>(st.Config.Listen.mid(colon + 1).toInt());
    beast::error_code ec;
    const auto address = net::ip::make_address(host.toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("listen 的地址“%1”不是 IP 地址").arg(host.left(80));
        return false;
    }
    const tcp::endpoint endpoint(address, port);
    st.Acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind while connections of the last one linger in TIME_WAIT. Each
    // step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec)
        st.Acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        st.Acceptor.bind(endpoint, ec);
    if (!ec)
        st.Acceptor.listen(4096, ec);
    if (ec) {
        *error = QStringLiteral("不能在 %1 上监听：%2")
                     .arg(st.Config.Listen, QString::fromStdString(ec.message()));
        return false;
    }
    st.Hub->Start();
    // Only queued here; it runs once the threads call run(). The accept and the timers also give
    // run() pending work, without which it would return at once.
    net::co_spawn(st.Io, Accept(st), net::detached);
    SchedulePurge(st, std::chrono::seconds(0));
    ScheduleSweep(st, std::chrono::seconds(st.Config.EngineSweepSeconds));
    for (int i = 0; i < st.Config.Threads; ++i)
        st.Threads.emplace_back([&st] { st.Io.run(); });
    FStarted = true;
    return true;
}

int TNetServer::Port() const
{
    beast::error_code ec;
    const auto ep = F->Acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

// A second call, such as the destructor's after main's, finds FStarted false and does nothing.
// FStarted is a plain bool, so calls must not overlap.
void TNetServer::Stop()
{
    if (!FStarted)
        return;
    FStarted = false;
    TNetState& st = *F;
    st.Stopping = true;
    net::post(st.Io, [&st] {
        beast::error_code ec;
        st.Acceptor.close(ec);
        st.Purge.cancel();
        st.Sweep.cancel();
    });
    // Each run() returns when its current handler ends. Coroutines still suspended are destroyed
    // later, with the io_context.
    st.Io.stop();
    for (std::thread& t : st.Threads)
        t.join();
    st.Threads.clear();
    // Safe to end only after the joins: until then a network thread could still post to the pool
    // or use the hub.
    st.Hub->Stop();
    st.Pool.reset();
    st.Hashers.join();
    if (st.LogFile != stderr)
        std::fclose(st.LogFile);
    st.LogFile = stderr;
}
