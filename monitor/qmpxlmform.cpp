#include "qmpxlmform.h"

#include "columnspec.h"
#include "elidedlinklabel.h"
#include "listframecolumnlayout.h"
#include "popuplistobject.h"
#include "pxlmimagelist.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmoverviewframe.h"
#include "qmpubutils.h"
#include "qmpxlmframe.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "qmservice.h"
#include "qmservicewait.h"
#include "qmutils.h"
#include "qmxml.h"
#include "runfeedfollower.h"
#include "rungate.h"
#include "runlistfields.h"
#include "runreporttitle.h"
#include "runstatelook.h"
#include "ui_qmpxlmform.h"
#include "userdefaultstore.h"
#include "windowlayoutstore.h"
#include "windowplacement.h"
#include "ywlbnode.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

namespace {
const QString kSelectOptionKey = QStringLiteral("SelectOption");
const QString kAutoRefreshKey = QStringLiteral("AutoRefresh");
const QString kModuleCode = QStringLiteral("ckyw_1");
const QString kRunListPath = QStringLiteral("凭证巡检");
const QString kRunListCaption = QStringLiteral("凭证巡检");
constexpr int kRunListValue = 1001;
const QString kOverviewCaption = QStringLiteral("运行概览");
constexpr int kOverviewValue = 1002;
// The parts of a stored layout.
const QString kLayoutVersion = QStringLiteral("version");
const QString kLayoutWindow = QStringLiteral("window");
const QString kLayoutLists = QStringLiteral("lists");
// The state colours of the status bar's counts and notices: the grid's (runstatelook), and a
// green for succeeded runs, which the grid leaves in its own text colour.
const QString kRunningColor = runstatelook::Of(0).Text.name();
const QString kSucceededColor = QStringLiteral("#1B6E2A");
const QString kFailedColor = runstatelook::Of(2).Text.name();
const QString kSuspectColor = runstatelook::Of(3).Text.name();
const QString kLateColor = runstatelook::Of(4).Text.name();
// The failures the menu of unread ones lists, and how much of each text.
constexpr int kFailureMenuRows = 30;
constexpr int kFailureMenuChars = 80;
} // namespace

TqmPXLMForm::TqmPXLMForm(QWidget* parent) : QWidget(parent), ui(new Ui::TqmPXLMForm)
{
    ui->setupUi(this);
    ApplyFormFont();
    ApplyImages();
    ui->btnSelectOption->setMenu(ui->PopupMenu1);
    // A line under the tool bar only, between the bar and the filter row.
    ui->ToolBar1->setStyleSheet(
        QStringLiteral("QFrame#ToolBar1 { border: none; border-bottom: 1px solid palette(mid); }"));

    connect(ui->cb_ztbh, &TqmComboBook::changed, this, &TqmPXLMForm::cb_ztbhChange);
    connect(ui->dtpBegin, &TqmfDateTimePicker::changed, this, &TqmPXLMForm::ParamEdtChange);
    connect(ui->dtpEnd, &TqmfDateTimePicker::changed, this, &TqmPXLMForm::ParamEdtChange);
    connect(ui->cbbzzfs, &TqmComboBoxValue::changed, this, &TqmPXLMForm::ParamEdtChange);
    connect(ui->cbbzt, &TqmComboBoxValue::changed, this, &TqmPXLMForm::ParamEdtChange);
    connect(ui->btnSelectOption, &QToolButton::clicked, this,
            [this] { N_SelectOptionClick(ui->btnSelectOption); });
    connect(ui->N_SingleSelect, &QAction::triggered, this,
            [this] { N_SelectOptionClick(ui->N_SingleSelect); });
    connect(ui->N_MultiSelect, &QAction::triggered, this,
            [this] { N_SelectOptionClick(ui->N_MultiSelect); });
    connect(ui->btnSelect, &QToolButton::clicked, this, &TqmPXLMForm::btnSelectClick);
    connect(ui->btnBack, &QToolButton::clicked, this, &TqmPXLMForm::btnBackClick);
    ui->btnSelect->installEventFilter(this);
    connect(ui->btnAutoRefresh, &QToolButton::toggled, this, &TqmPXLMForm::btnAutoRefreshClick);
    connect(ui->lblStateCounts, &QLabel::linkActivated, this, &TqmPXLMForm::StateCountClick);
    connect(ui->lblFailureNotice, &QLabel::linkActivated, this,
            [this](const QString&) { FailureNoticeClick(); });
    // The labels' own tips stay under the whole text when theirs is cut.
    for (TElidedLinkLabel* label : {ui->lblStateCounts, ui->lblFailureNotice})
        label->SetFixedToolTip(label->toolTip());
    for (TElidedLinkLabel* label : {ui->lblFailureNotice, ui->lblExportNotice, ui->lblFeedState})
        label->SetNotice(true);
    FFailureMenu = new QMenu(ui->btnFailures);
    FFailureMenu->setObjectName(QStringLiteral("FailureMenu"));
    ui->btnFailures->setMenu(FFailureMenu);
    connect(FFailureMenu, &QMenu::aboutToShow, this, &TqmPXLMForm::FillFailureMenu);

    // The tree view has no veto before a change: a refused move is taken back at once.
    ui->tvYwlb->setItemsExpandable(false);
    connect(ui->tvYwlb, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                if (current && !tvYwlbChanging(current)) {
                    const QSignalBlocker block(ui->tvYwlb);
                    ui->tvYwlb->setCurrentItem(previous);
                    return;
                }
                tvYwlbChange(current);
            });
    connect(ui->tvYwlb, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!tvYwlbCollapsing(item))
            item->setExpanded(true);
    });

    // The gate asks the combo for grants and serves only the list in front.
    FRunGate = new TRunGate([this] { return CurrentFrame(); }, ui->cb_ztbh, this);
    FormCreate();
}

