/*
 * Runs service calls, logins, transactions and change notices against a list of servers over
 * HTTPS. Requests go through Send on a pooled curl handle; SendAnywhere wraps it to move on to the
 * next server when one cannot take the request, while an open scope stays bound to one connection
 * and one server. CallOnce feeds the framed answer to the sink as it arrives, and Call adds one
 * new login when the token has expired. Notices joins an event stream's thread to the host through
 * a pipe and a state of merged notices. FMutex guards the token and the idle connections.
 */
#include "serverclient.h"

#include "answerframes.h"
#include "curlsetup.h"
#include "eventstream.h"
#include "qmservicewait.h"
#include "qmxml.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The largest body read that is not a call's answer (a message, a login's or a scope's JSON).
constexpr qsizetype kMaxPlainBody = qsizetype(1) << 20;
// Idle connections kept for the next calls; more only while calls overlap.
constexpr size_t kIdleConnections = 4;

// Curl's global set-up must come before the first handle is made and is not to be run by several
// clients at once, so the constructor calls this and the flag lets one run through.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Turns a refusal's body into text for the user: the "message" of a JSON object if it has one,
// otherwise the body itself, cut to its first 2000 bytes.
QString PlainMessage(const QByteArray& body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{')) {
        const QJsonObject o = QJsonDocument::fromJson(trimmed).object();
        const QString m = o.value(QLatin1String("message")).toString();
        if (!m.isEmpty())
            return m;
    }
    return QString::fromUtf8(trimmed.left(2000));
}

} // namespace

// Owns one curl handle and with it the open connection that libcurl caches inside it, so reusing
// the object saves a new TLS handshake. A handle may serve one request at a time, which is why it
// is passed round as a unique_ptr and cannot be copied.
struct TServerConnection
{
    TServerConnection() : Easy(curl_easy_init()) {}
    ~TServerConnection() { curl_easy_cleanup(Easy); }
    TServerConnection(const TServerConnection&) = delete;
    TServerConnection& operator=(const TServerConnection&) = delete;
    CURL* Easy;
    std::chrono::steady_clock::time_point IdleSince; // when it was given back
};

// Holds a request's settings first and its outcome after them. Send clears the outcome but leaves
// the settings, so one reply can go through several servers in turn. Curl gets the addresses of
// this object and of ErrorText, so it must stay in place while the request runs.
struct TServerReply
{
    QByteArray Scope; // X-Pxlm-Scope, when the request belongs to one
    QByteArray ContentType = "application/xml; charset=utf-8";
    TAnswerFrameReader* Frames = nullptr;     // reads a 200 answer of a call
    TServiceCallProgress* Progress = nullptr; // counts the answer's bytes, may cancel
    long TimeoutMs = 0;                       // the whole request at most; 0: no limit

    CURL* Easy = nullptr;
    CURLcode Code = CURLE_OK;
    long Status = 0;
    bool Sent = false; // whether the request went out (the server may have acted on it)
    bool TooLong = false;
    QByteArray Body;
    QString Url;
    char ErrorText[CURL_ERROR_SIZE] = {};

    bool Cancelled() const { return Progress && Progress->Cancelled.load(); }
    // Why the transfer failed, for the user.
    QString TransportMessage() const
    {
        // Curl fills ErrorText for many failures but not all; the general text for the code stands
        // in when it is empty.
        const QString detail =
            QString::fromUtf8(ErrorText[0] ? ErrorText : curl_easy_strerror(Code));
        switch (Code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return QStringLiteral("服务器 %1 的证书未通过检查（%2）：请确认地址，或用 --ca 给出"
                                  "签发它的证书")
                .arg(Url, detail);
        default:
            return Sent ? QStringLiteral("与服务器 %1 的连接中断（%2）").arg(Url, detail)
                        : QStringLiteral("无法连接服务器 %1（%2）").arg(Url, detail);
        }
    }
};

