// The entries of qmCommon, answered by the host's services (qmhostservices.h) through
// BussinessMethod.
#include "qmcommonapi.h"
#include "qmhostservices.h"
#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"

#include <QDateTime>
#include <QtGlobal>

// C linkage keeps the exported names unmangled, so they can be looked up by their plain names.
#define QMCOMMON_ENTRY extern "C" Q_DECL_EXPORT

namespace {

// Calls a host service and reads its answer; null when it fails (with a warning and *message)
// or when the answer is empty.
std::shared_ptr<TRecordset> callService(QLatin1StringView service, const QString& params,
                                        QString* message = nullptr)
{
    QByteArray answer;
    QString msg;
    const int rc = BussinessMethod(QString(service), params, answer, msg);
    // Only a negative code is a failure; zero and positive codes go on to have the answer parsed.
    if (rc < 0) {
        qWarning("qmCommon: %s failed: %s", service.data(), qUtf8Printable(msg));
        if (message)
            *message = msg;
        return nullptr;
    }
    std::shared_ptr<TRecordset> rs;
    QString error;
    if (!XmlToRecordSet(answer, rs, &error)) {
        qWarning("qmCommon: answer of %s unreadable: %s", service.data(), qUtf8Printable(error));
        if (message)
            *message = QStringLiteral("服务 %1 的应答无法读取：%2").arg(service, error);
        return nullptr;
    }
    // An empty answer is no rows; callers see a null record set.
    return rs;
}

// Reads up to the terminating zero; a null pointer becomes an empty string, which callers can test
// like any other.
QString fromWide(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

// Both lists are cleared before anything can fail, so a return of 0 leaves them empty. Either
// pointer may be null; the count is returned all the same. When both are given, entries at the
// same index come from the same record.
QMCOMMON_ENTRY int QM_STDCALL FillDictionaryToItems(const char16_t* name, QStringList* codes,
                                                    QStringList* captions)
{
    if (codes)
        codes->clear();
    if (captions)
        captions->clear();
    const QString dictionary = fromWide(name);
    if (dictionary.isEmpty())
        return 0;
    TXMLOperator params;
    params.SetElement(QStringLiteral("Name"), dictionary);
    const std::shared_ptr<TRecordset> rs = callService(qmhost::kServiceDictionary, params.XML());
    if (!rs)
        return 0;
    const int codeCol = rs->FieldIndex(qmhost::kFieldCode);
    const int captionCol = rs->FieldIndex(qmhost::kFieldCaption);
    // Both columns are required even if the caller wants one list; checking before the loop means
    // no list is left partly filled.
    if (codeCol < 0 || captionCol < 0)
        return 0;
    const int count = rs->RecordCount();
    for (int pos = 1; pos <= count; ++pos) { // view positions are 1-based
        // ValueAt takes a row, not a view position, so each position is translated first; three
        // records use positions 1, 2 and 3.
        const int row = rs->RowAt(pos);
        if (codes)
            codes->append(rs->ValueAt(row, codeCol).toString());
        if (captions)
            captions->append(rs->ValueAt(row, captionCol).toString());
    }
    return count;
}

// The caller is not told which clock answered: a failed call, no record, a missing column or an
// invalid date each fall through to the local time.
QMCOMMON_ENTRY double QM_STDCALL GetDatabaseDate()
{
    const std::shared_ptr<TRecordset> rs = callService(qmhost::kServiceDatabaseDate, QString());
    if (rs && rs->RecordCount() > 0) {
        const int col = rs->FieldIndex(qmhost::kFieldNow);
        if (col >= 0) {
            const QDateTime now = rs->ValueAt(rs->RowAt(1), col).toDateTime();
            if (now.isValid())
                return qmDateTimeToFloat(now);
        }
    }
    // The caller wants a date in any case; the desktop's clock is the best there is.
    return qmDateTimeToFloat(QDateTime::currentDateTime());
}

QMCOMMON_ENTRY int QM_STDCALL CurrentModuleInfo(const char16_t* argument, int flags,
                                                QVariant* result, QString* message)
{
    Q_UNUSED(argument);
    Q_UNUSED(flags);
    QString msg;
    const std::shared_ptr<TRecordset> rs = callService(qmhost::kServiceModuleInfo, QString(), &msg);
    // Starts as failure and becomes 0 only once a value has been read, so every other path returns
    // -1.
    int rc = -1;
    QVariant value;
    // A null record set also gives -1, which keeps the test below from dereferencing it.
    const int col = rs ? rs->FieldIndex(qmhost::kFieldParams) : -1;
    if (col >= 0 && rs->RecordCount() > 0) {
        value = rs->ValueAt(rs->RowAt(1), col).toString();
        rc = 0;
    } else if (msg.isEmpty()) {
        // A failed call normally brings its own text; this one covers an answer without the row or
        // column, where nothing has set a message.
        msg = QStringLiteral("服务 %1 没有返回模块信息").arg(qmhost::kServiceModuleInfo);
    }
    // Written on failure too, as an invalid QVariant, so the caller does not keep an older value;
    // likewise the message is emptied on success.
    if (result)
        *result = value;
    if (message)
        *message = rc < 0 ? msg : QString();
    return rc;
}
