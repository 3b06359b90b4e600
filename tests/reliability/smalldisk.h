#pragma once
// A full disk for the trials: a small tmpfs when this process may mount one (as root).
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <gtest/gtest.h>
#include <sys/mount.h>

// A small tmpfs over `folder` (256 KiB unless told), unmounted at the end.
class TSmallDisk
{
public:
    explicit TSmallDisk(const QString& folder, const char* size = "size=256k") : FFolder(folder)
    {
        FMounted = mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         size) == 0;
    }
    ~TSmallDisk()
    {
        if (FMounted)
            umount2(FFolder.toUtf8().constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    // Fills the disk up to about `freeBytes`.
    void Fill(qint64 freeBytes)
    {
        QFile filler(FFolder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (true) {
            QStorageInfo info(FFolder);
            info.refresh();
            const qint64 left = info.bytesAvailable();
            if (left <= freeBytes)
                break;
            if (filler.write(block.left(int(std::min<qint64>(4096, left - freeBytes)))) <= 0 ||
                !filler.flush())
                break;
        }
    }

private:
    QString FFolder;
    bool FMounted = false;
};

