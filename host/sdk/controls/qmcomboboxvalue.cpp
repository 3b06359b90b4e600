/*
 * Each item shows a caption and carries its value under a separate data role. Texts given to
 * SetItems are split into lists first, and lookups by value go through IndexOfValue and ValueAt.
 * Filling and adding block signals, so neither raises changed().
 */
#include "qmcomboboxvalue.h"

namespace {
constexpr int kValueRole = Qt::UserRole + 1;

QStringList SplitList(const QString& text)
{
    // Splitting an empty text would give one empty entry, and so a blank item.
    if (text.trimmed().isEmpty())
        return {};
    // Empty parts are kept so that values and captions stay in step: with captions "A,,C" the
    // second item shows its value.
    QStringList parts = text.split(QLatin1Char(','));
    for (QString& part : parts)
        part = part.trimmed();
    return parts;
}
} // namespace

TqmComboBoxValue::TqmComboBoxValue(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(16);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit changed(); });
}

TqmComboBoxValue::~TqmComboBoxValue() = default;

void TqmComboBoxValue::SetItems(const QString& values, const QString& captions)
{
    SetItems(SplitList(values), SplitList(captions));
}

void TqmComboBoxValue::SetItems(const QStringList& values, const QStringList& captions)
{
    const QSignalBlocker block(this); // refilling is no selection change
    clear();
    for (int i = 0; i < values.size(); ++i) {
        const QString value = values[i].trimmed();
        const QString caption = i < captions.size() ? captions[i].trimmed() : QString();
        addItem(caption.isEmpty() ? value : caption);
        setItemData(count() - 1, value, kValueRole);
    }
    setCurrentIndex(-1);
}

void TqmComboBoxValue::AddItemValue(const QString& value, const QString& caption)
{
    const QSignalBlocker block(this);
    const int previous = currentIndex();
    addItem(caption.isEmpty() ? value : caption);
    setItemData(count() - 1, value, kValueRole);
    setCurrentIndex(previous); // adding to an empty combo would select the new item otherwise
}

void TqmComboBoxValue::ClearItems()
{
    const bool hadSelection = currentIndex() >= 0;
    {
        // The blocker must end with this scope, or it would swallow the changed() below.
        const QSignalBlocker block(this);
        clear();
    }
    if (hadSelection)
        emit changed();
}

QString TqmComboBoxValue::ValueAt(int index) const
{
    return index >= 0 && index < count() ? itemData(index, kValueRole).toString() : QString();
}

int TqmComboBoxValue::IndexOfValue(const QString& value) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemData(i, kValueRole).toString() == value)
            return i;
    }
    return -1;
}

bool TqmComboBoxValue::SetValue(const QString& value)
{
    const int index = IndexOfValue(value.trimmed());
    // Without a match the index is -1, which clears the selection; changed() follows only if the
    // index differs from the current one.
    setCurrentIndex(index);
    return index >= 0;
}

QString TqmComboBoxValue::GetValue() const
{
    return ValueAt(currentIndex());
}
