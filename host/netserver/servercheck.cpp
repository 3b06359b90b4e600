/*
 * Inspects a server installation and returns its findings as lines, each with an Ok flag. Check
 * loads and resolves the configuration first, since the other checks take their paths and
 * connection string from it; a failure there is the only line returned. CheckTls and CheckDatabase
 * then run independently, and their lines are appended in that order. CheckDatabase connects,
 * looks at the role on PostgreSQL and at the schema, and reads accounts and runs only if the
 * schema line is Ok. Run prints the lines and gives the exit code.
 */
#include "servercheck.h"

#include "installchecks.h"
#include "pgconnection.h"
#include "serveraccounts.h"
#include "serverconfig.h"
#include "serverstartup.h"
#include "sqliteconnection.h"

#include <QFileInfo>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace servercheck {

using installchecks::TCheckLine;
using installchecks::TCheckLines;

namespace {

using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Gives a null pointer when the file cannot be opened, so callers test it before handing it to a
// PEM reader.
TBio OpenFile(const QString& path)
{
    return TBio(BIO_new_file(QFile::encodeName(path).constData(), "r"), BIO_free);
}

TCheckLines CheckTls(const TServerConfig& config)
{
    TBio certFile = OpenFile(config.TlsCert);
    // PEM_read_bio_X509 takes the first certificate in the file. In a chain file that is the one
    // the key and expiry checks below look at; later ones are not read.
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        certFile ? PEM_read_bio_X509(certFile.get(), nullptr, nullptr, nullptr) : nullptr,
        X509_free);
    // Without a certificate there is nothing to match the key with and no expiry date to read, so
    // the check ends here.
    if (!cert)
        return {{false, QStringLiteral("读不出 TLS 证书 %1：%2")
                            .arg(config.TlsCert,
                                 installchecks::SslErrors(QStringLiteral("不是 PEM 格式")))}};
    TBio keyFile = OpenFile(config.TlsKey);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        keyFile ? PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    TCheckLines lines;
    // A missing or mismatched key does not return: the certificate was read, so its expiry line is
    // still worth having. Each of the three branches adds exactly one line.
    if (!key)
        lines.push_back({false, QStringLiteral("读不出 TLS 私钥 %1：%2")
                                    .arg(config.TlsKey, installchecks::SslErrors(
                                                            QStringLiteral("不是 PEM 格式")))});
    else if (X509_check_private_key(cert.get(), key.get()) != 1)
        lines.push_back({false, QStringLiteral("TLS 私钥 %1 与证书 %2 不相配：服务器无法完成握手")
                                    .arg(config.TlsKey, config.TlsCert)});
    else
        lines.push_back(
            {true,
             QStringLiteral("TLS 证书 %1 与私钥 %2 相配").arg(config.TlsCert, config.TlsKey)});
    // Mode 0644 has the ReadOther bit and adds this line, 0640 does not. Ok stays true, as the key
    // can still be used.
    if (QFileInfo(config.TlsKey).permissions() & QFileDevice::ReadOther)
        lines.push_back({true,
                         QStringLiteral("TLS 私钥 %1 所有用户都能读：请只让服务器的用户能读"
                                        "（chmod 0640，属组 pxlm）")
                             .arg(config.TlsKey),
                         true});
    lines.push_back(installchecks::CertificateExpiryLine(
        QStringLiteral("TLS 证书 %1").arg(config.TlsCert), cert.get()));
    return lines;
}

TCheckLine Accounts(TDbConnection& db)
{
    // GROUP BY gives no row for a kind without enabled accounts, so the counters start at 0. Three
    // enabled desktop accounts and no engine give one row: desktops becomes 3, engines stays 0 and
    // the second message below is chosen.
    auto stmt = db.Prepare("SELECT vc_kind, count(*) FROM server_accounts WHERE l_disabled = 0 "
                           "GROUP BY vc_kind");
    qint64 desktops = 0, engines = 0;
    while (stmt->Step()) {
        if (stmt->ColumnText(0) == serveraccounts::kDesktop)
            desktops = stmt->ColumnInt(1);
        else if (stmt->ColumnText(0) == serveraccounts::kEngine)
            engines = stmt->ColumnInt(1);
    }
    // Desktop accounts are tested first: 0 desktops and 2 engines is a failure, and its message
    // still names the 2 engines.
    if (desktops == 0)
        return {false,
                QStringLiteral("没有可登录服务器的桌面账户：请用 pxlm-server user add 用户代码 "
                               "添加（引擎账户 %1 个）")
                    .arg(engines)};
    if (engines == 0)
        return {
            true,
            QStringLiteral("可登录服务器的桌面账户 %1 个，但没有引擎账户：引擎不能通过服务器报告"
                           "做账（pxlm-server user add 名称 --engine）")
                .arg(desktops),
            true};
    return {
        true,
        QStringLiteral("可登录服务器的账户：桌面 %1 个，引擎 %2 个").arg(desktops).arg(engines)};
}

