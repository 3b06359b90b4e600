#include "windowlayoutstore.h"

#include "userdefaultstore.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString kValueField = QStringLiteral("vc_value");
} // namespace

QString TWindowLayoutStore::ToText(const QJsonObject& layout)
{
    return QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact));
}

QJsonObject TWindowLayoutStore::FromText(const QString& text, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parse.error != QJsonParseError::NoError
                         ? QStringLiteral("保存的窗口布局无法读取（%1，位置 %2）")
                               .arg(parse.errorString())
                               .arg(parse.offset)
                         : QStringLiteral("保存的窗口布局不是一个布局");
        return {};
    }
    return doc.object();
}

TWindowLayoutStore::TRead TWindowLayoutStore::Load() const
{
    TRead read;
    const TStoreAnswer answer =
        StoreCall(QStringLiteral("UserDefaultGet"), UserDefaultGetParams(ModuleCode, FKey));
    if (!answer.Ok) {
        read.Message = answer.Message;
        return read;
    }
    read.Ok = true;
    // Written without a chunk id, the value is one row; rows beside it are not ours.
    const QStringList values = answer.Column(kValueField);
    if (values.isEmpty() || values.first().isEmpty())
        return read;
    read.Layout = FromText(values.first(), &read.Message);
    return read;
}

bool TWindowLayoutStore::Save(const QJsonObject& layout, QString& message) const
{
    const TStoreAnswer answer =
        StoreCall(QStringLiteral("UserDefaultSetPub"),
                  UserDefaultSetPubParams(ModuleCode, FKey, ToText(layout)));
    message = answer.Message;
    return answer.Ok;
}
