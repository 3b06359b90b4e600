#pragma once
// TStatusNoticeLabel: a notice in the main window's status bar (the database's reads moved to
// the main connection, and back). Its text is cut to the room the bar gives it with "…", never
// widening the window, and shown whole in its tool tip.
#include <QLabel>

class TStatusNoticeLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "lblHostNotice";

    explicit TStatusNoticeLabel(QWidget* parent = nullptr);

    void SetNotice(const QString& text);
    QString Notice() const { return FText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString FText;
};
