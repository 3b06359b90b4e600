// The frame's find command: the dialog's scope items, the remembered text and scope, and the
// columns a search looks in; the search itself is TListFrameFinder's.
#include "baselistframe.h"
#include "listframefinder.h"
#include "qmfinddialog.h"

#include <QGuiApplication>
#include <vector>

namespace {

bool IsUnsearchedField(const QString& fieldName)
{
    return fieldName.compare(TBaseListFrame::SelectFieldName, Qt::CaseInsensitive) == 0 ||
           fieldName.compare(QLatin1String("L_XGBZ"), Qt::CaseInsensitive) == 0;
}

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
    QList<std::pair<QString, QString>> scopes;
    for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
        const TColumnEh* column = DBGridEh1->Column(i);
        if (column->Visible() && !IsUnsearchedField(column->FieldName()))
            scopes.append({QString::number(i), column->Title()->Caption()});
    }
    if (scopes.size() > 1)
        dialog->AddScope(QStringLiteral("All"), QStringLiteral("<全部>"));
    for (const auto& [value, caption] : std::as_const(scopes))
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
    bool isIndex = false;
    int columnIndex = scope.toInt(&isIndex);
    if (!isIndex)
        columnIndex = -1;

    std::vector<const TColumnEh*> columns;
    if (columnIndex < 0) {
        for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
            const TColumnEh* column = DBGridEh1->Column(i);
            if (column->Visible() && !IsUnsearchedField(column->FieldName()))
                columns.push_back(column);
        }
    } else if (const TColumnEh* column = DBGridEh1->Column(columnIndex)) {
        columns.push_back(column);
    }
    const TListFrameFinder finder(*ds, columns, text);
    if (!finder.HasColumns())
        return false;

    const TFindGuard guard(ds);
    const int found = finder.FindNext(ds->RecNo());
    if (found > 0)
        ds->SetRecNo(found);
    return found > 0;
}
