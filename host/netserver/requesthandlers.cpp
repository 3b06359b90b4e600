/*
 * Answers the HTTP requests. Handle picks a route by method and path, and the route's coroutine
 * stays on its connection's strand: it hands database work to a pool worker and password checks to
 * a hash thread, and is suspended until the result is posted back. Logout, calls and scopes first
 * turn the bearer token into its database key; Judge then decides for calls and scopes whether the
 * session found may go on. What a worker learns travels in small structs that the coroutine reads
 * after it resumes, and from which it chooses the answer.
 */
#include "answerstream.h"
#include "netserverimpl.h"
#include "passwordhash.h"
#include "serveraccounts.h"
#include "workerops.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <optional>

namespace netserver {

namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// Built outside the coroutines: gcc cannot take a braced list as a coroutine's argument.
THeaders RetryAfter(const std::string& seconds)
{
    THeaders h;
    h.emplace_back("Retry-After", seconds);
    return h;
}

// Runs fn on a hash thread and resumes the awaiting coroutine with its result. fn should not
// throw, as nothing here carries an exception back to the coroutine.
template <class T> auto OnHasher(TNetState& st, std::function<T()> fn)
{
    return net::async_initiate<decltype(net::use_awaitable), void(T)>(
        [&st](auto handler, std::function<T()> fn) {
            using THandler = decltype(handler);
            // The coroutine's own executor: the result is posted there, so the coroutine goes on
            // on its strand and not on the hash thread.
            auto executor = net::get_associated_executor(handler);
            // The handler can only be moved, while the lambdas share it by copy; hence the shared
            // pointer. It is called once and is used up by that.
            auto h = std::make_shared<THandler>(std::move(handler));
            net::post(st.Hashers, [fn, h, executor] {
                T r = fn();
                net::post(executor, [h, r = std::move(r)]() mutable { std::move (*h)(r); });
            });
        },
        net::use_awaitable, std::move(fn));
}

QByteArray BearerToken(const TRequest& req)
{
    const auto it = req.find(http::field::authorization);
    if (it == req.end())
        return {};
    const std::string_view v = it->value();
    constexpr std::string_view prefix = "Bearer ";
    // Any other form counts as no token. The scheme is matched to the letter, and the 200 include
    // its 7 characters, which leaves 193 for the token; one from NewToken has 43.
    if (v.size() <= prefix.size() || v.substr(0, prefix.size()) != prefix || v.size() > 200)
        return {};
    return QByteArray(v.data() + prefix.size(), qsizetype(v.size() - prefix.size()));
}

bool AcceptsGzip(const TRequest& req)
{
    const auto it = req.find(http::field::accept_encoding);
    return it != req.end() && it->value().find("gzip") != std::string_view::npos;
}

std::string Json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

const char* kJson = "application/json; charset=utf-8";

// The JSON answers, made outside the coroutines (braced lists inside them trip gcc).
std::string RefusedScopeJson(const QString& message, bool lostRace)
{
    QJsonObject o;
    o.insert(QStringLiteral("ok"), false);
    o.insert(QStringLiteral("message"), message);
    o.insert(QStringLiteral("lost_race"), lostRace);
    return Json(o);
}

std::string ScopeJson(const QByteArray& id)
{
    QJsonObject o;
    o.insert(QStringLiteral("scope"), QString::fromLatin1(id));
    return Json(o);
}

// A failed commit has the same three fields as a refused begin, so a client can read both alike.
// Success carries "ok" alone.
std::string CommitJson(bool ok, const QString& message, bool lostRace)
{
    if (!ok)
        return RefusedScopeJson(message, lostRace);
    QJsonObject o;
    o.insert(QStringLiteral("ok"), true);
    return Json(o);
}

std::string LoginJson(const QByteArray& token, qint64 expires, qint64 userId, const QString& code,
                      const QString& name)
{
    QJsonObject o;
    o.insert(QStringLiteral("token"), QString::fromLatin1(token));
    o.insert(QStringLiteral("expires"),
             QDateTime::fromSecsSinceEpoch(expires, Qt::UTC).toString(Qt::ISODate));
    // JSON numbers are doubles here, exact for ids up to 2^53.
    o.insert(QStringLiteral("user_id"), double(userId));
    o.insert(QStringLiteral("user_code"), code);
    o.insert(QStringLiteral("user_name"), name);
    return Json(o);
}

} // namespace

