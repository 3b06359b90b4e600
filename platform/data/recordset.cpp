// TRecordset: cursor, values, clone; TRecordsetBuilder. The column storage and the views they
// share are in recordsetdata.cpp.
#include "recordset.h"
#include "recordsetdata.h"
#include "utf8sequence.h"

#include <QStringDecoder>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace RecordsetInternal;

// ---------------------------------------------------------------- field types

const char* FieldTypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::Integer:
        return "int";
    case TFieldType::Float:
        return "float";
    case TFieldType::Decimal:
        return "decimal";
    case TFieldType::String:
        return "string";
    case TFieldType::Date:
        return "date";
    case TFieldType::DateTime:
        return "datetime";
    case TFieldType::Boolean:
        return "bool";
    }
    return "string";
}

// The reverse of FieldTypeName, so a name changed in one must change in the other. The match is
// exact, case included; an unknown name gives false and leaves `type` as it was.
bool FieldTypeFromName(std::string_view name, TFieldType& type)
{
    static constexpr std::pair<std::string_view, TFieldType> names[] = {
        {"int", TFieldType::Integer},     {"float", TFieldType::Float},
        {"decimal", TFieldType::Decimal}, {"string", TFieldType::String},
        {"date", TFieldType::Date},       {"datetime", TFieldType::DateTime},
        {"bool", TFieldType::Boolean},
    };
    for (const auto& [n, t] : names) {
        if (n == name) {
            type = t;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- value helpers

namespace {
// Division rounded down, for days of date-times before 1970.
constexpr qint64 FloorDiv(qint64 a, qint64 b)
{
    // C++ division rounds towards zero, so a negative remainder takes one more off: -1 ms over a
    // day gives 0 remainder -1, hence day -1. Holds for a positive `b` only.
    return a / b - (a % b < 0 ? 1 : 0);
}
} // namespace

namespace RecordsetValues {

// Takes the date and time fields as they read, with no conversion to UTC: 1970-01-02 00:00:01
// gives 86401000 whatever zone the value carries.
qint64 DateTimeToMs(const QDateTime& value)
{
    return (value.date().toJulianDay() - EpochJulianDay) * MsPerDay +
           value.time().msecsSinceStartOfDay();
}

// The reverse of DateTimeToMs. A negative remainder borrows a day, since a time of day cannot be
// negative: -1 becomes day -1 with 86399999 ms, which is 1969-12-31 23:59:59.999.
QDateTime MsToDateTime(qint64 ms)
{
    qint64 days = ms / MsPerDay;
    qint64 rest = ms % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + EpochJulianDay),
                     QTime::fromMSecsSinceStartOfDay(int(rest)));
}

// Writes the text without a terminating NUL and returns its length. For scales up to 18 `out`
// needs room for 21 characters: a sign, 19 digits and the point.
int DecimalToChars(qint64 scaled, int scale, char* out)
{
    char digits[24];
    const bool negative = scaled < 0;
    // Magnitude as unsigned so that the smallest int64 works too.
    quint64 magnitude = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    int n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Zeros fill up to scale + 1 digits, so that one always stands before the point. The digits
    // lie in reverse: -5 at scale 2 becomes 5, 0, 0 and is written as -0.05.
    while (n <= scale)
        digits[n++] = '0';
    int len = 0;
    if (negative)
        out[len++] = '-';
    for (int i = n - 1; i >= 0; --i) {
        out[len++] = digits[i];
        if (i == scale && scale > 0)
            out[len++] = '.';
    }
    return len;
}

QString DecimalToText(qint64 scaled, int scale)
{
    char buffer[32];
    const int len = DecimalToChars(scaled, scale, buffer);
    return QString::fromLatin1(buffer, len);
}

// Exact parse without a detour through double, rounding half away from zero: "1.005" at scale 2
// gives 101 and "-1.005" gives -101. ".5" and "5." are accepted; a lone point, blanks and
// exponents are refused. `scaled` is written only on success.
bool ParseDecimal(std::string_view text, int scale, qint64& scaled)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    quint64 value = 0;
    int digits = 0;
    int fraction = 0;
    bool point = false;
    bool roundUp = false;
    // One more for negative numbers: the smallest int64 has no positive counterpart.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        ++digits;
        // Only the first digit beyond the scale decides the rounding; later ones are merely
        // checked to be digits. "0.1499" at scale 1 looks at the 4 and stays 0.1.
        if (point && fraction >= scale) {
            if (fraction == scale)
                roundUp = c >= '5';
            ++fraction;
            continue;
        }
        // Tests before multiplying, as value * 10 + digit could wrap around and then pass a later
        // comparison.
        if (value > (limit - quint64(c - '0')) / 10)
            return false;
        value = value * 10 + quint64(c - '0');
        if (point)
            ++fraction;
    }
    if (digits == 0)
        return false;
    // Missing decimals are made up with zeros: "1.5" at scale 3 arrives as 15 with one fraction
    // digit and is multiplied twice, to 1500.
    for (int f = std::min(fraction, scale); f < scale; ++f) {
        if (value > limit / 10)
            return false;
        value *= 10;
    }
    // The carry can be what breaks the range, so a value already at the limit is refused here.
    if (roundUp) {
        if (value == limit)
            return false;
        ++value;
    }
    // Negated as unsigned, because the magnitude of the smallest int64 does not fit a positive
    // qint64.
    scaled = negative ? qint64(quint64(0) - value) : qint64(value);
    return true;
}

} // namespace RecordsetValues

