#pragma once
// Lists in verify mode: a record set with the change-state, maker and reviewer fields, and a
// service provider that answers the user dictionary the way the server does.
#include "listframefixture.h"
#include "qmhostservices.h"
#include "qmservice.h"
#include "qmxml.h"

struct TChangeRow
{
    qint64 id;
    QVariant state; // L_XGBZ; null for none
    QString maker;  // VC_MAKER, a user code
    QString name;
};

// L_ID, VC_NAME and, when `withState`, L_XGBZ, VC_MAKER and VC_FHR.
inline std::shared_ptr<TRecordset> MakeChangeRecordset(const std::vector<TChangeRow>& rows,
                                                       bool withState = true)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int state = withState ? b.AddField("L_XGBZ", TFieldType::Integer) : -1;
    const int maker = withState ? b.AddField("VC_MAKER", TFieldType::String) : -1;
    const int reviewer = withState ? b.AddField("VC_FHR", TFieldType::String) : -1;
    for (const TChangeRow& r : rows) {
        b.AppendRow();
        b.SetInt(id, r.id);
        b.SetText(name, r.name);
        if (!withState)
            continue;
        if (!r.state.isNull())
            b.SetInt(state, r.state.toLongLong());
        if (!r.maker.isEmpty())
            b.SetText(maker, r.maker);
        b.SetText(reviewer, QStringLiteral("2"));
    }
    return b.Finish();
}

// Answers "用户列表" with users 1 张三 and 2 李四 while it lives.
class TUserDictionaryServer
{
public:
    TUserDictionaryServer()
    {
        RegisterServiceProvider([](const QString& service, const QString& params,
                                   QByteArray& result, QString& message) {
            if (service != qmhost::kServiceDictionary ||
                TXMLOperator(params).GetElement(QStringLiteral("Name")) !=
                    QStringLiteral("用户列表")) {
                message = QStringLiteral("unknown service");
                return -1;
            }
            TXmlRowWriter w;
            w.AddField(QStringLiteral("VC_CODE"), TFieldType::String);
            w.AddField(QStringLiteral("VC_CAPTION"), TFieldType::String);
            for (const auto& [code, caption] : {std::pair{"1", "张三"}, std::pair{"2", "李四"}}) {
                w.BeginRow();
                w.AddText(QString::fromUtf8(code));
                w.AddText(QString::fromUtf8(caption));
                w.EndRow();
            }
            result = w.Finish();
            return 0;
        });
    }
    ~TUserDictionaryServer() { RegisterServiceProvider({}); }
    TUserDictionaryServer(const TUserDictionaryServer&) = delete;
    TUserDictionaryServer& operator=(const TUserDictionaryServer&) = delete;
};
