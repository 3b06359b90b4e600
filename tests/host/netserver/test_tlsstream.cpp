// The server's TLS stream against Asio's TLS client: records cut at every offset on their way
// (headers included), requests sent back to back in one write, answers of many records, no
// buffer held once a request is answered, and the ways a peer can break off.
#include "testcertificate.h"
#include "tlsstream.h"

#include <QTemporaryDir>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

// Text that shows lost, repeated or swapped bytes. Steps of 7 modulo 26 pass through 26 different
// letters before repeating, and the seed shifts the start: 'a' is 97, 97 % 26 = 19, so the text
// begins with 't', and the next is 104 % 26 = 0, an 'a'. Seeds 26 apart would give the same text.
std::string Pattern(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = char('a' + (i * 7 + std::size_t(seed)) % 26);
    return s;
}

// What the server side saw.
struct TSeen
{
    // Read holds an error met before any request was complete, End one met after at least one, so
    // a test can tell a broken request from a normal goodbye.
    error_code Handshake, Read, End;
    std::vector<std::string> Bodies;
    // Starts at 1 so that a 0 can only have come from the stream itself.
    std::size_t BufferedAfter = 1; // the stream's buffers once its answers were sent
};

// The server and relay coroutines run on FIo in FThread, while the client makes blocking calls on
// the test's own thread. Serve and Relay only queue their work, so they may come before or after
// Run; their results come back through the future, which keeps the two threads from sharing a
// TSeen.
class TTlsStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString cert = FDir.filePath(QStringLiteral("cert.pem"));
        const QString key = FDir.filePath(QStringLiteral("key.pem"));
        ASSERT_TRUE(MakeTestCertificate(cert, key));
        FServerTls.use_certificate_chain_file(cert.toStdString());
        FServerTls.use_private_key_file(key.toStdString(), ssl::context::pem);
        // Lets OpenSSL free its own record buffers while a connection is idle.
        SSL_CTX_set_mode(FServerTls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        // The server's certificate is also the one the client trusts, so verification stays on
        // without an outside authority.
        FClientTls.load_verify_file(cert.toStdString());
        FClientTls.set_verify_mode(ssl::verify_peer);
        FAcceptor.open(tcp::v4());
        // Port 0 lets the system choose a free one; it is read back from local_endpoint.
        FAcceptor.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        FAcceptor.listen();
    }
    void TearDown() override
    {
        // The work guard would keep run() going, so it has to be stopped before the join. FThread
        // is not joinable when the test ended before Run.
        FIo.stop();
        if (FThread.joinable())
            FThread.join();
    }

    // The server: a handshake, then requests answered with a body `answerBytes` long, each its
    // request's first byte as seed, until the peer goes.
    std::future<TSeen> Serve(std::size_t answerBytes)
    {
        auto promise = std::make_shared<std::promise<TSeen>>();
        auto future = promise->get_future();
        net::co_spawn(
            FIo,
            [this, promise, answerBytes]() -> net::awaitable<void> {
                TSeen seen;
                // One connection for each call of Serve, so a test with several peers calls it
                // once per peer.
                tcp::socket socket = co_await FAcceptor.async_accept(net::use_awaitable);
                netserver::TTlsStream stream(std::move(socket), FServerTls);
                // Set once for the handshake and the requests together, not renewed in the loop.
                stream.next_layer().expires_after(std::chrono::seconds(20));
                co_await stream.async_handshake(
                    ssl::stream_base::server,
                    net::redirect_error(net::use_awaitable, seen.Handshake));
                // Lives outside the loop: a read may bring in the start of the next request, and
                // those bytes must still be there for the next pass.
                beast::flat_buffer buffer;
                // After a failed handshake no request is read, and Bodies stays empty.
                while (!seen.Handshake) {
                    http::request<http::string_body> req;
                    error_code ec;
                    co_await http::async_read(stream, buffer, req,
                                              net::redirect_error(net::use_awaitable, ec));
                    if (ec) {
                        (seen.Bodies.empty() ? seen.Read : seen.End) = ec;
                        break;
                    }
                    seen.Bodies.push_back(req.body());
                    http::response<http::string_body> res{http::status::ok, 11};
                    res.body() = Pattern(answerBytes, req.body().empty() ? 'x' : req.body()[0]);
                    res.prepare_payload();
                    co_await http::async_write(stream, res,
                                               net::redirect_error(net::use_awaitable, ec));
                    // Taken after each answer and before the next read, so the last answer's value
                    // is the one reported.
                    seen.BufferedAfter = stream.Buffered();
                    if (ec) {
                        seen.End = ec;
                        break;
                    }
                }
                promise->set_value(std::move(seen));
            },
            net::detached);
        return future;
    }

    // A relay between client and server that cuts what the client sends into pieces of 1, 2, 3,
    // ... 29 bytes, so that records and their headers arrive cut at every offset. Its port.
    int Relay()
    {
        // Shared with the coroutine, which goes on using it after Relay has returned.
        auto listener = std::make_shared<tcp::acceptor>(
            FIo, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        const int port = listener->local_endpoint().port();
        net::co_spawn(
            FIo,
            [this, listener]() -> net::awaitable<void> {
                auto from = std::make_shared<tcp::socket>(
                    co_await listener->async_accept(net::use_awaitable));
                auto to = std::make_shared<tcp::socket>(FIo);
                co_await to->async_connect(FAcceptor.local_endpoint(), net::use_awaitable);
                // Without this the system may join the small pieces again, and the cuts would be
                // lost.
                to->set_option(tcp::no_delay(true));
                // Captures nothing and takes its sockets by value, so each direction keeps both
                // sockets alive after the outer coroutine has ended.
                auto pump = [](std::shared_ptr<tcp::socket> a, std::shared_ptr<tcp::socket> b,
                               bool cut) -> net::awaitable<void> {
                    std::vector<char> data(65536);
                    std::size_t step = 0;
                    error_code ec;
                    for (;;) {
                        const std::size_t n = co_await a->async_read_some(
                            net::buffer(data), net::redirect_error(net::use_awaitable, ec));
                        if (ec)
                            break;
                        for (std::size_t at = 0; at < n && !ec;) {
                            // The pieces grow from 1 to 29 and start again at 1; step runs on
                            // across reads, so the cuts keep shifting against the records. A first
                            // read of 40 bytes goes out as 1 to 8, which is 36, and then the 4
                            // that are left.
                            const std::size_t piece =
                                cut ? std::min(n - at, 1 + step++ % 29) : n - at;
                            co_await net::async_write(*b, net::buffer(data.data() + at, piece),
                                                      net::redirect_error(net::use_awaitable, ec));
                            at += piece;
                        }
                        if (ec)
                            break;
                    }
                    // Passes on the end of one direction only; the answers can still flow the
                    // other way.
                    b->shutdown(tcp::socket::shutdown_send, ec);
                };
                // Only the client's bytes are cut; the answers go back as they were read.
                net::co_spawn(FIo, pump(from, to, true), net::detached);
                net::co_spawn(FIo, pump(to, from, false), net::detached);
            },
            net::detached);
        return port;
    }

    void Run()
    {
        FThread = std::thread([this] { FIo.run(); });
    }

    // Connects TCP only. The handshake is left to the caller, so a test can send raw bytes in its
    // place.
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> Connect(int port)
    {
        auto s = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(FClientIo, FClientTls);
        beast::get_lowest_layer(*s).connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        beast::get_lowest_layer(*s).expires_after(std::chrono::seconds(20));
        return s;
    }

    QTemporaryDir FDir;
    net::io_context FIo;
    net::io_context FClientIo;
    ssl::context FServerTls{ssl::context::tls_server};
    ssl::context FClientTls{ssl::context::tls_client};
    tcp::acceptor FAcceptor{FIo};
    // Keeps run() from returning when nothing is queued, as when Run is called before the first
    // Serve.
    net::executor_work_guard<net::io_context::executor_type> FWork = net::make_work_guard(FIo);
    std::thread FThread;
};

