// Ini files: plain UTF-8 text that people and other ini readers can read, rewritten atomically.
#include "qmini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Drives ReadIniValue and WriteIniValue against real files and compares whole files byte by byte,
// so encoding, line ends and quoting are all pinned down. Every TEST_F gets a fresh IniTest and
// with it an empty folder of its own, so those tests share no files. Data flows either way:
// WriteIniValue makes a file whose bytes readFile then shows, or writeFile plants exact bytes for
// the reader and the rewriter to work on. The last test needs no fixture, since it looks at file
// names only, which are state of the whole process and must be set back.
class IniTest : public ::testing::Test
{
protected:
    QString path(const QString& name = QStringLiteral("host.ini")) const
    {
        return FDir.filePath(name);
    }
    // Returns void because ASSERT_TRUE needs that; a failed open ends only this helper, and the
    // calling test runs on. No text mode is set, so "\r\n" lands as given, and the data is flushed
    // when f is destroyed on return.
    void writeFile(const QString& file, const QByteArray& data)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened gives the same empty array as an empty one, so compare the
    // result with known content.
    QByteArray readFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir FDir;
};
} // namespace

TEST_F(IniTest, ChineseSectionsKeysAndValuesStayReadableText)
{
    const QString file = path(QStringLiteral("sub/folder/host.ini")); // folder created on write
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("UserGroup"), QStringLiteral("债券基金"),
                              QStringLiteral("1,2, 3")));
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("监控"), QStringLiteral("SelectOption"), false));
    ASSERT_TRUE(
        WriteIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), -1));

    // A new file has no byte order mark, plain "\n" ends and a blank line between sections, which
    // stand in the order they were first written. The blank inside "1,2, 3" needs no quotes.
    EXPECT_EQ(readFile(file), QStringLiteral("[UserGroup]\n债券基金=1,2, 3\n\n[监控]\nSelectOption="
                                             "False\n\n[SysInfo]\nAccountDateStep=-1\n")
                                  .toUtf8());
    QString text;
    bool flag = true;
    int step = 0;
    EXPECT_TRUE(ReadIniValue(file, QStringLiteral("UserGroup"), QStringLiteral("债券基金"), text));
    EXPECT_EQ(text, QStringLiteral("1,2, 3"));
    // Names match without regard to ASCII case: "selectoption" finds SelectOption here, and
    // "sysinfo" finds [SysInfo] below.
    EXPECT_TRUE(ReadIniValue(file, QStringLiteral("监控"), QStringLiteral("selectoption"), flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(
        ReadIniValue(file, QStringLiteral("sysinfo"), QStringLiteral("AccountDateStep"), step));
    EXPECT_EQ(step, -1);
}

TEST_F(IniTest, ReadsAHandWrittenFile)
{
    const QString file = path();
    // The three bytes in front are a UTF-8 byte order mark, which must not spoil the first line.
    // The file also mixes padded, quoted, repeated and malformed entries for the cases below.
    writeFile(file, "\xEF\xBB\xBF; written by hand\r\n"
                    "[SysInfo]\r\n"
                    "  AccountDateStep = 3  \r\n"
                    "Flag1=TRUE\r\n"
                    "Flag2=0\r\n"
                    "Flag3=yes\r\n"
                    "Padded=\"  two blanks  \"\r\n"
                    "NotANumber=12a\r\n"
                    "accountdatestep=99\r\n"
                    "# another comment\r\n"
                    "[sysinfo]\r\n"
                    "Other=second section of the same name is not read\r\n"
                    "[用户组]\r\n"
                    "类别一=5,6\r\n");
    struct Case
    {
        const char* section;
        const char* key;
        bool found;
        QString text;
    };
    const Case cases[] = {
        {"SysInfo", "AccountDateStep", true, QStringLiteral("3")}, // first of two, blanks dropped
        {"SYSINFO", "flag1", true, QStringLiteral("TRUE")},
        {"SysInfo", "Padded", true, QStringLiteral("  two blanks  ")},
        {"SysInfo", "Other", false, {}},
        {"SysInfo", "# another comment", false, {}},
        {"用户组", "类别一", true, QStringLiteral("5,6")},
        {"用户組", "类别一", false, {}}, // a different character: no folding beyond ASCII
        {"Missing", "AccountDateStep", false, {}},
    };
    for (const Case& c : cases) {
        // Preset so that a failed lookup can be seen to leave the caller's variable alone.
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(ReadIniValue(file, QString::fromUtf8(c.section), QString::fromUtf8(c.key), value),
                  c.found)
            << c.section << "/" << c.key;
        EXPECT_EQ(value, c.found ? c.text : QStringLiteral("unchanged"))
            << c.section << "/" << c.key;
    }

    int n = 7;
    EXPECT_TRUE(
        ReadIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), n));
    EXPECT_EQ(n, 3);
    n = 7;
    // A number must be valid as a whole: "12a" is refused rather than read as 12, and n keeps its
    // 7.
    EXPECT_FALSE(ReadIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("NotANumber"), n));
    EXPECT_EQ(n, 7);
    bool b = false;
    EXPECT_TRUE(ReadIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("Flag1"), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ReadIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("Flag2"), b));
    EXPECT_FALSE(b);
    // Set to true first, so that a refused "yes" which still stored false would show.
    b = true;
    EXPECT_FALSE(ReadIniValue(file, QStringLiteral("SysInfo"), QStringLiteral("Flag3"), b));
    EXPECT_TRUE(b);
    QString text;
    // A missing file reads as a missing value.
    EXPECT_FALSE(ReadIniValue(path(QStringLiteral("none.ini")), QStringLiteral("SysInfo"),
                              QStringLiteral("AccountDateStep"), text));
}

