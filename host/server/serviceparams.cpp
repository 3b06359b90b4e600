/*
 * Turns a parameter string into a lower-case name-to-value table and turns the texts of single
 * values into ids, dates, integers and captions. Parse runs the text through pugixml, passes raw
 * text to Value for its references and to Checked for characters written directly, and stores the
 * cleaned value together with any reason for refusing it. Structural faults throw during Parse,
 * while a forbidden character throws only when Find or Required reads that parameter. The
 * functions in serviceparams work on a value already fetched and take its name only for their
 * messages.
 */
#include "serviceparams.h"

#include "serviceerror.h"

#include "qmxml.h"

#include <QStringDecoder>
#include <pugixml.hpp>

namespace {

// Narrower than the QString::trimmed used elsewhere here: a full-width space (U+3000) is not
// skipped between captions, so ParseQuotedList refuses it there.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString Name(const pugi::char_t* name)
{
    return QString::fromUtf8(name);
}

// A value as given: QString::fromUtf8 would drop a U+FEFF that starts it.
QString Utf8Value(QByteArrayView text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(text);
}

using QmXmlFormat::IsXmlChar;

QString BadReference(const QString& name, QByteArrayView ref)
{
    return QStringLiteral("参数 %1 中的字符引用“&%2;”不是 XML 允许的字符")
        .arg(name, QString::fromLatin1(ref.first(std::min<qsizetype>(12, ref.size()))));
}

// A value as the parameter string gave it, with what XML cannot carry (a control character, or
// U+FFFE, U+FFFF) written as it is rather than as a reference: replaced like a reference.
QString Checked(QString value, const QString& name, QString* bad)
{
    char32_t code = 0;
    // The index counts from zero and is negative when nothing was found; the message adds one for
    // the reader.
    const qsizetype at = QmXmlFormat::FirstNonXmlChar(value, &code);
    if (at < 0)
        return value;
    // The first reason stays: if Value already reported a reference in this parameter, that
    // message is kept and this one is dropped.
    if (bad->isEmpty())
        *bad = QStringLiteral("参数 %1 的第 %2 个字符 %3 是 XML 不允许的字符")
                   .arg(name)
                   .arg(at + 1)
                   .arg(QmXmlFormat::CodePointName(code));
    return QmXmlFormat::XmlSafeText(value);
}

// Goes through UTF-16, so a code point above U+FFFF becomes a surrogate pair first and then four
// UTF-8 bytes.
void AppendUtf8(QByteArray& out, char32_t c)
{
    const char32_t one[1] = {c};
    out += QString::fromUcs4(one, 1).toUtf8();
}

// The text of a value with the predefined entities and the character references replaced. The
// parser leaves them to us, so that a reference to a character that XML forbids (&#0; would cut
// the value short, a surrogate has no UTF-8) never changes what the value says: it becomes
// U+FFFD and *bad says why, for the parameter to be refused unless its reader takes the
// replacement. An "&" that starts no reference is refused at once.
QString Value(const pugi::char_t* text, const QString& name, QString* bad)
{
    // Working on bytes is sound because "&", ";" and the digits never occur inside a multi-byte
    // UTF-8 sequence; decoding waits until the end.
    const QByteArrayView raw(text);
    const qsizetype amp = raw.indexOf('&');
    if (amp < 0)
        return Utf8Value(raw);
    QByteArray out;
    out.reserve(raw.size());
    qsizetype pos = 0;
    // pos is the start of the text not yet copied, at the next "&". For a&lt;b: at = 1 copies "a",
    // semi = 4 gives the name "lt", pos becomes 5 and the tail "b" follows, giving a<b. Replaced
    // text is not scanned again, so &amp;lt; yields the four characters &lt; and not "<".
    for (qsizetype at = amp; at >= 0; at = raw.indexOf('&', pos)) {
        out += raw.sliced(pos, at - pos);
        const qsizetype semi = raw.indexOf(';', at);
        // The longest reference is "&#x10FFFF;" (with leading zeros allowed, a little more).
        if (semi < 0 || semi - at > 16)
            throw TServiceError(
                QStringLiteral("参数 %1 中的“&”后没有完整的实体或字符引用").arg(name));
        const QByteArrayView ref = raw.sliced(at + 1, semi - at - 1);
        if (ref.startsWith('#')) {
            // Only a small "x" marks hexadecimal, as XML has it; in "&#X41;" the "X" is taken for
            // a digit and the reference is refused.
            const bool hex = ref.size() > 1 && (ref[1] == 'x');
            const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            char32_t code = 0;
            for (char d : digits) {
                const int v = d >= '0' && d <= '9'          ? d - '0'
                              : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                            : -1;
                // The range is tested before the multiplication, so code is at most 0x10FFFF there
                // and the product cannot overflow 32 bits. A number that passes the range with its
                // last digit leaves the loop with ok still true and is judged by IsXmlChar.
                if (v < 0 || code > 0x10FFFF) {
                    ok = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + char32_t(v);
            }
            if (!ok)
                throw TServiceError(BadReference(name, ref));
            // A well-formed reference to a forbidden character does not throw here: it is replaced
            // and the first such reason kept, so that FindReplacing can still give the value.
            if (!IsXmlChar(code)) {
                if (bad->isEmpty())
                    *bad = BadReference(name, ref);
                code = 0xFFFD;
            }
            AppendUtf8(out, code);
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else {
            throw TServiceError(
                QStringLiteral("参数 %1 中有无法识别的实体“&%2;”")
                    .arg(name, QString::fromUtf8(ref.first(std::min<qsizetype>(12, ref.size())))));
        }
        pos = semi + 1;
    }
    out += raw.sliced(pos);
    return Utf8Value(out);
}

} // namespace

TServiceParams TServiceParams::Parse(const QString& text)
{
    TServiceParams params;
    if (text.trimmed().isEmpty())
        return params;

    // A lone surrogate has no UTF-8 and would become U+FFFD on the way without a word; which
    // parameter holds it is not known before parsing, so the whole string is refused.
    char32_t code = 0;
    const qsizetype lone = QmXmlFormat::FirstNonXmlChar(text, &code);
    if (lone >= 0 && code >= 0xD800 && code <= 0xDFFF)
        throw TServiceError(QStringLiteral("参数串的第 %1 个字符 %2 是不成对的代理项，XML 不允许")
                                .arg(lone + 1)
                                .arg(QmXmlFormat::CodePointName(code)));
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document doc;
    // Document type declarations are kept as nodes so that they can be refused; the predefined
    // entities and character references are replaced by Value, no other entity is expanded.
    // A value of blanks only is kept as it is (parse_ws_pcdata_single).
    const unsigned flags =
        pugi::parse_cdata | pugi::parse_eol | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    // Without parse_escapes pugixml leaves references untouched for Value. Comments are not kept
    // as nodes either, but they split the text around them, so 1<!-- x -->2 arrives as two text
    // nodes.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.constData(), size_t(utf8.size()), flags, pugi::encoding_utf8);
    // The offset counts bytes of the UTF-8 text, so after Chinese characters it is larger than the
    // character position.
    if (!parsed)
        throw TServiceError(QStringLiteral("参数不是有效的 XML（位置 %1）：%2")
                                .arg(qint64(parsed.offset))
                                .arg(QString::fromUtf8(parsed.description())));

    pugi::xml_node root;
    // pugixml itself accepts several top-level elements, so the second one has to be refused here.
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_doctype)
            throw TServiceError(QStringLiteral("参数中不允许文档类型声明"));
        if (node.type() == pugi::node_element) {
            if (root)
                throw TServiceError(QStringLiteral("参数只能有一个根元素"));
            root = node;
        }
    }
    if (!root)
        throw TServiceError(QStringLiteral("参数中没有根元素"));
    const QString rootName = Name(root.name());
    // Unlike parameter names, the root name is compared with case. Both names are then treated
    // alike: attributes and child elements are read under either.
    if (rootName != QLatin1String("Params") && rootName != QLatin1String("Param"))
        throw TServiceError(
            QStringLiteral("参数的根元素应为 Params 或 Param，而不是 %1").arg(rootName));

