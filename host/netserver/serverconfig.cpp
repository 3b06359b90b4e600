/*
 * Turns a text file into settings and prints settings back, driven by two tables that map key
 * names to members of TServerConfig. Load overwrites the built-in defaults with the file's values.
 * Resolve has to follow it, as it replaces zeros with numbers that depend on the machine and
 * checks what Load does not, such as required paths. Describe and KeysHelp walk the same tables,
 * so a new row there is parsed, shown and listed without further code.
 */
#include "serverconfig.h"

#include "pgconnection.h"

#include <QFile>
#include <QTextStream>
#include <QThread>
#include <functional>
#include <map>

namespace {

struct TIntKey
{
    int TServerConfig::*Field;
    int Min, Max;
};

// Built once, on the first call; both limits are inclusive. For threads, pool_size and
// hash_threads a 0 is later replaced by Resolve, but for login_delay_ms it is an ordinary value
// and stays 0.
const std::map<QString, TIntKey>& IntKeys()
{
    static const std::map<QString, TIntKey> keys{
        {"threads", {&TServerConfig::Threads, 0, 256}},
        {"pool_size", {&TServerConfig::PoolSize, 0, 512}},
        {"max_waiting", {&TServerConfig::MaxWaiting, 1, 1000000}},
        {"pool_wait_ms", {&TServerConfig::PoolWaitMs, 1, 600000}},
        {"max_connections", {&TServerConfig::MaxConnections, 1, 1000000}},
        {"max_connections_per_address", {&TServerConfig::MaxConnectionsPerAddress, 1, 1000000}},
        {"header_timeout_s", {&TServerConfig::HeaderTimeoutS, 1, 3600}},
        {"body_timeout_s", {&TServerConfig::BodyTimeoutS, 1, 3600}},
        {"idle_timeout_s", {&TServerConfig::IdleTimeoutS, 1, 86400}},
        {"write_timeout_s", {&TServerConfig::WriteTimeoutS, 1, 3600}},
        {"max_body_bytes", {&TServerConfig::MaxBodyBytes, 1024, 64 * 1024 * 1024}},
        {"token_hours", {&TServerConfig::TokenHours, 1, 24 * 31}},
        {"scope_seconds", {&TServerConfig::ScopeSeconds, 1, 600}},
        {"scope_idle_seconds", {&TServerConfig::ScopeIdleSeconds, 1, 600}},
        {"login_delay_ms", {&TServerConfig::LoginDelayMs, 0, 60000}},
        {"user_failures", {&TServerConfig::UserFailures, 1, 1000}},
        {"address_failures", {&TServerConfig::AddressFailures, 1, 100000}},
        {"lockout_seconds", {&TServerConfig::LockoutSeconds, 1, 86400}},
        {"hash_ops", {&TServerConfig::HashOps, 1, 20}},
        {"hash_mem_kib", {&TServerConfig::HashMemKib, 8, 4 * 1024 * 1024}},
        {"hash_threads", {&TServerConfig::HashThreads, 0, 256}},
        {"engine_sweep_seconds", {&TServerConfig::EngineSweepSeconds, 1, 3600}},
        {"poll_seconds", {&TServerConfig::PollSeconds, 1, 60}},
        {"events_timed_s", {&TServerConfig::EventsTimedS, 1, 600}},
        {"events_sessions_s", {&TServerConfig::EventsSessionsS, 1, 600}},
        {"events_keepalive_s", {&TServerConfig::EventsKeepAliveS, 1, 3600}},
    };
    return keys;
}

const std::map<QString, QString TServerConfig::*>& TextKeys()
{
    static const std::map<QString, QString TServerConfig::*> keys{
        {"listen", &TServerConfig::Listen},    {"database", &TServerConfig::Database},
        {"tls_cert", &TServerConfig::TlsCert}, {"tls_key", &TServerConfig::TlsKey},
        {"log_file", &TServerConfig::LogFile},
    };
    return keys;
}

} // namespace

