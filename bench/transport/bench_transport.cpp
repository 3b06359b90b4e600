// Measures two HTTPS servers on pxlm-server's workload, each in a child process of its own:
//   - a 250 MB answer streamed in 256 KiB pieces (as the run list hands on its rows): time and
//     the server's peak memory, against the answer's size;
//   - idle TLS connections after one request each (a desktop between its polls): the server's
//     memory per connection.
// Boost.Beast on Asio with OpenSSL (one coroutine per connection, each piece sent before the
// next is made) beside Qt HttpServer 6.4 (QSslServer, the responder writing pieces into the
// socket), and Beast over pxlm-server's own TLS stream (tlsstream.h: no record buffer held while
// a connection waits) beside Beast over Asio's ssl::stream, its baseline.
// Usage: bench_transport CERT KEY [CONNECTIONS] [MEGABYTES]
#include "tlsstream.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kPiece = 256 * 1024;

// The key carries its colon ("VmRSS:") and has to match at the start of a line. std::stol skips
// the blanks after it and stops at the unit, so "VmRSS:   5120 kB" gives 5120. The result is -1
// when the file cannot be read or has no such line.
long StatusKb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// --- Boost.Beast server

template <class TStream>
net::awaitable<void> BeastSession(tcp::socket socket, ssl::context& ctx, std::size_t bytes)
{
    // The stream owns the socket from here, so each co_return below also closes the connection.
    // ctx is only borrowed: it lives in ServeBeast, which stays in io.run() while sessions run.
    TStream stream(std::move(socket), ctx);
    beast::error_code ec;
    co_await stream.async_handshake(ssl::stream_base::server,
                                    net::redirect_error(net::use_awaitable, ec));
    if (ec)
        co_return;
    beast::flat_buffer buffer;
    // One piece shared by every session, so that the answer's data adds nothing to the memory of a
    // single connection.
    static const std::string piece(kPiece, 'x');
    for (;;) {
        // An empty buffer means the session is about to wait for the next request. Its storage is
        // given back first, so that an idle connection holds room for a small read and not
        // whatever the last request grew it to. Bytes left over from the previous read skip this
        // wait and are parsed at once.
        if (buffer.size() == 0) {
            buffer.shrink_to_fit();
            const std::size_t n = co_await stream.async_read_some(
                buffer.prepare(1024), net::redirect_error(net::use_awaitable, ec));
            if (ec)
                co_return;
            buffer.commit(n);
        }
        http::request<http::string_body> req;
        // Starts from the bytes already in the buffer and reads on only while the request is
        // incomplete.
        co_await http::async_read(stream, buffer, req, net::redirect_error(net::use_awaitable, ec));
        if (ec)
            co_return;
        if (req.target() == "/big") {
            // The empty body lets the serializer send the header alone; the chunks that the header
            // announces are written by hand below.
            http::response<http::empty_body> res{http::status::ok, 11};
            res.chunked(true);
            http::response_serializer<http::empty_body> sr{res};
            co_await http::async_write_header(stream, sr,
                                              net::redirect_error(net::use_awaitable, ec));
            for (std::size_t sent = 0; sent < bytes && !ec; sent += kPiece) {
                // make_chunk adds the size line and the closing line break around the piece
                // without copying it. The chunk stays in the coroutine's frame until the write has
                // finished.
                const auto chunk = http::make_chunk(net::buffer(piece));
                co_await net::async_write(stream, chunk,
                                          net::redirect_error(net::use_awaitable, ec));
            }
            const auto last = http::make_chunk_last();
            co_await net::async_write(stream, last, net::redirect_error(net::use_awaitable, ec));
        } else {
            http::response<http::string_body> res{http::status::ok, 11};
            res.body() = "ok\n";
            // Sets Content-Length (3 for this body), by which the client finds the end of the
            // answer while the connection stays open.
            res.prepare_payload();
            co_await http::async_write(stream, res, net::redirect_error(net::use_awaitable, ec));
        }
        if (ec)
            co_return;
    }
}

template <class TStream>
int ServeBeast(const char* cert, const char* key, int fd, std::size_t bytes)
{
    net::io_context io(1);
    ssl::context ctx(ssl::context::tls_server);
    ctx.use_certificate_chain_file(cert);
    ctx.use_private_key_file(key, ssl::context::pem);
    // OpenSSL gives back a connection's read and write buffers while they are empty, which bears
    // directly on the memory per idle connection.
    SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    // Port 0 lets the system choose a free one. The acceptor is already listening once
    // constructed, so the parent may connect as soon as it has read the port from the pipe.
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const int port = acceptor.local_endpoint().port();
    (void)!write(fd, &port, sizeof port);
    net::co_spawn(
        io,
        [&]() -> net::awaitable<void> {
            for (;;) {
                tcp::socket s = co_await acceptor.async_accept(net::use_awaitable);
                // Each session runs detached on the same single thread, so the accept loop goes on
                // to the next connection without waiting for this one to end.
                net::co_spawn(io, BeastSession<TStream>(std::move(s), ctx, bytes), net::detached);
            }
        },
        net::detached);
    io.run();
    return 0;
}

