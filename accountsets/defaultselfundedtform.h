#pragma once
// TDefaultSelFund_EdtFormPub: the small modal dialog that the default-selection dialog opens in
// three roles, each a routine that builds the dialog over the caller's account-set tree, runs it
// and hands back the user's choice:
//   NewCategory       "新增账套分类": a new category's name and account sets;
//   ChangeCategory    "修改账套分类": the account sets of an existing category;
//   ChooseMoveTarget  "将勾选账套移至其它分类或移出分类": the category the checked account sets
//                     move into, or kMoveOutOfCategories.
// The dialog's tree holds copies of the caller's nodes; the caller's tree is only read.
#include "qmchecktreeviewex.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Ui {
class TDefaultSelFund_EdtFormPub;
}

// Length of a text in the GB2312 code page (glibc's iconv): one byte for ASCII, two for a
// Chinese character; a character that GB2312 lacks counts two as well.
int Gb2312Length(const QString& text);

inline constexpr int kMaxCategoryNameBytes = 100;

// Category captions are stored as one comma-separated list ("GroupOrder"): a caption with a comma
// would read back as two categories, and its members under neither. Both the name check on OK and
// the in-place rename refuse it with this hint (caption "提示", an information box).
extern const QString kCategoryCommaHint; // "分类名称不能包含逗号"

class TDefaultSelFund_EdtFormPub : public QDialog
{
    Q_OBJECT
public:
    // The three roles. True on OK; on Cancel false, with caption and ids of a new category empty
    // and the ids of a changed one as they were.
    static bool NewCategory(TqmCheckTreeViewEx* tree, bool multiCategory, QString& caption,
                            QString& ids);
    static bool ChangeCategory(TqmCheckTreeViewEx* tree, const QString& caption, bool multiCategory,
                               QString& ids);
    static bool ChooseMoveTarget(TqmCheckTreeViewEx* tree, QString& target);

    // Called once the dialog is shown and its event loop runs (queued from showEvent), so that a
    // test or a script can act inside the modal call.
    static std::function<void(TDefaultSelFund_EdtFormPub&)> OnShown;

    ~TDefaultSelFund_EdtFormPub() override;

    // --- controls of the form
    QFrame* pnNew;
    QLabel* Label1;
    QLineEdit* edtFlmc;
    QLabel* Label2;
    QCheckBox* CheckBox_AllPort;
    QFrame* Panel2;
    QLineEdit* edt1;
    QPushButton* btn1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QList<QIcon> ImageList_PortType;

    // The dialog's own tree (null in the move role) and the move list (move role only).
    TqmCheckTreeViewEx* Tree() const { return FTree; }
    QListWidget* MoveList() const { return FMoveList; }
    int SearchIndex() const { return FSearchIndex; }

    // --- handlers
    void FormCreate();
    void BitBtn1Click();
    void CheckBox_AllPortClick();
    void btn1Click();
    void TreeStateChanging(TqmCheckTreeNode* node, int& state);
    void TreeStateChanged(TqmCheckTreeNode* node);
    void UpdateAllPortCheck();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum TRole { rlNew = 0, rlChange = 1, rlMove = 2 };

    explicit TDefaultSelFund_EdtFormPub(TqmCheckTreeViewEx* callerTree);
    void CreateTree();
    // Copies `source` with its subtree (unchecked) as the last child of `parent` (top level when
    // null).
    void CopySubtree(const TqmPortNode* source, TqmPortNode* parent);
    void AttachHandlers();
    void ExpandAndTop();
    // The checked ids in index order: every checked node with many categories, the checked
    // top-level nodes with one.
    QString CheckedIds() const;
    bool AnyChecked() const;

    std::unique_ptr<Ui::TDefaultSelFund_EdtFormPub> FUi;
    TqmCheckTreeViewEx* FCallerTree;
    TqmCheckTreeViewEx* FTree = nullptr;
    QListWidget* FMoveList = nullptr;
    int FSearchIndex = -1;
    bool FMultiCategory = true;
    TRole FRole = rlNew;
};