// Turns a session lookup into a verdict: Status 0 with the session filled in, or an HTTP status
// with the message for the user. A refused verdict leaves Session empty, so no caller can act on
// it by mistake. The order decides the answer when several cases hold: an expired session of a
// disabled account gets 401, not 403.
TAuth Judge(const std::optional<serveraccounts::TSession>& s)
{
    TAuth a;
    if (!s) {
        a.Status = 401;
        a.Message = QStringLiteral("登录凭据无效或已注销，请重新登录");
    } else if (s->Expires <= NowSeconds()) {
        a.Status = 401;
        a.Message = QStringLiteral("登录已过期，请重新登录");
    } else if (s->Disabled) {
        a.Status = 403;
        a.Message = QStringLiteral("账号已停用，请与管理员联系");
    } else if (s->Kind == serveraccounts::kDesktop && s->UserId == 0) {
        a.Status = 401;
        a.Message = QStringLiteral("登录的用户已不存在，请与管理员联系");
    } else {
        a.Session = *s;
    }
    return a;
}

// The check in a transaction of its own, for requests that run no service call.
TAuth CheckToken(TDbConnection& db, const QByteArray& tokenKey)
{
    return Judge(serveraccounts::FindSession(db, tokenKey));
}

// A session of one kind calling a service of the other: the refusal, or empty.
QString WrongKind(const QString& kind, const QString& service)
{
    const bool report = TPxlmServer::IsReportService(service);
    // An engine's call of a name that no service has is let through, so that server.Call gives its
    // usual answer for an unknown service and not this one.
    if (kind == serveraccounts::kEngine && !report && TPxlmServer::HasService(service))
        return QStringLiteral("引擎连接只能报告做账，不能调用业务服务 %1").arg(service);
    if (kind == serveraccounts::kDesktop && report)
        return QStringLiteral("业务服务 %1 只供做账引擎报告做账，桌面不能调用").arg(service);
    return {};
}

// Tells the worker's server for whom it acts from now on. An engine is user 0, and Call reads just
// that back inside a scope to know the kind of session.
void Serve(TPxlmServer& server, const serveraccounts::TSession& s)
{
    if (s.Kind == serveraccounts::kEngine)
        server.ServeUser(0, {}, {});
    else
        server.ServeUser(s.UserId, s.Code, s.UserName);
}

std::string Who(const serveraccounts::TSession& s)
{
    return Utf8(s.Kind + QLatin1Char(':') + s.Code.left(40));
}

// For requests that found no free worker in time. DbDown also answers 503, but under a reason of
// its own, so the two can be told apart.
net::awaitable<void> Busy(TNetState& st, TExchange& ex)
{
    co_await Refuse(st, ex, http::status::service_unavailable, "busy",
                    QStringLiteral("服务器忙，请稍后再试"), RetryAfter("1"));
}

net::awaitable<void> DbDown(TNetState& st, TExchange& ex, const QString& why)
{
    co_await Refuse(st, ex, http::status::service_unavailable, "database",
                    QStringLiteral("数据库暂时不可用，请稍后再试（%1）").arg(why.left(200)),
                    RetryAfter("2"));
}

// Sent through Reply, not Refuse, because the client needs the JSON body with lost_race true to
// start its transaction over. The count and the log mark are therefore made here.
net::awaitable<void> NoScope(TNetState& st, TExchange& ex)
{
    st.Metrics.Refused("scope");
    ex.Log.Ok = false;
    co_await ex.Reply(http::status::conflict,
                      RefusedScopeJson(QStringLiteral("事务已不在本服务器上（超时或服务器重启），"
                                                      "将从头重做"),
                                       true),
                      kJson);
}

// The database's key of the request's token; empty (and refused) when it carries none.
net::awaitable<QByteArray> TokenKeyOf(TNetState& st, TExchange& ex)
{
    const QByteArray token = BearerToken(ex.Request);
    // The refusal has gone out by the time the caller sees the empty key, so the caller has to
    // return without sending anything more.
    if (token.isEmpty()) {
        co_await Refuse(st, ex, http::status::unauthorized, "token", QStringLiteral("请先登录"));
        co_return QByteArray();
    }
    co_return passwordhash::TokenKey(token);
}

