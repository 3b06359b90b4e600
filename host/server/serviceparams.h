#pragma once
// Parameter strings of service calls, in both forms the callers send:
//   element form   <Params><FundID>1,2</FundID><sBegin>2026-12-01</sBegin></Params>
//   attribute form <Param module="ckyw_1" key="GroupOrder" value="..." id="1"/>
// Names are looked up without regard to case. Malformed text, a document type declaration,
// nested elements, names given twice and a lone surrogate are refused with TServiceError.
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TServiceParams
{
public:
    // An empty or blank text gives no values.
    static TServiceParams Parse(const QString& text);

    bool Has(const QString& name) const;
    // The value. One holding a character XML cannot carry (a control character other than tab,
    // line feed and carriage return, U+FFFE, U+FFFF, or a reference to one) is refused with
    // TServiceError naming the parameter: stored, it would make every answer that shows it
    // ill-formed.
    std::optional<QString> Find(const QString& name) const;
    // The same with each such character replaced by U+FFFD, for texts whose writer must not be
    // turned away for them (the engine's step texts).
    std::optional<QString> FindReplacing(const QString& name) const;
    // The value; TServiceError naming the parameter when it is missing (or refused as by Find).
    QString Required(const QString& name) const;

private:
    QHash<QString, QString> FValues; // lower-case name -> value
    QHash<QString, QString> FNotXml; // lower-case name -> why its value is refused
};

namespace serviceparams {
// The longest parameter string a call may carry, in characters: refused before it is parsed, so
// that nobody can make the server parse (and hold) more than this.
inline constexpr qsizetype kMaxParamsLength = 4 * 1024 * 1024;
// What one settings value may be: its module code and key (which the database indexes) and its
// text, in characters. Alike on both products.
inline constexpr qsizetype kMaxSettingKeyLength = 200;
inline constexpr qsizetype kMaxSettingValueLength = 1024 * 1024;
// An engine's step text, in characters: every list that shows the run carries it.
inline constexpr qsizetype kMaxStepLength = 4000;
// The one refusal of a text over its limit; `what` names it ("参数 key", "参数串").
QString TooLongMessage(const QString& what, qsizetype length, qsizetype limit);

// "1, 2,3": decimal ids, blanks around an entry allowed; an empty text is an empty list.
// Anything else (empty entries, signs, letters, overflow) is refused naming the parameter.
std::vector<qint64> ParseIdList(const QString& text, const QString& name);
// "yyyy-MM-dd", a real calendar date.
QDate ParseDate(const QString& text, const QString& name);
// A decimal integer (blanks around allowed).
qint64 ParseInt(const QString& text, const QString& name);
// 'a','b''c' -> a, b'c: single-quoted captions, an inner quote doubled, separated by commas,
// blanks around allowed; an empty text is an empty list.
QStringList ParseQuotedList(const QString& text, const QString& name);
} // namespace serviceparams
