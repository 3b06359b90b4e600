// TDataSet and TField.
#include "dataset.h"

#include <QRegularExpression>

// ---------------------------------------------------------------- field

bool TField::IsValid() const
{
    // Checked at each use, because a field holds only its data set and an index: after a record
    // set with fewer columns is put in, the same field can turn invalid. The index -1 that
    // FieldByName gives for an unknown name fails here too.
    return FDataSet && FDataSet->FRecordset && FIndex >= 0 &&
           FIndex < FDataSet->FRecordset->FieldCount();
}

QString TField::FieldName() const
{
    return IsValid() ? FDataSet->FRecordset->FieldName(FIndex) : QString();
}

TFieldType TField::ColumnType() const
{
    return IsValid() ? FDataSet->FRecordset->FieldType(FIndex) : TFieldType::String;
}

TFieldType TField::DataType() const
{
    // Only the reported type changes under FDecimalsAsFloat; ColumnType still tells what the
    // record set stores.
    const TFieldType type = ColumnType();
    if (type == TFieldType::Decimal && FDataSet->FDecimalsAsFloat)
        return TFieldType::Float;
    return type;
}

int TField::Scale() const
{
    return IsValid() ? FDataSet->FRecordset->FieldScale(FIndex) : 0;
}

bool TField::IsHidden() const
{
    return IsValid() && FDataSet->FRecordset->FieldHidden(FIndex);
}

namespace {
// The storage row under the data set's cursor, -1 when there is none.
int CurrentRowOf(const TDataSet* ds)
{
    // A closed data set has no current row even though it keeps its record set, so fields read as
    // null or empty after Close.
    if (!ds || !ds->Active() || !ds->Recordset())
        return -1;
    return ds->Recordset()->CurrentRow();
}
} // namespace

bool TField::IsNull() const
{
    const int row = CurrentRowOf(FDataSet);
    // No current row and an invalid field count as null as well, so true does not prove that a
    // null cell was read.
    return !IsValid() || row < 0 || FDataSet->FRecordset->IsNullAt(row, FIndex);
}

QVariant TField::Value() const
{
    const int row = CurrentRowOf(FDataSet);
    if (!IsValid() || row < 0)
        return {};
    return FDataSet->FRecordset->ValueAt(row, FIndex);
}

QVariant TField::FullValue() const
{
    const int row = CurrentRowOf(FDataSet);
    if (!IsValid() || row < 0)
        return {};
    return FDataSet->FRecordset->FullValueAt(row, FIndex);
}

QString TField::DisplayText() const
{
    const int row = CurrentRowOf(FDataSet);
    if (!IsValid() || row < 0)
        return {};
    return FDataSet->FRecordset->DisplayTextAt(row, FIndex);
}

QString TField::AsString() const
{
    return DisplayText();
}

qint64 TField::AsInteger() const
{
    const int row = CurrentRowOf(FDataSet);
    // Null, no row and an invalid field all give 0; a caller that must tell them from a real 0
    // asks IsNull first. AsFloat and AsBoolean follow the same rule.
    if (!IsValid() || row < 0 || FDataSet->FRecordset->IsNullAt(row, FIndex))
        return 0;
    return FDataSet->FRecordset->IntAt(row, FIndex);
}

double TField::AsFloat() const
{
    const int row = CurrentRowOf(FDataSet);
    if (!IsValid() || row < 0 || FDataSet->FRecordset->IsNullAt(row, FIndex))
        return 0;
    return FDataSet->FRecordset->FloatAt(row, FIndex);
}

bool TField::AsBoolean() const
{
    const int row = CurrentRowOf(FDataSet);
    if (!IsValid() || row < 0 || FDataSet->FRecordset->IsNullAt(row, FIndex))
        return false;
    return FDataSet->FRecordset->BoolAt(row, FIndex);
}

// ---------------------------------------------------------------- data set

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::TDataSet(std::shared_ptr<TRecordset> recordset, QObject* parent)
    : QObject(parent), FRecordset(std::move(recordset))
{
}

TDataSet::~TDataSet() = default;

