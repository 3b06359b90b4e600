// XmlToRecordSet over any bytes: it reads or refuses, never half. What it reads, RecordSetToXml
// writes back, and that text must read again to the same shape.
#include "fuzzsupport.h"
#include "qmxml.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::shared_ptr<TRecordset> rs;
    QString error;
    if (!XmlToRecordSet(bytes, rs, &error)) {
        FUZZ_CHECK(!rs);
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    if (!rs)
        return 0; // an empty answer
    const QByteArray again = RecordSetToXml(*rs);
    std::shared_ptr<TRecordset> back;
    FUZZ_CHECK(XmlToRecordSet(again, back, &error));
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->FieldCount() == rs->FieldCount());
    FUZZ_CHECK(back->RecordCount() == rs->RecordCount());
    FUZZ_CHECK(RecordSetToXml(*back) == again);

    // The text form of the same bytes goes the same way. Bytes that are not UTF-8 have no text
    // form: decoding puts U+FFFD in place of each bad byte, which is another answer.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) {
        std::shared_ptr<TRecordset> viaText;
        FUZZ_CHECK(XmlToRecordSet(text, viaText));
    }
    return 0;
}