TEST_F(IniTest, RewriteKeepsCommentsUnknownLinesAndLineEnds)
{
    const QString file = path();
    writeFile(file, "\xEF\xBB\xBF; settings\r\n"
                    "[A]\r\n"
                    "x=1\r\n"
                    "this line is not a value\r\n"
                    "\r\n"
                    "[B]\r\n"
                    "y=2\r\n");
    // Section and key are found in the other case, so x=1 becomes x=5 in place and no second [a]
    // or X appears.
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("a"), QStringLiteral("X"), 5));
    // A new key goes after the last line of its section that is not blank, here before the empty
    // line that parts [A] from [B]. The value gets quotes because blanks at the ends of an
    // unquoted value are dropped on reading.
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("A"), QStringLiteral("z"),
                              QStringLiteral(" kept blanks ")));
    // A plain literal must be stored as text: a char pointer also converts to bool, and C++
    // prefers that to a conversion to QString. The new section takes over the file's "\r\n" ends.
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("C"), QStringLiteral("w"), "text"));
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF; settings\r\n"
                                         "[A]\r\n"
                                         "x=5\r\n" // the key keeps its spelling in the file
                                         "this line is not a value\r\n"
                                         "z=\" kept blanks \"\r\n"
                                         "\r\n"
                                         "[B]\r\n"
                                         "y=2\r\n"
                                         "\r\n"
                                         "[C]\r\n"
                                         "w=text\r\n"));
    QString z;
    ASSERT_TRUE(ReadIniValue(file, QStringLiteral("A"), QStringLiteral("z"), z));
    EXPECT_EQ(z, QStringLiteral(" kept blanks "));
}

TEST_F(IniTest, RefusesWhatCannotBeOneLineAndLeavesTheFile)
{
    const QString file = path();
    ASSERT_TRUE(WriteIniValue(file, QStringLiteral("S"), QStringLiteral("k"), 1));
    const QByteArray before = readFile(file);
    struct Case
    {
        QString section, key, value;
    };
    // Each of these would read back as something else: "a=b" as key a, "S]x" as a header closed
    // early, ";k" as a comment, and a line break would split the value in two.
    const Case cases[] = {
        {QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(""), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("two\nlines")},
        {QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(";k"), QStringLiteral("v")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WriteIniValue(file, c.section, c.key, c.value)) << qPrintable(c.key);
    EXPECT_EQ(readFile(file), before);
}

TEST_F(IniTest, AFailedWriteReportsFalseAndKeepsTheOldFile)
{
    const QString file = path();
    ASSERT_TRUE(
        WriteIniValue(file, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("old")));
    const QByteArray before = readFile(file);

    // The disk fills up while the new file is written (works for every user, root included).
    {
        struct rlimit old
        {
        };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error instead, as on a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, so it can be raised again without privileges. It equals
        // the old file's size, 10 bytes for "[S]\nk=old\n", so the same file with 200 more
        // characters cannot fit.
        small.rlim_cur = rlim_t(before.size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok =
            WriteIniValue(file, QStringLiteral("S"), QStringLiteral("k2"), QString(200, u'x'));
        // The limit holds for the whole process, so it is lifted before the result is checked;
        // otherwise a failure message going to a file could be cut off too.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("host.ini")}); // no temporary file left behind

    // A folder that cannot be written to.
    if (geteuid() != 0) {
        // Only the folder loses its write permission, not host.ini itself, so the write must fail
        // because no new file can be made beside the old one. Root is left out because permission
        // bits do not stop it.
        ASSERT_TRUE(QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_FALSE(WriteIniValue(file, QStringLiteral("S"), QStringLiteral("k"), 2));
        // Without this the temporary folder could not be emptied and removed at the end of the
        // test.
        QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(readFile(file), before);
    }
    // A folder that cannot exist: a file is in its place.
    EXPECT_FALSE(WriteIniValue(file + QStringLiteral("/inner.ini"), QStringLiteral("S"),
                               QStringLiteral("k"), 1));
}

TEST(IniFilenames, DefaultsAndSetters)
{
    EXPECT_TRUE(IniFilename().endsWith(QStringLiteral("/pxlm/pxlm-host.ini")));
    SetIniFilename(QStringLiteral("/tmp/x/host.ini"));
    EXPECT_EQ(IniFilename(), QStringLiteral("/tmp/x/host.ini"));
    // An empty name brings the default back, which also keeps the /tmp name from reaching later
    // tests.
    SetIniFilename({});
    EXPECT_TRUE(IniFilename().endsWith(QStringLiteral("/pxlm/pxlm-host.ini")));
    // Named after the running program, beside the host's ini file.
    EXPECT_EQ(QFileInfo(HostExeIniFilename()).fileName(), QStringLiteral("sdk_ini.ini"));
    EXPECT_EQ(QFileInfo(HostExeIniFilename()).absolutePath(),
              QFileInfo(IniFilename()).absolutePath());
}
