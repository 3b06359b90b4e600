// Loading host libraries by plain name only, from the program's folder or a search path.
#include "qmcommonapi.h"
#include "qmlibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks which names LoadLibHandle accepts and in which folders it looks for them. The real
// qmCommon library must lie beside the test program. The search path and the environment belong to
// the whole process, so each test that changes them puts them back.
TEST(Library, NamesWithPathsAreRefused)
{
    // Windows separators and drive letters are refused here too, as are a leading dot, a leading
    // blank and the empty name.
    const char* refused[] = {"../bin/qmCommon", "/usr/lib/libc.so.6",
                             "sub/qmCommon",    "..\\qmCommon.dll",
                             "C:qmCommon",      "..",
                             ".hidden",         "",
                             " qmCommon"};
    for (const char* name : refused) {
        EXPECT_FALSE(IsPlainLibraryName(QString::fromUtf8(name))) << name;
        EXPECT_EQ(LoadLibHandle(QString::fromUtf8(name)), nullptr) << name;
    }
    // Even with the program's folder spelled out, the absolute name is refused.
    const QString full = QCoreApplication::applicationDirPath() + QStringLiteral("/libqmCommon.so");
    // Proves the file is there, so the null below comes from the refusal and not from a missing
    // file.
    ASSERT_TRUE(QFile::exists(full));
    EXPECT_EQ(LoadLibHandle(full), nullptr);
}

TEST(Library, FindsQmCommonBesideTheProgramUnderEachSpelling)
{
    // An empty list selects the default folders again.
    SetLibrarySearchPath({});
    QLibrary* lib = LoadLibHandle(QStringLiteral("qmCommon"));
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(lib->isLoaded());
    // Each spelling must give the same QLibrary object, not a second handle.
    EXPECT_EQ(LoadLibHandle(QStringLiteral("qmCommon.dll")), lib);
    EXPECT_EQ(LoadLibHandle(QStringLiteral("libqmCommon.so")), lib);
    EXPECT_NE(GetLibProcAddress(QStringLiteral("qmCommon"), qmcommon::kGetDatabaseDate), nullptr);
    EXPECT_EQ(GetLibProcAddress(QStringLiteral("qmCommon"), "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLibProcAddress(QStringLiteral("qmCommonMissing"), qmcommon::kGetDatabaseDate),
              nullptr);
}

TEST(Library, SearchPathOverridesTheDefault)
{
    QTemporaryDir empty;
    SetLibrarySearchPath({empty.path()});
    // A set path replaces the default instead of adding to it, so qmCommon beside the program is
    // no longer found.
    EXPECT_EQ(LoadLibHandle(QStringLiteral("qmCommon")), nullptr);
    EXPECT_EQ(GetLibProcAddress(QStringLiteral("qmCommon"), qmcommon::kGetDatabaseDate), nullptr);

    SetLibrarySearchPath({empty.path(), QCoreApplication::applicationDirPath()});
    EXPECT_NE(LoadLibHandle(QStringLiteral("qmCommon")), nullptr);
    SetLibrarySearchPath({});

    // With no path set in code, the variable decides. It must take effect at once and stop doing
    // so once unset, even though qmCommon was loaded before.
    qputenv("PXLM_LIBRARY_PATH", empty.path().toLocal8Bit());
    EXPECT_EQ(LibrarySearchPath(), QStringList{empty.path()});
    EXPECT_EQ(LoadLibHandle(QStringLiteral("qmCommon")), nullptr);
    qunsetenv("PXLM_LIBRARY_PATH");
    EXPECT_NE(LoadLibHandle(QStringLiteral("qmCommon")), nullptr);
}
