#pragma once
// TElidedLinkLabel: a status-bar label of plain parts, some of them links, that cuts its text to
// the room it is given with "…" instead of asking for more. A QLabel's rich text asks for its
// whole width as its minimum, so that one long failure text could widen the window past the
// screen; this one asks for nothing and shows the whole text in its tool tip.
#include <QLabel>
#include <QList>

class TElidedLinkLabel : public QLabel
{
    Q_OBJECT
public:
    struct TPart
    {
        QString Text;       // shown as it stands (escaped)
        QString Href;       // a link when not empty
        QString Color;      // a CSS colour, when not empty
        bool Kept = false;  // never cut: room is made for it first (a count, a link "打开文件夹")
    };

    explicit TElidedLinkLabel(QWidget* parent = nullptr);

    void SetParts(const QList<TPart>& parts);
    // One plain or linked part.
    void SetPart(const QString& text, const QString& href = {}, const QString& color = {});
    void ClearParts();
    // The parts' texts joined, uncut.
    QString FullText() const;
    // Whether the text shown now is cut.
    bool IsElided() const { return FElided; }
    // A notice: hidden while it says nothing, and asking for no width of its own, so that it
    // takes what the labels beside it leave (shared by the layout's stretch factors).
    void SetNotice(bool notice);
    // A tool tip of its own, under the whole text when that is cut.
    void SetFixedToolTip(const QString& tip);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Relayout();

    QList<TPart> FParts;
    QString FFixedTip;
    QString FShownTip;
    bool FElided = false;
    bool FNotice = false;
};
