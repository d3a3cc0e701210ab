#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

ProcessIdentity identityOf(pid_t pid)
{
    const auto identity = LinuxProcessControl::identityOf(pid);
    EXPECT_TRUE(identity) << pid;
    return identity.value_or(ProcessIdentity{pid, 0});
}

// A sleeping child running under another uid (we are root in the tests).
struct ForeignChild {
    pid_t pid = -1;
    explicit ForeignChild(uid_t uid)
    {
        pid = ::fork();
        if (pid == 0) {
            if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(126);
            char sleepPath[] = "/bin/sleep";
            char seconds[] = "600";
            char* argv[] = {sleepPath, seconds, nullptr};
            ::execv(sleepPath, argv);
            ::_exit(127);
        }
    }
    ~ForeignChild()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(LinuxProcessControl, RefusesInitEveryProcessAndItself)
{
    LinuxProcessControl control;
    const int ownNice = ::getpriority(PRIO_PROCESS, 0);
    for (const int32_t pid : {int32_t(-1), int32_t(0), int32_t(1), int32_t(::getpid())}) {
        const ProcessIdentity process{pid, LinuxProcessControl::identityOf(pid).value_or(ProcessIdentity{}).startTime};
        for (const ProcessOwner owner : {ProcessOwner::thisUser, ProcessOwner::anyUser}) {
            EXPECT_FALSE(control.lowerPriority(process, owner)) << pid;
            EXPECT_FALSE(control.openProcess(process, owner)) << pid;
        }
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ownNice) << "our own priority must be untouched";
}

TEST(LinuxProcessControl, LowersAChildToNice19)
{
    ChildProcess child({QStringLiteral("/bin/sleep"), QStringLiteral("600")});
    ASSERT_TRUE(child.started());
    LinuxProcessControl control;
    ASSERT_TRUE(control.lowerPriority(identityOf(child.pid()), ProcessOwner::thisUser));
    EXPECT_EQ(ChildProcess::niceOf(child.pid()), 19);
}

TEST(LinuxProcessControl, SignalsGoThroughThePidfdUntilTheProcessIsGone)
{
    ChildProcess child({QStringLiteral("/bin/sleep"), QStringLiteral("600")});
    ASSERT_TRUE(child.started());
    LinuxProcessControl control;
    const OpenedProcess opened = control.openProcess(identityOf(child.pid()), ProcessOwner::thisUser);
    ASSERT_TRUE(opened) << opened.status.error().toStdString();
    const auto& handle = opened.handle;
    EXPECT_EQ(handle->pid(), child.pid());
    EXPECT_TRUE(handle->isRunning());
    EXPECT_TRUE(handle->sendSignal(0));

    ASSERT_TRUE(handle->sendSignal(SIGTERM));
    // Exited but not yet reaped: already not running.
    for (int i = 0; i < 200 && handle->isRunning(); ++i) usleep(10000);
    EXPECT_FALSE(handle->isRunning());
    ASSERT_TRUE(child.waitForExit(5s));
    EXPECT_EQ(child.terminatingSignal(), SIGTERM);
    // Reaped: the handle reaches nobody, whoever holds the pid now.
    const ProcessStatus late = handle->sendSignal(SIGKILL);
    EXPECT_EQ(late.kind(), ProcessStatus::Kind::exited) << late.error().toStdString();
}

TEST(LinuxProcessControl, AnotherStartTimeIsAnotherProcessAndIsLeftAlone)
{
    ChildProcess child({QStringLiteral("/bin/sleep"), QStringLiteral("600")});
    ASSERT_TRUE(child.started());
    LinuxProcessControl control;
    const ProcessIdentity real = identityOf(child.pid());
    for (const uint64_t startTime : {real.startTime - 1, real.startTime + 1, uint64_t(0)}) {
        const ProcessIdentity other{real.pid, startTime};
        const ProcessStatus lowered = control.lowerPriority(other, ProcessOwner::anyUser);
        EXPECT_EQ(lowered.kind(), ProcessStatus::Kind::exited) << startTime;
        EXPECT_EQ(lowered.error(), QStringLiteral("process already exited"));
        const OpenedProcess opened = control.openProcess(other, ProcessOwner::anyUser);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.status.kind(), ProcessStatus::Kind::exited);
    }
    EXPECT_EQ(ChildProcess::niceOf(child.pid()), ChildProcess::startingNice());
    EXPECT_FALSE(child.waitForExit(50ms));

