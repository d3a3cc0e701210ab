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

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

// The names whose changes of hands the bus tells this process of: the first argument of each
// NameOwnerChanged match rule it holds for this process's connections. A rule without one (the
// bus then tells of every name) fails the test.
QStringList watchedNames(const QDBusConnection& bus)
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules")),
        QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const auto rules = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().constFirst());
    QStringList names;
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (bus.interface()->servicePid(it.key()).value() != uint(::getpid())) continue;
        for (const QString& rule : it.value()) {
            if (!rule.contains(QLatin1String("member='NameOwnerChanged'"))) continue;
            const qsizetype at = rule.indexOf(QLatin1String("arg0='"));
            EXPECT_NE(at, -1) << "a rule for every name's change: " << rule.toStdString();
            if (at != -1) names << rule.mid(at + 6, rule.indexOf(QLatin1Char('\''), at + 6) - at - 6);
        }
    }
    return names;
}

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
    // Every reader is a client coming and going on the accessibility bus: only the registry's
    // name is followed there.
    EXPECT_EQ(watchedNames(a11y.bus()), QStringList{AccessibilityBus::registryName});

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

namespace {

// Every time a thread of this process went to sleep and was woken since it started, over all
// its threads: what a process woken for nothing pays.
long long wakeups()
{
    long long total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLongLong();
    }
    return total;
}

// The wake-ups of this process while `script` runs in a shell of its own, the main thread
// waiting in its event loop for nothing but the shell's end.
long long wakeupsWhile(const QString& script, const QStringList& arguments)
{
    QProcess shell;
    QEventLoop loop;
    QObject::connect(&shell, &QProcess::finished, &loop, &QEventLoop::quit);
    const long long before = wakeups();
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    if (!shell.waitForStarted(10000)) return -1;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const long long woken = wakeups() - before;
    return shell.state() == QProcess::NotRunning && shell.exitCode() == 0 ? woken : -1;
}

}  // namespace

// The bus tells the finder of the names of the session's own processes alone, each by a match
// rule on NameOwnerChanged's first argument, so the clients that connect and leave all day on a
// session bus (a notify-send, a gdbus call: each one a name that comes and goes) wake nothing:
// 30 of them, one every 100 ms, cost this process no more wake-ups than the same time without
// them. A tray host, whose name no rule could know beforehand, is found when it registers with
// the tray watcher, and forgotten when its name goes.
TEST(LinuxSessionProcesses, ClientsComingAndGoingOnTheBusWakeNothing)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("session-quiet"));
    ASSERT_TRUE(connection.isConnected());
    const std::unique_ptr<ChildProcess> notifier = owner(bus, connection, notifications);
    ASSERT_TRUE(notifier) << "the notification server never owned its name";
    // The tray watcher is played by this process, on a connection of its own.
    QDBusConnection watcher = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("tray-watcher"));
    ASSERT_TRUE(watcher.registerService(trayWatcher));

    auto session = std::make_unique<LinuxSessionProcesses>(connection, LinuxSessionProcesses::Where{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(*session, notifier->pid()) && holds(*session, bus.pid()); }, 10000))
        << "notification server " << notifier->pid() << ", bus " << bus.pid() << "; found " << listed(session->current());

    // What the bus holds for the finder: the names of interest, each in a rule of its own.
    const QStringList watched = watchedNames(connection);
    EXPECT_TRUE(watched.contains(notifications)) << watched.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(watched.contains(trayWatcher)) << watched.join(QLatin1Char(' ')).toStdString();

    // The same shell loop, once idle and once with a client on the bus every 100 ms.
    const QString loop = QStringLiteral(
        "for i in $(seq 30); do [ -z \"$1\" ] || dbus-send --bus=\"$1\" --dest=org.freedesktop.DBus --type=method_call "
        "--print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null || exit 1; sleep 0.1; done");
    const long long idle = wakeupsWhile(loop, {QString()});
    const long long busy = wakeupsWhile(loop, {QString::fromUtf8(bus.address())});
    ASSERT_GE(idle, 0) << "the idle loop did not run to its end";
    ASSERT_GE(busy, 0) << "the clients did not run to their end";
    // 60 names came and went: a finder told of each would have woken at least 30 times.
    EXPECT_LE(busy, idle + 10) << "wake-ups: " << idle << " idle, " << busy << " with 30 clients coming and going";

    // A tray host takes its name and registers with the watcher, which tells the bus.
    std::unique_ptr<ChildProcess> host = owner(bus, connection, QStringLiteral("org.kde.StatusNotifierHost-4242"));
    ASSERT_TRUE(host) << "the tray host never owned its name";
    ASSERT_TRUE(watcher.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), trayWatcher,
                                                        QStringLiteral("StatusNotifierHostRegistered"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(*session, host->pid()); }, 10000))
        << "the tray host " << host->pid() << "; found " << listed(session->current());
    const qint64 hostPid = host->pid();
    host.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsPid(*session, hostPid); }, 10000))
        << "the tray host left; found " << listed(session->current());

    session.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-watcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("session-quiet"));
}
