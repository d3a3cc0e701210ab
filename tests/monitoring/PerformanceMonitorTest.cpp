#include "FakeNotificationServer.h"
#include "MonitorFakes.h"
#include "core/Log.h"
#include "core/Json.h"
#include "monitoring/MonitorRules.h"
#include "monitoring/NotificationManager.h"
#include "monitoring/ProcessManager.h"
#include "platform/SessionProcesses.h"
#include "support/StorageSizes.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

constexpr uint64_t gib = 1ull << 30;

ProcessInfoItem process(int32_t pid, const char* name, double cpu, bool runaway = true, bool isProtected = false)
{
    ProcessInfoItem p;
    p.pid = pid;
    p.name = QString::fromUtf8(name);
    p.cpuUsage = cpu;
    p.isRunaway = runaway;
    p.isProtected = isProtected;
    return p;
}

PerformanceSnapshot snapshotWith(QList<ProcessInfoItem> processes, double freeGiB = 500, double rootFreeGiB = -1)
{
    PerformanceSnapshot s;
    s.diskTotal = 1000 * gib;
    s.diskUsed = s.diskTotal - uint64_t(freeGiB * double(gib));
    if (rootFreeGiB >= 0) {
        s.rootDiskTotal = 100 * gib;
        s.rootDiskUsed = s.rootDiskTotal - uint64_t(rootFreeGiB * double(gib));
    }
    s.topProcesses = std::move(processes);
    return s;
}

HealthScore healthOf(int64_t score)
{
    HealthScore h;
    h.score = score;
    return h;
}

QStringList recordsOf(const PerformanceMonitor& monitor, ActionType type)
{
    QStringList out;
    for (const ActionRecord& r : monitor.actionHistory()) {
        if (r.action == type) out << r.target + QStringLiteral(": ") + r.detail;
    }
    return out;
}

// The CPU time the kernel has given a process, from its stat line (utime + stime).
double cpuSecondsOf(int32_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool copyTree(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

}  // namespace

TEST(PerformanceMonitor, BusyChildIsFoundThrottledCountedAndNoticed)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);

    QTemporaryDir dir;
    ChildProcess busy({ChildProcess::writeSpinner(dir.path(), QStringLiteral("busyloop"))});
    ChildProcess guarded({ChildProcess::writeSpinner(dir.path(), QStringLiteral("gitspinner"))});
    ChildProcess idle({QStringLiteral("/bin/sleep"), QStringLiteral("600")});
    // Already at the lowest priority: busy, but there is nothing to lower.
    ChildProcess lowest({QStringLiteral("/usr/bin/nice"), QStringLiteral("-n"), QStringLiteral("19"),
                         ChildProcess::writeSpinner(dir.path(), QStringLiteral("lowspinner"))});
    ASSERT_TRUE(busy.started() && guarded.started() && idle.started() && lowest.started());

    MonitorRig rig;
    // A loaded test machine (or a suite run under nice beside a build) may give the spinner only a
    // few per cent of a core, so the share is checked against the CPU time the kernel really gave
    // it, and the threshold only has to tell a spinner from a sleeper.
    rig.settings.setCpuThreshold(1);
    rig.settings.setSustainedTimeBeforeAction(5);
    // The disk is this machine's own: however full it is, no disk notice joins the throttle's.
    rig.settings.setDiskWarningThresholdGB(0);
    rig.settings.setDiskCriticalThresholdGB(0);
    LinuxProcessControl control;
    ProcessManager processManager(control, rig.scheduler);
    NotificationManager notifications(rig.clock);
    FixtureReaders machine(QStringLiteral("/proc"));
    OwnProcessesTable table;
    table.allowed = {busy.pid(), guarded.pid(), idle.pid(), lowest.pid()};
    PerformanceMonitor monitor(SamplerPlatform{machine.cpu, machine.memory, machine.volumeSource, machine.thermal, table},
                               rig.collaborators(control, processManager, notifications));

    auto sample = [&](qint64 n) {
        monitor.poll();
        return QTest::qWaitFor([&] { return monitor.pollCount() == n; }, 10000);
    };
    QElapsedTimer window;
    ASSERT_TRUE(sample(1));
    window.start();
    const double cpuBefore = cpuSecondsOf(busy.pid());
    QThread::msleep(1000);
    const double trueShare = (cpuSecondsOf(busy.pid()) - cpuBefore) / (double(window.elapsed()) / 1000.0) * 100.0;
    ASSERT_TRUE(sample(2));

    const auto top = monitor.topProcesses();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0].pid == busy.pid() || top[0].pid == guarded.pid() || top[0].pid == lowest.pid(), true) << "the spinners lead";
    for (const ProcessInfoItem& p : top) {
        if (p.pid == lowest.pid()) {
            EXPECT_EQ(p.nice, 19);
            continue;
        }
        if (p.pid == busy.pid()) {
            EXPECT_EQ(p.name, QStringLiteral("busyloop"));
            EXPECT_NEAR(p.cpuUsage, trueShare, 15.0);  // about 100 on an idle machine
            EXPECT_GT(p.cpuUsage, 1.0);
            EXPECT_TRUE(p.isRunaway);
            EXPECT_FALSE(p.isProtected);
        } else if (p.pid == guarded.pid()) {
            EXPECT_TRUE(p.isProtected);
        } else {
            EXPECT_LT(p.cpuUsage, 1.0);
            EXPECT_FALSE(p.isRunaway);
        }
    }

    // The second sample started the wait; after the sustained time the next sample acts.
    rig.clock.advance(6s);
    QThread::msleep(1000);
    ASSERT_TRUE(sample(3));

    EXPECT_EQ(ChildProcess::niceOf(busy.pid()), 19);
    EXPECT_EQ(ChildProcess::niceOf(guarded.pid()), ChildProcess::startingNice()) << "a protected name is never touched";
    EXPECT_EQ(ChildProcess::niceOf(idle.pid()), ChildProcess::startingNice());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordsOf(monitor, ActionType::processThrottled).isEmpty(); }, 10000));
    const QStringList records = recordsOf(monitor, ActionType::processThrottled);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].startsWith(QStringLiteral("busyloop: PID %1 at ").arg(busy.pid()))) << records[0].toStdString();
    EXPECT_TRUE(records[0].endsWith(QStringLiteral("% for 6s \u2014 Exceeds CPU threshold"))) << records[0].toStdString();
    EXPECT_TRUE(monitor.actionHistory().first().wasAutomatic);

    ASSERT_TRUE(QTest::qWaitFor([&] { return processManager.processIncidentCounts().value(QStringLiteral("busyloop")) == 1; }, 10000));
    EXPECT_EQ(processManager.processIncidentCounts().size(), 1);
    // Written off the main thread, shortly after.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto file = Json::readFile(ProcessManager::incidentsFilePath(), 64 << 20);
        return file && file->object() == QJsonObject({{QStringLiteral("busyloop"), 1}});
    }, 10000));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, 10000));
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Process Throttled"));
    EXPECT_TRUE(server.calls[0].body.startsWith(QStringLiteral("busyloop was using ")));
    EXPECT_TRUE(server.calls[0].body.endsWith(QStringLiteral("% CPU and has been throttled to maintain performance.")));
    EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("category")).toString(), QStringLiteral("PROCESS_ACTION"));

    // Five virtual minutes of samples while both spinners stay busy at nice 19: nothing more
    // is recorded, counted or noticed.
    for (int n = 4; n < 4 + 30; ++n) {
        rig.clock.advance(10s);
        QThread::msleep(60);
        ASSERT_TRUE(sample(n));
    }
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(recordsOf(monitor, ActionType::processThrottled).size(), 1);
    EXPECT_EQ(processManager.processIncidentCounts(), (QHash<QString, int>{{QStringLiteral("busyloop"), 1}}));
    EXPECT_EQ(server.calls.size(), 1);
    EXPECT_EQ(ChildProcess::niceOf(lowest.pid()), 19);
}