// ---------------------------------------------------------------- record set

TRecordset::TRecordset() : FData(std::make_shared<TRecordsetData>()), FView(new TRecordsetView) {}

// The rows are shared with whoever else holds `data`, while the view is new, so cursor, sort and
// filter belong to this record set alone. The cursor starts on the first row, or at 0 when there
// is none.
TRecordset::TRecordset(std::shared_ptr<TRecordsetData> data, bool readOnly)
    : FData(std::move(data)), FView(new TRecordsetView), FReadOnly(readOnly)
{
    FView->Position = FData->Rows > 0 ? 1 : 0;
}

TRecordset::~TRecordset() = default;

int TRecordset::FieldCount() const
{
    return int(FData->Columns.size());
}
// `col` is not checked here or in the getters built on it; pass an index below FieldCount().
const TFieldDef& TRecordset::FieldDef(int col) const
{
    return FData->Columns[size_t(col)].Def;
}
QString TRecordset::FieldName(int col) const
{
    return FieldDef(col).Name;
}
TFieldType TRecordset::FieldType(int col) const
{
    return FieldDef(col).Type;
}
int TRecordset::FieldScale(int col) const
{
    return FieldDef(col).Scale;
}
bool TRecordset::FieldHidden(int col) const
{
    return FieldDef(col).Hidden;
}
QStringList TRecordset::FieldNames() const
{
    QStringList names;
    for (const auto& c : FData->Columns)
        names << c.Def.Name;
    return names;
}
int TRecordset::FieldIndex(QStringView name) const
{
    return FData->FieldIndex(name);
}
int TRecordset::FieldIndexUtf8(std::string_view name) const
{
    return FData->FieldIndexUtf8(name);
}
bool TRecordset::IsReadOnly() const
{
    return FReadOnly;
}

int TRecordset::RecordCount() const
{
    return FView->Count(*FData);
}
int TRecordset::StorageRowCount() const
{
    return FData->Rows;
}
// The stored position runs from 0 (before the first row) to count + 1 (past the last). Both ends
// read as 0 here; Bof and Eof tell them apart.
int TRecordset::AbsolutePosition() const
{
    const int p = FView->Position;
    return p >= 1 && p <= RecordCount() ? p : 0;
}
// A position off the rows gives false but still moves the cursor: with 5 rows, 9 parks it at 6,
// where Eof holds, and -3 parks it at 0, where Bof holds.
bool TRecordset::SetAbsolutePosition(int position)
{
    const int count = RecordCount();
    if (position < 1) {
        FView->Position = 0;
        return false;
    }
    if (position > count) {
        FView->Position = count + 1;
        return false;
    }
    FView->Position = position;
    return true;
}
// An empty view is at both ends at once, wherever the stored position stands, so loops that test
// either flag stop immediately.
bool TRecordset::Bof() const
{
    return FView->Position < 1 || RecordCount() == 0;
}
bool TRecordset::Eof() const
{
    return FView->Position > RecordCount() || RecordCount() == 0;
}
void TRecordset::MoveFirst()
{
    FView->Position = RecordCount() > 0 ? 1 : 0;
}
void TRecordset::MoveLast()
{
    FView->Position = RecordCount();
}
// Stops one past the last row, which is what makes Eof true; calling it again there changes
// nothing.
void TRecordset::MoveNext()
{
    FView->Position = std::min(FView->Position + 1, RecordCount() + 1);
}
void TRecordset::MovePrevious()
{
    FView->Position = std::max(FView->Position - 1, 0);
}
// Turns the view position into a storage row. The callers here take a negative result as no
// current row, so test for it before passing the row to a reader by row.
int TRecordset::CurrentRow() const
{
    return FView->RowAt(*FData, FView->Position);
}
int TRecordset::RowAt(int position) const
{
    return FView->RowAt(*FData, position);
}
int TRecordset::PositionOfRow(int row) const
{
    return FView->PositionOf(*FData, row);
}
// Position 0 means that the view does not show the row, for instance because the filter hides it;
// the cursor then stays where it was.
bool TRecordset::MoveToRow(int row)
{
    const int p = PositionOfRow(row);
    if (p == 0)
        return false;
    FView->Position = p;
    return true;
}

