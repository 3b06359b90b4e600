#include "qmrepaction.h"

#include "qmmsgbox.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>

namespace {
TRepDialogHooks& Hooks()
{
    static TRepDialogHooks hooks;
    return hooks;
}
} // namespace

IRepSource::~IRepSource() = default;

int IRepSource::RepColumnWidth(int) const
{
    return 0;
}

Qt::Alignment IRepSource::RepColumnAlignment(int) const
{
    return Qt::AlignLeft | Qt::AlignVCenter;
}

TRepExportAction::TRepExportAction(QObject* owner) : QAction(owner)
{
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

TRepExportAction::~TRepExportAction() = default;

void TRepExportAction::SetHint(const QString& hint)
{
    FHint = hint;
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    setToolTip(bar < 0 ? hint : hint.left(bar));
    setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

IRepSource* TRepExportAction::RepSource() const
{
    QWidget* frame = FSource.data();
    if (!frame)
        return nullptr;
    if (auto* source = qobject_cast<IRepSource*>(frame))
        return source;
    return dynamic_cast<IRepSource*>(frame);
}

QString TRepExportAction::MessageCaption() const
{
    QString caption = text();
    caption.remove(QLatin1Char('&'));
    return caption.isEmpty() ? QStringLiteral("提示") : caption;
}

bool TRepExportAction::Execute()
{
    IRepSource* source = RepSource();
    if (!source) {
        qmMsgBox(QStringLiteral("没有可以输出的列表。"), MessageCaption(), qmmb::kIconWarning);
        return false;
    }
    return ExecuteOn(*source);
}

TRepDialogHooks TRepExportAction::SetDialogHooks(TRepDialogHooks hooks)
{
    std::swap(Hooks(), hooks);
    return hooks;
}

const TRepDialogHooks& TRepExportAction::DialogHooks()
{
    return Hooks();
}

int TRepExportAction::RunDialog(QDialog& dialog)
{
    if (Hooks().RunDialog)
        return Hooks().RunDialog(dialog);
    return dialog.exec();
}

void TRepExportAction::OpenWrittenFile(const QString& path)
{
    if (Hooks().OpenFile) {
        Hooks().OpenFile(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
