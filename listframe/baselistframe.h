#pragma once
// TBaseListFrame: the module's generic list. A read-only data-aware grid over the data set its
// owner supplies through OnRefresh, a popup menu of list commands and the actions behind them.
// Commands hand the node id of the row they act on (the value of the LookField key, or an array
// of the values of several key fields) to the owner's node events; after a command that reports
// success the frame fetches the data again and puts the cursor back on that row.
//
// In multi-select mode a check-box column "_Select" shows a set of selected node ids that clicks
// (plain, Ctrl, Shift, right), the column title (all / none) and the owner's OnCanSelect veto
// change; the commands then act on the first selected id. The selection's rules are
// TListFrameSelection's and the column layout's TListFrameColumnLayout's; the frame keeps the
// widgets, the handlers and the commands.
#include "dbgrideh.h"
#include "listframecolumnlayout.h"
#include "listframeselection.h"
#include "qmfinddialog.h"
#include "qmrepaction.h"
#include "qmvariantlist.h"

#include <QFlags>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QMenu;
class TMenuItemEh;
class TpsADOData;
namespace Ui {
class TBaseListFrame;
}

enum TVerifyMode { vmUndo = 0x1, vmUnVerify = 0x2 };
Q_DECLARE_FLAGS(TVerifyModes, TVerifyMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVerifyModes)

using TRefreshEvent = std::function<void(TDataSet*& ADataSet)>;
using TAddNodeEvent = std::function<bool(QVariant& NodeID)>;
using TEditNodeEvent = std::function<bool(const QVariant& NodeID)>;
using TMultiSelectAction =
    std::function<void(QObject* Sender, QVariant& ASelects, const QString& act)>;

class TBaseListFrame : public QWidget, public IRepSource
{
    Q_OBJECT
    Q_INTERFACES(IRepSource)
    Q_PROPERTY(QString ID READ ID WRITE SetID)
    Q_PROPERTY(bool SortEnabled READ SortEnabled WRITE SetSortEnabled)
    Q_PROPERTY(bool FindEnabled READ FindEnabled WRITE SetFindEnabled)
    Q_PROPERTY(bool ColVisibility READ ColVisibility WRITE SetColVisibility)
    Q_PROPERTY(bool MultiSelect READ GetMultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool MultiSelectEx READ MultiSelectEx WRITE SetMultiSelectEx)
    Q_PROPERTY(QString LookField READ LookField WRITE SetLookField)
    Q_PROPERTY(bool VerifyEnabled READ VerifyEnabled WRITE SetVerifyEnabled)

public:
    // Name of the selection column's (field-less) binding.
    static inline const QString SelectFieldName = QStringLiteral("_Select");

    explicit TBaseListFrame(QWidget* owner = nullptr);
    ~TBaseListFrame() override;

    // --- components (object names as in the form)
    TDBGridEh* DBGridEh1 = nullptr;
    TDataSource* dsData = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* acAdd = nullptr;
    QAction* acOpen = nullptr;
    QAction* acEdit = nullptr;
    QAction* acDel = nullptr;
    QAction* acUndo = nullptr;
    QAction* acVerify = nullptr;
    QAction* acUnVerify = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acFind = nullptr;
    QAction* acClose = nullptr;
    TMenuItemEh* NacOpen = nullptr;
    TMenuItemEh* NacVerify = nullptr;
    TMenuItemEh* NacUnVerify = nullptr;
    TMenuItemEh* Nac_Sep1 = nullptr;
    TMenuItemEh* NacAdd = nullptr;
    TMenuItemEh* NacEdit = nullptr;
    TMenuItemEh* NacDel = nullptr;
    TMenuItemEh* NacUndo = nullptr;
    TMenuItemEh* Nac_Sep2 = nullptr;
    TMenuItemEh* NacRefresh = nullptr;
    TMenuItemEh* NacFind = nullptr;
    // The frame's actions in list order, and its images by index (16 x 16).
    const QList<QAction*>& ActionList1() const { return FActions; }
    static QIcon ImageList(int index);

