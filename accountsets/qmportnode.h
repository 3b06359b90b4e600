#pragma once
// TqmPortNode: a node of the account-set tree. It carries the fields of one account-set record
// (or of a category the module made) beside the check tree's caption, images and check state.
//
// Dates are floating dates of whole days (days since 1899-12-30, see qmutils.h), so that "no
// date" is 0 as the stored selections and the dialogs expect.
#include "qmchecktreeviewnode.h"

#include <QDate>
#include <QString>

class ITreeData;

class TqmPortNode : public TqmCheckTreeNode
{
public:
    // Values of PortType.
    static constexpr quint8 ptParent = 1;   // parent account set
    static constexpr quint8 ptSub = 2;      // sub-account set
    static constexpr quint8 ptGroup = 3;    // group node
    static constexpr quint8 ptCategory = 7; // a user's category, made by the module only
    // PortID of a category node.
    static constexpr int CategoryId = -1;

    TqmPortNode();
    ~TqmPortNode() override;

    QString Caption() const { return Text(); }
    bool IsCategory() const { return PortType == ptCategory; }
    // The node's own children as account-set nodes (null for a foreign item).
    TqmPortNode* PortItem(int i) const;
    TqmPortNode* PortParent() const;

    // Copies the check tree's part (caption, images, state), then, from another TqmPortNode, the
    // account-set fields. Source stays this node's own: a copy has no record behind it.
    void Assign(const TqmCheckTreeNode& source) override;

    static QDate FloatToDate(double value);
    static double DateToFloat(const QDate& date);

    quint8 PortType = 0;    // VC_ZTLX
    int PortID = 0;         // L_ID; CategoryId for a category; 0 on a new node
    double CreateDate = 0;  // D_CREATE
    double DestroyDate = 0; // D_DESTORY
    double AccountDate = 0; // VC_ACCOUNTDATE, else D_CREATE
    QString FundCode;       // VC_FUNDCODE
    quint8 ProductType = 0; // L_CPLX
    // The record of the server's hierarchy this node was built from; null for a copy or a
    // category. The tree that holds the node keeps the hierarchy alive (TqmCheckTreeViewEx).
    const ITreeData* Source = nullptr;
    // A category loaded from the store: the caption its members are stored under, which the
    // members not shown in the tree are read back from at OK, also after a rename. Empty for a
    // category made in the dialog. Not copied by Assign: a copy is never a stored category.
    QString StoredCaption;
};

// The node as a TqmPortNode, or null when it is another kind of item.
TqmPortNode* AsPortNode(QTreeWidgetItem* item);
const TqmPortNode* AsPortNode(const QTreeWidgetItem* item);
