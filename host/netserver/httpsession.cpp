/*
 * Carries a TLS connection from accept to close and turns handler output into HTTP responses.
 * Serve counts the connection, does the handshake, then loops: read a head, read a body, pass the
 * request to Handle, record metrics and a log line. Handlers answer either with one Reply, or with
 * Begin, then Chunk as often as needed, then End. These share KeepAlive, which a failed write
 * clears and which Serve reads to decide whether another request may follow. The stream has one
 * deadline, set anew before each phase.
 */
#include "netserverimpl.h"

#include <QDateTime>
#include <ctime>
#include <openssl/ssl.h>

namespace netserver {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

qint64 NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

namespace {

// Replaces the stream's current deadline, which otherwise stays in force for later reads and
// writes. This is also what brings a time limit back after a handler has set the stream to never
// expire.
void Expire(TStream& stream, int seconds)
{
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(seconds));
}

// Counts the connection against its address for as long as it lives.
class TAddressSlot
{
public:
    // Both counters rise under one lock, and Count keeps this connection's place at that moment:
    // with three already open from the address it is 4, and it does not fall when those close.
    TAddressSlot(TNetState& state, std::string address)
        : FState(state), FAddress(std::move(address))
    {
        std::lock_guard lock(FState.AddressLock);
        Count = ++FState.PerAddress[FAddress];
        ++FState.Metrics.Connections;
    }
    ~TAddressSlot()
    {
        std::lock_guard lock(FState.AddressLock);
        // Dropping the entry at zero keeps the map from growing with every address that ever
        // connected.
        if (--FState.PerAddress[FAddress] <= 0)
            FState.PerAddress.erase(FAddress);
        --FState.Metrics.Connections;
    }
    int Count = 0;

private:
    TNetState& FState;
    std::string FAddress;
};

} // namespace

net::awaitable<bool> TExchange::Reply(http::status status, std::string body,
                                      std::string_view contentType,
                                      std::vector<std::pair<std::string, std::string>> headers)
{
    http::response<http::string_body> res{status, Request.version()};
    res.set(http::field::server, "pxlm-server");
    res.set(http::field::content_type, contentType);
    // The caller's headers come after the fixed ones, so one with the same name replaces it.
    for (auto& h : headers)
        res.set(h.first, h.second);
    res.keep_alive(KeepAlive && Request.keep_alive());
    res.body() = std::move(body);
    // Sets Content-Length from the body, so the body must be in place by now.
    res.prepare_payload();
    Log.Status = int(status);
    Log.Bytes += res.body().size();
    Expire(Stream, FWriteTimeoutS);
    beast::error_code ec;
    co_await http::async_write(Stream, res, net::redirect_error(net::use_awaitable, ec));
    // A response that announces the close must also end the request loop, even if it was written
    // without error.
    if (ec || !res.keep_alive())
        KeepAlive = false;
    co_return !ec;
}

// Sends the head alone. The `gzip` flag only labels the content: the caller must pass Chunk data
// that is already compressed.
net::awaitable<bool> TExchange::Begin(http::status status, std::string_view contentType, bool gzip,
                                      std::vector<std::pair<std::string, std::string>> headers)
{
    http::response<http::empty_body> res{status, Request.version()};
    res.set(http::field::server, "pxlm-server");
    res.set(http::field::content_type, contentType);
    for (auto& h : headers)
        res.set(h.first, h.second);
    if (gzip)
        res.set(http::field::content_encoding, "gzip");
    res.keep_alive(KeepAlive && Request.keep_alive());
    res.chunked(true);
    // Settled before the write, because the head tells the client whether the connection stays
    // open, and Serve must act on the same answer.
    KeepAlive = res.keep_alive();
    Log.Status = int(status);
    FBegun = true;
    http::response_serializer<http::empty_body> sr{res};
    Expire(Stream, FWriteTimeoutS);
    beast::error_code ec;
    co_await http::async_write_header(Stream, sr, net::redirect_error(net::use_awaitable, ec));
    if (ec)
        KeepAlive = false;
    co_return !ec;
}

net::awaitable<bool> TExchange::Chunk(std::string_view data)
{
    // A chunk of size zero marks the end of a chunked body, so sending empty data would finish the
    // response early.
    if (data.empty())
        co_return true;
    Expire(Stream, FWriteTimeoutS);
    beast::error_code ec;
    // The chunk refers to the caller's bytes without copying them, so they must stay alive until
    // the write completes.
    const auto chunk = http::make_chunk(net::buffer(data));
    co_await net::async_write(Stream, chunk, net::redirect_error(net::use_awaitable, ec));
    Log.Bytes += data.size();
    if (ec)
        KeepAlive = false;
    co_return !ec;
}

