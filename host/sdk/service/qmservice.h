#pragma once
// The host's business-service call and the few facts about the session that the module asks for.
//
// The module never opens a database: every query goes through BussinessMethod to the one
// service provider the host registered (the server over SQL, see host/server).
#include "qmhost_global.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TAnswerSink;
class TRecordset;

// A provider answers one service call. Result >= 0 is success, `result` then holds the answer
// XML (UTF-8, layout in qmxml.h); result < 0 is failure, `message` then says why.
using TServiceProvider = std::function<int(const QString& service, const QString& params,
                                           QByteArray& result, QString& message)>;

// A provider that writes its answer into a sink as it goes (qmxml.h), so that a large answer is
// never whole in memory on its way to a record set. Result as above; on failure what the sink
// took is void.
using TServiceStreamProvider = std::function<int(const QString& service, const QString& params,
                                                 TAnswerSink& sink, QString& message)>;

// Installs the provider (the host does this once at start); an empty function removes it. There
// is one provider at a time: installing either kind replaces the other.
QMHOST_EXPORT void RegisterServiceProvider(TServiceProvider provider);
QMHOST_EXPORT void RegisterServiceStreamProvider(TServiceStreamProvider provider);

// The provider's transactions: the calls made between Begin and Commit (or Rollback) run in one
// transaction of the server. Begin and Commit answer false with a message when they fail (a
// failed commit has rolled back); LostRace tells, after a failure, whether the transaction lost
// a race with another one (a serialization failure or a deadlock), so that running it again
// afresh may succeed.
struct TServiceTransactions
{
    std::function<bool(QString& message)> Begin;
    std::function<bool(QString& message)> Commit;
    std::function<void()> Rollback;
    std::function<bool()> LostRace;
};
// Installs the provider's transactions (with the provider); empty functions remove them.
QMHOST_EXPORT void RegisterServiceTransactions(TServiceTransactions transactions);

// How many times a transaction scope is run in all while it keeps losing races.
inline constexpr int kServiceTransactionAttempts = 5;

// Runs `body` as one transaction of the server: every BussinessMethod call it makes counts
// together, all or nothing, and nobody else sees its writes before the commit. `body` answers
// true to commit, or false (with *message) to roll everything back. When the transaction lost a
// race, the whole body is run again, up to kServiceTransactionAttempts times in all, so it must
// work from what it reads inside and keep no state of an earlier run. A scope inside a scope
// joins the outer one. Without the provider's transactions (a bare provider, as in some tests)
// the calls run one by one.
// Returns 0 when committed; -1 with `message` (the body's own, or why the server could not
// begin or commit) otherwise.
QMHOST_EXPORT int ServiceTransaction(const std::function<bool(QString& message)>& body,
                                     QString& message);

// Calls a business service by name. Without a provider it fails with a message.
QMHOST_EXPORT int BussinessMethod(const QString& service, const QString& params,
                                  QString& result, QString& message);
// The same without turning the answer into UTF-16: for large answers parsed straight away.
QMHOST_EXPORT int BussinessMethod(const QString& service, const QString& params,
                                  QByteArray& result, QString& message);

// Calls a business service and reads its answer into a record set as it arrives (for large
// answers: from a stream provider neither the answer's text nor a copy of it is ever whole).
// Result < 0: the service failed or its answer could not be read, `message` says why and `rs` is
// null. An empty answer gives a null record set.
QMHOST_EXPORT int BussinessMethod(const QString& service, const QString& params,
                                  std::shared_ptr<TRecordset>& rs, QString& message);

// The logged-in user's id (0 before the host logs anybody in).
QMHOST_EXPORT int CurrentUserID();
QMHOST_EXPORT void SetCurrentUserID(int userId);
// The logged-in user's name, as printed and exported lists name who made them (empty before the
// host logs anybody in).
QMHOST_EXPORT QString CurrentUserName();
QMHOST_EXPORT void SetCurrentUserName(const QString& name);
