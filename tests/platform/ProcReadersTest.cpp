#include "platform/linux/ProcHostCpuSource.h"
#include "platform/linux/ProcMemorySource.h"
#include "platform/linux/ProcFiles.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/StatvfsVolumeSource.h"
#include "platform/linux/SysfsThermalStateSource.h"
#include "support/ChildProcess.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <tuple>
#include <functional>
#include <future>
#include <sys/syscall.h>
#include <thread>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

namespace {

// The row of `pid` in a reading; an empty row (pid 0) when it is not there.
ProcessEntry rowIn(const std::vector<ProcessEntry>& entries, pid_t pid)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
    return it == entries.end() ? ProcessEntry{} : *it;
}

const QString procFixtures = QStringLiteral(VELTRANMOOR_FIXTURES "/proc");

// Writes `text` to `name` below `dir`, making its folders; a file already there is written in
// place, as the kernel's files change under a held handle.
bool writeBelow(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(dir.filePath(name)).path());
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

uint64_t ns(uint64_t ticks) { return ticks * uint64_t(1000000000 / ::sysconf(_SC_CLK_TCK)); }

bool copyTree(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

}  // namespace

TEST(ProcHostCpuSource, ReadsTheAggregateLineAndRejectsDamagedOnes)
{
    ProcHostCpuSource source(procFixtures + QStringLiteral("/basic"));
    const auto ticks = source.readTicks();
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->user, 373125u);
    EXPECT_EQ(ticks->nice, 0u);
    EXPECT_EQ(ticks->system, 120541u + 0 + 1003 + 0);  // + irq, softirq, steal
    EXPECT_EQ(ticks->idle, 668774u + 723);              // + iowait

    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"cpu  10 2 30 40\n", true},  // an old kernel with four fields
        {"cpu  10 2 30\n", false},
        {"cpu0 1 2 3 4 5 6 7 8\n", false},
        {"intr 1 2 3 4\n", false},
        {"cpu  1 x 3 4\n", false},
        {"cpu  99999999999999999999999 1 1 1\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcHostCpuSource::parse(c.text, strlen(c.text)).has_value(), c.ok) << c.text;
    }
    EXPECT_FALSE(ProcHostCpuSource(QStringLiteral("/nonexistent")).readTicks());
}

TEST(ProcMemorySource, TotalAndAvailableFromMeminfo)
{
    const auto stats = ProcMemorySource(procFixtures + QStringLiteral("/basic")).readMemory();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalBytes, 24682260ull * 1024);
    EXPECT_EQ(stats->availableBytes, 22954668ull * 1024);

    const char* noAvailable = "MemTotal:  100 kB\nMemFree:  50 kB\n";
    EXPECT_FALSE(ProcMemorySource::parse(noAvailable, strlen(noAvailable)));
    const char* moreThanTotal = "MemTotal:  100 kB\nMemAvailable:  500 kB\n";
    EXPECT_EQ(ProcMemorySource::parse(moreThanTotal, strlen(moreThanTotal))->availableBytes, 100u * 1024);
    EXPECT_FALSE(ProcMemorySource(QStringLiteral("/nonexistent")).readMemory());
    // The machine's own file parses.
    EXPECT_GT(ProcMemorySource().readMemory()->totalBytes, 0u);
}

// The machine-wide files are read through a handle kept from one reading to the next: every
// reading must still be the file as it is at that moment, one that was missing is found once
// it is there, and the machine's own files read the same way every time.
TEST(ProcMachineReaders, EveryReadingIsTheFileAsItIsNow)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto write = [&](const char* name, const QByteArray& text) {
        // In place, as the kernel's own files change: the same file, new content.
        QFile f(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    ProcHostCpuSource cpu(root.path());
    ProcMemorySource memory(root.path());
    EXPECT_FALSE(cpu.readTicks()) << "no stat file yet";
    EXPECT_FALSE(memory.readMemory()) << "no meminfo yet";

    const struct {
        QByteArray stat, meminfo;
        uint64_t user, totalKb, availableKb;
    } readings[] = {
        {"cpu  100 0 20 500 0 0 0 0\n", "MemTotal: 1000 kB\nMemAvailable: 400 kB\n", 100, 1000, 400},
        {"cpu  180 0 20 500 0 0 0 0\ncpu0 180 0 20 500\n", "MemTotal: 1000 kB\nMemAvailable: 350 kB\n", 180, 1000, 350},
        {"cpu  9 0 20 500 0 0 0 0\n", "MemTotal: 2000 kB\nMemFree: 1 kB\nMemAvailable: 1900 kB\n", 9, 2000, 1900},
        {"cpu  9 0 20 500 0 0 0 0\n", "MemTotal: 2000 kB\nMemFree: 1 kB\nMemAvailable: 1900 kB\n", 9, 2000, 1900},
    };
    int n = 0;
    for (const auto& r : readings) {
        ++n;
        write("stat", r.stat);
        write("meminfo", r.meminfo);
        const auto ticks = cpu.readTicks();
        ASSERT_TRUE(ticks) << "reading " << n;
        EXPECT_EQ(ticks->user, r.user) << "reading " << n;
        const auto stats = memory.readMemory();
        ASSERT_TRUE(stats) << "reading " << n;
        EXPECT_EQ(stats->totalBytes, r.totalKb * 1024) << "reading " << n;
        EXPECT_EQ(stats->availableBytes, r.availableKb * 1024) << "reading " << n;
    }
    write("stat", "");
    EXPECT_FALSE(cpu.readTicks()) << "an empty file is no reading";
    write("stat", "cpu  7 0 20 500\n");
    ASSERT_TRUE(cpu.readTicks());
    EXPECT_EQ(cpu.readTicks()->user, 7u);

    ProcHostCpuSource machineCpu;
    ProcMemorySource machineMemory;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(machineCpu.readTicks()) << "reading " << i + 1 << " of /proc/stat";
        EXPECT_TRUE(machineMemory.readMemory()) << "reading " << i + 1 << " of /proc/meminfo";
    }
}

TEST(StatvfsVolumeSource, SizesOfAMountAndNothingForAMissingPath)
{
    QTemporaryDir dir;
    const auto space = StatvfsVolumeSource(dir.path()).readVolume();
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->availableBytes, space->totalBytes);
    EXPECT_FALSE(StatvfsVolumeSource(dir.path() + QStringLiteral("/missing")).readVolume());
}