// The role's part: it must be pxlm_server (the policies honour the user it names for a
// transaction only for that role), in pxlm_desktop and pxlm_engine, with the accounts' tables,
// and nothing that passes row-level security by.
TCheckLines CheckRole(TDbConnection& db)
{
    // The columns are read by position below, so their order matters. session_user is the role
    // that logged in, which SET ROLE does not change, and 'MEMBER' also counts indirect
    // membership.
    auto who = db.Prepare(
        "SELECT session_user, r.rolsuper OR r.rolbypassrls, "
        "pg_has_role(session_user, 'pxlm_desktop', 'MEMBER'), "
        "pg_has_role(session_user, 'pxlm_engine', 'MEMBER'), "
        "has_table_privilege('pxlm.server_accounts', 'SELECT, INSERT, UPDATE, DELETE') AND "
        "has_table_privilege('pxlm.server_sessions', 'SELECT, INSERT, UPDATE, DELETE') "
        "FROM pg_roles r WHERE r.rolname = session_user");
    if (!who->Step())
        return {{false, QStringLiteral("读不出连接所用的角色")}};
    const QString role = who->ColumnText(0);
    TCheckLines lines;
    // For another role the remaining columns would describe the wrong account, so this line is
    // returned alone.
    if (role != QLatin1String("pxlm_server"))
        return {{false, QStringLiteral("服务器以角色 %1 连接数据库，应以 pxlm_server 连接：只有它能"
                                       "代用户办事，别的角色看到的是它自己的数据（database 设置中"
                                       "写 user=pxlm_server）")
                            .arg(role)}};
    if (who->ColumnInt(1) != 0)
        lines.push_back(
            {false, QStringLiteral("角色 pxlm_server 是超级用户或可绕过行级安全："
                                   "每个用户都会看到所有账套。请管理员改为普通角色"
                                   "（ALTER ROLE pxlm_server NOSUPERUSER NOBYPASSRLS）")});
    QStringList missing;
    if (who->ColumnInt(2) == 0)
        missing << QStringLiteral("pxlm_desktop 的成员");
    if (who->ColumnInt(3) == 0)
        missing << QStringLiteral("pxlm_engine 的成员");
    if (who->ColumnInt(4) == 0)
        missing << QStringLiteral("表 server_accounts、server_sessions 的读写权");
    if (missing.isEmpty())
        lines.push_back(
            {true, QStringLiteral("角色 pxlm_server 是 pxlm_desktop 和 pxlm_engine 的成员，"
                                  "能读写账户和登录表")});
    else
        lines.push_back({false, QStringLiteral("角色 pxlm_server 缺少：%1。请管理员运行 pxlm-host "
                                               "pg-setup")
                                    .arg(missing.join(QStringLiteral("、")))});
    return lines;
}

TCheckLines CheckDatabase(const TServerConfig& config)
{
    // Declared outside both try blocks: the first opens the connection and gives up on an error,
    // the second uses it and keeps the lines gathered so far.
    std::unique_ptr<TDbConnection> db;
    TCheckLines lines;
    const bool pg = serverstartup::IsPostgres(config.Database);
    try {
        if (pg) {
            db = std::make_unique<TPgConnection>(config.Database);
            auto v = db->Prepare("SELECT current_setting('server_version'), current_database()");
            v->Step();
            lines.push_back({true, QStringLiteral("已连接 PostgreSQL %1，数据库 %2（%3）")
                                       .arg(v->ColumnText(0), v->ColumnText(1),
                                            serverstartup::Shown(config.Database))});
        } else {
            if (!QFileInfo::exists(config.Database))
                return {{false, QStringLiteral("数据库文件 %1 不存在").arg(config.Database)}};
            db = std::make_unique<TSqliteConnection>(config.Database, false);
            lines.push_back({true, QStringLiteral("数据库为 SQLite 文件 %1（只宜试用：多个实例不能"
                                                  "共用它）")
                                       .arg(config.Database)});
        }
    } catch (const TDbError& e) {
        return {{false, QStringLiteral("连不上数据库：%1").arg(e.Message())}};
    }
    try {
        if (pg)
            for (TCheckLine& line : CheckRole(*db))
                lines.push_back(std::move(line));
        const TCheckLine schema = installchecks::SchemaLine(*db);
        lines.push_back(schema);
        // The account and run queries need the tables of the expected schema; on a mismatch their
        // errors would only distract from the cause.
        if (schema.Ok) {
            lines.push_back(Accounts(*db));
            lines.push_back(installchecks::StrandedRunsLine(*db, pg));
        }
    } catch (const TDbError& e) {
        // If, say, Accounts throws, the connection and schema lines are already in the list and
        // the error follows them.
        lines.push_back({false, e.Message()});
    }
    return lines;
}

} // namespace

TCheckLines Check(const QString& configPath)
{
    TServerConfig config;
    QString error;
    if (!config.Load(configPath, &error) || !config.Resolve(&error))
        return {{false, error}};
    TCheckLines lines{
        {true, QStringLiteral("配置文件 %1 无误（listen = %2）").arg(configPath, config.Listen)}};
    for (TCheckLine& line : CheckTls(config))
        lines.push_back(std::move(line));
    for (TCheckLine& line : CheckDatabase(config))
        lines.push_back(std::move(line));
    return lines;
}

int Run(const QString& configPath)
{
    return installchecks::PrintLines(Check(configPath)) ? 0 : 1;
}

} // namespace servercheck
