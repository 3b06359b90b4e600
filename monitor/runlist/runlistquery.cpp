/*
 * Turns run filters into a parameter string and sends it to one of three services. BuildParams
 * comes first, and its False means there is nothing to ask; the three fetch methods then share
 * Call, which differs between them only in service name and parameters.
 */
#include "runlistquery.h"

#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"

namespace {

bool Call(const QString& service, const QString& params, std::shared_ptr<TRecordset>& rows,
          QString* error)
{
    // The answer goes into the record set as it arrives: a large list is never whole as text.
    // An answer that cannot be read is a failed query too, never an empty list.
    std::shared_ptr<TRecordset> read;
    QString message;
    if (BussinessMethod(service, params, read, message) < 0) {
        if (error)
            *error = message;
        return false;
    }
    // Handed over only after success, so a failed call leaves the caller's earlier record set in
    // place for further use.
    rows = std::move(read);
    return true;
}

} // namespace

bool TRunListQuery::BuildParams(const TRunListFilters& filters, QString& params)
{
    if (filters.Funds.isEmpty())
        return false;
    // Starting from the given string keeps its other elements; an empty one needs a root element
    // to hold the filters.
    TXMLOperator xml(params.isEmpty() ? QStringLiteral("<Params/>") : params);
    xml.SetElement(QStringLiteral("FundID"), filters.Funds);
    xml.SetElement(QStringLiteral("sBegin"), qmDateToStr(filters.Begin));
    xml.SetElement(QStringLiteral("sEnd"), qmDateToStr(filters.End));
    xml.SetElement(QStringLiteral("sZzfs"), filters.Method);
    xml.SetElement(QStringLiteral("sZT"), filters.State);
    params = xml.XML();
    return true;
}

bool TRunListQuery::Fetch(const QString& params, std::shared_ptr<TRecordset>& runs,
                          QString* error)
{
    return Call(QStringLiteral("PXLM_list"), params, runs, error);
}

bool TRunListQuery::FetchOverview(const QString& params, std::shared_ptr<TRecordset>& cells,
                                  QString* error)
{
    return Call(QStringLiteral("PXLM_overview"), params, cells, error);
}

bool TRunListQuery::FetchChanges(const QString& params, qint64 since,
                                 std::shared_ptr<TRecordset>& changes, QString* error)
{
    // Works on its own document, so `sSince` does not end up in the caller's string, which can
    // serve the next fetch unchanged.
    TXMLOperator xml(params.isEmpty() ? QStringLiteral("<Params/>") : params);
    xml.SetElement(QStringLiteral("sSince"), QString::number(since));
    return Call(QStringLiteral("PXLM_changes"), xml.XML(), changes, error);
}