TqmPXLMForm::~TqmPXLMForm()
{
    FDestroying = true;
    FormDestroy();
}

void TqmPXLMForm::ApplyFormFont()
{
    // "宋体" at 12 pixels; where SimSun is not installed the platform's CJK face takes its place.
    QFont f = font();
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                   QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(12);
    setFont(f);
}

// The form gives each tool button its image index; the images themselves are made at run time.
void TqmPXLMForm::ApplyImages()
{
    const QList<QToolButton*> buttons = ui->ToolBar1->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        const QVariant index = button->property("imageIndex");
        if (index.isValid())
            button->setIcon(PXLMImages::ImageListIcon(index.toInt()));
    }
}

void TqmPXLMForm::FormCreate()
{
    // Print action, bound to btnPrint.
    FPrintAction = new TRepPrintAction(this);
    FPrintAction->SetName(QStringLiteral("actReportPrint"));
    FPrintAction->SetCaption(QStringLiteral("打印"));
    FPrintAction->SetHint(QStringLiteral("打印|打印预览"));
    FPrintAction->SetImageIndex(PXLMImages::Print);
    FPrintAction->setIcon(PXLMImages::ImageListIcon(PXLMImages::Print));
    FPrintAction->SetShowPreview(true);
    ui->btnPrint->setDefaultAction(FPrintAction);

    // Export action, bound to btnExcel.
    FExportAction = new TRepExportExcel(this);
    FExportAction->SetName(QStringLiteral("actExportExcel"));
    FExportAction->SetCaption(QStringLiteral("导出"));
    FExportAction->SetHint(QStringLiteral("导出|导出到Excel文件"));
    FExportAction->SetImageIndex(PXLMImages::Export);
    FExportAction->setIcon(PXLMImages::ImageListIcon(PXLMImages::Export));
    FExportAction->SetExportTitle(true);
    FExportAction->SetAutoOpen(true);
    ui->btnExcel->setDefaultAction(FExportAction);
    connect(FExportAction, &TRepExportAction::Written, this, &TqmPXLMForm::ExportWritten);
    connect(FExportAction, &TRepExportAction::OpenFailed, this, &TqmPXLMForm::ExportOpenFailed);
    connect(ui->lblExportNotice, &QLabel::linkActivated, this,
            [this](const QString&) { ExportFolderClick(); });
    // Printed and exported lists say under their title what they hold.
    FPrintAction->SetTitleLines([this] { return ReportTitleLines(FPrintAction->Source()); });
    FExportAction->SetTitleLines([this] { return ReportTitleLines(FExportAction->Source()); });

    // The single/multi choice stored by the last window of this module entry; the layout's
    // single selection stands when there is no module info or no stored value.
    QString moduleName;
    QString section;
    bool single = true;
    const bool info = GetFormModuleInfo(this, moduleName, section);
    if (info && ReadIniValue(IniFilename(), section, kSelectOptionKey, single)) {
        ui->N_SingleSelect->setChecked(single);
        ui->N_MultiSelect->setChecked(!single);
        ui->btnSelectOption->setText(single ? QStringLiteral("单选") : QStringLiteral("多选"));
    }
    // 自动刷新 is on unless the last window of this module entry switched it off.
    bool autoRefresh = true;
    if (info && ReadIniValue(IniFilename(), section, kAutoRefreshKey, autoRefresh)) {
        const QSignalBlocker block(ui->btnAutoRefresh);
        ui->btnAutoRefresh->setChecked(autoRefresh);
    }

    // The category popup list on pm1: its picks and the dialog's OK select account sets.
    FPopupList = std::make_unique<TPopupListObject>(kModuleCode, QString(), true);
    FPopupList->NotifyOnDefault = true;
    FPopupList->AttachToMenu(ui->pm1);
    FPopupList->OnFundsSelected = [this](QString& ids) { ApplyFundsList(ids); };

    // No list frame of this window verifies or undoes runs.
    FVerifyEnabled = false;

    // Both dates on the default business date.
    ui->dtpBegin->SetDate(GetDefaultAccountDate());
    ui->dtpEnd->SetDate(ui->dtpBegin->GetDate());

    // Method and state; 99 is "all" in both.
    ui->cbbzzfs->SetItems(QStringLiteral("99,1,2"), QStringLiteral("全部,手工做账,工具做账"));
    ui->cbbzzfs->SetValue(QStringLiteral("99"));
    ui->cbbzt->SetItems(QStringLiteral("99,0,1,2,3,4"),
                        QStringLiteral("全部,正在执行,执行成功,执行失败,疑似中断,超时"));
    ui->cbbzt->SetValue(QStringLiteral("99"));

    // The user's layout from the server; whatever cannot be read leaves the defaults. A server
    // that cannot answer says so when the groups are read next.
    if (info) {
        FLayoutStore = std::make_unique<TWindowLayoutStore>(section);
        FStoredLayout = FLayoutStore->Load().Layout;
    }

    // Read the account-set groups, so that a server that cannot answer shows at once.
    LoadAccountSetGroups();

    // The window opens on the user's default selection (the selection dialog's 默认选中账套设置),
    // so that the first list is the one he watches every day; the first show loads it once.
    ApplyStoredDefault();
}

