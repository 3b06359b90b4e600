// The writing process of the crash and full-disk trials.
//   reliability_writer ini FILE FIRSTGEN      writes generation after generation of an ini value
//   reliability_writer store DB FIRSTGEN      the same through the settings store (SQLite)
//   reliability_writer ini-once FILE GEN LENGTH [FSIZE]
//                                             one write of a value of LENGTH characters; with
//                                             FSIZE the process may write no file larger than
//                                             that (a full disk where no small file system can
//                                             be mounted)
// The loops print "ready" once the first write is done and then go on until they are killed.
// ini-once exits 0 when the write succeeded and 1 with the ini routine's message for the user on
// standard error otherwise.
#include "pxlmserver.h"
#include "qmini.h"
#include "reliabilityfixture.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

void Ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

int LoopIni(const QString& file, int gen)
{
    for (bool first = true;; first = false, ++gen) {
        if (!WriteIniValue(file, QStringLiteral("PXLM"), QStringLiteral("Payload"),
                           reliability::IniPayload(gen))) {
            std::fprintf(stderr, "ini write %d failed\n", gen);
            return 1;
        }
        if (first)
            Ready();
    }
}

int LoopStore(const QString& db, int gen)
{
    auto server = TPxlmServer::OpenSqlite(db);
    QString message;
    if (!server->LogIn(QStringLiteral("1"), message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    for (bool first = true;; first = false, ++gen) {
        QByteArray answer;
        const QString params =
            QStringLiteral("<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"%1\"/>")
                .arg(reliability::StorePayload(gen));
        if (server->Call(QStringLiteral("UserDefaultSetPub"), params, answer, message) < 0) {
            std::fprintf(stderr, "store write %d failed: %s\n", gen, qPrintable(message));
            return 1;
        }
        if (first)
            Ready();
    }
}

int IniOnce(const QString& file, int gen, int length, qint64 fsize)
{
    if (fsize > 0) {
        // Past the limit a write fails with EFBIG instead of the signal ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(fsize), rlim_t(fsize)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    if (!WriteIniValue(file, QStringLiteral("PXLM"), QStringLiteral("Payload"),
                       reliability::IniPayload(gen, length))) {
        std::fprintf(stderr, "%s\n", qPrintable(IniWriteFailedMessage()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("ini") && args.size() == 4)
        return LoopIni(args[2], args[3].toInt());
    if (mode == QLatin1String("store") && args.size() == 4)
        return LoopStore(args[2], args[3].toInt());
    if (mode == QLatin1String("ini-once") && (args.size() == 5 || args.size() == 6))
        return IniOnce(args[2], args[3].toInt(), args[4].toInt(),
                       args.size() == 6 ? args[5].toLongLong() : 0);
    std::fputs("usage: reliability_writer ini|store FILE FIRSTGEN | ini-once FILE GEN LENGTH "
               "[FSIZE]\n",
               stderr);
    return 2;
}
