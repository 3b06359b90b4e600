/*
 * Gives OpenSSL a BIO over the stream's own vectors, so nothing here touches the socket. During an
 * SSL call the BIO appends output to FOut and drains FIn from FInAt; the stream's TOp sends and
 * receives between calls. An empty FIn makes OpenSSL report that it wants a read, which is TOp's
 * cue to fetch the next record.
 */
#include "tlsstream.h"

#include <mutex>

namespace netserver {

// The BIO between OpenSSL and the stream's buffers: reads take from the record in flight (and
// let it go once taken), writes gather what is to be sent.
struct TTlsBio
{
    static TTlsStream& Of(BIO* bio) { return *static_cast<TTlsStream*>(BIO_get_data(bio)); }

    static int Write(BIO* bio, const char* data, size_t size, size_t* written)
    {
        TTlsStream& s = Of(bio);
        BIO_clear_retry_flags(bio);
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        // Appends, since one SSL call may write several records before TOp sends them together.
        s.FOut.insert(s.FOut.end(), p, p + size);
        *written = size;
        return 1;
    }

    static int Read(BIO* bio, char* data, size_t size, size_t* read)
    {
        TTlsStream& s = Of(bio);
        BIO_clear_retry_flags(bio);
        const std::size_t left = s.FIn.size() - s.FInAt;
        if (left == 0) {
            *read = 0;
            // No retry flag once the peer has closed: OpenSSL would otherwise ask for input that
            // can't come.
            if (s.FEof)
                return 0;
            BIO_set_retry_read(bio);
            return 0;
        }
        const std::size_t n = std::min(left, size);
        std::memcpy(data, s.FIn.data() + s.FInAt, n);
        s.FInAt += n;
        if (s.FInAt == s.FIn.size()) {
            // Swapping frees the memory, where clear() would keep the capacity. A 105-byte record
            // taken as 5 and then 100 bytes moves FInAt to 5, then frees the buffer.
            std::vector<unsigned char>().swap(s.FIn);
            s.FInAt = 0;
        }
        *read = n;
        return 1;
    }

    static long Control(BIO* bio, int command, long, void*)
    {
        TTlsStream& s = Of(bio);
        switch (command) {
        case BIO_CTRL_FLUSH:
            // Must report success or the handshake fails; the bytes leave later, when TOp sends
            // FOut.
            return 1;
        case BIO_CTRL_PENDING:
            return long(s.FIn.size() - s.FInAt);
        case BIO_CTRL_EOF:
            return s.FEof && s.FIn.size() == s.FInAt;
        default:
            return 0;
        }
    }

    static int Create(BIO* bio)
    {
        BIO_set_init(bio, 1);
        return 1;
    }

    static BIO_METHOD* Method()
    {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pxlm-tls");
            BIO_meth_set_write_ex(m, Write);
            BIO_meth_set_read_ex(m, Read);
            BIO_meth_set_ctrl(m, Control);
            BIO_meth_set_create(m, Create);
            return m;
        }();
        return method;
    }
};

TTlsStream::TTlsStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context)
    : FNext(std::move(socket)), FSsl(SSL_new(context.native_handle()))
{
    if (!FSsl)
        throw boost::system::system_error(
            error_code(int(ERR_get_error()), boost::asio::error::get_ssl_category()));
    BIO* bio = BIO_new(TTlsBio::Method());
    BIO_set_data(bio, this);
    // The SSL object takes over the BIO, so SSL_free in the destructor releases both.
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_accept_state(FSsl);
}

TTlsStream::~TTlsStream()
{
    SSL_free(FSsl);
}

} // namespace netserver