void TqmPXLMForm::ApplyStoredDefault()
{
    // A failed read opens the window empty, as without a default; the selection dialog says
    // why when the user opens it.
    const TSettingRead stored = ReadSetting(kModuleCode, QString(kDefaultFundKey));
    if (!stored.Ok || stored.Value.trimmed().isEmpty())
        return;
    const QString ids = AccountSetsOnly(stored.Value);
    if (ids.isEmpty())
        return;
    FApplyingFilters = true;
    ui->cb_ztbh->SetSelectText(ids);
    FApplyingFilters = false;
}

// The groups are read through and not kept: the monitor has no use for them yet, but a server
// that cannot answer is shown to the user when the window opens.
void TqmPXLMForm::LoadAccountSetGroups()
{
    const QString caption = QStringLiteral("获取账套组信息");
    QByteArray answer;
    QString message;
    if (BussinessMethod(QStringLiteral("Get_PXLM_Ztz"), QString(), answer, message) < 0) {
        if (!message.isEmpty())
            qmMsgBox(message, caption, qmmb::kIconWarning);
        return;
    }
    std::shared_ptr<TRecordset> groups;
    QString error;
    if (!XmlToRecordSet(answer, groups, &error)) {
        // An unreadable answer is a failure too, not an empty list.
        qmMsgBox(error, caption, qmmb::kIconWarning);
        return;
    }
    if (!groups)
        return;
    for (groups->MoveFirst(); !groups->Eof(); groups->MoveNext()) {
    }
}

void TqmPXLMForm::FormShow()
{
    PlaceWindow();
    // Selecting the first leaf brings up its list: once, not again from here.
    BuildNavigationTree();
}

void TqmPXLMForm::PlaceWindow()
{
    if (FPlaced || !FLayoutStore)
        return;
    FPlaced = true;
    // The host's window holds this one: its place is what the user sizes and moves.
    windowplacement::Restore(*window(), FStoredLayout.value(kLayoutWindow).toObject());
    FShownLayout = CurrentLayout();
}

QJsonObject TqmPXLMForm::CurrentLayout() const
{
    QJsonObject layout = FStoredLayout;
    layout.insert(kLayoutVersion, 1);
    layout.insert(kLayoutWindow, windowplacement::Capture(*window()));
    // Lists not made in this window keep what was stored for them.
    QJsonObject lists = FStoredLayout.value(kLayoutLists).toObject();
    for (TYwlbNode* node : ywlbtree::AllNodes(ui->tvYwlb))
        if (auto* frame = qobject_cast<TqmPXLMFrame*>(node->Frame.data()))
            lists.insert(node->text(0),
                         TWindowLayoutStore::ListEntry(frame->ColumnLayout().Capture(),
                                                       ScreenPixelsPerInch()));
    layout.insert(kLayoutLists, lists);
    return layout;
}

void TqmPXLMForm::RestoreListLayout(const QString& list, TqmPXLMFrame& frame)
{
    if (!FLayoutStore)
        return;
    // The copy on the server wins; without one, a layout this desktop's ini file holds.
    TColumnLayoutState columns;
    const QJsonValue stored = FStoredLayout.value(kLayoutLists).toObject().value(list);
    if (TWindowLayoutStore::ListColumns(stored, ScreenPixelsPerInch(), columns))
        frame.ColumnLayout().Apply(columns);
    else if (!frame.ColumnLayout().RestoreFromIni(IniFilename(), FLayoutStore->Key()) &&
             stored.isUndefined())
        // Nothing kept anywhere (a kept value that cannot be read opens the built widths).
        frame.SetFitColumnsPending(true);
    // Widths fitted to the first rows are the opening's own, not a change of the user's: they
    // are not stored unless he changes something.
    frame.OnColumnsFitted = [this, list, &frame] {
        QJsonObject shown = FShownLayout.value(kLayoutLists).toObject();
        shown.insert(list, TWindowLayoutStore::ListEntry(frame.ColumnLayout().Capture(),
                                                         ScreenPixelsPerInch()));
        FShownLayout.insert(kLayoutLists, shown);
    };
    // As shown now: only a change of the user's is stored when the window goes.
    QJsonObject lists = FShownLayout.value(kLayoutLists).toObject();
    lists.insert(
        list, TWindowLayoutStore::ListEntry(frame.ColumnLayout().Capture(), ScreenPixelsPerInch()));
    FShownLayout.insert(kLayoutLists, lists);
}

