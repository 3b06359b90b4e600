#include "qmini.h"
#include "qmrepactionoutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <cerrno>
#include <optional>

namespace {

QMutex g_iniMutex; // one read-modify-write at a time within the process
// Why this thread's last write failed, for IniWriteFailedMessage.
thread_local QString t_lastWriteError;

bool writeFailed(const QString& why)
{
    t_lastWriteError = why;
    return false;
}

// A failed write of the file itself: a full disk or a size limit said so in plain words.
bool fileWriteFailed(const QString& file, int err, const QString& detail)
{
    return writeFailed(QStringLiteral("设置无法写入 %1：%2")
                           .arg(QDir::toNativeSeparators(file), WriteFailureCause(err, detail)));
}
QString g_iniFilename;
QString g_hostExeIniFilename;

// Keys and sections compare with ASCII letters folded only, so that Chinese names stay exact.
QString fold(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

bool sameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && fold(a) == fold(b);
}

bool isComment(QStringView trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// "[name]" -> name.
std::optional<QString> sectionName(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t.size() < 2 || t.front() != u'[')
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed().toString();
}

// A parsed file: its lines as they were, plus how to write them back.
struct IniText
{
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool bom = false;
    // Not UTF-8 (a file saved in a legacy code page, say): read with replacement characters,
    // but never written back, which would replace the user's other text with them.
    bool lossy = false;
};

bool loadIni(const QString& file, IniText& ini, bool& exists)
{
    QFile f(file);
    exists = f.exists();
    if (!exists)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) {
        ini.bom = true;
        data.remove(0, 3);
    }
    if (data.contains("\r\n"))
        ini.eol = QStringLiteral("\r\n");
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(data);
    ini.lossy = decoder.hasError();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ini.lines = text.split(u'\n');
    if (!ini.lines.isEmpty() && ini.lines.constLast().isEmpty())
        ini.lines.removeLast(); // the final line break
    return true;
}

// Line ranges of the first section called `section`: [first, end) holds its body.
bool findSection(const IniText& ini, const QString& section, int& first, int& end)
{
    for (int i = 0; i < ini.lines.size(); ++i) {
        const std::optional<QString> name = sectionName(ini.lines[i]);
        if (!name || !sameName(*name, section))
            continue;
        first = i + 1;
        end = first;
        while (end < ini.lines.size() && !sectionName(ini.lines[end]))
            ++end;
        return true;
    }
    return false;
}

// The line of `key` within [first, end), -1 when absent; `value` gets the raw value.
int findKey(const IniText& ini, int first, int end, const QString& key, QString* value)
{
    for (int i = first; i < end; ++i) {
        const QString& line = ini.lines[i];
        const QStringView t = QStringView(line).trimmed();
        if (t.isEmpty() || isComment(t))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (!sameName(QStringView(line).left(eq).trimmed(), key))
            continue;
        if (value) {
            QString v = QStringView(line).mid(eq + 1).trimmed().toString();
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            *value = v;
        }
        return i;
    }
    return -1;
}

