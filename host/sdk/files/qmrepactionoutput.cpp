#include "qmrepactionoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDateTime>
#include <QRegularExpression>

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
    if (!FTempDir.isEmpty())
        QDir(FTempDir).removeRecursively();
    ReleaseLock();
}

void TRepOutputFile::ReleaseLock()
{
#ifndef Q_OS_WIN
    if (FLock >= 0)
        ::close(FLock);
#endif
    FLock = -1;
}

int RemoveRepLeftovers(const QString& folder)
{
    // Exactly what Prepare makes: a dot, the target's name, a dot, six random characters, ".part".
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}\\.part$"));
    const QDir dir(folder);
    int removed = 0;
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Folders (what writes make now) and files (what they made before).
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral(".*.part")},
                                                   QDir::Dirs | QDir::Files | QDir::Hidden |
                                                       QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        if (!pattern.match(info.fileName()).hasMatch() || info.lastModified().toUTC() > settled)
            continue;
        const QString path = info.absoluteFilePath();
        const bool isDir = info.isDir();
#ifdef Q_OS_WIN
        // What its writer still has open cannot be removed.
        removed += isDir ? QDir(path).removeRecursively() : QFile::remove(path);
#else
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened
        {
        }, now{};
        // Ours, nobody's lock on it, and still what stands under that name.
        const bool gone = ::fstat(fd, &opened) == 0 &&
                          (isDir ? S_ISDIR(opened.st_mode) : S_ISREG(opened.st_mode)) &&
                          opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::lstat(native.constData(), &now) == 0 && now.st_dev == opened.st_dev &&
                          now.st_ino == opened.st_ino;
        if (gone)
            removed += isDir ? QDir(path).removeRecursively() : ::unlink(native.constData()) == 0;
        ::close(fd);
#endif
    }
    return removed;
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
    RemoveRepLeftovers(folder.absolutePath());
    // A private folder beside the target holds the file and whatever its writer spills, so that
    // one removal takes all of it, after a failure or at the next write after a kill.
    QTemporaryDir temp(folder.filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    temp.setAutoRemove(false);
    if (!temp.isValid())
        return Fail(error,
                    QStringLiteral("无法在文件夹 %1 中写入文件：%2")
                        .arg(QDir::toNativeSeparators(folder.absolutePath()), temp.errorString()));
    FTempDir = temp.path();
    FTemp = QDir(FTempDir).filePath(target.fileName());
#ifndef Q_OS_WIN
    // Held until the file is in place or removed: while it is, no other write takes the folder
    // for a leftover.
    FLock = ::open(QFile::encodeName(FTempDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FLock >= 0)
        ::flock(FLock, LOCK_EX);
#endif
    QFile file(FTemp);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error,
                    QStringLiteral("无法在文件夹 %1 中写入文件：%2")
                        .arg(QDir::toNativeSeparators(folder.absolutePath()), file.errorString()));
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
    // What the writer spilled and did not remove goes with the folder.
    QDir(FTempDir).removeRecursively();
    FTempDir.clear();
    ReleaseLock();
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
