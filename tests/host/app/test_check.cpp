// pxlm-host check beyond the database's own lines: runs left running by an engine whose lease ran
// out, the PDF font as fontconfig finds it, Qt's Chinese translations, and with --server each
// server's certificate (trusted, expiring, expired) and readiness. Each line is made to go wrong
// for real (a lease left to run out, a font configuration without the font, a translations
// folder without them, certificates made by openssl) and must say so with exit 1.
#include "hostprocess.h"
#include "netserverprocess.h"
#include "pgtestdatabase.h"

#include <QFile>
#include <QThread>

namespace {

QString Lines(const THostRun& r)
{
    return QString::fromUtf8(r.Out) + r.Err;
}

// The line of `r` that starts with `mark` and holds `text`.
bool HasLine(const THostRun& r, const QString& mark, const QString& text)
{
    for (const QString& line : QString::fromUtf8(r.Out).split(u'\n'))
        if (line.startsWith(mark) && line.contains(text))
            return true;
    return false;
}

class TCheckTest : public THostProcessTest
{
protected:
    THostRun RunEnv(const QStringList& args, const QProcessEnvironment& env,
                    const QString& program = HostProgram())
    {
        return RunHost(args, env, {}, false, program);
    }
    QProcessEnvironment Env() const { return HostEnvironment(FDir.filePath("data")); }
};

// SQLite and PostgreSQL: a run whose engine stopped renewing its lease is counted, with the
// oldest named, until an engine start under that name ends it.
TEST_F(TCheckTest, RunsLeftByAnEngineWhoseLeaseRanOutAreCountedUntilTheEngineStartsAgain)
{
    QStringList targets{FDb};
    const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
    if (!cluster.isEmpty())
        targets << FreshDatabase(cluster, QStringLiteral("pxlm_check_stranded"));
    for (const QString& db : targets) {
        SCOPED_TRACE(db.toStdString());
        if (db != FDb) {
            ASSERT_EQ(Run({"--db", db, "pg-setup"}).Exit, 0);
        }
        ASSERT_EQ(Run({"--db", db, "seed"}).Exit, 0);
        const THostRun before = Run({"--db", db, "check"});
        EXPECT_TRUE(HasLine(before, "正常　", "正在执行的做账都有引擎在报告"))
            << Lines(before).toStdString();

        ASSERT_EQ(Run({"--db", db, "site-settings", "--engine-lease", "1"}).Exit, 0);
        const THostRun first = Run({"--db", db, "run", "start", "--fund", "1", "--date",
                                    "2026-06-30", "--method", "2", "--engine", "gone"});
        ASSERT_EQ(first.Exit, 0) << first.Err.toStdString();
        const THostRun second = Run({"--db", db, "run", "start", "--fund", "2", "--date",
                                     "2026-06-30", "--method", "2", "--engine", "gone"});
        ASSERT_EQ(second.Exit, 0) << second.Err.toStdString();
        QThread::sleep(2); // the one-second lease runs out
        const THostRun stranded = Run({"--db", db, "check"});
        EXPECT_EQ(stranded.Exit, 1);
        EXPECT_TRUE(
            HasLine(stranded, "异常　",
                    "2 个做账仍记为正在执行，但其引擎的租约已过期，无人再报告它们；最早的是做账 " +
                        QString::fromUtf8(first.Out).trimmed() + "（账套 1"))
            << Lines(stranded).toStdString();

        ASSERT_EQ(Run({"--db", db, "engine", "start", "--engine", "gone"}).Exit, 0);
        const THostRun after = Run({"--db", db, "check"});
        EXPECT_TRUE(HasLine(after, "正常　", "正在执行的做账都有引擎在报告"))
            << Lines(after).toStdString();
    }
    if (!cluster.isEmpty())
        DropDatabase(cluster, QStringLiteral("pxlm_check_stranded"));
}

// The font and the translations: found as installed, missing when fontconfig's configuration
// has no folder with the font, or Qt's translations folder (qt.conf beside the program) has none.
TEST_F(TCheckTest, PdfFontAndQtTranslationsAreFoundAndTheirAbsenceFailsTheCheck)
{
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const THostRun good = Run({"--db", FDb, "check"});
    EXPECT_EQ(good.Exit, 0) << Lines(good).toStdString();
    EXPECT_TRUE(HasLine(good, "正常　", "打印和 PDF 的字体 WenQuanYi Micro Hei 已安装"))
        << Lines(good).toStdString();
    EXPECT_TRUE(HasLine(good, "正常　", "qtbase_zh_CN.qm")) << Lines(good).toStdString();

    const QString fonts = FDir.filePath("fonts");
    ASSERT_TRUE(QDir().mkpath(fonts));
    QFile conf(fonts + "/fonts.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                       "<fontconfig><dir>%1</dir><cachedir>%1/cache</cachedir></fontconfig>\n")
            .arg(fonts)
            .toUtf8());
    conf.close();
    QProcessEnvironment env = Env();
    env.insert("FONTCONFIG_FILE", conf.fileName());
    const THostRun noFont = RunEnv({"--db", FDb, "check"}, env);
    EXPECT_EQ(noFont.Exit, 1);
    EXPECT_TRUE(HasLine(noFont, "异常　", "找不到字体 WenQuanYi Micro Hei"))
        << Lines(noFont).toStdString();

    // A copy of the program finds qt.conf beside itself (its libraries by their absolute run path).
    const QString bin = FDir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(HostProgram(), bin + "/pxlm-host"));
    QFile qtConf(bin + "/qt.conf");
    ASSERT_TRUE(qtConf.open(QIODevice::WriteOnly));
    qtConf.write(("[Paths]\nTranslations = " + bin + "/none\n").toUtf8());
    qtConf.close();
    const THostRun noQm = RunEnv({"--db", FDb, "check"}, Env(), bin + "/pxlm-host");
    EXPECT_EQ(noQm.Exit, 1);
    EXPECT_TRUE(HasLine(noQm, "异常　", bin + "/none 中没有 Qt 的中文翻译"))
        << Lines(noQm).toStdString();
}

