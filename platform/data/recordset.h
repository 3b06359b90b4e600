#pragma once
// TRecordset: a typed, column-stored record set: rows of typed fields, clones that share the
// rows, and per record set a cursor, a filter and a sort.
//
// Rows live in typed columns shared by every clone of a record set; each record set (original or
// clone) has its own view on them: a filter, a sort and a cursor. Positions seen by callers
// (AbsolutePosition, Locate results) are 1-based positions in the view; "rows" in the *At
// accessors are storage rows (0-based, stable across sort and filter), which is what bookmarks
// and indexes hold.
//
// Storage: integers as int64, floats as double, decimals as int64 scaled by the column's scale,
// dates as 32-bit Julian day numbers, date-times as int64 milliseconds of the wall-clock time
// (no time zone), Booleans as bytes, text as 32-bit codes into a per-column pool of distinct
// values; one null bitmap per column.
#include "platform_global.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

enum class TFieldType : std::uint8_t {
    Integer,  // 64-bit signed
    Float,    // double
    Decimal,  // fixed point, scale digits after the point
    String,   // text
    Date,     // date without time
    DateTime, // date and time to the millisecond
    Boolean,
};

// Name of a field type as used in texts ("int", "float", "decimal", "string", "date",
// "datetime", "bool"); the inverse gives false for an unknown name.
PXLM_PLATFORM_EXPORT const char* FieldTypeName(TFieldType type);
PXLM_PLATFORM_EXPORT bool FieldTypeFromName(std::string_view name, TFieldType& type);

struct TFieldDef
{
    QString Name;
    TFieldType Type = TFieldType::String;
    int Scale = 0;       // decimal digits after the point (Decimal only, 0..18)
    bool Hidden = false; // hidden-column attribute: a key column not meant for display
};

// Largest decimal scale a column can carry (the scaled value must fit into int64).
inline constexpr int MaxDecimalScale = 18;

class TRecordset;
class TRecordsetData; // the shared column storage (internal)
class TRecordsetView; // filter, sort and cursor of one record set (internal)
struct TSearchValue;  // a search value in a column's storage form (internal)
namespace RecordsetInternal {
struct THashIndex;
}

// One step of a patched view: a row taken out at a 1-based position, or one put in at a position.
// Replayed in order on the view as it was before the patch, the steps give the view after it:
// every removal comes first, from the highest position down, then every insertion, from the
// lowest position up, each at its final position.
struct TViewStep
{
    bool Insert = false;
    int Position = 0;
};

// A change of rows in place, for lists that follow the server: cells copied from the rows of
// another record set (fields matched by name, those it lacks left as they are), rows of it added,
// rows removed, and rows whose cells the caller set himself put where the view's sort puts them.
struct TRecordsetPatch
{
    const TRecordset* Source = nullptr;
    std::vector<std::pair<int, int>> Updates; // (storage row here, storage row of Source)
    std::vector<int> Appends;                 // storage rows of Source to add
    std::vector<int> Removes;                 // storage rows here to remove
    std::vector<int> Touched;                 // storage rows here changed through SetValueAt
    std::vector<int> TouchedColumns;          // ... in these columns
    // The columns the storage is in ascending order of (the order the rows came in): an added
    // row goes where that order puts it, after the rows equal to it. Empty: at the end.
    std::vector<int> StorageOrder;
};

// What a patch did to the view of the record set it was applied to.
struct PXLM_PLATFORM_EXPORT TRecordsetPatchResult
{
    std::vector<TViewStep> Steps;
    // The view has a filter and was built again: there are no steps, read every row anew.
    bool Rebuilt = false;
    // Storage rows (numbered after the patch) whose cells changed, were added or moved.
    std::vector<int> ChangedRows;
    // Removed storage rows, numbered before the patch, ascending.
    std::vector<int> RemovedRows;
    // Per added row, ascending: the row it went in before, numbered after the removals and
    // before the additions (the number of those rows for one at the end).
    std::vector<int> InsertedBefore;
    // The number after the patch of a storage row numbered before it; -1 for a removed one.
    int NewRow(int oldRow) const;
};

