#include "listframefinder.h"

#include "civildate.h"
#include "dataset.h"
#include "dbgrideh.h"

#include <array>

namespace {

// The selection column and the change-state column hold no text a user looks for.
bool IsUnsearchedField(const QString& fieldName)
{
    return fieldName.compare(QLatin1String("_Select"), Qt::CaseInsensitive) == 0 ||
           fieldName.compare(QLatin1String("L_XGBZ"), Qt::CaseInsensitive) == 0;
}

bool IsNumeric(TFieldType type)
{
    return type == TFieldType::Integer || type == TFieldType::Float || type == TFieldType::Decimal;
}

// A small text buffer that numbers and dates are written into, right to left or left to right.
struct TCellText
{
    std::array<char16_t, 32> Buf{};
    int Len = 0;
    QStringView View() const { return QStringView(Buf.data(), Len); }
};

void FormatInt(qint64 value, TCellText& out)
{
    char16_t tmp[24];
    int n = 0;
    // Negate in unsigned arithmetic so that the smallest value works too.
    quint64 u = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        tmp[n++] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    int len = 0;
    if (value < 0)
        out.Buf[size_t(len++)] = u'-';
    while (n > 0)
        out.Buf[size_t(len++)] = tmp[--n];
    out.Len = len;
}

void Put2(char16_t* p, int v)
{
    p[0] = char16_t(u'0' + v / 10);
    p[1] = char16_t(u'0' + v % 10);
}

// "yyyy-MM-dd" of a Julian day; false outside the years 1..9999, which the caller formats the
// slow way.
bool FormatDate(qint64 julianDay, TCellText& out)
{
    qint64 y;
    int m, d;
    pxlmdate::CivilFromJulianDay(julianDay, y, m, d);
    if (y < 1 || y > 9999)
        return false;
    char16_t* p = out.Buf.data();
    Put2(p, int(y / 100));
    Put2(p + 2, int(y % 100));
    p[4] = u'-';
    Put2(p + 5, m);
    p[7] = u'-';
    Put2(p + 8, d);
    out.Len = 10;
    return true;
}

// "yyyy-MM-dd HH:mm:ss" of wall-clock milliseconds since 1970-01-01T00:00.
bool FormatDateTime(qint64 ms, TCellText& out)
{
    constexpr qint64 msPerDay = pxlmdate::kMsPerDay;
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    if (!FormatDate(days + pxlmdate::kEpochJulianDay, out))
        return false;
    const int secs = int(rest / 1000);
    char16_t* p = out.Buf.data();
    p[10] = u' ';
    Put2(p + 11, secs / 3600);
    p[13] = u':';
    Put2(p + 14, secs / 60 % 60);
    p[16] = u':';
    Put2(p + 17, secs % 60);
    out.Len = 19;
    return true;
}

// The plain text of a numeric value, without the display's fixed decimals.
QString PlainNumberText(const TRecordset& rs, int row, int col)
{
    switch (rs.FieldType(col)) {
    case TFieldType::Integer:
        return QString::number(rs.IntAt(row, col));
    case TFieldType::Float:
        return QString::number(rs.FloatAt(row, col), 'g', QLocale::FloatingPointShortest);
    case TFieldType::Decimal: {
        QString text = rs.DecimalTextAt(row, col);
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text;
    }
    case TFieldType::String:
    case TFieldType::Date:
    case TFieldType::DateTime:
    case TFieldType::Boolean:
        break;
    }
    return {};
}

} // namespace

// One candidate column of a search: how its shown text is read and whether it matches.
class TFindColumnReader
{
public:
    TFindColumnReader(const TColumnEh* column, const TRecordset& rs, int col, QStringView text)
        : FColumn(column), FRs(rs), FCol(col), FText(text), FType(rs.FieldType(col))
    {
        const bool keyed = column->GetColumnType() == TColumnEhType::ctKeyPickList;
        FNumeric = IsNumeric(FType);
        switch (FType) {
        case TFieldType::String:
            FKind = keyed ? Kind::Generic : Kind::Text;
            break;
        case TFieldType::Integer:
            FKind = keyed ? Kind::IntKeys : Kind::Int;
            break;
        case TFieldType::Date:
            FKind = Kind::Date;
            break;
        case TFieldType::DateTime:
            FKind = Kind::DateTime;
            break;
        case TFieldType::Float:
        case TFieldType::Decimal:
        case TFieldType::Boolean:
            FKind = Kind::Generic;
            break;
        }
        // The plain value can only add a match where a caption replaces the value; otherwise
        // the shown text is the plain text or the plain text followed by decimals.
        FTestPlain = FNumeric && keyed;
        if (FKind == Kind::IntKeys) {
            // A key list maps the value's text to a caption; the first of equal keys wins.
            const QStringList& keys = column->KeyList();
            const QStringList& captions = column->PickList();
            for (int i = 0; i < keys.size(); ++i) {
                bool ok = false;
                const qint64 v = keys[i].toLongLong(&ok);
                if (!ok || QString::number(v) != keys[i])
                    continue; // no integer's text equals this key
                bool seen = false;
                for (const TKey& k : FKeys)
                    seen = seen || k.Value == v;
                if (seen)
                    continue;
                const QString caption = i < captions.size() ? captions[i] : QString();
                FKeys.push_back({v, caption.contains(text)});
            }
        }
    }

