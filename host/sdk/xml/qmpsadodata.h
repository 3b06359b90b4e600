#pragma once
// TpsADOData: the host's record-set data class, a cursor over a record set with a key index.
//
// SetIndexFields names the key ("L_ID", or several fields separated by ';'); Locate finds the row
// whose key equals the given value through the record set's hash index, built once per record
// set and kept until its data change, so that locating every row of a large set stays linear.
//
// A Locate that finds nothing leaves no current row (Eof() is true, every field reads null)
// rather than staying on the row it was on: a caller that forgets to check the result must not
// read another row's values as if they belonged to the key.
#include "qmhost_global.h"
#include "recordset.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class QMHOST_EXPORT TpsADOData : public QObject
{
    Q_OBJECT
public:
    // Search types of Locate.
    enum TSearchType {
        stExact = 0,           // values compared by type, text with case
        stCaseInsensitive = 1, // text compared ignoring case
    };

    explicit TpsADOData(QObject* owner);
    ~TpsADOData() override;

    // Names of the key fields, ';'-separated (names ignoring case). False when a name is empty;
    // names the record set lacks make Locate fail.
    bool SetIndexFields(const QString& fields);
    QString IndexFields() const { return FIndexFields.join(QLatin1Char(';')); }
    // Whether every key field exists in the record set.
    bool IndexValid() const;

    // The record set to work on (usually a read-only clone); the cursor goes to its first row.
    void SetRecordset(std::shared_ptr<TRecordset> recordset);
    std::shared_ptr<TRecordset> Recordset() const { return FRecordset; }

    // Moves to the first row whose key equals `key` (for a key of several fields: a QVariantList
    // of as many values, in the order of the index fields). False when no row matches (then no row
    // is current), when no record set or index is set, or for an unknown search type.
    bool Locate(const QVariant& key, int searchType = stExact);

    // Value of a field of the current row at full precision: decimals as their exact text
    // ("12.50"), integers as qint64, dates as QDate, date-times as QDateTime. Null for a null
    // cell, an unknown field or no current row.
    QVariant GetFieldValue(const QString& field) const;
    bool HasField(const QString& field) const;

    // --- cursor
    bool Eof() const;
    bool Bof() const;
    int RecordCount() const;
    int RecNo() const; // 1-based; 0 without a current row
    void First();
    void Next();

private:
    void ResolveIndex();

    std::shared_ptr<TRecordset> FRecordset;
    QStringList FIndexFields;
    std::vector<int> FIndexColumns; // empty when a key field is missing
};
