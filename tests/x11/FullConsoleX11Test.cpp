// The application binary with its stderr a pipe nobody reads, which its own lines fill: its
// window still answers, and SIGTERM still ends it within the quit's deadline. (Once the first
// line the full pipe could not take held the main thread, and the deadline's own line held the
// thread that was to end the process: nothing but reading the console ended it.)
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The test's own connection to its display; it hears the pings clients answer to the root.
struct Client {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = 0;
    uint32_t pings = 0;

    Client()
    {
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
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

    // A shown top-level window of the process `pid` (by its _NET_WM_PID), or 0.
    xcb_window_t shownWindowOf(qint64 pid) const
    {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_property_reply_t> p(
                xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!p || xcb_get_property_value_length(p.get()) != 4) continue;
            if (*static_cast<const uint32_t*>(xcb_get_property_value(p.get())) != uint32_t(pid)) continue;
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
        }
        return 0;
    }

    // A round trip through the application's event loop: a _NET_WM_PING it answers on the root
    // window once its main thread gets to it.
    bool ping(xcb_window_t window, int ms = 20000)
    {
        const uint32_t stamp = ++pings;
        const xcb_atom_t pingAtom = atom("_NET_WM_PING");
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = pingAtom;
        e.data.data32[1] = stamp;
        e.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c);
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

// How many bytes wait in the pipe behind `fd`.
int queued(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

TEST(FullConsoleX11, TheWindowAnswersAndSigtermEndsTheApplicationWithinTheDeadline)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    Client x;
    ASSERT_TRUE(x.ok());

    // The console: a FIFO the test holds open for reading and never reads.
    QTemporaryDir home;
    const QByteArray fifo = QFile::encodeName(home.filePath(QStringLiteral("console")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const int console = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(console, 0);
    const int capacity = ::fcntl(console, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);

    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), QStringLiteral("console-flood"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardErrorFile(QString::fromLocal8Bit(fifo));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(QStringLiteral(VELTRANMOOR_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    const auto stopApp = qScopeGuard([&] {
        if (app.state() == QProcess::NotRunning) return;
        app.kill();
        app.waitForFinished(10000);
    });

    // Full: what is left is less than a page, which takes no more of the flood's lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued(console) > capacity - 4096; }, 90000))
        << queued(console) << " of " << capacity << " bytes";
    xcb_window_t window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = x.shownWindowOf(app.processId())) != 0; }, 90000))
        << "no window of the application was shown";
    // Several round trips while the flood goes on against the full console.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.ping(window)) << "round trip " << i << " unanswered";
    EXPECT_GT(queued(console), capacity - 4096) << "the console was read";

    // The application ends within its deadline (4 s), however full its console.
    QDeadlineTimer quitWithin(5000);
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(int(quitWithin.remainingTime()))) << "still running 5 s after SIGTERM";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    // What the console was given is whole lines only, none mixed into another.
    QByteArray written;
    char chunk[65536];
    for (ssize_t n; (n = ::read(console, chunk, sizeof chunk)) > 0;) written.append(chunk, n);
    ::close(console);
    ASSERT_TRUE(written.endsWith('\n'));
    const QRegularExpression whole(QStringLiteral("^\\[Test\\] console flood line \\d{10} \\.{64}$"));
    int flood = 0;
    for (const QByteArray& line : written.chopped(1).split('\n')) {
        if (!line.contains("console flood line")) continue;
        ++flood;
        ASSERT_TRUE(whole.match(QString::fromUtf8(line)).hasMatch()) << "a broken line: " << line.left(300).constData();
    }
    EXPECT_GT(flood, 100);
}