QVariant TRecordset::Value(int col) const
{
    const int row = CurrentRow();
    if (row < 0 || col < 0 || col >= FieldCount())
        return {};
    return ValueAt(row, col);
}
// An unknown name needs no test of its own: its negative index fails the range check of the
// overload by column and reads as null.
QVariant TRecordset::Value(const QString& name) const
{
    return Value(FieldIndex(name));
}
QVariant TRecordset::FullValue(int col) const
{
    const int row = CurrentRow();
    if (row < 0 || col < 0 || col >= FieldCount())
        return {};
    return FullValueAt(row, col);
}
bool TRecordset::IsNull(int col) const
{
    const int row = CurrentRow();
    if (row < 0 || col < 0 || col >= FieldCount())
        return true;
    return IsNullAt(row, col);
}

// Like the other readers by row and column, this takes a storage row, not a view position, and
// checks neither index. The readers of the current row above do the checks first.
bool TRecordset::IsNullAt(int row, int col) const
{
    return FData->Columns[size_t(col)].IsNull(size_t(row));
}

// A decimal comes out as a double, 12345 at scale 2 as 123.45, so long values can lose their last
// digits. FullValueAt keeps them.
QVariant TRecordset::ValueAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.IsNull(size_t(row)))
        return {};
    switch (c.Def.Type) {
    case TFieldType::Integer:
        return QVariant::fromValue<qint64>(c.I64[size_t(row)]);
    case TFieldType::Float:
        return c.F64[size_t(row)];
    case TFieldType::Decimal:
        return double(c.I64[size_t(row)]) / double(Pow10(c.Def.Scale));
    case TFieldType::String:
        return c.Texts.View(c.I32[size_t(row)]).toString();
    case TFieldType::Date:
        return QDate::fromJulianDay(c.I32[size_t(row)]);
    case TFieldType::DateTime:
        return RecordsetValues::MsToDateTime(c.I64[size_t(row)]);
    case TFieldType::Boolean:
        return c.B8[size_t(row)] != 0;
    }
    return {};
}

// Differs from ValueAt for decimals only, which become exact text; a null decimal falls through
// and gives the same empty variant.
QVariant TRecordset::FullValueAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type == TFieldType::Decimal && !c.IsNull(size_t(row)))
        return RecordsetValues::DecimalToText(c.I64[size_t(row)], c.Def.Scale);
    return ValueAt(row, col);
}

// Does not test for null, so ask IsNullAt first where null and a number must differ. The unit
// follows the column: milliseconds for a date-time, a Julian day for a date. Decimals lose their
// fraction towards zero, -199 at scale 2 giving -1, and text that is no whole number gives 0.
qint64 TRecordset::IntAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    switch (c.Def.Type) {
    case TFieldType::Integer:
    case TFieldType::DateTime:
        return c.I64[size_t(row)];
    case TFieldType::Decimal:
        return c.I64[size_t(row)] / Pow10(c.Def.Scale);
    case TFieldType::Float:
        return qint64(c.F64[size_t(row)]);
    case TFieldType::Date:
        return c.I32[size_t(row)];
    case TFieldType::Boolean:
        return c.B8[size_t(row)];
    case TFieldType::String:
        return c.Texts.View(c.I32[size_t(row)]).toLongLong();
    }
    return 0;
}

