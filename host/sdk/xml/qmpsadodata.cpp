/*
 * Finds rows of a record set by key and reads their fields. Key names and record set may be set in
 * either order, since both setters call ResolveIndex to turn the names into the column numbers
 * Locate needs. The cursor is the record set's own, so other holders of the same record set see it
 * move.
 */
#include "qmpsadodata.h"

TpsADOData::TpsADOData(QObject* owner) : QObject(owner) {}

TpsADOData::~TpsADOData() = default;

bool TpsADOData::SetIndexFields(const QString& fields)
{
    // Collected apart, so that a refused list leaves the old index in place: "L_ID;" splits into
    // "L_ID" and an empty name and is refused.
    QStringList names;
    for (const QString& part : fields.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            return false;
        names.append(name);
    }
    FIndexFields = names;
    ResolveIndex();
    return true;
}

void TpsADOData::SetRecordset(std::shared_ptr<TRecordset> recordset)
{
    FRecordset = std::move(recordset);
    if (FRecordset)
        FRecordset->MoveFirst();
    ResolveIndex();
}

void TpsADOData::ResolveIndex()
{
    FIndexColumns.clear();
    if (!FRecordset || FIndexFields.isEmpty())
        return;
    // Filled apart and handed over only when every name is found; one missing field leaves the
    // index empty instead of matching on part of the key.
    std::vector<int> cols;
    for (const QString& name : std::as_const(FIndexFields)) {
        const int col = FRecordset->FieldIndex(name);
        if (col < 0)
            return;
        cols.push_back(col);
    }
    FIndexColumns = std::move(cols);
}

bool TpsADOData::IndexValid() const
{
    return !FIndexColumns.empty();
}

bool TpsADOData::Locate(const QVariant& key, int searchType)
{
    // This refusal and the next return before the cursor is touched, unlike a search that finds
    // nothing.
    if (!FRecordset || FIndexColumns.empty())
        return false;
    if (searchType != stExact && searchType != stCaseInsensitive)
        return false;

    QVariantList values;
    if (FIndexColumns.size() == 1) {
        // A node id of a one-field key may come wrapped in a one-element array.
        if (key.typeId() == QMetaType::QVariantList && key.toList().size() == 1)
            values = key.toList();
        else
            values = {key};
    } else {
        // A list with too few or too many values fails the size check below and counts as not
        // found.
        values = key.toList();
    }
    bool found = false;
    if (qsizetype(FIndexColumns.size()) == values.size()) {
        // Positions count from 1, so 0 or less means no match.
        const int position =
            FRecordset->Locate(FIndexColumns, values, searchType == stCaseInsensitive);
        found = position > 0 && FRecordset->SetAbsolutePosition(position);
    }
    if (!found)
        FRecordset->SetAbsolutePosition(FRecordset->RecordCount() + 1); // no current row
    return found;
}

QVariant TpsADOData::GetFieldValue(const QString& field) const
{
    // After a failed Locate no row is current, so this check yields null instead of a stale value.
    if (!FRecordset || FRecordset->CurrentRow() < 0)
        return {};
    const int col = FRecordset->FieldIndex(field);
    return col < 0 ? QVariant() : FRecordset->FullValue(col);
}

bool TpsADOData::HasField(const QString& field) const
{
    return FRecordset && FRecordset->FieldIndex(field) >= 0;
}

bool TpsADOData::Eof() const
{
    return !FRecordset || FRecordset->Eof();
}

bool TpsADOData::Bof() const
{
    return !FRecordset || FRecordset->Bof();
}

int TpsADOData::RecordCount() const
{
    return FRecordset ? FRecordset->RecordCount() : 0;
}

int TpsADOData::RecNo() const
{
    return FRecordset ? FRecordset->AbsolutePosition() : 0;
}

void TpsADOData::First()
{
    if (FRecordset)
        FRecordset->MoveFirst();
}

void TpsADOData::Next()
{
    if (FRecordset)
        FRecordset->MoveNext();
}