class PXLM_PLATFORM_EXPORT TRecordset
{
public:
    // An empty record set without fields. Filled ones come from TRecordsetBuilder.
    TRecordset();
    ~TRecordset();
    TRecordset(const TRecordset&) = delete;
    TRecordset& operator=(const TRecordset&) = delete;

    // --- fields
    int FieldCount() const;
    const TFieldDef& FieldDef(int col) const;
    QString FieldName(int col) const;
    TFieldType FieldType(int col) const;
    int FieldScale(int col) const;
    bool FieldHidden(int col) const;
    QStringList FieldNames() const;
    // Column of a field, names compared ignoring ASCII case; -1 when there is none.
    int FieldIndex(QStringView name) const;
    int FieldIndex(const QString& name) const { return FieldIndex(QStringView(name)); }
    int FieldIndex(const char* name) const { return FieldIndex(QString::fromUtf8(name)); }
    // The same for a UTF-8 name (no conversion for the common ASCII case).
    int FieldIndexUtf8(std::string_view name) const;

    // A clone is read-only: its data cannot be changed through it.
    bool IsReadOnly() const;

    // --- rows and cursor
    int RecordCount() const;     // rows in the view (after the filter)
    int StorageRowCount() const; // all rows, regardless of the filter
    // 1-based position of the cursor in the view; 0 when there is no current row.
    int AbsolutePosition() const;
    // Moves to a 1-based position; out of range leaves the cursor on BOF (< 1) or EOF (> count)
    // and gives false.
    bool SetAbsolutePosition(int position);
    bool Bof() const;
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Storage row of the cursor; -1 on BOF/EOF.
    int CurrentRow() const;
    // Storage row at a 1-based view position; -1 when out of range.
    int RowAt(int position) const;
    // 1-based view position of a storage row; 0 when it is filtered out or out of range.
    int PositionOfRow(int row) const;
    // Puts the cursor on a storage row; false (cursor unchanged) when it is not in the view.
    bool MoveToRow(int row);

    // --- values of the current row (null QVariant on BOF/EOF or for a null cell)
    // qint64, double (decimals too), QString, QDate, QDateTime, bool.
    QVariant Value(int col) const;
    QVariant Value(const QString& name) const;
    // Like Value, but a decimal comes as its exact text ("12.50") so that no digit is lost.
    QVariant FullValue(int col) const;
    bool IsNull(int col) const;

    // --- typed access by storage row (no checks beyond asserts: callers pass valid indexes)
    bool IsNullAt(int row, int col) const;
    QVariant ValueAt(int row, int col) const;
    QVariant FullValueAt(int row, int col) const;
    qint64 IntAt(int row, int col) const;
    double FloatAt(int row, int col) const;      // Integer, Float and Decimal columns
    qint64 DecimalRawAt(int row, int col) const; // scaled by FieldScale
    QString DecimalTextAt(int row, int col) const;
    QStringView TextViewAt(int row, int col) const; // valid while the record set lives
    QString TextAt(int row, int col) const;
    qint32 DateDayAt(int row, int col) const; // Julian day number
    QDate DateAt(int row, int col) const;
    qint64 DateTimeMsAt(int row, int col) const; // wall-clock ms since 1970-01-01T00:00
    QDateTime DateTimeAt(int row, int col) const;
    bool BoolAt(int row, int col) const;
    // The value as a user reads it: dates "yyyy-MM-dd", date-times "yyyy-MM-dd HH:mm:ss",
    // decimals with their scale, Booleans "True"/"False"; empty for null.
    QString DisplayTextAt(int row, int col) const;

    // --- changes (not through a clone); drop the indexes over the column changed
    bool SetValueAt(int row, int col, const QVariant& value);
    // The same for an integer column without a QVariant (null: SetNullAt).
    bool SetIntAt(int row, int col, qint64 value);
    bool SetNullAt(int row, int col);
    // A field of nulls added after the others, for values the caller works out himself; its
    // index, or -1 (a clone, an empty name or one in use).
    int AddField(const TFieldDef& def);
    // Applies a patch (not through a clone; Source may be any record set with the same field
    // names). The view keeps its filter and sort, and the cursor stays on its row (on the same
    // position, clamped, when the row was removed). Clones made before a patch that added or
    // removed rows must not be used after it.
    TRecordsetPatchResult Patch(const TRecordsetPatch& patch);