    // Attributes and child elements share this one table, so <Param key="a"><KEY>b</KEY></Param>
    // is refused as a duplicate. bad is a copy that Checked may still fill, hence the test after
    // the insert. Each key in FNotXml therefore also has its replaced value in FValues.
    auto add = [&params](const QString& name, const QString& value, QString bad) {
        const QString key = name.toLower();
        if (params.FValues.contains(key))
            throw TServiceError(QStringLiteral("参数 %1 出现了不止一次").arg(name));
        params.FValues.insert(key, Checked(value, name, &bad));
        if (!bad.isEmpty())
            params.FNotXml.insert(key, bad);
    };
    for (pugi::xml_attribute attr : root.attributes()) {
        const QString name = Name(attr.name());
        QString bad;
        QString value = Value(attr.value(), name, &bad);
        add(name, value, bad);
    }
    for (pugi::xml_node child : root.children()) {
        switch (child.type()) {
        case pugi::node_element: {
            QString value, bad;
            const QString name = Name(child.name());
            // The pieces are joined in order: 1<![CDATA[&2]]> gives "1&2". CDATA bypasses Value
            // because an "&" is plain text there. An element without content is stored as an empty
            // value, not left out.
            for (pugi::xml_node part : child.children()) {
                if (part.type() == pugi::node_pcdata)
                    value += Value(part.value(), name, &bad);
                else if (part.type() == pugi::node_cdata)
                    value += Utf8Value(QByteArrayView(part.value()));
                else if (part.type() != pugi::node_comment)
                    throw TServiceError(
                        QStringLiteral("参数 %1 只能是文本").arg(Name(child.name())));
            }
            if (child.first_attribute())
                throw TServiceError(QStringLiteral("参数 %1 不能带属性").arg(Name(child.name())));
            add(Name(child.name()), value, bad);
            break;
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
            if (!QString::fromUtf8(child.value()).trimmed().isEmpty())
                throw TServiceError(QStringLiteral("参数 %1 中有多余的文本").arg(rootName));
            break;
        default:
            break;
        }
    }
    return params;
}

// Also true for a value that Find would refuse, since only the presence of the name is looked at.
bool TServiceParams::Has(const QString& name) const
{
    return FValues.contains(name.toLower());
}

std::optional<QString> TServiceParams::Find(const QString& name) const
{
    const QString key = name.toLower();
    const auto it = FValues.constFind(key);
    if (it == FValues.constEnd())
        return std::nullopt;
    const auto bad = FNotXml.constFind(key);
    // Throwing at the look-up rather than in Parse means that a bad character in a parameter
    // nobody reads does not fail the call.
    if (bad != FNotXml.constEnd())
        throw TServiceError(*bad);
    return *it;
}

std::optional<QString> TServiceParams::FindReplacing(const QString& name) const
{
    const auto it = FValues.constFind(name.toLower());
    if (it == FValues.constEnd())
        return std::nullopt;
    return *it;
}

// Only an absent name counts as missing; an empty value is returned as it is.
QString TServiceParams::Required(const QString& name) const
{
    const auto value = Find(name);
    if (!value)
        throw TServiceError(QStringLiteral("缺少参数 %1").arg(name));
    return *value;
}

namespace serviceparams {

// Only builds the text; comparing with the limit and throwing are up to the caller.
QString TooLongMessage(const QString& what, qsizetype length, qsizetype limit)
{
    return QStringLiteral("%1过长：%2 个字符，最多 %3 个字符").arg(what).arg(length).arg(limit);
}

namespace {
// Eighteen digits always fit a qint64, so the loop needs no overflow test; longer texts are
// refused even if leading zeros make the number small. out is written only on success.
bool ParseDigits(QStringView text, qint64& out)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    out = v;
    return true;
}
} // namespace

std::vector<qint64> ParseIdList(const QString& text, const QString& name)
{
    std::vector<qint64> ids;
    if (text.trimmed().isEmpty())
        return ids;
    // split keeps empty parts, so "1,,2" and "1," fail in ParseDigits instead of losing an entry.
    // Order and duplicates are kept.
    for (QStringView part : QStringView(text).split(u',')) {
        qint64 id = 0;
        if (!ParseDigits(part.trimmed(), id))
            throw TServiceError(QStringLiteral("参数 %1 应为逗号分隔的账套编号，“%2”不是编号")
                                    .arg(name, part.trimmed().left(40).toString()));
        ids.push_back(id);
    }
    return ids;
}

// The length is tested first, which makes t[4] and t[7] valid to read. "2026-2-3" fails on its
// shape; "2026-02-30" has the right shape but gives an invalid QDate and is refused too.
QDate ParseDate(const QString& text, const QString& name)
{
    const QString t = text.trimmed();
    // Fixed width and digits only: Qt's parser would also take other forms.
    bool shape = t.size() == 10 && t[4] == u'-' && t[7] == u'-';
    for (int i = 0; shape && i < 10; ++i)
        if (i != 4 && i != 7 && (t[i] < u'0' || t[i] > u'9'))
            shape = false;
    const QDate date = shape ? QDate::fromString(t, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!date.isValid())
        throw TServiceError(
            QStringLiteral("参数 %1 应为 yyyy-MM-dd 格式的日期，而不是“%2”").arg(name, t.left(40)));
    return date;
}

// One leading minus is taken off before the digits are read, so "+5", "--5" and "- 5" are refused.
// With at most 18 digits the negation cannot overflow.
qint64 ParseInt(const QString& text, const QString& name)
{
    QStringView t = QStringView(text).trimmed();
    const bool negative = t.startsWith(u'-');
    qint64 v = 0;
    if (!ParseDigits(negative ? t.mid(1) : t, v))
        throw TServiceError(
            QStringLiteral("参数 %1 应为整数，而不是“%2”").arg(name, t.left(40).toString()));
    return negative ? -v : v;
}

QStringList ParseQuotedList(const QString& text, const QString& name)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };
    // Captures i by reference, so the message gives the zero-based index reached when the fault
    // was found.
    auto fail = [&](const QString& why) -> TServiceError {
        return TServiceError(
            QStringLiteral("参数 %1 格式不对（位置 %2）：%3").arg(name).arg(i).arg(why));
    };
    skipBlanks();
    if (i == n)
        return items;
    // Each round starts with i < n, ensured by the end tests before the loop and after each comma;
    // text[i] relies on it.
    for (;;) {
        if (text[i] != u'\'')
            throw fail(QStringLiteral("每个名称应写在单引号中"));
        ++i;
        QString item;
        for (;;) {
            if (i == n)
                throw fail(QStringLiteral("缺少结尾的单引号"));
            if (text[i] == u'\'') {
                // Two quotes in a row stand for one and the caption goes on; a single one closes
                // it. In 'b''c' the pair adds one quote, giving b'c, while '' alone is an empty
                // caption.
                if (i + 1 < n && text[i + 1] == u'\'') {
                    item += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            item += text[i++];
        }
        items << item;
        skipBlanks();
        if (i == n)
            return items;
        if (text[i] != u',')
            throw fail(QStringLiteral("名称之间应以逗号分隔"));
        ++i;
        skipBlanks();
        if (i == n)
            throw fail(QStringLiteral("逗号后缺少名称"));
    }
}

} // namespace serviceparams
