// The desktop session's own processes as the session names them, each a real process of the
// test's: an X server with its window manager and compositor, a Wayland compositor, the owners of
// the tray and notification names on a private bus, a process listening where the service manager
// does, and the test's own ancestors. Each is known with its start time, and found again when the desktop
// changes hands.
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSessionProcesses.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/HeadlessCompositor.h"
#include "support/PrivateSessionBus.h"
#include "support/WindowManager.h"
#include "support/XCompositor.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What the finding holds, for failure messages.
std::string listed(const QList<ProcessIdentity>& found)
{
    QStringList text;
    for (const ProcessIdentity& p : found) text << QStringLiteral("%1@%2").arg(p.pid).arg(p.startTime);
    return text.join(QLatin1Char(' ')).toStdString();
}

bool holds(const SessionProcesses& session, qint64 pid)
{
    const auto identity = LinuxProcessControl::identityOf(int32_t(pid));
    return identity && session.current().contains(*identity);
}

bool holdsPid(const SessionProcesses& session, qint64 pid)
{
    for (const ProcessIdentity& p : session.current())
        if (p.pid == pid) return true;
    return false;
}

// A child of the test's owning `name` on the bus: a tray host, a notification server.
std::unique_ptr<ChildProcess> owner(const PrivateSessionBus& bus, const QDBusConnection& watching, const QString& name)
{
    auto child = std::make_unique<ChildProcess>(
        QStringList{QStringLiteral(VELTRANMOOR_SESSION_PEER), QString::fromUtf8(bus.address()), name});
    const bool owned = QTest::qWaitFor([&] { return watching.interface()->servicePid(name).value() == uint(child->pid()); }, 10000);
    return owned ? std::move(child) : nullptr;
}

// Whether something listens at `path`: the socket's file is there a moment before a connection
// is taken.
bool listening(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

const QString trayWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notifications = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

TEST(LinuxSessionProcesses, FindsTheXDesktopByWhoItIsAndAgainWhenItChangesHands)
{
    Xvfb xvfb("1024x768x24", 10000);
    ASSERT_TRUE(xvfb.isValid());
    qputenv("DISPLAY", xvfb.display());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("session-x"));
    ASSERT_TRUE(connection.isConnected());
    auto wm = std::make_unique<WindowManager>();
    ASSERT_GT(wm->pid(), 0) << wm->name().toStdString() << " did not start";
    std::unique_ptr<ChildProcess> tray = owner(bus, connection, trayWatcher);
    ASSERT_TRUE(tray) << "the tray host never owned its name";
    const std::unique_ptr<ChildProcess> notifier = owner(bus, connection, notifications);
    ASSERT_TRUE(notifier) << "the notification server never owned its name";

    LinuxSessionProcesses session(connection, {.xDisplay = xvfb.display()});
    const qint64 firstWm = wm->pid();
    const bool found = QTest::qWaitFor(
        [&] {
            return holds(session, xvfb.pid()) && holds(session, firstWm) && holds(session, tray->pid()) &&
                   holds(session, notifier->pid()) && holds(session, bus.pid());
        },
        10000);
    EXPECT_TRUE(found) << "X server " << xvfb.pid() << ", " << wm->name().toStdString() << " " << firstWm << ", tray host "
                       << tray->pid() << ", notification server " << notifier->pid() << ", bus " << bus.pid() << "; found "
                       << listed(session.current());
    EXPECT_TRUE(holds(session, ::getppid())) << "our parent; found " << listed(session.current());
    EXPECT_FALSE(holdsPid(session, ::getpid())) << "this process is spared by its own rule, not listed as the session's";

    // A new window manager sets the root's check property anew; the old one is forgotten.
    wm.reset();
    wm = std::make_unique<WindowManager>();
    ASSERT_GT(wm->pid(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, wm->pid()) && !holdsPid(session, firstWm); }, 10000))
        << "new window manager " << wm->pid() << ", old " << firstWm << "; found " << listed(session.current());

    // The tray's name changes hands: the next owner is found, the one that left is not kept.
    const qint64 firstTray = tray->pid();
    tray.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsPid(session, firstTray); }, 10000))
        << "the tray host left; found " << listed(session.current());
    tray = owner(bus, connection, trayWatcher);
    ASSERT_TRUE(tray);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, tray->pid()); }, 10000))
        << "the new tray host " << tray->pid() << "; found " << listed(session.current());

    // A tray of the older kind holds the X display's tray selection, and says so to the root
    // window's listeners.
    ChildProcess xembed({QStringLiteral(VELTRANMOOR_SESSION_PEER), QString::fromUtf8(bus.address()), QStringLiteral("--tray"),
                         QString::fromUtf8(xvfb.display())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, xembed.pid()); }, 10000))
        << "the XEmbed tray " << xembed.pid() << "; found " << listed(session.current());
    QDBusConnection::disconnectFromBus(QStringLiteral("session-x"));
}

