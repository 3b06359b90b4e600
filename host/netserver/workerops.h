#pragma once
// What the request handlers share: database work on the pool's workers awaited from a
// connection's coroutine, the token check, and the refusals that follow from them.
#include "netserverimpl.h"
#include "serveraccounts.h"

#include <functional>

namespace netserver {

enum class TRan { Ran, Expired, Full, NoScope, DbError };

template <class T> struct TWorked
{
    TRan Ran = TRan::Full;
    T Value{};
    QString Message; // of a database failure
};

using TPoster = std::function<bool(TServerPool::TTask)>;
// Runs `fn` on a pool worker (through `post`) and resumes the awaiting coroutine on its strand
// with the outcome. gcc 12 destroys class temporaries of a co_await expression twice: callers
// make the operation in a statement of its own and then co_await it (std::move(op)); a null server
// (the deadline passed, the scope is gone) gives `whenNull`. Not a coroutine itself: its arguments
// travel inside the initiation (gcc mishandles conversions into coroutine parameters).
template <class T>
auto OnWorker(TPoster post, std::function<T(TPxlmServer&)> fn, TRan whenNull = TRan::Expired)
{
    return net::async_initiate<decltype(net::use_awaitable), void(TWorked<T>)>(
        [](auto handler, TPoster post, std::function<T(TPxlmServer&)> fn, TRan whenNull) {
            using THandler = decltype(handler);
            auto executor = net::get_associated_executor(handler);
            auto h = std::make_shared<THandler>(std::move(handler));
            auto finish = [h, executor](TWorked<T> r) {
                net::post(executor,
                          [h, r = std::move(r)]() mutable { std::move (*h)(std::move(r)); });
            };
            const bool queued = post([fn, finish, whenNull](TPxlmServer* server) {
                TWorked<T> r;
                if (!server) {
                    r.Ran = whenNull;
                } else {
                    try {
                        r.Value = fn(*server);
                        r.Ran = TRan::Ran;
                    } catch (const TDbError& e) {
                        r.Ran = TRan::DbError;
                        r.Message = e.Message();
                    }
                }
                finish(std::move(r));
            });
            if (!queued)
                finish(TWorked<T>{});
        },
        net::use_awaitable, std::move(post), std::move(fn), whenNull);
}

inline TPoster PoolPoster(TNetState& st)
{
    return [&st](TServerPool::TTask task) {
        return st.Pool->Post(std::move(task),
                             TClock::now() + std::chrono::milliseconds(st.Config.PoolWaitMs),
                             st.Config.MaxWaiting);
    };
}

// Who a token belongs to, checked against the database on every request, so that a logout on
// any instance holds at once everywhere.
struct TAuth
{
    int Status = 0; // 0: valid; else the HTTP status of the refusal
    QString Message;
    serveraccounts::TSession Session;
};

TAuth CheckToken(TDbConnection& db, const QByteArray& tokenKey);
// The worker's server acts for the session's user (an engine's for none).
void Serve(TPxlmServer& server, const serveraccounts::TSession& s);
// kind:code for the log.
std::string Who(const serveraccounts::TSession& s);
// The database's key of the request's token; empty (and refused) when it carries none.
net::awaitable<QByteArray> TokenKeyOf(TNetState& st, TExchange& ex);
net::awaitable<void> Busy(TNetState& st, TExchange& ex);
net::awaitable<void> DbDown(TNetState& st, TExchange& ex, const QString& why);

// Answers the refusal when the work did not run (database down, queue full, waited too long);
// whether it ran.
template <class T> net::awaitable<bool> Ran(TNetState& st, TExchange& ex, const TWorked<T>& worked)
{
    if (worked.Ran == TRan::DbError) {
        co_await DbDown(st, ex, worked.Message);
        co_return false;
    }
    if (worked.Ran != TRan::Ran) {
        co_await Busy(st, ex);
        co_return false;
    }
    co_return true;
}

} // namespace netserver
