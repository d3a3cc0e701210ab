// Pre-emptive memory relief on a real desktop: an X server with its window manager and
// compositor (or a Wayland compositor), a tray host and notification server owning their names on
// a private bus, and a process that only carries the window manager's (or compositor's) name. The
// sampler reads the real process table and marks what the session is made of; the relief then
// slows only what is left. The identity rule protects the real ones and not the impostor, which only the user's
// own names list can protect.
#include "LearningRig.h"

#include "monitoring/SampleCollector.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSessionProcesses.h"
#include "platform/linux/ProcHostCpuSource.h"
#include "platform/linux/ProcMemorySource.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/StatvfsVolumeSource.h"
#include "platform/linux/SysfsThermalStateSource.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/HeadlessCompositor.h"
#include "support/PrivateSessionBus.h"
#include "support/WindowManager.h"
#include "support/XCompositor.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace learning;
using namespace std::chrono_literals;

namespace {

bool holds(const SessionProcesses& session, qint64 pid)
{
    const auto identity = LinuxProcessControl::identityOf(int32_t(pid));
    return identity && session.current().contains(*identity);
}

// The desktop's processes, by role, and one that only has the name of `impostorOf`'s program.
struct Desktop {
    QList<QPair<QString, qint64>> own;  // role, pid
    QString impostorName;
    qint64 impostorPid = 0;
};

// Samples the real process table with the session as found, then lets the relief pick, once
// with no names list and once with the user naming the impostor's program.
void expectReliefSparesTheSession(const SessionProcesses& session, const Desktop& desktop, const QList<QByteArray>& programNames)
{
    ProcHostCpuSource cpu;
    ProcMemorySource memory;
    StatvfsVolumeSource volume;
    SysfsThermalStateSource thermal;
    ProcfsProcessTable table;

    struct Case {
        QStringList userList;
        bool impostorProtected;
    };
    const Case cases[] = {
        {{}, false},
        {{desktop.impostorName.toLower()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userList.join(QLatin1Char(',')).toStdString());
        SampleCollector collector({cpu, memory, volume, thermal, table});
        SampleInputs inputs;
        inputs.protectedLowerCased = c.userList;
        inputs.sessionProcesses = session.current();
        inputs.watchedNames = programNames;
        QList<ProcessInfoItem> watched;
        collector.readTopProcesses(inputs, &watched);
        // Only the test's own: the machine may run other desktops (other tests' among them),
        // which are not this session's and not ours to slow.
        QList<ProcessInfoItem> sampled;
        for (const ProcessInfoItem& p : std::as_const(watched)) {
            const bool ours = p.pid == desktop.impostorPid ||
                              std::any_of(desktop.own.cbegin(), desktop.own.cend(), [&](const auto& o) { return o.second == p.pid; });
            if (ours) sampled << p;
        }
        auto item = [&](qint64 pid) -> const ProcessInfoItem* {
            for (const ProcessInfoItem& p : sampled)
                if (p.pid == pid) return &p;
            return nullptr;
        };
        for (const auto& [role, pid] : desktop.own) {
            const ProcessInfoItem* p = item(pid);
            ASSERT_TRUE(p) << role.toStdString() << " " << pid << " was not sampled";
            EXPECT_TRUE(p->isProtected) << "the " << role.toStdString() << " (" << p->name.toStdString() << ", pid " << pid
                                        << ") is not protected";
        }
        const ProcessInfoItem* impostor = item(desktop.impostorPid);
        ASSERT_TRUE(impostor) << "the impostor was not sampled";
        EXPECT_EQ(impostor->isProtected, c.impostorProtected)
            << "a process named " << impostor->name.toStdString() << " that is not the session's";

        // Everything sampled is larger than the impostor, so a relief that does not spare the
        // session picks it first.
        EngineRig rig;
        rig.withState([&](AIEngine::LearningState& st) { st.predictedMemoryPressureSpike = rig.clock.now().addSecs(120); });
        AIEngine::IngestContext context;
        context.preemptiveReliefEnabled = true;
        ASSERT_TRUE(rig.rule([&](AIEngine& e) { return e.firePreemptiveRelief(sampled); }, context));
        rig.main.drain();
        const QList<int32_t> expected =
            c.impostorProtected ? QList<int32_t>{} : QList<int32_t>{int32_t(desktop.impostorPid)};
        EXPECT_EQ(rig.control.lowered, expected) << "the relief slowed these pids";
        for (const auto& [role, pid] : desktop.own)
            EXPECT_FALSE(rig.control.lowered.contains(int32_t(pid))) << "the relief slowed the " << role.toStdString();
        EXPECT_EQ(rig.ledger.recorded, c.impostorProtected ? QStringList{} : QStringList{impostor->name})
            << "the offenders recorded";
    }
}

// The tray host and notification server's names, owned by a child of the test's.
std::unique_ptr<ChildProcess> trayHost(const PrivateSessionBus& bus, const QDBusConnection& watching)
{
    auto child = std::make_unique<ChildProcess>(QStringList{QStringLiteral(VELTRANMOOR_SESSION_PEER), QString::fromUtf8(bus.address()),
                                                            QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                            QStringLiteral("org.freedesktop.Notifications")});
    const bool owned = QTest::qWaitFor(
        [&] {
            return watching.interface()->servicePid(QStringLiteral("org.kde.StatusNotifierWatcher")).value() == uint(child->pid());
        },
        10000);
    return owned ? std::move(child) : nullptr;
}

// A process named `name` that is some other program (a sleep, through a link of that name).
std::unique_ptr<ChildProcess> impostor(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    if (!QFile::link(QStringLiteral("/bin/sleep"), path)) return nullptr;
    auto child = std::make_unique<ChildProcess>(QStringList{path, QStringLiteral("600")});
    return child->started() ? std::move(child) : nullptr;
}

}  // namespace

TEST(SessionRelief, SparesTheXServerWindowManagerAndTrayHostButNotAProcessWithTheManagersName)
{
    Xvfb xvfb("1024x768x24", 10000);
    ASSERT_TRUE(xvfb.isValid());
    qputenv("DISPLAY", xvfb.display());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("relief-x"));
    ASSERT_TRUE(connection.isConnected());
    WindowManager wm;
    ASSERT_GT(wm.pid(), 0) << wm.name().toStdString() << " did not start";
    const std::unique_ptr<ChildProcess> tray = trayHost(bus, connection);
    ASSERT_TRUE(tray) << "the tray host never owned its names";
    QTemporaryDir dir;
    const std::unique_ptr<ChildProcess> fake = impostor(dir, wm.name());
    ASSERT_TRUE(fake);