// The X compositor (picom), which owns the screen's compositing manager selection and says
// nothing else (it needs no window manager's check window nor any announcement), and the
// accessibility bus: its launcher on the session bus, the bus's own daemon and the registry on
// it. All are the real programs, and each is found again when it changes hands.
TEST(LinuxSessionProcesses, FindsTheXCompositorAndTheAccessibilityBusAndAgainWhenTheyChangeHands)
{
    Xvfb xvfb("1024x768x24", 10000);
    ASSERT_TRUE(xvfb.isValid());
    qputenv("DISPLAY", xvfb.display());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("session-cm"));
    ASSERT_TRUE(connection.isConnected());
    auto compositor = std::make_unique<XCompositor>(xvfb.display());
    ASSERT_TRUE(compositor->failure().isEmpty()) << compositor->failure().toStdString();
    AccessibilityBus a11y(bus.address(), QStringLiteral("finder-a11y"));
    ASSERT_TRUE(a11y.failure().isEmpty()) << a11y.failure().toStdString();
    const uint firstRegistry = a11y.startRegistry();
    ASSERT_GT(firstRegistry, 0u) << "the registry never owned its name";

    LinuxSessionProcesses session(connection, {.xDisplay = xvfb.display()});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return holds(session, compositor->pid()) && holds(session, a11y.launcherPid()) && holds(session, a11y.busPid()) &&
                   holds(session, firstRegistry);
        },
        10000))
        << "compositor " << compositor->pid() << ", accessibility launcher " << a11y.launcherPid() << ", its bus "
        << a11y.busPid() << ", registry " << firstRegistry << "; found " << listed(session.current());

    // The compositor dies, and another takes the selection without a word to anyone.
    const qint64 firstCompositor = compositor->pid();
    compositor->kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsPid(session, firstCompositor); }, 10000))
        << "the compositor left; found " << listed(session.current());
    compositor = std::make_unique<XCompositor>(xvfb.display());
    ASSERT_TRUE(compositor->failure().isEmpty()) << compositor->failure().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, compositor->pid()); }, 10000))
        << "the new compositor " << compositor->pid() << "; found " << listed(session.current());

    // The registry ends and is started again on the accessibility bus.
    ASSERT_EQ(::kill(pid_t(firstRegistry), SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsPid(session, firstRegistry); }, 10000))
        << "the registry left; found " << listed(session.current());
    const uint secondRegistry = a11y.startRegistry();
    ASSERT_GT(secondRegistry, 0u);
    ASSERT_NE(secondRegistry, firstRegistry);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, secondRegistry); }, 10000))
        << "the new registry " << secondRegistry << "; found " << listed(session.current());
    QDBusConnection::disconnectFromBus(QStringLiteral("session-cm"));
}

// The input method owns its name on the session bus; the sound server listens on its socket. When
// either starts again (a new owner of the name, a socket made anew), the new one is found and the
// one that went is forgotten.
TEST(LinuxSessionProcesses, FindsTheInputMethodAndTheSoundServerAndAgainWhenTheyStartAgain)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("session-im"));
    ASSERT_TRUE(connection.isConnected());
    const QString inputMethod = QStringLiteral("org.fcitx.Fcitx5");
    std::unique_ptr<ChildProcess> im = owner(bus, connection, inputMethod);
    ASSERT_TRUE(im) << "the input method never owned its name";
    QTemporaryDir runtime;
    ASSERT_TRUE(QDir().mkpath(runtime.filePath(QStringLiteral("pulse"))));
    const QString soundSocket = runtime.filePath(QStringLiteral("pulse/native"));
    const QStringList soundArgs{QStringLiteral(VELTRANMOOR_SESSION_PEER), QString::fromUtf8(bus.address()), QStringLiteral("--listen"),
                                soundSocket};
    auto sound = std::make_unique<ChildProcess>(soundArgs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listening(soundSocket); }, 10000));

    LinuxSessionProcesses session(connection, {.soundSockets = {soundSocket}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, im->pid()) && holds(session, sound->pid()); }, 10000))
        << "input method " << im->pid() << ", sound server " << sound->pid() << "; found " << listed(session.current());

    const qint64 firstSound = sound->pid();
    sound.reset();
    sound = std::make_unique<ChildProcess>(soundArgs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listening(soundSocket); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, sound->pid()) && !holdsPid(session, firstSound); }, 10000))
        << "the new sound server " << sound->pid() << ", old " << firstSound << "; found " << listed(session.current());

    const qint64 firstIm = im->pid();
    im.reset();
    im = owner(bus, connection, inputMethod);
    ASSERT_TRUE(im);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, im->pid()) && !holdsPid(session, firstIm); }, 10000))
        << "the new input method " << im->pid() << ", old " << firstIm << "; found " << listed(session.current());
    QDBusConnection::disconnectFromBus(QStringLiteral("session-im"));
}

// No X server: the compositor is the peer of the Wayland display's socket, and the service
// manager the peer of its private socket.
TEST(LinuxSessionProcesses, FindsTheCompositorAndTheServiceManagerAsTheirSocketsPeers)
{
    HeadlessCompositor weston(QStringLiteral("wl-session"));
    ASSERT_TRUE(weston.isReady()) << weston.why().toStdString();
    const QString socket = weston.socket();

    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    const QString managerSocket = weston.runtime().filePath(QStringLiteral("manager"));
    ChildProcess manager({QStringLiteral(VELTRANMOOR_SESSION_PEER), QString::fromUtf8(bus.address()), QStringLiteral("--listen"),
                          managerSocket});
    // Listening, not just bound: the socket's file is there a moment before a connection is taken.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(managerSocket);
            std::copy(path.begin(), path.end(), address.sun_path);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return taken;
        },
        10000));

    LinuxSessionProcesses session(QDBusConnection(QString()), {.waylandSocket = socket, .managerSocket = managerSocket});
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(session, weston.pid()) && holds(session, manager.pid()); }, 10000))
        << "compositor " << weston.pid() << ", service manager " << manager.pid() << "; found " << listed(session.current());
}