TEST(ProcfsProcessTable, ReadsEveryWellFormedProcessOfAFixtureTree)
{
    ProcfsProcessTable table(procFixtures + QStringLiteral("/basic"));
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));

    struct Expected {
        QString name;
        uint64_t cpuTimeNs;
        uint64_t residentBytes;
        uint64_t startTime;
        int nice = 0;
        bool kernelThread = false;
    };
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const std::map<int32_t, Expected> expected = {
        {1, {"systemd", ns(541 + 1035), 4262 * page, 20, -10}},
        {2, {"kthreadd", 0, 0, 20, 0, true}},
        // A kernel worker whose name is longer than the usual cut.
        {599, {"kworker/u32:3-kvfree_rcu_reclaim", ns(88), 0, 555, 0, true}},
        // Cut at 15 bytes: the program's own name from argv[0].
        {24895, {"indexer-worker-daemon", ns(2), 406 * page, 146089}},
        // Spaces and ')' inside the name.
        {24896, {"Web Content) x", ns(1), 410 * page, 146090}},
        // Cut at 15 bytes, but argv[0] is another program: the short name stays.
        {3003, {"memfd:sealed-91", ns(2), 406 * page, 146089}},
        // A long program name is kept to 32 characters and says it was cut.
        {3004, {"abcdefghijklmnopqrstuvwxyz012345\u2026", ns(2), 406 * page, 146089}},
        {5657, {"bash", ns(47 + 115), 952 * page, 73632}},
    };
    // 3000 vanished (no stat), 3001 has a torn stat line, self and sys are not processes.
    ASSERT_EQ(entries.size(), expected.size());
    for (const ProcessEntry& e : entries) {
        const auto it = expected.find(e.pid);
        ASSERT_NE(it, expected.end()) << e.pid;
        EXPECT_EQ(table.displayName(e), it->second.name) << e.pid;
        EXPECT_EQ(e.cpuTimeNs, it->second.cpuTimeNs) << e.pid;
        EXPECT_EQ(e.residentBytes, it->second.residentBytes) << e.pid;
        EXPECT_EQ(e.startTime, it->second.startTime) << e.pid;
        EXPECT_EQ(e.nice, it->second.nice) << e.pid;
        EXPECT_EQ(e.isKernelThread, it->second.kernelThread) << e.pid;
    }
}

// The flag alone tells a kernel thread: a child of pid 2 is an ordinary process wherever pid 2
// is one (a container's or a sandbox's pid namespace), and no command line is read to tell,
// however many children pid 2 has. Every file the table opens in the tree is seen.
TEST(ProcfsProcessTable, KernelThreadsAreToldByTheirFlagWithoutReadingCommandLines)
{
    QTemporaryDir dir;
    auto write = [&](int pid, int ppid, unsigned flags, const QByteArray& cmdline) {
        ASSERT_TRUE(writeBelow(dir, QStringLiteral("%1/stat").arg(pid),
                               QByteArray::number(pid) + " (w) S " + QByteArray::number(ppid) + " 0 0 0 -1 " +
                                   QByteArray::number(flags) + " 0 0 0 0 5 0 0 0 20 19 1 0 99 0 0\n"));
        ASSERT_TRUE(writeBelow(dir, QStringLiteral("%1/cmdline").arg(pid), cmdline));
    };
    const struct {
        int pid, ppid;
        unsigned flags;
        QByteArray cmdline;
        bool kernelThread;
    } cases[] = {
        {2, 1, 0x00400100, QByteArray("sh\0", 3), false},        // pid 2 of a pid namespace: a shell
        {10, 2, 0x00200000, {}, true},                             // the flag says so
        {11, 2, 0x00400000, {}, false},                            // pid 2's child that has exited (a zombie)
        {12, 2, 0x00400000, QByteArray("prog\0", 5), false},      // pid 2's child at work
        {13, 900, 0, {}, false},                                   // a zombie elsewhere
        {14, 2, 0x00208040, {}, true},                             // a kernel worker's usual flags
    };
    std::map<int32_t, bool> expected;
    for (const auto& c : cases) {
        write(c.pid, c.ppid, c.flags, c.cmdline);
        expected[c.pid] = c.kernelThread;
    }
    // Opens of a command line file anywhere below the tree.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const auto& c : cases)
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.filePath(QString::number(c.pid))).constData(), IN_OPEN), 0);
    const auto commandLinesOpened = [&] {
        std::vector<std::string> opened;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && std::strcmp(event->name, "cmdline") == 0) opened.emplace_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opened.size();
    };

    ProcfsProcessTable table(dir.path());
    table.setKernelThreadRefresh(0);
    std::vector<ProcessEntry> entries;
    for (int reading = 0; reading < 2; ++reading) {
        ASSERT_TRUE(table.readProcesses(entries));
        std::map<int32_t, bool> kernel;
        for (const ProcessEntry& e : entries) {
            kernel[e.pid] = e.isKernelThread;
            EXPECT_EQ(e.nice, 19) << e.pid;
        }
        EXPECT_EQ(kernel, expected) << "reading " << reading;
    }
    // The names are 1 byte long, so none is cut: nothing here has a reason to read one.
    EXPECT_EQ(commandLinesOpened(), 0u);
    ::close(watch);
}

// A real pid namespace whose pid 2 has children, one of them exited and not reaped (its
// command line reads empty): none of them is a kernel thread. Read from outside through the
// namespace's own <proc>.
TEST(ProcfsProcessTable, InAPidNamespaceTheChildrenOfPid2AreProcesses)
{
    const QString unshare = QStringLiteral("/usr/bin/unshare");
    if (!QFileInfo::exists(unshare)) GTEST_SKIP() << "no unshare here";
    ChildProcess outer({unshare, QStringLiteral("-Upf"), QStringLiteral("--mount-proc"),
                        QStringLiteral("--kill-child"), QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"), QStringLiteral("(sleep 600 & sleep 0 & exec sleep 601) & wait")});
    ASSERT_TRUE(outer.started());
    // The namespace's pid 1 is unshare's child; its <proc> is the one mounted there.
    QString procRoot;
    const bool found = QTest::qWaitFor(
        [&] {
            const QByteArray children =
                ProcFiles::readSmall("/proc/" + QByteArray::number(outer.pid()) + "/task/" + QByteArray::number(outer.pid()) + "/children")
                    .trimmed();
            if (children.isEmpty()) return false;
            procRoot = QStringLiteral("/proc/%1/root/proc").arg(QString::fromLatin1(children.split(' ').first()));
            // Up when pid 2's short-lived child has exited.
            return ProcFiles::readSmall(QFile::encodeName(procRoot) + "/4/stat").contains(") Z 2 ");
        },
        20000);
    if (!found && outer.waitForExit(std::chrono::milliseconds(0))) GTEST_SKIP() << "no pid namespace of our own here";
    ASSERT_TRUE(found) << "the namespace's processes did not come up";

    ProcfsProcessTable table(procRoot);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));
    // Its pids name other processes here: no process of it is watched by the clock of ours.
    EXPECT_FALSE(table.watchesByClock());
    std::map<int32_t, std::pair<int32_t, bool>> seen;  // pid: parent, kernel thread
    for (const ProcessEntry& e : entries) seen[e.pid] = {e.parentPid, e.isKernelThread};
    const std::map<int32_t, std::pair<int32_t, bool>> expected = {
        {1, {0, false}}, {2, {1, false}}, {3, {2, false}}, {4, {2, false}}};
    EXPECT_EQ(seen, expected);
}

TEST(ProcfsProcessTable, DamagedStatLinesAreRejected)
{
    const char* good = "42 (a) S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12";
    ProcessEntry e;
    ASSERT_TRUE(ProcfsProcessTable::parseStat(42, good, strlen(good), 1000, 4096, e));
    EXPECT_EQ(e.cpuTimeNs, 10000u);
    EXPECT_EQ(e.residentBytes, 12u * 4096);
    EXPECT_FALSE(e.isStopped);
    // Stopped by a signal is T; a name holding ") T " does not count.
    for (const auto& [line, stopped] : {std::pair{"42 (a) T 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12", true},
                                        std::pair{"42 (a) T (b) t 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12", false},
                                        std::pair{"42 (a) t 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12", false}}) {
        ASSERT_TRUE(ProcfsProcessTable::parseStat(42, line, strlen(line), 1000, 4096, e)) << line;
        EXPECT_EQ(e.isStopped, stopped) << line;
    }
    const char* bad[] = {
        "43 (a) S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12",  // another pid
        "42 (a) S 1 1 1 0 -1 0 0 0 0 0 7 3",                       // cut short
        "42 () S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12",   // no name
        "42 (a S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 12",   // no closing bracket
        "42 (a) S 1 1 1 0 -1 0 0 0 0 0 x 3 0 0 20 0 1 0 99 0 12",  // not a number
        "",
    };
    for (const char* line : bad) EXPECT_FALSE(ProcfsProcessTable::parseStat(42, line, strlen(line), 1000, 4096, e)) << line;
}

