// The dashboard comes back after every kind of close: the application binary under a real window
// manager (openbox) with a tray (a StatusNotifierWatcher on the test's session bus, as a panel
// provides it), its dashboard closed by the window manager, by Alt+F4 sent to it and destroyed
// from outside, each followed by a second start of the binary, five rounds. Checked from outside
// with xdotool and xwininfo, as a user's tools see it.
#include "VirtualDisplay.h"
#include "support/AppLaunch.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

// The panel's side of the tray protocol: a host is always present, items may register.
class ReturnTrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The dashboard's X windows that are mapped.
QStringList shownDashboards()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                           QStringLiteral("^Dashboard")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString mapState(const QString& id)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const qsizetype at = info.indexOf(QStringLiteral("Map State: "));
    return at < 0 ? QStringLiteral("(no window)") : info.mid(at + 11).section(QLatin1Char('\n'), 0, 0);
}

// Until the window manager has taken over the screen.
bool waitUntilManaging()
{
    return QTest::qWaitFor(
        [] {
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        },
        10000);
}

// Asks the window manager to close `window`, as its close button or its own key does.
void closeByWindowManager(xcb_window_t window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    constexpr char name[] = "_NET_CLOSE_WINDOW";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    ASSERT_TRUE(atom);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // a pager or a task bar: the user's own request
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

enum class Close { windowManager, keySent, destroyedFromOutside };

const char* describe(Close how)
{
    switch (how) {
    case Close::windowManager: return "closed by the window manager";
    case Close::keySent: return "closed by Alt+F4 sent to it";
    case Close::destroyedFromOutside: return "destroyed from outside";
    }
    return "";
}

}  // namespace

TEST(DashboardReturnX11, ComesBackAfterEveryKindOfCloseAndASecondStart)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "no X server";
    WindowManager wm;
    ASSERT_TRUE(waitUntilManaging()) << "the window manager did not start";

    ReturnTrayWatcher watcher;
    QThread watcherThread;
    watcher.moveToThread(&watcherThread);
    watcherThread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("return-tray"));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    const auto stopWatcher = qScopeGuard([&] {
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("return-tray"));
        watcherThread.quit();
        watcherThread.wait();
    });

    QTemporaryDir home;
    writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
    const QProcessEnvironment env = privateAppEnvironment(home.path(), AppScreen::x11);
    QProcess app;
    QByteArray output;
    ASSERT_TRUE(startApp(app, env));
    const auto stopApp = qScopeGuard([&] {
        ::kill(pid_t(app.processId()), SIGTERM);
        if (!app.waitForFinished(30000)) app.kill();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items().isEmpty(); }, 90000))
        << "the tray item never registered\n" << (output += app.readAll()).toStdString();
    QStringList shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = shownDashboards()).size() == 1; }, 90000))
        << (output += app.readAll()).toStdString();

    for (int round = 1; round <= 5; ++round) {
        for (const Close how : {Close::windowManager, Close::keySent, Close::destroyedFromOutside}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << describe(how));
            const QString id = shown.first();
            switch (how) {
            case Close::windowManager: closeByWindowManager(xcb_window_t(id.toULongLong())); break;
            case Close::keySent:
                ASSERT_EQ(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id, QStringLiteral("key"),
                                   QStringLiteral("alt+F4")}),
                          0);
                break;
            case Close::destroyedFromOutside: ASSERT_EQ(xdotool({QStringLiteral("windowclose"), id}), 0); break;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownDashboards().isEmpty(); }, 30000))
                << "the dashboard did not close; " << mapState(id).toStdString();
            ASSERT_EQ(app.state(), QProcess::Running) << (output += app.readAll()).toStdString();

            // A second start hands its request over and ends; the running one shows the dashboard.
            QProcess later;
            ASSERT_TRUE(startApp(later, env));
            ASSERT_TRUE(later.waitForFinished(60000));
            EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = shownDashboards()).size() == 1; }, 30000))
                << "the dashboard did not come back\n" << (output += app.readAll()).toStdString();
            EXPECT_EQ(mapState(shown.first()), QStringLiteral("IsViewable"));
        }
    }
}

#include "DashboardReturnX11Test.moc"
