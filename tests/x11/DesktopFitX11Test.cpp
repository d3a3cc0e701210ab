// The windows on a laptop's screen (1366 x 768, 1280 x 720) under a real window manager
// (openbox, xfwm4, icewm, fvwm with large frames, fvwm with its default styles, which frame the
// frameless HUD too: CTest runs the file once for each, see
// tests/CMakeLists.txt) with a 48 px panel that reserves a strip of the screen, as a desktop
// has: the application's windows, title bar and all, lie inside the work area on every first
// start, with the HUD shown at launch and with all three windows open; the status popover keeps
// out of the panel whichever way the tray anchors it; and the HUD leaves the dashboard and the
// recovery window uncovered. A panel that comes late has the shown windows and an open popup
// fitted into what it leaves at once, and hidden ones when they are next shown. Frames are read from outside, on a connection of the test's own: the
// frame window the manager made (the client's ancestor below the root) and the extents it
// reports (_NET_FRAME_EXTENTS).
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "support/WindowManager.h"

#include "core/UserDefaults.h"
#include "ui/WindowFit.h"
#include "ui/WindowReturn.h"
#include "ui/shell/DesktopHUDController.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>
#include <optional>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}
std::string text(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()).toStdString(); }
std::string text(QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString(); }
std::string text(const QMargins& m)
{
    return QStringLiteral("left %1 top %2 right %3 bottom %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()).toStdString();
}

// A connection of the test's own to its display.
struct X {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    X()
    {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        root = it.data ? it.data->root : 0;
    }
    ~X() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return r ? r->atom : 0;
    }

    QList<uint32_t> numbers(xcb_window_t window, const char* property) const
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr),
            &std::free);
        QList<uint32_t> values;
        if (!r || r->format != 32) return values;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i) values << v[i];
        return values;
    }

    QString title(xcb_window_t window) const
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr),
            &std::free);
        if (!r) return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                 xcb_get_property_value_length(r.get()));
    }

    // The window's inside, in root coordinates.
    QRect geometry(xcb_window_t window) const
    {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
        Reply<xcb_translate_coordinates_reply_t> t(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
        if (!g || !t) return {};
        return QRect(t->dst_x, t->dst_y, g->width, g->height);
    }

    // The window manager's frame around `window`: its ancestor just below the root, in root
    // coordinates, border included.
    QRect outerFrame(xcb_window_t window) const
    {
        xcb_window_t top = window;
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
            if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
            top = tree->parent;
        }
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
        if (!g) return {};
        return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    }

    bool isViewable(xcb_window_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QRect workArea() const
    {
        const QList<uint32_t> v = numbers(root, "_NET_WORKAREA");
        return v.size() >= 4 ? QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3])) : QRect();
    }
};

// A panel along the top or the bottom of the screen: a dock window that reserves its strip, as a
// desktop's panel does.
struct Panel {
    const X& x;
    xcb_window_t window = 0;
    QRect rect;

    Panel(const X& display, bool top, int height = 48) : x(display)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
        const int width = screen->width_in_pixels;
        rect = QRect(0, top ? 0 : screen->height_in_pixels - height, width, height);
        window = xcb_generate_id(x.c);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, x.root, int16_t(rect.x()), int16_t(rect.y()), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const uint32_t dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each side's strip.
        uint32_t strut[12] = {};
        if (top) {
            strut[2] = uint32_t(height);
            strut[9] = uint32_t(width - 1);
        } else {
            strut[3] = uint32_t(height);
            strut[11] = uint32_t(width - 1);
        }
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                            strut);
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
        xcb_map_window(x.c, window);
        xcb_flush(x.c);
    }
    void remap() const
    {
        xcb_unmap_window(x.c, window);
        xcb_map_window(x.c, window);
        xcb_flush(x.c);
    }
    ~Panel()
    {
        xcb_destroy_window(x.c, window);
        xcb_flush(x.c);
    }
};

// A window of the application as the window manager frames it.
struct Framed {
    xcb_window_t id = 0;
    QString title;
    QRect inside;
    QMargins extents;
    QRect outer;          // the manager's frame window
    bool framed = false;  // the window manager has reported its frame and shows the window
    QList<QRect> places;  // where its frame has been since it showed, in order
    QRect frame() const { return inside.marginsAdded(extents); }
    QRect titleBar() const { return QRect(frame().topLeft(), QSize(frame().width(), extents.top())); }
};

QList<Framed> windowsOf(const X& x, qint64 pid)
{
    QList<Framed> found;
    for (uint32_t id : x.numbers(x.root, "_NET_CLIENT_LIST")) {
        const QList<uint32_t> owner = x.numbers(id, "_NET_WM_PID");
        if (owner.isEmpty() || qint64(owner[0]) != pid) continue;
        Framed w;
        w.id = id;
        w.title = x.title(id);
        w.inside = x.geometry(id);
        w.outer = x.outerFrame(id);
        const QList<uint32_t> e = x.numbers(id, "_NET_FRAME_EXTENTS");
        if (e.size() == 4 && x.isViewable(id)) {
            w.extents = QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
            w.framed = true;
        }
        found << w;
    }
    return found;
}

// The window manager and a panel along the top, with the work area the window manager derives.
struct Desktop {
    X x;
    WindowManager manager;
    std::unique_ptr<Panel> panel;
    QRect workArea;

