// Every service of the server with any parameter text, on a real SQLite database with demo data:
// the first byte picks the service, the rest is the parameter string. A call answers a readable
// document or refuses with a message; it never throws, crashes or answers garbage.
#include "demodata.h"
#include "fuzzsupport.h"
#include "pxlmserver.h"
#include "qmxml.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <array>

namespace {

const std::array<const char*, 13> kServices{
    "PXLM_list",         "Get_PXLM_Ztz",      "Account_List_Valuate", "UserDefaultGet",
    "UserDefaultSetPub", "UserDefaultSetEx",  "UserDefaultDel",       "CheckUserDefaultGet",
    "Host_Dictionary",   "Host_DatabaseDate", "Host_ModuleInfo",      "Host_UserAccounts",
    "No_Such_Service"};

QTemporaryDir* g_dir = nullptr;
TPxlmServer* g_server = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The database lives in memory-backed storage when there is some: fuzzing writes a lot.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_dir = new QTemporaryDir(base + QStringLiteral("/pxlm-fuzz-XXXXXX"));
    g_server = TPxlmServer::OpenSqlite(g_dir->filePath(QStringLiteral("fuzz.sqlite"))).release();
    TDemoOptions options;
    options.Today = QDate(2026, 6, 30);
    options.Days = 5;
    options.RunCount = 200;
    demodata::Seed(g_server->Db(), options);
    QString message;
    if (!g_server->LogIn(QStringLiteral("1"), message)) {
        std::fprintf(stderr, "log-in failed: %s\n", qPrintable(message));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString service = QString::fromLatin1(kServices[data[0] % kServices.size()]);
    const QString params = FuzzText(data + 1, size - 1);
    QByteArray result;
    QString message;
    const int rc = g_server->Call(service, params, result, message);
    if (rc < 0) {
        FUZZ_CHECK(!message.isEmpty());
        return 0;
    }
    std::shared_ptr<TRecordset> rs;
    QString error;
    if (!XmlToRecordSet(result, rs, &error)) {
        std::fprintf(stderr, "unreadable answer of %s: %s\n", qPrintable(service),
                     qPrintable(error));
        std::abort();
    }
    return 0;
}