// A program whose main thread rests while a worker burns the CPU, with its main thread already at
// the lowest priority (as lowering that thread alone leaves it): the runaway rule still throttles
// it, in every thread. A thread the program starts afterwards at its old priority (it may raise
// one: it runs as root here) is lowered at the next sample, whether or not the program is still
// listed; once every thread is at the lowest, it is not throttled again.
TEST(PerformanceMonitor, ARunawayIsThrottledInEveryThreadAndItsLaterThreadsToo)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19) << "the suite runs at the lowest priority already";
    ChildProcess probe({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QStringLiteral("3"), QStringLiteral("spin"),
                        QStringLiteral("spawn")});
    ASSERT_TRUE(probe.started());
    const auto threads = [&](size_t count) {
        return ChildProcess::waitForThreads(probe.pid(), [count](const auto& nices) { return nices.size() == count; });
    };
    ASSERT_EQ(threads(3).size(), 3u);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(probe.pid()), 19), 0);
    const auto everyThreadAt19 = [](const std::map<pid_t, int>& nices) {
        QStringList higher;
        for (const auto& [tid, nice] : nices) {
            if (nice != 19) higher << QStringLiteral("thread %1 at %2").arg(tid).arg(nice);
        }
        return higher;
    };

    MonitorRig rig;
    rig.settings.setSustainedTimeBeforeAction(5);
    LinuxProcessControl control;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators(control, rig.ledger, rig.notifier));
    // As the sampler lists it: the stat line's nice is the main thread's.
    ProcessInfoItem listed = process(probe.pid(), "thread_probe", 99);
    listed.startTime = LinuxProcessControl::identityOf(probe.pid()).value_or(ProcessIdentity{}).startTime;
    listed.nice = 19;
    for (int tick = 0; tick < 2; ++tick) {
        monitor.evaluateAutomaticActions(snapshotWith({listed}), healthOf(90));
        rig.clock.advance(10s);
    }
    EXPECT_EQ(everyThreadAt19(ChildProcess::threadNicesOf(probe.pid())), QStringList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordsOf(monitor, ActionType::processThrottled).isEmpty(); }, 10000));
    EXPECT_EQ(rig.ledger.incidents, QStringList{QStringLiteral("thread_probe")});

    ASSERT_EQ(::kill(probe.pid(), SIGUSR2), 0);
    const int old = *start;
    const auto raised = ChildProcess::waitForThreads(probe.pid(), [old](const auto& nices) {
        return nices.size() == 4 && std::any_of(nices.begin(), nices.end(), [old](const auto& t) { return t.second == old; });
    });
    ASSERT_EQ(everyThreadAt19(raised).size(), 1) << everyThreadAt19(raised).join(u", ").toStdString();
    // The next sample, whose table does not list the program.
    monitor.poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 1; }, 10000));
    EXPECT_EQ(everyThreadAt19(ChildProcess::threadNicesOf(probe.pid())), QStringList());
    EXPECT_EQ(control.lowering({probe.pid(), listed.startTime}), ProcessControl::Lowering::kept);

    for (int tick = 0; tick < 3; ++tick) {
        monitor.evaluateAutomaticActions(snapshotWith({listed}), healthOf(90));
        rig.clock.advance(10s);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(recordsOf(monitor, ActionType::processThrottled).size(), 1);
    EXPECT_EQ(rig.ledger.incidents.size(), 1);
}

// A program that puts its threads back at its own priority every 2 s and stays runaway: one
// throttle, then it is left alone for good, said once in History, with one notice and one
// incident. (Once the rule fought it, a throttle, record and notice every 30 s.)
TEST(PerformanceMonitor, AProgramThatPutsItsPriorityBackIsThrottledOnceThenLeftAlone)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19) << "the suite runs at the lowest priority already";
    ChildProcess probe({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QStringLiteral("3"), QStringLiteral("spin"),
                        QStringLiteral("putback")});
    ASSERT_TRUE(probe.started());
    const auto nices = [&] { return ChildProcess::threadNicesOf(probe.pid()); };
    const auto allAt = [&](int nice) {
        const auto threads = nices();
        return threads.size() == 3 &&
               std::all_of(threads.begin(), threads.end(), [nice](const auto& t) { return t.second == nice; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allAt(*start); }, 60000));

    MonitorRig rig;  // 30 s sustained, notices on
    LinuxProcessControl control;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators(control, rig.ledger, rig.notifier));
    ProcessInfoItem listed = process(probe.pid(), "thread_probe", 99);
    listed.startTime = LinuxProcessControl::identityOf(probe.pid()).value_or(ProcessIdentity{}).startTime;
    // Two virtual minutes, a sample every 10 s; after each throttle the program puts its threads
    // back before the next sample.
    qsizetype notices = 0;
    for (int tick = 0; tick <= 12; ++tick) {
        // Each sample's look at the kept throttles comes before the rules weigh it; the table
        // here does not list the program, so its own stat is read.
        control.keepLowered({});
        monitor.evaluateAutomaticActions(snapshotWith({listed}), healthOf(90));
        if (rig.notifier.calls.size() > notices) {
            notices = rig.notifier.calls.size();
            ASSERT_TRUE(QTest::qWaitFor([&] { return allAt(*start); }, 60000)) << "the program did not put its threads back";
        }
        rig.clock.advance(10s);
    }
    // The records are posted to the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordsOf(monitor, ActionType::processThrottled).isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(recordsOf(monitor, ActionType::processThrottled).size(), 1)
        << recordsOf(monitor, ActionType::processThrottled).join(u'\n').toStdString();
    EXPECT_EQ(recordsOf(monitor, ActionType::systemCheck),
              QStringList{QStringLiteral("thread_probe: thread_probe raised its priority again; left alone")});
    EXPECT_EQ(rig.notifier.calls, QStringList{QStringLiteral("throttled thread_probe 99")});
    EXPECT_EQ(rig.ledger.incidents, QStringList{QStringLiteral("thread_probe")});
    EXPECT_TRUE(allAt(*start)) << "lowered again";
}

