#include "qmservicewaitdialog.h"

#include "qmservicewait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Holds back the user's input to every window but the progress dialog: the window under a call
// must not start another while its answer is still coming. Closing a window is not held back.
class TInputHold : public QObject
{
public:
    QPointer<QWidget> Dialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            const auto* widget = qobject_cast<QWidget*>(watched);
            const bool toDialog =
                Dialog && widget && (widget == Dialog || Dialog->isAncestorOf(widget));
            return !toDialog;
        }
        default:
            return false;
        }
    }
};

QString WaitText(const QString& service, qint64 bytes)
{
    return QStringLiteral("正在从服务器读取数据（%1）……\n已收到 %2 MB")
        .arg(service)
        .arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// How long the window's thread waits for a call without running its events: most calls end
// sooner, and then nothing of the window runs in the middle of the code that made the call.
constexpr auto kQuietWait = std::chrono::milliseconds(40);

void WaitWithDialog(const QString& service, const std::function<void()>& work,
                    TServiceCallProgress& progress, int showAfterMs)
{
    QEventLoop loop;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::thread worker([&] {
        work();
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        ended.notify_one();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, kQuietWait, [&] { return finished; })) {
            lock.unlock();
            worker.join();
            return;
        }
    }
    const auto isFinished = [&] {
        const std::lock_guard lock(mutex);
        return finished;
    };

    TInputHold hold;
    qApp->installEventFilter(&hold);
    std::unique_ptr<QProgressDialog> dialog;
    QTimer tick;
    tick.setInterval(200);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (dialog)
            dialog->setLabelText(WaitText(service, progress.Bytes.load()));
    });
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [&] {
        dialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
        dialog->setObjectName(QLatin1String(kServiceWaitDialogName));
        dialog->setWindowTitle(QStringLiteral("请稍候"));
        dialog->setWindowModality(Qt::NonModal);
        dialog->setRange(0, 0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setCancelButtonText(QStringLiteral("取消"));
        dialog->setLabelText(WaitText(service, progress.Bytes.load()));
        QObject::connect(dialog.get(), &QProgressDialog::canceled,
                         [&progress] { progress.Cancel(); });
        hold.Dialog = dialog.get();
        dialog->show();
        tick.start();
    });
    later.start(std::max(0, showAfterMs - int(kQuietWait.count())));
    if (!isFinished())
        loop.exec();
    // The loop ends early only when the application quits: the answer is not wanted any more.
    if (!isFinished())
        progress.Cancel();
    worker.join();
    qApp->removeEventFilter(&hold);
}

} // namespace

void InstallServiceWaitDialog(int showAfterMs)
{
    RegisterServiceWaiter([showAfterMs](const QString& service, const std::function<void()>& work,
                                        TServiceCallProgress& progress) {
        WaitWithDialog(service, work, progress, showAfterMs);
    });
}
