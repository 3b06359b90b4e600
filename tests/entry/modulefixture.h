#pragma once
// The module as the host meets it: loaded by name, its export called inside the module info
// scope of the window's section, over a real server on a temporary SQLite file. The services can
// be made to fail and the run list's parameter strings are recorded.
#include "demodata.h"
#include "pxlmentry.h"
#include "pxlmserver.h"
#include "qmini.h"
#include "qmlibrary.h"
#include "qmmoduleinfo.h"
#include "qmservice.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class ModuleTest : public ::testing::Test
{
protected:
    static inline const QString kSection = QStringLiteral("PXLM");

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("host-exe.ini")));
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("pxlm.sqlite")));
        TDemoOptions demo;
        demo.RunCount = 200;
        demodata::Seed(FServer->Db(), demo);
        // The window opens on a stored default selection; these tests start from none chosen.
        FServer->Db().ExecScript("DELETE FROM user_defaults WHERE vc_key = 'DefaultFund'");
        QString message;
        ASSERT_TRUE(FServer->LogIn(QString(), message)) << message.toStdString();
        SetCurrentUserID(int(FServer->UserId()));
        SetCurrentUserName(FServer->UserName());
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            if (service == QLatin1String("PXLM_list"))
                FRunListParams << params;
            if (service == FFailingService) {
                message = FFailMessage;
                return -1;
            }
            return FServer->Call(service, params, result, message);
        });
        FEntry = reinterpret_cast<TControlParamPXLM>(
            GetLibProcAddress(QString::fromLatin1(kPXLMLibrary), kControlParamPXLM));
        ASSERT_NE(FEntry, nullptr) << "libPXLM not found beside the test program";
    }

    void TearDown() override
    {
        // The provider captures this fixture, so it has to go before the server and the recorded
        // list are destroyed.
        RegisterServiceProvider({});
        SetCurrentUserID(0);
        SetCurrentUserName(QString());
        SetIniFilename(QString());
        SetHostExeIniFilename(QString());
    }

    std::unique_ptr<QWidget> OpenWindow(qint32* result = nullptr)
    {
        // The scope must be alive while the entry runs and ends with this function, so the window
        // is then registered under the same library and section.
        TFormModuleInfoScope scope(QString::fromLatin1(kPXLMLibrary), kSection);
        std::unique_ptr<QWidget> w(FEntry(u"", 0, result));
        if (w)
            RegisterFormModuleInfo(w.get(), QString::fromLatin1(kPXLMLibrary), kSection);
        return w;
    }

    template <typename T> static T* Child(QWidget* w, const char* name)
    {
        // Searches the whole tree below w. A missing child fails the test but does not stop it, so
        // the caller still gets null.
        T* child = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FServer;
    TControlParamPXLM FEntry = nullptr;
    QString FFailingService;
    QString FFailMessage;
    QStringList FRunListParams;
};
