// The ini reader over any file content, and a write into it: the written value reads back, the
// values of another section stay as they were, and a second write of the same value changes
// nothing.
#include "fuzzsupport.h"
#include "qmini.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace {
QString g_file;

void Put(const uint8_t* data, size_t size)
{
    QFile f(g_file);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

QByteArray Content()
{
    QFile f(g_file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    return f.readAll();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/pxlm-fuzz-XXXXXX"));
    g_file = dir.filePath(QStringLiteral("fuzz.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Put(data, size);
    QString s;
    int i = 0;
    bool b = false;
    (void)ReadIniValue(g_file, QStringLiteral("PXLM"), QStringLiteral("SelectOption"), i);
    (void)ReadIniValue(g_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), b);
    (void)ReadIniValue(g_file, QStringLiteral("UserGroup"), QStringLiteral("分类1"), s);
    QString other;
    const bool hadOther =
        ReadIniValue(g_file, QStringLiteral("Other"), QStringLiteral("Kept"), other);

    const QByteArray before(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(before));
    const bool utf8 = !decoder.hasError();
    // A value with what needs care in a value: blanks at its ends, quotes, '=' and ';'.
    const QString value = QStringLiteral(" \"a=b; #c\" ");
    if (!WriteIniValue(g_file, QStringLiteral("PXLM"), QStringLiteral("Fuzz"), value)) {
        FUZZ_CHECK(!utf8);
        FUZZ_CHECK(Content() == before);
        return 0;
    }
    QString back;
    FUZZ_CHECK(ReadIniValue(g_file, QStringLiteral("pxlm"), QStringLiteral("FUZZ"), back));
    FUZZ_CHECK(back == value);
    QString otherAfter;
    FUZZ_CHECK(ReadIniValue(g_file, QStringLiteral("Other"), QStringLiteral("Kept"), otherAfter) ==
               hadOther);
    FUZZ_CHECK(otherAfter == other);

    // The first write may settle the line ends of a file that mixes them; from then on the same
    // write gives the same file.
    FUZZ_CHECK(WriteIniValue(g_file, QStringLiteral("PXLM"), QStringLiteral("Fuzz"), value));
    const QByteArray once = Content();
    FUZZ_CHECK(WriteIniValue(g_file, QStringLiteral("PXLM"), QStringLiteral("Fuzz"), value));
    FUZZ_CHECK(Content() == once);
    return 0;
}
