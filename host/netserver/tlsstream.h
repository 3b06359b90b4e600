#pragma once
// The server's TLS stream: OpenSSL over a Beast TCP stream (its timeouts), holding no buffer
// while it waits. Asio's ssl::stream keeps two 17 KB record buffers for each connection and
// OpenSSL's pair of BIOs two more, whatever the connection does; here the bytes of a record live
// only while the record is in flight: a wait for the next request reads the 5 bytes of a record's
// header into the stream itself, then the record whole into a buffer that goes when OpenSSL has
// taken it, and what OpenSSL writes goes out in one buffer that goes when it is sent. With
// SSL_MODE_RELEASE_BUFFERS on the context OpenSSL frees its own record buffers while idle, so an
// idle connection costs its SSL state and little else.
//
// One operation at a time: a read beside a write on the same stream is not supported (the
// server's connections do one thing at a time). The shutdown sends close_notify and does not
// wait for the peer's.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace netserver {

class TTlsStream
{
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;
    using error_code = boost::beast::error_code;

    TTlsStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);
    ~TTlsStream();
    TTlsStream(const TTlsStream&) = delete;
    TTlsStream& operator=(const TTlsStream&) = delete;

    executor_type get_executor() noexcept { return FNext.get_executor(); }
    next_layer_type& next_layer() noexcept { return FNext; }
    SSL* native_handle() noexcept { return FSsl; }
    // Bytes held for records in flight (0 while the connection waits).
    std::size_t Buffered() const { return FIn.capacity() + FOut.capacity(); }

    // The server's side of the handshake (the role is given for the caller's symmetry with
    // Asio's stream; this one accepts only).
    template <class Token>
    auto async_handshake(boost::asio::ssl::stream_base::handshake_type, Token&& token)
    {
        return Run(
            [](SSL* ssl, std::size_t* n) {
                *n = 0;
                return SSL_do_handshake(ssl);
            },
            std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token)
    {
        boost::asio::mutable_buffer into;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it)
            if (boost::asio::mutable_buffer b(*it); b.size() > 0) {
                into = b;
                break;
            }
        return Run(
            [into](SSL* ssl, std::size_t* n) {
                *n = 0;
                if (into.size() == 0)
                    return 1;
                return SSL_read_ex(ssl, into.data(), into.size(), n);
            },
            std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token)
    {
        // Up to kWriteBytes of plain text a time; small pieces (a head, a chunk's size line)
        // are gathered into one record instead of a record each.
        std::vector<boost::asio::const_buffer> pieces;
        std::size_t total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && total < kWriteBytes; ++it) {
            boost::asio::const_buffer b(*it);
            if (b.size() == 0)
                continue;
            b = boost::asio::buffer(b, kWriteBytes - total);
            pieces.push_back(b);
            total += b.size();
        }
        return Run(
            [this, pieces = std::move(pieces)](SSL* ssl, std::size_t* n) {
                *n = 0;
                for (std::size_t i = 0; i < pieces.size();) {
                    // Pieces below a record's size go together through FGather.
                    if (pieces[i].size() >= kGatherBelow) {
                        std::size_t put = 0;
                        if (SSL_write_ex(ssl, pieces[i].data(), pieces[i].size(), &put) != 1)
                            return *n ? 1 : 0;
                        *n += put;
                        ++i;
                        continue;
                    }
                    FGather.clear();
                    for (; i < pieces.size() && pieces[i].size() < kGatherBelow; ++i) {
                        const auto* p = static_cast<const unsigned char*>(pieces[i].data());
                        FGather.insert(FGather.end(), p, p + pieces[i].size());
                    }
                    std::size_t put = 0;
                    const int r = SSL_write_ex(ssl, FGather.data(), FGather.size(), &put);
                    std::vector<unsigned char>().swap(FGather);
                    if (r != 1)
                        return *n ? 1 : 0;
                    *n += put;
                }
                return 1;
            },
            std::forward<Token>(token));
    }

    template <class Token> auto async_shutdown(Token&& token)
    {
        return RunDone(
            [](SSL* ssl, std::size_t* n) {
                *n = 0;
                // 0: our close_notify is written; the peer's is not waited for.
                const int r = SSL_shutdown(ssl);
                return r < 0 ? r : 1;
            },
            std::forward<Token>(token));
    }