TEST(PerformanceMonitor, LowestPriorityKernelThreadsAndInitAreNeverThrottledAndAFailureIsLoggedOnce)
{
    MonitorRig rig;
    rig.settings.setSustainedTimeBeforeAction(5);
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    rig.control.failing = {40};

    const ProcessInfoItem atLowest = process(10, "renderer", 97);
    rig.control.atLowest = {10};
    // Kept lowered since an earlier throttle: not even asked whether it is at the lowest.
    const ProcessInfoItem kept = process(11, "chat", 95);
    rig.control.kept = {11};
    ProcessInfoItem kernel = process(20, "kworker/u32:3", 99);
    kernel.isKernelThread = true;
    const ProcessInfoItem init = process(1, "systemd", 99);
    ProcessInfoItem refused = process(40, "rootd", 90);
    refused.startTime = 777;
    const auto list = snapshotWith({atLowest, kept, kernel, init, refused});
    // Five virtual minutes, a sample every 10 s.
    for (int tick = 0; tick <= 30; ++tick) {
        monitor.evaluateAutomaticActions(list, healthOf(90));
        rig.clock.advance(10s);
    }
    EXPECT_TRUE(rig.control.lowered.isEmpty());
    EXPECT_EQ(rig.control.askedKept, 0) << "a process kept lowered had its threads read";
    EXPECT_TRUE(rig.ledger.incidents.isEmpty());
    EXPECT_TRUE(rig.notifier.calls.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordsOf(monitor, ActionType::processThrottled).isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(recordsOf(monitor, ActionType::processThrottled),
              QStringList{QStringLiteral("rootd: PID 40 at 90.0% for 10s \u2014 Exceeds CPU threshold \u2014 failed: Operation not permitted")});

    // Another process under the same pid is a new one: its failure is logged again.
    refused.startTime = 778;
    for (int tick = 0; tick < 3; ++tick) {
        monitor.evaluateAutomaticActions(snapshotWith({refused}), healthOf(90));
        rig.clock.advance(10s);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordsOf(monitor, ActionType::processThrottled).size() == 2; }, 10000));
}

TEST(PerformanceMonitor, SampledKernelThreadsAndInitAreProtectedAndNeverRunaway)
{
    // pid 1, a flagged kernel thread, and two user processes (one an unflagged command-less
    // child of pid 2, as in a pid namespace whose pid 2 is an ordinary process), all burning CPU
    // between two samples.
    QTemporaryDir dir;
    auto write = [&](int pid, int ppid, unsigned flags, const char* name, int ticks) {
        QDir().mkpath(dir.filePath(QString::number(pid)));
        QFile stat(dir.filePath(QStringLiteral("%1/stat").arg(pid)));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stat.write(QByteArray::number(pid) + " (" + name + ") R " + QByteArray::number(ppid) + " 0 0 0 -1 " +
                   QByteArray::number(flags) + " 0 0 0 0 " + QByteArray::number(ticks) + " 0 0 0 20 0 1 0 99 0 0\n");
        QFile(dir.filePath(QStringLiteral("%1/cmdline").arg(pid))).open(QIODevice::WriteOnly);
    };
    auto writeAll = [&](int ticks) {
        write(1, 0, 0x400100, "systemd", ticks);
        write(77, 2, 0x00208040, "kworker/3:1", ticks);
        write(78, 2, 0, "nsworker", ticks);
        write(4000, 900, 0x400000, "renderer", ticks);
    };
    writeAll(0);
    FixtureReaders readers(dir.path());
    readers.processes.setKernelThreadRefresh(0);  // the kernel threads' CPU of this very sample
    SampleCollector collector(readers.platform());
    SampleInputs in;
    in.cpuThreshold = 5;
    collector.takeSample(in);
    QThread::msleep(20);
    writeAll(100);
    const auto top = collector.takeSample(in).snapshot.topProcesses;
    ASSERT_EQ(top.size(), 4);
    for (const ProcessInfoItem& p : top) {
        const bool user = p.pid == 4000 || p.pid == 78;
        EXPECT_GT(p.cpuUsage, 5.0) << p.pid;
        EXPECT_EQ(p.isRunaway, user) << p.pid;
        EXPECT_EQ(p.isProtected, !user) << p.pid;
        EXPECT_EQ(p.isKernelThread, p.pid == 77) << p.pid;
    }
}