double TRecordset::FloatAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    switch (c.Def.Type) {
    case TFieldType::Float:
        return c.F64[size_t(row)];
    case TFieldType::Decimal:
        return double(c.I64[size_t(row)]) / double(Pow10(c.Def.Scale));
    case TFieldType::Integer:
    case TFieldType::String:
    case TFieldType::Date:
    case TFieldType::DateTime:
    case TFieldType::Boolean:
        break;
    }
    return double(IntAt(row, col));
}

// The stored integer before scaling, 12345 for 123.45 at scale 2, so a caller needs FieldScale to
// read it. Any other type gives 0.
qint64 TRecordset::DecimalRawAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    return c.Def.Type == TFieldType::Decimal ? c.I64[size_t(row)] : 0;
}

QString TRecordset::DecimalTextAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.IsNull(size_t(row)))
        return {};
    if (c.Def.Type == TFieldType::Decimal)
        return RecordsetValues::DecimalToText(c.I64[size_t(row)], c.Def.Scale);
    return DisplayTextAt(row, col);
}

// Hands out a view of the column's own text instead of a copy, so it must not be kept longer than
// the rows. Null cells and other types give a null view; use TextAt where every type should give
// text.
QStringView TRecordset::TextViewAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type != TFieldType::String || c.IsNull(size_t(row)))
        return {};
    return c.Texts.View(c.I32[size_t(row)]);
}

QString TRecordset::TextAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type == TFieldType::String)
        return c.IsNull(size_t(row)) ? QString() : c.Texts.View(c.I32[size_t(row)]).toString();
    return DisplayTextAt(row, col);
}

// Rounds down to the day, so that times before 1970 stay on their own date: -1 ms gives 2440587,
// which is 1969-12-31, where plain division would give the day after.
qint32 TRecordset::DateDayAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type == TFieldType::Date)
        return c.I32[size_t(row)];
    if (c.Def.Type == TFieldType::DateTime)
        return qint32(FloorDiv(c.I64[size_t(row)], MsPerDay) + EpochJulianDay);
    return 0;
}

QDate TRecordset::DateAt(int row, int col) const
{
    if (IsNullAt(row, col))
        return {};
    return QDate::fromJulianDay(DateDayAt(row, col));
}

// A date counts as midnight at its start, so both types share one scale: Julian day 2440589 gives
// 86400000. Null is not tested here; DateTimeAt does that before it calls.
qint64 TRecordset::DateTimeMsAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type == TFieldType::DateTime)
        return c.I64[size_t(row)];
    if (c.Def.Type == TFieldType::Date)
        return (qint64(c.I32[size_t(row)]) - EpochJulianDay) * MsPerDay;
    return 0;
}

QDateTime TRecordset::DateTimeAt(int row, int col) const
{
    if (IsNullAt(row, col))
        return {};
    return RecordsetValues::MsToDateTime(DateTimeMsAt(row, col));
}

bool TRecordset::BoolAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.Def.Type == TFieldType::Boolean)
        return c.B8[size_t(row)] != 0;
    return IntAt(row, col) != 0;
}

// Fixed formats, the same under any user locale. A null cell gives a null string, and milliseconds
// of a date-time are dropped.
QString TRecordset::DisplayTextAt(int row, int col) const
{
    const TColumn& c = FData->Columns[size_t(col)];
    if (c.IsNull(size_t(row)))
        return {};
    switch (c.Def.Type) {
    case TFieldType::Integer:
        return QString::number(c.I64[size_t(row)]);
    case TFieldType::Float:
        // The fewest digits that read back as the same double, so 0.1 shows as 0.1 and nothing is
        // lost.
        return QString::number(c.F64[size_t(row)], 'g', QLocale::FloatingPointShortest);
    case TFieldType::Decimal:
        return RecordsetValues::DecimalToText(c.I64[size_t(row)], c.Def.Scale);
    case TFieldType::String:
        return c.Texts.View(c.I32[size_t(row)]).toString();
    case TFieldType::Date:
        return QDate::fromJulianDay(c.I32[size_t(row)]).toString(u"yyyy-MM-dd");
    case TFieldType::DateTime: {
        // From the wall-clock fields: a local QDateTime would look the time zone up for each cell.
        const qint64 ms = c.I64[size_t(row)];
        // Rounding down keeps the rest between 0 and 86399999, the range a time of day can hold,
        // for negative values as well.
        const qint64 days = FloorDiv(ms, MsPerDay);
        return QDate::fromJulianDay(days + EpochJulianDay).toString(u"yyyy-MM-dd") + u' ' +
               QTime::fromMSecsSinceStartOfDay(int(ms - days * MsPerDay)).toString(u"HH:mm:ss");
    }
    case TFieldType::Boolean:
        return c.B8[size_t(row)] ? QStringLiteral("True") : QStringLiteral("False");
    }
    return {};
}

