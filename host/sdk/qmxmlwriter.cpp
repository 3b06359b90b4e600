// Record sets and rows to answers.
#include "qmxml.h"

// Defined before the constructor, which needs the complete type to create it.
struct TXmlRowWriter::TImpl
{
};

QByteArray RecordSetToXml(const TRecordset&)
{
    // An empty byte array and not a Data element without rows, so isEmpty tells it from an answer.
    return {};
}

TXmlRowWriter::TXmlRowWriter(qsizetype) : FImpl(new TImpl) {}
TXmlRowWriter::~TXmlRowWriter() = default;
int TXmlRowWriter::AddField(const QString&, TFieldType, int)
{
    // The value -1 is not a field index and must not be used as one.
    return -1;
}
int TXmlRowWriter::FieldCount() const
{
    return 0;
}
void TXmlRowWriter::BeginRow() {}
void TXmlRowWriter::AddNull() {}
void TXmlRowWriter::AddInt(qint64) {}
void TXmlRowWriter::AddFloat(double) {}
void TXmlRowWriter::AddDecimalRaw(qint64) {}
void TXmlRowWriter::AddDecimal(double) {}
void TXmlRowWriter::AddDecimalText(std::string_view) {}
void TXmlRowWriter::AddText(QStringView) {}
void TXmlRowWriter::AddTextUtf8(std::string_view) {}
void TXmlRowWriter::AddDate(QDate) {}
void TXmlRowWriter::AddDateTime(const QDateTime&) {}
void TXmlRowWriter::AddBool(bool) {}
void TXmlRowWriter::AddValue(const QVariant&) {}
void TXmlRowWriter::EndRow() {}
int TXmlRowWriter::RowCount() const
{
    return 0;
}
QByteArray TXmlRowWriter::Finish()
{
    // The result does not depend on the Add calls made before.
    return {};
}