TEST(PerformanceMonitor, ThrottlesOnlyAfterTheSustainedTimeAndHonoursVerdicts)
{
    MonitorRig rig;  // sustained time 30 s
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    rig.control.failing = {40};
    rig.control.gone = {60};
    rig.advisor.leaveAlone = {20};

    const QList<ProcessInfoItem> list = {process(10, "renderer", 97.34), process(20, "indexer", 95),
                                         process(30, "ssh-agent", 99, true, true), process(40, "rootd", 90),
                                         process(50, "quiet", 3, false), process(60, "vanished", 99)};
    // Exact 10 s ticks: the fourth sample is the first with 30 s behind it.
    for (int tick = 0; tick < 4; ++tick) {
        if (tick > 0) rig.clock.advance(10s);
        EXPECT_TRUE(rig.control.lowered.isEmpty()) << tick;
        monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    }
    EXPECT_EQ(rig.control.lowered, QList<int32_t>{10});
    EXPECT_EQ(rig.ledger.incidents, QStringList{QStringLiteral("renderer")}) << "a failed change counts no incident";
    EXPECT_EQ(rig.advisor.throttled, QList<int32_t>{10}) << "only a throttle that took effect is audited";
    EXPECT_EQ(rig.notifier.calls, QStringList{QStringLiteral("throttled renderer 97")}) << "and sends no notice";
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordsOf(monitor, ActionType::processThrottled).size() == 2; }, 10000));
    EXPECT_EQ(recordsOf(monitor, ActionType::processThrottled),
              (QStringList{QStringLiteral("rootd: PID 40 at 90.0% for 30s \u2014 Exceeds CPU threshold \u2014 failed: Operation not permitted"),
                           QStringLiteral("renderer: PID 10 at 97.3% for 30s \u2014 Exceeds CPU threshold")}))
        << "a process gone since the sample leaves no record";
    EXPECT_TRUE(std::all_of(rig.control.owners.begin(), rig.control.owners.end(),
                            [](ProcessOwner o) { return o == ProcessOwner::thisUser; }))
        << "automatic throttling reaches only the user's own processes";

    // Still runaway at the lowest priority: nothing more is done to it.
    rig.control.lowered.clear();
    rig.control.atLowest = {10};
    for (int tick = 0; tick < 6; ++tick) {
        rig.clock.advance(10s);
        monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    }
    EXPECT_TRUE(rig.control.lowered.isEmpty());
    // It put its priority back: left alone from then on, and said so once.
    rig.control.atLowest.clear();
    for (int tick = 0; tick < 6; ++tick) {
        rig.clock.advance(10s);
        monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    }
    EXPECT_TRUE(rig.control.lowered.isEmpty()) << "lowered again after it put its priority back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordsOf(monitor, ActionType::systemCheck).isEmpty(); }, 10000))
        << "History does not say it was left alone";
    QCoreApplication::processEvents();
    EXPECT_EQ(recordsOf(monitor, ActionType::systemCheck),
              QStringList{QStringLiteral("renderer: renderer raised its priority again; left alone")});
    EXPECT_EQ(rig.notifier.calls.size(), 1);
    // Another process under its pid is not: it waits its 30 s and is throttled.
    QList<ProcessInfoItem> next = list;
    next[0].startTime = 4242;
    for (int tick = 0; tick < 4; ++tick) {
        rig.clock.advance(10s);
        monitor.evaluateAutomaticActions(snapshotWith(next), healthOf(90));
    }
    EXPECT_EQ(rig.control.lowered, QList<int32_t>{10});

    // The learner's "leave alone" keeps the first-seen time: once it stops saying so, the
    // process has long been runaway.
    rig.advisor.leaveAlone.clear();
    rig.control.lowered.clear();
    rig.clock.advance(10s);
    monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    EXPECT_FALSE(rig.control.lowered.contains(20)) << "first seen now";
    rig.advisor.leaveAlone = {20};
    rig.clock.advance(40s);
    monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    rig.advisor.leaveAlone.clear();
    rig.clock.advance(1s);
    monitor.evaluateAutomaticActions(snapshotWith(list), healthOf(90));
    EXPECT_TRUE(rig.control.lowered.contains(20));
    EXPECT_FALSE(rig.control.lowered.contains(30)) << "protected";
}

TEST(PerformanceMonitor, OneCalmSampleStartsTheWaitAgainAndTheSwitchTurnsThrottlingOff)
{
    MonitorRig rig;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    const auto hot = snapshotWith({process(10, "renderer", 97)});
    const auto calm = snapshotWith({process(10, "renderer", 20, false)});
    const PerformanceSnapshot sequence[] = {hot, calm, hot, hot, hot, hot};
    for (const auto& s : sequence) {
        monitor.evaluateAutomaticActions(s, healthOf(90));
        rig.clock.advance(10s);
    }
    // Runaway again from the third sample (t = 20 s); 30 s later is the sixth (t = 50 s).
    EXPECT_EQ(rig.control.lowered, QList<int32_t>{10});

    rig.settings.setAutoThrottleEnabled(false);
    rig.control.lowered.clear();
    for (int i = 0; i < 6; ++i) {
        monitor.evaluateAutomaticActions(hot, healthOf(90));
        rig.clock.advance(10s);
    }
    EXPECT_TRUE(rig.control.lowered.isEmpty());
}

// A cleanup that moved 1 GiB of the pip cache off the home disk.
EmergencyOutcome gainedOneGiB()
{
    EmergencyOutcome outcome;
    CleanupTarget pip;
    pip.name = QStringLiteral("pip Cache");
    pip.sizeBytes = gib;
    outcome.moved = {pip};
    outcome.freeBefore = 4 * gib;
    outcome.freeAfter = 5 * gib;
    return outcome;
}

// Runs the emergency step that is due and waits until its record is in History.
void runDueEmergency(MonitorRig& rig, PerformanceMonitor& monitor, int runsBefore)
{
    rig.scheduler.advance(5s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.cleaner.emergencyRuns == runsBefore + 1 &&
                   recordsOf(monitor, ActionType::emergencyCleanup).size() == runsBefore + 1;
        },
        10000));
}