// Conversion is finished before the column is touched, so a value that does not fit gives false
// and leaves the cell as it was. `row` is a storage row.
bool TRecordset::SetValueAt(int row, int col, const QVariant& value)
{
    if (FReadOnly || row < 0 || row >= FData->Rows || col < 0 || col >= FieldCount())
        return false;
    // The builder's conversions are the one place that knows how a value goes into a column.
    TColumn& c = FData->Columns[size_t(col)];
    // Convert through a one-cell record set, then copy the cell over.
    TRecordsetBuilder one;
    one.AddField(QStringLiteral("v"), c.Def.Type, c.Def.Scale);
    one.AppendRow();
    // A null value skips the setter, as the row just appended is null already; the null bit is
    // then copied like any other.
    if (!value.isNull() && !one.SetValue(0, value))
        return false;
    const auto cell = one.Finish();
    const TColumn& src = cell->FData->Columns[0];
    const bool null = src.IsNull(0);
    switch (c.Def.Type) {
    case TFieldType::Integer:
    case TFieldType::Decimal:
    case TFieldType::DateTime:
        c.I64[size_t(row)] = src.I64[0];
        break;
    case TFieldType::Float:
        c.F64[size_t(row)] = src.F64[0];
        break;
    case TFieldType::Date:
        c.I32[size_t(row)] = src.I32[0];
        break;
    case TFieldType::String: {
        // A text cell holds a code into its own column's text store. The code from the one-cell
        // set means nothing in this column, so the text itself is interned again.
        const QStringView text = src.Texts.View(src.I32[0]);
        c.I32[size_t(row)] =
            c.Texts.Intern(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        break;
    }
    case TFieldType::Boolean:
        c.B8[size_t(row)] = src.B8[0];
        break;
    }
    c.SetNullBit(size_t(row), null);
    // The notice goes to the shared data and not to the view, since clones read the same columns.
    // It comes after both the value and its null bit are in place.
    FData->ChangedColumn(col);
    return true;
}

// The short way for integer columns, without the one-cell record set of SetValueAt. It refuses
// every other type and makes a null cell non-null.
bool TRecordset::SetIntAt(int row, int col, qint64 value)
{
    if (FReadOnly || row < 0 || row >= FData->Rows || col < 0 || col >= FieldCount() ||
        FData->Columns[size_t(col)].Def.Type != TFieldType::Integer)
        return false;
    TColumn& c = FData->Columns[size_t(col)];
    c.I64[size_t(row)] = value;
    c.SetNullBit(size_t(row), false);
    FData->ChangedColumn(col);
    return true;
}

bool TRecordset::SetNullAt(int row, int col)
{
    if (FReadOnly || row < 0 || row >= FData->Rows || col < 0 || col >= FieldCount())
        return false;
    // Only the bit changes; the old value stays underneath, and a reader that does not test for
    // null, such as IntAt, still returns it.
    FData->Columns[size_t(col)].SetNullBit(size_t(row), true);
    FData->ChangedColumn(col);
    return true;
}

// Gives the new index, or -1 for a read-only set, an empty or taken name or a scale out of range.
// The columns are shared, so clones get the field too.
int TRecordset::AddField(const TFieldDef& def)
{
    if (FReadOnly || def.Name.isEmpty() || FData->FieldIndex(def.Name) >= 0 ||
        def.Scale < 0 || def.Scale > MaxDecimalScale)
        return -1;
    TColumn column;
    column.Def = def;
    if (def.Type != TFieldType::Decimal)
        column.Def.Scale = 0;
    column.Reserve(size_t(FData->Rows));
    // Every column must be as long as the row count, because readers index by row without a check;
    // the existing rows therefore start as null.
    for (qint32 r = 0; r < FData->Rows; ++r)
        column.AppendNull(size_t(r));
    const int index = int(FData->Columns.size());
    FData->Columns.push_back(std::move(column));
    FData->ByName.insert(FoldAscii(def.Name), index);
    ++FData->DataVersion;
    return index;
}

QString TRecordset::Filter() const
{
    return FView->FilterText;
}

// The expression is parsed before anything changes, so a faulty filter keeps the old one with its
// rows and cursor. Blank text removes the filter. On success the cursor goes to the first row
// shown, unlike SetSort, which keeps its row.
bool TRecordset::SetFilter(const QString& filter, QString* error)
{
    std::shared_ptr<TRecordsetFilter> expr;
    if (!filter.trimmed().isEmpty()) {
        QString message;
        expr = ParseRecordsetFilter(*FData, filter, message);
        if (!expr) {
            if (error)
                *error = message;
            return false;
        }
    }
    FView->FilterText = filter.trimmed().isEmpty() ? QString() : filter;
    FView->FilterExpr = std::move(expr);
    FView->Rebuild(*FData);
    MoveFirst();
    return true;
}

QString TRecordset::Sort() const
{
    return FView->SortText;
}

bool TRecordset::SetSort(const QString& sort, QString* error)
{
    std::vector<TSortKey> keys;
    QString message;
    if (!ParseRecordsetSort(*FData, sort, keys, message)) {
        if (error)
            *error = message;
        return false;
    }
    // Taken before the rebuild, since a position has no meaning in the new order but a storage row
    // does. With the cursor on storage row 7 at position 3, it follows row 7 to wherever the sort
    // puts it.
    const int row = CurrentRow();
    const bool atEof = FView->Position > RecordCount();
    FView->SortText = keys.empty() ? QString() : sort.trimmed();
    FView->SortKeys = std::move(keys);
    FView->Rebuild(*FData);
    // A cursor off the rows stays on its side: past the end remains past the end, anything else
    // goes before the first row.
    if (row >= 0)
        MoveToRow(row);
    else
        FView->Position = atEof ? RecordCount() + 1 : 0;
    return true;
}

// Copies no rows: the clone has its own cursor, sort and filter and refuses writes, but it sees
// whatever is later written through the original.
std::shared_ptr<TRecordset> TRecordset::Clone() const
{
    return std::make_shared<TRecordset>(FData, true);
}

bool TRecordset::SharesRowsWith(const TRecordset& other) const
{
    return FData == other.FData;
}

quint64 TRecordset::ViewVersion() const
{
    return FView->Version;
}
// Belongs to the shared rows, so all clones report the same number, whereas ViewVersion is each
// record set's own.
quint64 TRecordset::DataVersion() const
{
    return FData->DataVersion;
}

// ---------------------------------------------------------------- builder

TRecordsetBuilder::TRecordsetBuilder() : FData(std::make_shared<TRecordsetData>()) {}
TRecordsetBuilder::~TRecordsetBuilder() = default;

// Fields may also be added after rows, which then hold null in the new column. A scale given for a
// type other than decimal is checked but stored as 0.
int TRecordsetBuilder::AddField(const QString& name, TFieldType type, int scale, bool hidden)
{
    if (name.isEmpty() || scale < 0 || scale > MaxDecimalScale || FData->FieldIndex(name) >= 0)
        return -1;
    TColumn column;
    column.Def.Name = name;
    column.Def.Type = type;
    column.Def.Scale = type == TFieldType::Decimal ? scale : 0;
    column.Def.Hidden = hidden;
    for (qint32 r = 0; r < FData->Rows; ++r)
        column.AppendNull(size_t(r));
    const int index = int(FData->Columns.size());
    FData->Columns.push_back(std::move(column));
    FData->ByName.insert(FoldAscii(name), index);
    return index;
}

int TRecordsetBuilder::FieldCount() const
{
    return int(FData->Columns.size());
}
const TFieldDef& TRecordsetBuilder::FieldDef(int col) const
{
    return FData->Columns[size_t(col)].Def;
}
int TRecordsetBuilder::FieldIndex(QStringView name) const
{
    return FData->FieldIndex(name);
}
int TRecordsetBuilder::FieldIndexUtf8(std::string_view name) const
{
    return FData->FieldIndexUtf8(name);
}

// Reaches only the columns that exist already, so call it after the AddField calls.
void TRecordsetBuilder::Reserve(int rows)
{
    for (auto& c : FData->Columns)
        c.Reserve(size_t(rows));
}

// The setters below write to the row added last, so call this first for each row. Cells that are
// not set stay null.
int TRecordsetBuilder::AppendRow()
{
    const qint32 row = FData->Rows++;
    for (auto& c : FData->Columns)
        c.AppendNull(size_t(row));
    return row;
}

int TRecordsetBuilder::RowCount() const
{
    return FData->Rows;
}

// Counts setter calls that had no row, no such column or the wrong type, and doubles that do not
// fit a decimal. Values refused by SetDecimalText, SetTextUtf8 or SetValue are reported by their
// result instead. Read it before Finish, which sets it back to 0.
int TRecordsetBuilder::TypeErrors() const
{
    return FTypeErrors;
}

namespace {
// The cell a setter writes: the last row of a column of the expected kind.
TColumn* Cell(TRecordsetData& data, int col, std::initializer_list<TFieldType> types, int& errors)
{
    if (col < 0 || col >= int(data.Columns.size()) || data.Rows == 0) {
        ++errors;
        return nullptr;
    }
    TColumn& c = data.Columns[size_t(col)];
    for (TFieldType t : types) {
        if (c.Def.Type == t)
            return &c;
    }
    ++errors;
    return nullptr;
}
} // namespace

void TRecordsetBuilder::SetNull(int col)
{
    // Works for every type; a wrong column or a missing row is ignored and not counted as an
    // error.
    if (col >= 0 && col < FieldCount() && FData->Rows > 0)
        FData->Columns[size_t(col)].SetNullBit(size_t(FData->Rows - 1), true);
}

void TRecordsetBuilder::SetInt(int col, qint64 value)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Integer}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->I64[r] = value;
        c->SetNullBit(r, false);
    }
}