// A certificate and key made by openssl for 127.0.0.1, valid `days` from now (negative: it
// ended that many days ago).
bool MakeCertificate(const QString& dir, const QString& name, int days)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", QString::number(std::max(days, 1)), "-subj", "/CN=" + name, "-addext",
             "subjectAltName=IP:127.0.0.1", "-keyout", name + ".key", "-out", name + ".crt"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return false;
    if (days > 0)
        return true;
    // Signed again with its end moved into the past.
    p.start("openssl", {"x509", "-in", name + ".crt", "-signkey", name + ".key", "-days",
                        QString::number(days), "-out", name + ".crt"});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// With --server: each server's certificate as the desktop sees it, against the --ca given, and
// whether the server is ready. The database lines are the server's own check's.
TEST_F(TCheckTest, ServerCertificateIsTrustedExpiringOrExpiredAndTheServerReady)
{
    if (!TNetServerProcess::Available())
        GTEST_SKIP() << TNetServerProcess::kUnavailable;
    ASSERT_EQ(Run({"--db", FDb, "seed"}).Exit, 0);
    const QString dir = FDir.path();
    ASSERT_TRUE(MakeCertificate(dir, "year", 365));
    ASSERT_TRUE(MakeCertificate(dir, "tomorrow", 1));
    ASSERT_TRUE(MakeCertificate(dir, "yesterday", -1));
    ASSERT_TRUE(MakeCertificate(dir, "stranger", 365));

    struct TCase
    {
        const char* Cert;
        const char* Ca;
        int Exit;
        const char* Mark;
        const char* Text;
        bool Ready;
    };
    const TCase cases[] = {
        {"year", "year", 0, "正常　", " 的证书（CN=year）有效期至", true},
        {"year", "stranger", 1, "异常　", " 的证书（CN=year）不受信任", false},
        {"tomorrow", "tomorrow", 0, "注意　", " 的证书（CN=tomorrow）将于", true},
        {"yesterday", "yesterday", 1, "异常　", " 的证书（CN=yesterday）已于", false},
    };
    std::unique_ptr<TNetServerProcess> net;
    QString serving;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cert + std::string(" against ") + c.Ca);
        if (serving != c.Cert) {
            net = std::make_unique<TNetServerProcess>();
            QString error;
            ASSERT_TRUE(
                net->Start(FDb, &error, dir + "/" + c.Cert + ".crt", dir + "/" + c.Cert + ".key"))
                << error.toStdString();
            serving = c.Cert;
        }
        const THostRun r =
            Run({"--server", net->Url(), "--ca", dir + "/" + c.Ca + ".crt", "check"});
        EXPECT_EQ(r.Exit, c.Exit) << Lines(r).toStdString();
        EXPECT_TRUE(HasLine(r, c.Mark, "服务器 " + net->Url() + QString::fromUtf8(c.Text)))
            << Lines(r).toStdString();
        EXPECT_EQ(HasLine(r, "正常　", "服务器 " + net->Url() + " 已就绪"), c.Ready)
            << Lines(r).toStdString();
        // No database of the desktop's own is looked at through a server.
        EXPECT_FALSE(Lines(r).contains("数据库文件")) << Lines(r).toStdString();
    }
    net.reset();

    const THostRun gone = Run({"--server", "https://127.0.0.1:1", "--user", "1", "check"});
    EXPECT_EQ(gone.Exit, 1);
    EXPECT_TRUE(HasLine(gone, "异常　", "连不上服务器 https://127.0.0.1:1"))
        << Lines(gone).toStdString();
}

} // namespace
