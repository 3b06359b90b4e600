#include "qmrepactionoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Replaces `to` by `from` in one step where the system allows it.
bool ReplaceFile(const QString& from, const QString& to, QString* why)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *why = QStringLiteral("系统错误 %1").arg(GetLastError());
    return false;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}
} // namespace

TRepOutputFile::TRepOutputFile(const QString& target)
    : FTarget(QFileInfo(target).absoluteFilePath())
{
}

TRepOutputFile::~TRepOutputFile()
{
    if (!FCommitted && !FTemp.isEmpty())
        QFile::remove(FTemp);
}

bool TRepOutputFile::Prepare(QString* error)
{
    const QFileInfo target(FTarget);
    if (target.isDir())
        return Fail(
            error,
            QStringLiteral("%1 是一个文件夹，不能写成文件").arg(QDir::toNativeSeparators(FTarget)));
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return Fail(error, QStringLiteral("文件夹 %1 不存在")
                               .arg(QDir::toNativeSeparators(folder.absolutePath())));
    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    temp.setAutoRemove(false);
    if (!temp.open())
        return Fail(error,
                    QStringLiteral("无法在文件夹 %1 中写入文件：%2")
                        .arg(QDir::toNativeSeparators(folder.absolutePath()), temp.errorString()));
    FTemp = temp.fileName();
    temp.close();
    return true;
}

bool TRepOutputFile::Commit(QString* error)
{
    if (FTemp.isEmpty())
        return Fail(error, QStringLiteral("没有写好的文件"));
    // The temporary file is private to its owner; the result gets the permissions of the file it
    // replaces, or those of a new file.
    const QFileInfo old(FTarget);
    QFile::setPermissions(FTemp, old.exists()
                                     ? old.permissions()
                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString why;
#ifndef Q_OS_WIN
    // On the disk before it takes the old file's name: otherwise a power cut soon after can
    // leave an empty file where the old one was. Some file systems only report a full disk here.
    {
        QFile written(FTemp);
        if (!written.open(QIODevice::ReadOnly) || ::fsync(written.handle()) != 0) {
            const int err = errno;
            return Fail(error, RepWriteFailedMessage(FTarget, err,
                                                     QString::fromLocal8Bit(std::strerror(err))));
        }
    }
#endif
    if (!ReplaceFile(FTemp, FTarget, &why))
        return Fail(
            error,
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(FTarget), why));
    FCommitted = true;
    return true;
}

QString WriteFailureCause(int systemError, const QString& detail)
{
#ifdef EDQUOT
    const bool quota = systemError == EDQUOT;
#else
    const bool quota = false;
#endif
    if (systemError == ENOSPC || quota)
        return QStringLiteral("磁盘已满，原文件未改动");
    if (systemError == EFBIG)
        return QStringLiteral("文件超过了系统允许的大小，原文件未改动");
    return detail;
}

QString RepWriteFailedMessage(const QString& target, int systemError, const QString& detail)
{
    return QStringLiteral("无法写入文件 %1：%2")
        .arg(QDir::toNativeSeparators(target), WriteFailureCause(systemError, detail));
}
