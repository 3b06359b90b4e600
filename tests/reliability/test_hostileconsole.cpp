// Hostile parameters through the service console (pxlm-host call) and the export command: each
// is refused with a message and exit code 1 (2 for bad usage), and what was stored before is
// still there. Arguments are limited by the system (128 KiB each), so nesting here goes as deep
// as one argument allows; 100,000 levels are tried on the server and in the window directly.
#include "reliabilityfixture.h"

#include <QProcess>
#include <QTemporaryDir>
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
    TConsoleRun Host(QStringList args)
    {
        args.prepend(FDb);
        args.prepend("--db");
        QProcess p;
        p.start(Program("pxlm-host"), args);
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

    // A caption of 10,000 characters is stored and read back whole.
    const QString caption(10000, QChar(u'类'));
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
