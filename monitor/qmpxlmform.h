#pragma once
// TqmPXLMForm: the bookkeeping-run monitor window, the module's only window.
//
// Layout, captions and image indexes come from forms/qmpxlmform.ui; this class runs the window's
// lifecycle (FormCreate in the constructor, FormShow on every show, FormDestroy in the
// destructor), the filter bar's handlers and the two hooks of the host: the host message 1594
// (TqmHostMessageEvent) and the host interface IqmModuleForm.
//
// The window is made without a parent: the host takes it over by putting it into its own main
// window, and its destruction (by the host, or with the host's window) stores the single/multi
// choice.
#include "qmhostinterface.h"
#include "qmpxlmframe.h"
#include "runlistview.h"

#include <QDate>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TqmPXLMForm;
}
class QTreeWidgetItem;
class TBaseListFrame;
class TPopupListObject;
class TRepExportExcel;
class TRepPrintAction;
class TRunFeedFollower;
class TRunGate;
class TYwlbNode;
class TWindowLayoutStore;
class QMenu;
class QSystemTrayIcon;

class TqmPXLMForm : public QWidget, public IqmModuleForm, public IRunListView
{
    Q_OBJECT
    Q_INTERFACES(IqmModuleForm IRunListView)
    Q_PROPERTY(bool VerifyEnabled READ VerifyEnabled)

public:
    explicit TqmPXLMForm(QWidget* parent = nullptr);
    ~TqmPXLMForm() override;

    // Whether list frames made by this window run with verification; always false here.
    bool VerifyEnabled() const { return FVerifyEnabled; }
    TRepPrintAction* PrintAction() const { return FPrintAction; }
    TRepExportExcel* ExportAction() const { return FExportAction; }
    TPopupListObject* PopupList() const { return FPopupList.get(); }

    // IqmModuleForm
    int GetFormStatus() override { return 0; }
    void RebuildNavigation() override;

    // IRunListView
    void ShowRuns(const TRunListFilters& filters) override;

    // Lifecycle handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();

    // Filter bar and selection option.
    // The filters as the filter bar holds them.
    TRunListFilters Filters() const;
    // The run list's parameters (TRunListQuery::BuildParams of Filters()): false (no query)
    // while no account set is chosen.
    bool BuildParams(QString& P);
    // What an empty run list says under these filters: what to do when no account set is
    // chosen, why when the begin date is after the end date (sent as it stands all the same).
    static QString EmptyListText(const TRunListFilters& filters);
    // The lines under the title of a printed or exported `frame`: its filters as the bar shows
    // them (the overview's without the state, which only colours its cells).
    QStringList ReportTitleLines(const QWidget* frame) const;
    void cb_ztbhChange();
    void ParamEdtChange();
    // `sender`: btnSelectOption (its face toggles), N_SingleSelect or N_MultiSelect.
    void N_SelectOptionClick(QObject* sender);
    void btnSelectClick();
    // The category popup list's callback: selects the given account sets in the combo.
    void ApplyFundsList(QString& ids);
    // The ids of the user's account sets among `ids`: no group node, no id he does not have.
    QString AccountSetsOnly(const QString& ids) const;
    // The combo takes the stored default selection, when there is one (at creation).
    void ApplyStoredDefault();

    // Shows the run list leaf for one account set and business date (the overview's cells): the
    // combo and both dates set to them and the state to 全部.
    void ShowRunsOfDay(qint64 accountSet, const QDate& day);
    // 返回, shown after such a click-through: the filters as they were before it, and the
    // overview again.
    void btnBackClick();
    TYwlbNode* RunListLeaf() const { return FRunListLeaf; }
    TYwlbNode* OverviewLeaf() const { return FOverviewLeaf; }

    // Navigation tree: the run list and the overview, under their folder.
    void BuildNavigationTree();
    TYwlbNode*
    AddLeaf(const QString& path, const QString& caption, int value,
            std::function<TBaseListFrame*(QWidget*, int, std::function<bool(QString&)>)> factory);
    TYwlbNode* FindOrAddFolder(const QString& caption, QTreeWidgetItem* parent);
    // Whether the selection may move to `node` (folders cannot be selected).
    bool tvYwlbChanging(QTreeWidgetItem* node) const;
    // Creates the leaf's frame on its first selection, refreshes it, brings it to the front and
    // connects the tool bar and the print and export actions to it.
    void tvYwlbChange(QTreeWidgetItem* node);
    // Collapsing is never allowed.
    bool tvYwlbCollapsing(QTreeWidgetItem* node) const;
    // The frame of the selected navigation node; none before the first show.
    TBaseListFrame* CurrentFrame() const;
    // The operation gate that every list frame of the window gets as its MultiSelectAction.
    TRunGate* OperationGate() const { return FRunGate; }

