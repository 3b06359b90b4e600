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

#include <QWidget>
#include <memory>

namespace Ui {
class TqmPXLMForm;
}
class TPopupListObject;
class TRepExportExcel;
class TRepPrintAction;

class TqmPXLMForm : public QWidget, public IqmModuleForm
{
    Q_OBJECT
    Q_INTERFACES(IqmModuleForm)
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

    // Lifecycle handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();

    // Filter bar and selection option.
    void cb_ztbhChange();
    void ParamEdtChange();
    // `sender`: btnSelectOption (its face toggles), N_SingleSelect or N_MultiSelect.
    void N_SelectOptionClick(QObject* sender);
    void btnSelectClick();
    // The category popup list's callback: selects the given account sets in the combo.
    void ApplyFundsList(QString& ids);

    // Navigation tree (the leaves and the list frames behind them join with the run list).
    void BuildNavigationTree();

    // Message 1594: parameter 1 = 9999 selects the account set whose id is parameter 2.
    void HostMessage(const TqmHostMessageEvent& message);

protected:
    bool event(QEvent* event) override;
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
};
