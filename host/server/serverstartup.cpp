#include "serverstartup.h"

#include "demodata.h"
#include "pgconnection.h"
#include "qmrepactionoutput.h"
#include "sqliteconnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>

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

namespace {

bool HasUsers(TDbConnection& db)
{
    auto stmt = db.Prepare("SELECT COUNT(*) FROM users");
    return stmt->Step() && stmt->ColumnInt(0) > 0;
}

} // namespace

// The database is built whole under a name of its own beside `file` and then given the name, so
// that a first start or a seed that stops anywhere (killed, a full disk) leaves no database
// rather than half of one. What such a start left is removed by a later one.
void CreateSeeded(const QString& file)
{
    const QFileInfo info(file);
    QDir dir = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".new.");
    // Another start may be building one right now: only what is a minute old goes.
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& stale : dir.entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden))
        if (stale.lastModified().toUTC() < settled)
            QFile::remove(stale.absoluteFilePath());
    const QString building =
        dir.filePath(prefix + QString::number(QRandomGenerator::system()->generate64(), 36));
    try {
        {
            auto server = TPxlmServer::OpenSqlite(building);
            demodata::Seed(server->Db());
        }
        // Never over a database that another start put in place meanwhile.
        if (!QFile::rename(building, file) && !QFileInfo::exists(file))
            throw TDbError(QStringLiteral("无法建立数据库 %1").arg(QDir::toNativeSeparators(file)));
    } catch (const TDbError& e) {
        QFile::remove(building);
        QFile::remove(building + QStringLiteral("-journal"));
        // The user knows the database by its own name; there was no file before, and none is
        // left now.
        throw TDbError(QString(e.Message())
                           .replace(building, file)
                           .replace(WriteFailureCause(ENOSPC, {}),
                                    QStringLiteral("磁盘已满，没有留下数据库文件")));
    }
    QFile::remove(building);
}

std::unique_ptr<TPxlmServer> Open(const QString& path, TOpenMode mode, QString* error,
                                  TServerSession session, const QString& readPath)
{
    if (!readPath.isEmpty() && (!IsPostgres(path) || !IsPostgres(readPath))) {
        if (error)
            *error = QStringLiteral("--read-db 需要 PostgreSQL 连接串，且 --db 也是 PostgreSQL");
        return nullptr;
    }
    if (IsPostgres(path)) {
        try {
            auto server = TPxlmServer::OpenPostgres(path, session);
            if (!readPath.isEmpty())
                server->SetReadConnectionOpener([readPath]() -> std::unique_ptr<TDbConnection> {
                    auto reads = std::make_unique<TPgConnection>(readPath);
                    reads->SetReadOnly(true);
                    return reads;
                });
            return server;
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
        if (useDefault && !QFileInfo::exists(file))
            CreateSeeded(file);
        auto server = TPxlmServer::OpenSqlite(file, 10000, session);
        // A desktop reads lists whole: a damaged file must stop it here rather than give a list
        // short of what an index lost. Engines only write single rows, many times a minute.
        if (session == TServerSession::Desktop)
            static_cast<TSqliteConnection&>(server->Db()).CheckIntegrity();
        // A default database without users (made by an older version that stopped between its
        // schema and its data) cannot be logged into: it gets the demo data now.
        if (useDefault && !HasUsers(server->Db()))
            demodata::Seed(server->Db());
        return server;
    } catch (const TDbError& e) {
        if (error)
            *error = e.Message();
        return nullptr;
    }
}

} // namespace serverstartup