void TqmPXLMForm::DefaultColumnsRestored()
{
    // What the user asked for is what the next opening finds, on any desktop.
    QString message;
    if (FLayoutStore && !SaveLayout(message))
        qmMsgBox(QStringLiteral("默认列未能保存到服务器，下次打开时仍是原来的列：%1").arg(message),
                 QStringLiteral("恢复默认列"), qmmb::kIconWarning);
}

bool TqmPXLMForm::SaveLayout(QString& message)
{
    message.clear();
    if (!FLayoutStore)
        return false;
    const QJsonObject layout = CurrentLayout();
    if (!FLayoutStore->Save(layout, message))
        return false;
    FStoredLayout = layout;
    FShownLayout = layout;
    return true;
}

void TqmPXLMForm::FormDestroy()
{
    QString moduleName;
    QString section;
    if (GetFormModuleInfo(this, moduleName, section)) {
        WriteIniValue(IniFilename(), section, kSelectOptionKey, ui->N_SingleSelect->isChecked());
        WriteIniValue(IniFilename(), section, kAutoRefreshKey, AutoRefresh());
    }
    // A layout the user changed since the window opened; one that could not be read and was
    // left alone is not overwritten with the defaults. One the server refuses (a read-only
    // database) is said in a box, the last thing the window shows, instead of being lost
    // without a word.
    if (FPlaced) {
        const QJsonObject layout = CurrentLayout();
        QString message;
        if (layout != FShownLayout && !FLayoutStore->Save(layout, message)) {
            qWarning("pxlm: the window layout was not stored: %s", qPrintable(message));
            qmMsgBox(QStringLiteral("窗口的列宽、列序、排序和位置没有保存，下次打开时仍是上次保存的"
                                    "样子：%1")
                         .arg(message),
                     QStringLiteral("关闭窗口"), qmmb::kIconWarning);
        }
    }
    for (TYwlbNode* node : ywlbtree::AllNodes(ui->tvYwlb))
        if (auto* frame = qobject_cast<TqmPXLMFrame*>(node->Frame.data()))
            frame->Follower()->Stop();
    FPopupList.reset();
}

void TqmPXLMForm::RebuildNavigation()
{
    BuildNavigationTree();
}

void TqmPXLMForm::BuildNavigationTree()
{
    FFirstLeaf = nullptr;
    // With the overview beside the run list the user picks between them in the tree.
    ui->Panel1->setVisible(true);
    {
        ui->tvYwlb->setUpdatesEnabled(false);
        const QSignalBlocker block(ui->tvYwlb);
        ui->tvYwlb->clear();
        FRunListLeaf = AddLeaf(kRunListPath, kRunListCaption, kRunListValue, CreateRunListFrame);
        // Beside the run list in its folder. A path would not do: the folder's look-up covers
        // every node and finds the run list leaf of the same caption first.
        FOverviewLeaf = AddLeaf(QString(), kOverviewCaption, kOverviewValue, CreateOverviewFrame);
        if (FRunListLeaf && FRunListLeaf->parent() && FOverviewLeaf) {
            ui->tvYwlb->takeTopLevelItem(ui->tvYwlb->indexOfTopLevelItem(FOverviewLeaf));
            FRunListLeaf->parent()->addChild(FOverviewLeaf);
        }
        ui->tvYwlb->expandAll();
        ui->tvYwlb->setUpdatesEnabled(true);
    }
    // Selecting the leaf runs the change handling, which brings up its list.
    if (FFirstLeaf)
        ui->tvYwlb->setCurrentItem(FFirstLeaf);
}

TYwlbNode* TqmPXLMForm::AddLeaf(
    const QString& path, const QString& caption, int value,
    std::function<TBaseListFrame*(QWidget*, int, std::function<bool(QString&)>)> factory)
{
    TYwlbNode* leaf = ywlbtree::AddLeaf(ui->tvYwlb, path, caption, value, std::move(factory));
    if (leaf && !FFirstLeaf)
        FFirstLeaf = leaf;
    return leaf;
}

TYwlbNode* TqmPXLMForm::FindOrAddFolder(const QString& caption, QTreeWidgetItem* parent)
{
    return ywlbtree::FindOrAddFolder(ui->tvYwlb, caption, parent);
}

bool TqmPXLMForm::tvYwlbChanging(QTreeWidgetItem* node) const
{
    const TYwlbNode* n = YwlbNode(node);
    return n && !n->IsFolder();
}

bool TqmPXLMForm::tvYwlbCollapsing(QTreeWidgetItem*) const
{
    return false;
}