bool readRaw(const QString& file, const QString& section, const QString& key, QString& value)
{
    QMutexLocker lock(&g_iniMutex);
    IniText ini;
    bool exists = false;
    if (!loadIni(file, ini, exists) || !exists)
        return false;
    int first = 0, end = 0;
    if (!findSection(ini, section, first, end))
        return false;
    QString v;
    if (findKey(ini, first, end, key, &v) < 0)
        return false;
    value = v;
    return true;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

// A value that would not read back as written is put in quotes.
QString encodeValue(const QString& value)
{
    const bool needsQuotes = value != value.trimmed() ||
                             (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'));
    return needsQuotes ? u'"' + value + u'"' : value;
}

bool writeRaw(const QString& file, const QString& section, const QString& key, const QString& value)
{
    const QString k = key.trimmed();
    const QString s = section.trimmed();
    if (file.isEmpty() || k.isEmpty() || k != key || s != section || hasLineBreak(k) ||
        hasLineBreak(s) || hasLineBreak(value) || k.contains(u'=') || k.startsWith(u'[') ||
        isComment(k) || s.contains(u']'))
        return writeFailed(QStringLiteral("设置项 [%1] %2 不能写成 ini 文件的一行").arg(s, k));

    QMutexLocker lock(&g_iniMutex);
    IniText ini;
    bool exists = false;
    if (!loadIni(file, ini, exists))
        return writeFailed(
            QStringLiteral("设置文件 %1 无法读取").arg(QDir::toNativeSeparators(file)));
    if (ini.lossy)
        return writeFailed(QStringLiteral("设置文件 %1 不是 UTF-8 文本，为免改坏其中的内容不予改写")
                               .arg(QDir::toNativeSeparators(file)));

    const QString line = k + u'=' + encodeValue(value);
    int first = 0, end = 0;
    if (findSection(ini, s, first, end)) {
        const int at = findKey(ini, first, end, k, nullptr);
        if (at >= 0) {
            // The key keeps its spelling in the file; only the value changes.
            const QString& old = ini.lines[at];
            ini.lines[at] = old.left(old.indexOf(u'=')).trimmed() + u'=' + encodeValue(value);
        } else {
            // After the section's last value, before the blank lines that separate it.
            int insertAt = end;
            while (insertAt > first && QStringView(ini.lines[insertAt - 1]).trimmed().isEmpty())
                --insertAt;
            ini.lines.insert(insertAt, line);
        }
    } else {
        if (!ini.lines.isEmpty() && !QStringView(ini.lines.constLast()).trimmed().isEmpty())
            ini.lines.append(QString());
        ini.lines.append(u'[' + s + u']');
        ini.lines.append(line);
    }

    const QFileInfo info(file);
    errno = 0;
    if (!QDir().mkpath(info.absolutePath()))
        return fileWriteFailed(file, errno, QStringLiteral("文件夹无法创建"));
    QSaveFile out(file);
    // Unbuffered, so that a short write (disk full, size limit) shows here and not inside a
    // flush that would hide it.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fileWriteFailed(file, errno, out.errorString());
    QByteArray data;
    if (ini.bom)
        data += "\xEF\xBB\xBF";
    for (const QString& l : std::as_const(ini.lines)) {
        data += l.toUtf8();
        data += ini.eol.toLatin1();
    }
    errno = 0;
    if (out.write(data) != data.size()) {
        const int err = errno;
        const QString detail = out.errorString();
        out.cancelWriting();
        return fileWriteFailed(file, err, detail);
    }
    errno = 0;
    if (!out.commit()) // flushes to disk, then renames over the old file
        return fileWriteFailed(file, errno, out.errorString());
    t_lastWriteError.clear();
    return true;
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pxlm");
}

} // namespace

bool ReadIniValue(const QString& file, const QString& section, const QString& key, QString& value)
{
    return readRaw(file, section, key, value);
}

bool ReadIniValue(const QString& file, const QString& section, const QString& key, int& value)
{
    QString raw;
    if (!readRaw(file, section, key, raw))
        return false;
    bool ok = false;
    const int v = raw.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool ReadIniValue(const QString& file, const QString& section, const QString& key, bool& value)
{
    QString raw;
    if (!readRaw(file, section, key, raw))
        return false;
    const QString t = fold(raw.trimmed());
    if (t == u"1" || t == u"true") {
        value = true;
        return true;
    }
    if (t == u"0" || t == u"false") {
        value = false;
        return true;
    }
    return false;
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value)
{
    return writeRaw(file, section, key, value);
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key, int value)
{
    return writeRaw(file, section, key, QString::number(value));
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key, bool value)
{
    return writeRaw(file, section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString IniWriteFailedMessage()
{
    return t_lastWriteError;
}

QString IniFilename()
{
    QMutexLocker lock(&g_iniMutex);
    if (!g_iniFilename.isEmpty())
        return g_iniFilename;
    return configFolder() + QStringLiteral("/pxlm-host.ini");
}

void SetIniFilename(const QString& file)
{
    QMutexLocker lock(&g_iniMutex);
    g_iniFilename = file;
}

QString HostExeIniFilename()
{
    {
        QMutexLocker lock(&g_iniMutex);
        if (!g_hostExeIniFilename.isEmpty())
            return g_hostExeIniFilename;
    }
    QString program;
    if (QCoreApplication::instance())
        program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        program = QStringLiteral("pxlm-host");
    return configFolder() + u'/' + program + QStringLiteral(".ini");
}

void SetHostExeIniFilename(const QString& file)
{
    QMutexLocker lock(&g_iniMutex);
    g_hostExeIniFilename = file;
}