    // For a failure's message: the manager and the work area it derived.
    std::string what() const
    {
        return manager.name().toStdString() + " and the panel: work area " + text(x.workArea());
    }

    // The manager is running once it names its check window.
    bool managerRunning()
    {
        return !xcb_connection_has_error(x.c) &&
               QTest::qWaitFor([this] { return !x.numbers(x.root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 20000);
    }

    // With no panel yet, the whole screen is the work area, for Qt too (a fresh server; a manager
    // started after another may leave the last one's work area on the root).
    bool wholeScreenFree() const
    {
        return QTest::qWaitFor([this] { return QGuiApplication::primaryScreen()->availableGeometry() == screen(); }, 10000);
    }

    QRect screen() const
    {
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
        return QRect(0, 0, root->width_in_pixels, root->height_in_pixels);
    }

    // Maps the panel and waits until the manager and Qt (on this process's connection) have the
    // work area it leaves.
    bool addPanel(bool panelOnTop = true)
    {
        // The screen is the root's size (icewm sets no work area before a panel reserves a strip).
        panel = std::make_unique<Panel>(x, panelOnTop);
        const QRect expected = panelOnTop ? screen().adjusted(0, panel->rect.height(), 0, 0)
                                          : screen().adjusted(0, 0, 0, -panel->rect.height());
        // A panel mapped while the window manager was still starting may have been missed: it is
        // mapped again until the window manager has taken its strip.
        bool taken = false;
        for (int tries = 0; tries < 10 && !taken; ++tries) {
            taken = QTest::qWaitFor([&] { return x.workArea() == expected; }, 1000);
            if (!taken) panel->remap();
        }
        if (!taken) return false;
        workArea = expected;
        // Qt takes the work area from the same property.
        return QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == expected; }, 10000);
    }

    bool ready(bool panelOnTop = true) { return managerRunning() && addPanel(panelOnTop); }
};

const QString hudTitle = QStringLiteral("Veltranmoor HUD");

// The application started as a user starts it, on this display, in a home of its own.
struct Application {
    QTemporaryDir home;
    QProcess process;
    QByteArray output;

    explicit Application(const QJsonObject& settings = {}, const QString& state = {})
    {
        if (!settings.isEmpty()) writeAppSettings(home.path(), QJsonDocument(settings).toJson());
        QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
        if (!state.isEmpty()) env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), state);
        // Generous: on a loaded machine the start itself can take seconds.
        startApp(process, env);
    }
    ~Application()
    {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000)) process.kill();
        process.waitForFinished(5000);
    }

    // The application's windows once one whose title starts with each of `titles` is shown and
    // framed, and nothing has moved or resized for a while (a late correction would show), with
    // the places each frame has been at on the way.
    QList<Framed> settledWindows(const X& x, const QStringList& titles, const QRect& workArea = {})
    {
        QList<Framed> last;
        QHash<xcb_window_t, QList<QRect>> places;
        QDeadlineTimer deadline(90000), still(1500), stuck(30000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            output += process.readAll();
            QList<Framed> now = windowsOf(x, process.processId());
            for (Framed& w : now) {
                QList<QRect>& seen = places[w.id];
                if (w.framed && (seen.isEmpty() || seen.last() != w.frame())) seen << w.frame();
                w.places = seen;
            }
            bool all = true;
            for (const QString& t : titles) {
                bool shown = false;
                for (const Framed& w : now) shown = shown || (w.title.startsWith(t) && w.framed);
                all = all && shown;
            }
            bool same = now.size() == last.size();
            for (qsizetype i = 0; same && i < now.size(); ++i)
                same = now[i].frame() == last[i].frame() && now[i].outer == last[i].outer && now[i].title == last[i].title;
            // A busy machine can hold the application still for longer than the quiet spell: with a
            // work area given, a window outside it is settled only once it has stayed there for
            // 30 s (and then fails the test).
            bool inside = true;
            for (const Framed& w : now)
                if (workArea.isValid() && !w.title.startsWith(hudTitle) && w.framed)
                    inside = inside && workArea.contains(w.frame());
            if (!all || !same) {
                still.setRemainingTime(1500);
                stuck.setRemainingTime(30000);
            } else if (inside ? still.hasExpired() : stuck.hasExpired()) {
                return now;
            }
            last = now;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(50);
        }
        output += process.readAll();
        // What there was, for the failure's message: how the process stands, and its windows.
        if (process.state() == QProcess::NotRunning)
            output += QStringLiteral("\n[the application ended: %1 %2; %3]")
                          .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code") : QStringLiteral("crashed, code"))
                          .arg(process.exitCode())
                          .arg(process.errorString())
                          .toUtf8();
        else
            output += QStringLiteral("\n[the application still %1 after 90 s]")
                          .arg(process.state() == QProcess::Starting ? QStringLiteral("starting") : QStringLiteral("running"))
                          .toUtf8();
        for (const Framed& w : last)
            output += "\nwindow \"" + w.title.toUtf8() + "\" " + QByteArray(text(w.frame()).c_str()) +
                      (w.framed ? "" : " (no frame reported)");
        return {};
    }
};

const QString dashboardTitle = QStringLiteral("Dashboard \u2014 Veltranmoor AI");
const QString settingsTitle = QStringLiteral("Settings \u2014 Veltranmoor AI");
const QString recoveryTitle = QStringLiteral("Work Guard \u2014 Recovery");

