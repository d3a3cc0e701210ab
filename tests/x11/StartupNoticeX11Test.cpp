// X11 startup notification of a later start: a launcher that started the application again waits
// (a busy cursor) until the start's DESKTOP_STARTUP_ID is completed. The start hands the id to the
// running application, which completes it with the window it brings forward (marked with the
// id), or without one when the request shows none.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "ui/StartupNotice.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A connection of the test's own that hears what is sent to the root window for property-change
// listeners, as a launcher does: the startup messages, put together per sending window.
struct StartupListener {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = 0;
    xcb_atom_t begin = 0, more = 0;
    QHash<xcb_window_t, QByteArray> partial;
    QList<QByteArray> messages;

    StartupListener()
    {
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        begin = atom("_NET_STARTUP_INFO_BEGIN");
        more = atom("_NET_STARTUP_INFO");
        xcb_flush(c);
    }
    ~StartupListener() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
                                         &std::free);
        return r ? r->atom : 0;
    }

    void read()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->format == 8 && (m->type == begin || m->type == more)) {
                    QByteArray& text = partial[m->window];
                    if (m->type == begin) text.clear();
                    const QByteArray piece(reinterpret_cast<const char*>(m->data.data8), 20);
                    const qsizetype end = piece.indexOf('\0');
                    text += piece.left(end < 0 ? 20 : end);
                    if (end >= 0) messages << partial.take(m->window);
                }
            }
            std::free(e);
        }
    }

    QString property(xcb_window_t window, const char* name) const
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr),
            &std::free);
        if (!r) return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
    }
};

QList<xcb_window_t> shownWindows(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title});
    QList<xcb_window_t> found;
    if (!search.waitForFinished(5000) || search.exitCode() != 0) return found;
    for (const QByteArray& line : search.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) found << xcb_window_t(line.trimmed().toULong());
    return found;
}

}  // namespace

TEST(StartupNotice, TheMessageQuotesWhatWouldEndTheId)
{
    EXPECT_EQ(StartupNotice::removeMessage(QStringLiteral("panel-12-host-_TIME34")), QByteArray("remove: ID=panel-12-host-_TIME34"));
    EXPECT_EQ(StartupNotice::removeMessage(QStringLiteral("a\"b\\c")), QByteArray(R"(remove: ID="a\"b\\c")"));
}

TEST(StartupNotice, ALaterStartsNotificationIsCompletedByTheRunningApplication)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    const QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    QProcess app;
    ASSERT_TRUE(startApp(app, env));
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        output += app.readAll();
        return !shownWindows(QStringLiteral("Dashboard")).isEmpty();
    }, 90000)) << output.toStdString();
    StartupListener listener;
    ASSERT_FALSE(xcb_connection_has_error(listener.c));

    const struct {
        const char* what;
        QString address;
        QString id;
        bool marksTheDashboard;
    } cases[] = {
        {"a plain start: the dashboard comes forward", {}, QStringLiteral("launcher-101-host-_TIME1000"), true},
        {"an address the application does not answer: nothing shows", QStringLiteral("veltranmoor://nothing"),
         QStringLiteral("launcher-102-host-_TIME2000"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment later = env;
        later.insert(QStringLiteral("DESKTOP_STARTUP_ID"), c.id);
        QProcess start;
        ASSERT_TRUE(startApp(start, later, c.address.isEmpty() ? QStringList{} : QStringList{c.address}));
        ASSERT_TRUE(start.waitForFinished(60000));
        EXPECT_EQ(start.exitCode(), 0) << start.readAll().toStdString();
        const QByteArray wanted = "remove: ID=" + c.id.toLatin1();
        const bool completed = QTest::qWaitFor([&] {
            output += app.readAll();
            listener.read();
            return listener.messages.contains(wanted);
        }, 30000);
        EXPECT_TRUE(completed) << "heard: " << QByteArray(listener.messages.join(" | ")).toStdString() << "\n" << output.toStdString();
        if (!c.marksTheDashboard) continue;
        const QList<xcb_window_t> dashboards = shownWindows(QStringLiteral("Dashboard"));
        ASSERT_FALSE(dashboards.isEmpty());
        EXPECT_EQ(listener.property(dashboards.first(), "_NET_STARTUP_ID"), c.id);
    }
    ::kill(pid_t(app.processId()), SIGTERM);
    if (!app.waitForFinished(30000)) app.kill();
}
