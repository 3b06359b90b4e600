/*
 * Builds the text above a printed or exported list. Make passes each of the owner's lines through
 * RepBoundedText and lets RepStampLine add the last one; the title goes in uncut. The user is read
 * from the session state at the moment of the call, while the time is the caller's.
 */
#include "qmreptitle.h"

#include "qmservice.h"

#include <QTextBoundaryFinder>

QString RepBoundedText(const QString& text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    static const QString kEllipsis = QStringLiteral("…");
    // Counted in UTF-16 units, as size() is. One is kept for the ellipsis: with maxChars 40 a
    // longer name keeps at most 39 of its own.
    const qsizetype room = std::max<qsizetype>(0, maxChars - kEllipsis.size());
    // The last boundary between two user-visible characters at or before `room`.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(room);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    const qsizetype cut = std::max<qsizetype>(0, finder.position());
    return text.left(cut) + kEllipsis;
}

QString RepStampLine(const QString& verb, const QDateTime& at)
{
    const QString time =
        QStringLiteral("%1时间：%2").arg(verb, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QString user = CurrentUserName().trimmed();
    if (user.isEmpty() && CurrentUserID() != 0)
        user = QString::number(CurrentUserID());
    if (user.isEmpty())
        return time;
    return QStringLiteral("%1人：%2　%3").arg(verb, RepBoundedText(user, 40), time);
}

TRepTitleBlock TRepTitleBlock::Make(const QString& title, const QStringList& lines,
                                    const QString& verb, const QDateTime& at)
{
    TRepTitleBlock block;
    block.Title = title;
    for (const QString& line : lines)
        block.Lines << RepBoundedText(line, kLineChars);
    block.Lines << RepStampLine(verb, at);
    return block;
}