// A decorated window of the application as the X server has it: its title bar, the frame its
// manager reports and the manager's frame window, each wholly inside the work area.
void expectInside(const Desktop& desktop, const Framed& w)
{
    const std::string title = w.title.toStdString() + " under " + desktop.manager.name().toStdString();
    EXPECT_GT(w.extents.top(), 0) << title << ": no title bar reported";
    EXPECT_TRUE(desktop.workArea.contains(w.titleBar()))
        << title << ": title bar " << text(w.titleBar()) << " outside " << text(desktop.workArea);
    EXPECT_TRUE(desktop.workArea.contains(w.frame()))
        << title << ": frame " << text(w.frame()) << " (" << text(w.extents) << ") outside " << text(desktop.workArea);
    EXPECT_TRUE(desktop.workArea.contains(w.outer))
        << title << ": frame window " << text(w.outer) << " outside " << text(desktop.workArea);
}

// A window its manager put inside the work area at once stays there: nothing moves it.
void expectLeftWhereItsManagerPutIt(const Desktop& desktop, const Framed& w)
{
    QStringList at;
    for (const QRect& p : w.places) at << QString::fromStdString(text(p));
    if (!w.places.isEmpty() && desktop.workArea.contains(w.places.first()))
        EXPECT_EQ(w.places.size(), 1) << w.title.toStdString() << " moved from where its manager put it: "
                                      << at.join(QStringLiteral(" -> ")).toStdString();
}

// A window of this process once its manager shows it framed and has stopped moving it, with the
// places its frame has been at on the way.
std::optional<Framed> settled(const X& x, const QWidget& window)
{
    std::optional<Framed> last;
    QList<QRect> places;
    QDeadlineTimer deadline(60000), still(800);
    while (!deadline.hasExpired()) {
        std::optional<Framed> now;
        for (const Framed& w : windowsOf(x, QCoreApplication::applicationPid()))
            if (w.id == xcb_window_t(window.winId()) && w.framed) now = w;
        if (now) {
            if (places.isEmpty() || places.last() != now->frame()) places << now->frame();
            now->places = places;
        }
        if (!now || !last || now->frame() != last->frame()) still.setRemainingTime(800);
        else if (still.hasExpired()) return now;
        last = now;
        QTest::qWait(50);
    }
    return std::nullopt;
}

// What a user's drag through the window manager (or a pager) asks of it: the frame of `window`
// moved to `corner`.
void userMoves(const X& x, xcb_window_t window, QPoint corner)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("_NET_MOVERESIZE_WINDOW");
    // North-west gravity, x and y given, asked by a user's direct action.
    message.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
    message.data.data32[1] = uint32_t(corner.x());
    message.data.data32[2] = uint32_t(corner.y());
    xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(x.c);
}

// Where a frame at the top-right corner of `before` (the screen) goes to keep its distances from
// that corner in `after` (what a panel leaves).
QPoint atCornerOf(const QRect& after, const QRect& before, const QRect& frame)
{
    return {after.right() - (before.right() - frame.right()) - frame.width() + 1, after.top() + frame.top() - before.top()};
}

std::string listed(const QList<Framed>& windows)
{
    std::string all;
    for (const Framed& w : windows) all += "\n  \"" + w.title.toStdString() + "\" " + text(w.frame());
    return all;
}

// How many first starts a run makes: as many as the desktop says, else ten.
int firstStarts()
{
    const int n = desktopField(2, QString()).toInt();
    return n > 0 ? n : 10;
}

}  // namespace

TEST(DesktopFit, FirstStartsPutEveryWindowWithItsTitleBarInsideTheWorkArea)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.what();
    for (int start = 1; start <= firstStarts(); ++start) {
        SCOPED_TRACE(start);
        Application app;
        const QList<Framed> windows = app.settledWindows(desktop.x, {dashboardTitle}, desktop.workArea);
        ASSERT_FALSE(windows.isEmpty()) << "no framed dashboard\n" << app.output.toStdString();
        for (const Framed& w : windows) {
            expectInside(desktop, w);
            expectLeftWhereItsManagerPutIt(desktop, w);
        }
    }
}

