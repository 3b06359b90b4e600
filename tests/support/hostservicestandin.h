#pragma once
// THostServiceStandIn: the host's own services (qmhostservices.h) answered as the server answers
// them, from fields that a test sets: the dictionaries by name, the database date, the module
// information. Registered as the service provider while it lives; every call is recorded, and
// all of them fail while Fail is set.
#include "qmhostservices.h"
#include "qmservice.h"
#include "qmxml.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <utility>

struct THostServiceStandIn
{
    using TEntries = QList<std::pair<QString, QString>>; // code, caption

    QHash<QString, TEntries> Dictionaries; // a name not here answers with no rows
    QDateTime Now{QDate(2024, 3, 5), QTime(14, 30, 0)};
    QString ModuleParams = QStringLiteral("<Params><UserID>7</UserID></Params>");
    bool Fail = false;
    QStringList Calls;

    THostServiceStandIn()
    {
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            Calls.append(service);
            if (Fail) {
                message = QStringLiteral("服务器不可用");
                return -1;
            }
            TXmlRowWriter w;
            if (service == qmhost::kServiceDictionary) {
                w.AddField(QStringLiteral("VC_CODE"), TFieldType::String);
                w.AddField(QStringLiteral("VC_CAPTION"), TFieldType::String);
                const QString name = TXMLOperator(params).GetElement(QStringLiteral("Name"));
                for (const auto& [code, caption] : Dictionaries.value(name)) {
                    w.BeginRow();
                    w.AddText(code);
                    w.AddText(caption);
                    w.EndRow();
                }
            } else if (service == qmhost::kServiceDatabaseDate) {
                w.AddField(QStringLiteral("D_NOW"), TFieldType::DateTime);
                w.BeginRow();
                w.AddDateTime(Now);
                w.EndRow();
            } else if (service == qmhost::kServiceModuleInfo) {
                w.AddField(QStringLiteral("VC_PARAMS"), TFieldType::String);
                w.BeginRow();
                w.AddText(ModuleParams);
                w.EndRow();
            } else {
                message = QStringLiteral("unknown service");
                return -1;
            }
            result = w.Finish();
            return 0;
        });
    }
    ~THostServiceStandIn() { RegisterServiceProvider({}); }
    THostServiceStandIn(const THostServiceStandIn&) = delete;
    THostServiceStandIn& operator=(const THostServiceStandIn&) = delete;
};