// One sample's alarms, each on a monitor of its own (a low-disk episode spans samples).
TEST(PerformanceMonitor, DiskAlarmsEmergencyCleanupAndHealthNotice)
{
    struct Case {
        const char* what;
        double freeGiB;
        double rootFreeGiB;  // -1: "/" is on the home folder's file system
        int64_t score;
        bool autoCleanup;
        bool notices;
        QStringList expected;
        int scheduled;
    } cases[] = {
        {"plenty", 500, -1, 90, true, true, {}, 0},
        {"low", 15, -1, 90, true, true, {"low disk 15.0"}, 0},
        // No notice before the cleanup: one after it, with what the disk gained.
        {"critical", 4.26, -1, 90, true, true, {"emergency gained 1.0"}, 1},
        {"critical, cleanup off", 4, -1, 90, false, true, {}, 0},
        {"critical, notices off", 4, -1, 90, true, false, {}, 1},
        {"health 50", 500, -1, 50, true, true, {}, 0},
        {"health 49", 500, -1, 49, true, true, {"health 49"}, 0},
        // "/" on a file system of its own: named when it is low and fuller than home's.
        {"/ low alone", 500, 3, 90, true, true, {"low / 3.0"}, 0},
        {"/ low alone, notices off", 500, 3, 90, true, false, {}, 0},
        {"/ plenty", 500, 25, 90, true, true, {}, 0},
        {"both low", 15, 3, 90, true, true, {"low disk 15.0 (/ 3.0)"}, 0},
        {"home lower than /", 15, 18, 90, true, true, {"low disk 15.0"}, 0},
        {"home critical, / low", 4.26, 3, 90, true, true, {"emergency gained 1.0 (/ 3.0)"}, 1},
    };
    for (const Case& c : cases) {
        MonitorRig rig;  // warning below 20 GB, critical below 10 GB
        rig.settings.setStorageUnitBinary(true);  // the figures above are GiB
        rig.cleaner.emergency = gainedOneGiB();
        FixtureReaders readers(QStringLiteral("/nonexistent"));
        PerformanceMonitor monitor(readers.platform(), rig.collaborators());
        rig.settings.setAutoCleanupEnabled(c.autoCleanup);
        rig.settings.setNotificationsEnabled(c.notices);
        const PerformanceSnapshot sample = snapshotWith({}, c.freeGiB, c.rootFreeGiB);
        monitor.setCurrentSnapshot(sample);
        monitor.evaluateAutomaticActions(sample, healthOf(c.score));
        EXPECT_EQ(rig.scheduler.pendingCount(), c.scheduled) << c.what;
        if (c.scheduled) runDueEmergency(rig, monitor, 0);
        EXPECT_EQ(rig.notifier.calls, c.expected) << c.what;
    }

    // A volume that could not be read raises no alarm.
    MonitorRig rig;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    rig.settings.setNotificationsEnabled(true);
    rig.settings.setAutoCleanupEnabled(true);
    PerformanceSnapshot unread = snapshotWith({});
    unread.diskTotal = unread.diskUsed = 0;
    monitor.evaluateAutomaticActions(unread, healthOf(90));
    EXPECT_TRUE(rig.notifier.calls.isEmpty());
    EXPECT_EQ(rig.scheduler.pendingCount(), 0);

    // A step that finds enough space when it is due does nothing.
    monitor.evaluateAutomaticActions(snapshotWith({}, 4), healthOf(90));
    monitor.setCurrentSnapshot(snapshotWith({}, 40));
    rig.scheduler.advance(5s);
    EXPECT_EQ(rig.scheduler.pendingCount(), 0);
    EXPECT_EQ(rig.cleaner.emergencyRuns, 0);
}

// Samples come every few seconds while the disk stays short; the cleanup runs once for the
// whole stretch and again only after free space was back above the threshold.
TEST(PerformanceMonitor, EmergencyCleanupRunsOncePerLowDiskEpisode)
{
    MonitorRig rig;
    rig.settings.setStorageUnitBinary(true);
    rig.settings.setAutoCleanupEnabled(true);
    rig.settings.setNotificationsEnabled(true);
    rig.cleaner.emergency = gainedOneGiB();
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());

    auto sample = [&](double freeGiB) {
        const PerformanceSnapshot s = snapshotWith({}, freeGiB);
        monitor.setCurrentSnapshot(s);
        monitor.evaluateAutomaticActions(s, healthOf(90));
    };
    sample(4);
    runDueEmergency(rig, monitor, 0);
    for (int i = 0; i < 12; ++i) {
        rig.clock.advance(5s);
        sample(4 + 0.01 * i);  // still short, a little more or less each time
        rig.scheduler.advance(5s);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.scheduler.pendingCount(), 0) << "nothing more is due";
    EXPECT_EQ(rig.cleaner.emergencyRuns, 1);
    EXPECT_EQ(rig.notifier.calls, QStringList{QStringLiteral("emergency gained 1.0")});
    EXPECT_EQ(recordsOf(monitor, ActionType::emergencyCleanup).size(), 1);

    // Free space back above the threshold ends the episode (a warning is all it gets); the next
    // shortage is a new one.
    sample(12);
    EXPECT_EQ(rig.scheduler.pendingCount(), 0);
    sample(9.9);
    runDueEmergency(rig, monitor, 1);
    EXPECT_EQ(rig.cleaner.emergencyRuns, 2);
    EXPECT_EQ(rig.notifier.calls,
              (QStringList{QStringLiteral("emergency gained 1.0"), QStringLiteral("low disk 12.0"),
                           QStringLiteral("emergency gained 1.0")}));
}