// With the HUD shown at launch, and with the dashboard, the settings and the recovery windows open
// at once (with the HUD and without), every decorated window and its title bar lie inside the work
// area, and the HUD too.
TEST(DesktopFit, EveryWindowAndTheHUDShareTheWorkArea)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.what();
    const QJsonObject consented{{QStringLiteral("telemetryConsentDecided"), true}};
    QJsonObject hudAtLaunch = consented;
    hudAtLaunch.insert(QStringLiteral("tavrilon.hud.showOnLaunch"), true);
    const struct {
        const char* what;
        QJsonObject settings;
        QString state;
        QStringList titles;
    } cases[] = {
        {"the HUD at launch", hudAtLaunch, {}, {hudTitle, dashboardTitle}},
        {"the three windows", consented, QStringLiteral("windows"), {dashboardTitle, settingsTitle, recoveryTitle}},
        {"the three windows and the HUD", hudAtLaunch, QStringLiteral("windows"),
         {hudTitle, dashboardTitle, settingsTitle, recoveryTitle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Application app(c.settings, c.state);
        const QList<Framed> windows = app.settledWindows(desktop.x, c.titles, desktop.workArea);
        ASSERT_FALSE(windows.isEmpty()) << app.output.toStdString();
        for (const Framed& w : windows) {
            if (w.title.startsWith(hudTitle)) {
                EXPECT_TRUE(desktop.workArea.contains(w.frame())) << "HUD " << text(w.frame());
                continue;
            }
            expectInside(desktop, w);
            expectLeftWhereItsManagerPutIt(desktop, w);
        }
    }
}

TEST(DesktopFit, HUDLeavesTheDashboardAndTheRecoveryWindowUncovered)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.what();
    Application app(QJsonObject{{QStringLiteral("telemetryConsentDecided"), true},
                                {QStringLiteral("tavrilon.hud.showOnLaunch"), true}},
                    QStringLiteral("recovery"));
    const QList<Framed> windows = app.settledWindows(desktop.x, {hudTitle, dashboardTitle}, desktop.workArea);
    ASSERT_FALSE(windows.isEmpty()) << app.output.toStdString();
    std::optional<Framed> hud;
    for (const Framed& w : windows)
        if (w.title.startsWith(hudTitle)) hud = w;
    ASSERT_TRUE(hud);
    EXPECT_TRUE(desktop.workArea.contains(hud->frame())) << "HUD " << text(hud->frame());
    QStringList others;
    for (const Framed& w : windows) {
        if (w.title.startsWith(hudTitle)) continue;
        others << w.title;
        EXPECT_TRUE(desktop.workArea.contains(w.frame())) << w.title.toStdString() << " " << text(w.frame());
        EXPECT_FALSE(w.frame().intersects(hud->frame()))
            << w.title.toStdString() << " " << text(w.frame()) << " under the HUD " << text(hud->frame());
    }
    EXPECT_EQ(others.size(), 2) << "the dashboard and the recovery window: " << others.join(QStringLiteral(", ")).toStdString();
}

// The HUD shown over an open window, remembered right over its title bar: moved off the title
// bar; beside a small window; along a large one's right edge, below its title bar; never outside
// the work area.
TEST(DesktopFit, HUDShownOverAnOpenWindowLeavesItsTitleBarFree)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.what();
    const struct {
        const char* what;
        QSize wanted;
        bool roomBeside;
    } cases[] = {
        {"a window as large as the screen", QSize(3000, 3000), false},
        {"a small window", QSize(520, 300), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Open window"));
        WindowFit::fit(window, c.wanted, QSize());
        WindowReturn::showNew(window);
        const std::optional<Framed> open = settled(desktop.x, window);
        ASSERT_TRUE(open) << "the window was never framed";
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        const QRect frame = open->frame();
        defaults.setString(DesktopHUDController::frameKey,
                           DesktopHUDController::originText(QPoint(frame.center().x() - 100, frame.top() + 2)));
        DesktopHUDController hud(DesktopHUDDeps{.defaults = defaults, .companion = [&window] { return &window; }});
        hud.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
        // With the frame its manager may put around it (fvwm-default frames it).
        const std::optional<Framed> shown = settled(desktop.x, *hud.panel());
        ASSERT_TRUE(shown) << "the HUD was never framed";
        const QRect panel = shown->frame();
        EXPECT_FALSE(panel.intersects(open->titleBar())) << "HUD " << text(panel) << " over the title bar " << text(open->titleBar());
        EXPECT_TRUE(desktop.workArea.contains(panel)) << "HUD " << text(panel) << " outside " << text(desktop.workArea);
        if (c.roomBeside) EXPECT_FALSE(panel.intersects(frame)) << "HUD " << text(panel) << " over " << text(frame);
        else EXPECT_EQ(panel.right(), frame.right()) << "HUD " << text(panel) << " not along the right edge of " << text(frame);
        EXPECT_EQ(defaults.getString(DesktopHUDController::frameKey).value_or(QString()),
                  DesktopHUDController::originText(QPoint(frame.center().x() - 100, frame.top() + 2)))
            << "the place made for the window was remembered as the user's";
    }
}

// A window asked for with its client's corner at the top of the work area, as a place worked out
// without its frame puts it: where the manager takes that literally, its title bar lies over the
// panel. Once its frame is reported it is moved back inside the work area, once, and stays.
TEST(DesktopFit, ATitleBarLeftOverThePanelIsMovedBackInsideOnce)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.what();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placed without its frame"));
    WindowFit::fit(window, QSize(600, 400), QSize());
    window.winId();
    window.setGeometry(QRect(desktop.workArea.topLeft() + QPoint(100, 0), window.size()));
    WindowReturn::showNew(window);
    const std::optional<Framed> placed = settled(desktop.x, window);
    ASSERT_TRUE(placed) << "the window was never framed";
    expectInside(desktop, *placed);
    EXPECT_LE(placed->places.size(), 2) << "moved more than once";
}

