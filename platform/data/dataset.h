#pragma once
// TDataSet: a framework-style data set over a TRecordset (record numbers, bookmarks, locate,
// sort text, filter, fields by name, suspended controls) and the notifications a grid model
// follows.
//
// The data set moves the cursor of the record set it is bound to (it keeps no cursor of its
// own); record numbers are 1-based positions in that record set's view.
#include "platform_global.h"
#include "recordset.h"

#include <QObject>
#include <QVariant>
#include <memory>

class TDataSet;

// A lightweight accessor of one field of a data set's current row. Invalid (IsValid() false)
// when the field does not exist; an invalid field reads as null.
class PXLM_PLATFORM_EXPORT TField
{
public:
    TField() = default;
    TField(const TDataSet* dataSet, int index) : FDataSet(dataSet), FIndex(index) {}

    bool IsValid() const;
    int Index() const { return FIndex; }
    QString FieldName() const;
    // The field's type as the data set shows it: decimals read as floats are Float.
    TFieldType DataType() const;
    // The record set column's own type and scale (a decimal stays Decimal).
    TFieldType ColumnType() const;
    int Scale() const;
    bool IsHidden() const;
    bool IsNull() const;
    QVariant Value() const;
    // Decimal fields at full precision as text; other fields as Value().
    QVariant FullValue() const;
    QString DisplayText() const;
    QString AsString() const;
    qint64 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;

private:
    const TDataSet* FDataSet = nullptr;
    int FIndex = -1;
};

// An opaque position: the row it names stays the same across sort and filter changes.
class PXLM_PLATFORM_EXPORT TBookmark
{
public:
    TBookmark() = default;
    bool IsNull() const { return FRow < 0; }
    bool operator==(const TBookmark&) const = default;

private:
    friend class TDataSet;
    TBookmark(int row, const void* rows) : FRow(row), FRows(rows) {}
    int FRow = -1;
    const void* FRows = nullptr;
};

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

class PXLM_PLATFORM_EXPORT TDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TDataSet(QObject* parent = nullptr);
    explicit TDataSet(std::shared_ptr<TRecordset> recordset, QObject* parent = nullptr);
    ~TDataSet() override;

    // Binds a record set (null unbinds); an open data set stays open on the new rows.
    void SetRecordset(std::shared_ptr<TRecordset> recordset);
    std::shared_ptr<TRecordset> Recordset() const { return FRecordset; }
    // Every data set here reads a record set (IsADODataSet is the name frames ask by).
    bool IsADODataSet() const { return true; }

    // Opening without a record set opens on an empty one.
    void Open();
    void Close();
    bool Active() const { return FActive; }
    void SetActive(bool active);

    bool IsEmpty() const;
    int RecordCount() const;
    // 1-based; 0 when closed, empty or off the rows. Setting it moves (clamped to 1..count).
    int RecNo() const;
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const;
    bool Bof() const;

    TBookmark GetBookmark() const;
    bool BookmarkValid(const TBookmark& bookmark) const;
    bool GotoBookmark(const TBookmark& bookmark);

    // Key fields separated by ";" (or ","), values a single value or a QVariantList, one per
    // field. Moves to the first matching row and gives true; false leaves the cursor.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});
    bool Locate(const QStringList& keyFields, const QVariantList& keyValues,
                TLocateOptions options = {});

    QString Sort() const;
    bool SetSort(const QString& sort, QString* error = nullptr);
    QString Filter() const;
    bool SetFilter(const QString& filter, QString* error = nullptr);

    int FieldCount() const;
    TField Fields(int index) const;
    QList<TField> FieldList() const;
    QStringList FieldNames() const;
    // Invalid field when there is none (names compared ignoring case).
    TField FieldByName(const QString& name) const;
    TField FindField(const QString& name) const { return FieldByName(name); }

    // Suspends notifications; nests. When the last EnableControls comes, one reset (if the rows
    // changed) and one currentChanged (if the cursor moved) go out.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Read decimal fields as floats (the field type then shows Float).
    bool DecimalsAsFloat() const { return FDecimalsAsFloat; }
    void SetDecimalsAsFloat(bool value);

    // --- for grid models: storage row at a 1-based record number, -1 when out of range
    int RowOfRecNo(int recNo) const;

    // Tells followers that cell values changed outside the data set.
    void NotifyDataChanged();

    // Patches the rows in place (TRecordset::Patch) and tells followers the steps, so that a
    // view keeps its current row, selection and scroll position; the cursor stays on its row.
    // While controls are suspended followers get one reset at the end instead.
    TRecordsetPatchResult ApplyPatch(const TRecordsetPatch& patch);

signals:
    // The rows or their order changed (opened, closed, sorted, filtered, new record set).
    void reset();
    // Values changed, the rows stayed.
    void dataChanged();
    // Rows were patched in place: the steps turn the rows as they were into the rows as they are
    // (the data already is as it is when this comes); result.ChangedRows are storage rows.
    void rowsPatched(const TRecordsetPatchResult& result);
    // Comes just before a patch changes the rows, while they are still as they were.
    void rowsAboutToBePatched();
    // The cursor moved; recNo as RecNo().
    void currentChanged(int recNo);

private:
    friend class TField;
    void RowsChanged();
    void CursorMoved();
    void SetPosition(int position);

    std::shared_ptr<TRecordset> FRecordset;
    bool FActive = false;
    // Bof/Eof flags of a framework data set: set by First/Last and by moving past an end.
    bool FBof = false;
    bool FEof = false;
    bool FDecimalsAsFloat = false;
    int FDisableCount = 0;
    bool FPendingReset = false;
    bool FPendingCurrent = false;
    bool FPendingData = false;
    int FLastNotifiedRecNo = 0;
};
