/*
 * Turns records of the account-set hierarchy into tree nodes. A filler reads each record's fields,
 * by column position when the record belongs to a record set and by name otherwise, and converts
 * them to the node's types. Subtrees are built recursively while detached and then added to the
 * tree in one call. Nodes keep a plain pointer to their record, so the tree is made to hold the
 * hierarchy before nodes are built from it and lets go only after they are cleared.
 */
#include "accountsetloading.h"

#include "accountsetfields.h"
#include "qmutils.h"
#include "qmxml.h"
#include "recordset.h"

#include <QList>
#include <cmath>

namespace {

const QString kId = accountsetfields::kId;
const QString kType = accountsetfields::kType;
const QString kCode = accountsetfields::kFundCode;
const QString kCreate = accountsetfields::kCreated;
const QString kDestroy = accountsetfields::kDestroyed;
const QString kProduct = accountsetfields::kProduct;
const QString kAccount = accountsetfields::kAccountDate;
const QString kName = accountsetfields::kName;

// When the text is no integer, out is still overwritten (with 0), so callers use it only after a
// true result. Text such as " 3 " gives 3.
bool AsInt(const QVariant& v, qint64& out)
{
    if (v.isNull())
        return false;
    bool ok = false;
    out = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                           : v.toLongLong(&ok);
    return ok;
}

} // namespace

QVariant TPortNodeFiller::Field(const ITreeData& record, int col, const QString& name) const
{
    const int row = record.RecordIndex();
    if (!FRows || row < 0)
        return record.Value(name);
    // A column missing from the record set reads as null, just like a null cell, so the node keeps
    // its default for that field.
    if (col < 0 || FRows->IsNullAt(row, col))
        return {};
    return FRows->ValueAt(row, col);
}

// Unreadable text is cached as NaN, so a bad date repeated over many records is parsed once. The
// test has to be isnan, because NaN never compares equal to anything. On false, day keeps its
// earlier value.
bool TPortNodeFiller::TextDay(const QString& text, double& day)
{
    auto it = FDays.constFind(text);
    if (it == FDays.constEnd()) {
        const QDate d = qmStrToDateTime(text, QDateTime()).date();
        it = FDays.insert(text, d.isValid() ? TqmPortNode::DateToFloat(d) : std::nan(""));
    }
    if (std::isnan(*it))
        return false;
    day = *it;
    return true;
}

// The time of day is dropped. Null values and types other than date, date-time and text give false
// and leave day alone.
bool TPortNodeFiller::WholeDays(const QVariant& value, double& day)
{
    QDate date;
    switch (value.typeId()) {
    case QMetaType::QDate:
        date = value.toDate();
        break;
    case QMetaType::QDateTime:
        date = value.toDateTime().date();
        break;
    case QMetaType::QString:
        return TextDay(value.toString(), day);
    default:
        return false;
    }
    if (!date.isValid())
        return false;
    day = TqmPortNode::DateToFloat(date);
    return true;
}

void TPortNodeFiller::Fill(TqmPortNode& node, const ITreeData& record)
{
    std::shared_ptr<TRecordset> rows = record.Recordset();
    // Column positions hold for one record set only and are looked up again when the set changes.
    // Keeping the shared pointer also keeps the old set alive, so a new one cannot appear at the
    // same address and pass for it. FDays stays, since a text means the same day in any set.
    if (rows != FRows) {
        FRows = std::move(rows);
        if (FRows) {
            FId = FRows->FieldIndex(kId);
            FType = FRows->FieldIndex(kType);
            FCode = FRows->FieldIndex(kCode);
            FCreate = FRows->FieldIndex(kCreate);
            FDestroy = FRows->FieldIndex(kDestroy);
            FProduct = FRows->FieldIndex(kProduct);
            FAccount = FRows->FieldIndex(kAccount);
            FName = FRows->FieldIndex(kName);
        }
    }

    // This pointer does not own the record, which must outlive the node.
    node.Source = &record;
    qint64 n = 0;
    if (AsInt(Field(record, FId, kId), n))
        node.PortID = int(n);
    if (AsInt(Field(record, FType, kType), n))
        node.PortType = quint8(n);
    const QVariant code = Field(record, FCode, kCode);
    if (!code.isNull())
        node.FundCode = code.toString();
    double day = 0;
    if (WholeDays(Field(record, FCreate, kCreate), day)) {
        node.CreateDate = day;
        // The creation day is the provisional account date. It must be set before the account-date
        // field is read below, which overrides it when it holds a readable date and otherwise
        // falls back to CreateDate.
        node.AccountDate = day;
    }
    // Unlike the other fields, this one is written even without a value, so refilling a node
    // clears an earlier end date.
    node.DestroyDate = WholeDays(Field(record, FDestroy, kDestroy), day) ? day : 0.0;
    if (AsInt(Field(record, FProduct, kProduct), n))
        node.ProductType = quint8(n);
    const QVariant accountDate = Field(record, FAccount, kAccount);
    if (!accountDate.isNull())
        node.AccountDate = TextDay(accountDate.toString(), day) ? day : node.CreateDate;
    const QVariant name = Field(record, FName, kName);
    if (!name.isNull())
        node.SetText(name.toString());
}

TqmPortNode* TPortNodeFiller::Make(const ITreeData& record)
{
    auto* node = new TqmPortNode;
    Fill(*node, record);
    return node;
}

TqmPortNode* TPortNodeFiller::MakeWithChildren(const ITreeData& record)
{
    TqmPortNode* node = Make(record);
    const int count = record.Count();
    if (count == 0)
        return node;
    QList<QTreeWidgetItem*> children;
    children.reserve(count);
    for (int i = 0; i < count; ++i)
        if (const ITreeData* child = record.Item(i))
            children << MakeWithChildren(*child);
    // The children go in while the node is still outside the tree, so the branch reaches the model
    // as one insertion.
    node->addChildren(children);
    return node;
}

void FillPortNode(TqmPortNode& node, const ITreeData& record)
{
    TPortNodeFiller().Fill(node, record);
}

TqmPortNode* BuildNode(TqmCheckTreeViewEx* tree, const ITreeData* record, TqmPortNode* parent,
                       bool withChildren)
{
    if (!record || (!parent && !tree))
        return nullptr;
    TPortNodeFiller filler;
    TqmPortNode* node = withChildren ? filler.MakeWithChildren(*record) : filler.Make(*record);
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    return node;
}

void AppendHierarchy(const std::shared_ptr<ITreeData>& root, TqmCheckTreeViewEx* tree)
{
    if (!root || !tree)
        return;
    tree->HoldSource(root);
    TPortNodeFiller filler;
    QList<QTreeWidgetItem*> top;
    top.reserve(root->Count());
    for (int i = 0; i < root->Count(); ++i)
        if (const ITreeData* record = root->Item(i))
            top << filler.MakeWithChildren(*record);
    tree->addTopLevelItems(top);
}

void LoadHierarchy(const std::shared_ptr<ITreeData>& root, TqmCheckTreeViewEx* tree)
{
    if (!tree)
        return;
    // The nodes go first, because their Source pointers lead into the hierarchies released next.
    // With a null root the tree simply stays empty.
    tree->Clear();
    tree->ReleaseSources();
    AppendHierarchy(root, tree);
}