void TqmPXLMForm::tvYwlbChange(QTreeWidgetItem* item)
{
    if (FDestroying)
        return;
    TYwlbNode* node = YwlbNode(item);
    if (!node)
        return;
    if (!node->Frame && node->FrameFactory) {
        // The frame is known only once made; each of its queries also tells its empty grid why
        // it may stay empty.
        auto built = std::make_shared<QPointer<TBaseListFrame>>();
        TBaseListFrame* frame =
            node->FrameFactory(ui->pnlClient, node->Value, [this, built](QString& P) {
                if (*built && (*built)->DBGridEh1)
                    (*built)->DBGridEh1->SetEmptyText(EmptyListText(Filters()));
                return BuildParams(P);
            });
        *built = frame;
        node->Frame = frame;
        if (auto* overview = qobject_cast<TqmOverviewFrame*>(frame)) {
            // A matrix: no sorting, no selection column, no run operations.
            overview->OnAccountName = [this](qint64 id) {
                for (const TqmComboBook::TBook& book : ui->cb_ztbh->Books())
                    if (book.Id == id)
                        return book.Name;
                return QString();
            };
            overview->OnShowRuns = [this](qint64 set, const QDate& day) {
                ShowRunsOfDay(set, day);
            };
            // Its cells follow the feed as the run list's rows do.
            ConnectFollower(overview->Follower());
        } else if (frame) {
            frame->SetSortEnabled(true);
            // The popup menu's 显示 shows and hides columns (kept with the layout).
            frame->SetColVisibility(true);
            frame->SetVerifyEnabled(FVerifyEnabled);
            frame->SetMultiSelect(ui->N_MultiSelect->isChecked());
            // MultiSelectAction, and in verify mode the enabling of acVerify and acUndo.
            FRunGate->Install(frame);
            if (auto* live = qobject_cast<TqmPXLMFrame*>(frame)) {
                ConnectLiveFrame(live);
                // Before the first refresh: a stored sort comes with the first rows.
                RestoreListLayout(node->text(0), *live);
                live->OnDefaultColumns = [this] { DefaultColumnsRestored(); };
            }
        }
    }
    QCoreApplication::sendPostedEvents();
    // The node may have gone with a rebuild while the messages ran.
    if (ui->tvYwlb->currentItem() != item)
        return;
    TBaseListFrame* frame = node->Frame;
    if (!frame)
        return;
    frame->RefreshList();
    if (auto* stack = qobject_cast<QStackedWidget*>(frame->parentWidget()))
        stack->setCurrentWidget(frame);
    frame->SetZOrder(true); // in front, focused, its shortcuts first
    frame->setFocus();
    // The tool bar keeps the window's images for the frame's commands.
    QAction* rerun = nullptr;
    if (auto* list = qobject_cast<TqmPXLMFrame*>(frame))
        rerun = list->acRerun;
    else if (auto* overview = qobject_cast<TqmOverviewFrame*>(frame))
        rerun = overview->acRerun;
    ui->btnRerun->setVisible(rerun != nullptr);
    const std::pair<QToolButton*, QAction*> bindings[] = {
        {ui->btnRefresh, frame->acRefresh},
        {ui->btnFind, frame->acFind},
        {ui->btnRerun, rerun},
        {ui->btnClose, frame->acClose},
    };
    for (const auto& [button, action] : bindings) {
        if (!action)
            continue;
        action->setIcon(button->icon());
        // A tool button keeps every action it was given, and more than one makes it a menu
        // button with an arrow: the other frame's command goes first.
        for (QAction* old : button->actions())
            if (old != action)
                button->removeAction(old);
        button->setDefaultAction(action);
    }
    const QString title = node->text(0);
    FPrintAction->SetSource(frame);
    FPrintAction->SetTitle(title);
    FExportAction->SetSource(frame);
    FExportAction->SetTitle(title);
    FExportAction->SetFileName(title);
    UpdateStateCounts();
}

void TqmPXLMForm::ConnectFollower(TRunFeedFollower* follower)
{
    follower->CanApply = [this] { return LiveUpdateAllowed(); };
    follower->OnError = [this](const QString& message) {
        SetFeedState(QStringLiteral("自动刷新失败，稍后重试：%1").arg(message));
    };
    follower->OnRecovered = [this] { SetFeedState(QString()); };
    if (AutoRefresh())
        follower->Start();
}

TRunFeedFollower* TqmPXLMForm::FollowerOf(TBaseListFrame* frame)
{
    if (auto* list = qobject_cast<TqmPXLMFrame*>(frame))
        return list->Follower();
    if (auto* overview = qobject_cast<TqmOverviewFrame*>(frame))
        return overview->Follower();
    return nullptr;
}

void TqmPXLMForm::ConnectLiveFrame(TqmPXLMFrame* frame)
{
    frame->OnRunsChanged = [this, frame] {
        if (frame == CurrentFrame())
            UpdateStateCounts();
    };
    frame->OnRunsFailed = [this](const QList<TqmPXLMFrame::TFailedRun>& runs) {
        ShowFailures(runs);
    };
    ConnectFollower(frame->Follower());
}

bool TqmPXLMForm::AutoRefresh() const
{
    return ui->btnAutoRefresh->isChecked();
}

