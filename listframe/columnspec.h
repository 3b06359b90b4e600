#pragma once
// Column specification strings and the other small texts the list frames are configured with.
//
// A specification is key=value items separated by ";" (or by "," when it has no ";" at all):
// WIDTH (pixels at 96 dpi, scaled to the screen), TITLE, ALIGNMENT/ALIGN, WORDWRAP,
// CHECKBOX/CHECKBOXS, AUTOWIDTH and INDEX. The whole string is upper-cased (ASCII letters only)
// before it is read, so keys match in any case and Latin values come out in capitals.
#include <QString>
#include <QStringList>

class TColumnEh;
class TDBGridEh;

// Splits with the rules of delimited text: blanks and control characters (1..32) before an item
// are skipped; an unquoted item ends at the separator or at the first blank or control character;
// an item that starts with '"' runs to the closing quote ("" inside stands for one quote); a
// separator at the very end adds an empty item.
QStringList DelimitedTextSplit(const QString& text, QChar separator);

// Upper-cases ASCII letters a-z only; everything else (Chinese text too) stays.
QString AsciiUpper(const QString& text);
// Equality ignoring ASCII case only.
bool SameTextAscii(const QString& a, const QString& b);

// The screen's logical pixels per inch (96 without a screen).
int ScreenPixelsPerInch();

// Applies a specification to a column; nothing for no column or an empty string. Widths are
// scaled from 96 dpi to `pixelsPerInch`.
void ApplyColumnSpec(TColumnEh* column, const QString& spec, int pixelsPerInch);

// The first column bound to `fieldName` (ASCII case ignored); with `create`, a new column bound
// to it (title centred) when there is none, otherwise none.
TColumnEh* FindColumn(TDBGridEh* grid, const QString& fieldName, bool create);

// Fills a column's key and caption lists from comma-separated texts.
void SetColumnKeyCaptions(TColumnEh* column, const QString& keys, const QString& captions);

// The key-field list of a LookField text: trimmed, ";" and "|" turned into ",", one leading and
// then one trailing "," dropped. `normalised` receives the stored text; an empty text gives false
// (the caller keeps its previous list).
bool NormaliseLookField(const QString& value, QString& normalised, QStringList& fields);