// The exit signal (field 38) tells a thread other than its group's leader (-1) from a process,
// counted after the last ')' whatever the name holds; a line that ends before it is a process's.
TEST(ProcfsProcessTable, ThreadsAreToldFromProcessesByTheirExitSignal)
{
    // Fields 3 to 37.
    const QByteArray to37 = " S 1 0 0 0 -1 0 0 0 0 0 5 0 0 0 20 0 1 0 99 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    const struct {
        QByteArray line;
        bool thread;
    } cases[] = {
        {"7 (worker)" + to37 + " -1 3 0 0\n", true},
        {"7 (worker)" + to37 + " -1", true},
        {"7 (a) b) -1 -1)" + to37 + " -1 3\n", true},
        {"7 (worker)" + to37 + " 17 3 0 0\n", false},
        {"7 (worker)" + to37 + " 0 3\n", false},
        {"7 (worker)" + to37 + " -12 3\n", false},
        {"7 (worker)" + to37 + " -\n", false},
        {"7 (worker)" + to37 + "\n", false},
        {"7 (worker)" + to37, false},
        {"7 (worker) S 1 -1 -1 -1 -1", false},
        {"7 (worker -1 -1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcfsProcessTable::isSecondaryThread(c.line.constData(), size_t(c.line.size())), c.thread) << c.line.constData();
    }

    // This process and one of its threads, as the kernel shows them.
    std::promise<pid_t> tid;
    std::promise<void> done;
    std::thread worker([&] {
        tid.set_value(pid_t(::syscall(SYS_gettid)));
        done.get_future().wait();
    });
    const pid_t threadId = tid.get_future().get();
    QFile own(QStringLiteral("/proc/self/stat")), thread(QStringLiteral("/proc/self/task/%1/stat").arg(threadId));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly) && thread.open(QIODevice::ReadOnly));
    const QByteArray ownLine = own.readAll(), threadLine = thread.readAll();
    done.set_value();
    worker.join();
    EXPECT_FALSE(ProcfsProcessTable::isSecondaryThread(ownLine.constData(), size_t(ownLine.size())));
    EXPECT_TRUE(ProcfsProcessTable::isSecondaryThread(threadLine.constData(), size_t(threadLine.size())));
}