void TRecordsetBuilder::SetFloat(int col, double value)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Float}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->F64[r] = value;
        c->SetNullBit(r, false);
    }
}

void TRecordsetBuilder::SetDecimalRaw(int col, qint64 scaled)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Decimal}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->I64[r] = scaled;
        c->SetNullBit(r, false);
    }
}

void TRecordsetBuilder::SetDecimal(int col, double value)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Decimal}, FTypeErrors)) {
        // Rounds half away from zero: 1.25 at scale 1 becomes 12.5 and is stored as 13. The bound
        // lies just under the largest int64 (about 9.223e18), so the cast below cannot overflow;
        // NaN and infinity are refused, and the cell keeps what it had.
        const double scaled = std::round(value * double(Pow10(c->Def.Scale)));
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
            ++FTypeErrors;
            return;
        }
        const size_t r = size_t(FData->Rows - 1);
        c->I64[r] = qint64(scaled);
        c->SetNullBit(r, false);
    }
}

bool TRecordsetBuilder::SetDecimalText(int col, std::string_view text)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Decimal}, FTypeErrors)) {
        qint64 scaled = 0;
        if (!RecordsetValues::ParseDecimal(text, c->Def.Scale, scaled))
            return false;
        const size_t r = size_t(FData->Rows - 1);
        c->I64[r] = scaled;
        c->SetNullBit(r, false);
        return true;
    }
    return false;
}

