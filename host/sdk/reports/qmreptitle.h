#pragma once
// The title block of a printed or exported list: the title, then the lines that say what the
// list holds (the filters, as the list's owner gives them), then who made it and when. Print and
// export make the block once a pass, so that every page and every sheet of one pass says the
// same, and a preview printed later says what the preview showed.
#include "qmhost_global.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct QMHOST_EXPORT TRepTitleBlock
{
    QString Title;
    // The owner's lines, each bounded to kLineChars, then the stamp line (RepStampLine).
    QStringList Lines;

    // Characters of a line at most: far below what a workbook's cell holds, and a line that
    // still wraps onto a few printed lines only.
    static constexpr int kLineChars = 400;

    static TRepTitleBlock Make(const QString& title, const QStringList& lines, const QString& verb,
                               const QDateTime& at);
};

// `text` when it has at most `maxChars` characters; otherwise its first characters and "…", the
// whole no longer than `maxChars`, cut between two characters as the user sees them: never
// inside a surrogate pair (a rare ideograph, 4 bytes in UTF-8) or between a letter and its
// combining mark.
QMHOST_EXPORT QString RepBoundedText(const QString& text, int maxChars);

// Who made the list and when, for the title block: "打印人：张三　打印时间：2026-12-25 08:30:15"
// (verb 打印 or 导出). The user is CurrentUserName(), else the user's id; without a logged-in user
// the time alone.
QMHOST_EXPORT QString RepStampLine(const QString& verb, const QDateTime& at);
