#include "accountsetloading.h"

#include "qmutils.h"
#include "qmxml.h"

#include <QList>

namespace {

// A date value of a record as whole days; false when it is null or not a date.
bool WholeDays(const QVariant& v, double& out)
{
    QDate date;
    switch (v.typeId()) {
    case QMetaType::QDate:
        date = v.toDate();
        break;
    case QMetaType::QDateTime:
        date = v.toDateTime().date();
        break;
    case QMetaType::QString:
        date = qmStrToDateTime(v.toString(), QDateTime()).date();
        break;
    default:
        return false;
    }
    if (!date.isValid())
        return false;
    out = TqmPortNode::DateToFloat(date);
    return true;
}

bool AsInt(const QVariant& v, qint64& out)
{
    if (v.isNull())
        return false;
    bool ok = false;
    out = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                           : v.toLongLong(&ok);
    return ok;
}

TqmPortNode* MakeNode(const ITreeData& record)
{
    auto* node = new TqmPortNode;
    FillPortNode(*node, record);
    return node;
}

// The record's children built below `node`, apart from any tree.
void BuildChildren(TqmPortNode* node, const ITreeData& record)
{
    const int count = record.Count();
    if (count == 0)
        return;
    QList<QTreeWidgetItem*> children;
    children.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ITreeData* child = record.Item(i);
        if (!child)
            continue;
        TqmPortNode* c = MakeNode(*child);
        BuildChildren(c, *child);
        children << c;
    }
    node->addChildren(children);
}

} // namespace

void FillPortNode(TqmPortNode& node, const ITreeData& record)
{
    node.Source = &record;
    qint64 n = 0;
    if (AsInt(record.Value(QStringLiteral("L_ID")), n))
        node.PortID = int(n);
    if (AsInt(record.Value(QStringLiteral("VC_ZTLX")), n))
        node.PortType = quint8(n);
    const QVariant code = record.Value(QStringLiteral("VC_FUNDCODE"));
    if (!code.isNull())
        node.FundCode = code.toString();
    double day = 0;
    if (WholeDays(record.Value(QStringLiteral("D_CREATE")), day)) {
        node.CreateDate = day;
        node.AccountDate = day;
    }
    node.DestroyDate = WholeDays(record.Value(QStringLiteral("D_DESTORY")), day) ? day : 0.0;
    if (AsInt(record.Value(QStringLiteral("L_CPLX")), n))
        node.ProductType = quint8(n);
    const QVariant accountDate = record.Value(QStringLiteral("VC_ACCOUNTDATE"));
    if (!accountDate.isNull()) {
        const QDate d = qmStrToDateTime(accountDate.toString(), QDateTime()).date();
        node.AccountDate = d.isValid() ? TqmPortNode::DateToFloat(d) : node.CreateDate;
    }
    const QVariant name = record.Value(QStringLiteral("VC_NAME"));
    if (!name.isNull())
        node.SetText(name.toString());
}

TqmPortNode* BuildNode(TqmCheckTreeViewEx* tree, const ITreeData* record, TqmPortNode* parent,
                       bool withChildren)
{
    if (!record || (!parent && !tree))
        return nullptr;
    TqmPortNode* node = MakeNode(*record);
    if (withChildren)
        BuildChildren(node, *record);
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
    QList<QTreeWidgetItem*> top;
    top.reserve(root->Count());
    for (int i = 0; i < root->Count(); ++i) {
        const ITreeData* record = root->Item(i);
        if (!record)
            continue;
        TqmPortNode* node = MakeNode(*record);
        BuildChildren(node, *record);
        top << node;
    }
    tree->addTopLevelItems(top);
}

void LoadHierarchy(const std::shared_ptr<ITreeData>& root, TqmCheckTreeViewEx* tree)
{
    if (!tree)
        return;
    tree->Clear();
    tree->ReleaseSources();
    AppendHierarchy(root, tree);
}
