/*
 * Words the Chinese messages for a SQLite file that cannot be used; each function just fills a
 * template and returns it, so noticing the trouble and raising the error are left to the caller.
 */
#include "sqlitemessages.h"

#include <cerrno>

namespace sqlitemessages {

QString Damaged(const QString& file, const QString& detail)
{
    // Both values go in through one arg() call, so a path that itself contains %2 is not filled in
    // again; %1 is replaced in both places.
    return QStringLiteral("数据库文件 %1 已损坏，读出的数据不可信，本次操作已停止（%2）。请关闭所有"
                          "使用它的窗口和程序，用最近的备份替换该文件；pxlm-host --db %1 check "
                          "可查看损坏之处")
        .arg(file, detail);
}

QString ReadOnly(const QString& file, const QString& detail)
{
    return QStringLiteral(
               "数据库文件 %1 只能读、不能写，本次保存没有完成（%2）。请检查该文件及其所在"
               "文件夹的写权限，或它所在的磁盘是否以只读方式挂载")
        .arg(file, detail);
}

QString CannotOpen(const QString& file, int systemError, const QString& detail)
{
    QString cause;
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
        cause = QStringLiteral("文件或其所在的文件夹不存在");
        break;
    case EACCES:
    case EPERM:
        cause = QStringLiteral("没有读写它的权限");
        break;
    case EROFS:
        cause = QStringLiteral("它所在的磁盘以只读方式挂载");
        break;
    case EISDIR:
        cause = QStringLiteral("这是一个文件夹");
        break;
    // Also takes 0, the unknown errno.
    default:
        cause = QStringLiteral("无法读写该文件");
        break;
    }
    return QStringLiteral("无法打开数据库文件 %1：%2（%3）").arg(file, cause, detail);
}

QString Gone(const QString& file)
{
    return QStringLiteral(
               "数据库文件 %1 已不存在（被删除或移走了），窗口中的数据不再更新。请把数据库"
               "文件放回原处或从备份恢复，之后的操作会自动重新打开它")
        .arg(file);
}

} // namespace sqlitemessages
