#include "qmservice.h"

namespace {
TServiceProvider& provider()
{
    static TServiceProvider p;
    return p;
}
int g_userId = 0;
} // namespace

void RegisterServiceProvider(TServiceProvider p)
{
    provider() = std::move(p);
}

int BussinessMethod(const QString& service, const QString& params, QByteArray& result,
                    QString& message)
{
    result.clear();
    message.clear();
    if (!provider()) {
        message = QStringLiteral("没有可用的业务服务：%1").arg(service);
        return -1;
    }
    return provider()(service, params, result, message);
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
