#include "qmpxlmform.h"

#include "popuplistobject.h"
#include "pxlmimagelist.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpubutils.h"
#include "qmrepactionexcel.h"
#include "qmrepactionprint.h"
#include "qmservice.h"
#include "qmxml.h"
#include "ui_qmpxlmform.h"

#include <QAction>
#include <QMenu>
#include <QShowEvent>
#include <QToolButton>

namespace {
const QString kSelectOptionKey = QStringLiteral("SelectOption");
const QString kModuleCode = QStringLiteral("ckyw_1");
} // namespace

TqmPXLMForm::TqmPXLMForm(QWidget* parent) : QWidget(parent), ui(new Ui::TqmPXLMForm)
{
    ui->setupUi(this);
    ApplyFormFont();
    ApplyImages();
    ui->btnSelectOption->setMenu(ui->PopupMenu1);
    // A line under the tool bar only, as the tool bar of the original layout has.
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

    FormCreate();
}

TqmPXLMForm::~TqmPXLMForm()
{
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
    // 1. Print action, bound to btnPrint.
    FPrintAction = new TRepPrintAction(this);
    FPrintAction->SetName(QStringLiteral("actReportPrint"));
    FPrintAction->SetCaption(QStringLiteral("打印"));
    FPrintAction->SetHint(QStringLiteral("打印|打印预览"));
    FPrintAction->SetImageIndex(PXLMImages::Print);
    FPrintAction->setIcon(PXLMImages::ImageListIcon(PXLMImages::Print));
    FPrintAction->SetShowPreview(true);
    ui->btnPrint->setDefaultAction(FPrintAction);

    // 2. Export action, bound to btnExcel.
    FExportAction = new TRepExportExcel(this);
    FExportAction->SetName(QStringLiteral("actExportExcel"));
    FExportAction->SetCaption(QStringLiteral("导出"));
    FExportAction->SetHint(QStringLiteral("导出|导出到Excel文件"));
    FExportAction->SetImageIndex(PXLMImages::Export);
    FExportAction->setIcon(PXLMImages::ImageListIcon(PXLMImages::Export));
    FExportAction->SetExportTitle(true);
    FExportAction->SetAutoOpen(true);
    ui->btnExcel->setDefaultAction(FExportAction);

    // 3. The single/multi choice stored by the last window of this module entry; the layout's
    // single selection stands when there is no module info or no stored value.
    QString moduleName;
    QString section;
    bool single = true;
    if (GetFormModuleInfo(this, moduleName, section) &&
        ReadIniValue(IniFilename(), section, kSelectOptionKey, single)) {
        ui->N_SingleSelect->setChecked(single);
        ui->N_MultiSelect->setChecked(!single);
        ui->btnSelectOption->setText(single ? QStringLiteral("单选") : QStringLiteral("多选"));
    }

    // 4. Category popup list on pm1.
    FPopupList = std::make_unique<TPopupListObject>(kModuleCode, QString(), true);
    FPopupList->NotifyOnDefault = true;
    FPopupList->AttachToMenu(ui->pm1);
    FPopupList->OnFundsSelected = [this](QString& ids) { ApplyFundsList(ids); };

    // 5.
    FVerifyEnabled = false;

    // 6. Both dates on the default business date.
    ui->dtpBegin->SetDate(GetDefaultAccountDate());
    ui->dtpEnd->SetDate(ui->dtpBegin->GetDate());

    // 7. Method and state; 99 is "all" in both.
    ui->cbbzzfs->SetItems(QStringLiteral("99,1,2"), QStringLiteral("全部,手工做账,工具做账"));
    ui->cbbzzfs->SetValue(QStringLiteral("99"));
    ui->cbbzt->SetItems(QStringLiteral("99,0,1,2"),
                        QStringLiteral("全部,正在执行,执行成功,执行失败"));
    ui->cbbzt->SetValue(QStringLiteral("99"));

    // 8.
    LoadAccountSetGroups();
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
    BuildNavigationTree();
    // The navigation change handling of the selected node follows with the run list: until then
    // the window shows its tool bar and filter bar over an empty client area.
}

void TqmPXLMForm::FormDestroy()
{
    QString moduleName;
    QString section;
    if (GetFormModuleInfo(this, moduleName, section))
        WriteIniValue(IniFilename(), section, kSelectOptionKey, ui->N_SingleSelect->isChecked());
    FPopupList.reset();
}

void TqmPXLMForm::RebuildNavigation()
{
    BuildNavigationTree();
}

void TqmPXLMForm::BuildNavigationTree()
{
    ui->tvYwlb->setUpdatesEnabled(false);
    ui->tvYwlb->clear();
    ui->tvYwlb->setUpdatesEnabled(true);
}

void TqmPXLMForm::RefreshCurrentList()
{
    // No navigation node carries a list frame yet, so there is nothing to reload.
}

void TqmPXLMForm::cb_ztbhChange()
{
    RefreshCurrentList();
}

void TqmPXLMForm::ParamEdtChange()
{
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
}

void TqmPXLMForm::btnSelectClick()
{
    ui->pm1->popup(ui->btnSelect->mapToGlobal(ui->btnSelect->rect().bottomLeft()));
}

void TqmPXLMForm::ApplyFundsList(QString& ids)
{
    ui->cb_ztbh->SetSelectText(ids);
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