namespace {

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<TServerReply*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than were given makes curl end the transfer with a write error.
    // CallOnce therefore looks at the cancel flag and the reader's error before it looks at curl's
    // code.
    if (reply->Cancelled())
        return 0;
    // The headers are complete once body bytes arrive, so the status is known here and decides
    // whether they are frames or a plain message.
    if (reply->Status == 0)
        curl_easy_getinfo(reply->Easy, CURLINFO_RESPONSE_CODE, &reply->Status);
    if (reply->Status == 200 && reply->Frames) {
        if (!reply->Frames->Feed(data, qsizetype(bytes)))
            return 0;
        // Progress takes the reader's count, not the bytes received, so frame heads are left out
        // and a restart sets it back to 0.
        if (reply->Progress)
            reply->Progress->Bytes.store(reply->Frames->AnswerBytes());
        return bytes;
    }
    if (reply->Body.size() + qsizetype(bytes) > kMaxPlainBody) {
        reply->TooLong = true;
        return 0;
    }
    reply->Body.append(data, qsizetype(bytes));
    return bytes;
}

// Covers the time when no body bytes arrive, so that a cancel does not have to wait for the server
// to send something.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TServerReply*>(user)->Cancelled() ? 1 : 0;
}

} // namespace

TServerClient::TServerClient(TServerClientOptions options, TPasswordSource password)
    : FOptions(std::move(options)), FPassword(std::move(password))
{
    InitCurlOnce();
    for (QString& url : FOptions.Urls)
        while (url.endsWith(u'/'))
            url.chop(1);
}

// State shared by the client, the host's notice callbacks and the stream's thread. The client owns
// it; the others hold weak pointers and do nothing once it is gone. A callback that already has a
// strong pointer sees under Lock that Owner is null.
struct TServerClient::TNoticeState
{
    std::mutex Lock;
    TServerClient* Owner = nullptr; // null once the client is gone
    std::unique_ptr<TEventStream> Stream;
    // What came since the last Take, coalesced: the highest number, and whether the clock moved.
    qint64 Change = -1;
    bool Clock = false;
    bool Ended = false;
    std::optional<std::vector<qint64>> Sets; // what the followers show; none: everything
    QString Why;
    int Pipe[2] = {-1, -1}; // written when something is pending: the host's notifier watches it

    ~TNoticeState()
    {
        for (int fd : Pipe)
            if (fd >= 0)
                ::close(fd);
    }
    // The pipe does not block: when it is full the write fails, which does no harm because the
    // reader's end is readable already.
    void Wake()
    {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(Pipe[1], &byte, 1);
    }
};

TServerClient::~TServerClient()
{
    if (FNotices) {
        std::unique_ptr<TEventStream> stream;
        {
            // The stream is only moved out under the lock and destroyed after it. Its destructor
            // joins a thread whose handlers take this same lock, so destroying it here could
            // deadlock.
            std::lock_guard lock(FNotices->Lock);
            FNotices->Owner = nullptr;
            stream = std::move(FNotices->Stream);
        }
        stream.reset(); // stops its thread, which may ask for the token
    }
    // The rollback sends the token, so it has to come before the logout that clears it.
    RollbackScope();
    LogOut();
}

