// TXMLOperator: parameter strings as a small XML document.
#include "qmxml.h"

#include <QStringDecoder>
#include <pugixml.hpp>

namespace {

const char* const EmptyDocument = "<Params/>";

struct TStringWriter : pugi::xml_writer
{
    std::string Text;
    void write(const void* data, size_t size) override
    {
        Text.append(static_cast<const char*>(data), size);
    }
};

} // namespace

struct TXMLOperator::TImpl
{
    pugi::xml_document Doc;
    QString Error;

    // The element at a "/"-separated path below the root; created when asked.
    pugi::xml_node Node(const QString& path, bool create)
    {
        pugi::xml_node node = Doc.document_element();
        for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
            const QByteArray name = part.trimmed().toUtf8();
            pugi::xml_node child = node.child(name.constData());
            if (!child) {
                if (!create || !QmXmlFormat::IsXmlName(
                                   std::string_view(name.constData(), size_t(name.size()))))
                    return {};
                child = node.append_child(name.constData());
            }
            node = child;
        }
        return node;
    }
};

TXMLOperator::TXMLOperator(const QString& document) : FImpl(new TImpl)
{
    const QByteArray utf8 =
        document.trimmed().isEmpty() ? QByteArray(EmptyDocument) : document.toUtf8();
    size_t bad = 0;
    if (!QmXmlFormat::IsValidUtf8(utf8.constData(), size_t(utf8.size()), &bad)) {
        FImpl->Error = QStringLiteral("Parameter XML: invalid character at byte %1.").arg(bad);
    } else if (QmXmlFormat::HasDoctype(utf8.constData(), size_t(utf8.size()))) {
        FImpl->Error =
            QStringLiteral("Parameter XML: a document type declaration is not accepted.");
    } else {
        // A value of blanks only is a value: keep it rather than read it as empty.
        const pugi::xml_parse_result parsed = FImpl->Doc.load_buffer(
            utf8.constData(), size_t(utf8.size()),
            pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
        if (!parsed)
            FImpl->Error = QStringLiteral("Parameter XML: %1 at byte %2.")
                               .arg(QString::fromLatin1(parsed.description()))
                               .arg(parsed.offset);
        else if (!FImpl->Doc.document_element())
            FImpl->Error = QStringLiteral("Parameter XML: no root element.");
    }
    if (!FImpl->Error.isEmpty()) {
        FImpl->Doc.reset();
        FImpl->Doc.load_string(EmptyDocument);
    }
}

TXMLOperator::~TXMLOperator() = default;

bool TXMLOperator::IsValid() const
{
    return FImpl->Error.isEmpty();
}

QString TXMLOperator::ErrorString() const
{
    return FImpl->Error;
}

bool TXMLOperator::SetElement(const QString& path, const QString& name, const QString& value)
{
    const QByteArray elementName = name.trimmed().toUtf8();
    if (!QmXmlFormat::IsXmlName(
            std::string_view(elementName.constData(), size_t(elementName.size()))))
        return false;
    pugi::xml_node parent = FImpl->Node(path, true);
    if (!parent)
        return false;
    pugi::xml_node element = parent.child(elementName.constData());
    if (!element)
        element = parent.append_child(elementName.constData());
    while (element.first_child())
        element.remove_child(element.first_child());
    // XML cannot carry control characters other than tab and line breaks, not even as references.
    QString clean = value;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            c = QChar(QChar::ReplacementCharacter);
    }
    const QByteArray text = clean.toUtf8();
    if (!text.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(text.constData());
    return true;
}

QString TXMLOperator::GetElement(const QString& path, const QString& name) const
{
    const pugi::xml_node parent = FImpl->Node(path, false);
    if (!parent)
        return {};
    const QByteArray elementName = name.trimmed().toUtf8();
    // QString::fromUtf8 would drop a U+FEFF that starts the value.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(parent.child(elementName.constData()).child_value()));
}

bool TXMLOperator::HasElement(const QString& path, const QString& name) const
{
    const pugi::xml_node parent = FImpl->Node(path, false);
    const QByteArray elementName = name.trimmed().toUtf8();
    return parent && parent.child(elementName.constData());
}

QString TXMLOperator::XML() const
{
    TStringWriter writer;
    FImpl->Doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration,
                    pugi::encoding_utf8);
    // A raw carriage return in element text would come back as a line feed; raw output holds no
    // other line breaks, so every one left is a value's and becomes a reference.
    std::string out;
    out.reserve(writer.Text.size());
    for (char c : writer.Text) {
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}