    // Gone and reaped: the same outcome, not an error.
    ::kill(child.pid(), SIGKILL);
    ASSERT_TRUE(child.waitForExit(5s));
    EXPECT_EQ(control.lowerPriority(real, ProcessOwner::anyUser).kind(), ProcessStatus::Kind::exited);
    EXPECT_EQ(control.openProcess(real, ProcessOwner::anyUser).status.kind(), ProcessStatus::Kind::exited);
}

TEST(LinuxProcessControl, AnotherUsersProcessOnlyWhenAnyUserMayBeReached)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    ForeignChild foreign(65534);
    ASSERT_GT(foreign.pid, 0);
    // Wait for the child to have dropped its uid and become sleep.
    for (int i = 0; i < 200; ++i) {
        const QByteArray status = [&] {
            QFile f(QStringLiteral("/proc/%1/status").arg(foreign.pid));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (status.contains("Name:\tsleep")) break;
        usleep(10000);
    }
    LinuxProcessControl control;
    const ProcessIdentity process = identityOf(foreign.pid);

    const ProcessStatus automatic = control.lowerPriority(process, ProcessOwner::thisUser);
    EXPECT_EQ(automatic.kind(), ProcessStatus::Kind::otherUser) << automatic.error().toStdString();
    EXPECT_TRUE(automatic.leftAlone());
    EXPECT_EQ(control.openProcess(process, ProcessOwner::thisUser).status.kind(), ProcessStatus::Kind::otherUser);
    EXPECT_EQ(ChildProcess::niceOf(foreign.pid), ChildProcess::startingNice()) << "root reached another user's process automatically";

    // Picked by pid in a window: root may.
    EXPECT_TRUE(control.lowerPriority(process, ProcessOwner::anyUser));
    EXPECT_EQ(ChildProcess::niceOf(foreign.pid), 19);
    const OpenedProcess opened = control.openProcess(process, ProcessOwner::anyUser);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened.handle->sendSignal(0));
}

namespace {

// thread_probe with `threads` threads (a spawner among them), once all of them are running.
QStringList probeArgs(int threads, const char* mode)
{
    return {QStringLiteral(VELTRANMOOR_THREAD_PROBE), QString::number(threads), QString::fromLatin1(mode),
            QStringLiteral("spawn")};
}

std::map<pid_t, int> untilThreads(pid_t pid, size_t count)
{
    return ChildProcess::waitForThreads(pid, [count](const auto& nices) { return nices.size() == count; });
}

QString describe(const std::map<pid_t, int>& nices)
{
    QStringList parts;
    for (const auto& [tid, nice] : nices) parts << QStringLiteral("%1:%2").arg(tid).arg(nice);
    return parts.join(QLatin1Char(' '));
}

bool everyThreadAt(const std::map<pid_t, int>& nices, int nice)
{
    return !nices.empty() && std::all_of(nices.begin(), nices.end(), [nice](const auto& t) { return t.second == nice; });
}

}  // namespace

// Nice is a value of each thread: a program whose main thread rests while a worker burns the CPU
// is throttled only once every thread is at 19, and a thread a worker starts afterwards starts
// there too. The main thread alone at 19 is not "already at the lowest".
TEST(LinuxProcessControl, LowersEveryThreadAndWhatTheyStartLater)
{
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19) << "the suite runs at the lowest priority already";
    ChildProcess probe(probeArgs(3, "spin"));
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(untilThreads(probe.pid(), 3).size(), 3u);
    LinuxProcessControl control;
    const ProcessIdentity process = identityOf(probe.pid());

    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(probe.pid()), 19), 0);
    EXPECT_FALSE(control.isAtLowestPriority(process)) << describe(ChildProcess::threadNicesOf(probe.pid())).toStdString();

    ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
    const std::map<pid_t, int> lowered = ChildProcess::threadNicesOf(probe.pid());
    EXPECT_EQ(lowered.size(), 3u);
    EXPECT_TRUE(everyThreadAt(lowered, 19)) << describe(lowered).toStdString();
    EXPECT_TRUE(control.isAtLowestPriority(process));
    EXPECT_FALSE(control.isAtLowestPriority({process.pid, process.startTime + 1})) << "another process under the pid";

    ASSERT_EQ(::kill(probe.pid(), SIGUSR1), 0);
    const std::map<pid_t, int> later = untilThreads(probe.pid(), 4);
    ASSERT_EQ(later.size(), 4u) << describe(later).toStdString();
    EXPECT_TRUE(everyThreadAt(later, 19)) << describe(later).toStdString();
    EXPECT_TRUE(control.isAtLowestPriority(process));
}