    // --- view
    QString Filter() const;
    // Expression over fields: comparisons (= <> < > <= >= LIKE with % and _), AND, OR, NOT,
    // parentheses, values quoted '...' ('' for a quote) or numbers, IS NULL / IS NOT NULL.
    // Text compares ignore case. Empty text removes the filter. Bad text leaves the filter as it
    // was, gives false and says why in *error. The cursor goes to the first row.
    bool SetFilter(const QString& filter, QString* error = nullptr);
    QString Sort() const;
    // "field [ASC|DESC], ...": stable; nulls first ascending, last descending. Empty text restores
    // the storage order. Bad text leaves the sort as it was and gives false. The cursor stays on
    // its row.
    bool SetSort(const QString& sort, QString* error = nullptr);

    // A read-only record set over the same rows, with its own cursor (on the first row), no filter
    // and no sort.
    std::shared_ptr<TRecordset> Clone() const;
    // Whether two record sets share their rows (one is a clone of the other or of the same one).
    bool SharesRowsWith(const TRecordset& other) const;

    // --- locate through a hash index on the given columns, built on first use and dropped when
    // the data change. Values are compared by type (numbers across Integer/Float/Decimal, text
    // ignoring case when asked, dates to QDate/QDateTime or their text).
    // Gives the smallest 1-based view position at or after `fromPosition` whose row matches;
    // 0 when none does. The cursor does not move.
    int Locate(const std::vector<int>& cols, const QVariantList& values, bool caseInsensitive,
               int fromPosition = 1) const;
    // Every storage row that matches, in storage order, regardless of the filter.
    std::vector<int> FindRows(const std::vector<int>& cols, const QVariantList& values,
                              bool caseInsensitive) const;

    // Counts changes of the view (sort, filter) and of the data, for caches of callers.
    quint64 ViewVersion() const;
    quint64 DataVersion() const;

    // Internal: used by the builder and the clone.
    explicit TRecordset(std::shared_ptr<TRecordsetData> data, bool readOnly);
    const TRecordsetData& Data() const { return *FData; }

private:
    friend class TRecordsetLocator;
    std::shared_ptr<TRecordsetData> FData;
    std::unique_ptr<TRecordsetView> FView;
    bool FReadOnly = false;
};

// Locates many keys on the same columns of one record set, with the answers of its Locate and
// FindRows: the columns are checked and the hash index found once, so that each key costs a
// probe of the index and no allocation. Lives no longer than its record set; a change of the
// data is noticed and the new index used.
class PXLM_PLATFORM_EXPORT TRecordsetLocator
{
public:
    TRecordsetLocator(const TRecordset& recordset, std::vector<int> cols, bool caseInsensitive);
    ~TRecordsetLocator();
    TRecordsetLocator(const TRecordsetLocator&) = delete;
    TRecordsetLocator& operator=(const TRecordsetLocator&) = delete;

    // False when a column is out of range or there is none; every locate then finds nothing.
    bool Valid() const { return FValid; }
    // One value per column. The first locates after the data changed read the view in order
    // instead of building the index (see Scan).
    int Locate(const QVariant* values, qsizetype count, int fromPosition = 1) const;
    std::vector<int> FindRows(const QVariant* values, qsizetype count) const;
    // For a locator of one column: positions[i] = Locate(&keys[i], 1) for `n` keys, faster for
    // long runs (the cache misses of neighbouring keys overlap). Other locators take them one by
    // one. With `nullFindsNothing` a null key gives 0 instead of the first null cell.
    // With `distinctIntegers` as well, the caller vouches that no two keys that are ints or
    // qlonglongs hold the same value (a selection of ids): keys in the view's order are then
    // matched row after row on an Integer column (in storage order for a sorted view that
    // holds nothing but the keys), and the index is built only when that walk does not account
    // for every key (see WalkInOrder).
    void LocateEach(const QVariant* keys, int n, int* positions, bool nullFindsNothing = false,
                    bool distinctIntegers = false) const;

private:
    const RecordsetInternal::THashIndex& CurrentIndex() const;
    int Scan(const TSearchValue* search, int fromPosition) const;
    bool WalkInOrder(const QVariant* keys, int n, int* positions) const;
    bool WalkInStorageOrder(const QVariant* keys, int n, int* positions) const;
    bool Normalise(const QVariant* values, TSearchValue* search, quint64& hash) const;
    template <typename F>
    void ForEachMatch(const RecordsetInternal::THashIndex& index, const TSearchValue* search,
                      quint64 hash, F&& onRow) const;
    int Best(const RecordsetInternal::THashIndex& index, const TSearchValue* search, quint64 hash,
             int fromPosition) const;