void TqmPXLMForm::btnAutoRefreshClick(bool checked)
{
    QString moduleName;
    QString section;
    if (GetFormModuleInfo(this, moduleName, section))
        WriteIniValue(IniFilename(), section, kAutoRefreshKey, checked);
    for (TYwlbNode* node : ywlbtree::AllNodes(ui->tvYwlb)) {
        TRunFeedFollower* follower = FollowerOf(node->Frame.data());
        if (!follower)
            continue;
        if (checked)
            follower->Start(); // catches up with what changed while it was off
        else
            follower->Stop();
    }
    if (!checked)
        SetFeedState(QString());
}

bool TqmPXLMForm::LiveUpdateAllowed() const
{
    // A modal dialog (the find dialog and its search, the selection dialog, a message, print
    // and export with their dialogs and progress) or an open menu is something the user is
    // doing: the rows under it stay as they are until it ends. While a call's answer comes
    // (a list loading), the next poll waits for it: the connection is that call's.
    return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           !ServiceWaiting();
}

void TqmPXLMForm::UpdateStateCounts()
{
    auto* frame = qobject_cast<TqmPXLMFrame*>(CurrentFrame());
    if (!frame) {
        ui->lblStateCounts->ClearParts();
        return;
    }
    const TqmPXLMFrame::TStateCounts c = frame->StateCounts();
    const QString separator = QStringLiteral(" · ");
    ui->lblStateCounts->SetParts({
        {QStringLiteral("正在执行 %1").arg(c.Running), QStringLiteral("0"), kRunningColor},
        {separator, {}, {}},
        {QStringLiteral("执行成功 %1").arg(c.Succeeded), QStringLiteral("1"), kSucceededColor},
        {separator, {}, {}},
        {QStringLiteral("执行失败 %1").arg(c.Failed), QStringLiteral("2"), kFailedColor},
        {separator, {}, {}},
        {QStringLiteral("疑似中断 %1").arg(c.Suspect), QStringLiteral("3"), kSuspectColor},
        {separator, {}, {}},
        {QStringLiteral("超时 %1").arg(c.Late), QStringLiteral("4"), kLateColor},
    });
}

void TqmPXLMForm::StateCountClick(const QString& state)
{
    // The combo's change reloads the list.
    ui->cbbzt->SetValue(state);
}

void TqmPXLMForm::ShowFailures(const QList<TqmPXLMFrame::TFailedRun>& runs)
{
    FFailures.append(runs);
    ShowNotice();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!FTray) {
        FTray = new QSystemTrayIcon(PXLMImages::ImageListIcon(PXLMImages::Print), this);
        FTray->setToolTip(QStringLiteral("做账监控"));
        connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] {
            window()->raise();
            window()->activateWindow();
        });
        FTray->show();
    }
    for (const TqmPXLMFrame::TFailedRun& run : runs)
        FTray->showMessage(QStringLiteral("做账失败"), run.Text, QSystemTrayIcon::Warning, 10000);
}

void TqmPXLMForm::ShowNotice()
{
    // The newest failure, and how many are unread with it; the button lists them.
    const int unread = int(FFailures.size());
    ui->btnFailures->setVisible(unread > 0);
    if (unread == 0) {
        ui->lblFailureNotice->ClearParts();
        return;
    }
    ui->lblFailureNotice->SetPart(FFailures.last().Text, QStringLiteral("run"), kFailedColor);
    ui->btnFailures->setText(QStringLiteral("%1 条未读").arg(unread));
}

QStringList TqmPXLMForm::UnreadFailures() const
{
    QStringList texts;
    for (auto it = FFailures.crbegin(); it != FFailures.crend(); ++it)
        texts << it->Text;
    return texts;
}

void TqmPXLMForm::FillFailureMenu()
{
    FFailureMenu->clear();
    // The newest first; a day of failures would make a menu taller than any screen.
    int shown = 0;
    for (auto it = FFailures.crbegin(); it != FFailures.crend() && shown < kFailureMenuRows;
         ++it, ++shown) {
        const qint64 id = it->Id;
        QString text = it->Text;
        if (text.size() > kFailureMenuChars)
            text = text.left(kFailureMenuChars - 1) + QStringLiteral("…");
        QAction* item = FFailureMenu->addAction(text.replace(u'&', QStringLiteral("&&")));
        item->setToolTip(it->Text);
        connect(item, &QAction::triggered, this, [this, id] { FailureClick(id); });
    }
    if (FFailures.size() > shown) {
        QAction* more = FFailureMenu->addAction(
            QStringLiteral("……另有 %1 条较早的失败").arg(FFailures.size() - shown));
        more->setEnabled(false);
    }
    FFailureMenu->addSeparator();
    QAction* all = FFailureMenu->addAction(QStringLiteral("全部已读"));
    all->setObjectName(QStringLiteral("acAllFailuresRead"));
    connect(all, &QAction::triggered, this, &TqmPXLMForm::AllFailuresRead);
}

void TqmPXLMForm::AllFailuresRead()
{
    FFailures.clear();
    ShowNotice();
}

void TqmPXLMForm::FailureNoticeClick()
{
    if (!FFailures.isEmpty())
        FailureClick(FFailures.last().Id);
}

