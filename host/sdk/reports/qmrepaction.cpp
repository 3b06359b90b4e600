/*
 * Holds the shared base of the print and export actions and the defaults a list source falls back
 * on. A trigger runs Execute(), which resolves the frame to an IRepSource and hands it to the
 * descendant's ExecuteOn(). A source that does not override RepReader() is read through an adapter
 * that turns its QVariants into typed cells. Dialogs and file opening first consult one
 * process-wide set of hooks, so replacing it affects every action at once.
 */
#include "qmrepaction.h"

#include "qmmsgbox.h"
#include "recordset.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDialog>
#include <QUrl>

namespace {
TRepDialogHooks& Hooks()
{
    static TRepDialogHooks hooks;
    return hooks;
}
} // namespace

IRepReader::~IRepReader() = default;

TRepTextStyle IRepReader::TextStyle(int) const
{
    return {};
}

int IRepReader::TextStyleAt(int, int)
{
    return -1;
}

namespace {
// Reads through RepCellValue and RepCellText, for sources without a reader of their own.
class TRepValueReader final : public IRepReader
{
public:
    // Keeps only a reference, so the source must outlive the reader.
    explicit TRepValueReader(const IRepSource& source) : FSource(source) {}
    void Cell(int row, int column, TRepCell& cell) override
    {
        const QVariant value = FSource.RepCellValue(row, column);
        // Callers reuse one cell for a whole pass, so Kind is reset first; an invalid date then
        // stays Null. Number, Time and Text may still hold an earlier cell's values, so Kind
        // decides which of them to read.
        cell.Kind = TRepCell::TKind::Null;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            cell.Kind = TRepCell::TKind::Number;
            cell.Number = value.toDouble();
            break;
        case QMetaType::QDate:
            if (value.toDate().isValid()) {
                cell.Kind = TRepCell::TKind::Date;
                cell.Time = value.toDate().toJulianDay();
            }
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            if (dt.isValid()) {
                cell.Kind = TRepCell::TKind::DateTime;
                cell.Time = RecordsetValues::DateTimeToMs(dt);
            }
            break;
        }
        case QMetaType::Bool:
            cell.Kind = TRepCell::TKind::Boolean;
            cell.Number = value.toBool() ? 1 : 0;
            break;
        default:
            // cell.Text is only a view, so the member keeps the characters alive after the return.
            // The next text cell replaces them.
            FText = FSource.RepCellText(row, column);
            cell.Kind = TRepCell::TKind::Text;
            cell.Text = FText;
            break;
        }
    }
    QString Text(int row, int column) override { return FSource.RepCellText(row, column); }

private:
    const IRepSource& FSource;
    QString FText;
};
} // namespace

IRepSource::~IRepSource() = default;

std::unique_ptr<IRepReader> IRepSource::RepReader() const
{
    return std::make_unique<TRepValueReader>(*this);
}

QColor IRepSource::RepCellFill(int, int) const
{
    return {};
}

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
    // For "Save|Save the list" the bar is at 4: left(4) gives "Save" and mid(5) gives "Save the
    // list".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    setToolTip(bar < 0 ? hint : hint.left(bar));
    setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

IRepSource* TRepExportAction::RepSource() const
{
    QWidget* frame = FSource.data();
    if (!frame)
        return nullptr;
    // qobject_cast finds the interface only when the frame's class lists it in Q_INTERFACES; the
    // dynamic_cast below covers frames that simply derive from it.
    if (auto* source = qobject_cast<IRepSource*>(frame))
        return source;
    return dynamic_cast<IRepSource*>(frame);
}

QStringList TRepExportAction::TitleLines() const
{
    return FTitleLines ? FTitleLines() : QStringList();
}

TRepTitleBlock TRepExportAction::TitleBlock(const QString& title, const QString& verb) const
{
    return TRepTitleBlock::Make(title, TitleLines(), verb, QDateTime::currentDateTime());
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
    // After the swap the parameter holds the previous hooks, so a caller can pass the result back
    // in later to restore them.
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

bool TRepExportAction::OpenFolderOf(const QString& path)
{
    // For "/a/b.xlsx" this passes "/a", so an installed OpenFile hook receives folders as well as
    // files.
    return OpenWrittenFile(QFileInfo(path).absolutePath());
}

bool TRepExportAction::OpenWrittenFile(const QString& path)
{
    if (Hooks().OpenFile)
        return Hooks().OpenFile(path);
    // fromLocalFile keeps a '#' or a Windows drive letter as part of the path, where parsing the
    // text as a URL would read a fragment or a scheme.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
