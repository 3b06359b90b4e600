#pragma once
// XML routines of the host: service answers to record sets and record hierarchies, record sets
// back to XML (for the server), and the parameter-string operator.
//
// Answer layout (UTF-8), the one place where it is defined:
//
//   <Data>
//     <Fields>
//       <F n="L_ID" t="int"/>                 t: int | float | decimal | string | date | datetime |
//       bool <F n="N_JE" t="decimal" s="2"/>       s: scale (digits after the point) of a decimal
//     </Fields>
//     <Rows>
//       <R L_ID="1" N_JE="12.50" VC_NAME="..."/>
//     </Rows>
//   </Data>
//
// - One attribute per field, named as the field; a missing attribute is null. An empty value is
//   an empty text for string fields and null for every other type.
// - Values: int as decimal digits with an optional sign; float in C locale, shortest text that
//   reads back exactly; decimal as plain digits with the point (no exponent); date "yyyy-MM-dd";
//   datetime "yyyy-MM-ddTHH:mm:ss" with ".zzz" when the milliseconds are not 0; bool "1" or "0".
// - Attribute values are escaped for & < > " and tab, line feed and carriage return are written
//   as character references so that they survive attribute normalisation.
// - A document type declaration, a NUL byte, invalid UTF-8 in a name or value, or nesting deeper
//   than the layout's three levels is refused.
// - Characters XML 1.0 cannot carry at all (control characters other than tab, line feed and
//   carriage return, lone surrogates, U+FFFE and U+FFFF; IsXmlChar) never reach an answer: the
//   writers put U+FFFD in their place, also for texts that were stored before they were refused.
//   Other noncharacters (U+FDD0, U+1FFFE, U+10FFFF, ...) are XML characters and pass unchanged.
//
// - An answer larger than kQmMaxAnswerBytes (512 MiB, room for about two million runs) is refused
//   before it is parsed: reading it would take several times its size in memory.
// - An empty answer (no text, or only blanks) is no error: XmlToRecordSet gives true and a null
//   record set, which callers treat as "no rows" ("a record set may come back null").
// - <Fields> must come before <Rows>; every field name is unique ignoring case; each <R> carries
//   only declared attributes. Anything else is refused as a whole: on false the record set is
//   null, never half filled.
//
// Record hierarchies (XmlDataToXmlTree): the root is a virtual node without a record; its
// children are the records whose parent field equals the root value. A record whose parent is
// not in the set (or whose parent field is null) is put at the top level as well; a record that
// would close a cycle is put at the top level instead of under its parent, so that each record
// appears exactly once. Children keep the order of the answer.
//
// Parameter strings built by TXMLOperator: "<Params><FundID>1,2</FundID>...</Params>", one child
// element per named value, its text escaped.

#include "qmhost_global.h"
#include "recordset.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// --- the value texts of the layout, in one place (also for the server)
namespace QmXmlFormat {
// Checks UTF-8 (no overlong forms, surrogates or NUL bytes); on false *badOffset is the byte.
QMHOST_EXPORT bool IsValidUtf8(const char* data, size_t size, size_t* badOffset = nullptr);
// Whether the text holds a document type declaration (refused before any parsing).
QMHOST_EXPORT bool HasDoctype(const char* data, size_t size);
// An XML name of ASCII letters, digits, "_", "-", "." (not first) or non-ASCII letters.
QMHOST_EXPORT bool IsXmlName(std::string_view utf8);
// "yyyy-MM-dd" <-> Julian day number.
QMHOST_EXPORT bool ParseDate(std::string_view text, qint32& julianDay);
QMHOST_EXPORT int FormatDate(qint32 julianDay, char* out); // writes 10 chars
// "yyyy-MM-ddTHH:mm:ss[.zzz]" (a blank instead of "T" is read too) <-> wall-clock ms since
// 1970-01-01T00:00 (the record set's date-time storage).
QMHOST_EXPORT bool ParseDateTime(std::string_view text, qint64& wallClockMs);
QMHOST_EXPORT int FormatDateTime(qint64 wallClockMs, char* out); // 19 or 23 chars

// The characters an XML 1.0 document may hold: tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD and U+10000..U+10FFFF. Everything else (the other C0 controls, surrogates,
// U+FFFE, U+FFFF) makes an answer or a workbook ill-formed wherever it stands.
constexpr bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}
// The index of the first code unit of `text` that is no such character (a lone surrogate is
// one, a surrogate pair is not), or -1; `code` gets its code point.
QMHOST_EXPORT qsizetype FirstNonXmlChar(QStringView text, char32_t* code = nullptr);
// `text` with every such character replaced by U+FFFD; the same string when there is none.
QMHOST_EXPORT QString XmlSafeText(const QString& text);
// "U+FFFE" for messages.
QMHOST_EXPORT QString CodePointName(char32_t code);
} // namespace QmXmlFormat