// An empty text is stored as a text and not as null; only SetNull makes the cell null.
void TRecordsetBuilder::SetText(int col, QStringView value)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::String}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->I32[r] = c->Texts.Intern(reinterpret_cast<const char16_t*>(value.utf16()), value.size());
        c->SetNullBit(r, false);
    }
}

bool TRecordsetBuilder::SetTextUtf8(int col, std::string_view utf8)
{
    TColumn* c = Cell(*FData, col, {TFieldType::String}, FTypeErrors);
    if (!c)
        return false;
    const size_t r = size_t(FData->Rows - 1);
    // Texts repeat in answers: a text seen before is neither decoded nor checked again.
    const auto known =
        c->Utf8Codes.constFind(QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size())));
    // A hit reuses the text's code. The lookup key merely wraps the caller's bytes, so nothing is
    // copied for it.
    if (known != c->Utf8Codes.constEnd()) {
        c->I32[r] = known.value();
        c->SetNullBit(r, false);
        return true;
    }
    // Decode into a reused buffer (no string object per cell), refusing what is no UTF-8:
    // overlong forms, surrogates, truncated sequences, NUL.
    thread_local std::vector<char16_t> buffer;
    // One UTF-16 unit per byte is always enough: three bytes make one unit, four make two. The
    // extra unit keeps the buffer non-empty for an empty text.
    buffer.resize(utf8.size() + 1);
    char16_t* out = buffer.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == 0)
                return false;
            *out++ = b;
            ++p;
            continue;
        }
        char32_t cp;
        const int n = pxlmtext::Utf8Sequence(p, end, cp);
        if (n == 0)
            return false;
        p += n;
        // Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
        // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
    }
    c->I32[r] = c->Texts.Intern(buffer.data(), out - buffer.data());
    c->SetNullBit(r, false);
    // Bounds the memory of the lookup for columns with many distinct texts; later ones are stored
    // just the same but decoded each time. The key is a real copy, as the caller's bytes may be
    // gone by the next call.
    if (c->Utf8Codes.size() < 4096)
        c->Utf8Codes.insert(QByteArray(utf8.data(), qsizetype(utf8.size())), c->I32[r]);
    return true;
}