// The popover with the icon's geometry (an XEmbed tray) and with the pointer that clicked the
// icon (a StatusNotifierItem tray), with the panel along the top and along the bottom: on the X
// server it lies inside the work area, off the panel and off its anchor. Taller than the screen,
// it is cut to the room there.
TEST(DesktopFit, PopoverKeepsOffThePanelWithEitherAnchor)
{
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "panel along the top" : "panel along the bottom");
        Desktop desktop;
        ASSERT_TRUE(desktop.ready(top)) << text(desktop.x.workArea());
        const QRect panel = desktop.panel->rect;
        const QRect icon(panel.right() - 40, panel.top() + 4, 24, 24);
        ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(panel.right() - 60), QString::number(panel.top() + 10)}), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.contains(QCursor::pos()); }));
        const QRect pointer(QCursor::pos(), QSize(1, 1));
        for (const auto& [what, anchor] : {std::pair{"icon", icon}, std::pair{"pointer", pointer}}) {
            SCOPED_TRACE(what);
            QWidget popup(nullptr, Qt::Popup);
            WindowFit::placePopup(popup, anchor, QSize(340, 900), 12);
            popup.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
            const QRect placed = desktop.x.geometry(xcb_window_t(popup.winId()));
            EXPECT_TRUE(desktop.workArea.contains(placed)) << text(placed) << " outside " << text(desktop.workArea);
            EXPECT_FALSE(placed.intersects(panel)) << text(placed) << " over the panel " << text(panel);
            EXPECT_FALSE(placed.intersects(anchor)) << text(placed) << " over " << text(anchor);
            popup.hide();
        }
    }
}

// A panel that starts after the application, as autostart at login has it (the panel here 3 s
// after the application, with the HUD shown at launch): once the manager has taken the panel's
// strip, every window of the application, title bar and all, and the HUD lie inside what the
// panel leaves, the HUD at its old distance from the top-right corner (as near to it as the
// shorter area allows).
TEST(DesktopFit, APanelThatComesLateHasEveryWindowFittedIntoWhatItLeaves)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.managerRunning()) << desktop.manager.name().toStdString() << " did not start";
    ASSERT_TRUE(desktop.wholeScreenFree()) << "a work area before any panel: " << text(desktop.x.workArea());
    const QRect screen = desktop.screen();
    const QStringList titles{hudTitle, dashboardTitle};
    QElapsedTimer started;
    started.start();
    Application app(QJsonObject{{QStringLiteral("telemetryConsentDecided"), true},
                                {QStringLiteral("tavrilon.hud.showOnLaunch"), true}});
    const QList<Framed> before = app.settledWindows(desktop.x, titles, screen);
    ASSERT_FALSE(before.isEmpty()) << app.output.toStdString();
    std::optional<Framed> hudBefore;
    for (const Framed& w : before)
        if (w.title.startsWith(hudTitle)) hudBefore = w;
    ASSERT_TRUE(hudBefore);
    // The HUD opens at the top of the screen: where the panel comes.
    ASSERT_LT(hudBefore->frame().top(), 48) << "HUD " << text(hudBefore->frame());

    QTest::qWait(int(std::max<qint64>(0, 3000 - started.elapsed())));
    ASSERT_TRUE(desktop.addPanel()) << desktop.what();
    // Generous for a loaded machine: an idle one does it at once.
    QList<Framed> now;
    const bool inside = QTest::qWaitFor(
        [&] {
            now = windowsOf(desktop.x, app.process.processId());
            bool all = !now.isEmpty();
            for (const Framed& w : now) all = all && (!w.framed || desktop.workArea.contains(w.frame()));
            return all;
        },
        20000);
    EXPECT_TRUE(inside) << desktop.what() << ": windows left outside it" << listed(now);
    const QList<Framed> after = app.settledWindows(desktop.x, titles, desktop.workArea);
    ASSERT_FALSE(after.isEmpty()) << app.output.toStdString();
    for (const Framed& w : after) {
        if (!w.title.startsWith(hudTitle)) {
            expectInside(desktop, w);
            continue;
        }
        EXPECT_TRUE(desktop.workArea.contains(w.frame())) << "HUD " << text(w.frame());
        // As far from the top as before, where the shorter area leaves room for that.
        const int top = std::min(desktop.workArea.top() + hudBefore->frame().top() - screen.top(),
                                 desktop.workArea.bottom() + 1 - w.frame().height());
        EXPECT_EQ(w.frame().top(), top) << "HUD " << text(w.frame()) << " was " << text(hudBefore->frame()) << ": off its corner";
        EXPECT_EQ(desktop.workArea.right() - w.frame().right(), screen.right() - hudBefore->frame().right())
            << "HUD " << text(w.frame()) << " was " << text(hudBefore->frame()) << ": off its corner";
    }
    // Kept at its corner for the panel, the HUD's place is not remembered as one its user chose:
    // read once the application has ended and saved what it had.
    std::optional<QPoint> hudAfter;
    for (const Framed& w : after)
        if (w.title.startsWith(hudTitle)) hudAfter = w.frame().topLeft();
    ASSERT_TRUE(hudAfter);
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(30000)) << "the application did not end on SIGTERM";
    UserDefaults saved(app.home.filePath(QStringLiteral(".config/Veltranmoor/settings.json")));
    EXPECT_NE(saved.getString(DesktopHUDController::frameKey).value_or(QString()),
              DesktopHUDController::originText(*hudAfter))
        << "the place kept for the panel was remembered as the user's";
}

