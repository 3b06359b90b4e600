// What killed exports leave beside their targets: the next write into the folder removes the
// private folders (and files, as older versions made them) whose writer is gone, and leaves a
// living writer's folder, anything of another shape and links alone.
#include "qmrepactionoutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Dates a file or folder back, past the second a new one is given.
void Age(const QString& path)
{
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0) << path.toStdString();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

TEST(OutputLeftovers, GoneWritersAreRemovedAndEverythingElseStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path();
    // A living writer into the folder.
    TRepOutputFile living(f + "/live.xlsx");
    QString error;
    ASSERT_TRUE(living.Prepare(&error)) << error.toStdString();
    const QString livingFolder = QFileInfo(living.TempPath()).absolutePath();
    // A killed writer's folder with its half file and a spill file, and an older version's file.
    ASSERT_TRUE(QDir(f).mkpath(".runs.xlsx.Ab12Cd.part"));
    QFile half(f + "/.runs.xlsx.Ab12Cd.part/runs.xlsx");
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write("PK");
    half.close();
    QFile(f + "/.runs.xlsx.Ab12Cd.part/tmp.abcdefghij").open(QIODevice::WriteOnly);
    QFile(f + "/.runs.pdf.zZ9yY8.part").open(QIODevice::WriteOnly);
    // Not ours: other shapes and a link.
    for (const char* name : {"notes.part", ".notes.part", ".a.b.part", "x.runs.pdf.zZ9yY8.part"})
        QFile(f + '/' + name).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(f + "/notes.part", f + "/.link.xlsx.Qq1Ww2.part"));
    for (const QString& name : Entries(f))
        if (name != ".link.xlsx.Qq1Ww2.part")
            Age(f + '/' + name); // the living writer's folder too: its lock is what keeps it

    // A new one a moment old, not yet locked by the look of it: left for its writer.
    ASSERT_TRUE(QDir(f).mkpath(".new.xlsx.Rr3Tt4.part"));

    EXPECT_EQ(RemoveRepLeftovers(f), 2);
    const QStringList left = Entries(f);
    EXPECT_FALSE(left.contains(".runs.xlsx.Ab12Cd.part"));
    EXPECT_FALSE(left.contains(".runs.pdf.zZ9yY8.part"));
    for (const char* name : {"notes.part", ".notes.part", ".a.b.part", "x.runs.pdf.zZ9yY8.part",
                             ".link.xlsx.Qq1Ww2.part", ".new.xlsx.Rr3Tt4.part"})
        EXPECT_TRUE(left.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(QFile::exists(living.TempPath()));

    // The living writer's file goes into place and its folder goes with the commit.
    QFile out(living.TempPath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("done");
    out.close();
    ASSERT_TRUE(living.Commit(&error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(livingFolder));
    EXPECT_TRUE(QFile::exists(f + "/live.xlsx"));
}