// Writes the closing zero-size chunk. Without it the client cannot tell a complete body from a
// broken one, and a kept connection could not carry another response.
net::awaitable<bool> TExchange::End()
{
    Expire(Stream, FWriteTimeoutS);
    beast::error_code ec;
    const auto last = http::make_chunk_last();
    co_await net::async_write(Stream, last, net::redirect_error(net::use_awaitable, ec));
    if (ec)
        KeepAlive = false;
    co_return !ec;
}

void TNetState::WriteLog(const TExchange& ex, double seconds)
{
    // Never the body, the token or a password: the route, who, what and how it went.
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The re-entrant form fills the local `tm`, so threads logging at the same time do not share a
    // buffer.
    gmtime_r(&t, &tm);
    char stamp[64];
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms.count()));
    // The line is built before the lock is taken. Adding 0.5 rounds the duration to the nearest
    // millisecond: 0.0126 s gives 13.1, logged as 13.
    const std::string line =
        std::string(stamp) + " peer=" + ex.Peer + " user=" + ex.Log.User + " " +
        std::string(ex.Request.method_string()) + " service=" + ex.Log.Service +
        " status=" + std::to_string(ex.Log.Status) + " result=" + std::to_string(ex.Log.Result) +
        " ms=" + std::to_string(int(seconds * 1000 + 0.5)) +
        " bytes=" + std::to_string(ex.Log.Bytes) + "\n";
    // One write under the lock keeps lines from different connections from mixing, and the flush
    // hands each line on at once.
    std::lock_guard lock(LogLock);
    std::fwrite(line.data(), 1, line.size(), LogFile);
    std::fflush(LogFile);
}

// Counts the reason and marks the exchange as not ok before replying, so the request metrics see
// the refusal whether or not the client receives the text.
net::awaitable<void> Refuse(TNetState& state, TExchange& ex, http::status status,
                            const char* reason, const QString& message,
                            std::vector<std::pair<std::string, std::string>> headers)
{
    state.Metrics.Refused(reason);
    ex.Log.Ok = false;
    co_await ex.Reply(status, Utf8(message) + "\n", "text/plain; charset=utf-8",
                      std::move(headers));
}

namespace {

// A request that could not be read to its end: answered where the connection still can be.
net::awaitable<void> RefuseUnread(TNetState& state, TStream& stream, const std::string& peer,
                                  http::status status, const char* reason, const QString& message)
{
    // There is no parsed request to answer, so an empty HTTP/1.1 one supplies the version for the
    // reply. KeepAlive is off because the unread rest of the input cannot be told apart from a
    // next request.
    TRequest request;
    request.version(11);
    TExchange ex(stream, request, peer, state.Config.WriteTimeoutS);
    ex.KeepAlive = false;
    ex.Log.Service = reason;
    co_await Refuse(state, ex, status, reason, message);
    // Callers leave the loop before its own logging step, so the line is written here, with a
    // duration of zero.
    state.WriteLog(ex, 0);
}

// Sends the TLS close notice and waits at most two seconds for the peer's, then shuts the socket
// down whatever came of it.
net::awaitable<void> Close(TStream& stream)
{
    Expire(stream, 2);
    beast::error_code ignored;
    co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ignored));
    beast::error_code ec;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
}

} // namespace

