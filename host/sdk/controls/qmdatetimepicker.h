#pragma once
// TqmfDateTimePicker: the host's date picker, date only, with a calendar drop-down and the host's
// short date format (yyyy-MM-dd, the same text for every locale so that dates read alike on
// every desktop).
#include "qmhost_global.h"

#include <QDate>
#include <QDateEdit>

class QMHOST_EXPORT TqmfDateTimePicker : public QDateEdit
{
    Q_OBJECT
public:
    static constexpr const char* ShortFormat = "yyyy-MM-dd";

    explicit TqmfDateTimePicker(QWidget* parent = nullptr);
    ~TqmfDateTimePicker() override;

    QDate GetDate() const { return date(); }
    // An invalid date is ignored (the picker keeps its date).
    void SetDate(const QDate& value);

signals:
    // The date changed, by the user or by code.
    void changed();
};
