#pragma once
// What the crash and full-disk trials share: the helper's payloads (so that a test can tell a
// whole value from a torn one), the programs beside the test and small file helpers.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace reliability {

// The ini value of generation `gen`: its number, then a run of one letter long enough to take
// more than one page, then the number again. Anything torn or mixed fails PayloadGeneration.
inline QString IniPayload(int gen, int length = 64 * 1024)
{
    return QStringLiteral("g%1:").arg(gen) + QString(length + gen % 97, QChar(u'a' + gen % 26)) +
           QStringLiteral(":%1").arg(gen);
}

// The generation of a whole payload, or -1.
inline int PayloadGeneration(const QString& value, int length = 64 * 1024)
{
    const qsizetype colon = value.indexOf(u':');
    if (!value.startsWith(u'g') || colon < 0)
        return -1;
    bool ok = false;
    const int gen = value.mid(1, colon - 1).toInt(&ok);
    return ok && gen >= 0 && value == IniPayload(gen, length) ? gen : -1;
}

// The stored id list of generation `gen`: 400 ids in a row, one store call.
inline QString StorePayload(int gen)
{
    QStringList ids;
    for (int i = 1; i <= 400; ++i)
        ids << QString::number(qint64(gen) * 1000 + i);
    return ids.join(u',');
}

inline int StoreGeneration(const QString& value)
{
    const qsizetype comma = value.indexOf(u',');
    bool ok = false;
    const qint64 first = value.left(comma).toLongLong(&ok);
    if (!ok || first % 1000 != 1)
        return -1;
    const int gen = int(first / 1000);
    return value == StorePayload(gen) ? gen : -1;
}

inline QString Program(const char* name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
}

// pxlm-host run to its end (two minutes at most) with standard input closed.
struct THostRun
{
    int Exit = -1; // -1: it crashed or did not end
    QByteArray Out;
    QString Err;
};
inline THostRun Host(const QStringList& args)
{
    QProcess p;
    p.start(Program("pxlm-host"), args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A whole .xlsx (a zip archive): the local header at the start and the end record, without a
// comment, as the last 22 bytes. A torn file has no end record.
inline bool IsWholeWorkbook(const QByteArray& data)
{
    return data.size() > 22 && data.startsWith("PK\x03\x04") &&
           data.mid(data.size() - 22, 4) == QByteArray("PK\x05\x06");
}

} // namespace reliability
