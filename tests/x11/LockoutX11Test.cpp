// The Snooze Guard lockout as the application itself is wired: the real binary under a real
// window manager, with the alert up over the dashboard and no tray to bring a closed dashboard
// back. Ctrl+Q, pressed as a user presses it, and the window manager's close request for the
// dashboard both do nothing; SIGTERM, a quit from outside, still ends it in order.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The test's own connection to its display; it hears what clients send to the root window.
struct Client {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = 0;
    uint32_t pings = 0;

    Client()
    {
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Clients answer a ping to the root window for those selecting its structure events.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~Client() { xcb_disconnect(c); }
    bool ok() const { return !xcb_connection_has_error(c) && root != 0; }

    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return r ? r->atom : 0;
    }

    bool isViewable(xcb_window_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Whether some client holds the keyboard: another client's grab fails (released at once
    // when it succeeds).
    bool keyboardTaken() const
    {
        Reply<xcb_grab_keyboard_reply_t> r(
            xcb_grab_keyboard_reply(
                c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr),
            &std::free);
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        return r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

    void sendProtocol(xcb_window_t window, xcb_atom_t protocol, uint32_t stamp)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = protocol;
        e.data.data32[1] = stamp;
        e.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c);
    }

    // The window manager's close request, as the client receives it.
    void requestClose(xcb_window_t window) { sendProtocol(window, atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME); }

    // A round trip through the application's event loop: a _NET_WM_PING it answers on the root
    // window once it has handled everything the server delivered to it before.
    bool ping(xcb_window_t window, int ms = 20000)
    {
        const uint32_t stamp = ++pings;
        sendProtocol(window, atom("_NET_WM_PING"), stamp);
        const xcb_atom_t pingAtom = atom("_NET_WM_PING");
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                    reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == pingAtom &&
                                    reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[1] == stamp;
                std::free(event);
                if (answer) return true;
            }
            if (xcb_connection_has_error(c)) return false;
            QTest::qWait(5);
        }
        return false;
    }
};

// The application binary in a home of its own on the test's display, no tray host on it.
struct Application {
    QTemporaryDir home;
    QProcess process;
    QByteArray output;

    explicit Application(const QString& state)
    {
        // A user who has answered the sharing question: its modal prompt would block closing
        // the dashboard by itself.
        writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
        QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
        env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), state);
        startApp(process, env);
    }
    ~Application()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }

    // Generous: on a loaded machine the start itself can take many seconds.
    bool waitFor(const std::function<bool()>& seen, int ms = 90000)
    {
        QDeadlineTimer deadline(ms);
        while (!seen() && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            output += process.readAll();
        }
        output += process.readAll();
        return seen();
    }
    std::string log() { return (output += process.readAll()).toStdString(); }
};

}  // namespace

TEST(LockoutX11, CtrlQAndClosingTheDashboardDoNothingUnderTheAlert)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    Client x;
    ASSERT_TRUE(x.ok());
    WindowManager openbox;
    Application app(QStringLiteral("alert-over-dashboard"));
    const QRegularExpression ready(QStringLiteral("state ready: alert-over-dashboard \\(dashboard window (\\d+)\\)"));
    QRegularExpressionMatch m;
    ASSERT_TRUE(app.waitFor([&] { return (m = ready.match(QString::fromUtf8(app.output))).hasMatch(); })) << app.log();
    const auto dashboard = xcb_window_t(m.captured(1).toULong());
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.isViewable(dashboard); }, 20000)) << app.log();
    // The alert holds the keyboard: Ctrl+Q goes to the application, whichever window has focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.keyboardTaken(); }, 20000)) << app.log();

    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}), 0);
    x.requestClose(dashboard);
    // Several round trips through the application's loop: the key press and the close request
    // were handled, and so was anything they posted for later (a quit runs to its end within
    // one turn of the loop, after which no ping is answered).
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(x.ping(dashboard)) << "round trip " << i << " unanswered\n" << app.log();
    EXPECT_EQ(app.process.state(), QProcess::Running) << app.log();
    EXPECT_FALSE(app.output.contains("[Veltranmoor] Quitting")) << app.log();
    EXPECT_TRUE(x.isViewable(dashboard)) << "the dashboard closed under the alert";

    QDeadlineTimer quitWithin(5000);
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(int(quitWithin.remainingTime()))) << app.log();
    app.output += app.process.readAll();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.log();
    EXPECT_EQ(app.output.count("[Veltranmoor] Quitting: "), 1) << app.log();
    EXPECT_TRUE(app.output.contains("[Veltranmoor] Quitting: received SIGTERM")) << app.log();
    EXPECT_EQ(app.output.count("[Veltranmoor] Shutting down"), 1) << app.log();
}