void TDataSet::SetRecordset(std::shared_ptr<TRecordset> recordset)
{
    // Setting the same record set again keeps the cursor and sends no signals.
    if (recordset == FRecordset)
        return;
    FRecordset = std::move(recordset);
    // An open data set is never left without a record set: null is replaced by an empty one. A
    // closed one may hold null until Open makes one.
    if (FActive) {
        if (!FRecordset)
            FRecordset = std::make_shared<TRecordset>();
        FRecordset->MoveFirst();
        RowsChanged();
    }
}

void TDataSet::Open()
{
    if (FActive)
        return;
    if (!FRecordset)
        FRecordset = std::make_shared<TRecordset>();
    // Set before RowsChanged, because RecordCount and RecNo answer 0 while the data set is
    // inactive and the listeners would be told record 0.
    FActive = true;
    FRecordset->MoveFirst();
    RowsChanged();
}

void TDataSet::Close()
{
    if (!FActive)
        return;
    // Cleared first, so that RowsChanged announces record 0 and listeners find no rows. The record
    // set stays for the next Open.
    FActive = false;
    RowsChanged();
}

void TDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

bool TDataSet::IsEmpty() const
{
    return RecordCount() == 0;
}

int TDataSet::RecordCount() const
{
    return FActive && FRecordset ? FRecordset->RecordCount() : 0;
}

int TDataSet::RecNo() const
{
    return FActive && FRecordset ? FRecordset->AbsolutePosition() : 0;
}

void TDataSet::SetPosition(int position)
{
    if (!FActive || !FRecordset)
        return;
    FRecordset->SetAbsolutePosition(position);
    // Cleared before the signal, so that a slot of currentChanged already sees the flags that go
    // with the new position.
    FBof = FEof = false;
    CursorMoved();
}

void TDataSet::SetRecNo(int recNo)
{
    const int count = RecordCount();
    if (count == 0)
        return;
    // Out-of-range numbers go to the nearest end: with 5 rows, 9 lands on 5 and 0 on 1.
    SetPosition(std::clamp(recNo, 1, count));
}

void TDataSet::First()
{
    if (!FActive || !FRecordset)
        return;
    FRecordset->MoveFirst();
    FBof = true;
    FEof = false;
    CursorMoved();
}

void TDataSet::Last()
{
    if (!FActive || !FRecordset)
        return;
    FRecordset->MoveLast();
    FEof = true;
    FBof = false;
    CursorMoved();
}

// Next and Prior stop on the last and first row and raise Eof/Bof there, as a framework data set
// does: the cursor never rests off the rows.
void TDataSet::Next()
{
    if (!FActive || !FRecordset)
        return;
    const int count = RecordCount();
    const int pos = FRecordset->AbsolutePosition();
    // Arriving on the last row does not raise Eof; only the step after it does. With 3 rows, Next
    // from 2 goes to 3 with Eof false, and the following call raises it without a signal, since
    // the cursor stayed. A loop that runs until Eof therefore still handles the last row.
    if (pos >= count) {
        FEof = true;
        return;
    }
    FBof = false;
    FRecordset->SetAbsolutePosition(pos + 1);
    CursorMoved();
}

void TDataSet::Prior()
{
    if (!FActive || !FRecordset)
        return;
    const int pos = FRecordset->AbsolutePosition();
    // The mirror of Next: Bof rises on the step before row 1, not on arriving there.
    if (pos <= 1) {
        FBof = true;
        return;
    }
    FEof = false;
    FRecordset->SetAbsolutePosition(pos - 1);
    CursorMoved();
}

void TDataSet::MoveBy(int distance)
{
    const int count = RecordCount();
    if (count == 0 || distance == 0)
        return;
    // A target beyond the rows is clamped and raises the flag of that end. With 5 rows and the
    // cursor on 4, +3 aims at 7 and lands on 5 with Eof, while +1 lands on 5 without it.
    const int target = RecNo() + distance;
    FEof = target > count;
    FBof = target < 1;
    FRecordset->SetAbsolutePosition(std::clamp(target, 1, count));
    CursorMoved();
}

bool TDataSet::Eof() const
{
    // An empty or closed data set is at both ends at once, so a loop in either direction ends
    // before its first row.
    return RecordCount() == 0 || FEof;
}

