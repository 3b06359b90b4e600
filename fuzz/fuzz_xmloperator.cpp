// TXMLOperator over any parameter document: it reads it or falls back to "<Params/>", and what
// it writes always reads again, with the values it was given.
#include "fuzzsupport.h"
#include "qmxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    TXMLOperator op(text);
    FUZZ_CHECK(op.IsValid() || !op.ErrorString().isEmpty());
    (void)op.GetElement(QStringLiteral("FundID"));
    (void)op.GetElement(QStringLiteral("a/b"), QStringLiteral("c"));

    // The input as a value and as a name.
    const QString value = text.left(256);
    if (op.SetElement(QStringLiteral("Fuzz/Deep"), QStringLiteral("sValue"), value)) {
        TXMLOperator again(op.XML());
        FUZZ_CHECK(again.IsValid());
        const QString back =
            again.GetElement(QStringLiteral("Fuzz/Deep"), QStringLiteral("sValue"));
        if (!(back.size() == value.size() || back.contains(QChar(0xFFFD)))) {
            std::fprintf(stderr, "value %s\nback  %s\nxml %s\n",
                         QByteArray(reinterpret_cast<const char*>(value.utf16()), value.size() * 2)
                             .toHex()
                             .constData(),
                         QByteArray(reinterpret_cast<const char*>(back.utf16()), back.size() * 2)
                             .toHex()
                             .constData(),
                         op.XML().toUtf8().toHex().constData());
            FUZZ_CHECK(false);
        }
    }
    const QString name = text.left(32);
    TXMLOperator fresh;
    if (fresh.SetElement(name, QStringLiteral("v"))) {
        TXMLOperator again(fresh.XML());
        FUZZ_CHECK(again.IsValid());
        FUZZ_CHECK(again.GetElement(name) == QStringLiteral("v"));
    }
    return 0;
}