// An invalid date is stored as null and not counted as a type error; SetDateTime does the same.
void TRecordsetBuilder::SetDate(int col, QDate value)
{
    if (!value.isValid()) {
        SetNull(col);
        return;
    }
    SetDateDay(col, qint32(value.toJulianDay()));
}

void TRecordsetBuilder::SetDateDay(int col, qint32 julianDay)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Date}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->I32[r] = julianDay;
        c->SetNullBit(r, false);
    }
}

void TRecordsetBuilder::SetDateTime(int col, const QDateTime& value)
{
    if (!value.isValid()) {
        SetNull(col);
        return;
    }
    SetDateTimeMs(col, RecordsetValues::DateTimeToMs(value));
}

void TRecordsetBuilder::SetDateTimeMs(int col, qint64 wallClockMs)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::DateTime}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->I64[r] = wallClockMs;
        c->SetNullBit(r, false);
    }
}

void TRecordsetBuilder::SetBool(int col, bool value)
{
    if (TColumn* c = Cell(*FData, col, {TFieldType::Boolean}, FTypeErrors)) {
        const size_t r = size_t(FData->Rows - 1);
        c->B8[r] = value ? 1 : 0;
        c->SetNullBit(r, false);
    }
}

// Converts to the column's type first, then calls the setter of that type. False means no such
// cell or a value that cannot be converted, and the cell keeps what it had; a null value succeeds.
bool TRecordsetBuilder::SetValue(int col, const QVariant& value)
{
    if (col < 0 || col >= FieldCount() || FData->Rows == 0)
        return false;
    if (value.isNull()) {
        SetNull(col);
        return true;
    }
    const TColumn& c = FData->Columns[size_t(col)];
    TSearchValue v;
    if (!NormaliseSearchValue(c, value, v))
        return false;
    switch (c.Def.Type) {
    case TFieldType::Integer:
        SetInt(col, v.I);
        break;
    case TFieldType::Float:
        SetFloat(col, v.F);
        break;
    case TFieldType::Decimal:
        SetDecimalRaw(col, v.I);
        break;
    case TFieldType::String:
        SetText(col, v.Text);
        break;
    case TFieldType::Date:
        SetDateDay(col, qint32(v.I));
        break;
    case TFieldType::DateTime:
        SetDateTimeMs(col, v.I);
        break;
    case TFieldType::Boolean:
        SetBool(col, v.I != 0);
        break;
    }
    return true;
}

std::shared_ptr<TRecordset> TRecordsetBuilder::Finish()
{
    // SetTextUtf8 needs these lookups only while rows are being added, so they are not carried
    // into the finished set.
    for (auto& c : FData->Columns)
        c.Utf8Codes = {};
    auto rs = std::make_shared<TRecordset>(std::move(FData), false);
    // The rows have moved to the result, and every method here reads FData, so it needs new
    // storage at once. The builder then has neither fields nor rows: call AddField again before
    // using it for another set.
    FData = std::make_shared<TRecordsetData>();
    FTypeErrors = 0;
    return rs;
}