TEST(ProcfsProcessTable, LongNamesAreCachedByPidAndStartTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(copyTree(procFixtures + QStringLiteral("/basic"), dir.path()));
    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    auto nameOf = [&](int32_t pid) {
        table.readProcesses(entries);
        for (const ProcessEntry& e : entries) {
            if (e.pid == pid) return table.displayName(e);
        }
        return QString();
    };
    ASSERT_EQ(nameOf(24895), QStringLiteral("indexer-worker-daemon"));

    auto write = [&](const QString& rel, const QByteArray& bytes) {
        QFile f(dir.path() + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Same process: the command line is not read again.
    write(QStringLiteral("24895/cmdline"), QByteArray("/usr/bin/indexer-worker-other\0", 30));
    EXPECT_EQ(nameOf(24895), QStringLiteral("indexer-worker-daemon"));

    // The pid now belongs to a process started later: its own name is read.
    QFile stat(dir.path() + QStringLiteral("/24895/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    QByteArray line = stat.readAll();
    stat.close();
    line.replace(" 146089 ", " 146999 ");
    write(QStringLiteral("24895/stat"), line);
    EXPECT_EQ(nameOf(24895), QStringLiteral("indexer-worker-other"));
}

TEST(ProcfsProcessTable, ListsTheFolderAgainOnlyWhenAPidWasHandedOut)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) { ASSERT_TRUE(writeBelow(dir, name, text)); };
    auto process = [&](int pid) {
        write(QStringLiteral("%1/stat").arg(pid),
              QByteArray::number(pid) + " (p) S 1 0 0 0 -1 0 0 0 0 0 5 0 0 0 20 0 1 0 99 0 0\n");
    };
    auto pids = [](const std::vector<ProcessEntry>& entries) {
        std::vector<int32_t> out;
        for (const ProcessEntry& e : entries) out.push_back(e.pid);
        std::sort(out.begin(), out.end());
        return out;
    };
    write(QStringLiteral("loadavg"), "0.10 0.20 0.30 1/80 101\n");
    process(100);
    process(101);
    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_EQ(pids(entries), (std::vector<int32_t>{100, 101}));

    // No pid handed out since: the folder is not listed again, so a directory that appeared
    // without one (which no real process can do) goes unseen.
    process(102);
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_EQ(pids(entries), (std::vector<int32_t>{100, 101}));

    // A new last pid: listed again, and the newcomer is read.
    write(QStringLiteral("loadavg"), "0.10 0.20 0.30 1/81 102\n");
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_EQ(pids(entries), (std::vector<int32_t>{100, 101, 102}));

    // Without a readable last pid every reading lists the folder.
    write(QStringLiteral("loadavg"), "damaged\n");
    process(103);
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_EQ(pids(entries), (std::vector<int32_t>{100, 101, 102, 103}));
}

// A few pids handed out since the last listing are looked up one by one: what that finds is
// what a listing finds (a new process at either end of the handed-out range, not a thread's
// pid, not a pid already gone, not an ended process), read the same; many pids handed out list
// the folder again.
TEST(ProcfsProcessTable, AFewNewPidsAreLookedUpAndFindWhatAListingFinds)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) { ASSERT_TRUE(writeBelow(dir, name, text)); };
    // A whole stat line, to field 52; field 38 is the exit signal: -1 for a thread that is not
    // its group's leader.
    auto task = [&](int pid, int utime, int exitSignal) {
        write(QStringLiteral("%1/stat").arg(pid),
              QByteArray::number(pid) + " (p" + QByteArray::number(pid) + ") S 1 0 0 0 -1 0 0 0 0 0 " +
                  QByteArray::number(utime) + " 0 0 0 20 0 1 0 99 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 " +
                  QByteArray::number(exitSignal) + " 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    };
    auto lastPid = [&](int pid) { write(QStringLiteral("loadavg"), "0.10 0.20 0.30 1/80 " + QByteArray::number(pid) + "\n"); };
    auto content = [](std::vector<ProcessEntry> entries) {
        std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
        std::vector<std::tuple<int32_t, std::string, uint64_t>> out;
        for (const ProcessEntry& e : entries) out.emplace_back(e.pid, std::string(e.comm, e.commLength), e.cpuTimeNs);
        return out;
    };
    using Rows = std::vector<std::tuple<int32_t, std::string, uint64_t>>;
    for (int pid = 100; pid < 120; ++pid) task(pid, 5, 17);
    lastPid(119);
    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));
    ASSERT_EQ(entries.size(), 20u);

    // 120 to 123 handed out: a process, a thread, one already gone, a process. 101 used more
    // time, and 90 appeared without a pid handed out (which no real process can do: it shows
    // that the folder was not listed).
    task(120, 7, 17);
    task(121, 7, -1);
    task(123, 7, 0);
    task(101, 50, 17);
    task(90, 5, 17);
    lastPid(123);
    ASSERT_TRUE(table.readProcesses(entries));
    ProcfsProcessTable listing(dir.path());
    std::vector<ProcessEntry> listed;
    ASSERT_TRUE(listing.readProcesses(listed));
    Rows expected = content(listed);
    expected.erase(expected.begin());  // 90
    ASSERT_EQ(std::get<0>(content(listed).front()), 90);
    EXPECT_EQ(content(entries), expected);
    const auto has = [&](int32_t pid) {
        return std::any_of(entries.begin(), entries.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
    };
    EXPECT_TRUE(has(120) && has(123)) << "the new processes at both ends of the range";
    EXPECT_FALSE(has(121)) << "a thread's pid is no process";
    EXPECT_FALSE(table.holdsStatFileOf(121));
    EXPECT_FALSE(has(90)) << "looked up, not listed";

    // More pids handed out than are worth looking up: listed, and 90 is found. (A real listing
    // shows no thread's pid; the fixture's one goes.)
    QDir(dir.filePath(QStringLiteral("121"))).removeRecursively();
    lastPid(123 + 20);
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_TRUE(has(90));
    ProcfsProcessTable another(dir.path());
    ASSERT_TRUE(another.readProcesses(listed));
    EXPECT_EQ(content(entries), content(listed));
}

TEST(ProcfsProcessTable, KernelThreadsAreReadAgainOnlyAfterTheirRefreshInterval)
{
    QTemporaryDir dir;
    auto write = [&](int pid, unsigned flags, int utime) {
        QDir().mkpath(dir.filePath(QString::number(pid)));
        QFile stat(dir.filePath(QStringLiteral("%1/stat").arg(pid)));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stat.write(QByteArray::number(pid) + " (w) S 2 0 0 0 -1 " + QByteArray::number(flags) + " 0 0 0 0 " +
                   QByteArray::number(utime) + " 0 0 0 20 0 1 0 99 0 0\n");
    };
    auto lastPid = [&](int pid) {
        QFile f(dir.filePath(QStringLiteral("loadavg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("0.00 0.00 0.00 1/2 " + QByteArray::number(pid) + "\n");
    };
    lastPid(20);
    write(10, 0x00200000, 5);  // a kernel thread
    write(20, 0, 5);           // a program
    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    auto entryOf = [&](int32_t pid) {
        const auto it = std::find_if(entries.begin(), entries.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
        return it == entries.end() ? ProcessEntry{} : *it;
    };
    ASSERT_TRUE(table.readProcesses(entries));
    const ProcessEntry kernelFirst = entryOf(10);
    const ProcessEntry programFirst = entryOf(20);
    ASSERT_EQ(kernelFirst.pid, 10);
    EXPECT_GT(kernelFirst.readAtNs, 0u);

    write(10, 0x00200000, 9);
    write(20, 0, 9);
    ASSERT_TRUE(table.readProcesses(entries));
    // The program is read every time; the kernel thread's last reading stands, with its time.
    EXPECT_GT(entryOf(20).cpuTimeNs, programFirst.cpuTimeNs);
    EXPECT_GT(entryOf(20).readAtNs, programFirst.readAtNs);
    EXPECT_EQ(entryOf(10).cpuTimeNs, kernelFirst.cpuTimeNs);
    EXPECT_EQ(entryOf(10).readAtNs, kernelFirst.readAtNs);

    // Pids wrapped round and 10 was handed out again, now to a program: it is read at once.
    write(10, 0, 9);
    lastPid(10);
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_FALSE(entryOf(10).isKernelThread);
    EXPECT_GT(entryOf(10).cpuTimeNs, kernelFirst.cpuTimeNs);
}

// A kernel thread whose CPU time stood between its last two readings is read again only at the
// idle refresh, however short the kernel threads' own interval; one whose CPU time moved is read
// at that interval, and its pid handed out anew is read at once.
TEST(ProcfsProcessTable, AKernelThreadThatStoodIsReadAgainOnlyAtTheIdleRefresh)
{
    QTemporaryDir dir;
    auto stat = [&](int pid, unsigned flags, int utime) {
        ASSERT_TRUE(writeBelow(dir, QStringLiteral("%1/stat").arg(pid),
                               QByteArray::number(pid) + " (k) S 2 0 0 0 -1 " + QByteArray::number(flags) +
                                   " 0 0 0 0 " + QByteArray::number(utime) + " 0 0 0 20 0 1 0 99 0 0\n"));
    };
    auto lastPid = [&](int pid) {
        ASSERT_TRUE(writeBelow(dir, QStringLiteral("loadavg"), "0.00 0.00 0.00 1/2 " + QByteArray::number(pid) + "\n"));
    };
    constexpr unsigned kthread = 0x00200000;
    lastPid(20);
    stat(10, kthread, 5);
    ProcfsProcessTable table(dir.path());
    table.setKernelThreadRefresh(0);  // a kernel thread that moved is read at every reading
    std::vector<ProcessEntry> entries;
    auto read = [&] {
        EXPECT_TRUE(table.readProcesses(entries));
        return entries.size() == 1 ? entries.front() : ProcessEntry{};
    };
    ProcessEntry before = read();
    ASSERT_EQ(before.pid, 10);

    struct Step {
        const char* what;
        std::function<void()> change;
        int ticks;   // what the kernel thread must read as afterwards
        bool read;   // whether its stat was read, i.e. its reading is newer
    };
    const std::vector<Step> steps = {
        {"moved", [&] { stat(10, kthread, 9); }, 9, true},
        {"stood once", [] {}, 9, true},
        {"moved after it stood: the reading stands", [&] { stat(10, kthread, 12); }, 9, false},
        {"past the idle refresh", [&] { table.setIdleRefresh(0); }, 12, true},
        {"moved since: read at its own interval again",
         [&] { table.setIdleRefresh(ProcfsProcessTable::idleRefreshNs); stat(10, kthread, 15); }, 15, true},
        {"stood again", [] {}, 15, true},
        {"pids wrapped round and 10 went to a program", [&] { stat(10, 0, 1); lastPid(10); }, 1, true},
    };
    for (const Step& step : steps) {
        step.change();
        QTest::qWait(2);  // so that a reading taken now is told by its time
        const ProcessEntry after = read();
        EXPECT_EQ(after.cpuTimeNs, ns(step.ticks)) << step.what;
        EXPECT_EQ(after.readAtNs > before.readAtNs, step.read) << step.what;
        before = after;
    }
    EXPECT_FALSE(before.isKernelThread);
}

// A one-thread process whose run time stands has not run: its last stat reading stands, made
// current. A process with more threads, a process without a run-time file, a run time that
// moved, and a reading older than the refresh interval are read from stat.
TEST(ProcfsProcessTable, AnIdleOneThreadProcessStandsOnItsRunTime)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) { ASSERT_TRUE(writeBelow(dir, name, text)); };
    auto stat = [&](int pid, int utime, int threads) {
        write(QStringLiteral("%1/stat").arg(pid), QByteArray::number(pid) + " (p) S 1 0 0 0 -1 0 0 0 0 0 " +
                                                      QByteArray::number(utime) + " 0 0 0 20 0 " +
                                                      QByteArray::number(threads) + " 0 99 0 0\n");
    };
    auto runTime = [&](int pid, int ns) {
        write(QStringLiteral("%1/schedstat").arg(pid), QByteArray::number(ns) + " 0 1\n");
    };
    write(QStringLiteral("loadavg"), "0.00 0.00 0.00 1/3 40\n");
    stat(20, 5, 1);
    runTime(20, 1000);
    stat(30, 5, 3);  // three threads: the leader's run time does not tell
    runTime(30, 1000);
    stat(40, 5, 1);  // no run-time file, as on a kernel without scheduler statistics

    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    auto read = [&] {
        std::map<int32_t, ProcessEntry> byPid;
        EXPECT_TRUE(table.readProcesses(entries));
        for (const ProcessEntry& e : entries) byPid[e.pid] = e;
        EXPECT_EQ(byPid.size(), 3u);
        return byPid;
    };
    // The first reading opens the run-time file, the second marks the run time.
    read();
    std::map<int32_t, ProcessEntry> before = read();
    EXPECT_TRUE(table.holdsRunTimeFileOf(20));
    EXPECT_FALSE(table.holdsRunTimeFileOf(30));
    EXPECT_FALSE(table.holdsRunTimeFileOf(40));
    EXPECT_EQ(before[20].threadCount, 1u);
    EXPECT_EQ(before[30].threadCount, 3u);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::map<int32_t, uint64_t> cpuTicks;  // what each process must read as afterwards
    };
    const std::vector<Step> steps = {
        {"stat moved, run times stood", [&] { stat(20, 9, 1); stat(30, 9, 3); stat(40, 9, 1); },
         {{20, 5}, {30, 9}, {40, 9}}},
        {"the one-thread process ran", [&] { runTime(20, 2000); }, {{20, 9}, {30, 9}, {40, 9}}},
        {"ran again, seen the next time its run time is read", [&] { stat(20, 12, 1); runTime(20, 3000); },
         {{20, 12}, {30, 9}, {40, 9}}},
        {"stat moved alone again: stands", [&] { stat(20, 15, 1); }, {{20, 12}, {30, 9}, {40, 9}}},
        {"past the refresh interval", [&] { table.setIdleRefresh(0); }, {{20, 15}, {30, 9}, {40, 9}}},
        {"a second thread started", [&] { table.setIdleRefresh(ProcfsProcessTable::idleRefreshNs); stat(20, 17, 2); runTime(20, 4000); },
         {{20, 17}, {30, 9}, {40, 9}}},
        {"the second thread ran, the leader did not", [&] { stat(20, 19, 2); }, {{20, 19}, {30, 9}, {40, 9}}},
    };
    for (const Step& step : steps) {
        step.change();
        const std::map<int32_t, ProcessEntry> after = read();
        for (const auto& [pid, ticks] : step.cpuTicks) {
            EXPECT_EQ(after.at(pid).cpuTimeNs, ns(ticks)) << step.what << ": " << pid;
            // Every entry is current as of this reading, whichever file told it.
            EXPECT_GT(after.at(pid).readAtNs, before.at(pid).readAtNs) << step.what << ": " << pid;
        }
        before = after;
    }
    EXPECT_FALSE(table.holdsRunTimeFileOf(20));
}

// A process of a few threads is held by each thread's run time: while their sum stands, its
// last stat reading stands; when any thread runs (the leader or another), or a thread starts or
// ends, its stat is read. A process of more threads than are watched is read from stat every time.
TEST(ProcfsProcessTable, AProcessOfAFewThreadsStandsWhileNoneOfItsThreadsRuns)
{
    const int watched = int(ProcfsProcessTable::maxWatchedThreads);
    ASSERT_GE(watched, 2) << "a process of threads is never watched";
    const int last = 50 + watched - 1;  // the tid of the last watched thread
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) { ASSERT_TRUE(writeBelow(dir, name, text)); };
    auto stat = [&](int utime, int threads) {
        write(QStringLiteral("50/stat"), "50 (p) S 1 0 0 0 -1 0 0 0 0 0 " + QByteArray::number(utime) + " 0 0 0 20 0 " +
                                             QByteArray::number(threads) + " 0 99 0 0\n");
    };
    auto runTime = [&](int tid, int ns) {
        write(QStringLiteral("50/task/%1/schedstat").arg(tid), QByteArray::number(ns) + " 0 1\n");
    };
    auto threads = [&](int count) {
        for (int tid = 50; tid < 50 + count; ++tid) runTime(tid, 1000);
    };
    auto ended = [&](int tid) { ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("50/task/%1").arg(tid))).removeRecursively()); };
    write(QStringLiteral("loadavg"), "0.00 0.00 0.00 1/3 60\n");
    stat(5, watched);
    threads(watched);

    ProcfsProcessTable table(dir.path());
    std::vector<ProcessEntry> entries;
    ProcessEntry before;
    auto read = [&] {
        EXPECT_TRUE(table.readProcesses(entries));
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? ProcessEntry{} : entries.front();
    };
    // The first reading opens the run-time files, the second marks their sum.
    read();
    before = read();
    EXPECT_EQ(table.runTimeFilesOf(50), watched);

    const struct {
        const char* what;
        std::function<void()> change;
        uint64_t cpuTicks;  // what the process must read as afterwards
        int filesHeld;
    } steps[] = {
        {"stat moved, no thread ran", [&] { stat(9, watched); }, 5, watched},
        {"the last thread ran", [&] { runTime(last, 2000); }, 9, watched},
        {"stat moved alone again", [&] { stat(11, watched); }, 9, watched},
        {"the leader ran", [&] { stat(12, watched); runTime(50, 2000); }, 12, watched},
        {"one thread more than are watched (its starter ran)",
         [&] { stat(13, watched + 1); threads(watched + 1); runTime(50, 9000); }, 13, 0},
        {"read every time then", [&] { stat(14, watched + 1); }, 14, 0},
        {"that thread ended: watched again", [&] { stat(15, watched); ended(50 + watched); }, 15, watched},
        // Files opened after a stat reading are no mark for it: the next reading reads both.
        {"the files marked", [&] { stat(16, watched); }, 16, watched},
        {"none of the threads ran since", [&] { stat(17, watched); }, 16, watched},
        {"a thread ended (the leader ran)",
         [&] { stat(18, watched - 1); ended(last); runTime(50, 9500); write(QStringLiteral("50/schedstat"), "9500 0 1\n"); },
         18, watched - 1},
    };
    for (const auto& step : steps) {
        step.change();
        const ProcessEntry after = read();
        EXPECT_EQ(after.cpuTimeNs, ns(step.cpuTicks)) << step.what;
        EXPECT_GT(after.readAtNs, before.readAtNs) << step.what;
        EXPECT_EQ(table.runTimeFilesOf(50), step.filesHeld) << step.what;
        before = after;
    }
}