    bool Matches(int row) const
    {
        if (FRs.IsNullAt(row, FCol))
            return false; // shown as empty, and no plain value
        switch (FKind) {
        case Kind::Text: {
            // Equal texts share their place in the column's pool: each is tested once.
            const QStringView text = FRs.TextViewAt(row, FCol);
            return Remembered(qint64(quintptr(text.data())), [&] { return text.contains(FText); });
        }
        case Kind::Int:
        case Kind::IntKeys: {
            const qint64 v = FRs.IntAt(row, FCol);
            return Remembered(v, [&] { return IntMatches(v); });
        }
        case Kind::Date: {
            const qint32 day = FRs.DateDayAt(row, FCol);
            return Remembered(day, [&] { return DateMatches(row, day); });
        }
        case Kind::DateTime: {
            // Nearly every start time differs: nothing to remember.
            TCellText cell;
            if (FormatDateTime(FRs.DateTimeMsAt(row, FCol), cell))
                return cell.View().contains(FText);
            break;
        }
        case Kind::Generic:
            break;
        }
        return GenericMatches(row);
    }

private:
    bool GenericMatches(int row) const
    {
        if (FColumn->DisplayTextAt(row).contains(FText))
            return true;
        return FTestPlain && PlainNumberText(FRs, row, FCol).contains(FText);
    }
    bool IntMatches(qint64 v) const
    {
        TCellText cell;
        FormatInt(v, cell);
        if (FKind == Kind::IntKeys)
            for (const TKey& k : FKeys)
                if (k.Value == v)
                    return k.CaptionMatches || cell.View().contains(FText);
        return cell.View().contains(FText);
    }
    bool DateMatches(int row, qint32 day) const
    {
        TCellText cell;
        return FormatDate(day, cell) ? cell.View().contains(FText) : GenericMatches(row);
    }
    // Whether a value matches, remembered in a small direct-mapped table: run lists repeat
    // their account sets, names, codes, dates, steps and users over many rows.
    template <typename Test> bool Remembered(qint64 key, Test test) const
    {
        TMemo& memo = FMemo[size_t(quint64(key) * 0x9E3779B97F4A7C15ULL >> 54)];
        if (memo.Used && memo.Key == key)
            return memo.Match;
        memo = {key, test(), true};
        return memo.Match;
    }
    struct TMemo
    {
        qint64 Key = 0;
        bool Match = false;
        bool Used = false;
    };
    mutable std::vector<TMemo> FMemo = std::vector<TMemo>(1024);

    enum class Kind { Text, Int, IntKeys, Date, DateTime, Generic };
    struct TKey
    {
        qint64 Value;
        bool CaptionMatches;
    };
    const TColumnEh* FColumn;
    const TRecordset& FRs;
    int FCol;
    QStringView FText;
    TFieldType FType;
    Kind FKind = Kind::Generic;
    bool FNumeric = false;
    bool FTestPlain = false;
    std::vector<TKey> FKeys;
};


TListFrameFinder::TListFrameFinder(const TDataSet& dataSet,
                                   const std::vector<const TColumnEh*>& columns,
                                   const QString& text)
    : FDataSet(dataSet), FText(text)
{
    if (text.isEmpty() || !dataSet.Active() || dataSet.IsEmpty() || !dataSet.Recordset())
        return;
    const TRecordset& rs = *dataSet.Recordset();
    for (const TColumnEh* column : columns) {
        const int col = column ? column->FieldIndex() : -1;
        if (col >= 0) // a column without a field shows nothing to find
            FReaders.push_back(std::make_unique<TFindColumnReader>(column, rs, col, FText));
    }
}

TListFrameFinder::~TListFrameFinder() = default;

int TListFrameFinder::FindNext(int start) const
{
    if (FReaders.empty())
        return 0;
    const int count = FDataSet.RecordCount();
    // Without a current record every record is tested once.
    int i = start >= 1 && start < count ? start + 1 : 1;
    const int stop = start >= 1 ? start : count + 1;
    while (i != stop) {
        const int row = FDataSet.RowOfRecNo(i);
        for (const auto& reader : FReaders)
            if (reader->Matches(row))
                return i;
        if (++i > count && stop <= count)
            i = 1;
    }
    return 0;
}

QList<std::pair<QString, QString>> TListFrameFinder::Scopes(const TDBGridEh& grid)
{
    QList<std::pair<QString, QString>> scopes;
    for (int i = 0; i < grid.ColumnCount(); ++i) {
        const TColumnEh* column = grid.Column(i);
        if (column->Visible() && !IsUnsearchedField(column->FieldName()))
            scopes.append({QString::number(i), column->Title()->Caption()});
    }
    if (scopes.size() > 1)
        scopes.prepend({QStringLiteral("All"), QStringLiteral("<全部>")});
    return scopes;
}

std::vector<const TColumnEh*> TListFrameFinder::ColumnsOfScope(const TDBGridEh& grid,
                                                               const QString& scope)
{
    bool isIndex = false;
    const int columnIndex = scope.toInt(&isIndex);
    std::vector<const TColumnEh*> columns;
    if (!isIndex || columnIndex < 0) {
        for (int i = 0; i < grid.ColumnCount(); ++i) {
            const TColumnEh* column = grid.Column(i);
            if (column->Visible() && !IsUnsearchedField(column->FieldName()))
                columns.push_back(column);
        }
    } else if (const TColumnEh* column = grid.Column(columnIndex)) {
        columns.push_back(column);
    }
    return columns;
}