    LinuxSessionProcesses session(connection, {.xDisplay = xvfb.display()});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return holds(session, xvfb.pid()) && holds(session, wm.pid()) && holds(session, tray->pid()); }, 10000))
        << "the session was never found whole";

    expectReliefSparesTheSession(session,
                                 {.own = {{QStringLiteral("X server"), xvfb.pid()},
                                          {QStringLiteral("window manager"), wm.pid()},
                                          {QStringLiteral("tray host"), tray->pid()}},
                                  .impostorName = wm.name(),
                                  .impostorPid = fake->pid()},
                                 {"Xvfb", wm.name().toUtf8(), "session_peer"});
    QDBusConnection::disconnectFromBus(QStringLiteral("relief-x"));
}

// The X compositor (picom, known only by its compositing manager selection), and the
// accessibility bus's launcher, daemon and registry (the real ones from at-spi2-core): spared.
// Processes that merely carry the compositor's or the registry's program name are not.
TEST(SessionRelief, SparesTheXCompositorAndTheAccessibilityRegistryButNotProcessesWithTheirNames)
{
    Xvfb xvfb("1024x768x24", 10000);
    ASSERT_TRUE(xvfb.isValid());
    qputenv("DISPLAY", xvfb.display());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("relief-cm"));
    ASSERT_TRUE(connection.isConnected());
    XCompositor compositor(xvfb.display());
    ASSERT_TRUE(compositor.failure().isEmpty()) << compositor.failure().toStdString();
    AccessibilityBus a11y(bus.address(), QStringLiteral("relief-a11y"));
    ASSERT_TRUE(a11y.failure().isEmpty()) << a11y.failure().toStdString();
    const uint registry = a11y.startRegistry();
    ASSERT_GT(registry, 0u) << "the registry never owned its name";
    QTemporaryDir dir;
    const std::unique_ptr<ChildProcess> fakeCompositor = impostor(dir, XCompositor::program);
    const std::unique_ptr<ChildProcess> fakeRegistry = impostor(dir, QStringLiteral("at-spi2-registryd"));
    ASSERT_TRUE(fakeCompositor && fakeRegistry);

    LinuxSessionProcesses session(connection, {.xDisplay = xvfb.display()});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return holds(session, compositor.pid()) && holds(session, a11y.launcherPid()) && holds(session, a11y.busPid()) &&
                   holds(session, registry);
        },
        10000))
        << "the session was never found whole";

    const QList<QPair<QString, qint64>> own{{QStringLiteral("X server"), xvfb.pid()},
                                            {QStringLiteral("compositor"), compositor.pid()},
                                            {QStringLiteral("accessibility bus launcher"), a11y.launcherPid()},
                                            {QStringLiteral("accessibility bus"), qint64(a11y.busPid())},
                                            {QStringLiteral("accessibility registry"), qint64(registry)}};
    const QList<QByteArray> programs{"Xvfb", "at-spi-bus-launcher", "dbus-daemon", "at-spi2-registryd", XCompositor::program.toUtf8()};
    {
        SCOPED_TRACE("an impostor compositor");
        expectReliefSparesTheSession(
            session, {.own = own, .impostorName = XCompositor::program, .impostorPid = fakeCompositor->pid()}, programs);
    }
    {
        SCOPED_TRACE("an impostor registry");
        expectReliefSparesTheSession(
            session, {.own = own, .impostorName = QStringLiteral("at-spi2-registryd"), .impostorPid = fakeRegistry->pid()}, programs);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("relief-cm"));
}

TEST(SessionRelief, SparesTheWaylandCompositorButNotAProcessWithItsName)
{
    HeadlessCompositor weston(QStringLiteral("wl-relief"));
    ASSERT_TRUE(weston.isReady()) << weston.why().toStdString();
    const QString socket = weston.socket();
    QTemporaryDir dir;
    const std::unique_ptr<ChildProcess> fake = impostor(dir, QStringLiteral("weston"));
    ASSERT_TRUE(fake);

    LinuxSessionProcesses session(QDBusConnection(QString()), {.waylandSocket = socket});
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds(session, weston.pid()); }, 10000)) << "the compositor was never found";

    expectReliefSparesTheSession(session,
                                 {.own = {{QStringLiteral("compositor"), weston.pid()}},
                                  .impostorName = QStringLiteral("weston"),
                                  .impostorPid = fake->pid()},
                                 {"weston"});
}