namespace {

// --- login and logout

struct TLoginLookup
{
    std::optional<serveraccounts::TAccount> Account;
};

// An entry past its time is dropped on the way, so the address starts from nothing. With 20
// failures allowed and a lockout of 900 s, the 20th failure at 1000 locks until 1899, and at 1900
// the entry goes. Attempts refused meanwhile are not counted, so they do not prolong the lock.
bool AddressLocked(TNetState& st, const std::string& peer, qint64 now)
{
    std::lock_guard lock(st.AddressLock);
    auto it = st.AddressFailures.find(peer);
    if (it == st.AddressFailures.end())
        return false;
    if (now - it->second.Last >= st.Config.LockoutSeconds) {
        st.AddressFailures.erase(it);
        return false;
    }
    return it->second.Count >= st.Config.AddressFailures;
}

void AddressFailed(TNetState& st, const std::string& peer, qint64 now)
{
    std::lock_guard lock(st.AddressLock);
    TFailures& f = st.AddressFailures[peer];
    // A new entry has Last 0, which is long ago, so it too starts at 0 and becomes 1. Each failure
    // renews the time: with a lockout of 900 s, failures 800 s apart keep adding up.
    if (now - f.Last >= st.Config.LockoutSeconds)
        f.Count = 0;
    ++f.Count;
    f.Last = now;
}

// The checks go from cheap to dear: the form of the request, the address's lock, the account's
// lock, and only then the slow hash. A locked address costs neither a database worker nor a hash
// thread.
net::awaitable<void> Login(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "login";
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ex.Request.body()));
    const QJsonObject o = doc.object();
    const QString code = o.value(QStringLiteral("user")).toString();
    const QByteArray password = o.value(QStringLiteral("password")).toString().toUtf8();
    // Desktop when the field is missing or is no string.
    const QString kind = o.value(QStringLiteral("kind")).toString(serveraccounts::kDesktop);
    if (!doc.isObject() || code.isEmpty() || code.size() > 64 || password.size() > 1024 ||
        (kind != serveraccounts::kDesktop && kind != serveraccounts::kEngine)) {
        co_await Refuse(st, ex, http::status::bad_request, "malformed",
                        QStringLiteral("登录请求须有 user、password 和 kind（desktop 或 engine）"));
        co_return;
    }
    ex.Log.User = Utf8(kind + QLatin1Char(':') + code.left(40));
    // Read once, so that both locks, a recorded failure and the session's end all count from the
    // same moment, however long the hash takes.
    const qint64 now = NowSeconds();
    const std::string retry = std::to_string(st.Config.LockoutSeconds);
    if (AddressLocked(st, ex.Peer, now)) {
        co_await Refuse(
            st, ex, http::status::too_many_requests, "locked",
            QStringLiteral("本地址密码错误次数过多，请 %1 秒后再试").arg(st.Config.LockoutSeconds),
            RetryAfter(retry));
        co_return;
    }
    // Built in one statement and awaited in the next, so that the lambda's temporaries are gone
    // before the coroutine suspends. The other worker calls here follow the same pattern.
    auto findOp = OnWorker<TLoginLookup>(PoolPoster(st), [kind, code](TPxlmServer& s) {
        return TLoginLookup{serveraccounts::Find(s.Db(), kind, code)};
    });
    auto found = co_await std::move(findOp);
    // When this is false the route just ends; the answer is left to Ran.
    const bool foundRan = co_await Ran(st, ex, found);
    if (!foundRan)
        co_return;
    const auto& account = found.Value.Account;
    // Both have to hold: enough failures, and the last of them recent. With a lockout of 900 s and
    // a last failure 300 s ago, the message says 600. It comes before the hash, so even the right
    // password is refused while the lock lasts.
    if (account && account->Failures >= st.Config.UserFailures &&
        now - account->Failed < st.Config.LockoutSeconds) {
        co_await Refuse(st, ex, http::status::too_many_requests, "locked",
                        QStringLiteral("密码错误次数过多，账号暂被锁定，请 %1 秒后再试")
                            .arg(st.Config.LockoutSeconds - (now - account->Failed)),
                        RetryAfter(retry));
        co_return;
    }
    // An unknown account is checked against a hash all the same: it takes as long as a known.
    const QByteArray hash = account ? account->Hash : st.DummyHash;
    // The lambda takes copies, as it runs on another thread.
    auto verifyOp =
        OnHasher<bool>(st, [hash, password] { return passwordhash::Verify(hash, password); });
    const bool good = co_await std::move(verifyOp);
    // A wrong password, an unknown account and a desktop account without its user all get the same
    // answer. The test of account is needed even when good is true: DummyHash is the hash of "-",
    // so that password verifies for an account that does not exist.
    if (!good || !account || (kind == serveraccounts::kDesktop && account->UserId == 0)) {
        ++st.Metrics.LoginFailures;
        AddressFailed(st, ex.Peer, now);
        // Only an existing account can have its failures recorded. The result is not looked at, as
        // the refusal goes out either way.
        if (account) {
            auto failOp = OnWorker<int>(PoolPoster(st), [kind, code, now](TPxlmServer& s) {
                serveraccounts::RecordFailure(s.Db(), kind, code, now);
                return 0;
            });
            co_await std::move(failOp);
        }
        // Holds back the answer, not the thread: the timer suspends this coroutine alone, and
        // other connections go on.
        net::steady_timer pause(co_await net::this_coro::executor,
                                std::chrono::milliseconds(st.Config.LoginDelayMs));
        beast::error_code ignored;
        co_await pause.async_wait(net::redirect_error(net::use_awaitable, ignored));
        co_await Refuse(st, ex, http::status::unauthorized, "password",
                        QStringLiteral("用户名或密码错误"));
        co_return;
    }
    // Comes after the password, so that only someone who knows it learns that the account is
    // disabled.
    if (account->Disabled) {
        co_await Refuse(st, ex, http::status::forbidden, "disabled",
                        QStringLiteral("账号已停用，请与管理员联系"));
        co_return;
    }
    const QByteArray token = passwordhash::NewToken();
    // The session is stored under this key; the token itself goes to the client alone.
    const QByteArray key = passwordhash::TokenKey(token);
    // Widened before the multiplication, so that a large number of hours cannot overflow an int.
    // 12 hours give 43200 seconds.
    const qint64 expires = now + qint64(st.Config.TokenHours) * 3600;
    auto openOp = OnWorker<int>(PoolPoster(st), [acc = *account, key, expires](TPxlmServer& s) {
        serveraccounts::OpenSession(s.Db(), acc, key, expires);
        return 0;
    });
    auto opened = co_await std::move(openOp);
    const bool openedRan = co_await Ran(st, ex, opened);
    if (!openedRan)
        co_return;
    // Counted once the session is stored, so a login that failed on the database does not show as
    // one.
    ++st.Metrics.Logins;
    ++st.Metrics.SessionsOpen;
    co_await ex.Reply(http::status::ok,
                      LoginJson(token, expires, account->UserId, code, account->UserName), kJson);
}

