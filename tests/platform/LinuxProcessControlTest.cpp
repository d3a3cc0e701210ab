#include "platform/linux/LinuxProcessControl.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <csignal>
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

// A program allowed to raise a priority (root here; RLIMIT_NICE elsewhere) starts a thread at its
// old one after the throttle: each sample's keepLowered() lowers it. Once someone puts a thread
// that was lowered back up, the throttle is over and that thread keeps what it was given; an
// ended process is forgotten.
TEST(LinuxProcessControl, KeepsLaterThreadsLoweredUntilPutBackOrEnded)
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
    ASSERT_TRUE(control.lowerPriority(process, ProcessOwner::thisUser));
    ASSERT_TRUE(control.lowerPriority(identityOf(ending.pid()), ProcessOwner::thisUser));
    EXPECT_EQ(control.keptLowered(), 2u);

    ::kill(ending.pid(), SIGKILL);
    ASSERT_TRUE(ending.waitForExit(5s));
    ASSERT_EQ(::kill(probe.pid(), SIGUSR2), 0);
    const int old = *start;
    const std::map<pid_t, int> raised = ChildProcess::waitForThreads(probe.pid(), [old](const auto& nices) {
        return nices.size() == 4 && std::any_of(nices.begin(), nices.end(), [old](const auto& t) { return t.second == old; });
    });
    ASSERT_EQ(raised.size(), 4u) << describe(raised).toStdString();
    EXPECT_FALSE(control.isAtLowestPriority(process));

    control.keepLowered();
    const std::map<pid_t, int> kept = ChildProcess::threadNicesOf(probe.pid());
    EXPECT_TRUE(everyThreadAt(kept, 19)) << describe(kept).toStdString();
    EXPECT_EQ(control.keptLowered(), 1u) << "the ended process is still kept";

    // Put back by hand: one worker that was lowered with the rest.
    pid_t worker = 0;
    for (const auto& [tid, nice] : kept) {
        if (tid != probe.pid()) worker = tid;
    }
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(worker), old), 0);
    control.keepLowered();
    EXPECT_EQ(ChildProcess::threadNicesOf(probe.pid())[worker], old) << "a priority put back was lowered again";
    EXPECT_EQ(control.keptLowered(), 0u);
}