void TqmPXLMForm::FailureClick(qint64 id)
{
    FFailures.removeIf([id](const TqmPXLMFrame::TFailedRun& run) { return run.Id == id; });
    ShowNotice();
    TBaseListFrame* frame = CurrentFrame();
    TDataSet* ds = frame ? frame->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    // A failed run that the state filter hides comes into view with every state.
    if (!ds->Locate(runfields::kId, QVariant(id)) && ui->cbbzt->GetValue() != QLatin1String("99")) {
        ui->cbbzt->SetValue(QStringLiteral("99"));
        ds = frame->DataSet();
        if (ds)
            ds->Locate(runfields::kId, QVariant(id));
    }
    frame->setFocus();
}

namespace {

// The path is cut where the room ends; the link to the folder stays.
QList<TElidedLinkLabel::TPart> ExportNoticeParts(const QString& path, int rows,
                                                 const QString& trouble)
{
    return {{QStringLiteral("已导出 %1 行到 %2%3　")
                 .arg(rows)
                 .arg(QDir::toNativeSeparators(path), trouble),
             {},
             {},
             false},
            {QStringLiteral("打开文件夹"), QStringLiteral("folder"), {}, true}};
}

} // namespace

void TqmPXLMForm::ExportWritten(const QString& path, int rows)
{
    FExportedPath = path;
    FExportedRows = rows;
    ui->lblExportNotice->SetParts(ExportNoticeParts(path, rows, QString()));
    ui->lblExportNotice->SetFixedToolTip(QDir::toNativeSeparators(path));
}

void TqmPXLMForm::ExportOpenFailed(const QString& path)
{
    if (path != FExportedPath)
        return;
    ui->lblExportNotice->SetParts(
        ExportNoticeParts(path, FExportedRows, QStringLiteral("，没有可以打开它的程序")));
}

void TqmPXLMForm::ExportFolderClick()
{
    if (FExportedPath.isEmpty())
        return;
    if (!TRepExportAction::OpenFolderOf(FExportedPath))
        ui->lblExportNotice->SetPart(
            QStringLiteral("无法打开文件夹 %1")
                .arg(QDir::toNativeSeparators(QFileInfo(FExportedPath).absolutePath())));
}

void TqmPXLMForm::SetFeedState(const QString& text)
{
    ui->lblFeedState->SetPart(text);
}

TBaseListFrame* TqmPXLMForm::CurrentFrame() const
{
    const TYwlbNode* node = YwlbNode(ui->tvYwlb->currentItem());
    return node ? node->Frame.data() : nullptr;
}

void TqmPXLMForm::RefreshCurrentList()
{
    if (TBaseListFrame* frame = CurrentFrame())
        frame->RefreshList();
}

TRunListFilters TqmPXLMForm::Filters() const
{
    TRunListFilters filters;
    filters.Funds = ui->cb_ztbh->GetSelectText();
    filters.Begin = ui->dtpBegin->GetDate();
    filters.End = ui->dtpEnd->GetDate();
    filters.Method = ui->cbbzzfs->GetValue();
    filters.State = ui->cbbzt->GetValue();
    return filters;
}

QStringList TqmPXLMForm::ReportTitleLines(const QWidget* frame) const
{
    TRunReportFilters filters;
    filters.Names = ui->cb_ztbh->SelectedNames();
    filters.Begin = ui->dtpBegin->GetDate();
    filters.End = ui->dtpEnd->GetDate();
    filters.Method = ui->cbbzzfs->currentText();
    // The overview colours its cells by the state; it hides none of them. Its matrix of a range
    // over two years holds the last days only.
    if (const auto* overview = qobject_cast<const TqmOverviewFrame*>(frame)) {
        if (overview->Overview().IsCut() && overview->Overview().DayCount() > 0)
            filters.ShownBegin = overview->Overview().Day(0);
    } else {
        filters.State = ui->cbbzt->currentText();
    }
    return runreporttitle::Lines(filters);
}

QString TqmPXLMForm::EmptyListText(const TRunListFilters& filters)
{
    if (filters.Funds.isEmpty())
        return QStringLiteral("请选择账套：在“选择账套”中勾选，或单击其右侧的按钮选取一个账套分类");
    if (filters.Begin.isValid() && filters.End.isValid() && filters.Begin > filters.End)
        return QStringLiteral("开始日期 %1 晚于结束日期 %2，这段业务日期内没有做账记录")
            .arg(qmDateToStr(filters.Begin), qmDateToStr(filters.End));
    return QStringLiteral("没有符合条件的做账记录");
}

bool TqmPXLMForm::BuildParams(QString& P)
{
    return TRunListQuery::BuildParams(Filters(), P);
}

void TqmPXLMForm::ShowRuns(const TRunListFilters& filters)
{
    FApplyingFilters = true;
    if (filters.Begin.isValid())
        ui->dtpBegin->SetDate(filters.Begin);
    if (filters.End.isValid())
        ui->dtpEnd->SetDate(filters.End);
    ui->cbbzzfs->SetValue(filters.Method);
    ui->cbbzt->SetValue(filters.State);
    ui->cb_ztbh->SetSelectText(filters.Funds);
    FApplyingFilters = false;
    RefreshCurrentList();
}