// The window manager starts after the application (a session whose manager is slow to come up,
// or restarted), and a panel after both: once the panel's strip is taken, every window of the
// application, title bar and all, lies inside what it leaves. Once with the manager started while
// the application is still starting, once after its dashboard shows unmanaged.
TEST(DesktopFit, AManagerThatComesAfterTheApplicationAndALatePanelFitEveryWindow)
{
    const auto dashboardMapped = [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QLatin1Char('^') + dashboardTitle});
        return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
    };
    for (const bool waitForTheDashboard : {false, true}) {
        SCOPED_TRACE(waitForTheDashboard ? "the manager once the dashboard shows" : "the manager while the application starts");
        {
            // No manager yet: what the last one left on the root goes with it.
            X bare;
            for (const char* property : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA"})
                xcb_delete_property(bare.c, bare.root, bare.atom(property));
            xcb_flush(bare.c);
            ASSERT_TRUE(QTest::qWaitFor([] {
                return QGuiApplication::primaryScreen()->availableGeometry() == QGuiApplication::primaryScreen()->geometry();
            }, 10000));
        }
        Application app(QJsonObject{{QStringLiteral("telemetryConsentDecided"), true}});
        if (waitForTheDashboard)
            ASSERT_TRUE(QTest::qWaitFor(dashboardMapped, 90000)) << "the dashboard never showed\n" << app.process.readAll().toStdString();
        Desktop desktop;
        ASSERT_TRUE(desktop.managerRunning()) << desktop.manager.name().toStdString() << " did not start";
        const QList<Framed> before = app.settledWindows(desktop.x, {dashboardTitle});
        ASSERT_FALSE(before.isEmpty()) << app.output.toStdString();

        ASSERT_TRUE(desktop.addPanel()) << desktop.what();
        QList<Framed> now;
        // Generous for a loaded machine: an idle one does it at once.
        const bool inside = QTest::qWaitFor(
            [&] {
                now = windowsOf(desktop.x, app.process.processId());
                bool all = !now.isEmpty();
                for (const Framed& w : now) all = all && w.framed && desktop.workArea.contains(w.frame());
                return all;
            },
            20000);
        EXPECT_TRUE(inside) << desktop.what() << ": windows left outside it" << listed(now);
        const QList<Framed> after = app.settledWindows(desktop.x, {dashboardTitle}, desktop.workArea);
        ASSERT_FALSE(after.isEmpty()) << app.output.toStdString();
        for (const Framed& w : after) expectInside(desktop, w);
    }
}

// The user's place is the user's: a window and a frameless panel the user moved to where a panel
// then comes stay there, while a window and a panel left where they were put move into what the
// panel leaves (which shows that the change was taken).
TEST(DesktopFit, WhatTheUserMovedStaysWhereTheUserPutItWhenAPanelComes)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.managerRunning()) << desktop.manager.name().toStdString() << " did not start";
    ASSERT_TRUE(desktop.wholeScreenFree()) << "a work area before any panel: " << text(desktop.x.workArea());
    const QRect screen = desktop.screen();
    const QRect strip(screen.topLeft(), QSize(screen.width(), 48));

    // As large as the screen, it opens over the strip; the other opens anywhere and is moved there.
    QWidget window, movedWindow;
    window.setWindowTitle(QStringLiteral("Left where it was put"));
    movedWindow.setWindowTitle(QStringLiteral("Moved by the user"));
    WindowFit::fit(window, QSize(3000, 3000), QSize(400, 300));
    WindowFit::fit(movedWindow, QSize(420, 260), QSize());
    // Frameless panels, one at the top-right corner, one that the user moves near the top.
    const auto panelWidget = [] {
        auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        panel->resize(200, 120);
        return panel;
    };
    const std::unique_ptr<QWidget> panel = panelWidget(), movedPanel = panelWidget();
    panel->setWindowTitle(QStringLiteral("Panel left in its corner"));
    movedPanel->setWindowTitle(QStringLiteral("Panel moved by the user"));
    constexpr int inset = 24;
    panel->move(screen.right() + 1 - inset - panel->width(), screen.top() + inset);
    movedPanel->move(screen.center());
    WindowFit::keepInside(*panel);
    WindowFit::keepInside(*movedPanel);
    for (QWidget* w : {&window, &movedWindow, panel.get(), movedPanel.get()}) WindowReturn::showNew(*w);
    for (QWidget* w : {&window, &movedWindow, panel.get(), movedPanel.get()})
        ASSERT_TRUE(settled(desktop.x, *w)) << w->windowTitle().toStdString() << " was never framed";

    // The user drags each to where the panel will come.
    const struct {
        QWidget* widget;
        QPoint to;
    } moves[] = {{&movedWindow, QPoint(screen.left() + 60, screen.top() + 10)},
                 {movedPanel.get(), QPoint(screen.left() + 500, screen.top() + 8)}};
    QHash<QWidget*, QRect> usersPlace;
    for (const auto& m : moves) {
        const QRect from = settled(desktop.x, *m.widget)->frame();
        userMoves(desktop.x, xcb_window_t(m.widget->winId()), m.to);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<Framed> now = settled(desktop.x, *m.widget);
                return now && now->frame() != from;
            },
            20000))
            << m.widget->windowTitle().toStdString() << ": the manager did not move it";
        const std::optional<Framed> placed = settled(desktop.x, *m.widget);
        ASSERT_TRUE(placed);
        ASSERT_TRUE(placed->frame().intersects(strip)) << m.widget->windowTitle().toStdString() << " " << text(placed->frame());
        usersPlace.insert(m.widget, placed->frame());
    }
    std::optional<Framed> windowBefore = settled(desktop.x, window), panelBefore = settled(desktop.x, *panel);
    ASSERT_TRUE(windowBefore && panelBefore);
    ASSERT_TRUE(windowBefore->titleBar().intersects(strip)) << "window " << text(windowBefore->frame());

    ASSERT_TRUE(desktop.addPanel()) << desktop.what();
    // Those left where they were put are fitted into the new area: the change has been taken.
    std::optional<Framed> windowAfter, panelAfter;
    const bool fitted = QTest::qWaitFor(
        [&] {
            windowAfter = settled(desktop.x, window);
            panelAfter = settled(desktop.x, *panel);
            return windowAfter && panelAfter && desktop.workArea.contains(windowAfter->frame()) &&
                   desktop.workArea.contains(panelAfter->frame());
        },
        20000);
    ASSERT_TRUE(windowAfter && panelAfter);
    EXPECT_TRUE(fitted) << desktop.what() << ": window " << text(windowAfter->frame()) << ", panel "
                        << text(panelAfter->frame());
    expectInside(desktop, *windowAfter);
    // At the same distance from the corner as before, its frame (where its manager gives it one)
    // included.
    EXPECT_EQ(text(panelAfter->frame().topLeft()), text(atCornerOf(desktop.workArea, screen, panelBefore->frame())))
        << "the panel left its corner";
    for (const auto& m : moves) {
        const std::optional<Framed> now = settled(desktop.x, *m.widget);
        ASSERT_TRUE(now);
        EXPECT_EQ(text(now->frame()), text(usersPlace.value(m.widget)))
            << m.widget->windowTitle().toStdString() << " was moved from where the user put it";
    }
}