net::awaitable<void> Serve(TNetState& state, tcp::socket socket)
{
    beast::error_code ec;
    // Fails when the peer has already gone; nothing has been counted yet, so leaving here needs no
    // undoing.
    const auto remote = socket.remote_endpoint(ec);
    if (ec)
        co_return;
    const std::string peer = remote.address().to_string();
    // Declared before the stream and so destroyed after it: the connection counts until its socket
    // is closed, on every way out of this coroutine.
    TAddressSlot slot(state, peer);
    // Past the hard limit a connection costs us nothing more than this: no handshake.
    if (state.Metrics.Connections.load() > state.Config.MaxConnections) {
        state.Metrics.Refused("connections");
        co_return;
    }
    // The deadline set next covers the whole handshake, so a silent client cannot hold its place
    // for longer.
    TStream stream(std::move(socket), state.Tls);
    Expire(stream, state.Config.HeaderTimeoutS);
    beast::error_code hec;
    co_await stream.async_handshake(ssl::stream_base::server,
                                    net::redirect_error(net::use_awaitable, hec));
    if (hec) {
        state.Metrics.Refused("handshake");
        co_return;
    }
    // Checked only after the handshake, since the refusal needs a working TLS stream to reach the
    // client. With a limit of 20, the 21st open connection from an address gets the 429.
    if (slot.Count > state.Config.MaxConnectionsPerAddress) {
        co_await RefuseUnread(state, stream, peer, http::status::too_many_requests, "flood",
                              QStringLiteral("来自本机的连接过多，请稍后再试"));
        co_await Close(stream);
        co_return;
    }
    // Lives outside the loop because a read may bring in bytes of the following request; those
    // stay here and the next pass starts with them, skipping the idle wait.
    beast::flat_buffer buffer;
    for (;;) {
        // Idle between requests: wait for the first bytes of the next one with a small read
        // buffer (through TLS: the engine may hold a request read with the handshake), so that
        // an idle connection costs little; past the idle time it is closed.
        if (buffer.size() == 0) {
            buffer.shrink_to_fit();
            Expire(stream, state.Config.IdleTimeoutS);
            beast::error_code wec;
            const std::size_t got = co_await stream.async_read_some(
                buffer.prepare(1024), net::redirect_error(net::use_awaitable, wec));
            if (wec)
                break;
            buffer.commit(got);
        }
        // A parser serves one message only, so each pass needs a new one with its limits set
        // again.
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(std::uint64_t(state.Config.MaxBodyBytes));
        // The head must come whole within its time, however slowly its bytes trickle in.
        Expire(stream, state.Config.HeaderTimeoutS);
        beast::error_code rec;
        co_await http::async_read_header(stream, buffer, parser,
                                         net::redirect_error(net::use_awaitable, rec));
        // The expired deadline has already closed the socket, so neither a reply nor a TLS
        // shutdown is possible. The same holds for the body below.
        if (rec == beast::error::timeout) {
            state.Metrics.Refused("timeout");
            co_return;
        }
        if (rec == http::error::header_limit) {
            co_await RefuseUnread(state, stream, peer,
                                  http::status::request_header_fields_too_large, "too_large",
                                  QStringLiteral("请求头过长，已拒绝"));
            break;
        }
        if (rec == http::error::body_limit) {
            // The head alone announced a body above the limit.
            co_await RefuseUnread(state, stream, peer, http::status::payload_too_large, "too_large",
                                  QStringLiteral("请求内容超过 %1 字节的上限，已拒绝")
                                      .arg(state.Config.MaxBodyBytes));
            break;
        }
        // The client left instead of sending another request: a normal end, with nobody to answer
        // and nothing to count as refused.
        if (rec == http::error::end_of_stream || rec == net::error::eof ||
            rec == ssl::error::stream_truncated || rec == net::error::connection_reset)
            break;
        if (rec) {
            co_await RefuseUnread(state, stream, peer, http::status::bad_request, "malformed",
                                  QStringLiteral("请求格式不对，已拒绝"));
            break;
        }
        // Taken after the head, so idle time between requests stays out of the duration while
        // reading the body is part of it.
        const auto started = TClock::now();
        // A request without a body is complete with its head and skips this part.
        if (!parser.is_done()) {
            if (parser.content_length() &&
                *parser.content_length() > std::uint64_t(state.Config.MaxBodyBytes)) {
                co_await RefuseUnread(state, stream, peer, http::status::payload_too_large,
                                      "too_large",
                                      QStringLiteral("请求内容超过 %1 字节的上限，已拒绝")
                                          .arg(state.Config.MaxBodyBytes));
                break;
            }
            Expire(stream, state.Config.BodyTimeoutS);
            beast::error_code bec;
            co_await http::async_read(stream, buffer, parser,
                                      net::redirect_error(net::use_awaitable, bec));
            if (bec == beast::error::timeout) {
                state.Metrics.Refused("timeout");
                co_return;
            }
            // A chunked body announces no length, so its size shows only while it is being read.
            if (bec == http::error::body_limit) {
                co_await RefuseUnread(state, stream, peer, http::status::payload_too_large,
                                      "too_large",
                                      QStringLiteral("请求内容超过 %1 字节的上限，已拒绝")
                                          .arg(state.Config.MaxBodyBytes));
                break;
            }
            if (bec) {
                // A client that hung up halfway gets no answer; other errors mean bytes that could
                // not be parsed.
                if (bec != http::error::end_of_stream && bec != net::error::eof)
                    co_await RefuseUnread(state, stream, peer, http::status::bad_request,
                                          "malformed", QStringLiteral("请求格式不对，已拒绝"));
                break;
            }
        }
        TRequest request = parser.release();
        TExchange ex(stream, request, peer, state.Config.WriteTimeoutS);
        co_await Handle(state, ex);
        const double seconds = std::chrono::duration<double>(TClock::now() - started).count();
        state.Metrics.Request(ex.Log.Service, ex.Log.Ok, seconds);
        state.WriteLog(ex, seconds);
        // Cleared by a failed write, by a response that announced the close, or by the handler
        // itself.
        if (!ex.KeepAlive)
            break;
    }
    co_await Close(stream);
}

} // namespace netserver
