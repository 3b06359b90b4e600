/*
 * Checks each configured server over TLS and turns the findings into check lines. CheckServers
 * walks the URLs and joins what CheckServer returns for each. CheckServer connects, shakes hands,
 * judges the certificate and, only once that is accepted, asks /ready on the same connection. A
 * failure before that question ends the server's check with a single line, and the next server is
 * still tried; an accepted certificate gives two lines, its expiry and the readiness.
 */
#include "servercertchecks.h"

#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servercertchecks {

using checkcommand::TCheckLine;

namespace {

// Owns one descriptor and closes it on destruction; -1 means it holds none. Connect passes a
// descriptor on by swapping, so two owners never close the same one.
struct TSocket
{
    int Fd = -1;
    ~TSocket()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// A TCP connection to host:port within the timeout; empty, or why not.
QString Connect(const QByteArray& host, const QByteArray& port, TSocket& sock)
{
    addrinfo hints{};
    // The address family stays unspecified, so both IPv4 and IPv6 addresses can come back; the
    // socket type limits them to stream sockets.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0)
        return QStringLiteral("找不到主机 %1（%2）")
            .arg(QString::fromUtf8(host), QString::fromUtf8(gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    QString why;
    // Addresses are tried in the order the resolver gave them. A socket left in s is closed at the
    // end of its turn, and why keeps the reason of the latest failure.
    for (addrinfo* a = found; a; a = a->ai_next) {
        TSocket s;
        // Non-blocking, so that connect returns at once with EINPROGRESS and poll can limit the
        // wait.
        s.Fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s.Fd < 0)
            continue;
        int rc = ::connect(s.Fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{s.Fd, POLLOUT, 0};
            rc = ::poll(&p, 1, kTimeoutSeconds * 1000);
            // Being writable does not prove a connection, since a refused one wakes poll too.
            // SO_ERROR holds the real outcome: 0 when connected, ECONNREFUSED for example when
            // not.
            int err = 0;
            socklen_t len = sizeof err;
            if (rc == 1 && ::getsockopt(s.Fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
            else
                errno = rc == 0 ? ETIMEDOUT : err;
        }
        if (rc == 0) {
            // Blocking from here on, each read and write bounded by the timeout.
            ::fcntl(s.Fd, F_SETFL, ::fcntl(s.Fd, F_GETFL) & ~O_NONBLOCK);
            timeval tv{kTimeoutSeconds, 0};
            ::setsockopt(s.Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(s.Fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            // After the swap s holds the caller's old value, -1, so its destructor leaves the live
            // descriptor open.
            std::swap(sock.Fd, s.Fd);
            return {};
        }
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    return why.isEmpty() ? QStringLiteral("无法连接") : why;
}

// What /ready answers on the connection that was checked.
TCheckLine Ready(SSL* ssl, const QString& url, const QByteArray& host)
{
    const QByteArray request = "GET /ready HTTP/1.1\r\nHost: " + host +
                               "\r\nConnection: close\r\nUser-Agent: pxlm-host-check\r\n\r\n";
    if (SSL_write(ssl, request.constData(), int(request.size())) <= 0)
        return {false, QStringLiteral("服务器 %1 没有收下 /ready 的请求：%2")
                           .arg(url, installchecks::SslErrors())};
    QByteArray head;
    char buf[512];
    // Only the status line matters, so reading stops at the first line end. A closed connection or
    // a read that times out ends the loop with whatever has arrived.
    while (!head.contains("\r\n")) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            break;
        head.append(buf, n);
    }
    // "HTTP/1.1 200 OK" splits into three parts and the second gives 200. A line without a second
    // part, or with one that is no number, gives 0 and so ends in the last answer below.
    const QList<QByteArray> status = head.left(head.indexOf("\r\n")).split(' ');
    const int code = status.size() >= 2 ? status[1].toInt() : 0;
    if (code == 200)
        return {true, QStringLiteral("服务器 %1 已就绪（它的数据库能应答）").arg(url)};
    if (code == 503)
        return {false, QStringLiteral("服务器 %1 答复未就绪（503）：它连不上数据库或请求排队已满，"
                                      "请在服务器上运行 pxlm-server check")
                           .arg(url)};
    return {false, QStringLiteral("服务器 %1 对 /ready 的答复不对（%2）：它可能不是 pxlm-server")
                       .arg(url, QString::fromLatin1(head.left(head.indexOf("\r\n"))))};
}

std::vector<TCheckLine> CheckServer(const QString& url, const QString& caFile)
{
    const QUrl u(url);
    if (u.scheme() != QLatin1String("https") || u.host().isEmpty())
        return {{false, QStringLiteral("服务器地址 %1 不是 https://主机:端口").arg(url)}};
    const QByteArray host = u.host().toUtf8();
    const QByteArray port = QByteArray::number(u.port(443));
    // Declared before the TLS objects and so destroyed after them. SSL_set_fd does not take over
    // the descriptor; closing it stays with sock.
    TSocket sock;
    if (const QString why = Connect(host, port, sock); !why.isEmpty())
        return {{false, QStringLiteral("连不上服务器 %1：%2").arg(url, why)}};

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    const QByteArray ca = caFile.toLocal8Bit();
    // A CA file replaces the system's store for this check and is not added to it: a certificate
    // that only the system store vouches for fails when --ca is given.
    if (!caFile.isEmpty() ? SSL_CTX_load_verify_locations(ctx.get(), ca.constData(), nullptr) != 1
                          : SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
        return {{false, QStringLiteral("读不了证书文件 %1：%2")
                            .arg(caFile.isEmpty() ? QStringLiteral("（系统证书库）") : caFile,
                                 installchecks::SslErrors())}};
    // The handshake goes through whatever the certificate is, so that the check can say what is
    // wrong with it; the verdict is read afterwards. Nothing is sent to an untrusted server.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), sock.Fd);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    // Succeeds only when the host is a literal IP address, which is then matched against the
    // addresses in the certificate. Otherwise the name is set twice: once to tell the server which
    // certificate is wanted (SNI), once to be matched against the one it shows.
    const bool isAddress = X509_VERIFY_PARAM_set1_ip_asc(param, host.constData()) == 1;
    if (!isAddress) {
        SSL_set_tlsext_host_name(ssl.get(), host.constData());
        SSL_set1_host(ssl.get(), host.constData());
    }
    // The expected name or address must be set before this call, because the chain and the name
    // are verified during the handshake.
    if (SSL_connect(ssl.get()) != 1)
        return {{false, QStringLiteral("与服务器 %1 的 TLS 握手失败：%2")
                            .arg(url, installchecks::SslErrors())}};
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl.get()),
                                                     X509_free);
    if (!cert)
        return {{false, QStringLiteral("服务器 %1 没有出示证书").arg(url)}};
    const QString what = QStringLiteral("服务器 %1 的证书").arg(url);
    const QString subject = installchecks::CertificateSubject(cert.get());
    const long verdict = SSL_get_verify_result(ssl.get());
    // An expired certificate gets the expiry line, which says what is wrong more precisely than
    // the general message about trust below.
    if (verdict == X509_V_ERR_CERT_HAS_EXPIRED)
        return {installchecks::CertificateExpiryLine(what, cert.get())};
    if (verdict != X509_V_OK)
        return {{false,
                 QStringLiteral("%1（%2）不受信任：%3。桌面会拒绝连接；请用公司 CA 签发的、"
                                "名称为 %4 的证书，或用 --ca 指定签发它的证书")
                     .arg(what, subject, QString::fromUtf8(X509_verify_cert_error_string(verdict)),
                          QString::fromUtf8(host))}};
    std::vector<TCheckLine> lines{installchecks::CertificateExpiryLine(what, cert.get())};
    lines.push_back(Ready(ssl.get(), url, host));
    SSL_shutdown(ssl.get());
    return lines;
}

} // namespace

// The lines keep the order of the URLs; with no server configured the result is empty.
std::vector<TCheckLine> CheckServers(const THostOptions& options)
{
    std::vector<TCheckLine> lines;
    for (const QString& url : options.ServerUrls)
        for (TCheckLine& line : CheckServer(url, options.CaFile))
            lines.push_back(std::move(line));
    return lines;
}

} // namespace servercertchecks
