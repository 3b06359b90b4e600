// The writing process of the layout kill trials:
//   monitor_layoutwriter TARGET FIRSTGEN
// TARGET is an SQLite file or a PostgreSQL connection string (it holds "="), reached as over a
// network (kLinkMs more each call). As user 1 it opens
// the monitor window again and again, gives it the layout of generation after generation
// (LayoutWidth, LayoutHeight) and closes it, which stores the layout. It prints "ready" once the
// first layout is stored, "saving" before each window stores its layout (as its close does, or
// 恢复默认列) and "saved MICROSECONDS" after, and goes on until it is killed.
#include "layoutgeneration.h"
#include "pxlmserver.h"
#include "qmmoduleinfo.h"
#include "qmpxlmform.h"
#include "qmservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: monitor_layoutwriter TARGET FIRSTGEN\n", stderr);
        return 2;
    }
    const QString target = args[1];
    auto server =
        target.contains(u'=') ? TPxlmServer::OpenPostgres(target) : TPxlmServer::OpenSqlite(target);
    QString message;
    if (!server->LogIn(QStringLiteral("1"), message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    // The server as a desktop across a network reaches it: every call takes a few milliseconds
    // more, so that a save made of more than one call would leave a gap a kill can land in.
    RegisterServiceStreamProvider([&server](const QString& service, const QString& params,
                                            TAnswerSink& sink, QString& message) {
        const int rc = server->Call(service, params, sink, message);
        QThread::msleep(layoutgeneration::kLinkMs);
        return rc;
    });
    RegisterServiceTransactions(server->Transactions());
    SetCurrentUserID(int(server->UserId()));
    for (int gen = args[2].toInt();; ++gen) {
        {
            std::unique_ptr<TqmPXLMForm> form;
            {
                const TFormModuleInfoScope scope(QStringLiteral("pxlm"),
                                                 layoutgeneration::kSection);
                form = std::make_unique<TqmPXLMForm>();
            }
            RegisterFormModuleInfo(form.get(), QStringLiteral("pxlm"), layoutgeneration::kSection);
            form->setAttribute(Qt::WA_DontShowOnScreen);
            form->show();
            TBaseListFrame* list = form->CurrentFrame();
            if (!list) {
                std::fputs("no run list\n", stderr);
                return 1;
            }
            for (int i = 0; i < list->DBGridEh1->ColumnCount(); ++i)
                list->DBGridEh1->Column(i)->SetWidth(layoutgeneration::Width(gen, i));
            form->resize(800, layoutgeneration::Height(gen));
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            QElapsedTimer took;
            took.start();
            if (!form->SaveLayout(message)) {
                std::fprintf(stderr, "layout %d not stored: %s\n", gen, qPrintable(message));
                return 1;
            }
            std::printf("saved %lld\n", took.nsecsElapsed() / 1000);
            if (gen == args[2].toInt())
                std::fputs("ready\n", stdout);
            std::fflush(stdout);
        } // the window goes, with nothing left to store
    }
}