    // --- published properties
    QString ID() const { return FID; }
    void SetID(const QString& value) { FID = value; }
    bool SortEnabled() const { return FColumnLayout->SortEnabled(); }
    void SetSortEnabled(bool value);
    bool FindEnabled() const;
    void SetFindEnabled(bool value);
    bool ColVisibility() const { return FColVisibility; }
    void SetColVisibility(bool value);
    bool GetMultiSelect() const { return FSelection != nullptr; }
    virtual void SetMultiSelect(bool value);
    bool MultiSelectEx() const { return FMultiSelectEx; }
    void SetMultiSelectEx(bool value) { FMultiSelectEx = value; }
    QString LookField() const { return FLookField; }
    void SetLookField(const QString& value);
    bool VerifyEnabled() const { return FVerifyEnabled; }
    virtual void SetVerifyEnabled(bool value);
    TVerifyModes VerifyModes() const { return FVerifyModes; }
    virtual void SetVerifyModes(TVerifyModes value);

    TCanSelectEvent OnCanSelect;
    // Stored for owners; the frame never raises it.
    TMultiSelectAction MultiSelectAction;
    TRefreshEvent OnRefresh;
    TAddNodeEvent OnAddNode;
    TEditNodeEvent OnEditNode;
    TEditNodeEvent OnDelNode;
    TEditNodeEvent OnVerifyNode;
    TEditNodeEvent OnUndoNode;
    TEditNodeEvent OnUnVerifyNode;
    // Assigning a handler shows acOpen and its separator and makes NacOpen the default item.
    const TEditNodeEvent& OnOpenNode() const { return FOnOpenNode; }
    void SetOnOpenNode(TEditNodeEvent handler);

    // --- node ids and refresh
    // Node id of the current row; null without an open, non-empty data set or without LookField.
    QVariant GetNodeID() const;
    // Fetches the data again through OnRefresh and puts the cursor on `NodeID` (null: the current
    // row's), or back on the former record number when that row is gone.
    virtual void RefreshData(QVariant NodeID);
    void RefreshList();
    const QStringList& KeyFields() const { return FKeyFields; }
    bool KeysFromRecordset() const { return FKeysFromRecordset; }
    TDataSet* DataSet() const;

    // --- columns
    TColumnEh* FindColumn(const QString& fieldName, bool create);
    // Widths scaled by the screen's pixels per inch.
    void ApplyColumnSpec(TColumnEh* column, const QString& spec);
    // The grid's column layout: widths, order, hidden columns, the sort, the defaults, and the
    // layout saved and restored.
    TListFrameColumnLayout& ColumnLayout() { return *FColumnLayout; }
    const TListFrameColumnLayout& ColumnLayout() const { return *FColumnLayout; }

    // --- multi-select
    // The selected node ids in the order they were added; none outside multi-select mode.
    const TVariantList* Selection() const { return FSelection ? &FSelection->Items() : nullptr; }
    // The selection's rules (clicks, the anchor, select-all, pruning); none outside multi-select
    // mode.
    TListFrameSelection* MultiSelection() const { return FSelection.get(); }
    // The run a Shift-click ranges from (TListFrameSelection::AnchorNode); null when unset or
    // outside multi-select mode.
    const QVariant& AnchorNode() const;
    void PruneSelection();
    // Drops these node ids from the selection (runs that left the list), the cursor unmoved.
    void DeselectNodes(const QVariantList& nodeIds);

    // --- handlers (bound in the constructor; public so that owners and tests run them)
    void acAddExecute();
    void acOpenExecute();
    void acEditExecute();
    void acDelExecute();
    void acUndoExecute();
    void acVerifyExecute();
    void acUnVerifyExecute();
    void acRefreshExecute();
    virtual void acFindExecute();
    void acCloseExecute();
    void acSelectUpdate(QAction* sender);
    void acFindUpdate();
    // Runs every update handler now (the idle updater runs them when the loop is idle).
    void UpdateActions();
    bool HasExecuteHandler(const QAction* action) const;
    void SetExecuteHandler(QAction* action, std::function<void()> handler);

