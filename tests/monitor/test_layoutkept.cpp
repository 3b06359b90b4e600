// The window's layout kept per user on the server: what one desktop (its own host ini file and
// its own connection) leaves is what the same user finds on another, and never what another
// user finds; what cannot be read as a layout opens the defaults. On SQLite, PostgreSQL and
// PostgreSQL behind PgBouncer.
#include "serverfixture.h"

#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "userdefaultstore.h"
#include "windowlayoutstore.h"
#include "windowplacement.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("PXLM");

class TLayoutKeptTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseDesktop(*FServer, QStringLiteral("desktop-a.ini"));
    }
    void TearDown() override
    {
        TPxlmServer::RemoveProvider();
        SetCurrentUserID(0);
        SetIniFilename({});
    }

    // The desktop in use: its connection (logged in as a user) and its host ini file.
    void UseDesktop(TPxlmServer& server, const QString& ini)
    {
        TPxlmServer::RemoveProvider();
        server.InstallAsProvider();
        SetCurrentUserID(int(server.UserId()));
        SetIniFilename(FDir.filePath(ini));
    }

    // The window as the host opens it: built with its module information, then shown at the
    // host's default size.
    std::unique_ptr<TqmPXLMForm> Open()
    {
        std::unique_ptr<TqmPXLMForm> form;
        {
            const TFormModuleInfoScope scope(QStringLiteral("pxlm"), kSection);
            form = std::make_unique<TqmPXLMForm>();
        }
        RegisterFormModuleInfo(form.get(), QStringLiteral("pxlm"), kSection);
        form->resize(999, 549);
        form->move(0, 0);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // What the store holds for the signed-in user, as the module reads it.
    QString StoredText() const
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultGet"),
                      UserDefaultGetParams(TWindowLayoutStore::ModuleCode, kSection));
        EXPECT_TRUE(a.Ok) << a.Message.toStdString();
        const QStringList v = a.Column(QStringLiteral("vc_value"));
        return v.isEmpty() ? QString() : v.first();
    }
    void Store(const QString& text)
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultSetPub"),
                      UserDefaultSetPubParams(TWindowLayoutStore::ModuleCode, kSection, text));
        ASSERT_TRUE(a.Ok) << a.Message.toStdString();
    }
};

TEST_P(TLayoutKeptTest, WindowPlaceAndSizeFollowTheUserToAnotherDesktopAndNotAnotherUser)
{
    {
        auto form = Open();
        form->resize(800, 640);
        form->move(0, 120);
    } // closed: stored

    // The same user on another desktop: another connection, another ini file.
    auto desktopB = Session(QStringLiteral("1"));
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    {
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(800, 640));
        EXPECT_EQ(form->pos(), QPoint(0, 120));
    }

    // Another user on that desktop gets the host's default place, not user 1's.
    auto other = Session(QStringLiteral("2"));
    UseDesktop(*other, QStringLiteral("desktop-b.ini"));
    EXPECT_TRUE(StoredText().isEmpty());
    {
        auto form = Open();
        EXPECT_NE(form->size(), QSize(800, 640));
        form->resize(820, 700);
    }
    // ... and what he leaves is his: user 1 still finds his own.
    UseDesktop(*desktopB, QStringLiteral("desktop-b.ini"));
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(800, 640));
}

TEST_P(TLayoutKeptTest, AWindowLeftUnchangedStoresNothingAndOneWithoutModuleInfoKeepsNoLayout)
{
    Store(QStringLiteral("{\"version\":1,\"window\":{\"x\":0,\"y\":30,\"width\":800,\"height\":"
                         "500},\"future\":{\"kept\":true}}"));
    const QString before = StoredText();
    {
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(800, 500));
    }
    EXPECT_EQ(StoredText(), before);

    // Drawn for an export (no module information): neither read nor stored.
    {
        TqmPXLMForm form;
        form.resize(999, 549);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.width(), 999);
        form.resize(810, 600);
    }
    EXPECT_EQ(StoredText(), before);
}

// What is stored but is not a layout this window can use opens the window as the host sized it
// and is replaced by the user's next layout.
TEST_P(TLayoutKeptTest, ADamagedOrForeignStoredLayoutOpensTheDefaults)
{
    const char* values[] = {
        "not json at all {",
        "[800, 600]",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":\"wide\",\"height\":600}}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":1e12,\"height\":600}}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":-800,\"height\":600}}",
        "{\"window\":[1,2,3]}",
        "{\"window\":{\"x\":0,\"y\":0,\"width\":800}}",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        Store(QString::fromUtf8(value));
        auto form = Open();
        EXPECT_EQ(form->size(), QSize(999, 549));
        form->resize(810, 610);
        form.reset();
        const QJsonObject stored = TWindowLayoutStore::FromText(StoredText());
        EXPECT_EQ(stored.value("window").toObject().value("width").toInt(), 810);
    }
}

PXLM_BOTH_BACKENDS(TLayoutKeptTest);

TEST(WindowPlacement, APlaceIsFittedToTheScreensOfTheDesktopItOpensOn)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(800, 400);
    struct TCase
    {
        const char* name;
        QRect stored;
        QRect fitted;
    } cases[] = {
        {"on the first screen", {100, 50, 1000, 600}, {100, 50, 1000, 600}},
        {"mostly on the second screen", {2000, 10, 1000, 600}, {2000, 10, 1000, 600}},
        {"across the edge: onto the screen holding most",
         {1500, 10, 1000, 600},
         {1920, 10, 1000, 600}},
        {"on a screen that is gone", {5000, 3000, 1000, 600}, {920, 440, 1000, 600}},
        {"above the top", {100, -500, 1000, 600}, {100, 0, 1000, 600}},
        {"larger than the screen", {0, 0, 2500, 1400}, {0, 0, 1920, 1040}},
        {"below the minimum", {10, 10, 300, 200}, {10, 10, 800, 400}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(windowplacement::Fit(c.stored, minimum, screens), c.fitted) << c.name;
}

} // namespace