// --- answers in pieces

// Takes an answer piece by piece as it is written, so that a large answer need never be whole in
// memory. Restart drops what came so far (a service call that is run again from the start).
class QMHOST_EXPORT TAnswerSink
{
public:
    virtual ~TAnswerSink();
    virtual void Restart() = 0;
    virtual void Write(const char* data, qsizetype size) = 0;
};

// Gathers the pieces of an answer into one array (grown in place, never copied whole).
class TGatherSink : public TAnswerSink
{
public:
    explicit TGatherSink(QByteArray& out) : FOut(out) {}
    void Restart() override { FOut.clear(); }
    void Write(const char* data, qsizetype size) override { FOut.append(data, size); }

private:
    QByteArray& FOut;
};

// The size of the pieces a writer with a sink hands on (each ends after a row).
inline constexpr qsizetype kSinkPieceBytes = qsizetype(256) << 10;

// --- answers to record sets

inline constexpr qsizetype kQmMaxAnswerBytes = qsizetype(512) << 20;

// Reads an answer into a record set as its pieces arrive, with the same checks as XmlToRecordSet:
// the rows are parsed a slice of about a megabyte at a time, so that neither the whole text nor a
// tree of the whole document is ever held. Pieces may be cut anywhere.
class QMHOST_EXPORT TAnswerStreamReader : public TAnswerSink
{
public:
    TAnswerStreamReader();
    ~TAnswerStreamReader() override;
    TAnswerStreamReader(const TAnswerStreamReader&) = delete;
    TAnswerStreamReader& operator=(const TAnswerStreamReader&) = delete;

    // Room for about this many rows (a hint; more may come).
    void ReserveRows(int rows);
    void Restart() override;
    void Write(const char* data, qsizetype size) override;
    // After the last piece. False: `rs` is null and *error says why (the first fault seen). An
    // answer of only blanks gives true and a null record set, as XmlToRecordSet does.
    bool Finish(std::shared_ptr<TRecordset>& rs, QString* error = nullptr);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Reads an answer into a new record set. False: `rs` is null and *error says why.
QMHOST_EXPORT bool XmlToRecordSet(const QByteArray& utf8, std::shared_ptr<TRecordset>& rs,
                                  QString* error = nullptr);
QMHOST_EXPORT bool XmlToRecordSet(const QString& xml, std::shared_ptr<TRecordset>& rs,
                                  QString* error = nullptr);

// --- record sets to answers (the server's side)

// All rows of the record set's view (its filter and sort), in view order.
QMHOST_EXPORT QByteArray RecordSetToXml(const TRecordset& rs);

// Writes an answer row by row without a record set in between: declare the fields, then for each
// row BeginRow, one Add* per field in field order (fields not given are null), EndRow; Finish
// gives the document. Add* of the wrong kind for a field writes null.
//
// With a sink, every piece of about kSinkPieceBytes goes to it as soon as its row ends and Finish
// hands it the rest and gives an empty array: the writer never holds more than a piece.
class QMHOST_EXPORT TXmlRowWriter
{
public:
    explicit TXmlRowWriter(qsizetype reserveBytes = 0);
    explicit TXmlRowWriter(TAnswerSink* sink, qsizetype reserveBytes = 0);
    ~TXmlRowWriter();
    TXmlRowWriter(const TXmlRowWriter&) = delete;
    TXmlRowWriter& operator=(const TXmlRowWriter&) = delete;

    // Before the first row only; gives the field's index or -1 (empty or repeated name, name not
    // usable as an XML attribute name, scale out of range, rows already begun).
    int AddField(const QString& name, TFieldType type, int scale = 0);
    int FieldCount() const;