// On this machine's own kernel, where the table watches each process by its CPU-time clock: of
// two processes of more threads than run-time files ever watched, the one whose last thread
// spins is read at every reading, though its leader sleeps; the one whose threads all sleep is
// not read again, and its reading stands, current as of each reading.
TEST(ProcfsProcessTable, AProcessWhoseOtherThreadRunsIsSeenToRun)
{
    const uint32_t threads = ProcfsProcessTable::maxWatchedThreads + 2;
    ChildProcess spinning({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QString::number(threads), QStringLiteral("spin")});
    ChildProcess resting({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QString::number(threads), QStringLiteral("rest")});
    ASSERT_TRUE(spinning.started() && resting.started());
    ProcfsProcessTable table;
    std::vector<ProcessEntry> entries;
    const auto entryOf = [&](pid_t pid) { return rowIn(entries, pid); };
    ASSERT_TRUE(table.readProcesses(entries));
    if (!table.watchesByClock()) GTEST_SKIP() << "this /proc is not of this process's pid namespace";
    // Every thread of the resting one asleep. A thread counts in its process's stat from the
    // moment it is made, but on a busy machine it may first run much later: a reading taken
    // before then stands only until it does.
    const auto allAsleep = [&](pid_t pid) {
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return uint32_t(tasks.size()) == threads && std::all_of(tasks.cbegin(), tasks.cend(), [](const QString& tid) {
                   return processState(tid.toLongLong()) == QLatin1String("S");
               });
    };
    // Both watched once their threads are up (a reading takes the clock, the next marks it), and
    // the resting one has stood once: its threads have all gone to sleep.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const bool asleep = allAsleep(resting.pid());
            const std::optional<uint64_t> before = table.statReadAtNs(resting.pid());
            table.readProcesses(entries);
            return asleep && entryOf(spinning.pid()).threadCount == threads && entryOf(resting.pid()).threadCount == threads &&
                   table.watchesRunTimeOf(spinning.pid()) && table.watchesRunTimeOf(resting.pid()) && before &&
                   table.statReadAtNs(resting.pid()) == before;
        },
        20000))
        << "the resting process's stat was read at every reading, or its threads never all slept";
    ASSERT_TRUE(table.readProcesses(entries));
    ProcessEntry spun = entryOf(spinning.pid());
    const ProcessEntry rested = entryOf(resting.pid());
    const std::optional<uint64_t> restedStatRead = table.statReadAtNs(resting.pid());
    ASSERT_EQ(spun.threadCount, threads);
    ASSERT_EQ(rested.threadCount, threads);
    ASSERT_TRUE(restedStatRead);
    for (int round = 0; round < 3; ++round) {
        const uint64_t was = spun.cpuTimeNs;
        QElapsedTimer waited;
        waited.start();
        while (spun.cpuTimeNs == was && waited.elapsed() < qint64(ProcfsProcessTable::idleRefreshNs / 2'000'000)) {
            QTest::qWait(50);
            ASSERT_TRUE(table.readProcesses(entries));
            spun = entryOf(spinning.pid());
        }
        EXPECT_GT(spun.cpuTimeNs, was) << "the spinning thread's process was not read again, round " << round;
        EXPECT_EQ(table.statReadAtNs(spinning.pid()), spun.readAtNs) << round;
        const ProcessEntry now = entryOf(resting.pid());
        EXPECT_EQ(now.cpuTimeNs, rested.cpuTimeNs) << round;
        EXPECT_GT(now.readAtNs, rested.readAtNs) << round;
        EXPECT_EQ(table.statReadAtNs(resting.pid()), restedStatRead) << "the resting process's stat was read again, round " << round;
    }
}