// History says what the disk gained, as statvfs read it, in the Storage unit; a run that
// gained nothing says so, whatever it moved.
TEST(PerformanceMonitor, EmergencyRecordSaysWhatTheDiskGained)
{
    EmergencyOutcome moved = gainedOneGiB();
    moved.freeAfter = moved.freeBefore + 1'500'000'000;
    EmergencyOutcome nothing;
    nothing.freeBefore = nothing.freeAfter = 4 * gib;
    nothing.trashedCacheItems = 3;
    nothing.trashedCachesBytes = 60'000'000;
    EmergencyOutcome shrank = moved;  // another program wrote more than the move gave back
    shrank.freeAfter = shrank.freeBefore - 1000;
    EmergencyOutcome sameDisk = nothing;
    sameDisk.cachesInPlaceBytes = 80'000'000;
    EmergencyOutcome trashDiskFull;
    trashDiskFull.freeBefore = trashDiskFull.freeAfter = 4 * gib;
    trashDiskFull.trashDiskFull = Trash::NoRoom{QStringLiteral("/mnt/t/.Trash-1000"), 9'400'000, 1'000'000'000, 2'000'000'000, 1'049'000'000};
    EmergencyOutcome empty;
    empty.freeBefore = empty.freeAfter = 4 * gib;
    struct Case {
        const char* what;
        EmergencyOutcome outcome;
        bool binary;
        QString record;
    } cases[] = {
        {"GB", moved, false, "Home disk: Gained 1.5 GB of free space (moved pip Cache to the Trash on another disk)"},
        {"GiB", moved, true, "Home disk: Gained 1.4 GiB of free space (moved pip Cache to the Trash on another disk)"},
        {"nothing left but our earlier moves", nothing, false,
         "Home disk: Gained nothing: no caches are left on this disk to move; only deleting from the Trash would free space"},
        {"nothing left at all", empty, false, "Home disk: Gained nothing: no caches are left on this disk to move"},
        {"same disk", sameDisk, false, "Home disk: Gained nothing: the Trash is on the same disk, so only deleting would free space"},
        {"the Trash's disk full", trashDiskFull, false,
         "Home disk: Gained nothing: the Trash is on another disk, which lacks room for 9.4 MB (58 MB more must be free there)"},
        {"less free after", shrank, false,
         "Home disk: Gained nothing: other writes took more than the move gave back (moved pip Cache to the Trash on another disk)"},
    };
    for (const Case& c : cases) {
        MonitorRig rig;
        rig.settings.setStorageUnitBinary(c.binary);
        rig.settings.setAutoCleanupEnabled(true);
        rig.settings.setNotificationsEnabled(true);
        rig.cleaner.emergency = c.outcome;
        FixtureReaders readers(QStringLiteral("/nonexistent"));
        PerformanceMonitor monitor(readers.platform(), rig.collaborators());
        const PerformanceSnapshot s = snapshotWith({}, 4);
        monitor.setCurrentSnapshot(s);
        monitor.evaluateAutomaticActions(s, healthOf(90));
        runDueEmergency(rig, monitor, 0);
        EXPECT_EQ(recordsOf(monitor, ActionType::emergencyCleanup), QStringList{c.record}) << c.what;
        EXPECT_TRUE(monitor.actionHistory().first().wasAutomatic);
        ASSERT_EQ(rig.notifier.emergencies.size(), 1) << c.what;
        EXPECT_EQ(rig.notifier.emergencies.first().gained(), c.outcome.gained()) << c.what;
    }
}

// The thresholds are in the unit the Storage setting shows them in, and free space is below one
// when its byte count is.
TEST(PerformanceMonitor, DiskThresholdsAreComparedInTheUnitTheyAreShownIn)
{
    constexpr uint64_t GB = 1'000'000'000;
    struct Case {
        const char* what;
        bool binary;
        uint64_t freeBytes;
        const char* expected;  // "critical", "warning" or "none"
    } cases[] = {
        // Critical 10, warning 20 (the defaults).
        {"GB: exactly 10 GB", false, 10 * GB, "warning"},
        {"GB: a byte under 10 GB", false, 10 * GB - 1, "critical"},
        {"GB: 10.7 GB is not under 10 GB", false, 10'700'000'000, "warning"},
        {"GB: exactly 20 GB", false, 20 * GB, "none"},
        {"GB: a byte under 20 GB", false, 20 * GB - 1, "warning"},
        {"GB: 21 GB is not under 20 GB", false, 21 * GB, "none"},
        {"GiB: exactly 10 GiB", true, 10 * gib, "warning"},
        {"GiB: a byte under 10 GiB", true, 10 * gib - 1, "critical"},
        {"GiB: 10.7 GB is under 10 GiB", true, 10'700'000'000, "critical"},
        {"GiB: exactly 20 GiB", true, 20 * gib, "none"},
        {"GiB: a byte under 20 GiB", true, 20 * gib - 1, "warning"},
        {"GiB: 21 GB is under 20 GiB", true, 21 * GB, "warning"},
    };
    for (const Case& c : cases) {
        MonitorRig rig;
        rig.settings.setStorageUnitBinary(c.binary);
        rig.settings.setAutoCleanupEnabled(true);
        rig.settings.setNotificationsEnabled(true);
        ASSERT_EQ(rig.settings.diskCriticalThresholdGB(), 10.0);
        ASSERT_EQ(rig.settings.diskWarningThresholdGB(), 20.0);
        FixtureReaders readers(QStringLiteral("/nonexistent"));
        PerformanceMonitor monitor(readers.platform(), rig.collaborators());
        PerformanceSnapshot s;
        s.diskTotal = 1000 * gib;
        s.diskUsed = s.diskTotal - c.freeBytes;
        monitor.evaluateAutomaticActions(s, healthOf(90));
        const QString seen = rig.scheduler.pendingCount() > 0 ? QStringLiteral("critical")
                             : rig.notifier.calls.size() == 1 && rig.notifier.calls.first().startsWith(QLatin1String("low disk"))
                                 ? QStringLiteral("warning")
                             : rig.notifier.calls.isEmpty() ? QStringLiteral("none")
                                                            : rig.notifier.calls.join(u'|');
        EXPECT_EQ(seen, QLatin1String(c.expected)) << c.what;
    }
}

TEST(PerformanceMonitor, PublishesSamplesTrimsHistoriesAndFeedsTheProfileChoice)
{
    MonitorRig rig;
    rig.settings.setHistoryRetentionHours(1);
    rig.battery.level = 18;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    EXPECT_EQ(monitor.currentHealth().score, 100);
    EXPECT_EQ(monitor.currentSnapshot().memoryTotal, 16.0);
    EXPECT_EQ(monitor.currentSnapshot().diskTotal, 500000000000u);

    auto sampleWith = [&](int64_t score, int64_t cpuScore, double cpu) {
        Sample s;
        s.snapshot = snapshotWith({process(7, "app", cpu, false)});
        s.snapshot.timestamp = rig.clock.now();
        s.snapshot.cpuUsage = cpu;
        s.health = healthOf(score);
        s.health.cpuScore = cpuScore;
        s.health.timestamp = rig.clock.now();
        s.cpu = cpu;
        s.memoryPressure = 33;
        return s;
    };

    const QDateTime start = rig.clock.now();
    monitor.applySample(sampleWith(80, 70, 12));
    EXPECT_EQ(monitor.currentHealth().cpuScore, 70);
    rig.clock.advance(30min);
    // Same overall score: the published record stays, parts and time included.
    monitor.applySample(sampleWith(80, 55, 20));
    EXPECT_EQ(monitor.currentHealth().cpuScore, 70);
    EXPECT_EQ(monitor.currentHealth().timestamp, start);
    EXPECT_EQ(monitor.currentSnapshot().cpuUsage, 20);
    rig.clock.advance(30min);
    monitor.applySample(sampleWith(79, 55, 30));
    EXPECT_EQ(monitor.currentHealth().score, 79);
    EXPECT_EQ(monitor.cpuHistory().size(), 3) << "the first point is exactly at the cutoff";
    rig.clock.advance(1s);
    monitor.applySample(sampleWith(79, 55, 40));
    ASSERT_EQ(monitor.cpuHistory().size(), 3);
    EXPECT_EQ(monitor.cpuHistory().first().usage, 20);
    EXPECT_EQ(monitor.memoryHistory().size(), 3);
    EXPECT_EQ(monitor.memoryHistory().last().pressure, 33);
    EXPECT_EQ(monitor.topProcesses().size(), 1);
    EXPECT_EQ(rig.advisor.submitted, 4);

    // Samples 12, 24 and 36 feed the profile choice, no others.
    for (int i = 5; i <= 36; ++i) {
        if (i == 24) rig.battery.charging = true;
        if (i == 30) rig.profiles.active = QStringLiteral("Battery Saver");
        monitor.applySample(sampleWith(79, 55, 40));
    }
    EXPECT_EQ(monitor.pollCount(), 36);
    EXPECT_EQ(rig.profiles.log,
              (QStringList{"detect 18 0 1", "reason Battery at 18%, not charging", "switch Battery Saver",
                           "detect 18 1 1", "reason Battery at 18%", "switch Battery Saver",
                           "detect 18 1 1"}));  // already the active one at 36

    rig.profiles.enabled = false;
    rig.profiles.log.clear();
    for (int i = 0; i < 12; ++i) monitor.applySample(sampleWith(79, 55, 40));
    EXPECT_TRUE(rig.profiles.log.isEmpty());
}

// The histories keep exactly the points a search of every point would keep, in the order they
// came, whatever the clock does: steady steps, a jump past the retention, steps back (a clock
// set back while the points before it are still kept), and steps forward again until the
// points from before the step back have aged out.
TEST(PerformanceMonitor, HistoriesKeepWhatAFullSearchKeepsWhateverTheClockDoes)
{
    MonitorRig rig;
    rig.settings.setHistoryRetentionHours(1);
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());

    struct Point {
        QDateTime at;
        double cpu, pressure;
        bool operator==(const Point&) const = default;
    };
    QList<Point> expected;
    const auto steps = std::vector<std::chrono::milliseconds>{
        10min, 10min, 10min, 10min, 10min, 10min, 10min,  // the first ones age out one by one
        3h,                                                 // all but the newest at once
        -20min, 5min, -50min, 1s, 0s,                       // set back twice, one point twice at a time
        40min, 40min, 40min, 10min, 10min, 10min, 10min,    // forward until the earlier ones go
        -2h, 2h, 1h, 1s};
    int n = 0;
    for (const auto step : steps) {
        rig.clock.advance(step);
        ++n;
        Sample s;
        s.snapshot = snapshotWith({});
        s.cpu = n;
        s.memoryPressure = 100 - n;
        monitor.applySample(s);

        const QDateTime now = rig.clock.now();
        expected.append(Point{now, double(n), double(100 - n)});
        const QDateTime cutoff = now.addSecs(-3600);
        expected.removeIf([&](const Point& p) { return p.at < cutoff; });

        QList<Point> cpu, memory;
        for (const CPUDataPoint& p : monitor.cpuHistory()) cpu.append(Point{p.timestamp, p.usage, double(100 - p.usage)});
        for (const MemoryDataPoint& p : monitor.memoryHistory())
            memory.append(Point{p.timestamp, double(100 - p.pressure), p.pressure});
        ASSERT_EQ(cpu, expected) << "CPU history after sample " << n;
        ASSERT_EQ(memory, expected) << "memory history after sample " << n;
    }
}

TEST(PerformanceMonitor, ActionHistoryKeepsTheNewest500)
{
    MonitorRig rig;
    FixtureReaders readers(QStringLiteral("/nonexistent"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    for (int i = 1; i <= 501; ++i) {
        ActionRecord r;
        r.target = QString::number(i);
        monitor.logAction(r);
    }
    ASSERT_EQ(monitor.actionHistory().size(), 500);
    EXPECT_EQ(monitor.actionHistory().first().target, QStringLiteral("501"));
    EXPECT_EQ(monitor.actionHistory().last().target, QStringLiteral("2"));
}

TEST(PerformanceMonitor, SamplesOnItsTimerAndStoppingForgetsTheBaseline)
{
    QTemporaryDir dir;
    ASSERT_TRUE(copyTree(QStringLiteral(VELTRANMOOR_FIXTURES "/proc/counter-down/before"), dir.path()));
    MonitorRig rig;
    FixtureReaders readers(dir.path());
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());

    monitor.startMonitoring();
    monitor.startMonitoring();  // already running: nothing more
    EXPECT_TRUE(monitor.isMonitoring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 1 && !monitor.actionHistory().isEmpty(); }, 10000));
    ASSERT_EQ(monitor.actionHistory().size(), 1);
    EXPECT_EQ(monitor.actionHistory()[0].action, ActionType::systemCheck);
    EXPECT_EQ(monitor.actionHistory()[0].target, QStringLiteral("Veltranmoor"));
    EXPECT_EQ(monitor.actionHistory()[0].detail, QStringLiteral("Monitoring started"));
    EXPECT_TRUE(monitor.actionHistory()[0].wasAutomatic);
    EXPECT_EQ(monitor.currentSnapshot().cpuUsage, 0);

    ASSERT_TRUE(copyTree(QStringLiteral(VELTRANMOOR_FIXTURES "/proc/counter-down/after"), dir.path()));
    rig.scheduler.advance(9s);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.pollCount(), 1);
    rig.scheduler.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 2; }, 10000));
    EXPECT_DOUBLE_EQ(monitor.currentSnapshot().cpuUsage, 40.0);

    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    rig.scheduler.advance(60s);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.pollCount(), 2);

    monitor.startMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 3; }, 10000));
    EXPECT_EQ(monitor.currentSnapshot().cpuUsage, 0) << "no baseline after a stop";
    EXPECT_EQ(monitor.cpuHistory().size(), 3) << "histories stay";

    // The timer follows a new interval at once; a damaged one is held at 1 s.
    rig.settings.setPollingIntervalSeconds(4);
    rig.scheduler.advance(4s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 4; }, 10000));
    rig.settings.setPollingIntervalSeconds(0);
    rig.scheduler.advance(999ms);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.pollCount(), 4);
    rig.scheduler.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 5; }, 10000));

    // One far above the settings window's range is held at its longest, with a note.
    QStringList console;
    Log::setSink([&](const QString& line) { console << line; });
    rig.settings.setPollingIntervalSeconds(3e6);
    Log::setSink({});
    EXPECT_EQ(console, QStringList{QStringLiteral("[Veltranmoor] pollingIntervalSeconds 3000000 is above 60 s: sampling every 60 s")});
    rig.scheduler.advance(59s);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.pollCount(), 5);
    rig.scheduler.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 6; }, 10000));
    monitor.stopMonitoring();
}

