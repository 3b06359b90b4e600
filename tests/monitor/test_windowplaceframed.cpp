// The window's place under a window manager that frames it: pxlm-host run as the built program on
// an X server of its own (Xvfb) with openbox, opened, closed and opened again, is seen on the
// screen where it was closed, frame and client alike, and an unchanged opening leaves the stored
// layout as it was. Skipped where Xvfb or openbox is not installed.
#include "xwindowlook.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// What the X server shows of one window: its client area and the frame around it, both in
// screen coordinates.
struct TSeen
{
    QRect Client, Frame;
    bool operator==(const TSeen& o) const { return Client == o.Client && Frame == o.Frame; }
};

std::ostream& operator<<(std::ostream& os, const QRect& r)
{
    return os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
std::ostream& operator<<(std::ostream& os, const TSeen& s)
{
    return os << "client " << s.Client << ", frame " << s.Frame;
}

// The test's X server, looked at from outside as a user's eye would, with what the user does to
// a window through its frame.
class TXLook : public TXWindowLook
{
public:
    explicit TXLook(const QString& display) : TXWindowLook(display.toStdString())
    {
        if (!Ok())
            return;
        FWmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
        FState = Atom("_NET_WM_STATE");
        FMaxVert = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
        FMaxHorz = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // A window manager has taken the screen.
    bool ManagerRunning() { return !Property(Root(), FWmCheck, XCB_ATOM_WINDOW).empty(); }

    // The client area in screen coordinates and the frame's rectangle (the window's ancestor
    // right under the root).
    TSeen Seen(xcb_window_t w)
    {
        TSeen seen;
        auto* g = xcb_get_geometry_reply(Conn(), xcb_get_geometry(Conn(), w), nullptr);
        auto* t = xcb_translate_coordinates_reply(
            Conn(), xcb_translate_coordinates(Conn(), w, Root(), 0, 0), nullptr);
        if (g && t)
            seen.Client = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        xcb_window_t top = w;
        for (;;) {
            auto* tree = xcb_query_tree_reply(Conn(), xcb_query_tree(Conn(), top), nullptr);
            const xcb_window_t parent = tree ? tree->parent : Root();
            std::free(tree);
            if (parent == Root() || parent == XCB_WINDOW_NONE)
                break;
            top = parent;
        }
        if (auto* f = xcb_get_geometry_reply(Conn(), xcb_get_geometry(Conn(), top), nullptr)) {
            seen.Frame = QRect(f->x, f->y, f->width + 2 * f->border_width,
                               f->height + 2 * f->border_width);
            std::free(f);
        }
        return seen;
    }

    // What the user does by dragging the title bar: the window manager is asked to move it.
    void MoveClientTo(xcb_window_t w, int x, int y)
    {
        const uint32_t values[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(Conn(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(Conn());
    }

    // What the title bar's maximize button asks of the window manager.
    void Maximize(xcb_window_t w, bool on)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = FState;
        e.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        e.data.data32[1] = FMaxVert;
        e.data.data32[2] = FMaxHorz;
        e.data.data32[3] = 1; // from an application
        xcb_send_event(Conn(), 0, Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(Conn());
    }

private:
    xcb_atom_t FWmCheck = 0, FState = 0, FMaxVert = 0, FMaxHorz = 0;
};

template <class F> bool WaitFor(F done, std::chrono::milliseconds limit)
{
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return done();
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

class TWindowPlaceFramedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty())
            GTEST_SKIP() << "Xvfb or openbox is not installed (packages xvfb, openbox)";
        FHost = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pxlm-host"));
        ASSERT_TRUE(QFileInfo::exists(FHost)) << FHost.toStdString();
        ASSERT_TRUE(FDir.isValid());
        for (const char* sub : {"config", "data", "runtime"})
            ASSERT_TRUE(QDir(FDir.path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(FDir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);

        // A display number the server picks free and tells on its output.
        FXvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(FXvfb.waitForStarted(5000));
        while (!FXvfb.canReadLine() && FXvfb.waitForReadyRead(10000)) {
        }
        ASSERT_TRUE(FXvfb.canReadLine()) << "Xvfb told no display";
        FDisplay = QLatin1Char(':') + QString::fromLatin1(FXvfb.readLine()).trimmed();

        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert(QStringLiteral("DISPLAY"), FDisplay);
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
        FEnv.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("data")));
        FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.filePath(QStringLiteral("runtime")));
        FLook = std::make_unique<TXLook>(FDisplay);
        ASSERT_TRUE(FLook->Ok()) << "cannot connect to " << FDisplay.toStdString();

        FOpenbox.setProcessEnvironment(FEnv);
        FOpenbox.start(openbox, {});
        ASSERT_TRUE(FOpenbox.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return FLook->ManagerRunning(); }, std::chrono::seconds(10)))
            << "openbox did not take the screen";

        FDb = FDir.filePath(QStringLiteral("pxlm.sqlite"));
        QProcess seed;
        seed.start(FHost, {QStringLiteral("--db"), FDb, QStringLiteral("seed")});
        ASSERT_TRUE(seed.waitForFinished(60000) && seed.exitCode() == 0)
            << seed.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        FLook.reset();
        Stop(FOpenbox);
        Stop(FXvfb);
    }

    // The host's window shown and framed, once its place has stopped changing.
    struct TOpened
    {
        std::unique_ptr<QProcess> Host;
        xcb_window_t Window = 0;
        TSeen Seen;
    };
    TOpened Open()
    {
        TOpened o;
        o.Host = std::make_unique<QProcess>();
        o.Host->setProcessEnvironment(FEnv);
        o.Host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        o.Host->start(FHost, {QStringLiteral("--db"), FDb});
        EXPECT_TRUE(o.Host->waitForStarted(5000));
        const pid_t pid = pid_t(o.Host->processId());
        EXPECT_TRUE(WaitFor([&] { return (o.Window = FLook->Find(pid)) != 0; },
                            std::chrono::seconds(30)))
            << "no window";
        if (o.Window)
            o.Seen = Settled(o.Window);
        return o;
    }
    // Framed, and the same place for half a second (25 looks in a row): a slow host (the
    // sanitizer build on a busy machine) may still be taking the state it asked for at its show
    // after a shorter quiet spell, and would take it over the user's next step.
    TSeen Settled(xcb_window_t w)
    {
        constexpr int kQuietLooks = 25;
        TSeen last = FLook->Seen(w);
        int same = 0;
        WaitFor(
            [&] {
                const TSeen now = FLook->Seen(w);
                same = (now == last && now.Frame != now.Client) ? same + 1 : 0;
                last = now;
                return same >= kQuietLooks;
            },
            std::chrono::seconds(15));
        EXPECT_GE(same, kQuietLooks) << "the window's place did not settle: " << last;
        return last;
    }
    // The user drags the window's client to (x, y); true once it is there.
    bool MoveClientTo(xcb_window_t w, int x, int y)
    {
        FLook->MoveClientTo(w, x, y);
        return WaitFor([&] { return FLook->Seen(w).Client.topLeft() == QPoint(x, y); },
                       std::chrono::seconds(5));
    }
    // Maximizes or restores the window; true once its frame spans the screen, or no longer does.
    bool Maximize(xcb_window_t w, bool on)
    {
        FLook->Maximize(w, on);
        return WaitFor([&] { return (FLook->Seen(w).Frame.width() == 1280) == on; },
                       std::chrono::seconds(5));
    }
    // Opened and closed untouched: frame and client where they were, and the layout not written.
    void ExpectUnchangedOpenings(const TSeen& expected, const QString& stored, int from, int to)
    {
        for (int opening = from; opening <= to; ++opening) {
            TOpened again = Open();
            ASSERT_TRUE(again.Window);
            EXPECT_EQ(again.Seen, expected) << "opening " << opening;
            Close(again);
            EXPECT_EQ(StoredLayout().toStdString(), stored.toStdString()) << "opening " << opening;
        }
    }
    void Close(TOpened& o)
    {
        FLook->Close(o.Window);
        EXPECT_TRUE(o.Host->waitForFinished(20000)) << "the host did not end after the close";
        EXPECT_EQ(o.Host->exitCode(), 0);
        Stop(*o.Host);
    }

    // The layout as the server keeps it for the user.
    QString StoredLayout()
    {
        const QString name = QUuid::createUuid().toString();
        QString text;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(FDb);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral(
                "SELECT vc_value FROM user_defaults WHERE vc_module = 'ckyw_1.layout' "
                "ORDER BY l_user, vc_key, l_chunk")));
            while (q.next())
                text += q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return text;
    }

    // A layout stored as an earlier version of the window kept it.
    void Store(const QString& text)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(FDb);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO user_defaults (l_user, vc_module, vc_key, l_chunk, vc_value) "
                "SELECT l_id, 'ckyw_1.layout', 'PXLM', 1, ? FROM users WHERE vc_code = '1'"));
            q.addBindValue(text);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            ASSERT_EQ(q.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir FDir;
    QString FHost, FDisplay, FDb;
    QProcessEnvironment FEnv;
    QProcess FXvfb, FOpenbox;
    std::unique_ptr<TXLook> FLook;
};

