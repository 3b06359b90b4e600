/*
 * Makes Chinese the default locale on each call, then tries to load Qt's translations once per
 * application object, keeping the outcome in a property on it.
 */
#include "qmtranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool qmUseChineseForQt()
{
    QCoreApplication* app = QCoreApplication::instance();
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    if (!app)
        return false;
    // Once per application: the host and the module it loads may both ask.
    static const char* const kInstalled = "pxlmQtChinese";
    // A stored false counts too: after a failed load, later calls return false without trying
    // again.
    if (app->property(kInstalled).isValid())
        return app->property(kInstalled).toBool();
    // The application owns the translator, which must outlive this call.
    auto* translator = new QTranslator(app);
    const bool loaded = translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    app->setProperty(kInstalled, loaded);
    return loaded;
}