void TqmPXLMForm::ShowRunsOfDay(qint64 accountSet, const QDate& day)
{
    if (!FRunListLeaf)
        return;
    // 返回 takes the user back to the filters he had before the first click-through (a second
    // one from the overview keeps those).
    if (!FBackFilters) {
        FBackFilters = Filters();
        FBackToOverview = FOverviewLeaf && ui->tvYwlb->currentItem() == FOverviewLeaf;
    }
    ui->btnBack->setVisible(true);
    // Every run of the cell, whatever its state: the overview counts them all.
    FApplyingFilters = true;
    ui->dtpBegin->SetDate(day);
    ui->dtpEnd->SetDate(day);
    ui->cbbzt->SetValue(QStringLiteral("99"));
    ui->cb_ztbh->SetSelectText(QString::number(accountSet));
    FApplyingFilters = false;
    // Selecting the leaf refreshes its list once, with all the filters in place.
    ui->tvYwlb->setCurrentItem(FRunListLeaf);
}

void TqmPXLMForm::btnBackClick()
{
    ui->btnBack->setVisible(false);
    if (!FBackFilters)
        return;
    const TRunListFilters filters = *FBackFilters;
    FBackFilters.reset();
    FApplyingFilters = true;
    ui->dtpBegin->SetDate(filters.Begin);
    ui->dtpEnd->SetDate(filters.End);
    ui->cbbzzfs->SetValue(filters.Method);
    ui->cbbzt->SetValue(filters.State);
    ui->cb_ztbh->SetSelectText(filters.Funds);
    FApplyingFilters = false;
    // Selecting the overview again refreshes it once with them.
    const bool toOverview = FBackToOverview && FOverviewLeaf;
    FBackToOverview = false;
    if (toOverview && ui->tvYwlb->currentItem() != FOverviewLeaf)
        ui->tvYwlb->setCurrentItem(FOverviewLeaf);
    else
        RefreshCurrentList();
}

void TqmPXLMForm::cb_ztbhChange()
{
    if (!FApplyingFilters)
        RefreshCurrentList();
}

void TqmPXLMForm::ParamEdtChange()
{
    if (!FApplyingFilters)
        RefreshCurrentList();
}

void TqmPXLMForm::N_SelectOptionClick(QObject* sender)
{
    if (sender == ui->btnSelectOption)
        ui->N_SingleSelect->setChecked(!ui->N_SingleSelect->isChecked());
    else
        ui->N_SingleSelect->setChecked(sender == ui->N_SingleSelect);
    ui->N_MultiSelect->setChecked(!ui->N_SingleSelect->isChecked());

    ui->btnSelectOption->setDown(false);
    ui->btnSelectOption->setText(ui->N_SingleSelect->isChecked() ? QStringLiteral("单选")
                                                                 : QStringLiteral("多选"));

    for (TYwlbNode* node : ywlbtree::AllNodes(ui->tvYwlb))
        if (node->Frame && !qobject_cast<TqmOverviewFrame*>(node->Frame.data()))
            node->Frame->SetMultiSelect(ui->N_MultiSelect->isChecked());
}

bool TqmPXLMForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->btnSelect && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) {
            btnSelectClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TqmPXLMForm::btnSelectClick()
{
    ui->pm1->popup(ui->btnSelect->mapToGlobal(ui->btnSelect->rect().bottomLeft()));
}

void TqmPXLMForm::ApplyFundsList(QString& ids)
{
    ui->cb_ztbh->SetSelectText(AccountSetsOnly(ids));
}

QString TqmPXLMForm::AccountSetsOnly(const QString& ids) const
{
    // A group only gathers account sets: a category or an older stored default that names one
    // would make the combo count it as an account set. Ids the user no longer has (kept in the
    // store for when he has them again) would show as bare numbers and count too. The combo
    // drops repeats itself. Without the user's list (it could not be read) the ids stand.
    constexpr int groupType = 3;
    const QList<TqmComboBook::TBook>& books = ui->cb_ztbh->Books();
    if (books.isEmpty())
        return ids;
    QSet<int> sets;
    for (const TqmComboBook::TBook& book : books)
        if (book.Type != groupType)
            sets.insert(book.Id);
    QStringList kept;
    for (const QString& id : ids.split(u','))
        if (sets.contains(id.trimmed().toInt()))
            kept << id.trimmed();
    return kept.join(u',');
}

void TqmPXLMForm::HostMessage(const TqmHostMessageEvent& message)
{
    if (message.WParam() == TqmHostMessageEvent::SelectAccountSet)
        ui->cb_ztbh->SetSelectText(QString::number(message.LParam()));
}

bool TqmPXLMForm::event(QEvent* event)
{
    if (event->type() == TqmHostMessageEvent::EventType) {
        HostMessage(static_cast<const TqmHostMessageEvent&>(*event));
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TqmPXLMForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system (a window restored from its icon), not from
    // the host showing the window.
    if (!event->spontaneous())
        FormShow();
}
