#pragma once
// The host's message box, with the flag values and answers of the Windows message box so that
// callers state their flags as numbers (16 stop, 48 warning, 64 information, 288/289 questions).
//
// Flags: bits 0-3 choose the buttons, bits 4-7 the icon, bits 8-11 the default button.
// The answer is the id of the pressed button.
//
// Tests and automation replace the dialog with a handler that sees text, caption and flags and
// returns the answer; TMsgBoxRecorder does that for the span of a test.
#include "qmhost_global.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace qmmb {
// Button sets (bits 0-3).
inline constexpr int kOk = 0x0;
inline constexpr int kOkCancel = 0x1;
inline constexpr int kAbortRetryIgnore = 0x2;
inline constexpr int kYesNoCancel = 0x3;
inline constexpr int kYesNo = 0x4;
inline constexpr int kRetryCancel = 0x5;
inline constexpr int kCancelTryContinue = 0x6;
// Not a Windows set: "继续" and "取消", for a question whether to go on with long work.
inline constexpr int kContinueCancel = 0x7;
// Icons (bits 4-7).
inline constexpr int kIconStop = 0x10;
inline constexpr int kIconQuestion = 0x20;
inline constexpr int kIconWarning = 0x30;
inline constexpr int kIconInformation = 0x40;
// Default button (bits 8-11): the first unless one of these is given.
inline constexpr int kDefButton2 = 0x100;
inline constexpr int kDefButton3 = 0x200;
inline constexpr int kDefButton4 = 0x300;
// Answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

// The answer ids of a button set in the order the buttons are shown.
QMHOST_EXPORT QList<int> ButtonIds(int flags);
// The answer of the default button (what Enter gives).
QMHOST_EXPORT int DefaultButtonId(int flags);
} // namespace qmmb

using TMsgBoxHandler = std::function<int(const QString& text, const QString& caption, int flags)>;

// Shows a modal message box (or asks the installed handler) and returns the pressed button's id.
// Without a QApplication (console use) the text goes to the error output and the default button
// is the answer.
QMHOST_EXPORT int qmMsgBox(const QString& text, const QString& caption, int flags = 0);

// Installs a handler in place of the dialog and returns the one installed before (empty: the
// dialog).
QMHOST_EXPORT TMsgBoxHandler SetMsgBoxHandler(TMsgBoxHandler handler);

// Records every message box while it lives and answers them: first from the queued answers, then
// with the default button of the flags. Restores the previous handler when it goes.
class TMsgBoxRecorder
{
public:
    struct Call
    {
        QString text;
        QString caption;
        int flags = 0;
    };

    TMsgBoxRecorder()
    {
        FPrevious =
            SetMsgBoxHandler([this](const QString& text, const QString& caption, int flags) {
                FCalls.append({text, caption, flags});
                if (!FAnswers.isEmpty())
                    return FAnswers.takeFirst();
                return qmmb::DefaultButtonId(flags);
            });
    }
    ~TMsgBoxRecorder() { SetMsgBoxHandler(std::move(FPrevious)); }
    TMsgBoxRecorder(const TMsgBoxRecorder&) = delete;
    TMsgBoxRecorder& operator=(const TMsgBoxRecorder&) = delete;

    // Queues the answer of the next message box.
    void Answer(int buttonId) { FAnswers.append(buttonId); }
    const QList<Call>& Calls() const { return FCalls; }
    int Count() const { return int(FCalls.size()); }
    void Clear() { FCalls.clear(); }

private:
    TMsgBoxHandler FPrevious;
    QList<Call> FCalls;
    QList<int> FAnswers;
};