TEST_F(TTlsStreamTest, RequestsCutAnywhereAndSentTogetherAreAnsweredWholeAndNothingIsKept)
{
    // A TLS record carries at most 16,384 bytes of data, so this needs at least 19.
    constexpr std::size_t kAnswer = 300000; // many records, several writes
    auto seen = Serve(kAnswer);
    const int port = Relay();
    Run();
    auto client = Connect(port);
    client->handshake(ssl::stream_base::client);
    // Two requests in one write; bodies of several records each.
    const std::string first = Pattern(40000, 'a'), second = Pattern(50000, 'q');
    std::string wire;
    for (const std::string* body : {&first, &second}) {
        http::request<http::string_body> req{http::verb::post, "/", 11};
        req.set(http::field::host, "127.0.0.1");
        req.body() = *body;
        req.prepare_payload();
        std::ostringstream out;
        out << req;
        wire += out.str();
    }
    // Both requests leave in one call, so the second can already be arriving while the first is
    // being read.
    net::write(*client, net::buffer(wire));
    beast::flat_buffer buffer;
    for (const std::string* body : {&first, &second}) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        http::read(*client, buffer, parser);
        // The seed is the body's first letter, as in Serve: 't' for the first body and 'j' for the
        // second, so swapped answers would be noticed.
        EXPECT_EQ(parser.get().body(), Pattern(kAnswer, (*body)[0]));
    }
    error_code ec;
    // The client's own error is not checked; what counts is how the server sees the close.
    client->shutdown(ec);
    beast::get_lowest_layer(*client).close();
    // Waits with a limit, since get() alone would block forever on a server that hangs.
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const TSeen s = seen.get();
    EXPECT_FALSE(s.Handshake) << s.Handshake.message();
    ASSERT_EQ(s.Bodies.size(), 2u);
    EXPECT_EQ(s.Bodies[0], first);
    EXPECT_EQ(s.Bodies[1], second);
    EXPECT_EQ(s.BufferedAfter, 0u);
    // The client's close is an end, not a hang: close_notify, or the connection gone.
    EXPECT_TRUE(s.End == http::error::end_of_stream || s.End == net::error::eof ||
                s.End == ssl::error::stream_truncated)
        << s.End.message();
}