// A panel that comes while the windows are hidden (closed to the tray, the HUD toggled off): each
// is fitted into what the panel leaves when it is shown again, the frameless panel at its old
// distance from its corner and never mapped under the panel on the way.
TEST(DesktopFit, WhatWasHiddenWhenAPanelCameIsFittedWhenShownAgain)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.managerRunning()) << desktop.manager.name().toStdString() << " did not start";
    ASSERT_TRUE(desktop.wholeScreenFree()) << "a work area before any panel: " << text(desktop.x.workArea());
    const QRect screen = desktop.screen();
    const QRect strip(screen.topLeft(), QSize(screen.width(), 48));

    // As large as the screen, the window opens over the strip.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hidden while the panel came"));
    WindowFit::fit(window, QSize(3000, 3000), QSize(400, 300));
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.setWindowTitle(QStringLiteral("Panel hidden while the panel came"));
    panel.resize(200, 120);
    constexpr int inset = 24;
    panel.move(screen.right() + 1 - inset - panel.width(), screen.top() + inset);
    WindowFit::keepInside(panel);
    WindowReturn::showNew(window);
    WindowReturn::showNew(panel);
    const std::optional<Framed> windowBefore = settled(desktop.x, window), panelBefore = settled(desktop.x, panel);
    ASSERT_TRUE(windowBefore && panelBefore) << "never framed";
    ASSERT_TRUE(windowBefore->titleBar().intersects(strip)) << "window " << text(windowBefore->frame());

    window.hide();
    panel.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.x.isViewable(xcb_window_t(window.winId())) &&
                                             !desktop.x.isViewable(xcb_window_t(panel.winId())); }))
        << "still shown";
    ASSERT_TRUE(desktop.addPanel()) << desktop.what();

    // Every place the panel is mapped at, from the first: none may be under the panel.
    QList<QRect> panelPlaces;
    struct MapWatch final : QAbstractNativeEventFilter {
        const X& x;
        xcb_window_t id;
        QList<QRect>& places;
        MapWatch(const X& display, xcb_window_t window, QList<QRect>& seen) : x(display), id(window), places(seen) {}
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                static_cast<const xcb_map_notify_event_t*>(message)->window == id)
                places << x.geometry(id);
            return false;
        }
    } mapWatch(desktop.x, xcb_window_t(panel.winId()), panelPlaces);
    qApp->installNativeEventFilter(&mapWatch);
    WindowReturn::bringBack(window);
    panel.show();
    const std::optional<Framed> windowAfter = settled(desktop.x, window), panelAfter = settled(desktop.x, panel);
    qApp->removeNativeEventFilter(&mapWatch);
    ASSERT_TRUE(windowAfter && panelAfter) << "not shown again";
    expectInside(desktop, *windowAfter);
    EXPECT_EQ(text(panelAfter->frame().topLeft()), text(atCornerOf(desktop.workArea, screen, panelBefore->frame())))
        << "the panel is off its corner of " << text(desktop.workArea);
    for (const QRect& mapped : panelPlaces)
        EXPECT_TRUE(desktop.workArea.contains(mapped)) << "the panel was mapped at " << text(mapped) << ", outside "
                                                       << text(desktop.workArea);
}

// An open popup (the status popover, the track record) when a panel comes: placed again beside
// its anchor within what the panel leaves, cut to the room there.
TEST(DesktopFit, AnOpenPopupIsPlacedAgainWhenAPanelComes)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.managerRunning()) << desktop.manager.name().toStdString() << " did not start";
    ASSERT_TRUE(desktop.wholeScreenFree()) << "a work area before any panel: " << text(desktop.x.workArea());
    const QRect screen = desktop.screen();
    // An icon near the top-right corner, where the panel comes; the popup taller than the screen.
    const QRect anchor(screen.right() - 40, screen.top() + 4, 24, 24);
    QWidget popup(nullptr, Qt::Popup);
    WindowFit::placePopup(popup, anchor, QSize(340, 2000), 12);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    const QRect before = desktop.x.geometry(xcb_window_t(popup.winId()));
    ASSERT_LT(before.top(), 48) << "popup " << text(before);

    ASSERT_TRUE(desktop.addPanel()) << desktop.what();
    QRect placed;
    // Generous for a loaded machine: an idle one does it at once.
    const bool inside = QTest::qWaitFor(
        [&] { return desktop.workArea.contains(placed = desktop.x.geometry(xcb_window_t(popup.winId()))); }, 20000);
    EXPECT_TRUE(inside) << "popup " << text(placed) << " outside " << text(desktop.workArea);
    EXPECT_EQ(placed.top(), desktop.workArea.top()) << "popup " << text(placed) << ": not at the top of what is left";
    EXPECT_EQ(placed.height(), desktop.workArea.height()) << "popup " << text(placed) << ": not cut to the room";
    EXPECT_TRUE(popup.isVisible());
}

