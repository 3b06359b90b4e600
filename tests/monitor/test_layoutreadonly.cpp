// A window on a database that became read-only (a disk mounted read-only) is closed after the
// user changed its columns: the layout cannot be stored, and the window says so in Chinese with
// the file before it goes, instead of a line on standard error.
#include "demodata.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "serverstartup.h"
#include "smalldisk.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

const QString kSection = QStringLiteral("PXLM");

TEST(LayoutOnAReadOnlyDatabase, ClosingTheWindowSaysTheLayoutWasNotStoredAndWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    TSmallDisk disk(folder, "size=16m");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs (not allowed to mount): a read-only disk cannot be made";
    const QString db = folder + "/pxlm.sqlite";
    QString error;
    {
        auto seeded = serverstartup::Open(db, serverstartup::TOpenMode::Create, &error);
        ASSERT_TRUE(seeded) << error.toStdString();
        demodata::Seed(seeded->Db());
    }
    ASSERT_EQ(mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr),
              0);
    auto server = serverstartup::Open(db, serverstartup::TOpenMode::Existing, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->LogIn("1", error)) << error.toStdString();
    server->InstallAsProvider();
    SetCurrentUserID(int(server->UserId()));
    SetIniFilename(dir.filePath("desktop.ini"));

    TMsgBoxRecorder boxes;
    {
        std::unique_ptr<TqmPXLMForm> form;
        {
            const TFormModuleInfoScope scope(QStringLiteral("pxlm"), kSection);
            form = std::make_unique<TqmPXLMForm>();
        }
        RegisterFormModuleInfo(form.get(), QStringLiteral("pxlm"), kSection);
        form->resize(999, 549);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->resize(900, 560); // the user sizes the window
        form->close();
    }
    ASSERT_EQ(boxes.Count(), 1);
    const TMsgBoxRecorder::Call box = boxes.Calls().first();
    EXPECT_EQ(box.caption, "关闭窗口");
    EXPECT_TRUE(box.text.contains("没有保存")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("数据库文件 " + db + " 只能读、不能写"))
        << box.text.toStdString();

    TPxlmServer::RemoveProvider();
    SetCurrentUserID(0);
    SetIniFilename({});
    server.reset();
    mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr);
}

} // namespace