// --- Qt HttpServer

int ServeQt(int argc, char** argv, const char* cert, const char* key, int fd, std::size_t bytes)
{
    QCoreApplication app(argc, argv);
    QHttpServer server;
    const QByteArray piece(qsizetype(kPiece), 'x');
    // The loop writes every piece without returning to the event loop or waiting for the client,
    // so what the socket has not sent yet gathers in this process and shows in its peak memory.
    server.route("/big", [&](QHttpServerResponder&& responder) {
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Transfer-Encoding", "chunked");
        responder.writeHeader("Content-Type", "application/octet-stream");
        // The chunk's size line is in hexadecimal: 262,144 bytes give "40000".
        const QByteArray head = QByteArray::number(qsizetype(kPiece), 16) + "\r\n";
        for (std::size_t sent = 0; sent < bytes; sent += kPiece) {
            responder.writeBody(head);
            responder.writeBody(piece);
            responder.writeBody("\r\n");
        }
        responder.writeBody("0\r\n\r\n");
    });
    server.route("/health", [] { return QStringLiteral("ok\n"); });
    QFile c(QString::fromLocal8Bit(cert)), k(QString::fromLocal8Bit(key));
    c.open(QIODevice::ReadOnly);
    k.open(QIODevice::ReadOnly);
    // The key is read as an elliptic-curve key in PEM form, so KEY has to be one for this server.
    server.sslSetup(QSslCertificate(&c, QSsl::Pem), QSslKey(&k, QSsl::Ec, QSsl::Pem));
    const int port = server.listen(QHostAddress::LocalHost, 0);
    (void)!write(fd, &port, sizeof port);
    return app.exec();
}

// --- the client side

struct TClient
{
    net::io_context& Io;
    ssl::context Ctx{ssl::context::tls_client};
    explicit TClient(net::io_context& io) : Io(io) {}
    // Connects and shakes hands with blocking calls that throw on failure; the io_context is never
    // run on the client's side.
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> Connect(int port)
    {
        auto s = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(Io, Ctx);
        beast::get_lowest_layer(*s).connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        s->handshake(ssl::stream_base::client);
        return s;
    }
};

// Sends one GET and reads the answer through a fixed sink, so that a large body is never held
// whole. Returns the body's bytes without the chunk framing; a read error ends the loop with the
// count so far.
std::size_t Fetch(beast::ssl_stream<beast::tcp_stream>& s, const char* target)
{
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // The parser's default limit for a body is far below the large answer, so it is raised to 1
    // TiB.
    parser.body_limit(std::uint64_t(1) << 40);
    http::read_header(s, buffer, parser);
    std::vector<char> sink(kPiece);
    std::size_t got = 0;
    beast::error_code ec;
    while (!parser.is_done()) {
        parser.get().body().data = sink.data();
        parser.get().body().size = sink.size();
        http::read(s, buffer, parser, ec);
        // need_buffer only says that the sink is full: the next turn offers it again. What was
        // taken is the sink's size less the room left, so 100,000 bytes of room left count as
        // 162,144 read.
        if (ec && ec != http::error::need_buffer)
            break;
        got += sink.size() - parser.get().body().size;
    }
    return got;
}

// One server's row of the table, filled by two processes: MeasureAnswer sets everything but
// IdleKb, MeasureIdle sets IdleKb alone.
struct TFigures
{
    double Seconds = 0;
    long PeakKb = 0, BaseKb = 0, IdleKb = 0;
    std::size_t Bytes = 0;
};

// The answer and the idle connections each in a fresh server: memory the one freed would hide
// the other.
void MeasureAnswer(pid_t child, int port, TFigures& f)
{
    net::io_context io;
    TClient client(io);
    // The port is sent before the server enters its event loop, so the pause gives it time to
    // finish starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        // A small request first, so that what the server allocates once for its first TLS
        // connection is already in the base figure.
        auto s = client.Connect(port);
        Fetch(*s, "/health");
    }
    f.BaseKb = StatusKb(child, "VmRSS:");
    // Connected before the clock starts: the handshake is not part of the seconds.
    auto s = client.Connect(port);
    const auto t0 = std::chrono::steady_clock::now();
    f.Bytes = Fetch(*s, "/big");
    f.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // VmHWM is the highest resident size since the process started, so it can be read after the
    // answer has ended. It includes the base.
    f.PeakKb = StatusKb(child, "VmHWM:");
}