    void BeginRow();
    void AddNull();
    void AddInt(qint64 value);
    void AddFloat(double value);
    void AddDecimalRaw(qint64 scaled); // scaled by the field's scale
    void AddDecimal(double value);     // rounded to the field's scale
    void AddDecimalText(std::string_view text);
    void AddText(QStringView value);
    void AddTextUtf8(std::string_view utf8);
    void AddDate(QDate value);
    void AddDateTime(const QDateTime& value);
    // The storage forms, without QDate/QDateTime (which convert time zones and are slow).
    void AddDateDay(qint32 julianDay);
    void AddDateTimeMs(qint64 wallClockMs);
    // Stored texts "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss" (or with "T") copied as they stand once
    // their shape and ranges are checked; anything else goes the slow way or becomes null.
    void AddDateText(std::string_view text);
    void AddDateTimeText(std::string_view text);
    void AddBool(bool value);
    // Converts to the field's type (null for a null or unconvertible value).
    void AddValue(const QVariant& value);
    void EndRow();
    int RowCount() const;

    // Fields that hold the same value on every row of a run of rows (the account set of a run
    // list's statement) are formatted once: WrittenSince gives what this row wrote since Mark()
    // (taken earlier in the same row), and AddWritten writes it into a later row in place of
    // `fields` Add* calls. Only text that this writer wrote goes back in.
    qsizetype Mark() const;
    std::string WrittenSince(qsizetype mark) const;
    void AddWritten(std::string_view attributes, int fields);

    // The finished document (handed over, not copied); the writer is empty afterwards.
    QByteArray Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// --- record hierarchies

// One node of a record hierarchy. Nodes belong to the tree that XmlDataToXmlTree gives.
class QMHOST_EXPORT ITreeData
{
public:
    virtual ~ITreeData();
    virtual bool IsRoot() const = 0;
    virtual ITreeData* Parent() const = 0; // null for the root
    virtual int Count() const = 0;         // children
    virtual ITreeData* Item(int index) const = 0;
    virtual int Level() const = 0;       // 0 for the root
    virtual int RecordIndex() const = 0; // storage row in Recordset(); -1 for the root
    // A field of the node's record by name (ignoring case); null for the root or no such field.
    virtual QVariant Value(const QString& fieldName) const = 0;
    virtual std::shared_ptr<TRecordset> Recordset() const = 0;
};

// Builds the hierarchy of an answer's records from a parent field and a key field (names ignoring
// case); `rootValue` is the parent value of the top records (for example 0). False with *error on
// bad XML or unknown fields; an empty answer gives a root without children.
QMHOST_EXPORT bool XmlDataToXmlTree(const QByteArray& utf8, const QString& parentField,
                                    const QString& keyField, const QVariant& rootValue,
                                    std::shared_ptr<ITreeData>& tree, QString* error = nullptr);
QMHOST_EXPORT bool XmlDataToXmlTree(const QString& xml, const QString& parentField,
                                    const QString& keyField, const QVariant& rootValue,
                                    std::shared_ptr<ITreeData>& tree, QString* error = nullptr);
// The same over a record set already read.
QMHOST_EXPORT bool RecordSetToTree(std::shared_ptr<TRecordset> rs, const QString& parentField,
                                   const QString& keyField, const QVariant& rootValue,
                                   std::shared_ptr<ITreeData>& tree, QString* error = nullptr);

// --- parameter strings

class QMHOST_EXPORT TXMLOperator
{
public:
    // An empty document means "<Params/>". A document that cannot be read leaves the operator on
    // "<Params/>" with IsValid() false and ErrorString() saying why.
    explicit TXMLOperator(const QString& document = QString());
    ~TXMLOperator();
    TXMLOperator(const TXMLOperator&) = delete;
    TXMLOperator& operator=(const TXMLOperator&) = delete;

    bool IsValid() const;
    QString ErrorString() const;

    // Sets the text of element `name` under the element at `path` ("" = the root, else names
    // separated by "/", created when missing); the element is created when missing. False when a
    // name is not a valid XML name.
    bool SetElement(const QString& path, const QString& name, const QString& value);
    bool SetElement(const QString& name, const QString& value)
    {
        return SetElement({}, name, value);
    }
    // The text of the element (empty when it does not exist).
    QString GetElement(const QString& name) const { return GetElement({}, name); }
    QString GetElement(const QString& path, const QString& name) const;
    bool HasElement(const QString& path, const QString& name) const;

    // The document's text, without an XML declaration.
    QString XML() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