net::awaitable<void> Logout(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "logout";
    const QByteArray key = co_await TokenKeyOf(st, ex);
    if (key.isEmpty())
        co_return;
    // The session is ended by its key without being judged first, so an expired one or one of a
    // disabled account can be logged out as well.
    auto endOp = OnWorker<int>(PoolPoster(st), [key](TPxlmServer& s) {
        serveraccounts::EndSession(s.Db(), key);
        return 0;
    });
    auto done = co_await std::move(endOp);
    const bool doneRan = co_await Ran(st, ex, done);
    if (!doneRan)
        co_return;
    ++st.Metrics.Logouts;
    co_await ex.Reply(http::status::no_content, {});
}

// --- service calls

struct TCallOutcome
{
    TAuth Auth;
    // Stays negative, that is failed, unless server.Call sets it; a call refused for its kind of
    // session inside a scope ends with this value.
    int Rc = -1;
    QString Message;
    bool Began = false;   // the call's transaction was about to begin
    bool Checked = false; // and began: the token was looked at
};

// Runs one business service. Outside a scope any pool worker takes it and checks the token in the
// call's own transaction; inside one it goes to the worker that holds the scope. The worker writes
// the answer into the stream while this coroutine waits, so an error can have an HTTP status of
// its own only as long as nothing has been sent.
net::awaitable<void> Call(TNetState& st, TExchange& ex, const QString& service)
{
    ex.Log.Service = Utf8(service.left(60));
    const QByteArray key = co_await TokenKeyOf(st, ex);
    if (key.isEmpty())
        co_return;
    const QString params = QString::fromStdString(ex.Request.body());
    const auto scopeIt = ex.Request.find("X-Pxlm-Scope");
    // A header that is present but empty counts as no scope.
    const QByteArray scope = scopeIt == ex.Request.end()
                                 ? QByteArray()
                                 : QByteArray::fromStdString(std::string(scopeIt->value()));
    // Shared, because the worker's task and this coroutine both use it.
    auto stream = std::make_shared<TAnswerStream>(ex, co_await net::this_coro::executor,
                                                  AcceptsGzip(ex.Request), st.Stopping);
    // Everything is captured by value, as it runs on a worker. The two callbacks inside refer to o
    // and key, which holds because they are used during server.Call, before the lambda returns.
    auto run = [stream, service, params, key, inScope = !scope.isEmpty()](TPxlmServer& server) {
        TCallOutcome o;
        if (inScope) {
            // The scope was bound to its token when it began.
            o.Auth.Session.Kind =
                server.UserId() ? serveraccounts::kDesktop : serveraccounts::kEngine;
            o.Message = WrongKind(o.Auth.Session.Kind, service);
            if (o.Message.isEmpty())
                o.Rc = server.Call(service, params, *stream, o.Message);
            return o;
        }
        // The token is looked at inside the call's own transaction.
        TPxlmServer::TCallerCheck caller;
        caller.Prepare = [&o, &key](TDbConnection& db) {
            // Set before the statement, so it stays true if that fails. Together with Checked
            // still false it tells a failed BEGIN from an error of the service.
            o.Began = true;
            serveraccounts::PrepareCallSession(db, key, NowSeconds());
        };
        caller.Check = [&o, &key, &service](TDbConnection& db) {
            o.Checked = true;
            TPxlmServer::TCaller who;
            o.Auth = Judge(serveraccounts::CallSession(db, key));
            // One message carries both refusals, a bad session and one of the wrong kind; Refused
            // follows from its not being empty.
            who.Message = o.Auth.Status ? o.Auth.Message : WrongKind(o.Auth.Session.Kind, service);
            who.Refused = !who.Message.isEmpty();
            // A refused session has an empty Kind and an engine has no user, so in both cases who
            // keeps its defaults.
            if (o.Auth.Session.Kind == serveraccounts::kDesktop) {
                who.UserId = o.Auth.Session.UserId;
                who.Code = o.Auth.Session.Code;
                who.Name = o.Auth.Session.UserName;
            }
            return who;
        };
        o.Rc = server.Call(service, params, *stream, o.Message, caller);
        return o;
    };
    TPoster post = PoolPoster(st);
    // The next statements of a transaction must run on the connection that began it, so the task
    // goes to the scope's own worker and not to a free one. The key goes with it because a scope
    // belongs to one token.
    if (!scope.isEmpty())
        post = [&st, scope, key](TServerPool::TTask task) {
            return st.Pool->PostToScope(scope, key, std::move(task));
        };
    auto callOp =
        OnWorker<TCallOutcome>(post, run, scope.isEmpty() ? TRan::Expired : TRan::NoScope);
    auto done = co_await std::move(callOp);
    // A call that cannot be queued for its scope is answered as if the scope were gone: the client
    // redoes the whole transaction and not a single call out of the middle.
    if (!scope.isEmpty() && done.Ran == TRan::Full)
        done.Ran = TRan::NoScope;
    // The connection failed while the worker was writing, so there is nobody left to answer.
    if (stream->Broken()) {
        ex.KeepAlive = false;
        ex.Log.Ok = false;
        co_return;
    }
    // The database failed the call's BEGIN (down, restarting): refused as busy, so that the
    // client may go to another instance.
    if (done.Ran == TRan::Ran && done.Value.Rc < 0 && done.Value.Began && !done.Value.Checked) {
        // Recast as a database error, so that the switch below answers it with 503 and not as a
        // failed service.
        done.Ran = TRan::DbError;
        done.Message = done.Value.Message;
    }
    // Once the head is out the status cannot change; a failure after that is told by Finish, at
    // the end of the answer.
    if (!ex.Begun()) {
        switch (done.Ran) {
        case TRan::Ran:
            break;
        case TRan::NoScope:
            co_await NoScope(st, ex);
            co_return;
        case TRan::DbError:
            co_await DbDown(st, ex, done.Message);
            co_return;
        default:
            co_await Busy(st, ex);
            co_return;
        }
        // Only a bad session ends here. One of the wrong kind has Status 0, and its refusal goes
        // out through Finish like a service's own.
        if (done.Value.Auth.Status) {
            co_await Refuse(st, ex, http::status(done.Value.Auth.Status), "token",
                            done.Value.Auth.Message);
            co_return;
        }
    }
    if (done.Ran == TRan::Ran && !done.Value.Auth.Session.Code.isEmpty())
        ex.Log.User = Who(done.Value.Auth.Session);
    // The task can also fail after part of the answer was sent; then there is no result to report
    // and -1 stands for it.
    const int rc = done.Ran == TRan::Ran ? done.Value.Rc : -1;
    const QString message = done.Ran == TRan::Ran
                                ? done.Value.Message
                                : QStringLiteral("数据库暂时不可用（%1）").arg(done.Message);
    ex.Log.Result = rc;
    ex.Log.Ok = rc >= 0;
    // If the end could not be sent, the client cannot tell where this answer stops, so the
    // connection is not used again.
    const bool sent = co_await stream->Finish(rc, message);
    if (!sent)
        ex.KeepAlive = false;
}