bool TDataSet::Bof() const
{
    return RecordCount() == 0 || FBof;
}

TBookmark TDataSet::GetBookmark() const
{
    if (!FActive || !FRecordset)
        return {};
    const int row = FRecordset->CurrentRow();
    if (row < 0)
        return {};
    // Holds the storage row rather than the position, together with the address of the row data it
    // belongs to; GotoBookmark looks up the position anew.
    return TBookmark(row, &FRecordset->Data());
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const
{
    // The address ties a bookmark to the record set it was taken from. The row must also have a
    // position in the current view, so one the filter hides is not valid.
    return FActive && FRecordset && !bookmark.IsNull() && bookmark.FRows == &FRecordset->Data() &&
           FRecordset->PositionOfRow(bookmark.FRow) > 0;
}

bool TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (!BookmarkValid(bookmark))
        return false;
    SetPosition(FRecordset->PositionOfRow(bookmark.FRow));
    return true;
}

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList fields = keyFields.split(separators, Qt::SkipEmptyParts);
    for (QString& f : fields)
        f = f.trimmed();
    QVariantList values;
    // A list is spread over the fields only when there are several. With one field it stays a
    // single value, and several fields with a single value fail the size check in the other
    // overload.
    if (fields.size() > 1 && keyValues.typeId() == QMetaType::QVariantList)
        values = keyValues.toList();
    else
        values << keyValues;
    return Locate(fields, values, options);
}

bool TDataSet::Locate(const QStringList& keyFields, const QVariantList& keyValues,
                      TLocateOptions options)
{
    if (!FActive || !FRecordset || keyFields.isEmpty() || keyFields.size() != keyValues.size())
        return false;
    std::vector<int> cols;
    for (const QString& name : keyFields) {
        const int col = FRecordset->FieldIndex(name.trimmed());
        if (col < 0)
            return false;
        cols.push_back(col);
    }
    int position = 0;
    if (options.testFlag(loPartialKey)) {
        // Partial keys compare text prefixes, which no hash can answer: walk the view.
        const Qt::CaseSensitivity cs =
            options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const int count = FRecordset->RecordCount();
        // Stops at the first match in view order. Only the local position advances, so the cursor
        // stays where it is during the walk.
        for (int p = 1; p <= count && position == 0; ++p) {
            const int row = FRecordset->RowAt(p);
            bool match = true;
            for (size_t i = 0; i < cols.size() && match; ++i) {
                const QVariant& want = keyValues[qsizetype(i)];
                // A null key matches only null cells, and a null cell never matches a text key.
                if (want.isNull()) {
                    match = FRecordset->IsNullAt(row, cols[i]);
                } else if (FRecordset->IsNullAt(row, cols[i])) {
                    match = false;
                } else {
                    match = FRecordset->DisplayTextAt(row, cols[i]).startsWith(want.toString(), cs);
                }
            }
            if (match)
                position = p;
        }
    } else {
        position = FRecordset->Locate(cols, keyValues, options.testFlag(loCaseInsensitive));
    }
    // A failed search leaves the cursor and the Bof and Eof flags as they were.
    if (position == 0)
        return false;
    FBof = FEof = false;
    SetPosition(position);
    return true;
}

QString TDataSet::Sort() const
{
    return FRecordset ? FRecordset->Sort() : QString();
}

bool TDataSet::SetSort(const QString& sort, QString* error)
{
    // Without a record set an empty one is made, so that there is something to judge the text and
    // report the error. SetFilter does the same.
    if (!FRecordset)
        FRecordset = std::make_shared<TRecordset>();
    if (!FRecordset->SetSort(sort, error))
        return false;
    if (FActive)
        RowsChanged();
    return true;
}

QString TDataSet::Filter() const
{
    return FRecordset ? FRecordset->Filter() : QString();
}

bool TDataSet::SetFilter(const QString& filter, QString* error)
{
    if (!FRecordset)
        FRecordset = std::make_shared<TRecordset>();
    if (!FRecordset->SetFilter(filter, error))
        return false;
    if (FActive)
        RowsChanged();
    return true;
}

int TDataSet::FieldCount() const
{
    return FRecordset ? FRecordset->FieldCount() : 0;
}

