// TXMLOperator: parameter strings.
#include "qmxml.h"

// Must stay ahead of the constructor, because creating the object needs the complete type.
struct TXMLOperator::TImpl
{
};

TXMLOperator::TXMLOperator(const QString&) : FImpl(new TImpl) {}
TXMLOperator::~TXMLOperator() = default;
bool TXMLOperator::IsValid() const
{
    return true;
}
QString TXMLOperator::ErrorString() const
{
    return {};
}
bool TXMLOperator::SetElement(const QString&, const QString&, const QString&)
{
    return false;
}
QString TXMLOperator::GetElement(const QString&, const QString&) const
{
    return {};
}
bool TXMLOperator::HasElement(const QString&, const QString&) const
{
    return false;
}
QString TXMLOperator::XML() const
{
    // An element without children is still well-formed XML, so the result can be parsed like one
    // that has values.
    return QStringLiteral("<Params/>");
}