TEST(PerformanceMonitor, SafeCleanupLogsWhatWasFreedThenSamples)
{
    MonitorRig rig;
    FixtureReaders readers(QStringLiteral(VELTRANMOOR_FIXTURES "/proc/basic"));
    PerformanceMonitor monitor(readers.platform(), rig.collaborators());
    CleanupTarget npm;
    npm.name = QStringLiteral("npm Cache");
    npm.sizeBytes = 52300000;
    rig.cleaner.safe = {npm};
    monitor.runSafeCleanup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 1; }, 10000));
    ASSERT_EQ(monitor.actionHistory().size(), 1);
    EXPECT_EQ(monitor.actionHistory()[0].action, ActionType::cacheCleared);
    EXPECT_EQ(monitor.actionHistory()[0].detail, QStringLiteral("Moved 52 MB to the Trash"));
    EXPECT_FALSE(monitor.actionHistory()[0].wasAutomatic);

    // The record states the size in the unit of the Storage setting at the time.
    int polls = 1;
    for (const auto& size : storage_sizes::table) {
        for (bool binary : {false, true}) {
            rig.settings.setStorageUnitBinary(binary);
            npm.sizeBytes = size.bytes;
            rig.cleaner.safe = {npm};
            monitor.runSafeCleanup();
            ++polls;
            ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == polls; }, 10000));
            EXPECT_EQ(monitor.actionHistory()[0].detail,
                      QStringLiteral("Moved ") + storage_sizes::text(size, binary) + QStringLiteral(" to the Trash"));
        }
    }
}