TField TDataSet::Fields(int index) const
{
    return TField(this, index);
}

QList<TField> TDataSet::FieldList() const
{
    QList<TField> fields;
    for (int i = 0; i < FieldCount(); ++i)
        fields << TField(this, i);
    return fields;
}

QStringList TDataSet::FieldNames() const
{
    return FRecordset ? FRecordset->FieldNames() : QStringList();
}

TField TDataSet::FieldByName(const QString& name) const
{
    // An unknown name gives an invalid field, not an error: it reads as null, 0 or empty text.
    return TField(this, FRecordset ? FRecordset->FieldIndex(name.trimmed()) : -1);
}

void TDataSet::DisableControls()
{
    // Calls nest: signals are held back until EnableControls has been called as many times.
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    if (--FDisableCount > 0)
        return;
    // A pending reset covers the data change and always brings currentChanged with it, so many
    // changes made while disabled end in one round of signals.
    const bool reset = FPendingReset;
    const bool data = FPendingData && !reset;
    const bool current = FPendingCurrent || reset;
    // Cleared before anything is emitted, since a slot may itself disable and enable the controls,
    // and would otherwise send the same signals again.
    FPendingReset = FPendingData = FPendingCurrent = false;
    if (reset)
        emit this->reset();
    if (data)
        emit dataChanged();
    // Without a reset, a cursor that went from 3 to 7 and back to 3 while disabled sends nothing.
    if (current && (reset || RecNo() != FLastNotifiedRecNo)) {
        FLastNotifiedRecNo = RecNo();
        emit currentChanged(FLastNotifiedRecNo);
    }
}

void TDataSet::SetDecimalsAsFloat(bool value)
{
    if (FDecimalsAsFloat == value)
        return;
    FDecimalsAsFloat = value;
    if (FActive)
        RowsChanged();
}

int TDataSet::RowOfRecNo(int recNo) const
{
    return FActive && FRecordset ? FRecordset->RowAt(recNo) : -1;
}

void TDataSet::NotifyDataChanged()
{
    if (FDisableCount > 0) {
        FPendingData = true;
        return;
    }
    emit dataChanged();
}

TRecordsetPatchResult TDataSet::ApplyPatch(const TRecordsetPatch& patch)
{
    if (!FActive || !FRecordset || FRecordset->IsReadOnly())
        return {};
    // Sent while the old rows are still in place. A listener cannot count on rowsPatched to
    // follow: a patch that changes nothing ends without a further signal, and a rebuilt one ends
    // in a reset.
    if (FDisableCount == 0)
        emit rowsAboutToBePatched();
    TRecordsetPatchResult result = FRecordset->Patch(patch);
    if (result.Steps.empty() && result.ChangedRows.empty() && !result.Rebuilt)
        return result;
    // Steps are passed on only when they can be followed at once. Held-back controls get a full
    // reset later instead of the steps, and a rebuilt record set gets it now.
    if (FDisableCount > 0 || result.Rebuilt) {
        if (FDisableCount > 0) {
            FPendingReset = true;
            return result;
        }
        emit reset();
        FLastNotifiedRecNo = RecNo();
        emit currentChanged(FLastNotifiedRecNo);
        return result;
    }
    FBof = FEof = false;
    emit rowsPatched(result);
    // After rowsPatched, so that listeners have followed the rows before they hear the new number.
    // It is sent only when the patch left the cursor on another record number.
    CursorMoved();
    return result;
}

void TDataSet::RowsChanged()
{
    FBof = true;
    FEof = false;
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    // The reset goes first, so that listeners reload the rows before they look up the current one.
    // currentChanged follows even for an unchanged number, because another record may now stand
    // there.
    emit reset();
    FLastNotifiedRecNo = RecNo();
    emit currentChanged(FLastNotifiedRecNo);
}

void TDataSet::CursorMoved()
{
    if (FDisableCount > 0) {
        FPendingCurrent = true;
        return;
    }
    if (RecNo() == FLastNotifiedRecNo)
        return;
    FLastNotifiedRecNo = RecNo();
    emit currentChanged(FLastNotifiedRecNo);
}
