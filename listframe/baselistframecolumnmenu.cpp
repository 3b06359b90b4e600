// Column visibility: the "显示" submenu of the grid's popup menu with one check item per column,
// and the menu path operation that finds or builds nested items by their captions.
#include "baselistframe.h"
#include "qmutils.h"

#include <QMenu>

namespace {

const QString kShowCaption = QStringLiteral("显示");

// A caption as it reads: accelerator marks dropped ("&&" stands for one "&").
QString PlainCaption(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
                out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

QAction* ChildByCaption(const QList<QAction*>& items, const QString& caption)
{
    const QString wanted = PlainCaption(caption);
    for (QAction* item : items)
        if (!item->isSeparator() &&
            PlainCaption(item->text()).compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

// The item before `item` in `menu`, none for the first.
QAction* ItemBefore(QMenu* menu, QAction* item)
{
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at > 0 ? items[at - 1] : nullptr;
}

bool IsSeparatorItem(const QAction* item)
{
    return item && (item->isSeparator() || item->text() == QLatin1String("-"));
}

} // namespace

QAction* TBaseListFrame::MenuPathItem(QMenu* menu, const QString& path, bool create,
                                      std::function<void(QAction* Sender)> onClick)
{
    const QString trimmed = path.trimmed();
    if (!menu || trimmed.isEmpty())
        return nullptr;
    const QStringList captions = StrToArray(trimmed, QStringLiteral("|"));
    QMenu* level = menu;
    QAction* item = nullptr;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (!level) {
            // The item found so far has no submenu yet: give it one, owned by the menu.
            if (!create)
                return nullptr;
            level = new QMenu(menu);
            item->setMenu(level);
        }
        item = ChildByCaption(level->actions(), captions[i]);
        if (!item) {
            if (!create)
                return nullptr;
            item = new QAction(captions[i], menu);
            level->addAction(item);
        }
        level = item->menu();
    }
    // One click handler per item: a new one replaces the old.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    if (onClick)
        QObject::connect(item, &QAction::triggered, item, [item, onClick] { onClick(item); });
    return item;
}

void TBaseListFrame::SetColVisibility(bool value)
{
    if (value == FColVisibility)
        return;
    FColVisibility = value;
    if (value) {
        if (PopupMenu1 && !FColPopupInstalled) {
            FOldOnPopup = PopupMenu1OnPopup;
            PopupMenu1OnPopup = [this](QObject* sender) { ColVisibilityPopup(sender); };
            FColPopupInstalled = true;
        }
        return;
    }
    if (FColPopupInstalled) {
        PopupMenu1OnPopup = FOldOnPopup;
        FOldOnPopup = nullptr;
        FColPopupInstalled = false;
    }
    if (QAction* show = ChildByCaption(PopupMenu1->actions(), kShowCaption)) {
        show->setVisible(false);
        QAction* before = ItemBefore(PopupMenu1, show);
        if (IsSeparatorItem(before))
            before->setVisible(false);
    }
}

void TBaseListFrame::ColVisibilityPopup(QObject* Sender)
{
    if (FOldOnPopup) {
        const auto old = FOldOnPopup;
        old(Sender);
    }
    if (!FColVisibility)
        return;
    // The submenu's items are found again each time: new columns get theirs, titles that changed
    // get new ones.
    QAction* show = ChildByCaption(PopupMenu1->actions(), kShowCaption);
    if (!show) {
        show = new QAction(kShowCaption, PopupMenu1);
        PopupMenu1->addAction(show);
    }
    show->setVisible(true);
    if (PopupMenu1->actions().indexOf(show) > 0) {
        QAction* before = ItemBefore(PopupMenu1, show);
        if (IsSeparatorItem(before)) {
            before->setVisible(true);
        } else {
            auto* separator = new QAction(PopupMenu1);
            separator->setSeparator(true);
            PopupMenu1->insertAction(show, separator);
        }
    }
    for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
        TColumnEh* column = DBGridEh1->Column(i);
        QAction* item =
            MenuPathItem(PopupMenu1, kShowCaption + QLatin1Char('|') + column->Title()->Caption(),
                         true, [this](QAction* sender) { ColumnItemClick(sender); });
        if (!item)
            continue;
        item->setCheckable(true);
        item->setData(i);
        item->setChecked(column->Visible());
    }
}

void TBaseListFrame::ColumnItemClick(QAction* Sender)
{
    if (!Sender || !Sender->data().isValid())
        return;
    bool ok = false;
    const int tag = Sender->data().toInt(&ok);
    if (!ok || tag < 0 || tag >= DBGridEh1->ColumnCount())
        return;
    // A checkable item has already flipped its check mark when it reports the click.
    const bool wasChecked = Sender->isCheckable() ? !Sender->isChecked() : Sender->isChecked();
    // The layout refuses to hide the last visible column; the check mark shows what it did.
    FColumnLayout->SetColumnVisible(tag, !wasChecked);
    Sender->setChecked(DBGridEh1->Column(tag)->Visible());
}
