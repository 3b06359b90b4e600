/*
 * Parses the short configuration texts of the list frames and applies them to grid columns.
 * ApplyColumnSpec upper-cases a specification, splits it with DelimitedTextSplit and hands each
 * value to the small parsers, which report failure so that a bad flag or index leaves the column
 * unchanged. The same splitter serves the key and caption lists and the look-field list, so its
 * treatment of blanks and quotes affects all of them. No state is kept between calls.
 */
#include "columnspec.h"

#include "dbgrideh.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace {

bool IsBlank(QChar c)
{
    // NUL is left out on purpose: DelimitedTextSplit treats it as the end of the text, not as a
    // blank.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Trims blanks and control characters (every code up to and including the blank) from both
// ends.
QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Decimal integer with an optional sign, or "$" and hex digits; false for anything else.
bool ParseInteger(const QString& text, int& value)
{
    bool ok = false;
    // "$1F" gives 31. On failure the value is overwritten with 0, so callers must test the result
    // before using it.
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok;
}

// TRUE or FALSE (already upper-cased), or a number: 0 false, anything else true.
bool ParseBoolean(const QString& text, bool& value)
{
    if (text == QLatin1String("TRUE")) {
        value = true;
        return true;
    }
    if (text == QLatin1String("FALSE")) {
        value = false;
        return true;
    }
    // Fractions and negative numbers count as true, "0.5" and "-1" alike. Text that is no number
    // leaves the value untouched.
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        value = number != 0;
    return ok;
}

} // namespace

QStringList DelimitedTextSplit(const QString& text, QChar separator)
{
    QStringList items;
    // The text ends at the first NUL. Without this cut the main loop would never get past one: the
    // item scan stops at it and IsBlank does not skip it.
    const qsizetype n = text.indexOf(QChar(0)) >= 0 ? text.indexOf(QChar(0)) : text.size();
    qsizetype i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    // Each pass reads one item and then consumes at most one separator. "a,,b" gives "a", "" and
    // "b"; "a b,c" gives three items, because a blank ends an unquoted item just as the separator
    // does.
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote must be tested before the closing one: "a""b" in quotes
                    // reads as a"b. Without a closing quote the item runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype begin = i;
            while (i < n && text[i].unicode() > 32 && text[i] != separator)
                ++i;
            item = text.mid(begin, i - begin);
        }
        items << item;
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i < n && text[i] == separator) {
            // Only a separator in the very last position adds the empty item. "a," gives "a" and
            // "", while "a, " with a trailing blank gives just "a".
            if (i + 1 >= n)
                items << QString();
            ++i;
            while (i < n && IsBlank(text[i]))
                ++i;
        }
    }
    return items;
}

QString AsciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

bool SameTextAscii(const QString& a, const QString& b)
{
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

int ScreenPixelsPerInch()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

void ApplyColumnSpec(TColumnEh* column, const QString& spec, int pixelsPerInch)
{
    if (!column || spec.isEmpty())
        return;
    // One ";" anywhere makes commas ordinary characters, so a title can then contain them.
    const QChar separator = spec.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    // A blank ends an unquoted item here too: Title=A B sets the title "A", and the leftover "B"
    // is dropped below for lack of "=". Putting the whole item in quotes keeps the blank.
    const QStringList items = DelimitedTextSplit(AsciiUpper(spec), separator);
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = item.left(eq);
        const QString value = TrimBlanks(item.mid(eq + 1));
        // An empty value is skipped, so a specification cannot clear a title.
        if (value.isEmpty())
            continue;
        bool flag = false;
        if (key == QLatin1String("WIDTH")) {
            int n = 0;
            if (!ParseInteger(value, n))
                n = column->Width();
            // Scaled in 64 bits and bounded before it becomes an int again: a huge width must
            // stay huge (the column bounds it), not wrap round to a negative, hidden one.
            const qint64 scaled = qint64(n) * pixelsPerInch / 96;
            // A width of 30 becomes 45 at 144 pixels per inch; at 120 it is 37, since the division
            // drops the fraction.
            column->SetWidth(int(std::clamp<qint64>(scaled, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max())));
        } else if (key == QLatin1String("TITLE")) {
            column->Title()->SetCaption(value);
        } else if (key == QLatin1String("ALIGNMENT") || key == QLatin1String("ALIGN")) {
            // Matches part of the value, so "taRightJustify" works as well as "right". A value
            // with none of the three words changes nothing.
            if (value.contains(QLatin1String("LEFT")))
                column->SetAlignment(taLeftJustify);
            else if (value.contains(QLatin1String("RIGHT")))
                column->SetAlignment(taRightJustify);
            else if (value.contains(QLatin1String("CENTER")))
                column->SetAlignment(taCenter);
        } else if (key == QLatin1String("WORDWRAP")) {
            if (ParseBoolean(value, flag))
                column->SetWordWrap(flag);
        } else if (key == QLatin1String("CHECKBOX") || key == QLatin1String("CHECKBOXS")) {
            if (ParseBoolean(value, flag))
                column->SetCheckboxes(flag);
        } else if (key == QLatin1String("AUTOWIDTH")) {
            if (ParseBoolean(value, flag))
                column->SetAutoFitColWidth(flag);
        } else if (key == QLatin1String("INDEX")) {
            int n = 0;
            // The index is checked against the column count at this moment, so the column must
            // already be in its grid; an index outside the range is ignored.
            if (ParseInteger(value, n) && column->Grid() && n >= 0 &&
                n < column->Grid()->ColumnCount())
                column->SetIndex(n);
        }
    }
}

TColumnEh* FindColumn(TDBGridEh* grid, const QString& fieldName, bool create)
{
    if (!grid)
        return nullptr;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (SameTextAscii(grid->Column(i)->FieldName(), fieldName))
            return grid->Column(i);
    if (!create)
        return nullptr;
    TColumnEh* column = grid->AddColumn();
    column->SetFieldName(fieldName);
    column->Title()->SetAlignment(taCenter);
    return column;
}

void SetColumnKeyCaptions(TColumnEh* column, const QString& keys, const QString& captions)
{
    if (!column)
        return;
    // The lists are matched by position. A caption that contains a blank must be quoted, or it
    // splits in two and shifts the captions after it.
    column->SetKeyList(DelimitedTextSplit(keys, QLatin1Char(',')));
    column->SetPickList(DelimitedTextSplit(captions, QLatin1Char(',')));
}

bool NormaliseLookField(const QString& value, QString& normalised, QStringList& fields)
{
    QString text = TrimBlanks(value);
    // Set before the empty check, so the caller gets the empty text even when the result is false,
    // while the field list stays untouched.
    normalised = text;
    if (text.isEmpty())
        return false;
    text.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('|'), QLatin1Char(','));
    if (text.startsWith(QLatin1Char(',')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    // ";ID|NAME;" ends up as "ID,NAME" with the fields ID and NAME. A lone "," becomes an empty
    // text with an empty list, and still returns true.
    normalised = text;
    fields = DelimitedTextSplit(text, QLatin1Char(','));
    return true;
}
