/*
 * Turns a window layout into compact JSON text and back, and reads and writes that text as one
 * stored value under the module code and the object's key. Load runs the stored text through
 * FromText, and Save sends what ToText made. ListEntry and ListColumns convert one list's part of
 * the layout and never touch the store.
 */
#include "windowlayoutstore.h"

#include "listframecolumnlayout.h"
#include "userdefaultstore.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString kColumnsItem = QStringLiteral("columns");
const QString kPixelsPerInchItem = QStringLiteral("ppi");
} // namespace

QString TWindowLayoutStore::ToText(const QJsonObject& layout)
{
    return QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact));
}

QJsonObject TWindowLayoutStore::FromText(const QString& text, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parse.error != QJsonParseError::NoError
                         ? QStringLiteral("保存的窗口布局无法读取（%1，位置 %2）")
                               .arg(parse.errorString())
                               .arg(parse.offset)
                         : QStringLiteral("保存的窗口布局不是一个布局");
        return {};
    }
    return doc.object();
}

TWindowLayoutStore::TRead TWindowLayoutStore::Load() const
{
    TRead read;
    // Written without a chunk id, the value is one row; rows beside it are not ours.
    const TSettingRead value = ReadStoredValue(ModuleCode, FKey, TStoredRows::First);
    read.Ok = value.Ok;
    read.Message = value.Message;
    // An empty value means nothing was stored. It is not parsed, since empty text would come back
    // as a parse error. Unreadable text leaves Ok true and only fills Message.
    if (value.Ok && !value.Value.isEmpty())
        read.Layout = FromText(value.Value, &read.Message);
    return read;
}

bool TWindowLayoutStore::Save(const QJsonObject& layout, QString& message) const
{
    const TStoreAnswer answer =
        StoreCall(QStringLiteral("UserDefaultSetPub"),
                  UserDefaultSetPubParams(ModuleCode, FKey, ToText(layout)));
    message = answer.Message;
    return answer.Ok;
}

QJsonObject TWindowLayoutStore::ListEntry(const TColumnLayoutState& columns, int pixelsPerInch)
{
    QJsonObject entry;
    entry.insert(kColumnsItem, columns.ToText());
    entry.insert(kPixelsPerInchItem, pixelsPerInch);
    return entry;
}

bool TWindowLayoutStore::ListColumns(const QJsonValue& entry, int pixelsPerInch,
                                     TColumnLayoutState& columns)
{
    const QJsonObject o = entry.toObject();
    const QJsonValue text = o.value(kColumnsItem);
    // Read into a local, so a refused entry leaves the caller's columns untouched.
    TColumnLayoutState read;
    if (!text.isString() || !TColumnLayoutState::FromText(text.toString(), read))
        return false;
    // Widths measured on a screen of another density are scaled to this one's.
    const double stored = o.value(kPixelsPerInchItem).toDouble(96);
    const double from = stored >= 24 && stored <= 1200 ? stored : 96;
    const double to = pixelsPerInch > 0 ? pixelsPerInch : 96;
    const double widest = double(kMaxColumnWidth) * to / 96;
    for (TColumnLayoutEntry& column : read.Columns) {
        // A width of 120 stored at 96 and read for 144 becomes 120 * 144 / 96 = 180, with 6000 as
        // the widest accepted. The fraction is cut off, and 0 marks a width to leave out.
        const double width = column.Width * to / from;
        column.Width = width >= 1 && width <= widest ? int(width) : 0;
    }
    columns = std::move(read);
    return true;
}
