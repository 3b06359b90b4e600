#include "qmservicewaitdialog.h"

#include "qmservicewait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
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

void WaitWithDialog(const QString& service, const std::function<void()>& work,
                    TServiceCallProgress& progress, int showAfterMs)
{
    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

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
                         [&progress] { progress.Cancelled.store(true); });
        hold.Dialog = dialog.get();
        dialog->show();
        tick.start();
    });
    later.start(showAfterMs);
    if (!finished.load())
        loop.exec();
    // The loop ends early only when the application quits: the answer is not wanted any more.
    if (!finished.load())
        progress.Cancelled.store(true);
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
