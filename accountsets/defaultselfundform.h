#pragma once
// TDefaultSelFundForm_Pub: the modal dialog "默认选中账套设置", in which a user checks the account
// sets of the default selection and keeps named categories of account sets.
//
// The dialog works on its account-set tree (FTree, a TqmCheckTreeViewEx made with the dialog)
// only: every command changes the tree, and nothing reaches the server before the driver
// (ShowDefaultSelFund, defaultselfunddriver.h) stores the tree after OK. The driver fills the
// tree, then calls AttachTreeHandlers and UpdateAllPortCheck and shows the dialog.
//
// Files: defaultselfundform.cpp holds the form, the tree handlers, select-all, and the handlers
// of the category commands, which ask the small dialogs (defaultselfundedtform.h) and leave the
// work to TCategoryCommands (categorycommands.h) and the enabling to TCategoryCommandRules
// (categorycommandrules.h); defaultselfundformsearch.cpp the search, the parent/child check
// options and the category mode.
#include "categorycommands.h"
#include "defaultselfundsession.h"
#include "qmchecktreeviewex.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;

namespace Ui {
class TDefaultSelFundForm_Pub;
}

class TDefaultSelFundForm_Pub : public QDialog
{
    Q_OBJECT
public:
    // The dialog reads and writes `session`, which must outlive it.
    explicit TDefaultSelFundForm_Pub(TDefaultSelFundSession& session, QWidget* parent = nullptr);
    ~TDefaultSelFundForm_Pub() override;

    // --- controls of the form
    QFrame* Panel2;
    QCheckBox* CheckBox_AllPort;
    QToolBar* ToolBar1;
    QToolButton* btnSetting; // hidden unless the parent/child options are offered
    QToolButton* btndzt;
    QFrame* Panel1;
    QLabel* lbl1;
    QLineEdit* edt1;
    QPushButton* btn1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QList<QIcon> ImageList_PortType;
    QList<QAction*> ActionList1; // the actions below, in order
    QAction* actAdd;
    QAction* actEdit;
    QAction* actDelete;
    QAction* actDown;
    QAction* actUp;
    QAction* actMove;
    QAction* actReName;
    QMenu* PopupMenu1; // the tree's menu: one item per command, in this order
    QAction* N1; // "建分类": actAdd, a new category
    QAction* N9; // "改分类": actEdit, the members of the selected category
    QAction* N2; // "删分类": actDelete, the selected category goes (in one-category mode its
                 // members go back to the top level)
    QAction* N4; // "下移": actDown, the category one place down
    QAction* N5; // "上移": actUp, the category one place up
    QAction* N7; // "移至...": actMove, the checked account sets into a chosen category
    QAction* N8; // "重命名": actReName, an in-place rename of the selected category
    QMenu* pmSetting;
    QAction* miParentCheck; // "选子账套默认勾选母账套"
    QAction* miChildCheck;  // "选母账套默认勾选子账套"
    QMenu* Popztsz;
    QAction* mnidfl; // "账套在多个分类"
    QAction* mniyfl; // "账套在一个分类"

    TqmCheckTreeViewEx* Tree() const { return FTree; }

    // Fills the tree from the server in the current mode (LoadDefaultSelFundTree).
    void LoadFundTree();
    // Whether the last LoadFundTree read the account sets and the category order. When not, the
    // tree lacks the stored categories, and storing it would delete them all.
    bool CategoriesLoaded() const { return FCategoriesLoaded; }
    // The module code, category mode and last OK's ids that the dialog works on.
    TDefaultSelFundSession& Session() const { return FSession; }
    int FindIndex() const { return FFindIndex; }
    QString IniFile() const { return FIniFile; }
    QString SettingSection() const { return FSettingSection; }

    // --- tree handlers (attached by AttachTreeHandlers after loading)
    void AttachTreeHandlers();
    void TreeGetImageIndex(TqmCheckTreeNode* node);
    void TreeStateChanging(TqmCheckTreeNode* node, int& state);
    void TreeStateChanged(TqmCheckTreeNode* node);
    void TreeCollapsing(TqmCheckTreeNode* node, bool& allowCollapse);
    void TreeEditing(TqmCheckTreeNode* node, bool& allowEdit);
    void TreeEdited(TqmCheckTreeNode* node, QString& caption);

    // --- select-all
    void UpdateAllPortCheck();
    void CheckBox_AllPortClick();

    // --- enabling rules, run when the event loop goes idle (TIdleUpdater)
    void actAddUpdate();
    void actEditUpdate();
    void actDeleteUpdate();
    void actDownUpdate();
    void actUpUpdate();
    void actMoveUpdate();
    void PopupMenu1Popup();
    // Every update handler above but the menu's, in the order of the action list.
    void UpdateActions();

    // --- category commands: the answers of the small dialogs go to TCategoryCommands
    void actAddExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actDownExecute();
    void actUpExecute();
    void actMoveExecute();
    void actReNameExecute();

    // TCategoryCommands' routines of the same names, over this dialog's tree.
    TqmPortNode* LastCategoryNode() const;
    void CopyNodeToCategory(TqmPortNode* node, TqmPortNode* category);
    bool CategoryHasFund(int id, const QString& caption) const;
    void RefreshStateImages(TqmCheckTreeNode* node);

    // --- search, check options, category mode
    void FormCreate();
    void LoadCheckOptions(const QString& section);
    void InitCategoryMode(const QString& mode);
    void btn1Click();
    bool FindNext(const QString& text);
    void btnSettingClick();
    void btndztClick();
    void miParentCheckClick();
    void miChildCheckClick();
    void mnidflClick(QAction* sender);

    // Called once the dialog is shown and its event loop runs (queued from showEvent), so that a
    // test or a script can act inside a modal call. Empty: nothing is called.
    static std::function<void(TDefaultSelFundForm_Pub&)> OnShown;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateTree();
    void CreateMenus();
    void SetImagesOfSubtree(QTreeWidgetItem* item);
    void ExpandAll();
    // The top-level ancestor of a node when it is a category, else null.
    TqmPortNode* CategoryOf(TqmCheckTreeNode* node) const;
    // The commands over this tree in the mode the dialog settled.
    TCategoryCommands Commands() const { return {*FTree, FSession.MultiCategory}; }
    void EndCaptionEdit();
    QString StoredMode() const;

    std::unique_ptr<Ui::TDefaultSelFundForm_Pub> FUi;
    int FFindIndex = 0;
    QString FIniFile;
    TqmCheckTreeViewEx* FTree = nullptr;
    QString FSettingSection;
    QAction* FSettingAction; // the tool bar's actions behind btnSetting and btndzt
    QAction* FdztAction;
    bool FHandlersAttached = false;
    TqmPortNode* FEditingNode = nullptr;
    QString FEditingCaption;
    bool FInEdited = false;
    bool FCategoriesLoaded = false;
    TDefaultSelFundSession& FSession;
};
