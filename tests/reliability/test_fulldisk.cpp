// A full disk while the ini file and a workbook are written: the write is refused with a message
// and the old file stays as it was, with nothing left beside it. The disk is a small tmpfs when
// this process may mount one (as root); otherwise the writer runs under a file-size limit
// (RLIMIT_FSIZE), which fails writes the same way (EFBIG instead of ENOSPC).
#include "reliabilityfixture.h"
#include "smalldisk.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

using namespace reliability;

namespace {

struct TDiskRun
{
    int Exit = -1;
    QString Err;
};

TDiskRun RunToEnd(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(FullDisk, IniWriteIsRefusedAndTheOldFileStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    TSmallDisk disk(folder);
    const QString file = folder + "/host.ini";
    const QByteArray old = "[Keep]\nKept=1\n[PXLM]\nPayload=" + IniPayload(1, 4000).toUtf8() + "\n";
    ASSERT_TRUE(WriteAll(file, old));

    TDiskRun run;
    if (disk.Mounted()) {
        disk.Fill(16 * 1024);
        // 64 KiB does not fit in what is left.
        run = RunToEnd(Program("reliability_writer"), {"ini-once", file, "2", "65536"});
    } else {
        std::printf("no tmpfs (not allowed to mount): a file-size limit stands in for the disk\n");
        run = RunToEnd(Program("reliability_writer"), {"ini-once", file, "2", "65536", "16384"});
    }
    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(
        run.Err.contains(disk.Mounted() ? "磁盘已满，原文件未改动" : "文件超过了系统允许的大小"))
        << run.Err.toStdString();
    EXPECT_EQ(ReadAll(file), old);
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.removeAll("filler");
    EXPECT_EQ(names, QStringList{"host.ini"}) << "a temporary file was left";
    std::printf("full disk (%s): ini write refused with \"%s\", old file intact\n",
                disk.Mounted() ? "256 KiB tmpfs" : "RLIMIT_FSIZE", qPrintable(run.Err.trimmed()));
}

TEST(FullDisk, ExportIsRefusedWithAMessageAndTheOldFileStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString host = Program("pxlm-host");
    const QString db = dir.filePath("pxlm.sqlite");
    ASSERT_EQ(QProcess::execute(host, {"--db", db, "seed"}), 0);
    // The PDF writer drops its write errors, so a cut-off PDF is caught by reading it back.
    for (const char* name : {"runs.xlsx", "runs.pdf"}) {
        SCOPED_TRACE(name);
        const QString folder = dir.filePath(QStringLiteral("disk-") + name);
        ASSERT_TRUE(QDir().mkpath(folder));
        TSmallDisk disk(folder);
        if (!disk.Mounted())
            GTEST_SKIP() << "no tmpfs (not allowed to mount); the ini trial covers the size limit";
        const QString target = folder + u'/' + QString::fromLatin1(name);
        // The old file: a small export that fits.
        ASSERT_EQ(RunToEnd(host, {"--db", db, "export", "--funds", "1", "--out", target}).Exit, 0);
        const QByteArray old = ReadAll(target);
        ASSERT_TRUE(target.endsWith(".pdf") ? old.startsWith("%PDF") : IsWholeWorkbook(old));
        disk.Fill(2 * 1024);

        const TDiskRun run =
            RunToEnd(host, {"--db", db, "export", "--funds", "1,2,3,4,5,6", "--from", "2000-01-01",
                            "--to", "2100-12-31", "--out", target});
        EXPECT_EQ(run.Exit, 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("磁盘已满，原文件未改动")) << run.Err.toStdString();
        EXPECT_EQ(ReadAll(target), old);
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.removeAll("filler");
        EXPECT_EQ(names, QStringList{QString::fromLatin1(name)}) << "a temporary file was left";
        std::printf("full disk (256 KiB tmpfs): export to %s refused with \"%s\", old file "
                    "intact\n",
                    name,
                    qPrintable(run.Err.mid(run.Err.indexOf("无法写入文件")).section(u'\n', 0, 0)));
    }
}

TEST(FullDisk, IniWriteUnderAFileSizeLimitIsRefusedAndTheOldFileStays)
{
    // The stand-in for machines where no file system can be mounted, tried everywhere.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("host.ini");
    const QByteArray old = "[PXLM]\nPayload=" + IniPayload(1, 4000).toUtf8() + "\n";
    ASSERT_TRUE(WriteAll(file, old));
    const TDiskRun run =
        RunToEnd(Program("reliability_writer"), {"ini-once", file, "2", "65536", "16384"});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(run.Err.contains("文件超过了系统允许的大小，原文件未改动"))
        << run.Err.toStdString();
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"host.ini"});
    // Under the limit the same write goes through.
    EXPECT_EQ(
        RunToEnd(Program("reliability_writer"), {"ini-once", file, "2", "8000", "16384"}).Exit, 0);
}
