// Hostile parameters through the service console (pxlm-host call) and the export command: each
// is refused with a message and exit code 1 (2 for bad usage), and what was stored before is
// still there. Arguments are limited by the system (128 KiB each), so nesting here goes as deep
// as one argument allows; 100,000 levels are tried on the server and in the window directly.
#include "reliabilityfixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <gtest/gtest.h>

using namespace reliability;

namespace {

struct TConsoleRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

class HostileConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FDb = FDir.filePath("pxlm.sqlite");
        ASSERT_EQ(Host({"seed"}).Exit, 0);
    }
    TConsoleRun Host(QStringList args, const QByteArray& input = {})
    {
        args.prepend(FDb);
        args.prepend("--db");
        QProcess p;
        p.start(Program("pxlm-host"), args);
        if (!input.isEmpty()) {
            p.waitForStarted(10000);
            p.write(input);
        }
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir FDir;
    QString FDb;
};

} // namespace

TEST_F(HostileConsoleTest, HostileParametersAreRefusedAndTheStoreKeepsItsValue)
{
    const QString stored = "<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"1,2,3\"/>";
    ASSERT_EQ(Host({"call", "UserDefaultSetPub", stored}).Exit, 0);

    const int levels = 15000; // 15,000 × "<a></a>" is just under one argument's limit
    QString nested = "<Params>";
    for (int i = 0; i < levels; ++i)
        nested += "<a>";
    for (int i = 0; i < levels; ++i)
        nested += "</a>";
    nested += "</Params>";
    struct Case
    {
        const char* what;
        QStringList args;
        int exit;
        const char* message;
    };
    const Case cases[] = {
        {"15,000 levels", {"call", "PXLM_list", nested}, 1, "只能是文本"},
        {"doctype with entities",
         {"call", "UserDefaultSetPub",
          "<!DOCTYPE Param [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
          "<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"&b;\"/>"},
         1,
         "文档类型声明"},
        {"id beyond 64 bits",
         {"call", "PXLM_list",
          "<Params><FundID>18446744073709551616</FundID><sBegin>2026-06-01</sBegin>"
          "<sEnd>2026-06-30</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>"},
         1,
         "FundID"},
        {"export of an id beyond 64 bits",
         {"export", "--funds", "99999999999999999999", "--out", FDir.filePath("x.xlsx")},
         2,
         "--funds"},
        {"unknown service of 10,000 characters", {"call", QString(10000, u'S')}, 2, "业务服务"},
    };
    for (const Case& c : cases) {
        const TConsoleRun r = Host(c.args);
        EXPECT_EQ(r.Exit, c.exit) << c.what << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << r.Err.left(300).toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.what;
    }

    // Invalid UTF-8 in an argument arrives as replacement characters: a caption, not a crash.
    const QByteArray badUtf8 = "<Param module=\"ckyw_1\" key=\"k\xC3\x28\xFF\" value=\"x\"/>";
    const TConsoleRun bad = Host({"call", "UserDefaultSetPub", QString::fromLocal8Bit(badUtf8)});
    EXPECT_TRUE(bad.Exit == 0 || bad.Exit == 1) << bad.Err.toStdString();

    // A caption of 10,000 characters is refused by the key limit; one of 200 is stored and read
    // back whole.
    const TConsoleRun refused =
        Host({"call", "UserDefaultSetPub",
              QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"7,8\"/>")
                  .arg(QString(10000, QChar(u'类')))});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_TRUE(refused.Err.contains("参数 key 过长：10000 个字符，最多 200 个字符"))
        << refused.Err.toStdString();
    const QString caption(200, QChar(u'类'));
    ASSERT_EQ(
        Host({"call", "UserDefaultSetPub",
              QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"7,8\"/>").arg(caption)})
            .Exit,
        0);
    const TConsoleRun got =
        Host({"call", "UserDefaultGet",
              QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(caption)});
    ASSERT_EQ(got.Exit, 0) << got.Err.toStdString();
    EXPECT_TRUE(got.Out.contains("7,8"));

    const TConsoleRun kept =
        Host({"call", "UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>"});
    ASSERT_EQ(kept.Exit, 0) << kept.Err.toStdString();
    EXPECT_TRUE(kept.Out.contains("1,2,3")) << kept.Out.toStdString();
}

// The largest peak resident size among the children waited for so far, in MiB.
static long ChildrenPeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

TEST_F(HostileConsoleTest, AHundredMegabyteExceptKeysIsRefusedWithoutHoldingItManyTimesOver)
{
    // Through standard input (an argument holds 128 KiB at most): one line of UserDefaultDel
    // whose kept keys are 100 MB of short captions.
    ASSERT_EQ(Host({"call", "UserDefaultSetPub",
                    "<Param module=\"ckyw_1\" key=\"GroupOrder\" value=\"A\" id=\"1\"/>"})
                  .Exit,
              0);
    // Just under the 4 Mi-character limit of a parameter string: a million kept keys, parsed.
    const QByteArray some = QByteArray("'a',").repeated(1024 * 1024 - 16);
    const TConsoleRun parsed = Host(
        {"call", "--batch", "-"},
        "UserDefaultDel <Param module=\"ckyw_1\" exceptKeys=\"" + some + "'GroupOrder'\"/>\n");
    const long parsedPeak = ChildrenPeakMiB();
    EXPECT_EQ(parsed.Exit, 0) << parsed.Err.left(200).toStdString();
    EXPECT_LT(parsedPeak, 400);

    const QByteArray keys = QByteArray("'a',").repeated(25 * 1024 * 1024);
    const TConsoleRun huge = Host(
        {"call", "--batch", "-"},
        "UserDefaultDel <Param module=\"ckyw_1\" exceptKeys=\"" + keys + "''\"/>\n");
    const long hugePeak = ChildrenPeakMiB();
    EXPECT_EQ(huge.Exit, 1);
    EXPECT_TRUE(huge.Err.contains("参数串过长")) << huge.Err.left(200).toStdString();
    // The input is held as it came and once as text: a small multiple of 100 MB, not gigabytes.
    EXPECT_LT(hugePeak, 600);
    const TConsoleRun kept = Host(
        {"call", "UserDefaultGet", "<Param module=\"ckyw_1\" key=\"GroupOrder\"/>"});
    EXPECT_TRUE(kept.Out.contains("vc_value=\"A\"")) << kept.Out.toStdString();
    std::printf("exceptKeys through call --batch: 4 MB (a million keys) parsed with a peak resident "
                "size of %ld MiB; 100 MB refused (\"参数串过长\") with a peak of %ld MiB\n",
                parsedPeak, hugePeak);
}