    // --- following the server
    // 自动刷新: the lists follow the server's changes (kept in the ini file as "AutoRefresh").
    void btnAutoRefreshClick(bool checked);
    bool AutoRefresh() const;
    // Whether a live update may come now: no modal dialog (the find dialog, a command's dialog),
    // no open menu.
    bool LiveUpdateAllowed() const;
    // The status bar's counts of the list in front: 正在执行 n · 执行成功 n · 执行失败 n.
    void UpdateStateCounts();
    // A click on a count: the state filter takes that state ("0", "1", "2").
    void StateCountClick(const QString& state);
    // Failed runs: the newest unread one in the status bar with the number unread beside it (a
    // button whose menu lists them and offers 全部已读), and one from the system tray.
    void ShowFailures(const QList<TqmPXLMFrame::TFailedRun>& runs);
    // A click on the notice: the newest run becomes current and is read; the next newest shows.
    void FailureNoticeClick();
    // A pick from the menu: that run becomes current and is read.
    void FailureClick(qint64 run);
    // 全部已读: no failure is unread any more.
    void AllFailuresRead();
    // The failures not yet read.
    int PendingNotices() const { return int(FFailures.size()); }
    // Their texts, the newest first.
    QStringList UnreadFailures() const;

    // An export said in the status bar: where it wrote how many rows, with a link that opens
    // the folder; and when no program opened the file, that too.
    void ExportWritten(const QString& path, int rows);
    void ExportOpenFailed(const QString& path);
    void ExportFolderClick();

    // Message 1594: parameter 1 = 9999 selects the account set whose id is parameter 2.
    void HostMessage(const TqmHostMessageEvent& message);

    // --- the layout kept per user on the server (window place, each list's columns and sort)
    // Read when the window is made, applied as the window and its lists appear, stored when the
    // window goes if it changed, and at once when the user takes the default columns back. Only
    // a window with module information keeps a layout (not one drawn for an export).
    // The layout as the window and its lists hold it now (lists not made keep the stored one).
    QJsonObject CurrentLayout() const;
    // The layout read from the server when the window was made.
    const QJsonObject& StoredLayout() const { return FStoredLayout; }
    // Stores the current layout; false (with the server's message in `message`) when it could
    // not be stored or the window keeps no layout.
    bool SaveLayout(QString& message);

protected:
    bool event(QEvent* event) override;
    // Alt+Down on the category button opens its menu, as on a drop-down list.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyImages();
    void ApplyFormFont();
    void LoadAccountSetGroups();
    // Reloads the list of the navigation tree's selected frame, when there is one.
    void RefreshCurrentList();

    std::unique_ptr<Ui::TqmPXLMForm> ui;
    TRepPrintAction* FPrintAction = nullptr;
    TRepExportExcel* FExportAction = nullptr;
    std::unique_ptr<TPopupListObject> FPopupList;
    bool FVerifyEnabled = false;
    bool FDestroying = false;
    // Set while ShowRuns fills the filter bar: the bar's change handlers leave the list alone.
    bool FApplyingFilters = false;
    // What 返回 puts back: the filters before the overview's click-through, and the overview.
    std::optional<TRunListFilters> FBackFilters;
    bool FBackToOverview = false;
    TRunGate* FRunGate = nullptr;
    // The first leaf added during the current build of the navigation tree.
    TYwlbNode* FFirstLeaf = nullptr;
    void ConnectLiveFrame(TqmPXLMFrame* frame);
    // A frame's follower of the feed: told when it may apply, its errors shown, started while
    // 自动刷新 is on.
    void ConnectFollower(TRunFeedFollower* follower);
    static TRunFeedFollower* FollowerOf(TBaseListFrame* frame);
    void ShowNotice();
    void SetFeedState(const QString& text);
    // Unread failures, the oldest first.
    QList<TqmPXLMFrame::TFailedRun> FFailures;
    QMenu* FFailureMenu = nullptr;
    void FillFailureMenu();
    QString FExportedPath;
    int FExportedRows = 0;
    QSystemTrayIcon* FTray = nullptr;
    TYwlbNode* FRunListLeaf = nullptr;
    TYwlbNode* FOverviewLeaf = nullptr;
    // The layout: where it is kept, what was read, and what the window showed at first (saved
    // again only when it differs).
    std::unique_ptr<TWindowLayoutStore> FLayoutStore;
    QJsonObject FStoredLayout;
    QJsonObject FShownLayout;
    bool FPlaced = false;
    void PlaceWindow();
    // A list made now takes its stored columns (from the server, or the ini file without them).
    void RestoreListLayout(const QString& list, TqmPXLMFrame& frame);
    void DefaultColumnsRestored();
};