// --- transaction scopes

struct TScopeStart
{
    // Filled on the worker and read by the coroutine after it resumes, never by both at once, so
    // it needs no lock.
    TAuth Auth;
    QString Message;
    bool LostRace = false;
};

// Opens a transaction that stays on one worker across several requests. It has its own initiation
// in place of OnWorker because the pool reports a scope through a callback with its id, while the
// worker stays taken.
net::awaitable<void> BeginScope(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "scope";
    const QByteArray key = co_await TokenKeyOf(st, ex);
    if (key.isEmpty())
        co_return;
    auto info = std::make_shared<TScopeStart>();
    auto executor = co_await net::this_coro::executor;
    using TStarted = std::pair<QByteArray, bool>; // id, whether the worker took it at all
    // The first bounds the scope's whole life, the second the time between two of its requests.
    const TServerPool::TScopeLimits limits{std::chrono::seconds(st.Config.ScopeSeconds),
                                           std::chrono::seconds(st.Config.ScopeIdleSeconds)};
    auto startOp = net::async_initiate<decltype(net::use_awaitable), void(TStarted)>(
        [&st, key, info, executor, limits](auto handler) {
            using THandler = decltype(handler);
            auto h = std::make_shared<THandler>(std::move(handler));
            // Posts the result to the connection's strand, from whichever thread calls it. It must
            // be called once only, as the call uses the handler up.
            auto finish = [h, executor](TStarted r) {
                net::post(executor, [h, r]() mutable { std::move (*h)(r); });
            };
            // Runs on the worker and returns the new scope's id; an empty one means that no scope
            // was opened, with the reason left in info.
            auto begin = [info, key](TPxlmServer& server) -> QByteArray {
                try {
                    info->Auth = CheckToken(server.Db(), key);
                } catch (const TDbError& e) {
                    // A database error becomes a verdict like any other, so the coroutine can
                    // answer it. The 503 also marks it as the database's fault and not the
                    // token's.
                    info->Auth.Status = 503;
                    info->Auth.Message =
                        QStringLiteral("数据库暂时不可用，请稍后再试（%1）").arg(e.Message());
                }
                if (info->Auth.Status)
                    return {};
                if (info->Auth.Session.Kind != serveraccounts::kDesktop) {
                    info->Message = QStringLiteral("引擎连接不能开始事务");
                    return {};
                }
                // The user is set before the scope begins and stays set for its calls, which do
                // not look at the token again.
                Serve(server, info->Auth.Session);
                if (!server.BeginScope(info->Message)) {
                    // Read here, on the worker that tried, before it goes on to other work.
                    info->LostRace = server.ScopeLostRace();
                    return {};
                }
                // The id is random like a session token, so one client cannot guess another's.
                return passwordhash::NewToken();
            };
            const bool queued = st.Pool->PostScope(
                key, limits, begin,
                [finish](const QByteArray& id, const QString& why) {
                    // An id or a reason shows that the worker took the task. With both empty it
                    // counts as never run and is answered as busy.
                    finish({id, !why.isEmpty() || !id.isEmpty()});
                },
                TClock::now() + std::chrono::milliseconds(st.Config.PoolWaitMs),
                st.Config.MaxWaiting);
            // Nothing was queued, so nobody else would resume the coroutine: it is finished here.
            if (!queued)
                finish({QByteArray(), false});
        },
        net::use_awaitable);
    TStarted started = co_await std::move(startOp);
    if (!started.second) {
        co_await Busy(st, ex);
        co_return;
    }
    if (info->Auth.Status) {
        co_await Refuse(st, ex, http::status(info->Auth.Status),
                        info->Auth.Status == 503 ? "database" : "token", info->Auth.Message);
        co_return;
    }
    ex.Log.User = Who(info->Auth.Session);
    // Still a 200: the request itself was handled, and the body says with ok false why no scope
    // began and whether trying again makes sense.
    if (started.first.isEmpty()) {
        ex.Log.Ok = false;
        co_await ex.Reply(http::status::ok, RefusedScopeJson(info->Message, info->LostRace), kJson);
        co_return;
    }
    co_await ex.Reply(http::status::ok, ScopeJson(started.first), kJson);
}