    const TRecordset* FRecordset;
    std::vector<int> FCols;
    bool FCaseInsensitive;
    bool FValid = false;
    mutable std::vector<TSearchValue> FSearch;
    mutable const RecordsetInternal::THashIndex* FIndex = nullptr;
    mutable quint64 FVersion = 0;
};

// Fills a record set fast: declare the fields, then append rows and set their cells column by
// column (cells not set stay null), then Finish. Setters act on the last appended row; a setter
// of the wrong type for the column is ignored (and counted in TypeErrors()).
class PXLM_PLATFORM_EXPORT TRecordsetBuilder
{
public:
    TRecordsetBuilder();
    ~TRecordsetBuilder();
    TRecordsetBuilder(const TRecordsetBuilder&) = delete;
    TRecordsetBuilder& operator=(const TRecordsetBuilder&) = delete;

    // Gives the column index; -1 when the name is empty, already used (ignoring case) or the
    // scale out of 0..MaxDecimalScale.
    int AddField(const QString& name, TFieldType type, int scale = 0, bool hidden = false);
    int FieldCount() const;
    const TFieldDef& FieldDef(int col) const;
    int FieldIndex(QStringView name) const;
    int FieldIndexUtf8(std::string_view name) const;

    void Reserve(int rows);
    // Appends a row of nulls and gives its index.
    int AppendRow();
    int RowCount() const;

    void SetNull(int col);
    void SetInt(int col, qint64 value);
    void SetFloat(int col, double value);
    void SetDecimalRaw(int col, qint64 scaled); // already scaled by the column's scale
    void SetDecimal(int col, double value);     // rounded to the column's scale
    // Plain decimal text ("-12.5", "3", ".25"); false when it is no number or does not fit.
    bool SetDecimalText(int col, std::string_view text);
    void SetText(int col, QStringView value);
    // False (the cell stays null) when the bytes are no valid UTF-8.
    bool SetTextUtf8(int col, std::string_view utf8);
    void SetDate(int col, QDate value);
    void SetDateDay(int col, qint32 julianDay);
    void SetDateTime(int col, const QDateTime& value);
    void SetDateTimeMs(int col, qint64 wallClockMs);
    void SetBool(int col, bool value);
    // Converts a QVariant to the column's type; false when it cannot (the cell stays null).
    bool SetValue(int col, const QVariant& value);

    int TypeErrors() const;

    // Hands the rows over to a new record set; the builder is empty afterwards.
    std::shared_ptr<TRecordset> Finish();

private:
    std::shared_ptr<TRecordsetData> FData;
    int FTypeErrors = 0;
};

// Helpers on the storage formats, shared by the XML routines.
namespace RecordsetValues {
// Wall-clock milliseconds of a QDateTime (its own date and time fields, time zone ignored).
PXLM_PLATFORM_EXPORT qint64 DateTimeToMs(const QDateTime& value);
PXLM_PLATFORM_EXPORT QDateTime MsToDateTime(qint64 ms);
// Decimal text of a scaled value ("-0.05" for -5 at scale 2).
PXLM_PLATFORM_EXPORT QString DecimalToText(qint64 scaled, int scale);
// Appends the same to a UTF-8 buffer; gives the number of chars written (at most 22).
PXLM_PLATFORM_EXPORT int DecimalToChars(qint64 scaled, int scale, char* out);
// Parses plain decimal text to a value scaled by `scale`; more digits than the scale are
// rounded half away from zero. False when it is no number or does not fit.
PXLM_PLATFORM_EXPORT bool ParseDecimal(std::string_view text, int scale, qint64& scaled);
} // namespace RecordsetValues
