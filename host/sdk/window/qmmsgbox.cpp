/*
 * Shows a modal message box for Windows-style flag numbers and gives back the id of the pressed
 * button. qmMsgBox hands the call to the installed handler when there is one; otherwise showDialog
 * decodes the flags through ButtonIds, DefaultButtonId and icon, builds the box and maps the
 * clicked button back to its id. The handler is one shared slot, so installing one redirects every
 * later call of qmMsgBox.
 */
#include "qmmsgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {
// The static is built on first use, so a handler can be installed even while other static objects
// are still being initialised.
TMsgBoxHandler& handler()
{
    static TMsgBoxHandler h;
    return h;
}

// Try Again and Continue have no case here, as Qt has no such standard buttons; NoButton makes
// showDialog add them as custom buttons.
QMessageBox::StandardButton standardButton(int id)
{
    switch (id) {
    case qmmb::kIdOk:
        return QMessageBox::Ok;
    case qmmb::kIdCancel:
        return QMessageBox::Cancel;
    case qmmb::kIdAbort:
        return QMessageBox::Abort;
    case qmmb::kIdRetry:
        return QMessageBox::Retry;
    case qmmb::kIdIgnore:
        return QMessageBox::Ignore;
    case qmmb::kIdYes:
        return QMessageBox::Yes;
    case qmmb::kIdNo:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

QString buttonText(int id)
{
    switch (id) {
    case qmmb::kIdOk:
        return QStringLiteral("确定");
    case qmmb::kIdCancel:
        return QStringLiteral("取消");
    case qmmb::kIdAbort:
        return QStringLiteral("中止");
    case qmmb::kIdRetry:
        return QStringLiteral("重试");
    case qmmb::kIdIgnore:
        return QStringLiteral("忽略");
    case qmmb::kIdYes:
        return QStringLiteral("是");
    case qmmb::kIdNo:
        return QStringLiteral("否");
    case qmmb::kIdTryAgain:
        return QStringLiteral("重试");
    case qmmb::kIdContinue:
        return QStringLiteral("继续");
    default:
        return QString();
    }
}

QMessageBox::Icon icon(int flags)
{
    switch (flags & 0xF0) {
    case qmmb::kIconStop:
        return QMessageBox::Critical;
    case qmmb::kIconQuestion:
        return QMessageBox::Question;
    case qmmb::kIconWarning:
        return QMessageBox::Warning;
    case qmmb::kIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showDialog(const QString& text, const QString& caption, int flags)
{
    const QList<int> ids = qmmb::ButtonIds(flags);
    const int defaultId = qmmb::DefaultButtonId(flags);
    // The cast gives null both for no application and for a plain QCoreApplication; widgets can
    // exist in neither case.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        return defaultId;
    }
    QMessageBox box(icon(flags), caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Keeps each button with its id, because a custom button has no standard value that could be
    // turned back into an answer.
    QList<std::pair<QAbstractButton*, int>> buttons;
    QAbstractButton* escape = nullptr;
    for (int id : ids) {
        QAbstractButton* b = nullptr;
        const QMessageBox::StandardButton sb = standardButton(id);
        if (sb != QMessageBox::NoButton)
            b = box.addButton(sb);
        else
            b = box.addButton(buttonText(id), QMessageBox::ActionRole);
        // Standard buttons are relabelled too, so their texts do not depend on Qt's translations
        // being loaded.
        b->setText(buttonText(id));
        buttons.append({b, id});
        if (id == defaultId)
            box.setDefaultButton(qobject_cast<QPushButton*>(b));
        // Escape answers as Windows does: Cancel when there is one, OK when it is alone.
        if (id == qmmb::kIdCancel || (ids.size() == 1 && id == qmmb::kIdOk))
            escape = b;
    }
    // Without Cancel or a lone OK, as with Yes and No, the choice is left to QMessageBox's own
    // detection.
    if (escape)
        box.setEscapeButton(escape);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& [b, id] : buttons) {
        if (b == clicked)
            return id;
    }
    // Reached only when the clicked button is none of those added above.
    return escape ? qmmb::kIdCancel : defaultId;
}
} // namespace

namespace qmmb {
// The order matters to DefaultButtonId, which indexes into this list. Unknown sets give OK alone,
// so the list is never empty.
QList<int> ButtonIds(int flags)
{
    switch (flags & 0xF) {
    case kOkCancel:
        return {kIdOk, kIdCancel};
    case kAbortRetryIgnore:
        return {kIdAbort, kIdRetry, kIdIgnore};
    case kYesNoCancel:
        return {kIdYes, kIdNo, kIdCancel};
    case kYesNo:
        return {kIdYes, kIdNo};
    case kRetryCancel:
        return {kIdRetry, kIdCancel};
    case kCancelTryContinue:
        return {kIdCancel, kIdTryAgain, kIdContinue};
    case kContinueCancel:
        return {kIdContinue, kIdCancel};
    default:
        return {kIdOk};
    }
}

int DefaultButtonId(int flags)
{
    const QList<int> ids = ButtonIds(flags);
    // For 289 (0x121) the set is OK and Cancel and the index is 1, so Cancel is the default.
    const int index = (flags >> 8) & 0xF;
    // A default beyond the set (288: a question with OK alone) falls back to the first button.
    return index < ids.size() ? ids[index] : ids.first();
}
} // namespace qmmb

int qmMsgBox(const QString& text, const QString& caption, int flags)
{
    if (handler())
        return handler()(text, caption, flags);
    return showDialog(text, caption, flags);
}

TMsgBoxHandler SetMsgBoxHandler(TMsgBoxHandler h)
{
    // The old handler must be moved out before the slot is overwritten, or the caller could not
    // restore it.
    TMsgBoxHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}