struct TScopeEnd
{
    bool Ok = false;
    QString Message;
    bool LostRace = false;
};

// Sends the commit or rollback to the scope's worker and ends the scope there.
net::awaitable<void> EndScope(TNetState& st, TExchange& ex, const QByteArray& id, bool commit)
{
    ex.Log.Service = commit ? "commit" : "rollback";
    const QByteArray key = co_await TokenKeyOf(st, ex);
    if (key.isEmpty())
        co_return;
    auto endOp = OnWorker<TScopeEnd>(
        [&st, id, key](TServerPool::TTask task) {
            return st.Pool->PostToScope(id, key, std::move(task));
        },
        [commit](TPxlmServer& server) {
            TScopeEnd r;
            if (commit) {
                r.Ok = server.CommitScope(r.Message);
                // Asked only after a failed commit; after a good one there is no race to report.
                r.LostRace = !r.Ok && server.ScopeLostRace();
            } else {
                server.RollbackScope();
                r.Ok = true;
            }
            // Called from inside the task, on the scope's own worker, and for every outcome: after
            // a failed commit the scope is over too.
            TServerPool::EndScope();
            return r;
        },
        TRan::NoScope);
    auto done = co_await std::move(endOp);
    if (done.Ran != TRan::Ran) {
        // A scope that is gone has nothing left to undo, so a rollback succeeds all the same. A
        // commit must not, as the client would take its work for saved.
        if (!commit) {
            co_await ex.Reply(http::status::no_content, {});
            co_return;
        }
        co_await NoScope(st, ex);
        co_return;
    }
    if (!commit) {
        co_await ex.Reply(http::status::no_content, {});
        co_return;
    }
    ex.Log.Ok = done.Value.Ok;
    co_await ex.Reply(http::status::ok,
                      CommitJson(done.Value.Ok, done.Value.Message, done.Value.LostRace), kJson);
}