private:
    static constexpr std::size_t kWriteBytes = 64 * 1024;
    static constexpr std::size_t kGatherBelow = 16 * 1024;
    static constexpr std::size_t kHeadBytes = 5; // a TLS record's header

    // One SSL call run to its end: the output it made sent, records read as it wants them.
    template <class Action, bool Sized = true> struct TOp
    {
        TOp(TTlsStream* stream, Action act) : S(stream), Act(std::move(act)) {}
        TTlsStream* S;
        Action Act;
        enum { Call, Flushed, Head, Body, Posted } Step = Call;
        bool Io = false; // an operation of the socket was started: completing is no longer inline
        error_code Ec;
        int Error = SSL_ERROR_NONE;
        unsigned long SslError = 0;
        std::size_t Bytes = 0;

        template <class Self> void operator()(Self& self, error_code ec = {}, std::size_t n = 0)
        {
            namespace net = boost::asio;
            switch (Step) {
            case Flushed:
                std::vector<unsigned char>().swap(S->FOut);
                if (ec)
                    return Finish(self, ec, 0);
                return Decide(self);
            case Head:
                if (ec == net::error::eof && S->FHeadLen == 0)
                    S->FEof = true;
                else if (ec)
                    return Finish(self, ec, 0);
                S->FHeadLen += n;
                if (!S->FEof && S->FHeadLen < kHeadBytes)
                    return ReadHead(self);
                if (!S->FEof) {
                    const std::size_t length = std::size_t(S->FHead[3]) << 8 | S->FHead[4];
                    S->FIn.assign(S->FHead, S->FHead + kHeadBytes);
                    S->FIn.resize(kHeadBytes + length);
                    S->FInAt = 0;
                    S->FHeadLen = 0;
                    Step = Body;
                    Io = true;
                    net::async_read(S->FNext, net::buffer(S->FIn.data() + kHeadBytes, length),
                                    std::move(self));
                    return;
                }
                break;
            case Body:
                if (ec)
                    return Finish(self, ec, 0);
                break;
            case Posted:
                return Finish(self, Ec, Bytes);
            case Call:
                break;
            }
            {
                ERR_clear_error();
                std::size_t got = 0;
                const int r = Act(S->FSsl, &got);
                Bytes = got;
                Error = r > 0 ? SSL_ERROR_NONE : SSL_get_error(S->FSsl, r);
                SslError = Error == SSL_ERROR_SSL ? ERR_peek_last_error() : 0;
                if (!S->FOut.empty()) {
                    Step = Flushed;
                    Io = true;
                    net::async_write(S->FNext, net::buffer(S->FOut), std::move(self));
                    return;
                }
                return Decide(self);
            }
        }

        // After a call and its output were sent: done, or the next record to read.
        template <class Self> void Decide(Self& self)
        {
            namespace net = boost::asio;
            if (Error == SSL_ERROR_NONE) {
                Finish(self, {}, Bytes);
                return;
            }
            if (Error == SSL_ERROR_ZERO_RETURN) {
                Finish(self, net::error::eof, 0);
                return;
            }
            if (S->FEof) {
                Finish(self, net::ssl::error::stream_truncated, 0);
                return;
            }
            if (Error == SSL_ERROR_WANT_READ) {
                ReadHead(self);
                return;
            }
            Finish(self,
                   SslError ? error_code(int(SslError), net::error::get_ssl_category())
                            : error_code(net::error::fault),
                   0);
        }

        template <class Self> void Finish(Self& self, error_code ec, std::size_t n)
        {
            if (!Io) {
                // Done without waiting (the record was there): the handler is not run from inside
                // its own initiation.
                Io = true;
                Step = Posted;
                Ec = ec;
                Bytes = n;
                boost::asio::post(S->FNext.get_executor(), std::move(self));
                return;
            }
            if constexpr (Sized)
                self.complete(ec, n);
            else
                self.complete(ec);
        }

        template <class Self> void ReadHead(Self& self)
        {
            Step = Head;
            Io = true;
            S->FNext.async_read_some(
                boost::asio::buffer(S->FHead + S->FHeadLen, kHeadBytes - S->FHeadLen),
                std::move(self));
        }
    };

    template <class Action, class Token> auto Run(Action act, Token&& token)
    {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            TOp<Action>{this, std::move(act)}, token, FNext);
    }
    // The same for operations whose handlers take the error only.
    template <class Action, class Token> auto RunDone(Action act, Token&& token)
    {
        return boost::asio::async_compose<Token, void(error_code)>(
            TOp<Action, false>{this, std::move(act)}, token, FNext);
    }

    friend struct TTlsBio;
    next_layer_type FNext;
    SSL* FSsl = nullptr;
    unsigned char FHead[kHeadBytes] = {};
    std::size_t FHeadLen = 0;
    std::vector<unsigned char> FIn; // the record OpenSSL reads from
    std::size_t FInAt = 0;
    std::vector<unsigned char> FOut;    // what OpenSSL wrote, until it is sent
    std::vector<unsigned char> FGather; // small pieces of plain text, while they are written
    bool FEof = false;
};

} // namespace netserver
