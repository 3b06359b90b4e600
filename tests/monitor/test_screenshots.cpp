// The pictures of the window in README.md and docs/user-guide.md are made here, on the demo data
// seeded for a fixed day and a fixed clock, at a fixed size and in WenQuanYi Micro Hei, so that
// they come out the same on every run. Each is written into the build tree; the test fails when
// the picture committed under docs/images no longer matches what the window shows. To refresh
// them: scripts/refresh-screenshots.sh (or PXLM_UPDATE_SCREENSHOTS=1 when running this test).
#include "demodata.h"
#include "pxlmserver.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmini.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmpxlmframe.h"
#include "qmservice.h"
#include "qmtranslations.h"
#include "ywlbnode.h"

#include "baselistframe.h"
#include "dataset.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QDate kToday(2026, 12, 22);
const QDateTime kNow(kToday, QTime(15, 30));
const QSize kWindowSize(1180, 640);

// A pixel counts as changed when a channel moved by more than this: the shades of glyph edges
// that another FreeType build antialiases a little differently pass; a changed text, digit,
// column or colour does not (a digit changed in the status bar moves some twenty pixels).
constexpr int kChannelTolerance = 64;
constexpr qint64 kChangedPixels = 4;

qint64 ChangedPixels(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            changed += std::abs(qRed(p[col]) - qRed(q[col])) > kChannelTolerance ||
                       std::abs(qGreen(p[col]) - qGreen(q[col])) > kChannelTolerance ||
                       std::abs(qBlue(p[col]) - qBlue(q[col])) > kChannelTolerance;
    }
    return changed;
}

class TScreenshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
        qmUseChineseForQt();
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("pxlm-host.ini")));
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("pxlm.sqlite")));
        TDemoOptions demo;
        demo.Today = kToday;
        demo.Now = kNow;
        demodata::Seed(FServer->Db(), demo);
        QString message;
        ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
        SetCurrentUserID(1);
        SetCurrentUserName(FServer->UserName());
        FServer->InstallAsProvider();
        RegisterServiceTransactions(FServer->Transactions());
        SetMsgBoxHandler([this](const QString& text, const QString&, int flags) {
            FBoxes << text;
            return qmmb::DefaultButtonId(flags);
        });
        FForm = std::make_unique<TqmPXLMForm>();
        FForm->resize(kWindowSize);
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        Child<TqmfDateTimePicker>("dtpBegin")->SetDate(kToday.addDays(-6));
        Child<TqmfDateTimePicker>("dtpEnd")->SetDate(kToday);
        // The chief accountant's funds, as his default selection has them and a few more.
        Child<TqmComboBook>("cb_ztbh")->SetSelectText(QStringLiteral("1,4,7,10,11,12,14,17,18"));
    }

    void TearDown() override
    {
        FForm.reset();
        SetMsgBoxHandler({});
        RegisterServiceTransactions({});
        RegisterServiceProvider({});
        SetCurrentUserID(0);
        SetIniFilename({});
        SetHostExeIniFilename({});
    }

    template <typename T> T* Child(const char* name) const
    {
        T* child = FForm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // The window as it is now, saved into the build tree and compared with docs/images/NAME.
    void Compare(const QString& name)
    {
        QApplication::processEvents();
        const QImage shot = FForm->grab().toImage();
        ASSERT_EQ(shot.size(), kWindowSize);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(PXLM_SCREENSHOT_DIR)));
        const QString built = QStringLiteral(PXLM_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(shot.save(built)) << built.toStdString();
        const QString committed = QStringLiteral(PXLM_SOURCE_DIR "/docs/images/") + name;
        if (qEnvironmentVariableIntValue("PXLM_UPDATE_SCREENSHOTS") == 1) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(committed).absolutePath()));
            QFile::remove(committed);
            ASSERT_TRUE(shot.save(committed)) << committed.toStdString();
            return;
        }
        const QImage before(committed);
        const QString refresh =
            QStringLiteral("; the window's picture is now %1 - if that is how it should look, "
                           "refresh docs/images with scripts/refresh-screenshots.sh")
                .arg(built);
        ASSERT_FALSE(before.isNull())
            << committed.toStdString() << " is missing" << refresh.toStdString();
        ASSERT_EQ(before.size(), shot.size()) << committed.toStdString() << refresh.toStdString();
        const qint64 changed = ChangedPixels(before, shot);
        EXPECT_LE(changed, kChangedPixels) << changed << " pixels of " << committed.toStdString()
                                           << " changed" << refresh.toStdString();
        EXPECT_TRUE(FBoxes.isEmpty()) << FBoxes.join(u'\n').toStdString();
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FServer;
    std::unique_ptr<TqmPXLMForm> FForm;
    QStringList FBoxes;
};

TEST_F(TScreenshots, RunListOfTheLastWeekMatchesTheGuidesPicture)
{
    auto* frame = qobject_cast<TqmPXLMFrame*>(FForm->CurrentFrame());
    ASSERT_NE(frame, nullptr);
    // A running run's duration runs on with the clock: the picture's clock stands still.
    frame->SetClock(kNow);
    frame->RefreshList();
    TDataSet* runs = frame->DBGridEh1->DataSet();
    ASSERT_GT(runs->RecordCount(), 20);
    // The latest first, as a user looking at the day's work sorts them.
    ASSERT_TRUE(runs->SetSort(QStringLiteral("d_jszxrq DESC")));
    runs->SetRecNo(1);
    Compare(QStringLiteral("window.png"));
}

TEST_F(TScreenshots, OverviewOfThreeWeeksMatchesTheGuidesPicture)
{
    Child<TqmfDateTimePicker>("dtpBegin")->SetDate(kToday.addDays(-20));
    Child<QTreeWidget>("tvYwlb")->setCurrentItem(FForm->OverviewLeaf());
    ASSERT_NE(FForm->CurrentFrame(), nullptr);
    Compare(QStringLiteral("overview.png"));
}

} // namespace
