/*
 * Copies the rows of a prepared statement into an XML answer, with the field list deciding how
 * each column is read and written. Callers declare the fields on the writer, then run one of the
 * row loops, which steps the statement, begins a row, hands the columns to WriteColumns and ends
 * the row. Column i must match field i, because a column is found by its index in the list alone.
 * The two parsers stand apart from that path: date cells pass to the writer as stored text.
 */
#include "statementxml.h"

#include "decimaldigits.h"

#include <algorithm>

namespace statementxml {

using pxlmtext::ParseDigits;

QDate ParseStoredDate(std::string_view t)
{
    int y, m, d;
    // The length test comes first so that the fixed offsets stay inside the view. Text after the
    // tenth character is ignored, which lets ParseStoredDateTime pass its whole text here.
    if (t.size() < 10 || t[4] != '-' || t[7] != '-' || !ParseDigits(t.data(), 4, y) ||
        !ParseDigits(t.data() + 5, 2, m) || !ParseDigits(t.data() + 8, 2, d))
        return {};
    // Digits alone do not make a date: 2024-02-30 parses to 2024, 2 and 30 and comes out as an
    // invalid QDate.
    return QDate(y, m, d);
}

QDateTime ParseStoredDateTime(std::string_view t)
{
    const QDate date = ParseStoredDate(t);
    if (!date.isValid())
        return {};
    int h = 0, mi = 0, s = 0;
    // Ten characters mean midnight, 19 or more need a full time, and 11 to 18, such as
    // 2024-05-01T09:30 with 16, are refused.
    if (t.size() >= 19) {
        if ((t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':' ||
            !ParseDigits(t.data() + 11, 2, h) || !ParseDigits(t.data() + 14, 2, mi) ||
            !ParseDigits(t.data() + 17, 2, s))
            return {};
    } else if (t.size() != 10) {
        return {};
    }
    // The stored time is wall-clock time without a zone; UTC keeps it as it is and spares a
    // local-time conversion per row.
    return QDateTime(date, QTime(h, mi, s), Qt::UTC);
}

void DeclareFields(TXmlRowWriter& writer, const std::vector<TAnswerField>& fields)
{
    for (const TAnswerField& f : fields)
        writer.AddField(QString::fromLatin1(f.Name), f.Type);
}

void WriteColumns(TDbStatement& stmt, TXmlRowWriter& writer,
                  const std::vector<TAnswerField>& fields)
{
    WriteColumns(stmt, writer, fields, 0, int(fields.size()));
}

void WriteColumns(TDbStatement& stmt, TXmlRowWriter& writer,
                  const std::vector<TAnswerField>& fields, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const TFieldType type = fields[size_t(i)].Type;
        if (type == TFieldType::String || type == TFieldType::Date ||
            type == TFieldType::DateTime) {
            // Text columns tell a null by the view alone: one call less per cell.
            const std::string_view v = stmt.ColumnUtf8(i);
            if (!v.data()) {
                writer.AddNull();
            } else if (type == TFieldType::String) {
                writer.AddTextUtf8(v);
            } else if (type == TFieldType::Date) {
                writer.AddDateText(v);
            } else {
                writer.AddDateTimeText(v);
            }
            continue;
        }
        // A null reads as 0: only a 0 needs the question whether it is one.
        switch (type) {
        case TFieldType::Integer:
        case TFieldType::Boolean: {
            const qint64 v = stmt.ColumnInt(i);
            if (v == 0 && stmt.IsNull(i))
                writer.AddNull();
            else if (type == TFieldType::Integer)
                writer.AddInt(v);
            else
                writer.AddBool(v != 0);
            break;
        }
        case TFieldType::Float:
        case TFieldType::Decimal: {
            const double v = stmt.ColumnDouble(i);
            if (v == 0 && stmt.IsNull(i))
                writer.AddNull();
            else
                writer.AddFloat(v);
            break;
        }
        case TFieldType::String:
        case TFieldType::Date:
        case TFieldType::DateTime:
            break; // written above
        }
    }
}

int WriteRows(TDbStatement& stmt, TXmlRowWriter& writer, const std::vector<TAnswerField>& fields)
{
    int rows = 0;
    while (stmt.Step()) {
        writer.BeginRow();
        WriteColumns(stmt, writer, fields);
        writer.EndRow();
        ++rows;
    }
    return rows;
}

int WriteRowsKeeping(TDbStatement& stmt, TXmlRowWriter& writer,
                     const std::vector<TAnswerField>& fields, int first, int count)
{
    const int n = int(fields.size());
    // Keeps end between first and n: with 5 fields, first 3 and count 4, the sum 7 becomes 5.
    // first must not exceed n, since std::clamp needs its low bound no higher than its high one.
    const int end = std::clamp(first + count, first, n);
    std::string kept;
    int rows = 0;
    while (stmt.Step()) {
        writer.BeginRow();
        WriteColumns(stmt, writer, fields, 0, first);
        if (rows == 0) {
            const qsizetype mark = writer.Mark();
            WriteColumns(stmt, writer, fields, first, end);
            kept = writer.WrittenSince(mark);
        } else {
            // These columns are not read again, so a value that did change would show up as the
            // first row's.
            writer.AddWritten(kept, end - first);
        }
        WriteColumns(stmt, writer, fields, end, n);
        writer.EndRow();
        ++rows;
    }
    return rows;
}

} // namespace statementxml
