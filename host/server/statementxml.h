#pragma once
// Writes the rows of a statement straight into an answer, column i into field i, so that no
// record set stands between the database and the XML.
#include "dbconnection.h"
#include "qmxml.h"

#include <QDate>
#include <QDateTime>
#include <string_view>
#include <vector>

namespace statementxml {

struct TAnswerField
{
    const char* Name;
    TFieldType Type;
};

// Declares the fields on the writer.
void DeclareFields(TXmlRowWriter& writer, const std::vector<TAnswerField>& fields);
// Steps through the statement and writes every row; gives the number of rows written.
// Dates and times come from the stored texts ("yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss").
int WriteRows(TDbStatement& stmt, TXmlRowWriter& writer, const std::vector<TAnswerField>& fields);
// Like WriteRows, for a statement whose columns [first, first + count) hold the same values on
// every row it gives (a column its WHERE binds, or one joined on it): those are read and
// formatted on the first row only and copied into the others.
int WriteRowsKeeping(TDbStatement& stmt, TXmlRowWriter& writer,
                     const std::vector<TAnswerField>& fields, int first, int count);
// Writes the current row's columns 0 .. fields.size()-1 into the row begun on the writer.
void WriteColumns(TDbStatement& stmt, TXmlRowWriter& writer,
                  const std::vector<TAnswerField>& fields);
// The same for the columns [from, to) alone, which the writer takes as its next fields.
void WriteColumns(TDbStatement& stmt, TXmlRowWriter& writer,
                  const std::vector<TAnswerField>& fields, int from, int to);

// Fast readers of the stored date and time texts; invalid for anything else.
QDate ParseStoredDate(std::string_view text);
QDateTime ParseStoredDateTime(std::string_view text);

} // namespace statementxml