// --- operations

net::awaitable<void> Ready(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "ready";
    // Not ready once more than half the queue is taken, before requests have to be refused: with
    // MaxWaiting 100, 50 waiting still pass and 51 do not.
    if (st.Pool->Waiting() * 2 > st.Config.MaxWaiting) {
        co_await Busy(st, ex);
        co_return;
    }
    // A small real transaction: it succeeds only if a worker comes free and the database answers.
    // The time it reads is not used.
    auto readyOp = OnWorker<int>(PoolPoster(st), [](TPxlmServer& s) {
        TDbTransaction tx(s.Db(), TDbTransactionMode::Read);
        s.Db().CurrentDateTimeText();
        tx.Commit();
        return 1;
    });
    auto done = co_await std::move(readyOp);
    const bool doneRan = co_await Ran(st, ex, done);
    if (!doneRan)
        co_return;
    co_await ex.Reply(http::status::ok, "ready\n");
}

// The pool's and the hub's figures are read at the moment of the request and handed to
// Metrics.Text, which adds them to the counters kept there. They are read one after another, so
// they may differ by an instant.
net::awaitable<void> Metrics(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "metrics";
    std::string gauges =
        "# HELP pxlm_pool_size Database connections of this process.\n"
        "# TYPE pxlm_pool_size gauge\npxlm_pool_size " +
        std::to_string(st.Pool->Size()) + "\n# TYPE pxlm_pool_in_use gauge\npxlm_pool_in_use " +
        std::to_string(st.Pool->InUse()) +
        "\n# HELP pxlm_pool_waiting Requests waiting for a database connection.\n"
        "# TYPE pxlm_pool_waiting gauge\npxlm_pool_waiting " +
        std::to_string(st.Pool->Waiting()) + "\n# TYPE pxlm_scopes_open gauge\npxlm_scopes_open " +
        std::to_string(st.Pool->Scopes()) +
        "\n# TYPE pxlm_scopes_expired_total counter\npxlm_scopes_expired_total " +
        std::to_string(st.Pool->ScopesExpired()) +
        "\n# HELP pxlm_event_streams Change streams open on this process.\n"
        "# TYPE pxlm_event_streams gauge\npxlm_event_streams " +
        std::to_string(st.Hub->Streams()) +
        "\n# HELP pxlm_watch_listening Whether the streams' watcher LISTENs (else it polls).\n"
        "# TYPE pxlm_watch_listening gauge\npxlm_watch_listening " +
        std::to_string(st.Hub->Listening() ? 1 : 0) +
        "\n# HELP pxlm_watch_statements_total Statements the streams' watcher ran.\n"
        "# TYPE pxlm_watch_statements_total counter\npxlm_watch_statements_total " +
        std::to_string(st.Hub->Statements()) + "\n";
    co_await ex.Reply(http::status::ok, st.Metrics.Text(gauges),
                      "text/plain; version=0.0.4; charset=utf-8");
}

} // namespace

