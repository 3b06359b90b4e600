/*
 * Builds the requests of the settings store, sends them, and turns the answers into values and
 * lists. A read goes from ReadSetting or ReadMembers through ReadValue and ReadStoredValue to
 * StoreCall, which parses the answer into rows; ReadValue then adds the ini fallback. Failures
 * travel back in the result's Ok and Message. ReadSetting shows them itself, while the other reads
 * leave that to the caller.
 */
#include "userdefaultstore.h"

#include "qmini.h"
#include "qmmsgbox.h"
#include "qmservice.h"
#include "qmxml.h"
#include "recordset.h"

#include <QSet>

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to this source.
const QString kReadFailureCaption = QStringLiteral("获取默认设置账套");

namespace {

const QString kValueField = QStringLiteral("vc_value");

// Covers the space and all control characters below it. Wider blanks such as the ideographic space
// count as text and stay part of a caption.
bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString XmlAttrValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    // One pass over the input, so the ampersands that the escapes bring in are not escaped again.
    // Single quotes pass unchanged, because the requests put attribute values in double quotes.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1StringView("&amp;");
            break;
        case '<':
            out += QLatin1StringView("&lt;");
            break;
        case '>':
            out += QLatin1StringView("&gt;");
            break;
        case '"':
            out += QLatin1StringView("&quot;");
            break;
        case '\t':
            out += QLatin1StringView("&#9;");
            break;
        case '\n':
            out += QLatin1StringView("&#10;");
            break;
        case '\r':
            out += QLatin1StringView("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString UserDefaultGetParams(const QString& module, const QString& key)
{
    // Both values go into one arg call, which substitutes them together. With chained calls, a
    // "%2" inside the module text would be taken for a placeholder.
    return QStringLiteral("<Param module=\"%1\" key=\"%2\"/>")
        .arg(XmlAttrValue(module), XmlAttrValue(key));
}

QString UserDefaultSetPubParams(const QString& module, const QString& key, const QString& value)
{
    return QStringLiteral("<Param module=\"%1\" key=\"%2\" value=\"%3\"/>")
        .arg(XmlAttrValue(module), XmlAttrValue(key), XmlAttrValue(value));
}

QString UserDefaultSetPubParams(const QString& module, const QString& key, const QString& value,
                                const QString& id)
{
    return QStringLiteral("<Param module=\"%1\" key=\"%2\" value=\"%3\" id=\"%4\"/>")
        .arg(XmlAttrValue(module), XmlAttrValue(key), XmlAttrValue(value), XmlAttrValue(id));
}

QString UserDefaultSetExParams(const QString& module, const QString& key, const QString& value,
                               const QString& id)
{
    // The same request as the public write with a chunk id; the service differs.
    return UserDefaultSetPubParams(module, key, value, id);
}

QString UserDefaultDelParams(const QString& module, const QString& exceptKeys)
{
    return QStringLiteral("<Param module=\"%1\" exceptKeys=\"%2\"/>")
        .arg(XmlAttrValue(module), XmlAttrValue(exceptKeys));
}

QString CheckUserDefaultGetParams(const QString& module)
{
    return QStringLiteral("<Param module=\"%1\"/>").arg(XmlAttrValue(module));
}

QString KeptKeysText(const QStringList& captions)
{
    QStringList quoted;
    quoted.reserve(captions.size());
    // The caption is a copy because replace changes it in place. The captions A and B'C give
    // 'A','B''C'.
    for (QString caption : captions)
        quoted << u'\'' + caption.replace(u'\'', QStringLiteral("''")) + u'\'';
    return quoted.join(u',');
}

QStringList SplitStoredList(const QString& text)
{
    QStringList out;
    // A blank text has to be caught first, as the loop below would return one empty entry for it.
    bool blank = true;
    for (const QChar c : text)
        if (!IsBlank(c)) {
            blank = false;
            break;
        }
    if (blank)
        return out;
    qsizetype start = 0;
    // Runs once more after the last comma, so " 12, ,34 " gives "12", "" and "34", and "12," gives
    // "12" and "".
    while (true) {
        qsizetype end = text.indexOf(u',', start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        qsizetype b = start, e = end;
        while (b < e && IsBlank(text[b]))
            ++b;
        while (e > b && IsBlank(text[e - 1]))
            --e;
        out << text.mid(b, e - b);
        if (last)
            break;
        start = end + 1;
    }
    return out;
}

// The first occurrence decides a caption's place: "A,,B,A,GroupOrder" gives A and B.
QStringList SplitCategoryOrder(const QString& text)
{
    QStringList captions;
    QSet<QString> seen;
    for (QString& entry : SplitStoredList(text))
        if (!entry.isEmpty() && entry != kDefaultFundKey && entry != kGroupOrderKey &&
            !seen.contains(entry)) {
            // Recorded before the move, which leaves the entry without its text.
            seen.insert(entry);
            captions << std::move(entry);
        }
    return captions;
}

QString JoinStoredValues(const QStringList& values)
{
    QString joined;
    for (const QString& v : values) {
        // Tests the text so far, not the position: the rows "", "1,2", "", "3" give "1,2,,3". Only
        // leading empty rows vanish.
        if (joined.isEmpty())
            joined = v;
        else
            joined += u',' + v;
    }
    return joined;
}

int TStoreAnswer::RowCount() const
{
    return Rows ? Rows->RecordCount() : 0;
}

QStringList TStoreAnswer::Column(const QString& field) const
{
    QStringList out;
    if (!Rows)
        return out;
    const int col = Rows->FieldIndex(field);
    if (col < 0)
        return out;
    const int count = Rows->RecordCount();
    out.reserve(count);
    // Record positions count from 1, and RowAt turns each into the row index that the cell access
    // takes.
    for (int pos = 1; pos <= count; ++pos) {
        const int row = Rows->RowAt(pos);
        out << (Rows->IsNullAt(row, col) ? QString() : Rows->ValueAt(row, col).toString());
    }
    return out;
}

TStoreAnswer StoreCall(const QString& service, const QString& params)
{
    TStoreAnswer answer;
    QByteArray result;
    // A negative result is the failure sign; the message then comes from the call itself.
    if (BussinessMethod(service, params, result, answer.Message) < 0)
        return answer;
    QString error;
    if (!XmlToRecordSet(result, answer.Rows, &error)) {
        answer.Message = QStringLiteral("业务服务 %1 的答复无法读取：%2").arg(service, error);
        return answer;
    }
    // The call had this text as an output, so it is emptied: a successful answer carries no
    // message.
    answer.Message.clear();
    answer.Ok = true;
    return answer;
}

void ReportStoreFailure(const QString& message, const QString& caption, int flags)
{
    if (!message.isEmpty())
        qmMsgBox(message, caption, flags);
}

TSettingRead ReadStoredValue(const QString& module, const QString& key, TStoredRows rows)
{
    TSettingRead read;
    const TStoreAnswer answer =
        StoreCall(QStringLiteral("UserDefaultGet"), UserDefaultGetParams(module, key));
    if (!answer.Ok) {
        read.Message = answer.Message;
        return read;
    }
    // No rows is a success with Stored left false, which is what lets a caller fall back to the
    // ini file. The field is checked only when there are rows, so first() below has at least one
    // entry.
    if (answer.RowCount() > 0) {
        if (answer.Rows->FieldIndex(kValueField) < 0) {
            read.Message = QStringLiteral("设置“%1”的答复中没有 vc_value 字段").arg(key);
            return read;
        }
        const QStringList values = answer.Column(kValueField);
        read.Stored = true;
        read.Value = rows == TStoredRows::All ? JoinStoredValues(values) : values.first();
    }
    read.Ok = true;
    return read;
}

namespace {

// One key with its ini fallback when the server has no rows; `fallbackSection` empty: none.
TSettingRead ReadValue(const QString& module, const QString& key, TStoredRows rows,
                       const QString& fallbackSection, const QString& fallbackKey)
{
    TSettingRead read = ReadStoredValue(module, key, rows);
    // The ini file is asked only after a successful call without rows. A stored empty value counts
    // as stored, so a selection saved as empty is not replaced by the ini value.
    if (read.Ok && !read.Stored && !fallbackSection.isEmpty())
        read.FromIni = ReadIniValue(IniFilename(), fallbackSection, fallbackKey, read.Value);
    return read;
}

} // namespace

TSettingRead ReadSetting(const QString& module, const QString& key, TIniFallback fallback)
{
    // An empty section name switches the fallback off in ReadValue.
    const bool ini = fallback == TIniFallback::Use;
    TSettingRead read;
    if (key == kDefaultFundKey)
        read = ReadValue(module, key, TStoredRows::All, ini ? QString(kIniDefaultSection) : QString(),
                         kIniDefaultKey);
    else if (key == kGroupOrderKey)
        read = ReadValue(module, key, TStoredRows::First, ini ? QString(kIniGroupSection) : QString(),
                         kGroupOrderKey);
    else
        read = ReadValue(module, key, TStoredRows::First, QString(), QString());
    ReportReadFailure(read);
    return read;
}

// Unlike ReadSetting's branch for other keys, this joins all rows, so members stored in several
// chunks have to be read here to come back complete.
TSettingRead ReadMembers(const QString& module, const QString& caption, TIniFallback fallback)
{
    return ReadValue(module, caption, TStoredRows::All,
                     fallback == TIniFallback::Use ? QString(kIniGroupSection) : QString(),
                     caption);
}

void ReportReadFailure(const TSettingRead& read)
{
    // A successful read is ignored, so callers can pass on any result without testing it first.
    if (!read.Ok)
        ReportStoreFailure(read.Message, kReadFailureCaption, kReadFailureFlags);
}
