/*
 * Builds a label's rich text from a list of parts and cuts it to the width the label has now.
 * SetParts and SetFixedToolTip store what they are given and call Relayout, which measures the
 * parts and writes the html and the tool tip; a resize or a font change runs it again. The parts
 * stay whole in FParts, so a label that grows shows again what a narrower one had dropped. The
 * size hints never look at the cut text, so cutting does not make the label ask for less.
 */
#include "elidedlinklabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>

namespace {

// Text, link and style go in by one arg call, so a text that itself holds %1 is not filled in a
// second time. A coloured link loses its underline; one without a colour keeps the default look of
// links.
QString PartHtml(const TElidedLinkLabel::TPart& part, const QString& text)
{
    const QString escaped = text.toHtmlEscaped();
    const QString style = part.Color.isEmpty() ? QString()
                                               : QStringLiteral("color:%1;").arg(part.Color);
    if (!part.Href.isEmpty() && style.isEmpty())
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(part.Href.toHtmlEscaped(), escaped);
    if (!part.Href.isEmpty())
        return QStringLiteral("<a href=\"%1\" style=\"%2text-decoration:none\">%3</a>")
            .arg(part.Href.toHtmlEscaped(), style, escaped);
    if (!style.isEmpty())
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, escaped);
    return escaped;
}

} // namespace

TElidedLinkLabel::TElidedLinkLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    // Any width it is given, none asked for.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TElidedLinkLabel::SetParts(const QList<TPart>& parts)
{
    FParts = parts;
    Relayout();
    updateGeometry();
    // Done before the test below, which asks isVisible: a notice that has just got something to
    // say must already count as shown.
    if (FNotice)
        setVisible(!FParts.isEmpty());
    // The row takes the new width now, not at its next posted layout: until then the text
    // would show cut to its old width.
    if (QWidget* row = parentWidget(); row && row->layout() && isVisible())
        row->layout()->activate();
}

void TElidedLinkLabel::SetNotice(bool notice)
{
    FNotice = notice;
    if (notice)
        setVisible(!FParts.isEmpty());
    updateGeometry();
}

void TElidedLinkLabel::SetPart(const QString& text, const QString& href, const QString& color)
{
    if (text.isEmpty())
        ClearParts();
    else
        SetParts({TPart{text, href, color, false}});
}

void TElidedLinkLabel::ClearParts()
{
    SetParts({});
}

QString TElidedLinkLabel::FullText() const
{
    QString text;
    for (const TPart& part : FParts)
        text += part.Text;
    return text;
}

void TElidedLinkLabel::SetFixedToolTip(const QString& tip)
{
    FFixedTip = tip;
    Relayout();
}

QSize TElidedLinkLabel::sizeHint() const
{
    if (FNotice)
        return minimumSizeHint();
    const QMargins m = contentsMargins();
    // The 4 spare pixels outweigh the 2 that Relayout takes off: a text 100 wide without margins
    // asks for 104 and finds room for 102, so at its hinted width it is not cut.
    const int width = fontMetrics().horizontalAdvance(FullText()) + m.left() + m.right() +
                      2 * margin() + 4;
    return {width, QLabel::minimumSizeHint().height()};
}

QSize TElidedLinkLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLinkLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Relayout();
}

void TElidedLinkLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Relayout();
}

void TElidedLinkLabel::Relayout()
{
    const QFontMetrics fm = fontMetrics();
    // Before the first layout the label has no width yet: the whole text, cut at the first
    // resize.
    const bool measured = testAttribute(Qt::WA_Resized) || isVisible();
    int room = contentsRect().width() - 2 * margin() - 2;
    // Kept parts are paid for first, wherever they stand. With room for 100, parts of 60 and 50
    // and a kept one of 30 leave 70: the first fits, the second is cut to 10, the kept one still
    // follows.
    for (const TPart& part : std::as_const(FParts))
        if (part.Kept)
            room -= fm.horizontalAdvance(part.Text);

    QString html;
    bool elided = false;
    for (const TPart& part : std::as_const(FParts)) {
        if (part.Kept || !measured) {
            html += PartHtml(part, part.Text);
            continue;
        }
        if (elided)
            continue; // the parts after a cut one go
        const int width = fm.horizontalAdvance(part.Text);
        if (width <= room) {
            room -= width;
            html += PartHtml(part, part.Text);
            continue;
        }
        elided = true;
        const QString cut = fm.elidedText(part.Text, Qt::ElideRight, std::max(room, 0));
        if (!cut.isEmpty())
            html += PartHtml(part, cut);
    }
    FElided = elided;
    // setText makes QLabel ask for a new layout, which can resize the label and lead back here;
    // leaving an unchanged html alone ends that round.
    if (html != text())
        setText(html);
    QString tip = elided ? FullText() : QString();
    if (!FFixedTip.isEmpty())
        tip = tip.isEmpty() ? FFixedTip : tip + u'\n' + FFixedTip;
    // Only a tip of its own is replaced: the one the form gave stays until then.
    if (tip != FShownTip) {
        FShownTip = tip;
        setToolTip(tip);
    }
}
