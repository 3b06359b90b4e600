#pragma once
// The host's business-service call and the few facts about the session that the module asks for.
//
// The module never opens a database: every query goes through BussinessMethod to the one
// service provider the host registered (the server over SQL, see host/server).
#include "qmhost_global.h"

#include <QByteArray>
#include <QString>
#include <functional>

// A provider answers one service call. Result >= 0 is success, `result` then holds the answer
// XML (UTF-8, layout in qmxml.h); result < 0 is failure, `message` then says why.
using TServiceProvider = std::function<int(const QString& service, const QString& params,
                                           QByteArray& result, QString& message)>;

// Installs the provider (the host does this once at start); an empty function removes it.
QMHOST_EXPORT void RegisterServiceProvider(TServiceProvider provider);

// Calls a business service by name. Without a provider it fails with a message.
QMHOST_EXPORT int BussinessMethod(const QString& service, const QString& params,
                                  QString& result, QString& message);
// The same without turning the answer into UTF-16: for large answers parsed straight away.
QMHOST_EXPORT int BussinessMethod(const QString& service, const QString& params,
                                  QByteArray& result, QString& message);

// The logged-in user's id (0 before the host logs anybody in).
QMHOST_EXPORT int CurrentUserID();
QMHOST_EXPORT void SetCurrentUserID(int userId);
