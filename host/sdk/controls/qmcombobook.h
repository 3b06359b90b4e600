#pragma once
// TqmComboBook: the host's account-set combo.
//
// A read-only line edit showing the names of the chosen account sets, with an edit button that
// drops down the list of the logged-in user's account sets (check items in multi-select mode,
// plain items in single-select mode). The list comes from the server ("Host_UserAccounts", see
// qmhostservices.h) the first time it is needed and again on Reload(); with it come the user's
// rights bits per account set (GetBookGrant).
//
// The selection is a text of comma-separated account-set ids ("3,12"), empty for nothing:
// - SetSelectText takes ids from code (the category list, the host's window message) and raises
//   changed() once per call. Entries are trimmed; entries that are not integers are dropped,
//   repeated ids kept once, in the order given. In single-select mode only the first id stays.
// - Ids the user holds no account set for are kept: the host may select an account set by id
//   before the list is loaded, and the server answers only for granted account sets anyway. They
//   show as their id and have no rights (GetBookGrant gives 0).
// - A change made in the drop-down list replaces the selection with exactly the ticked account
//   sets and raises changed() once, when the list closes, if the selection differs.
//
// A failing server call leaves the list empty, keeps the server's message in ErrorText() and
// shows it when the user opens the list (a message box once, then a note in the list with a
// retry button); nothing is shown by the constructor or by code that only reads the combo.
#include "qmhost_global.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QFrame;
class QLabel;
class QPushButton;
class TqmCheckTreeView;
class TqmCheckTreeNode;

class QMHOST_EXPORT TqmComboBook : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool EditButtonShown READ EditButtonShown WRITE SetEditButtonShown)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(int EntryID READ EntryID WRITE SetEntryID)
public:
    // One account set of the user's list.
    struct TBook
    {
        int Id = 0;
        int ParentId = 0; // 0 at the top
        QString Name;
        QString FundCode;
        int Type = 0;   // VC_ZTLX: 1 parent, 2 sub-account set, 3 group
        int Rights = 0; // 1 edit and undo, 2 delete, 4 verify
    };

    explicit TqmComboBook(QWidget* parent = nullptr);
    ~TqmComboBook() override;

    bool EditButtonShown() const { return FEditButtonShown; }
    void SetEditButtonShown(bool shown);
    bool MultiSelect() const { return FMultiSelect; }
    // Switching to single selection keeps only the first chosen id (and raises changed() when
    // that drops any).
    void SetMultiSelect(bool multi);
    // The host's entry the combo serves; kept for the host, the list does not depend on it.
    int EntryID() const { return FEntryID; }
    void SetEntryID(int id) { FEntryID = id; }

    void SetSelectText(const QString& ids);
    QString GetSelectText() const { return FSelected.join(QLatin1Char(',')); }
    QStringList SelectedIds() const { return FSelected; }
    // What the edit shows: the chosen account sets' names, separated by commas.
    QString Text() const;
    // The chosen account sets' names in the order chosen (an id the user holds no account set
    // for as the id itself), as the edit shows them.
    QStringList SelectedNames();
    // How many are chosen, shown beside the names ("共 N 个") when more than one; the edit's
    // tool tip names the first TipNames of them and the total.
    QString CountText() const;
    QString TipText() const;
    static constexpr int TipNames = 10;

    // Rights bits of the user on an account set; 0 for ids not in the user's list.
    int GetBookGrant(int accountSetId);
    int GetBookGrant(const QString& accountSetId);

    // Asks the server again; false (list empty, ErrorText set) when the call fails.
    bool Reload();
    bool IsLoaded() const { return FLoaded; }
    QString ErrorText() const { return FErrorText; }
    // The user's account sets, parents before children (loads them on first use).
    const QList<TBook>& Books();

    void ShowPopup();
    void HidePopup();
    bool IsPopupVisible() const;
    // The drop-down list's widgets, for the host's automation and for tests.
    QFrame* PopupFrame() const { return FPopup; }
    TqmCheckTreeView* PopupTree() const { return FTree; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnsureLoaded();
    bool Load();
    void UpdateText();
    void BuildPopup();
    void FillPopupTree();
    void ApplyFilter(const QString& text);
    void PopupItemClicked(TqmCheckTreeNode* node, bool onBox);
    void PopupClosed();
    void SetAllTicked(bool ticked);
    static QStringList NormalizeIds(const QString& text);

    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
    QLabel* FCount = nullptr;
    QFrame* FPopup = nullptr;
    QLineEdit* FFind = nullptr;
    TqmCheckTreeView* FTree = nullptr;
    QLabel* FNote = nullptr;
    QPushButton* FRetry = nullptr;
    QPushButton* FAll = nullptr;
    QPushButton* FNone = nullptr;
    QPushButton* FOk = nullptr;

    bool FEditButtonShown = true;
    bool FMultiSelect = false;
    int FEntryID = 0;
    QStringList FSelected;

    bool FLoaded = false;     // a load was tried (successful or not)
    bool FErrorShown = false; // the current error was shown to the user
    bool FPopupDirty = false; // the user ticked or unticked something since the list opened
    QString FErrorText;
    QList<TBook> FBooks;
    QHash<int, int> FBookIndex; // id -> index into FBooks
};