    void GridListDblClick(TDBGridEh* Sender);
    void DBGridEh1DrawColumnCell(TDBGridEh* Sender, const QRect& Rect, int DataCol,
                                 TColumnEh* Column, TGridDrawState State);
    void SelectColumnGetCellParams(TColumnEh* Sender, bool EditMode, TColCellParamsEh& Params);
    void GridTitleClick(TColumnEh* Column);
    void GridMouseDown(TDBGridEh* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Font and background of every data cell: highlighted, even and odd rows, and in verify mode
    // the text of rows with a pending change in red.
    void DBGridEh1GetCellParams(TDBGridEh* Sender, TColumnEh* Column, QFont& AFont,
                                QColor& FontColor, QColor& Background, TGridDrawState State);
    // An owner's update handler for one of the frame's actions; UpdateActions runs it after the
    // frame's own, so that it has the last word. None removes it.
    void SetUpdateHandler(QAction* action, std::function<void(QAction* Sender)> handler);

    // --- find
    // The search behind the dialog's find button: remembers its text and scope, then searches.
    void FindDialogFind(TqmFindDialog* Sender);
    // Moves to the next record after the current one (wrapping to the first) whose shown text in
    // the scope's columns ("All" or a column index) contains `text`; false leaves the cursor.
    bool FindNextRecord(const QString& text, const QString& scope);
    QString LastFindText() const { return FFindText; }
    QString LastFindScope() const { return FFindScope; }
    // The find dialog while it is open.
    TqmFindDialog* FindDialog() const { return FFindDialog.data(); }

    // --- column visibility and sorting
    // The item at a "|"-separated path of captions (accelerator marks and case ignored), created
    // as nested submenus when asked; its click handler set. None for no menu or an empty path.
    static QAction* MenuPathItem(QMenu* menu, const QString& path, bool create,
                                 std::function<void(QAction* Sender)> onClick);
    // The popup menu's popup handler, run each time PopupMenu1 is about to show.
    std::function<void(QObject* Sender)> PopupMenu1OnPopup;
    void ColVisibilityPopup(QObject* Sender);
    void ColumnItemClick(QAction* Sender);
    void DBGridEh1TitleBtnClick(TDBGridEh* Sender, int ACol, TColumnEh* Column);
    // Sorts the grid's data set by a field; the direction follows the title markers.
    static void SortGridByField(TDBGridEh* grid, const QString& fieldName);

    // --- keyboard and z-order
    void DBGridEh1KeyDown(TDBGridEh* Sender, int& Key, TShiftState Shift);
    // Raises or lowers the frame; brought to the top it takes the focus and its commands'
    // shortcuts win over those of the other frames of its window.
    virtual void SetZOrder(bool TopMost);

    // --- IRepSource: the visible data columns in display order, the rows in view order
    QString RepTitle() const override;
    int RepColumnCount() const override;
    QString RepColumnTitle(int column) const override;
    int RepColumnWidth(int column) const override;
    Qt::Alignment RepColumnAlignment(int column) const override;
    int RepRowCount() const override;
    QString RepCellText(int row, int column) const override;
    QVariant RepCellValue(int row, int column) const override;
    std::unique_ptr<IRepReader> RepReader() const override;

protected:
    // The data set and keys that identify the rows (the node ids' readers and locators take
    // them).
    TNodeKeys NodeKeys() const;
    // The node id a command acts on: the first selected id in multi-select mode, else the
    // current row's.
    QVariant CommandNodeID() const;
    // Locates the row of a node id (key fields, text ignoring case); moves the cursor.
    bool LocateNode(const QVariant& nodeId);
    void RunEditCommand(const TEditNodeEvent& handler);
    void ShowPopup(const QPoint& pos);
    void ComputeKeysFromRecordset();
    QList<TColumnEh*> RepColumns() const;
    void RunUpdateHandlers();

private:
    std::unique_ptr<Ui::TBaseListFrame> ui;
    QList<QAction*> FActions;
    std::map<const QAction*, std::function<void()>> FExecuteHandlers;
    QString FID;
    std::unique_ptr<TListFrameColumnLayout> FColumnLayout;
    bool FColVisibility = false;
    bool FMultiSelectEx = false;
    bool FVerifyEnabled = false;
    TVerifyModes FVerifyModes = vmUndo;
    QString FLookField;
    QStringList FKeyFields;
    // The selection: its ids and anchor, while multi-select mode is on.
    std::unique_ptr<TListFrameSelection> FSelection;
    bool FKeysFromRecordset = false;
    TEditNodeEvent FOnOpenNode;
    std::map<QAction*, std::function<void(QAction*)>> FUpdateHandlers;
    // find, column visibility
    QString FFindText;
    QString FFindScope;
    QPointer<TqmFindDialog> FFindDialog;
    std::function<void(QObject* Sender)> FOldOnPopup;
    bool FColPopupInstalled = false;
};
