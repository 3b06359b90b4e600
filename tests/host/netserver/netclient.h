#pragma once
// A plain HTTPS client for the server's tests: one kept-alive TLS connection that checks the
// server's certificate against the test's own CA file, and the answer of a call taken apart
// into its frames.
#include "wireframes.h"

#include <QString>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <string>
#include <thread>
#include <zlib.h>

// An HTTP error status is still a reply. With Failed set the other fields keep their defaults, so
// Status is 0.
struct TNetReply
{
    int Status = 0;
    std::string Body;
    std::map<std::string, std::string> Headers;
    bool Failed = false; // the connection broke
};

// The frames of a call's answer.
struct TFramedAnswer
{
    std::string Xml; // the D pieces since the last R
    int Pieces = 0;  // D frames in all
    int Restarts = 0;
    bool Ended = false;
    // Means something only once Ended is true, since 0 is also the default.
    int Result = 0;
    QString Message;
    bool Malformed = false;
};

inline std::string Gunzip(const std::string& in)
{
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    // Runs until inflate returns anything but Z_OK, be it the end of the stream or an error. The
    // last round can produce bytes too, so they are appended before the code is tested.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return out;
}

inline TFramedAnswer ParseFrames(const std::string& body)
{
    TFramedAnswer a;
    wireframes::TReader reader([&](char type, std::string_view payload) {
        if (a.Ended) {
            a.Malformed = true; // nothing may follow the end
            return;
        }
        if (type == 'D') {
            a.Xml.append(payload);
            ++a.Pieces;
        } else if (type == 'R') {
            // Only the text is dropped; Pieces goes on counting. Frames D, D, R, D leave Pieces at
            // 3, Restarts at 1 and the last payload in Xml.
            a.Xml.clear();
            ++a.Restarts;
        } else {
            a.Ended = true;
            const auto nl = payload.find('\n');
            // The payload must begin with a number, or stoi throws. "3\nsaved" gives Result 3 and
            // Message "saved"; without a newline the whole payload is read as the number and the
            // message stays empty.
            a.Result = std::stoi(std::string(payload.substr(0, nl)));
            a.Message = nl == std::string_view::npos
                            ? QString()
                            : QString::fromUtf8(payload.data() + nl + 1,
                                                qsizetype(payload.size() - nl - 1));
        }
    });
    // A body with no end frame is told by Ended staying false, so callers check both flags.
    if (!reader.Feed(body))
        a.Malformed = true;
    return a;
}

class TNetClient
{
public:
    TNetClient(int port, const QString& caFile)
        : FCtx(boost::asio::ssl::context::tls_client), FStream(FIo, FCtx)
    {
        FCtx.load_verify_file(caFile.toStdString());
        // Set on the stream because it already exists and took its settings from the context when
        // it was built. Both verify settings must come before the handshake.
        FStream.set_verify_mode(boost::asio::ssl::verify_peer);
        FStream.set_verify_callback(boost::asio::ssl::host_name_verification("127.0.0.1"));
        boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(port));
        // TCP connects on the lowest layer first, then TLS runs over it. Either step throws on
        // failure, so a constructed client is a connected one.
        boost::beast::get_lowest_layer(FStream).connect(ep);
        FStream.handshake(boost::asio::ssl::stream_base::client);
    }
    TNetReply Request(boost::beast::http::verb verb, const std::string& target,
                      const std::string& body,
                      const std::map<std::string, std::string>& headers = {})
    {
        namespace http = boost::beast::http;
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1");
        for (const auto& [k, v] : headers)
            req.set(k, v);
        // Comes after the caller's headers, so a held token replaces an Authorization header
        // passed in.
        if (!Token.empty())
            req.set(http::field::authorization, "Bearer " + Token);
        req.body() = body;
        // Derives Content-Length from the body, which therefore has to be set first.
        req.prepare_payload();
        TNetReply r;
        boost::beast::error_code ec;
        http::write(FStream, req, ec);
        http::response_parser<http::string_body> parser;
        // Raises Beast's default limit to 4 GiB so that long answers can be read whole.
        parser.body_limit(std::uint64_t(1) << 32);
        if (!ec)
            http::read(FStream, FBuffer, parser, ec);
        // Nothing here reconnects; after a failure a new client is needed.
        if (ec) {
            r.Failed = true;
            return r;
        }
        auto res = parser.release();
        r.Status = res.result_int();
        r.Body = std::move(res.body());
        for (const auto& f : res)
            r.Headers[std::string(f.name_string())] = std::string(f.value());
        if (r.Headers["Content-Encoding"] == "gzip")
            r.Body = Gunzip(r.Body);
        return r;
    }
    TNetReply Post(const std::string& target, const std::string& body = {},
                   const std::map<std::string, std::string>& headers = {})
    {
        return Request(boost::beast::http::verb::post, target, body, headers);
    }
    TNetReply Get(const std::string& target)
    {
        return Request(boost::beast::http::verb::get, target, {});
    }
    // Logs in; the token is used from then on. The reply of the login.
    TNetReply LogIn(const std::string& user, const std::string& password,
                    const std::string& kind = "desktop")
    {
        // The login itself goes out without a token, and a refused one leaves none behind.
        Token.clear();
        TNetReply r = Post("/v1/login", "{\"user\":\"" + user + "\",\"password\":\"" + password +
                                            "\",\"kind\":\"" + kind + "\"}");
        // The searched text is nine characters long, so the token starts at at + 9 and runs to the
        // next quote.
        const auto at = r.Body.find("\"token\":\"");
        if (r.Status == 200 && at != std::string::npos)
            Token = r.Body.substr(at + 9, r.Body.find('"', at + 9) - at - 9);
        return r;
    }
    TFramedAnswer Call(const QString& service, const QString& params,
                       const std::map<std::string, std::string>& headers = {})
    {
        TNetReply r = Post("/v1/call/" + service.toStdString(), params.toStdString(), headers);
        TFramedAnswer a = ParseFrames(r.Body);
        // Also covers a broken connection, whose status is 0.
        if (r.Status != 200)
            a.Malformed = true;
        return a;
    }
    // Bytes as they are, then the answer's status (0 when the server closed without one).
    int Raw(const std::string& bytes)
    {
        namespace http = boost::beast::http;
        boost::beast::error_code ec;
        boost::asio::write(FStream, boost::asio::buffer(bytes), ec);
        http::response_parser<http::string_body> parser;
        if (!ec)
            http::read(FStream, FBuffer, parser, ec);
        return ec ? 0 : parser.get().result_int();
    }
    // Sends one byte at a time every `pauseMs` until the server closes; how many it took.
    int Trickle(const std::string& bytes, int pauseMs)
    {
        boost::beast::error_code ec;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            boost::asio::write(FStream, boost::asio::buffer(bytes.data() + i, 1), ec);
            // A close shows only when a write fails, so the count can include bytes sent after the
            // server had closed.
            if (ec)
                return int(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        char c;
        // Waits until the server sends something or closes; which of the two happened is not
        // reported.
        FStream.read_some(boost::asio::buffer(&c, 1), ec);
        return int(bytes.size());
    }
    std::string Token;

private:
    // FIo and FCtx stand before FStream because it is built from both and must be destroyed before
    // them.
    boost::asio::io_context FIo;
    boost::asio::ssl::context FCtx;
    boost::beast::ssl_stream<boost::beast::tcp_stream> FStream;
    // Shared by Request and Raw: bytes read past one response stay here for the next read.
    boost::beast::flat_buffer FBuffer;
};