TEST_F(TWindowPlaceFramedTest, AWindowOpensWhereItWasClosedAndAnUnchangedOpeningStoresNothing)
{
    // The user moves the window and closes it.
    TSeen moved;
    {
        TOpened first = Open();
        ASSERT_TRUE(first.Window);
        ASSERT_TRUE(MoveClientTo(first.Window, 101, 170));
        moved = Settled(first.Window);
        Close(first);
    }
    const QString stored = StoredLayout();
    ASSERT_FALSE(stored.isEmpty()) << "nothing stored at the close";
    // What is kept is the frame's corner and the client's size.
    const QJsonObject window =
        QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("window")).toObject();
    EXPECT_EQ(QPoint(window.value(QStringLiteral("x")).toInt(), window.value(QStringLiteral("y")).toInt()),
              moved.Frame.topLeft());
    EXPECT_EQ(QSize(window.value(QStringLiteral("width")).toInt(),
                    window.value(QStringLiteral("height")).toInt()),
              moved.Client.size());

    // Opened and closed untouched, again and again: frame and client where they were, and the
    // layout is not written again.
    ExpectUnchangedOpenings(moved, stored, 2, 4);
}

} // namespace

TEST_F(TWindowPlaceFramedTest, APlaceKeptWithoutTheFrameEdgesOpensOnScreenAndThenStaysPut)
{
    // As layouts were kept before the frame's edges were: the frame's corner and the client size.
    Store(QStringLiteral(
        R"({"version":1,"window":{"x":200,"y":160,"width":900,"height":500,"maximized":false}})"));
    TSeen first;
    {
        TOpened o = Open();
        ASSERT_TRUE(o.Window);
        first = o.Seen;
        // The client takes the stored corner (the frame's edges were not known), wholly on the
        // screen with its title bar.
        EXPECT_EQ(first.Client, QRect(200, 160, 900, 500)) << first;
        EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(first.Frame)) << first;
        Close(o);
    }
    // The frame's edges are stored at a close once the host has heard of its frame. A host
    // starved of the processor may be closed before that: it then stores nothing (the window is
    // where it was) and learns them at a later opening, still in the same place.
    QString stored = StoredLayout();
    int opening = 2;
    for (; opening <= 4 && !stored.contains(QStringLiteral("frameLeft")); ++opening) {
        TOpened o = Open();
        ASSERT_TRUE(o.Window);
        EXPECT_EQ(o.Seen, first) << "opening " << opening;
        Close(o);
        stored = StoredLayout();
    }
    ASSERT_TRUE(stored.contains(QStringLiteral("frameLeft"))) << "the frame's edges never stored";
    ExpectUnchangedOpenings(first, stored, opening, opening + 1);
}

TEST_F(TWindowPlaceFramedTest, AMaximizedWindowOpensMaximizedAndGoesBackToItsNormalPlace)
{
    TSeen normal;
    {
        TOpened o = Open();
        ASSERT_TRUE(o.Window);
        ASSERT_TRUE(MoveClientTo(o.Window, 150, 200));
        normal = Settled(o.Window);
        ASSERT_TRUE(Maximize(o.Window, true));
        Settled(o.Window);
        Close(o);
    }
    for (int opening = 2; opening <= 3; ++opening) {
        TOpened again = Open();
        ASSERT_TRUE(again.Window);
        EXPECT_EQ(again.Seen.Frame.width(), 1280) << "opening " << opening << ": " << again.Seen;
        ASSERT_TRUE(Maximize(again.Window, false));
        EXPECT_EQ(Settled(again.Window), normal) << "opening " << opening;
        ASSERT_TRUE(Maximize(again.Window, true));
        Settled(again.Window);
        Close(again);
    }
}
