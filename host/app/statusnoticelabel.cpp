#include "statusnoticelabel.h"

#include <QFontMetrics>

TStatusNoticeLabel::TStatusNoticeLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QLatin1String(kObjectName));
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hide();
}

void TStatusNoticeLabel::SetNotice(const QString& text)
{
    // One line: a reason from the database may carry line breaks.
    FText = text.simplified();
    setToolTip(FText);
    setVisible(!FText.isEmpty());
    Elide();
}

QSize TStatusNoticeLabel::sizeHint() const
{
    // Whatever the bar has left, never more: a long reason must not widen the window.
    return {0, QLabel::sizeHint().height()};
}

QSize TStatusNoticeLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TStatusNoticeLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TStatusNoticeLabel::Elide()
{
    const QString shown = fontMetrics().elidedText(FText, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
}