// Stops at the first bad line. Values from earlier lines have been stored by then, so after false
// the object is half filled. A key given twice keeps its last value.
bool TServerConfig::Load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("不能打开配置文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        ++lineNo;
        QString line = in.readLine();
        // The cut is made wherever the first '#' stands, with no quoting, so a value cannot
        // contain one.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Only the first '=' splits the line, so a value may hold more of them: "database =
        // host=db user=pxlm_server" gives the key "database" and the value "host=db
        // user=pxlm_server". An index of 0 is a line without a key.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            *error = QStringLiteral("%1 第 %2 行不是“键 = 值”").arg(path).arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (auto t = TextKeys().find(key); t != TextKeys().end()) {
            this->*(t->second) = value;
            continue;
        }
        auto i = IntKeys().find(key);
        if (i == IntKeys().end()) {
            *error = QStringLiteral("%1 第 %2 行：没有名为“%3”的设置")
                         .arg(path)
                         .arg(lineNo)
                         .arg(key.left(60));
            return false;
        }
        bool ok = false;
        // toInt also clears ok for empty text and for numbers too large for an int, so these get
        // the range message too.
        const int n = value.toInt(&ok);
        if (!ok || n < i->second.Min || n > i->second.Max) {
            *error = QStringLiteral("%1 第 %2 行：%3 须是 %4 到 %5 之间的整数")
                         .arg(path)
                         .arg(lineNo)
                         .arg(key)
                         .arg(i->second.Min)
                         .arg(i->second.Max);
            return false;
        }
        this->*(i->second.Field) = n;
    }
    return true;
}

bool TServerConfig::Resolve(QString* error)
{
    // Keeps the derived numbers at 1 or more whatever Qt reports. With 8 cores PoolSize becomes
    // 16; with 24 it would be 48 and is held at 32. Nonzero numbers from the file are left alone.
    const int cores = std::max(1, QThread::idealThreadCount());
    if (Threads == 0)
        Threads = cores;
    if (PoolSize == 0)
        PoolSize = std::min(32, 2 * cores);
    if (HashThreads == 0)
        HashThreads = cores;
    if (Database.isEmpty()) {
        *error = QStringLiteral("配置中缺少 database（PostgreSQL 连接串或 SQLite 文件）");
        return false;
    }
    if (TlsCert.isEmpty() || TlsKey.isEmpty()) {
        *error = QStringLiteral("配置中缺少 tls_cert 或 tls_key（服务器只以 TLS 提供服务）");
        return false;
    }
    // Tests existence only, not what the files hold.
    for (const QString& f : {TlsCert, TlsKey})
        if (!QFile::exists(f)) {
            *error = QStringLiteral("找不到 TLS 文件 %1").arg(f);
            return false;
        }
    // Splitting at the last colon leaves IPv6 addresses whole: "[::]:8443" gives port 8443. In
    // ":8443" the colon is at 0, so it is refused. The address part is not checked here.
    const int colon = Listen.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon > 0 ? Listen.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port < 0 || port > 65535) {
        *error = QStringLiteral("listen 须是“地址:端口”，不能是“%1”").arg(Listen.left(80));
        return false;
    }
    return true;
}

QStringList TServerConfig::Describe() const
{
    QStringList out;
    for (const auto& [key, field] : TextKeys()) {
        const QString value = this->*field;
        // A connection string may hold a password and is redacted; an SQLite path is shown as it
        // is.
        out << key + QStringLiteral(" = ") +
                   (key == QLatin1String("database") && TPgConnection::IsConninfo(value)
                        ? TPgConnection::Redacted(value)
                        : value);
    }
    for (const auto& [key, spec] : IntKeys())
        out << key + QStringLiteral(" = ") + QString::number(this->*(spec.Field));
    return out;
}

QStringList TServerConfig::KeysHelp()
{
    // A fresh object holds the defaults as they are before Resolve, so threads is listed as
    // "threads 0 (0..256)".
    const TServerConfig defaults;
    QStringList out;
    for (const auto& [key, field] : TextKeys()) {
        const QString value = defaults.*field;
        out << key + (value.isEmpty() ? QString() : QStringLiteral(" ") + value);
    }
    for (const auto& [key, spec] : IntKeys())
        out << QStringLiteral("%1 %2 (%3..%4)")
                   .arg(key)
                   .arg(defaults.*(spec.Field))
                   .arg(spec.Min)
                   .arg(spec.Max);
    return out;
}