void MeasureIdle(pid_t child, int port, int connections, TFigures& f)
{
    net::io_context io;
    TClient client(io);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        auto s = client.Connect(port);
        Fetch(*s, "/health");
    }
    const long before = StatusKb(child, "VmRSS:");
    // Holds the streams open until the memory is read; destroying one would close its connection.
    std::vector<std::unique_ptr<beast::ssl_stream<beast::tcp_stream>>> idle;
    for (int i = 0; i < connections; ++i) {
        idle.push_back(client.Connect(port));
        Fetch(*idle.back(), "/health");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The growth for all connections together; main divides it by their number, so 100,000 KB over
    // 2,000 connections print as 50.0.
    f.IdleKb = StatusKb(child, "VmRSS:") - before;
}

// A fresh program for each server (fork alone would lend it the measuring side's pages).
pid_t Spawn(const char* self, const char* mode, const char* cert, const char* key,
            std::size_t bytes, int& port)
{
    // The child inherits the pipe's write end through exec and is told its number as an argument;
    // the server writes its port there once it listens.
    int fds[2];
    (void)!pipe(fds);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]), size = std::to_string(bytes);
        // execl does not search PATH, so the program has to be started by a path that leads to it.
        execl(self, self, mode, cert, key, fd.c_str(), size.c_str(), nullptr);
        _exit(127);
    }
    // With the parent's copy closed, a child that ends before writing gives the read below an end
    // of file instead of blocking it, and port keeps its value.
    close(fds[1]);
    (void)!read(fds[0], &port, sizeof port);
    close(fds[0]);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    // Spawn passes exactly six arguments counting the program's name, while a measuring call takes
    // five at most.
    if (argc == 6 && std::string(argv[1]).rfind("serve-", 0) == 0) {
        const int fd = std::atoi(argv[4]);
        const std::size_t bytes = std::stoull(argv[5]);
        const std::string mode = argv[1];
        if (mode == "serve-beast")
            return ServeBeast<beast::ssl_stream<beast::tcp_stream>>(argv[2], argv[3], fd, bytes);
        if (mode == "serve-beast-own")
            return ServeBeast<netserver::TTlsStream>(argv[2], argv[3], fd, bytes);
        // Qt is given an argument count of 1, so it sees only the program's name and not the
        // arguments meant for the server.
        return ServeQt(1, argv, argv[2], argv[3], fd, bytes);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CERT KEY [CONNECTIONS] [MEGABYTES]\n", argv[0]);
        return 2;
    }
    const int connections = argc > 3 ? std::atoi(argv[3]) : 2000;
    // Megabytes become bytes by the shift: 250 gives 262,144,000, which is exactly 1,000 pieces,
    // so no server has to send a partial one.
    const std::size_t bytes = std::size_t(argc > 4 ? std::atoi(argv[4]) : 250) << 20;
    const std::pair<const char*, const char*> candidates[] = {
        {"Boost.Beast 1.81 (Asio, OpenSSL)", "serve-beast"},
        {"Qt HttpServer 6.4 (QSslServer)", "serve-qt"},
        {"Boost.Beast 1.81, pxlm-server's TLS stream (OpenSSL)", "serve-beast-own"},
    };
    std::printf(
        "| server | %zu MB answer: seconds | MB/s | server peak RSS (MB) | "
        "RSS before (MB) | per idle TLS connection (KB, %d open) |\n|---|---|---|---|---|---|\n",
        bytes >> 20, connections);
    for (const auto& [name, mode] : candidates) {
        TFigures f;
        for (int phase = 0; phase < 2; ++phase) {
            int port = 0;
            const pid_t child = Spawn(argv[0], mode, argv[1], argv[2], bytes, port);
            if (phase == 0)
                MeasureAnswer(child, port, f);
            else
                MeasureIdle(child, port, connections, f);
            // The servers run until they are killed; waitpid then reaps the child, so that it is
            // gone before the next one starts.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::printf("| %s | %.2f | %.0f | %.1f | %.1f | %.1f |\n", name, f.Seconds,
                    double(f.Bytes) / (1 << 20) / f.Seconds, f.PeakKb / 1024.0, f.BaseKb / 1024.0,
                    double(f.IdleKb) / connections);
        // Shows each row as soon as it is measured, also when the output goes to a file or a pipe.
        std::fflush(stdout);
    }
    return 0;
}
