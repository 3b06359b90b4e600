/*
 * Routes named service calls to a single registered provider and runs service transactions through
 * registered begin, commit and rollback hooks. A provider must be registered before a call can
 * succeed; a stream provider pushes its answer into a sink, a plain one fills a byte array, and
 * the record-set and text overloads build on either. Negative return codes mean failure, with the
 * reason in the message. Providers, hooks, scope depth and the current user are process-wide state
 * held here.
 */
#include "qmservice.h"

#include "qmservicenotices.h"
#include "qmxml.h"

#include "lostracepause.h"

namespace {
// Built on first use, so registering during static initialisation of another source is possible.
TServiceProvider& provider()
{
    static TServiceProvider p;
    return p;
}
TServiceTransactions& transactions()
{
    static TServiceTransactions t;
    return t;
}
TServiceStreamProvider& streamProvider()
{
    static TServiceStreamProvider p;
    return p;
}
int g_userId = 0;
int g_scopeDepth = 0;

int NoProvider(const QString& service, QString& message)
{
    message = QStringLiteral("没有可用的业务服务：%1").arg(service);
    return -1;
}

// Counts the scope by lifetime, so the depth also drops back when the body throws.
struct TScopeDepth
{
    TScopeDepth() { ++g_scopeDepth; }
    ~TScopeDepth() { --g_scopeDepth; }
};
} // namespace

void RegisterServiceTransactions(TServiceTransactions t)
{
    transactions() = std::move(t);
}

// The body may run up to kServiceTransactionAttempts times, so whatever it changes outside the
// transaction must bear repeating.
int ServiceTransaction(const std::function<bool(QString& message)>& body, QString& message)
{
    message.clear();
    const TServiceTransactions& t = transactions();
    // A nested scope joins the outer one: its failure only returns -1, and the outermost scope
    // decides between commit and rollback. Without a full set of hooks the body runs bare.
    if (g_scopeDepth > 0 || !t.Begin || !t.Commit || !t.Rollback) {
        const TScopeDepth inside;
        return body(message) ? 0 : -1;
    }
    for (int attempt = 1;; ++attempt) {
        if (!t.Begin(message))
            return -1;
        // Kept apart from message so that the reason of a lost attempt does not survive a later
        // success.
        QString why;
        bool committed = false;
        try {
            const TScopeDepth inside;
            committed = body(why);
        } catch (...) {
            t.Rollback();
            throw;
        }
        if (committed)
            committed = t.Commit(why);
        else
            t.Rollback();
        if (committed)
            return 0;
        // Asked after a failed body as well as a failed commit. The pause grows with the attempt:
        // 5 to 14 ms after the first, 20 to 56 ms after the third.
        if (t.LostRace && t.LostRace() && attempt < kServiceTransactionAttempts) {
            // The other transaction won: wait a little and run the whole scope afresh.
            PauseAfterLostRace(attempt);
            continue;
        }
        message = why;
        return -1;
    }
}

void RegisterServiceProvider(TServiceProvider p)
{
    provider() = std::move(p);
    // Calls look at the stream provider first, so one left in place would hide the new provider.
    streamProvider() = nullptr;
}

void RegisterServiceStreamProvider(TServiceStreamProvider p)
{
    streamProvider() = std::move(p);
    provider() = nullptr;
}

int BussinessMethod(const QString& service, const QString& params, QByteArray& result,
                    QString& message)
{
    result.clear();
    message.clear();
    if (streamProvider()) {
        TGatherSink sink(result);
        const int rc = streamProvider()(service, params, sink, message);
        // Drops the part of an answer gathered before the failure.
        if (rc < 0)
            result.clear();
        ServiceNoticesAfterCall();
        return rc;
    }
    if (!provider())
        return NoProvider(service, message);
    const int rc = provider()(service, params, result, message);
    ServiceNoticesAfterCall();
    return rc;
}

int BussinessMethod(const QString& service, const QString& params,
                    std::shared_ptr<TRecordset>& rs, QString& message)
{
    rs.reset();
    message.clear();
    if (streamProvider()) {
        TAnswerStreamReader reader;
        const int rc = streamProvider()(service, params, reader, message);
        ServiceNoticesAfterCall();
        if (rc < 0)
            return rc;
        // An answer that cannot be read turns a successful call into -1.
        if (!reader.Finish(rs, &message))
            return -1;
        return rc;
    }
    QByteArray answer;
    // The byte overload already handles the notices, so they are not repeated here.
    const int rc = BussinessMethod(service, params, answer, message);
    if (rc < 0)
        return rc;
    if (!XmlToRecordSet(answer, rs, &message))
        return -1;
    return rc;
}

int BussinessMethod(const QString& service, const QString& params, QString& result,
                    QString& message)
{
    QByteArray raw;
    const int rc = BussinessMethod(service, params, raw, message);
    result = QString::fromUtf8(raw);
    return rc;
}

int CurrentUserID()
{
    return g_userId;
}

void SetCurrentUserID(int userId)
{
    g_userId = userId;
}

namespace {
QString& UserName()
{
    static QString name;
    return name;
}
} // namespace

QString CurrentUserName()
{
    return UserName();
}

void SetCurrentUserName(const QString& name)
{
    UserName() = name;
}