TServiceNotices TServerClient::Notices()
{
    // The state is made once; a later call returns new callbacks over the same pipe and stream.
    if (!FNotices) {
        FNotices = std::make_shared<TNoticeState>();
        FNotices->Owner = this;
        // Non-blocking mode is what ends the draining loop in Take once the pipe is empty.
        if (::pipe2(FNotices->Pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            FNotices->Pipe[0] = FNotices->Pipe[1] = -1;
    }
    const std::weak_ptr<TNoticeState> weak = FNotices;
    TServiceNotices n;
    n.Pushed = true;
    n.Listen = [weak] {
        auto st = weak.lock();
        if (!st || st->Pipe[0] < 0)
            return false;
        std::unique_ptr<TEventStream> old;
        TEventStream* stream = nullptr;
        {
            std::lock_guard lock(st->Lock);
            if (!st->Owner)
                return false;
            // Once it was open it knows where to go on from; never open, it would start "from
            // now" and could miss what changed before it did.
            if (st->Stream && !st->Stream->Ended())
                return st->Stream->Opens() > 0;
            // An ended stream is replaced and its leftover notices are dropped. It is destroyed
            // after the lock is released, since joining its thread must not happen while its
            // handlers may be waiting for the lock.
            old = std::move(st->Stream);
            st->Ended = false;
            st->Change = -1;
            st->Clock = false;
            TServerClient* owner = st->Owner;
            TEventStreamOptions o;
            o.Urls = st->Owner->FOptions.Urls;
            o.CaFile = st->Owner->FOptions.CaFile;
            o.Sets = st->Sets;
            // While the stream tells of changes, an idle window needs no other connection: the
            // server holds one TLS connection per idle desktop.
            o.OnTick = [owner] {
                owner->DropIdleConnections(std::chrono::seconds(owner->FOptions.IdleCallSeconds));
            };
            // The raw owner pointer stays valid because the client's destructor joins the stream's
            // thread before its members go. The token is fetched at each opening, so a stream
            // opened again after a new login uses the new token.
            st->Stream = std::make_unique<TEventStream>(
                o, [owner] { return owner->Token(); },
                [weak](const std::string& name, const std::string& data) {
                    auto s = weak.lock();
                    if (!s)
                        return;
                    // Notices are merged into the highest number: 41, 45, 43 leave 45. Data that
                    // is not a number counts as 0, which still lifts Change from -1 and so is
                    // reported.
                    const qint64 number = QByteArray::fromStdString(data).toLongLong();
                    std::lock_guard lock(s->Lock);
                    if (name == "timed")
                        s->Clock = true;
                    else if (name != "end")
                        s->Change = std::max(s->Change, number);
                    s->Wake();
                },
                [weak](const QString& why) {
                    auto s = weak.lock();
                    if (!s)
                        return;
                    std::lock_guard lock(s->Lock);
                    s->Ended = true;
                    s->Why = why;
                    s->Wake();
                });
            // Start is called on this pointer after the lock is released, because it waits for the
            // stream while the stream's handlers may need the lock to deliver their first events.
            stream = st->Stream.get();
        }
        old.reset();
        // Held by the server before this returns: what changes from now on is told. A server slow
        // to answer leaves the window polling for now; the stream goes on opening meanwhile.
        return stream->Start(-1, 3000);
    };
    n.Watch = [weak](const std::vector<qint64>& sets) {
        auto st = weak.lock();
        if (!st)
            return;
        std::lock_guard lock(st->Lock);
        // An empty list means everything. The choice is kept even without a stream, so that the
        // next Listen opens one with it.
        st->Sets = sets.empty() ? std::nullopt : std::optional(sets);
        // Here the stream's own lock is taken inside this one. The stream calls its handlers
        // without holding its lock, so the two are not taken in the opposite order.
        if (st->Stream)
            st->Stream->SetSets(st->Sets);
    };
    n.Socket = [weak] {
        auto st = weak.lock();
        return st ? st->Pipe[0] : -1;
    };
    n.Take = [weak](std::vector<std::pair<qint64, qint64>>& out, QString& error) {
        auto st = weak.lock();
        if (!st)
            return false;
        // The pipe is emptied before the state is read. A notice that comes in between writes a
        // new byte and leads to another Take; in the other order its byte would be swallowed and
        // the notice left lying.
        char buffer[256];
        while (::read(st->Pipe[0], buffer, sizeof buffer) > 0) {
        }
        std::lock_guard lock(st->Lock);
        // Pending notices are put out even when the stream has ended and false is returned below.
        // With Change at 45 and Clock set, the pairs are (0, 45) and (kClockNotice, 45).
        if (st->Change >= 0)
            out.emplace_back(0, st->Change);
        if (st->Clock)
            out.emplace_back(kClockNotice, std::max<qint64>(st->Change, 0));
        st->Change = -1;
        st->Clock = false;
        if (st->Ended) {
            error = st->Why;
            return false;
        }
        return true;
    };
    return n;
}

bool TServerClient::CheckOptions(const TServerClientOptions& options, QString& message)
{
    if (options.Urls.isEmpty()) {
        message = QStringLiteral("--server 需要至少一个地址（https://主机:端口）");
        return false;
    }
    // Only scheme, host and port may be given: request paths are appended to the address, so a
    // path or query in it would land in the middle of the final URL.
    for (const QString& url : options.Urls) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") ||
            parsed.host().isEmpty() || !parsed.userInfo().isEmpty() || parsed.hasQuery() ||
            (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/"))) {
            message = QStringLiteral("服务器地址 %1 不对：应为 https://主机:端口").arg(url);
            return false;
        }
    }
    return true;
}

// Gives the address that last took a request, which is where the next one starts; an empty string
// if the list is empty.
QString TServerClient::CurrentUrl() const
{
    return FOptions.Urls.value(FUrlIndex.load());
}

// Returns a copy made under the lock, because the event stream's thread asks for the token while a
// login may be replacing it.
QByteArray TServerClient::Token() const
{
    const std::lock_guard lock(FMutex);
    return FToken;
}

// Takes the connection given back last, the one most likely to be still open, so that the older
// ones go on ageing until DropIdleConnections closes them. With none idle a new handle is made,
// and it connects at its first request.
std::unique_ptr<TServerConnection> TServerClient::TakeConnection()
{
    {
        const std::lock_guard lock(FMutex);
        if (!FIdle.empty()) {
            auto conn = std::move(FIdle.back());
            FIdle.pop_back();
            return conn;
        }
    }
    return std::make_unique<TServerConnection>();
}

void TServerClient::GiveConnection(std::unique_ptr<TServerConnection> conn)
{
    conn->IdleSince = std::chrono::steady_clock::now();
    const std::lock_guard lock(FMutex);
    // With kIdleConnections already waiting, the handle is not stored and is closed when the
    // parameter goes out of scope.
    if (FIdle.size() < kIdleConnections)
        FIdle.push_back(std::move(conn));
}

// Called from the event stream's tick, on that stream's thread. With a limit of 30 s, a connection
// given back 31 s ago is closed and one given back 29 s ago stays.
void TServerClient::DropIdleConnections(std::chrono::milliseconds idle)
{
    std::vector<std::unique_ptr<TServerConnection>> gone;
    {
        const std::lock_guard lock(FMutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = FIdle.begin(); it != FIdle.end();) {
            if (now - (*it)->IdleSince >= idle) {
                gone.push_back(std::move(*it));
                it = FIdle.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closed outside the lock: a call may take a connection meanwhile.
}

// Makes one blocking request to one server and leaves the result in `reply`; it neither retries
// nor judges the status. The connection must belong to the caller alone for that time.
void TServerClient::Send(TServerConnection& conn, int urlIndex, const QByteArray& path,
                         const QByteArray& body, bool withToken, TServerReply& reply)
{
    CURL* e = conn.Easy;
    // A reset keeps the connection open for the next request.
    curl_easy_reset(e);
    reply.Easy = e;
    reply.Status = 0;
    reply.Sent = false;
    reply.TooLong = false;
    reply.Body.clear();
    reply.ErrorText[0] = 0;
    reply.Url = FOptions.Urls.value(urlIndex);
    const QByteArray url = reply.Url.toUtf8() + path;
    const QByteArray ca = FOptions.CaFile.toLocal8Bit();
    // A server that sends nothing for two minutes is gone (a long query still sends its rows).
    SetUpSecureRequest(e, url, ca, 120L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // Curl keeps this pointer and does not copy the data, so the body must stay unchanged until
    // the transfer returns. The size is set on its own, which also makes an empty body a valid
    // POST.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    if (reply.TimeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, reply.TimeoutMs);
    if (FOptions.Compress)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, reply.ErrorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &reply);

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + reply.ContentType).constData());
    // An empty value removes the header, so curl does not hold a larger body back to wait for a
    // "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    QByteArray auth;
    if (withToken) {
        auth = "Authorization: Bearer " + Token();
        headers = curl_slist_append(headers, auth.constData());
    }
    QByteArray scope;
    if (!reply.Scope.isEmpty()) {
        scope = "X-Pxlm-Scope: " + reply.Scope;
        headers = curl_slist_append(headers, scope.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    reply.Code = curl_easy_perform(e);
    curl_slist_free_all(headers);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.Status);
    long requestBytes = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestBytes);
    // A connection that could not be made carried nothing, whatever libcurl still tells of the
    // handle's request before (a server killed between two requests of a scope).
    const bool unreached = reply.Code == CURLE_COULDNT_CONNECT ||
                           reply.Code == CURLE_COULDNT_RESOLVE_HOST ||
                           reply.Code == CURLE_COULDNT_RESOLVE_PROXY;
    // Sent decides whether a request may be repeated elsewhere. A failed certificate check leaves
    // no request bytes and gives false; a connection lost while waiting for the answer gives true,
    // as the server may have done the work.
    reply.Sent = !unreached && (requestBytes > 0 || reply.Status != 0);
    // The header list and the token it held are gone with the request.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    auth.fill(0);
}

// Tries each address at most once, starting with the one that last worked: with three addresses
// and index 2 the order is 2, 0, 1. If all are passed over, `reply` holds the last failure and the
// index stays as it was.
void TServerClient::SendAnywhere(TServerConnection& conn, const QByteArray& path,
                                 const QByteArray& body, bool withToken, TServerReply& reply)
{
    const int count = int(FOptions.Urls.size());
    const int first = FUrlIndex.load();
    for (int i = 0; i < count; ++i) {
        const int index = (first + i) % count;
        Send(conn, index, path, body, withToken, reply);
        if (reply.Cancelled())
            return;
        // A server that was not reached, or that says it cannot serve now, has done nothing:
        // the next one takes the request.
        const bool passOver = (reply.Code != CURLE_OK && !reply.Sent) ||
                              (reply.Code == CURLE_OK && reply.Status == 503);
        if (!passOver) {
            // Later requests start at this server, and BeginOnce reads the index to learn which
            // server holds its scope. Other refusals and failures after sending also end the
            // search here.
            FUrlIndex.store(index);
            return;
        }
    }
}

bool TServerClient::StoreLogin(const QByteArray& body, QString& message)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QByteArray token = o.value(QLatin1String("token")).toString().toUtf8();
    // Checked before anything is stored, so a bad answer leaves the earlier token and user as they
    // were.
    if (token.isEmpty()) {
        message = QStringLiteral("服务器的登录回答中没有令牌");
        return false;
    }
    {
        const std::lock_guard lock(FMutex);
        FToken.fill(0);
        FToken = token;
    }
    FUserId = o.value(QLatin1String("user_id")).toInteger();
    FUserCode = o.value(QLatin1String("user_code")).toString(FOptions.UserCode);
    FUserName = o.value(QLatin1String("user_name")).toString();
    return true;
}

// Asks the password source each time, also when Call or BeginScope renews an expired token, so the
// source must be able to answer more than once. A message it sets itself is kept; the general one
// is used only when it gave none.
bool TServerClient::LogIn(QString& message)
{
    QString password;
    if (!FPassword || !FPassword(FOptions.UserCode, password, message)) {
        if (message.isEmpty())
            message = QStringLiteral("没有用户 %1 的密码").arg(FOptions.UserCode);
        return false;
    }
    QJsonObject request{{QLatin1String("user"), FOptions.UserCode},
                        {QLatin1String("password"), password},
                        {QLatin1String("kind"),
                         FOptions.Engine ? QLatin1String("engine") : QLatin1String("desktop")}};
    password.fill(u'\0');
    QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    request = {};
    TServerReply reply;
    reply.ContentType = "application/json";
    auto conn = TakeConnection();
    SendAnywhere(*conn, "/v1/login", body, false, reply);
    // SendAnywhere may send the same body to several servers, so it can be wiped only after that
    // has returned.
    body.fill(0);
    GiveConnection(std::move(conn));
    if (reply.Code != CURLE_OK) {
        message = reply.TransportMessage();
        return false;
    }
    if (reply.Status != 200) {
        message = reply.Body.trimmed().isEmpty()
                      ? QStringLiteral("登录被服务器拒绝（HTTP %1）").arg(reply.Status)
                      : PlainMessage(reply.Body);
        return false;
    }
    return StoreLogin(reply.Body, message);
}

// Does nothing without a token. The request's outcome is ignored, and its connection is not given
// back but closed, along with all the idle ones.
void TServerClient::LogOut()
{
    if (Token().isEmpty())
        return;
    // On the way out: one short try at the server in use, so that an end never waits long for a
    // server that is gone (the token expires there by itself).
    TServerReply reply;
    reply.TimeoutMs = 2000;
    auto conn = TakeConnection();
    Send(*conn, FUrlIndex.load(), "/v1/logout", QByteArray(), true, reply);
    const std::lock_guard lock(FMutex);
    FToken.fill(0);
    FToken.clear();
    FIdle.clear();
}

// Makes one attempt at a call and sorts its failures. It returns the service's own result from the
// end frame, or -1 with a message; `expired` tells a 401 apart, so that a negative result of the
// service itself does not lead to a new login.
int TServerClient::CallOnce(const QString& service, const QString& params, TAnswerSink& sink,
                            QString& message, bool& expired)
{
    expired = false;
    TAnswerFrameReader frames(sink);
    TServiceCallProgress progress;
    TServerReply reply;
    reply.Frames = &frames;
    reply.Progress = &progress;
    // The name becomes one segment of the path, so its special characters are escaped: "a/b" is
    // sent as "a%2Fb".
    const QByteArray path = "/v1/call/" + QUrl::toPercentEncoding(service);
    const QByteArray body = params.toUtf8();
    if (InScope()) {
        // A scope's calls stay on its connection to the server that holds it, and are short:
        // they run in place.
        reply.Scope = FScopeId;
        Send(*FScopeConn, FScopeUrl, path, body, true, reply);
    } else {
        auto conn = TakeConnection();
        // The work refers to locals of this function, so it must be finished before WaitForService
        // returns. Through `progress` the waiting side sees the byte count and can cancel.
        WaitForService(
            service, [&] { SendAnywhere(*conn, path, body, true, reply); }, progress);
        GiveConnection(std::move(conn));
    }
    auto failed = [&](const QString& why) {
        message = why;
        return -1;
    };
    // The order of these checks matters. A cancel or a malformed frame also makes curl report an
    // error, and testing the transfer first would show that instead of the real cause.
    if (reply.Cancelled())
        return failed(QStringLiteral("已取消：没有读完 %1 的回答").arg(service));
    if (frames.Error().size())
        return failed(frames.Error());
    if (reply.Code != CURLE_OK) {
        // The server rolls a scope back when its connection is gone: run it again afresh.
        if (InScope())
            FScopeLostRace = true;
        return failed(reply.TransportMessage());
    }
    if (reply.Status == 200) {
        // A 200 status and a clean end of transfer do not prove the answer whole; only the end
        // frame does.
        if (!frames.Ended()) {
            if (InScope())
                FScopeLostRace = true;
            return failed(
                QStringLiteral("与服务器 %1 的连接在 %2 的回答中途断开").arg(reply.Url, service));
        }
        message = frames.Message();
        return frames.Result();
    }
    if (reply.Status == 401)
        expired = true;
    // A conflict inside a scope is reported through the lost-race flag, which tells the caller
    // that the whole scope may be run again, not this call alone.
    if (reply.Status == 409 && InScope())
        FScopeLostRace = true;
    return failed(reply.Body.trimmed().isEmpty()
                      ? QStringLiteral("服务器拒绝了 %1（HTTP %2）").arg(service).arg(reply.Status)
                      : PlainMessage(reply.Body));
}

// Runs a call and repeats it once after a new login if the token was refused. A second refusal is
// returned as a failure, so a server that keeps answering 401 cannot cause a loop.
int TServerClient::Call(const QString& service, const QString& params, TAnswerSink& sink,
                        QString& message)
{
    message.clear();
    bool expired = false;
    int rc = CallOnce(service, params, sink, message, expired);
    // An expired token is renewed once; inside a scope the scope is run again instead.
    if (rc < 0 && expired) {
        // A new login cannot save the scope in progress. The flag asks for a rerun, and BeginScope
        // then renews the token if it is still refused.
        if (InScope()) {
            FScopeLostRace = true;
            return rc;
        }
        QString why;
        if (!LogIn(why)) {
            message = why;
            return -1;
        }
        // Tells the sink to start over before the second attempt writes to it, so that nothing
        // from the first can be mixed in.
        sink.Restart();
        message.clear();
        rc = CallOnce(service, params, sink, message, expired);
    }
    return rc;
}

int TServerClient::Call(const QString& service, const QString& params, QByteArray& result,
                        QString& message)
{
    result.clear();
    TGatherSink sink(result);
    const int rc = Call(service, params, sink, message);
    // The sink may have taken in part of the answer before the failure; a caller must not mistake
    // that for a whole one.
    if (rc < 0)
        result.clear();
    return rc;
}

// Makes one attempt to open a scope. The scope's members are set only after every check has
// passed; on a failure the connection is simply closed and no scope is left half open here.
bool TServerClient::BeginOnce(QString& message, bool& expired)
{
    expired = false;
    auto conn = TakeConnection();
    TServerReply reply;
    reply.ContentType = "application/json";
    SendAnywhere(*conn, "/v1/scope", QByteArray(), true, reply);
    if (reply.Code != CURLE_OK) {
        message = reply.TransportMessage();
        return false;
    }
    if (reply.Status != 200) {
        expired = reply.Status == 401;
        message = reply.Body.trimmed().isEmpty()
                      ? QStringLiteral("服务器不能开始事务（HTTP %1）").arg(reply.Status)
                      : PlainMessage(reply.Body);
        return false;
    }
    const QByteArray id = QJsonDocument::fromJson(reply.Body)
                              .object()
                              .value(QLatin1String("scope"))
                              .toString()
                              .toUtf8();
    // The id goes back in a header: letters, digits and a few marks only.
    const bool plain =
        !id.isEmpty() && id.size() <= 200 && std::all_of(id.begin(), id.end(), [](char c) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold. An id such as "a1-b2" passes; "a/b" does not, and it would also
            // change the path of the commit request.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
    if (!plain) {
        message = QStringLiteral("服务器开始事务的回答不对");
        return false;
    }
    FScopeId = id;
    // SendAnywhere has just stored the index of the server that accepted. The scope lives there,
    // so later requests go to this index and this connection even if other calls move on.
    FScopeUrl = FUrlIndex.load();
    FScopeConn = std::move(conn);
    return true;
}

// Opens a scope, logging in again once if the token was refused. Scopes do not nest: a second
// begin fails and leaves the open one untouched.
bool TServerClient::BeginScope(QString& message)
{
    message.clear();
    if (InScope()) {
        message = QStringLiteral("事务已经开始");
        return false;
    }
    // Cleared here so that the flag speaks of the new scope; it stays readable after a scope has
    // ended, when the caller decides on a rerun.
    FScopeLostRace = false;
    bool expired = false;
    if (BeginOnce(message, expired))
        return true;
    if (!expired)
        return false;
    if (!LogIn(message))
        return false;
    return BeginOnce(message, expired);
}

bool TServerClient::CommitScope(QString& message)
{
    message.clear();
    if (!InScope()) {
        message = QStringLiteral("没有开始的事务");
        return false;
    }
    TServerReply reply;
    reply.ContentType = "application/json";
    Send(*FScopeConn, FScopeUrl, "/v1/scope/" + FScopeId + "/commit", QByteArray(), true, reply);
    const QByteArray id = FScopeId;
    // The id and the connection are given up before the answer is judged, so each way out below
    // leaves the scope closed on this side.
    FScopeId.clear();
    auto conn = std::move(FScopeConn);
    if (reply.Code != CURLE_OK) {
        if (!reply.Sent) {
            // The commit never left: the server rolls the scope back by itself.
            FScopeLostRace = true;
            message = reply.TransportMessage();
        } else {
            // The request went out, so the server may have committed. The lost-race flag is not
            // raised here, because running the scope again could save the same work twice.
            message = QStringLiteral("提交时与服务器 %1 的连接中断，不能确定是否已保存（%2）")
                          .arg(reply.Url, reply.TransportMessage());
        }
        return false;
    }
    GiveConnection(std::move(conn));
    const QJsonObject o = QJsonDocument::fromJson(reply.Body).object();
    // Status 200 alone is not enough: the body must also say "ok": true. An answer of 200 with
    // "lost_race": true is a failure that allows a rerun.
    if (reply.Status == 200 && o.value(QLatin1String("ok")).toBool())
        return true;
    FScopeLostRace = reply.Status == 409 || o.value(QLatin1String("lost_race")).toBool();
    message = reply.Body.trimmed().isEmpty()
                  ? QStringLiteral("服务器未能提交事务（HTTP %1）").arg(reply.Status)
                  : PlainMessage(reply.Body);
    return false;
}

// Does nothing outside a scope, so the destructor can call it without asking first. It returns no
// error, since the scope is given up here whether or not the server answered.
void TServerClient::RollbackScope()
{
    if (!InScope())
        return;
    TServerReply reply;
    reply.TimeoutMs = 5000; // the server rolls back by itself when it does not hear
    Send(*FScopeConn, FScopeUrl, "/v1/scope/" + FScopeId + "/rollback", QByteArray(), true, reply);
    FScopeId.clear();
    // After a good answer the connection returns to the pool and the pointer is already empty;
    // after a failure the reset below closes it.
    if (reply.Code == CURLE_OK)
        GiveConnection(std::move(FScopeConn));
    FScopeConn.reset();
}

TServiceTransactions TServerClient::Transactions()
{
    // These functions hold a bare pointer to the client, so they must not be called after it is
    // destroyed.
    TServiceTransactions t;
    t.Begin = [this](QString& message) { return BeginScope(message); };
    t.Commit = [this](QString& message) { return CommitScope(message); };
    t.Rollback = [this] { RollbackScope(); };
    t.LostRace = [this] { return ScopeLostRace(); };
    return t;
}

void TServerClient::InstallAsProvider()
{
    RegisterServiceStreamProvider(
        [this](const QString& service, const QString& params, TAnswerSink& sink, QString& message) {
            return Call(service, params, sink, message);
        });
    RegisterServiceTransactions(Transactions());
    // An engine registers no notices, so no event stream is opened for it through this path.
    if (!FOptions.Engine)
        RegisterServiceNotices(Notices());
}

// Has to run before an installed client is destroyed: the registered functions point to it, and
// its destructor does not take them back.
void TServerClient::RemoveProvider()
{
    RegisterServiceNotices({});
    RegisterServiceStreamProvider(nullptr);
    RegisterServiceTransactions({});
}