namespace {

// The row a sample gives for `pid`: its /proc/PID/stat as the process table parses it.
ProcessEntry rowOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    ProcessEntry row;
    EXPECT_TRUE(ProcfsProcessTable::parseStat(int32_t(pid), text.constData(), size_t(text.size()),
                                              uint64_t(1'000'000'000 / ::sysconf(_SC_CLK_TCK)), 4096, row))
        << pid;
    return row;
}

// Read system calls made by this thread so far (syscr of /proc/thread-self/io), the read that
// tells it not included.
uint64_t readsSoFar()
{
    char text[512] = {};
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) ::close(fd);
    const char* at = n > 0 ? std::strstr(text, "syscr: ") : nullptr;
    return at ? std::strtoull(at + 7, nullptr, 10) : 0;
}

// The reads `work` makes on this thread.
template <class F>
uint64_t readsOf(F&& work)
{
    const uint64_t before = readsSoFar();
    work();
    // The reading of the counter before the work counts itself once it has returned.
    return readsSoFar() - before - 1;
}

// utime + stime of one thread, in ticks.
uint64_t threadTicks(pid_t pid, pid_t tid)
{
    ProcessEntry stat;
    QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (!ProcfsProcessTable::parseStat(int32_t(tid), text.constData(), size_t(text.size()), 1, 1, stat)) return 0;
    return stat.cpuTimeNs;
}

}  // namespace

// A program allowed to raise a priority (root here; RLIMIT_NICE elsewhere) starts a thread at its
// old one after the throttle: the next sample's keepLowered() lowers it, whether the sample listed
// the program or not. A process no longer there is forgotten.
TEST(LinuxProcessControl, KeepsLaterThreadsLoweredUntilEnded)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19);
    ChildProcess probe(probeArgs(3, "rest"));
    ChildProcess ending(probeArgs(2, "rest"));
    ASSERT_TRUE(probe.started() && ending.started());
    ASSERT_EQ(untilThreads(probe.pid(), 3).size(), 3u);
    ASSERT_EQ(untilThreads(ending.pid(), 2).size(), 2u);
    LinuxProcessControl control;
    const ProcessIdentity process = identityOf(probe.pid());
    const ProcessIdentity ended = identityOf(ending.pid());
    ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
    ASSERT_TRUE(control.lowerPriority(ended, ProcessOwner::thisUser));
    EXPECT_EQ(control.keptLowered(), 2u);
    EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::kept);
    EXPECT_EQ(control.lowering({process.pid, process.startTime + 1}), ProcessControl::Lowering::none);

    ::kill(ending.pid(), SIGKILL);
    ASSERT_TRUE(ending.waitForExit(5s));
    const int old = *start;
    const auto raisedThread = [&] {
        EXPECT_EQ(::kill(probe.pid(), SIGUSR2), 0);
        const size_t count = ChildProcess::threadNicesOf(probe.pid()).size() + 1;
        return ChildProcess::waitForThreads(probe.pid(), [old, count](const auto& nices) {
            return nices.size() == count &&
                   std::any_of(nices.begin(), nices.end(), [old](const auto& t) { return t.second == old; });
        });
    };
    const std::map<pid_t, int> raised = raisedThread();
    ASSERT_EQ(raised.size(), 4u) << describe(raised).toStdString();
    EXPECT_FALSE(control.isAtLowestPriority(process));

    // Listed by the sample.
    control.keepLowered({rowOf(probe.pid())});
    std::map<pid_t, int> kept = ChildProcess::threadNicesOf(probe.pid());
    EXPECT_TRUE(everyThreadAt(kept, 19)) << describe(kept).toStdString();
    EXPECT_EQ(control.keptLowered(), 1u) << "the ended process is still kept";
    EXPECT_EQ(control.lowering(ended), ProcessControl::Lowering::none);

    // Not listed (the table could not read it): read on its own.
    ASSERT_EQ(raisedThread().size(), 5u);
    control.keepLowered({});
    kept = ChildProcess::threadNicesOf(probe.pid());
    EXPECT_EQ(kept.size(), 5u);
    EXPECT_TRUE(everyThreadAt(kept, 19)) << describe(kept).toStdString();
    EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::kept);
}

