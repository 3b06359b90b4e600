/*
 * Implements the account-set node: typed access to neighbouring nodes, copying, and conversion
 * between QDate and day numbers. The AsPortNode casts accept null, so a missing child or parent
 * simply comes out as null.
 */
#include "qmportnode.h"

namespace {
// Day 0 of the floating dates.
const qint64 kFloatEpochJulianDay = QDate(1899, 12, 30).toJulianDay();
} // namespace

TqmPortNode::TqmPortNode() = default;

TqmPortNode::~TqmPortNode() = default;

TqmPortNode* TqmPortNode::PortItem(int i) const
{
    return AsPortNode(child(i));
}

TqmPortNode* TqmPortNode::PortParent() const
{
    return AsPortNode(parent());
}

void TqmPortNode::Assign(const TqmCheckTreeNode& source)
{
    TqmCheckTreeNode::Assign(source);
    const auto* port = dynamic_cast<const TqmPortNode*>(&source);
    // A plain check node as source leaves the account-set fields as they were.
    if (!port || port == this)
        return;
    PortType = port->PortType;
    PortID = port->PortID;
    CreateDate = port->CreateDate;
    DestroyDate = port->DestroyDate;
    AccountDate = port->AccountDate;
    FundCode = port->FundCode;
    ProductType = port->ProductType;
}

QDate TqmPortNode::FloatToDate(double value)
{
    // The fraction is cut off: 2.75 gives 1900-01-01. Zero gives 1899-12-30, a valid date, so
    // callers test for "no date" before converting.
    return QDate::fromJulianDay(kFloatEpochJulianDay + qint64(value));
}

double TqmPortNode::DateToFloat(const QDate& date)
{
    return date.isValid() ? double(date.toJulianDay() - kFloatEpochJulianDay) : 0.0;
}

TqmPortNode* AsPortNode(QTreeWidgetItem* item)
{
    return dynamic_cast<TqmPortNode*>(item);
}

const TqmPortNode* AsPortNode(const QTreeWidgetItem* item)
{
    return dynamic_cast<const TqmPortNode*>(item);
}