// A known path with the wrong method matches no route and gets 404 like an unknown one.
net::awaitable<void> Handle(TNetState& st, TExchange& ex)
{
    const std::string_view target = ex.Request.target();
    // Without a query find gives npos, and substr then takes the whole target.
    const std::string_view path = target.substr(0, target.find('?'));
    const bool post = ex.Request.method() == http::verb::post;
    const bool get = ex.Request.method() == http::verb::get;
    // Asks neither the pool nor the database, so it tells only that the process answers; /ready
    // tells whether it can work.
    if (get && path == "/health") {
        ex.Log.Service = "health";
        co_await ex.Reply(http::status::ok, "ok\n");
        co_return;
    }
    if (get && path == "/ready") {
        co_await Ready(st, ex);
        co_return;
    }
    if (get && path == "/metrics") {
        co_await Metrics(st, ex);
        co_return;
    }
    if (get && path == "/v1/events") {
        co_await Events(st, ex);
        co_return;
    }
    if (post && path == "/v1/login") {
        co_await Login(st, ex);
        co_return;
    }
    if (post && path == "/v1/logout") {
        co_await Logout(st, ex);
        co_return;
    }
    constexpr std::string_view callPrefix = "/v1/call/";
    if (post && path.substr(0, callPrefix.size()) == callPrefix) {
        // Decoded after the query was cut off, so an encoded question mark stays part of the name.
        // The string lives in this frame until Call ends, which is why Call may take it by
        // reference.
        const QString service = QUrl::fromPercentEncoding(QByteArray(
            path.data() + callPrefix.size(), qsizetype(path.size() - callPrefix.size())));
        co_await Call(st, ex, service);
        co_return;
    }
    if (post && path == "/v1/scope") {
        co_await BeginScope(st, ex);
        co_return;
    }
    constexpr std::string_view scopePrefix = "/v1/scope/";
    if (post && path.substr(0, scopePrefix.size()) == scopePrefix) {
        // "/v1/scope/abc/commit" leaves "abc/commit", split at the first slash into the id "abc"
        // and the verb "commit". With no slash or another verb it falls through to the 404.
        const std::string_view rest = path.substr(scopePrefix.size());
        const auto slash = rest.find('/');
        if (slash != std::string_view::npos) {
            const QByteArray id(rest.data(), qsizetype(slash));
            const std::string_view verb = rest.substr(slash + 1);
            if (verb == "commit" || verb == "rollback") {
                co_await EndScope(st, ex, id, verb == "commit");
                co_return;
            }
        }
    }
    ex.Log.Service = "not_found";
    // At most 80 bytes of the path are repeated, so a long one does not swell the answer.
    co_await Refuse(
        st, ex, http::status::not_found, "not_found",
        QStringLiteral("没有这个地址：%1")
            .arg(QString::fromUtf8(path.data(), qsizetype(std::min<size_t>(path.size(), 80)))));
}

} // namespace netserver
