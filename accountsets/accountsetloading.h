#pragma once
// Turning the server's account-set hierarchy (XmlDataToXmlTree over "Account_List_Valuate",
// parent field "L_SJZT", key "L_ID") into TqmPortNode nodes of the account-set tree.
//
// Record fields and the node fields they fill; a null field leaves the node's default:
//   L_ID -> PortID, VC_ZTLX -> PortType, VC_FUNDCODE -> FundCode, L_CPLX -> ProductType,
//   D_CREATE -> CreateDate and AccountDate, D_DESTORY -> DestroyDate (0 when null),
//   VC_ACCOUNTDATE -> AccountDate (read with qmStrToDateTime, else CreateDate), VC_NAME -> caption.
// Dates keep whole days.
//
// Subtrees are built apart from the tree and attached in one step, so that loading thousands of
// account sets costs one model insertion per attached branch, not per node.
#include "qmchecktreeviewex.h"

#include <QHash>
#include <memory>

class ITreeData;
class TRecordset;

// Fills nodes from records, for one load: field positions are looked up once per record set, and
// each distinct date text is read once (reading one makes a local time, and with it a time-zone
// lookup of the system, which would cost more than the rest of the node).
class TPortNodeFiller
{
public:
    void Fill(TqmPortNode& node, const ITreeData& record);
    // A new node apart from any tree, without or with the record's subtree.
    TqmPortNode* Make(const ITreeData& record);
    TqmPortNode* MakeWithChildren(const ITreeData& record);

private:
    QVariant Field(const ITreeData& record, int col, const QString& name) const;
    bool TextDay(const QString& text, double& day);
    bool WholeDays(const QVariant& value, double& day);

    std::shared_ptr<TRecordset> FRows; // the record set the positions below belong to
    int FId = -1, FType = -1, FCode = -1, FCreate = -1, FDestroy = -1, FProduct = -1, FAccount = -1,
        FName = -1;
    QHash<QString, double> FDays; // date text -> whole days, NaN when it is no date
};

// Fills the account-set fields and the caption of `node` from a record of the hierarchy and
// makes it the node's Source (one node; loops use a TPortNodeFiller).
void FillPortNode(TqmPortNode& node, const ITreeData& record);

// One node for `record` as the last child of `parent` (at the top level of `tree` when parent is
// null); with children, the record's children below it, recursively and in order. Gives the
// node. The tree must hold the record's hierarchy (HoldSource) while the node lives; the
// functions below do that.
TqmPortNode* BuildNode(TqmCheckTreeViewEx* tree, const ITreeData* record, TqmPortNode* parent,
                       bool withChildren);

// Each child record of the root, in order, with its subtree at the top level of the tree.
void AppendHierarchy(const std::shared_ptr<ITreeData>& root, TqmCheckTreeViewEx* tree);

// Removes every node of the tree (and the hierarchies it held), then AppendHierarchy.
void LoadHierarchy(const std::shared_ptr<ITreeData>& root, TqmCheckTreeViewEx* tree);