// Within a tight open-file budget the stat files come first: run-time files take the room that
// is left, and give their places up to new processes' stat files. In a child, whose
// budget is fixed by the limit set before its first table.
TEST(ProcfsProcessTable, RunTimeFilesGiveWayToStatFilesAtTheBudget)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& text) { return writeBelow(dir, name, text); };
    auto process = [&](int pid) {
        return write(QStringLiteral("%1/stat").arg(pid),
                     QByteArray::number(pid) + " (p) S 1 0 0 0 -1 0 0 0 0 0 5 0 0 0 20 0 1 0 99 0 0\n") &&
               write(QStringLiteral("%1/schedstat").arg(pid), "1000 0 1\n");
    };
    for (int pid = 100; pid < 120; ++pid) ASSERT_TRUE(process(pid));
    ASSERT_TRUE(write(QStringLiteral("loadavg"), "0.00 0.00 0.00 1/20 119\n"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A budget of 36 handles (a quarter of the limit left to the rest): 20 processes leave
        // room for 16 run-time files.
        rlimit tight{48, 48};
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0 || ProcfsProcessTable::handleBudget() != 36) ::_exit(3);
        ProcfsProcessTable table(dir.path());
        std::vector<ProcessEntry> entries;
        const auto held = [&](int from, int to, bool (ProcfsProcessTable::*holds)(int32_t) const) {
            int n = 0;
            for (int pid = from; pid < to; ++pid) n += (table.*holds)(pid) ? 1 : 0;
            return n;
        };
        for (int i = 0; i < 3; ++i)
            if (!table.readProcesses(entries) || entries.size() != 20) ::_exit(4);
        if (held(100, 120, &ProcfsProcessTable::holdsStatFileOf) != 20) ::_exit(5);
        if (held(100, 120, &ProcfsProcessTable::holdsRunTimeFileOf) != 16) ::_exit(6);
        // Ten more processes: each takes a run-time file's place.
        for (int pid = 120; pid < 130; ++pid)
            if (!process(pid)) ::_exit(7);
        if (!write(QStringLiteral("loadavg"), "0.00 0.00 0.00 1/30 129\n")) ::_exit(7);
        for (int i = 0; i < 3; ++i)
            if (!table.readProcesses(entries) || entries.size() != 30) ::_exit(8);
        if (held(100, 130, &ProcfsProcessTable::holdsStatFileOf) != 30) ::_exit(9);
        if (held(100, 130, &ProcfsProcessTable::holdsRunTimeFileOf) != 6) ::_exit(10);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the open-file budget was fixed before this test";
    // 4, 8: a reading lost processes; 5, 9: a stat file not held; 6, 10: run-time files past the room.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// On this machine's own kernel: a spinning child is seen to run at every reading, a sleeping one
// stands on its run time and its stat is not read again.
TEST(ProcfsProcessTable, ARealProcessIsSeenToRunAndToRest)
{
    if (!QFileInfo::exists(QStringLiteral("/proc/self/schedstat"))) GTEST_SKIP() << "no scheduler statistics here";
    QTemporaryDir dir;
    ChildProcess spinner({ChildProcess::writeSpinner(dir.path(), QStringLiteral("spinner"))});
    ChildProcess sleeper({QStringLiteral("/bin/sleep"), QStringLiteral("60")});
    ASSERT_TRUE(spinner.started() && sleeper.started());
    ProcfsProcessTable table;
    std::vector<ProcessEntry> entries;
    const auto entryOf = [&](pid_t pid) { return rowIn(entries, pid); };
    // The sleeper has run by the time it sleeps: its run time is marked once it rests, and from
    // then on it stands. Asleep in its call, that is: on a busy machine a process still starting
    // may wait its turn to run for longer than a reading, and stand meanwhile.
    const auto asleep = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = stat.readAll();
        const qsizetype end = text.lastIndexOf(')');
        return end > 0 && text.size() > end + 2 && text[end + 2] == 'S';
    };
    ASSERT_TRUE(table.readProcesses(entries));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!asleep(sleeper.pid())) return false;
            const std::optional<uint64_t> before = table.statReadAtNs(sleeper.pid());
            table.readProcesses(entries);
            return before && table.statReadAtNs(sleeper.pid()) == before && asleep(sleeper.pid());
        },
        20000))
        << "the sleeper's stat was read at every reading";
    EXPECT_TRUE(table.watchesRunTimeOf(spinner.pid()));
    EXPECT_TRUE(table.watchesRunTimeOf(sleeper.pid()));
    ProcessEntry spun = entryOf(spinner.pid());
    const ProcessEntry slept = entryOf(sleeper.pid());
    ASSERT_EQ(spun.pid, spinner.pid());
    ASSERT_EQ(slept.pid, sleeper.pid());
    const std::optional<uint64_t> sleptStatRead = table.statReadAtNs(sleeper.pid());
    ASSERT_TRUE(sleptStatRead);
    for (int round = 0; round < 3; ++round) {
        // Long enough for a clock tick of the spinner's own however busy the machine, and well
        // within the interval after which a resting process's stat is read anyway.
        const uint64_t was = spun.cpuTimeNs;
        QElapsedTimer waited;
        waited.start();
        while (spun.cpuTimeNs == was && waited.elapsed() < qint64(ProcfsProcessTable::idleRefreshNs / 2'000'000)) {
            QTest::qWait(50);
            ASSERT_TRUE(table.readProcesses(entries));
            spun = entryOf(spinner.pid());
        }
        EXPECT_GT(spun.cpuTimeNs, was) << round;
        const ProcessEntry now = entryOf(sleeper.pid());
        EXPECT_EQ(now.cpuTimeNs, slept.cpuTimeNs);
        EXPECT_EQ(now.startTime, slept.startTime);
        EXPECT_GT(now.readAtNs, slept.readAtNs);
        EXPECT_EQ(table.statReadAtNs(sleeper.pid()), sleptStatRead) << "the sleeper's stat was read again, round " << round;
    }
}

