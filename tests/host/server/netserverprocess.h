#pragma once
// A pxlm-server of the test's own on a database the test names (an SQLite file, or a PostgreSQL
// connection string of the server's role), over TLS with the throwaway certificate that
// scripts/with-pg.sh makes, with logins for the demo users 1..3 and the engine e1 that all take
// one password (PXLM_SERVER_PASSWORD). It takes a free port and is killed at its end.
#include "serverclient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

class TNetServerProcess
{
public:
    static QString Program() { return qEnvironmentVariable("PXLM_SERVER_PROGRAM"); }
    static QString Ca() { return qEnvironmentVariable("PXLM_SERVER_CA"); }
    static QString Password() { return qEnvironmentVariable("PXLM_SERVER_PASSWORD"); }
    // Whether this run can start servers (with-pg.sh found pxlm-server).
    static bool Available()
    {
        return !Program().isEmpty() && !Ca().isEmpty() && !Password().isEmpty();
    }
    static constexpr const char* kUnavailable =
        "PXLM_SERVER_PROGRAM is not set: no pxlm-server for this run, network cases skipped "
        "(run the tests through scripts/with-pg.sh with pxlm-server built)";

    TNetServerProcess() = default;
    ~TNetServerProcess() { Kill(); }
    TNetServerProcess(const TNetServerProcess&) = delete;
    TNetServerProcess& operator=(const TNetServerProcess&) = delete;

    // Writes the configuration, gives the logins their password and starts the server; false
    // with *error. The certificate and key are the script's unless given.
    bool Start(const QString& database, QString* error, const QString& cert = {},
               const QString& key = {})
    {
        FConfig = FDir.filePath(QStringLiteral("server.conf"));
        QFile file(FConfig);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(FConfig);
            return false;
        }
        file.write(
            QStringLiteral("listen = 127.0.0.1:0\ndatabase = %1\ntls_cert = %2\n"
                           "tls_key = %3\nhash_mem_kib = 8192\nhash_ops = 1\n"
                           "login_delay_ms = 10\npool_size = 4\nthreads = 2\npoll_seconds = 1\n"
                           "log_file = %4\n")
                .arg(database, cert.isEmpty() ? qEnvironmentVariable("PXLM_SERVER_CERT") : cert,
                     key.isEmpty() ? qEnvironmentVariable("PXLM_SERVER_KEY") : key,
                     FDir.filePath(QStringLiteral("requests.log")))
                .toUtf8());
        file.close();
        for (const QStringList& account :
             {QStringList{"1"}, QStringList{"2"}, QStringList{"3"}, QStringList{"e1", "--engine"}})
            if (!Account(QStringLiteral("add"), account, error) &&
                !Account(QStringLiteral("passwd"), account, error))
                return false;
        return Launch(error);
    }
    // Starts the server again on the same configuration and port (after Kill).
    bool Restart(QString* error) { return Launch(error, FPort); }
    // Kills it at once, as a crash or kill -9 would.
    void Kill()
    {
        if (FProcess && FProcess->state() != QProcess::NotRunning) {
            ::kill(pid_t(FProcess->processId()), SIGKILL);
            FProcess->waitForFinished(10000);
        }
        FProcess.reset();
    }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1").arg(FPort); }
    // Its log of requests, a line each once answered (kept across restarts).
    QString RequestLog() const { return FDir.filePath(QStringLiteral("requests.log")); }
    int Port() const { return FPort; }
    QString Config() const { return FConfig; }

    // Options of a client that logs in to this server (more URLs may be put before or after).
    TServerClientOptions ClientOptions(const QString& userCode, bool engine = false) const
    {
        TServerClientOptions o;
        o.Urls = {Url()};
        o.CaFile = Ca();
        o.UserCode = userCode;
        o.Engine = engine;
        return o;
    }
    static TPasswordSource TestPassword()
    {
        return [](const QString&, QString& password, QString&) {
            password = Password();
            return true;
        };
    }

private:
    bool Account(const QString& verb, const QStringList& account, QString* error)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PXLM_PASSWORD"), Password());
        p.setProcessEnvironment(env);
        p.start(Program(), QStringList{"--config", FConfig, "user", verb} + account);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            *error = QStringLiteral("pxlm-server user %1 %2: exit %3 %4 %5")
                         .arg(verb, account.join(u' '))
                         .arg(p.exitCode())
                         .arg(QString::fromUtf8(p.readAllStandardError()), p.errorString());
            return false;
        }
        return true;
    }
    bool Launch(QString* error, int port = 0)
    {
        if (port) {
            QFile file(FConfig);
            file.open(QIODevice::ReadOnly);
            QByteArray text = file.readAll();
            file.close();
            text.replace("listen = 127.0.0.1:0\n",
                         "listen = 127.0.0.1:" + QByteArray::number(port) + '\n');
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(text);
        }
        // Its error output goes to a file that nobody needs to drain.
        const QString said = FDir.filePath(QStringLiteral("stderr.log"));
        QFile::remove(said);
        FProcess = std::make_unique<QProcess>();
        FProcess->setStandardErrorFile(said);
        FProcess->setStandardOutputFile(QProcess::nullDevice());
        FProcess->start(Program(), QStringList{"--config", FConfig});
        static const QRegularExpression listening(QStringLiteral("\\(port (\\d+)\\)"));
        QString text;
        for (int i = 0; i < 300; ++i) {
            if (FProcess->waitForFinished(50))
                break;
            QFile log(said);
            if (log.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(log.readAll());
            const auto m = listening.match(text);
            if (m.hasMatch()) {
                FPort = m.captured(1).toInt();
                return true;
            }
        }
        *error = QStringLiteral("pxlm-server did not start: %1").arg(text);
        return false;
    }

    QTemporaryDir FDir;
    QString FConfig;
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
};