// The frame a window manager reports, stood in for by the test setting _NET_FRAME_EXTENTS on a
// window of a server without one: each frame reported for it cuts
// the window to what that frame leaves of the screen, and never moves it; a window fitted
// afterwards starts from the last reported frame; a value that cannot be a frame changes nothing.
TEST(FrameExtentsX11, EachReportedFrameRefitsTheWindowInPlace)
{
    X x;
    ASSERT_FALSE(xcb_connection_has_error(x.c));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto report = [&](QWidget& window, std::array<uint32_t, 4> leftRightTopBottom, uint8_t format = 32) {
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), x.atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, format, format == 32 ? 4 : 8, leftRightTopBottom.data());
        xcb_flush(x.c);
    };
    // Everything the server has sent this process about `window` so far has been handled: a
    // marker property changed after it comes back last, through the same event filters the
    // frame's own handling runs in. A second marker, sent once the first is back, comes after
    // the answers to what that handling asked of the server (a resize). So a report not taken
    // is known to have arrived, and a report taken to have shown.
    const auto deliveredOnce = [&](QWidget& window) {
        struct Marker : QAbstractNativeEventFilter {
            xcb_window_t window;
            xcb_atom_t atom;
            bool seen = false;
            bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
            {
                const auto* event = static_cast<const xcb_generic_event_t*>(message);
                if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
                    seen = seen || (change->window == window && change->atom == atom);
                }
                return false;
            }
        } marker;
        marker.window = xcb_window_t(window.winId());
        marker.atom = x.atom("_TEST_DELIVERED");
        QCoreApplication::instance()->installNativeEventFilter(&marker);
        const uint32_t one = 1;
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, marker.window, marker.atom, XCB_ATOM_CARDINAL, 32, 1, &one);
        xcb_flush(x.c);
        const bool seen = QTest::qWaitFor([&] { return marker.seen; }, 30000);
        QCoreApplication::instance()->removeNativeEventFilter(&marker);
        QCoreApplication::sendPostedEvents();
        return seen;
    };
    const auto delivered = [&](QWidget& window) { return deliveredOnce(window) && deliveredOnce(window); };

    QWidget window;
    WindowFit::fit(window, QSize(3000, 3000), QSize(2000, 2000));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize first = window.size();
    EXPECT_EQ(text(first), text(area.size())) << "before any report: no frame is made up";
    const QPoint place = x.geometry(xcb_window_t(window.winId())).topLeft();

    // The extents are device pixels; the window's sizes are in its scaled units (a scale factor
    // of 2 halves them, rounded up).
    const qreal ratio = window.devicePixelRatioF();
    const auto units = [ratio](int px) { return int(std::ceil(px / ratio)); };
    const auto frame = [&](int left, int top, int right, int bottom) {
        return QMargins(units(left), units(top), units(right), units(bottom));
    };
    // Each side its own width, so a side read as another shows.
    const struct {
        const char* what;
        std::array<uint32_t, 4> extents;  // left, right, top, bottom
        QMargins frame;
    } reports[] = {
        {"a first frame", {10, 14, 80, 12}, frame(10, 80, 14, 12)},
        {"a thicker frame", {24, 30, 120, 20}, frame(24, 120, 30, 20)},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.what);
        report(window, r.extents);
        const QSize expected = WindowFit::contentLimit(area, r.frame);
        (void)QTest::qWaitFor([&] { return window.size() == expected; }, 30000);
        EXPECT_EQ(text(window.size()), text(expected));
        EXPECT_EQ(text(window.minimumSize()), text(expected));
        EXPECT_EQ(text(WindowFit::frameOf(window)), text(r.frame));
        QTest::qWait(100);
        EXPECT_EQ(text(x.geometry(xcb_window_t(window.winId())).topLeft()), text(place)) << "moved";
    }

    // Not frames: a width no frame has, values of the wrong format. The last real one stays.
    const QSize kept = window.size();
    report(window, {24, 30, 70000, 20});
    ASSERT_TRUE(delivered(window));
    EXPECT_EQ(text(window.size()), text(kept)) << "an absurd frame was taken";
    report(window, {30, 30, 30, 30}, 16);
    ASSERT_TRUE(delivered(window));
    EXPECT_EQ(text(window.size()), text(kept)) << "16-bit values were taken";
    EXPECT_EQ(text(WindowFit::frameOf(window)), text(frame(24, 120, 30, 20)));

    // The next window starts from the frame last reported.
    QWidget next;
    WindowFit::fit(next, QSize(3000, 3000), QSize());
    EXPECT_EQ(text(next.size()), text(WindowFit::contentLimit(area, frame(24, 120, 30, 20))));
}