// On this machine's own kernel, where the clocks watch: a resting process's reading stands
// past the idle refresh, its details marked as behind, and a nice value set from outside meanwhile
// shows only once they are read again for the row, through the file held for its own process. A
// row of another process (its start time differs) or of one that has ended keeps what it had.
// Past the longer bound its stat is read unasked.
TEST(ProcfsProcessTable, ARestingProcessDetailsAreReadAgainWhenAskedFor)
{
    const std::optional<int> startNice = ChildProcess::startingNice();
    ASSERT_TRUE(startNice);
    if (*startNice >= 19) GTEST_SKIP() << "the suite runs at the lowest priority: no nice value to raise";
    ChildProcess sleeper({QStringLiteral("/bin/sleep"), QStringLiteral("60")});
    ASSERT_TRUE(sleeper.started());
    ProcfsProcessTable table;
    table.setIdleRefresh(200'000'000);
    std::vector<ProcessEntry> entries;
    const auto rowOf = [&](pid_t pid) { return rowIn(entries, pid); };
    ASSERT_TRUE(table.readProcesses(entries));
    if (!table.watchesByClock()) GTEST_SKIP() << "this /proc is not of this process's pid namespace";
    // Resting, and its reading past the idle refresh: the row stands, behind.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<uint64_t> before = table.statReadAtNs(sleeper.pid());
            QTest::qWait(250);
            table.readProcesses(entries);
            return before && table.statReadAtNs(sleeper.pid()) == before && rowOf(sleeper.pid()).detailsBehind;
        },
        20000))
        << "the sleeper's stat was read again past the idle refresh";
    const std::optional<uint64_t> statRead = table.statReadAtNs(sleeper.pid());
    const int raised = std::min(19, *startNice + 3);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(sleeper.pid()), raised), 0);
    ASSERT_TRUE(table.readProcesses(entries));
    ProcessEntry row = rowOf(sleeper.pid());
    ASSERT_EQ(row.pid, sleeper.pid());
    EXPECT_TRUE(row.detailsBehind);
    EXPECT_EQ(row.nice, *startNice) << "the row is the older reading's";
    EXPECT_EQ(table.statReadAtNs(sleeper.pid()), statRead);

    // Another process's row under the same pid is left as it is.
    ProcessEntry other = row;
    other.startTime += 1;
    other.nice = -3;
    table.refreshDetails(other);
    EXPECT_EQ(other.nice, -3);
    EXPECT_TRUE(other.detailsBehind);

    const ProcessEntry was = row;
    table.refreshDetails(row);
    EXPECT_EQ(row.nice, raised);
    EXPECT_FALSE(row.detailsBehind);
    EXPECT_EQ(row.cpuTimeNs, was.cpuTimeNs);
    EXPECT_EQ(row.readAtNs, was.readAtNs);
    ASSERT_TRUE(table.statReadAtNs(sleeper.pid()));
    EXPECT_GT(*table.statReadAtNs(sleeper.pid()), *statRead);
    // The next reading is served from what was read for the row.
    const std::optional<uint64_t> refreshedAt = table.statReadAtNs(sleeper.pid());
    ASSERT_TRUE(table.readProcesses(entries));
    EXPECT_EQ(rowOf(sleeper.pid()).nice, raised);
    EXPECT_EQ(table.statReadAtNs(sleeper.pid()), refreshedAt);

    // Past the longer bound, read unasked.
    table.setUnaskedRefresh(300'000'000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            table.readProcesses(entries);
            return table.statReadAtNs(sleeper.pid()) != refreshedAt;
        },
        5000))
        << "a resting process's stat was never read past the unasked refresh";
    table.setUnaskedRefresh(ProcfsProcessTable::unaskedRefreshNs);

    // Ended: its row keeps the details it had.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(250);
            table.readProcesses(entries);
            return rowOf(sleeper.pid()).detailsBehind;
        },
        20000));
    ProcessEntry ended = rowOf(sleeper.pid());
    ::kill(sleeper.pid(), SIGKILL);
    ASSERT_TRUE(sleeper.waitForExit(std::chrono::seconds(10)));
    ended.nice = -3;
    table.refreshDetails(ended);
    EXPECT_EQ(ended.nice, -3);
    EXPECT_TRUE(ended.detailsBehind);
}

TEST(ProcfsProcessTable, ReadsThisMachineIncludingThisProcess)
{
    ProcfsProcessTable table;
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(table.readProcesses(entries));
    const auto self = std::find_if(entries.begin(), entries.end(), [](const ProcessEntry& e) { return e.pid == ::getpid(); });
    ASSERT_NE(self, entries.end());
    EXPECT_GT(self->residentBytes, 0u);
    EXPECT_FALSE(table.displayName(*self).isEmpty());
    EXPECT_FALSE(ProcfsProcessTable(QStringLiteral("/nonexistent")).readProcesses(entries));
}

