// Filter texts of a record set: a small expression language compiled to a tree that marks the
// rows passing, a column at a time.
//
//   expr    := term { OR term }
//   term    := factor { AND factor }
//   factor  := NOT factor | "(" expr ")" | field op value | field IS [NOT] NULL
//              | field [NOT] LIKE 'pattern'
//   op      := = | <> | != | < | > | <= | >=
//   value   := 'text' ('' for a quote) | number | #date# | NULL | TRUE | FALSE
//   field   := name | [name with blanks]
//
// Text compares ignore case; LIKE takes % or * for any run and _ for one character. A null cell
// fails every comparison; "= NULL" and "<> NULL" mean IS NULL and IS NOT NULL.
#include "recordsetdata.h"

#include <QTime>
#include <cmath>

using namespace RecordsetInternal;

namespace {

using TMask = std::vector<quint8>;

// One node of the compiled tree. A node works on a whole column of rows at once and keeps no
// pointer to the data: it holds column numbers and constants already converted to a column's type
// and scale, so it must be evaluated against data with the same columns it was parsed for.
class TNode
{
public:
    virtual ~TNode() = default;
    // Sets `out` to one byte per storage row, exactly 0 or 1. TAndOr and TNot combine masks bit by
    // bit and rely on both the length and those two values.
    virtual void Eval(const TRecordsetData& data, TMask& out) const = 0;
};

class TAndOr : public TNode
{
public:
    TAndOr(bool isAnd, std::unique_ptr<TNode> a, std::unique_ptr<TNode> b)
        : FAnd(isAnd), FA(std::move(a)), FB(std::move(b))
    {
    }
    // The left mask is built in `out` and the right one in a temporary. Both sides are evaluated
    // in full, with no short cut per row; both come from the same `data`, so they have equal
    // length.
    void Eval(const TRecordsetData& data, TMask& out) const override
    {
        FA->Eval(data, out);
        TMask other;
        FB->Eval(data, other);
        if (FAnd) {
            for (size_t i = 0; i < out.size(); ++i)
                out[i] &= other[i];
        } else {
            for (size_t i = 0; i < out.size(); ++i)
                out[i] |= other[i];
        }
    }

private:
    bool FAnd;
    std::unique_ptr<TNode> FA, FB;
};

class TNot : public TNode
{
public:
    explicit TNot(std::unique_ptr<TNode> a) : FA(std::move(a)) {}
    // Flips the finished mask, so there is no third state for null: a null cell fails `A = 1` and
    // its row therefore passes `NOT A = 1`. NOT LIKE differs, because TCompare itself keeps null
    // rows out.
    void Eval(const TRecordsetData& data, TMask& out) const override
    {
        FA->Eval(data, out);
        for (auto& m : out)
            m ^= 1;
    }

private:
    std::unique_ptr<TNode> FA;
};

enum class TOp { Eq, Ne, Lt, Gt, Le, Ge, Like, NotLike, IsNull, IsNotNull };

// Compares two values of one storage type. Text uses it too, by passing the result of a compare as
// `a` and 0 as `b`: "abc" against "abd" gives a negative number, so Lt passes and Ge fails.
template <typename T> bool Apply(TOp op, T a, T b)
{
    switch (op) {
    case TOp::Eq:
        return a == b;
    case TOp::Ne:
        return a != b;
    case TOp::Lt:
        return a < b;
    case TOp::Gt:
        return a > b;
    case TOp::Le:
        return a <= b;
    case TOp::Ge:
        return a >= b;
    // The LIKE and null operators are dealt with in TCompare::Eval before they could get here.
    default:
        return false;
    }
}

// Wildcard match ignoring case: % or * any run, _ one character. Greedy with one backtrack
// point, so linear in practice.
bool LikeMatch(QStringView text, QStringView pattern)
{
    // `star` is the place of the last wildcard run in the pattern and `mark` the text position
    // where the part behind it is being tried. For "abcb" against "%b" the first "b" matches but
    // text is left over, so the trial restarts further on and ends on the last "b".
    qsizetype t = 0, p = 0, star = -1, mark = 0;
    auto same = [](QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); };
    while (t < text.size()) {
        // This test must come before the literal one: a "%" or "*" in the pattern is a wildcard
        // even when the text has the same character at that place.
        if (p < pattern.size() && (pattern[p] == u'%' || pattern[p] == u'*')) {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && (pattern[p] == u'_' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (star >= 0) {
            // A mismatch behind a wildcard lets that run swallow one more character and tries the
            // rest again. Only the last wildcard needs this, as a longer run for an earlier one
            // could not match more.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // With the text used up, wildcards left at the end stand for empty runs: "ab" matches "ab%%".
    // Anything else left over means no match, so an empty pattern matches only an empty text.
    while (p < pattern.size() && (pattern[p] == u'%' || pattern[p] == u'*'))
        ++p;
    return p == pattern.size();
}

// A leaf of the tree: one column tested against one constant or for null. The parser fills the
// fields; which of I, F and Text counts depends on the column's type and UseFloat.
class TCompare : public TNode
{
public:
    // Must be set to a real column before Eval, which uses it as an index unchecked.
    int Col = -1;
    TOp Op = TOp::Eq;
    // Constant in the column's storage: integers (also dates, date-times, scaled decimals and
    // Booleans) in I, floats in F (UseFloat when an integer column meets a fraction), text.
    qint64 I = 0;
    double F = 0;
    bool UseFloat = false;
    QString Text;

    void Eval(const TRecordsetData& data, TMask& out) const override
    {
        const TColumn& c = data.Columns[size_t(Col)];
        const size_t n = size_t(data.Rows);
        out.assign(n, 0);
        // Handled ahead of the type switch because only the null bits matter here; these are the
        // two operators a null cell can pass.
        if (Op == TOp::IsNull || Op == TOp::IsNotNull) {
            const quint8 want = Op == TOp::IsNull ? 1 : 0;
            for (size_t r = 0; r < n; ++r)
                out[r] = c.IsNull(r) == bool(want);
            return;
        }
        switch (c.Def.Type) {
        case TFieldType::String: {
            // Each distinct text is tested once; rows look their code up.
            std::vector<quint8> byCode(size_t(c.Texts.Count()));
            // The loop covers the whole pool, so the cost of comparing text grows with the number
            // of distinct texts, while a row costs just a lookup.
            for (qint32 code = 0; code < c.Texts.Count(); ++code) {
                const QStringView v = c.Texts.View(code);
                bool pass;
                if (Op == TOp::Like || Op == TOp::NotLike)
                    pass = LikeMatch(v, Text) == (Op == TOp::Like);
                else
                    pass = Apply(Op, v.compare(Text, Qt::CaseInsensitive), 0);
                byCode[size_t(code)] = pass;
            }
            // The null test comes first, so the code stored for a null row is never used as an
            // index.
            for (size_t r = 0; r < n; ++r)
                out[r] = !c.IsNull(r) && byCode[size_t(c.I32[r])];
            return;
        }
        case TFieldType::Float:
            for (size_t r = 0; r < n; ++r)
                out[r] = !c.IsNull(r) && Apply(Op, c.F64[r], F);
            return;
        case TFieldType::Integer:
        case TFieldType::Decimal:
        case TFieldType::DateTime:
            // The constant has a fraction or a size the column's integers cannot hold, so cells
            // are turned into doubles. A Decimal cell is unscaled first: with scale 2, a stored
            // 150 becomes 1.5 and passes `> 1.255`. The other branch compares the 64-bit integers
            // exactly.
            if (UseFloat) {
                const double div =
                    c.Def.Type == TFieldType::Decimal ? std::pow(10.0, c.Def.Scale) : 1;
                for (size_t r = 0; r < n; ++r)
                    out[r] = !c.IsNull(r) && Apply(Op, double(c.I64[r]) / div, F);
            } else {
                for (size_t r = 0; r < n; ++r)
                    out[r] = !c.IsNull(r) && Apply(Op, c.I64[r], I);
            }
            return;
        case TFieldType::Date:
            for (size_t r = 0; r < n; ++r)
                out[r] = !c.IsNull(r) && Apply(Op, qint64(c.I32[r]), I);
            return;
        case TFieldType::Boolean:
            for (size_t r = 0; r < n; ++r)
                out[r] = !c.IsNull(r) && Apply(Op, qint64(c.B8[r]), I);
            return;
        }
    }
};

class TCompiledFilter : public TRecordsetFilter
{
public:
    explicit TCompiledFilter(std::unique_ptr<TNode> root) : FRoot(std::move(root)) {}
    // Walks the mask in storage order, which gives the ascending rows the interface promises. Rows
    // are appended; what `rows` held before stays.
    void Select(const TRecordsetData& data, std::vector<qint32>& rows) const override
    {
        TMask mask;
        FRoot->Eval(data, mask);
        for (size_t r = 0; r < mask.size(); ++r) {
            if (mask[r])
                rows.push_back(qint32(r));
        }
    }

private:
    std::unique_ptr<TNode> FRoot;
};

// End is also the kind left on a token that could not be read to its closing mark, so parsing
// stops there.
enum class TTok { End, Name, Text, Number, Date, Op, LParen, RParen };

struct TToken
{
    TTok Kind = TTok::End;
    // The content without its delimiters: quotes, "#" and brackets are taken off and a doubled
    // quote is reduced to one.
    QString Text;
    // Zero-based index of the token's first character in the filter text; error messages add 1.
    qsizetype At = 0;
};

// Recursive descent with one token of lookahead. FTok is the token not yet consumed, and each
// grammar method leaves it on the first token behind its own part. Both constructor arguments are
// kept by reference and must outlive the parser.
class TParser
{
public:
    TParser(const TRecordsetData& data, const QString& text) : FData(data), FText(text) {}

    // Returns the tree, or null with `error` set; `error` is untouched on success. An empty text
    // is an error too ("field name expected"), not a filter that passes all rows.
    std::unique_ptr<TNode> Parse(QString& error)
    {
        Next();
        auto node = Expr(0);
        // A complete expression followed by more text is an error: `A = 1 B` stops at "B".
        if (node && FTok.Kind != TTok::End)
            Fail(QStringLiteral("unexpected \"%1\"").arg(FTok.Text));
        if (!FError.isEmpty()) {
            error = QStringLiteral("Filter \"%1\": %2 at position %3.")
                        .arg(FText, FError)
                        .arg(FErrorAt + 1);
            return nullptr;
        }
        return node;
    }

private:
    // Parentheses and NOT nest; a bound keeps a hostile text from exhausting the stack.
    static constexpr int MaxDepth = 64;

    // The first failure wins, so that follow-on failures of the callers do not hide it. The
    // position is that of the current token, so call this before moving on with Next.
    void Fail(const QString& message)
    {
        if (FError.isEmpty()) {
            FError = message;
            FErrorAt = FTok.At;
        }
    }

    // A bracketed name matches as well. Where a field name could stand in the keyword's place, the
    // callers also test FBracketed, so that [Not] can name a field.
    bool IsKeyword(const char* word) const
    {
        return FTok.Kind == TTok::Name &&
               FTok.Text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
    }

    // Reads the next token into FTok. At the end of the text it keeps giving End. When a token is
    // malformed it records the error; the grammar methods then drop their trees because FError is
    // set.
    void Next()
    {
        const QString& s = FText;
        while (FPos < s.size() && s[FPos].isSpace())
            ++FPos;
        FTok = TToken();
        FTok.At = FPos;
        FBracketed = false;
        if (FPos >= s.size())
            return;
        const QChar c = s[FPos];
        if (c == u'\'') {
            QString text;
            ++FPos;
            for (;;) {
                if (FPos >= s.size()) {
                    FTok.Kind = TTok::End;
                    Fail(QStringLiteral("unterminated quoted value"));
                    return;
                }
                if (s[FPos] == u'\'') {
                    // A doubled quote is one quote within the value: 'O''Neil' gives O'Neil. A
                    // single one closes the value.
                    if (FPos + 1 < s.size() && s[FPos + 1] == u'\'') {
                        text += u'\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                text += s[FPos++];
            }
            FTok.Kind = TTok::Text;
            FTok.Text = text;
            return;
        }
        if (c == u'#') {
            const qsizetype close = s.indexOf(u'#', FPos + 1);
            if (close < 0) {
                Fail(QStringLiteral("unterminated date value"));
                // Skipping to the end makes the following calls yield End instead of reading on in
                // the middle of a broken token.
                FPos = s.size();
                return;
            }
            FTok.Kind = TTok::Date;
            FTok.Text = s.mid(FPos + 1, close - FPos - 1);
            FPos = close + 1;
            return;
        }
        if (c == u'[') {
            const qsizetype close = s.indexOf(u']', FPos + 1);
            if (close < 0) {
                Fail(QStringLiteral("missing \"]\""));
                FPos = s.size();
                return;
            }
            FTok.Kind = TTok::Name;
            FTok.Text = s.mid(FPos + 1, close - FPos - 1);
            FPos = close + 1;
            FBracketed = true;
            return;
        }
        if (c == u'(' || c == u')') {
            FTok.Kind = c == u'(' ? TTok::LParen : TTok::RParen;
            FTok.Text = c;
            ++FPos;
            return;
        }
        if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            qsizetype len = 1;
            if (FPos + 1 < s.size()) {
                const QChar d = s[FPos + 1];
                // Only these pairs form a two-character operator. `=<` is read as "=" and then
                // "<", which Comparison reports as a missing value.
                if ((c == u'<' && (d == u'>' || d == u'=')) || (c == u'>' && d == u'=') ||
                    (c == u'!' && d == u'='))
                    len = 2;
            }
            FTok.Kind = TTok::Op;
            FTok.Text = s.mid(FPos, len);
            FPos += len;
            if (FTok.Text == u"!")
                Fail(QStringLiteral("unknown operator \"!\""));
            return;
        }
        if (c.isDigit() || c == u'-' || c == u'+' || c == u'.') {
            qsizetype end = FPos + 1;
            // A sign belongs to the number only at its start or right after an "e", as in 1e-5; `A
            // = 1-2` gives the tokens 1 and -2. Malformed runs such as 1.2.3 are taken whole here
            // and refused when Constant converts them.
            while (end < s.size() &&
                   (s[end].isDigit() || s[end] == u'.' || s[end] == u'e' || s[end] == u'E' ||
                    ((s[end] == u'-' || s[end] == u'+') &&
                     (s[end - 1] == u'e' || s[end - 1] == u'E'))))
                ++end;
            FTok.Kind = TTok::Number;
            FTok.Text = s.mid(FPos, end - FPos);
            FPos = end;
            return;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype end = FPos + 1;
            // Names with blanks, or starting with a digit, do not fit this form and need brackets.
            while (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'_'))
                ++end;
            FTok.Kind = TTok::Name;
            FTok.Text = s.mid(FPos, end - FPos);
            FPos = end;
            return;
        }
        Fail(QStringLiteral("unexpected character \"%1\"").arg(c));
        FPos = s.size();
    }

    // OR binds weakest: `a OR b AND c` becomes OR(a, AND(b, c)), since Term takes up the ANDs
    // first. Equal operators group to the left.
    std::unique_ptr<TNode> Expr(int depth)
    {
        auto left = Term(depth);
        while (left && FError.isEmpty() && IsKeyword("OR") && !FBracketed) {
            Next();
            auto right = Term(depth);
            if (!right)
                return nullptr;
            left = std::make_unique<TAndOr>(false, std::move(left), std::move(right));
        }
        // The lexer may have failed on the token behind a valid comparison, so a finished tree is
        // still dropped when an error is recorded. Term does the same.
        return FError.isEmpty() ? std::move(left) : nullptr;
    }

    std::unique_ptr<TNode> Term(int depth)
    {
        auto left = Factor(depth);
        while (left && FError.isEmpty() && IsKeyword("AND") && !FBracketed) {
            Next();
            auto right = Factor(depth);
            if (!right)
                return nullptr;
            left = std::make_unique<TAndOr>(true, std::move(left), std::move(right));
        }
        return FError.isEmpty() ? std::move(left) : nullptr;
    }

    // NOT applies to the next factor only: `NOT a = 1 AND b = 2` means (NOT a = 1) AND b = 2. Each
    // NOT and each parenthesis adds one to `depth`; siblings joined by AND or OR do not.
    std::unique_ptr<TNode> Factor(int depth)
    {
        if (depth >= MaxDepth) {
            Fail(QStringLiteral("expression nested too deeply"));
            return nullptr;
        }
        if (IsKeyword("NOT") && !FBracketed) {
            Next();
            auto inner = Factor(depth + 1);
            return inner ? std::make_unique<TNot>(std::move(inner)) : nullptr;
        }
        if (FTok.Kind == TTok::LParen) {
            Next();
            auto inner = Expr(depth + 1);
            if (!inner)
                return nullptr;
            if (FTok.Kind != TTok::RParen) {
                Fail(QStringLiteral("missing \")\""));
                return nullptr;
            }
            Next();
            return inner;
        }
        return Comparison();
    }

    // Parses one field test and resolves the field and constant at once, so unknown fields and
    // unfit values are reported before a row is looked at.
    std::unique_ptr<TNode> Comparison()
    {
        if (FTok.Kind != TTok::Name) {
            Fail(FTok.Kind == TTok::End
                     ? QStringLiteral("field name expected")
                     : QStringLiteral("field name expected before \"%1\"").arg(FTok.Text));
            return nullptr;
        }
        auto node = std::make_unique<TCompare>();
        node->Col = FData.FieldIndex(FTok.Text);
        if (node->Col < 0) {
            Fail(QStringLiteral("unknown field \"%1\"").arg(FTok.Text));
            return nullptr;
        }
        const TColumn& column = FData.Columns[size_t(node->Col)];
        Next();
        if (IsKeyword("IS")) {
            Next();
            bool negate = false;
            if (IsKeyword("NOT")) {
                negate = true;
                Next();
            }
            if (!IsKeyword("NULL")) {
                Fail(QStringLiteral("NULL expected after IS"));
                return nullptr;
            }
            Next();
            node->Op = negate ? TOp::IsNotNull : TOp::IsNull;
            return node;
        }
        // Leaves FTok on LIKE, as the plain LIKE branch does, so the shared Next below steps over
        // the operator in all cases.
        if (IsKeyword("NOT")) {
            Next();
            if (!IsKeyword("LIKE")) {
                Fail(QStringLiteral("LIKE expected after NOT"));
                return nullptr;
            }
            node->Op = TOp::NotLike;
        } else if (IsKeyword("LIKE")) {
            node->Op = TOp::Like;
        } else if (FTok.Kind == TTok::Op) {
            static const std::pair<const char16_t*, TOp> ops[] = {
                {u"=", TOp::Eq}, {u"<>", TOp::Ne}, {u"!=", TOp::Ne}, {u"<", TOp::Lt},
                {u">", TOp::Gt}, {u"<=", TOp::Le}, {u">=", TOp::Ge},
            };
            for (const auto& [text, op] : ops) {
                if (FTok.Text == QStringView(text))
                    node->Op = op;
            }
        } else {
            Fail(FTok.Kind == TTok::End
                     ? QStringLiteral("operator expected")
                     : QStringLiteral("operator expected before \"%1\"").arg(FTok.Text));
            return nullptr;
        }
        Next();
        // A copy, because Next overwrites FTok and the checks below still need the value and its
        // position.
        const TToken value = FTok;
        if (value.Kind != TTok::Text && value.Kind != TTok::Number && value.Kind != TTok::Date &&
            !(value.Kind == TTok::Name &&
              (IsKeyword("NULL") || IsKeyword("TRUE") || IsKeyword("FALSE")))) {
            Fail(value.Kind == TTok::End
                     ? QStringLiteral("value expected")
                     : QStringLiteral("value expected before \"%1\"").arg(value.Text));
            return nullptr;
        }
        Next();
        if (node->Op == TOp::Like || node->Op == TOp::NotLike) {
            if (column.Def.Type != TFieldType::String) {
                // Set directly instead of through Fail: FTok is already the token behind the
                // value, and the message should point at the value itself.
                FErrorAt = value.At;
                FError =
                    QStringLiteral("LIKE needs a text field, \"%1\" is not").arg(column.Def.Name);
                return nullptr;
            }
            if (value.Kind != TTok::Text) {
                FErrorAt = value.At;
                FError = QStringLiteral("LIKE needs a quoted pattern");
                return nullptr;
            }
            node->Text = value.Text;
            return node;
        }
        // Tests the copy, as IsKeyword would look at the following token. A quoted 'NULL' has kind
        // Text and stays an ordinary value.
        if (value.Kind == TTok::Name && value.Text.compare(u"NULL", Qt::CaseInsensitive) == 0) {
            if (node->Op != TOp::Eq && node->Op != TOp::Ne) {
                FErrorAt = value.At;
                FError = QStringLiteral("NULL can only be compared with = or <>");
                return nullptr;
            }
            node->Op = node->Op == TOp::Eq ? TOp::IsNull : TOp::IsNotNull;
            return node;
        }
        if (!Constant(column, value, *node)) {
            FErrorAt = value.At;
            FError = QStringLiteral("\"%1\" is no value for field \"%2\"")
                         .arg(value.Text, column.Def.Name);
            return nullptr;
        }
        return node;
    }

    // Converts the value to the column's storage and puts it where TCompare::Eval looks for that
    // type; false when it does not fit. The column's type decides, mostly regardless of how the
    // value was written, so `Qty = '5'` works on an Integer column.
    static bool Constant(const TColumn& column, const TToken& value, TCompare& node)
    {
        const QString text = value.Text.trimmed();
        switch (column.Def.Type) {
        case TFieldType::String:
            // Text is taken untrimmed, so blanks within the quotes count. An unquoted number is
            // compared as it was typed: 007 differs from 7.
            node.Text = value.Text;
            return true;
        case TFieldType::Integer: {
            bool ok = false;
            node.I = text.toLongLong(&ok);
            if (ok)
                return true;
            // Reached for fractions, exponents and numbers beyond 64 bits: 1.5 is kept as a
            // double, so `> 1.5` passes from 2 upwards, and 99999999999999999999 can still be
            // compared.
            node.F = text.toDouble(&ok);
            node.UseFloat = ok;
            return ok;
        }
        case TFieldType::Float: {
            bool ok = false;
            node.F = text.toDouble(&ok);
            return ok;
        }
        case TFieldType::Decimal: {
            const QByteArray latin = text.toLatin1();
            // Exact when the constant has no more digits than the column; else as a float.
            const qsizetype point = latin.indexOf('.');
            // Counts the characters behind the point: "1.255" has 5 - 1 - 1 = 3. That is too many
            // for scale 2, so the value is compared as a float instead of being cut to the
            // column's scale.
            const qsizetype decimals = point < 0 ? 0 : latin.size() - point - 1;
            if (decimals <= column.Def.Scale &&
                RecordsetValues::ParseDecimal(
                    std::string_view(latin.constData(), size_t(latin.size())), column.Def.Scale,
                    node.I))
                return true;
            bool ok = false;
            node.F = text.toDouble(&ok);
            node.UseFloat = ok;
            return ok;
        }
        case TFieldType::Date:
        case TFieldType::DateTime: {
            // A bare number is refused for dates; they have to be written as #...# or in quotes.
            if (value.Kind == TTok::Number)
                return false;
            TSearchValue v;
            if (!NormaliseSearchValue(column, QVariant(text), v))
                return false;
            // Already in the column's unit: a Julian day for Date, milliseconds for DateTime.
            node.I = v.I;
            return true;
        }
        case TFieldType::Boolean: {
            // Besides TRUE and FALSE, 1 and 0 are accepted, quoted or not. Cells hold the same two
            // numbers, so the ordering operators put false before true.
            if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1")
                node.I = 1;
            else if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0")
                node.I = 0;
            else
                return false;
            return true;
        }
        }
        return false;
    }

    const TRecordsetData& FData;
    // The caller's string, not a copy; it is also quoted in the error message.
    const QString& FText;
    qsizetype FPos = 0;
    TToken FTok;
    // The current token is a name written in brackets, hence a field even if it spells a keyword.
    // Next resets it for each token.
    bool FBracketed = false;
    QString FError;
    qsizetype FErrorAt = 0;
};

} // namespace

// The parser lives only for this call; the returned filter owns its tree and refers to neither
// `text` nor `data`. Null means `error` has been set.
std::shared_ptr<TRecordsetFilter> ParseRecordsetFilter(const TRecordsetData& data,
                                                       const QString& text, QString& error)
{
    TParser parser(data, text);
    auto root = parser.Parse(error);
    if (!root)
        return nullptr;
    return std::make_shared<TCompiledFilter>(std::move(root));
}
