// Date texts over any text: the host's reader (qmStrToDateTime), the answer layout's date and
// date-time texts (which must read back what they write), the server's parameter dates and the
// floating dates of the host platform (the first eight bytes as a double).
#include "fuzzsupport.h"
#include "qmutils.h"
#include "qmxml.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
    const QDateTime read = qmStrToDateTime(text, fallback);
    FUZZ_CHECK(read.isValid());
    if (read != fallback) {
        // What was read is written and read again to the same day.
        const QString day = qmDateToStr(read);
        FUZZ_CHECK(day.size() >= 10);
        FUZZ_CHECK(qmStrToDateTime(day, fallback).date() == read.date());
    }

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qint32 jd = 0;
    if (QmXmlFormat::ParseDate(bytes, jd)) {
        char out[16] = {};
        const int n = QmXmlFormat::FormatDate(jd, out);
        qint32 again = 0;
        FUZZ_CHECK(QmXmlFormat::ParseDate(std::string_view(out, size_t(n)), again));
        FUZZ_CHECK(again == jd);
    }
    qint64 ms = 0;
    if (QmXmlFormat::ParseDateTime(bytes, ms)) {
        char out[32] = {};
        const int n = QmXmlFormat::FormatDateTime(ms, out);
        qint64 again = 0;
        FUZZ_CHECK(QmXmlFormat::ParseDateTime(std::string_view(out, size_t(n)), again));
        FUZZ_CHECK(again == ms);
    }

    try {
        const QDate d = serviceparams::ParseDate(text, QStringLiteral("sBegin"));
        FUZZ_CHECK(d.isValid());
        FUZZ_CHECK(d.toString(kQmDateFormat) == text.trimmed());
    } catch (const TServiceError&) {
    }

    if (size >= sizeof(double)) {
        double f = 0;
        std::memcpy(&f, data, sizeof f);
        const QDateTime dt = qmFloatToDateTime(f);
        if (dt.isValid())
            (void)qmDateTimeToFloat(dt);
    }
    return 0;
}
