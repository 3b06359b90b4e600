// Answers to record sets.
#include "qmxml.h"

// Drops the caller's former record set first, so a false return leaves rs null. The error pointer
// may be null.
bool XmlToRecordSet(const QByteArray&, std::shared_ptr<TRecordset>& rs, QString* error)
{
    rs.reset();
    if (error)
        *error = QStringLiteral("not available yet");
    return false;
}

bool XmlToRecordSet(const QString& xml, std::shared_ptr<TRecordset>& rs, QString* error)
{
    return XmlToRecordSet(xml.toUtf8(), rs, error);
}
