#pragma once
// TqmComboBoxValue: a drop-down list of captions, each with a value of its own (codes such as
// "99" for "全部"). Values and captions are filled as two comma-separated texts in step; the
// combo is read and set by value.
#include "qmhost_global.h"

#include <QComboBox>
#include <QStringList>

class QMHOST_EXPORT TqmComboBoxValue : public QComboBox
{
    Q_OBJECT
public:
    explicit TqmComboBoxValue(QWidget* parent = nullptr);
    ~TqmComboBoxValue() override;

    // Replaces the items: values[i] goes with captions[i]. A value without a caption shows the
    // value itself; captions without a value are dropped. Blanks around entries are dropped. No
    // item is selected afterwards.
    void SetItems(const QString& values, const QString& captions);
    void SetItems(const QStringList& values, const QStringList& captions);
    void AddItemValue(const QString& value, const QString& caption);
    void ClearItems();

    int Count() const { return count(); }
    QString ValueAt(int index) const;
    QString CaptionAt(int index) const { return itemText(index); }
    int IndexOfValue(const QString& value) const;

    // Selects the first item with this value; false (and nothing selected) when there is none.
    bool SetValue(const QString& value);
    // The value of the selected item; empty when nothing is selected.
    QString GetValue() const;

signals:
    // The selected item changed, by the user or by code.
    void changed();
};