TEST_F(TTlsStreamTest, PeersThatBreakOffEndTheStreamWithAnError)
{
    struct TCase
    {
        const char* Name;
        std::string Bytes; // sent raw, then the connection is closed
        bool Handshakes;   // a real TLS client first
    };
    // The explicit lengths keep the zero byte, at which a plain literal would end. A record header
    // has 5 bytes: the second case sends 3 of them, the third announces 2 * 256 = 512 bytes and
    // sends 5.
    const TCase cases[] = {
        {"plain HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"a record header cut short", std::string("\x16\x03\x01", 3), false},
        {"a record cut in its body", std::string("\x16\x03\x01\x02\x00", 5) + "hello", false},
        {"gone after the handshake, mid-request", {}, true},
    };
    Run();
    for (const TCase& c : cases) {
        auto seen = Serve(10);
        auto client = Connect(FAcceptor.local_endpoint().port());
        if (c.Handshakes) {
            client->handshake(ssl::stream_base::client);
            // The header section is never finished, so the server's read cannot complete and its
            // error lands in Read.
            net::write(*client, net::buffer(std::string("POST / HTTP/1.1\r\nContent-Length: 9")));
        } else {
            // Written to the socket below the TLS layer, so the bytes arrive unencrypted where the
            // server expects a handshake.
            net::write(beast::get_lowest_layer(*client).socket(), net::buffer(c.Bytes));
        }
        // Closes the TCP connection without a TLS shutdown first, unlike the test above.
        beast::get_lowest_layer(*client).close();
        ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.Name;
        const TSeen s = seen.get();
        if (c.Handshakes) {
            EXPECT_FALSE(s.Handshake) << c.Name;
            EXPECT_TRUE(s.Read) << c.Name;
        } else {
            EXPECT_TRUE(s.Handshake) << c.Name;
        }
        EXPECT_TRUE(s.Bodies.empty()) << c.Name;
    }
}

} // namespace
