#include "serverstartup.h"

#include "demodata.h"
#include "pgconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace serverstartup {

QString DefaultDatabasePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("pxlm/pxlm.sqlite"));
}

bool IsPostgres(const QString& target)
{
    return TPgConnection::IsConninfo(target);
}

QString Shown(const QString& target)
{
    return IsPostgres(target) ? TPgConnection::Redacted(target) : target;
}

std::unique_ptr<TPxlmServer> Open(const QString& path, TOpenMode mode, QString* error,
                                  TServerSession session)
{
    if (IsPostgres(path)) {
        try {
            return TPxlmServer::OpenPostgres(path, session);
        } catch (const TDbError& e) {
            if (error)
                *error = e.Message();
            return nullptr;
        }
    }
    const bool useDefault = path.isEmpty();
    const QString file = useDefault ? DefaultDatabasePath() : path;
    try {
        if (useDefault) {
            const QString dir = QFileInfo(file).absolutePath();
            if (!QDir().mkpath(dir)) {
                if (error)
                    *error = QStringLiteral("无法创建数据目录 %1").arg(dir);
                return nullptr;
            }
        } else if (mode == TOpenMode::Existing && !QFileInfo::exists(file)) {
            if (error)
                *error =
                    QStringLiteral("数据库文件不存在：%1（可先用 seed 生成演示数据）").arg(file);
            return nullptr;
        }
        auto server = TPxlmServer::OpenSqlite(file, 10000, session);
        if (useDefault && server->SchemaCreated())
            demodata::Seed(server->Db());
        return server;
    } catch (const TDbError& e) {
        if (error)
            *error = e.Message();
        return nullptr;
    }
}

} // namespace serverstartup