// What it takes to start a process again: its own command line (empty arguments kept, the
// terminator not), its folder and its user unit; nothing for a process that only waits to be
// reaped, one whose uid cannot be read, or a pid that names another process than the row's.
TEST(ProcfsProcessTable, LaunchInfoDescribesTheRowsOwnProcessOnly)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    const QString stat = QStringLiteral("%1 (panel) S 1 1 1 0 -1 4194304 0 0 0 0 5 3 0 0 20 0 1 0 %2 0 0 "
                                        "18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    struct Row {
        const char* what;
        int32_t pid;
        uint64_t rowStartTime;  // the row's; the file says 777
        QByteArray status;
        QByteArray cmdline;
        QByteArray cgroup;
        std::optional<ProcessLaunchInfo> expected;
    };
    const QByteArray mine = "Uid:\t1000\t1000\t1000\t1000\n";
    const QByteArray unitLine = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/panel.service\n";
    const Row rows[] = {
        {"running, under a user unit", 4001, 777, "Name:\tpanel\nState:\tS (sleeping)\n" + mine,
         QByteArray("/usr/bin/panel\0--x\0\0last\0", 25), unitLine,
         ProcessLaunchInfo{1000, {"/usr/bin/panel", "--x", "", "last"}, {}, QStringLiteral("panel.service")}},
        {"started by the session", 4002, 777, "State:\tR (running)\nUid:\t1001\t0\t0\t0\n", QByteArray("panel\0", 6),
         "0::/user.slice/user-1000.slice/session-2.scope\n", ProcessLaunchInfo{1001, {"panel"}, {}, std::nullopt}},
        {"exited, not yet reaped", 4003, 777, "State:\tZ (zombie)\n" + mine, QByteArray(), unitLine, std::nullopt},
        {"no uid to tell", 4004, 777, "State:\tS (sleeping)\n", QByteArray("panel\0", 6), unitLine, std::nullopt},
        {"the pid now names a later process", 4005, 700, "State:\tS (sleeping)\n" + mine, QByteArray("panel\0", 6), unitLine,
         std::nullopt},
    };
    const auto write = [&](int32_t pid, const char* name, const QByteArray& text) {
        QDir().mkpath(proc.path() + QLatin1Char('/') + QString::number(pid));
        QFile file(proc.path() + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    for (const Row& row : rows) {
        write(row.pid, "stat", stat.arg(row.pid).arg(777).toLatin1());
        write(row.pid, "status", row.status);
        write(row.pid, "cmdline", row.cmdline);
        write(row.pid, "cgroup", row.cgroup);
    }
    ProcfsProcessTable table(proc.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessEntry entry;
        entry.pid = row.pid;
        entry.startTime = row.rowStartTime;
        const std::optional<ProcessLaunchInfo> info = table.launchInfo(entry);
        EXPECT_EQ(info.has_value(), row.expected.has_value());
        if (!info || !row.expected) continue;
        EXPECT_EQ(info->realUid, row.expected->realUid);
        EXPECT_EQ(info->arguments, row.expected->arguments);
        EXPECT_EQ(info->userUnit, row.expected->userUnit);
    }

    // A real process: its folder and its arguments as it was started with them.
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    ChildProcess child({QStringLiteral("/bin/sleep"), QStringLiteral("600")});
    QDir::setCurrent(previous);
    ASSERT_TRUE(child.started());
    ProcfsProcessTable machine;
    std::optional<ProcessLaunchInfo> info;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::vector<ProcessEntry> entries;
        machine.readProcesses(entries);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const ProcessEntry& e) { return e.pid == child.pid(); });
        if (it == entries.end()) return false;
        info = machine.launchInfo(*it);
        return info && info->arguments.size() == 2;  // once the child has run exec
    }, 10000));
    EXPECT_EQ(info->arguments, (QStringList{QStringLiteral("/bin/sleep"), QStringLiteral("600")}));
    EXPECT_EQ(info->workingDirectory, QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(info->realUid, ::getuid());
}

// The user unit that runs a process, from its cgroup: the last service below the user manager.
TEST(ProcfsProcessTable, UserUnitComesFromTheCgroupBelowTheUserManager)
{
    const std::pair<const char*, std::optional<QString>> rows[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/plasma-plasmashell.service\n",
         QStringLiteral("plasma-plasmashell.service")},
        {"12:pids:/user.slice\n0::/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@x11.service\n",
         QStringLiteral("org.gnome.Shell@x11.service")},
        // Started by the session itself, or as a transient scope: nothing to restart it with.
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Nautilus-1234.scope\n", std::nullopt},
        {"0::/system.slice/display-manager.service\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, unit] : rows) {
        EXPECT_EQ(ProcfsProcessTable::userUnitFromCgroup(QString::fromLatin1(text)), unit) << text;
    }
}

TEST(ProcfsProcessTable, HeldStatFilesFollowTheirProcessesAndCloseWhenTheyGo)
{
    auto openFds = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
    const qsizetype fdsBefore = openFds();
    std::vector<ProcessEntry> entries;
    auto find = [&](pid_t pid) {
        return std::find_if(entries.begin(), entries.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
    };
    {
        ProcfsProcessTable table;
        auto child = std::make_unique<ChildProcess>(QStringList{QStringLiteral("/bin/sleep"), QStringLiteral("60")});
        ASSERT_TRUE(child->started());
        const pid_t pid = child->pid();
        ASSERT_TRUE(table.readProcesses(entries));
        ASSERT_NE(find(pid), entries.end());
        const uint64_t started = find(pid)->startTime;
        EXPECT_TRUE(table.holdsStatFileOf(pid));
        EXPECT_GT(openFds(), fdsBefore);

        // The second reading goes through the held handle: the same process, its CPU time current.
        ASSERT_TRUE(table.readProcesses(entries));
        ASSERT_NE(find(pid), entries.end());
        EXPECT_EQ(find(pid)->startTime, started);

        // Gone and reaped: no longer listed, and its handle is closed with it.
        child.reset();
        ASSERT_TRUE(table.readProcesses(entries));
        EXPECT_EQ(find(pid), entries.end());
        EXPECT_FALSE(table.holdsStatFileOf(pid));
    }
    // The table's end closes every handle it held.
    EXPECT_LE(openFds(), fdsBefore + 1);
}

// As a desktop session starts it: the soft limit at 1024 under a higher hard limit. Checked in
// a child, so this process's limit stays as it is.
TEST(ProcfsProcessTable, RaisesTheSoftOpenFileLimitToTheHardOneAndKeepsItsHandlesBelowIt)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GT(ProcfsProcessTable::handleBudget(), 0);
    EXPECT_LT(rlim_t(ProcfsProcessTable::handleBudget()), limit.rlim_cur);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 1024) GTEST_SKIP() << "the hard open-file limit is 1024 here";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit desktop{1024, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &desktop) != 0) ::_exit(2);
        const uint64_t raised = ProcfsProcessTable::raiseOpenFileLimit();
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        const bool ok = now.rlim_cur == limit.rlim_max && (raised == uint64_t(now.rlim_cur) || now.rlim_cur == RLIM_INFINITY);
        // Already at the hard limit: nothing changes.
        ::_exit(ok && ProcfsProcessTable::raiseOpenFileLimit() == raised ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SysfsThermalStateSource, ZoneTemperaturesAgainstTripPoints)
{
    const struct {
        const char* fixture;
        int level;
    } cases[] = {
        {"none", 0},             // no zones: nominal
        {"cool", 0},             // below every trip
        {"passive", 1},          // past the passive trip (active trips do not count)
        {"worst-zone-wins", 3},  // a cool zone and one past its critical trip
        {"active-only", 0},
        {"garbled", 1},          // an unreadable zone is skipped; a trip at 0 means unset
    };
    for (const auto& c : cases) {
        SysfsThermalStateSource source(QStringLiteral(VELTRANMOOR_FIXTURES "/sys/thermal/") + QLatin1String(c.fixture));
        EXPECT_EQ(source.thermalState(), c.level) << c.fixture;
    }
    EXPECT_EQ(SysfsThermalStateSource(QStringLiteral("/nonexistent")).thermalState(), 0);
}