// Put back by someone the kernel lets (root here): the main thread, told by the sample's row, or a
// worker alone, found by the thread read in turn at each sample in which the process used CPU
// time. Either way the throttle is over: what was given stays, and later threads are no longer
// lowered. Lowering it again keeps it again.
TEST(LinuxProcessControl, APriorityPutBackEndsTheThrottle)
{
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19);
    const int old = *start;

    {
        ChildProcess probe(probeArgs(3, "rest"));
        ASSERT_TRUE(probe.started());
        ASSERT_EQ(untilThreads(probe.pid(), 3).size(), 3u);
        LinuxProcessControl control;
        const ProcessIdentity process = identityOf(probe.pid());
        ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
        control.keepLowered({rowOf(probe.pid())});
        ASSERT_EQ(control.lowering(process), ProcessControl::Lowering::kept);
        ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(probe.pid()), old), 0);
        control.keepLowered({rowOf(probe.pid())});
        EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::putBack);
        EXPECT_EQ(ChildProcess::niceOf(probe.pid()), old) << "a priority put back was lowered again";
        // A thread started by the main thread now would keep its priority too: the process is no
        // longer kept, and a later sample changes nothing.
        control.keepLowered({rowOf(probe.pid())});
        EXPECT_EQ(control.keptLowered(), 0u);

        ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
        EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::kept);
    }

    // Four threads: the main one, the spawner, one at rest and one spinning.
    ChildProcess probe(probeArgs(4, "spin"));
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(untilThreads(probe.pid(), 4).size(), 4u);
    LinuxProcessControl control;
    const ProcessIdentity process = identityOf(probe.pid());
    ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
    pid_t spinner = 0;
    for (int i = 0; i < 1000 && spinner == 0; ++i) {
        for (const auto& [tid, nice] : ChildProcess::threadNicesOf(probe.pid())) {
            if (threadTicks(probe.pid(), tid) > 0 && tid != probe.pid()) spinner = tid;
        }
        if (spinner == 0) QThread::msleep(10);
    }
    ASSERT_GT(spinner, 0) << "the spinning thread never ran";
    control.keepLowered({rowOf(probe.pid())});
    ASSERT_EQ(control.lowering(process), ProcessControl::Lowering::kept);

    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(spinner), old), 0);
    // Each sample in which the process ran reads one more of its three other threads.
    int samplesThatRan = 0;
    for (uint64_t last = rowOf(probe.pid()).cpuTimeNs; samplesThatRan < 3;) {
        ProcessEntry row = rowOf(probe.pid());
        for (int i = 0; i < 1000 && row.cpuTimeNs == last; ++i) {
            QThread::msleep(10);
            row = rowOf(probe.pid());
        }
        ASSERT_NE(row.cpuTimeNs, last) << "the process never ran";
        last = row.cpuTimeNs;
        control.keepLowered({row});
        ++samplesThatRan;
        if (control.lowering(process) != ProcessControl::Lowering::kept) break;
    }
    EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::putBack) << samplesThatRan << " samples";
    EXPECT_EQ(ChildProcess::threadNicesOf(probe.pid())[spinner], old) << "a priority put back was lowered again";
}

// Kept lowered, a resting program of 200 threads costs a sample about one read, not a reading of
// every thread; a thread it starts later (at 19, as the thread that starts it) costs that thread's
// read, and is found at 19 at the next sample.
TEST(LinuxProcessControl, AKeptProcessCostsASampleAboutOneRead)
{
    ChildProcess probe(probeArgs(200, "rest"));
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(untilThreads(probe.pid(), 200).size(), 200u);
    LinuxProcessControl control;
    const ProcessIdentity process = identityOf(probe.pid());
    ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));

    // The sampler's table, reading the machine as a sample does.
    ProcfsProcessTable table;
    std::vector<ProcessEntry> rows;
    const auto sample = [&] {
        EXPECT_TRUE(table.readProcesses(rows));
        return readsOf([&] { control.keepLowered(rows); });
    };
    const uint64_t first = sample();
    EXPECT_LE(first, 1u) << "the first look after the throttle";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sample(), 0u) << "a resting kept process, sample " << i;
    EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::kept);

    ASSERT_EQ(::kill(probe.pid(), SIGUSR1), 0);
    const std::map<pid_t, int> later = untilThreads(probe.pid(), 201);
    ASSERT_EQ(later.size(), 201u);
    // The new thread, and the process's identity and owner before and after the change.
    EXPECT_LE(sample(), 4u) << "a thread started later";
    const std::map<pid_t, int> now = ChildProcess::threadNicesOf(probe.pid());
    EXPECT_EQ(now.size(), 201u);
    EXPECT_TRUE(everyThreadAt(now, 19)) << describe(now).toStdString();
    EXPECT_EQ(control.lowering(process), ProcessControl::Lowering::kept);
    EXPECT_EQ(sample(), 0u) << "the sample after";
}