namespace {

// The real timers, noting the thread each firing ran on.
struct ThreadNotingScheduler final : Scheduler {
    QtScheduler real;
    std::mutex mutex;
    std::vector<QThread*> firedOn;

    WorkHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override
    {
        return real.after(delay, context, noting(std::move(work)));
    }
    WorkHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> work) override
    {
        return real.every(interval, context, noting(std::move(work)));
    }
    std::function<void()> noting(std::function<void()> work)
    {
        return [this, work = std::move(work)] {
            {
                std::lock_guard lock(mutex);
                firedOn.push_back(QThread::currentThread());
            }
            work();
        };
    }
    std::vector<QThread*> firings()
    {
        std::lock_guard lock(mutex);
        return firedOn;
    }
};

const ProcessInfoItem* named(const QList<ProcessInfoItem>& list, const QString& name)
{
    for (const ProcessInfoItem& p : list) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

}  // namespace

// The poll timer fires on the sampler's thread, so the main thread wakes once a sample, for its
// result; what the main thread changed since the last sample (the threshold, the protected and
// the watched names) is in the next one all the same.
TEST(PerformanceMonitor, PollTimerFiresOffTheMainThreadAndSamplesWhatMainLastChanged)
{
    MonitorRig rig;
    ThreadNotingScheduler scheduler;
    MonitorCollaborators collaborators = rig.collaborators();
    MonitorCollaborators real{collaborators.settings,  collaborators.clock,       scheduler,
                              collaborators.processControl, collaborators.incidents, collaborators.notifier,
                              collaborators.temperature, collaborators.cleaner,   collaborators.battery,
                              collaborators.advisor,   collaborators.profiles};
    FixtureReaders readers(QStringLiteral(VELTRANMOOR_FIXTURES "/proc/basic"));
    rig.settings.setPollingIntervalSeconds(6);  // room for the first sample on a loaded machine
    rig.settings.setProtectedProcessesData(QByteArray("[\"zsh\"]"));
    const QString name = QStringLiteral("indexer-worker-daemon");
    PerformanceMonitor monitor(readers.platform(), real);

    monitor.startMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 1; }, 10000));
    QStringList listed;
    for (const ProcessInfoItem& p : monitor.topProcesses()) listed << p.name;
    ASSERT_TRUE(named(monitor.topProcesses(), name)) << listed.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(named(monitor.topProcesses(), name)->isProtected);
    EXPECT_FALSE(named(monitor.topProcesses(), name)->isRunaway);
    EXPECT_TRUE(monitor.watchedProcesses().isEmpty());
    ASSERT_TRUE(scheduler.firings().empty()) << "the first sample came too late to change anything before the timer";

    rig.settings.setProtectedProcessesData(QByteArray("[\"Indexer-Worker\"]"));
    rig.settings.setCpuThreshold(-1);
    monitor.watchProcessNames({name});

    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 2; }, 10000));
    const std::vector<QThread*> firings = scheduler.firings();
    ASSERT_FALSE(firings.empty());
    for (QThread* thread : firings) EXPECT_NE(thread, QCoreApplication::instance()->thread()) << "the timer woke the main thread";
    EXPECT_GE(rig.control.keepLoweredCalls.load(), 2);
    EXPECT_FALSE(rig.control.keptOnMainThread) << "processes kept lowered were looked at on the main thread";
    const ProcessInfoItem* item = named(monitor.topProcesses(), name);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isProtected) << "protected names changed on the main thread";
    EXPECT_TRUE(item->isRunaway) << "the threshold changed on the main thread";
    ASSERT_EQ(monitor.watchedProcesses().size(), 1) << "watched names changed on the main thread";
    EXPECT_EQ(monitor.watchedProcesses()[0].name, name);
    monitor.stopMonitoring();
}

// The desktop session's own processes are named by pid and start time and read at every sample:
// the process the session named is protected whatever its name; a pid the session named that
// now belongs to a process started at another time is not.
TEST(PerformanceMonitor, TheSessionsOwnProcessesAreProtectedByPidAndStartTime)
{
    struct FixedSession final : SessionProcesses {
        QList<ProcessIdentity> identities;
        QList<ProcessIdentity> current() const override { return identities; }
    } session;
    // Field 22 of the fixture's stat files: 146089 and 146090.
    session.identities = {{24895, 146089}, {24896, 146089}};
    MonitorRig rig;
    MonitorCollaborators collaborators = rig.collaborators();
    collaborators.session = &session;
    FixtureReaders readers(QStringLiteral(VELTRANMOOR_FIXTURES "/proc/basic"));
    PerformanceMonitor monitor(readers.platform(), collaborators);

    monitor.poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.pollCount() == 1; }, 10000));
    const QList<ProcessInfoItem> top = monitor.topProcesses();
    const ProcessInfoItem* named24895 = nullptr;
    const ProcessInfoItem* named24896 = nullptr;
    for (const ProcessInfoItem& p : top) {
        if (p.pid == 24895) named24895 = &p;
        if (p.pid == 24896) named24896 = &p;
    }
    ASSERT_TRUE(named24895 && named24896);
    EXPECT_TRUE(named24895->isProtected) << named24895->name.toStdString() << " is the session's own";
    EXPECT_FALSE(named24896->isProtected) << named24896->name.toStdString() << " holds a pid the session named for another process";
}
