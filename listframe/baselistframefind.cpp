// TBaseListFrame's find command: the dialog, the remembered text and scope, and the cursor; the
// scopes, the columns a scope names and the search itself are TListFrameFinder's.
#include "baselistframe.h"
#include "listframefinder.h"
#include "qmfinddialog.h"

#include <QGuiApplication>

namespace {

// Suspends the data set's controls and shows the wait cursor for one search, whatever way it
// ends.
class TFindGuard
{
public:
    explicit TFindGuard(TDataSet* ds) : FDataSet(ds)
    {
        FDataSet->DisableControls();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TFindGuard()
    {
        QGuiApplication::restoreOverrideCursor();
        if (FDataSet)
            FDataSet->EnableControls();
    }
    TFindGuard(const TFindGuard&) = delete;
    TFindGuard& operator=(const TFindGuard&) = delete;

private:
    QPointer<TDataSet> FDataSet;
};

} // namespace

void TBaseListFrame::acFindExecute()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || DBGridEh1->ColumnCount() == 0)
        return;
    auto dialog = std::make_unique<TqmFindDialog>(this);
    for (const auto& [value, caption] : TListFrameFinder::Scopes(*DBGridEh1))
        dialog->AddScope(value, caption);
    dialog->SetFindText(FFindText);
    dialog->SetScope(FFindScope);
    dialog->OnFind = [this](TqmFindDialog* sender) { FindDialogFind(sender); };
    FFindDialog = dialog.get();
    dialog->Execute();
}

void TBaseListFrame::acFindUpdate()
{
    TDataSet* ds = DataSet();
    acFind->setEnabled(ds && ds->Active() && !ds->IsEmpty() && HasExecuteHandler(acFind));
}

void TBaseListFrame::FindDialogFind(TqmFindDialog* Sender)
{
    if (!Sender)
        return;
    FFindScope = Sender->Scope();
    FFindText = Sender->FindText();
    if (FFindText.isEmpty()) {
        Sender->SetFindStatus(QString());
        return;
    }
    // The cursor stays where it was without a match; the dialog says so in its own space.
    const bool found = FindNextRecord(FFindText, FFindScope);
    Sender->SetFindStatus(found ? QString() : QStringLiteral("未找到"));
}

bool TBaseListFrame::FindNextRecord(const QString& text, const QString& scope)
{
    TDataSet* ds = DataSet();
    if (text.isEmpty() || !ds || !ds->Active() || ds->IsEmpty() || !ds->Recordset())
        return false;
    const TListFrameFinder finder(*ds, TListFrameFinder::ColumnsOfScope(*DBGridEh1, scope), text);
    if (!finder.HasColumns())
        return false;

    const TFindGuard guard(ds);
    const int found = finder.FindNext(ds->RecNo());
    if (found > 0)
        ds->SetRecNo(found);
    return found > 0;
}
