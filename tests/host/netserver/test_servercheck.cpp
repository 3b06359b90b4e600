// pxlm-server check on each database the server runs on: a sound installation is all 正常 (the
// test's one-day certificate 注意), and each fault it looks for is made for real and named 异常:
// a configuration it cannot take, a key of another certificate, an expired certificate, runs
// left by an engine whose lease ran out, no account to log in with, and on PostgreSQL a
// connection as another role than pxlm_server.
#include "netfixture.h"
#include "servercheck.h"

#include <QFile>

namespace {

class TServerCheck : public TNetTest
{
protected:
    // The fixture's configuration with `database` and the TLS files as given, written to a file.
    QString WriteConfig(const QString& database, const QString& cert, const QString& key,
                        const QByteArray& extra = {})
    {
        const QString path = FDir.filePath(QStringLiteral("server%1.conf").arg(++FConfigs));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("listen = 127.0.0.1:0\ndatabase = " + database + "\ntls_cert = " + cert +
                 "\ntls_key = " + key + "\n")
                    .toUtf8() +
                extra);
        return path;
    }
    int FConfigs = 0;
    QString ConfigFile() { return WriteConfig(Config.Database, FCert, FKey); }

    static std::string Text(const installchecks::TCheckLines& lines)
    {
        std::string out;
        for (const auto& l : lines)
            out += (l.Ok ? (l.Warn ? "注意　" : "正常　") : "异常　") + l.Text.toStdString() + "\n";
        return out;
    }
    static bool AllOk(const installchecks::TCheckLines& lines)
    {
        return std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l.Ok; });
    }
    // The line holding `text`: its mark, or "" when there is none.
    static std::string Mark(const installchecks::TCheckLines& lines, const QString& text)
    {
        for (const auto& l : lines)
            if (l.Text.contains(text))
                return l.Ok ? (l.Warn ? "注意" : "正常") : "异常";
        return {};
    }
    // A certificate and key by openssl for 127.0.0.1; `days` below 1 made to have ended.
    QString MakeCertificate(const QString& name, int days)
    {
        const QString crt = FDir.filePath(name + ".crt"), key = FDir.filePath(name + ".key");
        EXPECT_EQ(
            QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                          "-out", crt, "-days", "365", "-subj", "/CN=" + name}),
            0);
        if (days < 1) {
            EXPECT_EQ(QProcess::execute("openssl", {"x509", "-in", crt, "-signkey", key, "-days",
                                                    QString::number(days), "-out", crt}),
                      0);
        }
        return crt;
    }
};

TEST_P(TServerCheck, SoundInstallationPassesAndNamesItsPieces)
{
    const auto lines = servercheck::Check(ConfigFile());
    EXPECT_TRUE(AllOk(lines)) << Text(lines);
    EXPECT_EQ(Mark(lines, "无误"), "正常") << Text(lines);
    EXPECT_EQ(Mark(lines, "相配"), "正常") << Text(lines);
    // The fixture's certificate ends tomorrow.
    EXPECT_EQ(Mark(lines, "（CN=127.0.0.1）将于"), "注意") << Text(lines);
    EXPECT_EQ(Mark(lines, "数据库结构版本"), "正常") << Text(lines);
    EXPECT_EQ(Mark(lines, "可登录服务器的账户：桌面 2 个，引擎 1 个"), "正常") << Text(lines);
    EXPECT_EQ(Mark(lines, "正在执行的做账都有引擎在报告"), "正常") << Text(lines);
    if (Pg()) {
        EXPECT_EQ(Mark(lines, "角色 pxlm_server 是 pxlm_desktop 和 pxlm_engine 的成员"), "正常")
            << Text(lines);
    }
    EXPECT_EQ(servercheck::Run(ConfigFile()), 0);

    // A key every user of the machine can read works, and is said.
    ASSERT_TRUE(QFile::setPermissions(FKey, QFile::permissions(FKey) | QFileDevice::ReadOther));
    const auto open = servercheck::Check(ConfigFile());
    EXPECT_EQ(Mark(open, "所有用户都能读"), "注意") << Text(open);
    EXPECT_TRUE(AllOk(open)) << Text(open);
}

TEST_P(TServerCheck, EachFaultIsNamedAndFailsTheCheck)
{
    MakeCertificate("other", 365);
    const QString ended = MakeCertificate("ended", -1);
    struct TCase
    {
        const char* What;
        QString Path;
        QString Text;
    };
    const TCase cases[] = {
        {"a key of another certificate",
         WriteConfig(Config.Database, FCert, FDir.filePath("other.key")), "与证书"},
        {"an expired certificate", WriteConfig(Config.Database, ended, FDir.filePath("ended.key")),
         "（CN=ended）已于"},
        {"a key that is not there", WriteConfig(Config.Database, FCert, FDir.filePath("none.key")),
         "找不到 TLS 文件"},
        {"an unknown key", WriteConfig(Config.Database, FCert, FKey, "pool = 3\n"),
         "没有名为“pool”的设置"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto lines = servercheck::Check(c.Path);
        EXPECT_FALSE(AllOk(lines)) << Text(lines);
        EXPECT_EQ(Mark(lines, c.Text), "异常") << Text(lines);
        EXPECT_EQ(servercheck::Run(c.Path), 1);
    }

    // A run whose engine stopped renewing its lease long ago: counted over every account set,
    // though the server's role sees no run itself.
    Admin().ExecScript(
        "INSERT INTO engines (vc_name, d_start, d_renewed, d_expires, d_lost) VALUES "
        "('gone', '2026-01-01T08:00:00', '2026-01-01T08:00:00', "
        "'2026-01-01T08:00:30', '2026-01-01T08:10:30')");
    Admin().ExecScript("UPDATE runs SET l_zt = 0, vc_engine = 'gone' WHERE l_id IN (SELECT l_id "
                       "FROM runs WHERE l_ztbh = 4 ORDER BY l_id LIMIT 2)");
    const auto stranded = servercheck::Check(ConfigFile());
    EXPECT_EQ(Mark(stranded, "2 个做账仍记为正在执行，但其引擎的租约已过期"), "异常")
        << Text(stranded);
    EXPECT_EQ(Mark(stranded, "（账套 4，"), "异常") << Text(stranded);

    Admin().ExecScript("UPDATE server_accounts SET l_disabled = 1 WHERE vc_kind = 'desktop'");
    const auto nobody = servercheck::Check(ConfigFile());
    EXPECT_EQ(Mark(nobody, "没有可登录服务器的桌面账户"), "异常") << Text(nobody);

    if (Pg()) {
        // The administrator's role cannot act for the users: the policies honour pxlm_server only.
        const auto admin =
            servercheck::Check(WriteConfig(TPgTestDatabase::Get().Admin(Pooled()), FCert, FKey));
        EXPECT_EQ(Mark(admin, "应以 pxlm_server 连接"), "异常") << Text(admin);
    }
}

PXLM_BOTH_BACKENDS(TServerCheck);

} // namespace
