#pragma once
// The insides of TNetServer shared by its transport (httpsession.cpp), its requests
// (requesthandlers.cpp) and its life (netserver.cpp). Boost.Beast over Asio with OpenSSL: one
// coroutine per connection on a strand of the network threads; database work goes to the pool's
// workers and password hashes to threads of their own, so a network thread never blocks.
#include "eventhub.h"
#include "netserver.h"
#include "serverconfig.h"
#include "servermetrics.h"
#include "serverpool.h"
#include "tlsstream.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using TStream = TTlsStream;
using TRequest = http::request<http::string_body>;
using TClock = std::chrono::steady_clock;

// What the log line of a request tells besides its route.
struct TRequestLog
{
    std::string User = "-";    // kind:code of the session, when one was found
    std::string Service = "-"; // the service or the route
    int Status = 0;
    int Result = 0;          // the service's result; 0 for other routes
    std::uint64_t Bytes = 0; // answer bytes sent (after compression)
    bool Ok = true;
};

// One request being answered on one connection.
class TExchange
{
public:
    TExchange(TStream& stream, const TRequest& request, std::string peer, int writeTimeoutS)
        : Stream(stream), Request(request), Peer(std::move(peer)), FWriteTimeoutS(writeTimeoutS)
    {
    }
    TStream& Stream;
    const TRequest& Request;
    const std::string Peer;
    TRequestLog Log;
    bool KeepAlive = true;

    // A whole answer; false when the connection failed.
    net::awaitable<bool> Reply(http::status status, std::string body,
                               std::string_view contentType = "text/plain; charset=utf-8",
                               std::vector<std::pair<std::string, std::string>> headers = {});
    // A streamed answer: Begin sends the head (chunked), Chunk one piece, End the last.
    net::awaitable<bool> Begin(http::status status, std::string_view contentType, bool gzip,
                               std::vector<std::pair<std::string, std::string>> headers = {});
    net::awaitable<bool> Chunk(std::string_view data);
    net::awaitable<bool> End();
    bool Begun() const { return FBegun; }

private:
    int FWriteTimeoutS;
    bool FBegun = false;
};

struct TFailures
{
    int Count = 0;
    qint64 Last = 0;
};

struct TNetState
{
    explicit TNetState(const TServerConfig& config)
        : Config(config), Hashers(std::size_t(config.HashThreads)), Tls(ssl::context::tls_server),
          Io(config.Threads), Acceptor(Io), Purge(Io), Sweep(Io)
    {
    }
    // Declared before the io_context: the connections' coroutines that it destroys at the end
    // still count themselves off in these.
    TServerConfig Config;
    TServerMetrics Metrics;
    std::mutex AddressLock;
    std::map<std::string, int> PerAddress;
    std::map<std::string, TFailures> AddressFailures;
    std::mutex LogLock;
    std::FILE* LogFile = stderr;
    std::atomic<bool> Stopping{false};
    QByteArray DummyHash; // verified against for unknown accounts, so that they take as long
    std::unique_ptr<TServerPool> Pool;
    std::unique_ptr<TEventHub> Hub; // the change streams and their watcher
    net::thread_pool Hashers;
    ssl::context Tls;
    net::io_context Io;
    tcp::acceptor Acceptor;
    net::steady_timer Purge;
    net::steady_timer Sweep; // of lost engines' runs
    std::vector<std::thread> Threads;

    void WriteLog(const TExchange& ex, double seconds);
};

// The connection's life: handshake, requests, idle waits, limits and timeouts.
net::awaitable<void> Serve(TNetState& state, tcp::socket socket);
// Answers one request (false: close the connection after it).
net::awaitable<void> Handle(TNetState& state, TExchange& ex);
// GET /v1/events: the change stream, for as long as the connection and the token last.
net::awaitable<void> Events(TNetState& state, TExchange& ex);
// The refusal answers, with their Chinese messages and counts.
net::awaitable<void> Refuse(TNetState& state, TExchange& ex, http::status status,
                            const char* reason, const QString& message,
                            std::vector<std::pair<std::string, std::string>> headers = {});

std::string Utf8(const QString& text);
qint64 NowSeconds();

} // namespace netserver
