#include "core/HeapPeak.h"
#include "platform/linux/ProcProcessInventory.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SharedProcessTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool writeBelow(const QString& root, const QString& name, const QByteArray& text)
{
    const QString path = root + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A one-thread process in a fixture tree, with its run-time file; `flags` 0x00200000 makes it a
// kernel thread.
bool writeProcess(const QString& root, int pid, int utime = 5, unsigned flags = 0)
{
    return writeBelow(root, QStringLiteral("%1/stat").arg(pid),
                      QByteArray::number(pid) + " (p" + QByteArray::number(pid) + ") S 1 0 0 0 -1 " +
                          QByteArray::number(flags) + " 0 0 0 0 " + QByteArray::number(utime) +
                          " 0 0 0 20 0 1 0 99 0 0\n") &&
           writeBelow(root, QStringLiteral("%1/schedstat").arg(pid), "1000 0 1\n") &&
           writeBelow(root, QStringLiteral("%1/cmdline").arg(pid), "p\0");
}

bool writeLastPid(const QString& root, int pid)
{
    return writeBelow(root, QStringLiteral("loadavg"), "0.00 0.00 0.00 1/9 " + QByteArray::number(pid) + "\n");
}

std::set<int32_t> pidsOf(const std::vector<ProcessEntry>& entries, bool withKernelThreads = true)
{
    std::set<int32_t> pids;
    for (const ProcessEntry& e : entries)
        if (withKernelThreads || !e.isKernelThread) pids.insert(e.pid);
    return pids;
}

}  // namespace

// AI Shield lists what the sampler read last, through the sampler's own handles: listing opens
// no file of its own and reads no process again. A part that wants the machine as it is now
// reads it afresh through the same table, and the sampler's next reading sees the same.
TEST(SharedProcessTable, AIShieldListsWhatTheSamplerSawThroughOneSetOfHandles)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (int pid : {1, 20, 21, 22}) ASSERT_TRUE(writeProcess(root, pid));
    ASSERT_TRUE(writeProcess(root, 3, 5, 0x00200000));
    ASSERT_TRUE(writeLastPid(root, 22));

    SharedProcessTable shared(root);
    SharedProcessTable::View sampler(shared);
    ProcProcessInventory shield(shared, 3600'000'000'000ull, root);
    std::vector<ProcessEntry> sampled;
    ASSERT_TRUE(sampler.readProcesses(sampled));
    ASSERT_TRUE(sampler.readProcesses(sampled));  // marks the run times
    const long held = ProcfsProcessTable::handlesHeld();
    EXPECT_EQ(held, 9) << "a stat file for each of five processes, a schedstat file for each but the kernel thread";

    // After the sampler's reading a process starts and another one's stat moves.
    ASSERT_TRUE(writeProcess(root, 30));
    ASSERT_TRUE(writeLastPid(root, 30));
    ASSERT_TRUE(writeProcess(root, 20, 9));
    const std::set<int32_t> sawn = pidsOf(sampled, false);

    const struct {
        const char* what;
        uint64_t maxAgeNs;
        std::set<int32_t> listed;
        long handlesAfter;
    } cases[] = {
        {"what the sampler saw", 3600'000'000'000ull, sawn, held},
        {"what is there now, through the same table", 0, {1, 20, 21, 22, 30}, held + 2},
    };
    for (const auto& c : cases) {
        ProcProcessInventory lister(shared, c.maxAgeNs, root);
        ProcProcessInventory& inventory = c.maxAgeNs == 0 ? lister : shield;
        const auto listed = inventory.listProcesses();
        ASSERT_TRUE(listed) << c.what;
        std::set<int32_t> pids;
        for (const ProcessBrief& p : *listed) pids.insert(p.pid);
        EXPECT_EQ(pids, c.listed) << c.what;
        EXPECT_EQ(ProcfsProcessTable::handlesHeld(), c.handlesAfter) << c.what;
        EXPECT_TRUE(shared.table().holdsStatFileOf(20)) << c.what;
    }
    // The fresh reading is now the latest: the shield, content with it, lists the new process
    // without reading again; the sampler reads on through the same handles.
    const auto listed = shield.listProcesses();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 5);
    ASSERT_TRUE(sampler.readProcesses(sampled));
    EXPECT_EQ(pidsOf(sampled), (std::set<int32_t>{1, 3, 20, 21, 22, 30}));
    EXPECT_EQ(ProcfsProcessTable::handlesHeld(), held + 2);
}

// Under a low open-file limit (a child at 256, with 600 processes in the tree) the table holds
// as many files as the limit allows less a reserve, and no more: every reading lists every
// process with its current figures, and the rest of the application can still open files.
TEST(SharedProcessTable, ALowOpenFileLimitHoldsWhatItAllowsAndLeavesTheReserve)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    constexpr int processes = 600;
    for (int pid = 100; pid < 100 + processes; ++pid) ASSERT_TRUE(writeProcess(root, pid));
    ASSERT_TRUE(writeLastPid(root, 100 + processes - 1));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/spare")));
    const QByteArray spare = QFile::encodeName(root + QStringLiteral("/spare/f"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit low{256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(3);
        // Descriptors open before the table reads (inherited from the test runner).
        int before = 0;
        for (int fd = 0; fd < 256; ++fd) before += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
        SharedProcessTable shared(root);
        SharedProcessTable::View sampler(shared);
        std::vector<ProcessEntry> entries;
        for (int reading = 0; reading < 4; ++reading) {
            // The figures move between readings: a process read through a handle or opened
            // afresh reads the same.
            if (reading == 2)
                for (int pid = 100; pid < 100 + processes; pid += 7)
                    if (!writeProcess(root, pid, 9) ||
                        !writeBelow(root, QStringLiteral("%1/schedstat").arg(pid), "2000 0 2\n"))
                        ::_exit(4);
            errno = 0;
            if (!sampler.readProcesses(entries) || int(entries.size()) != processes) ::_exit(5);
            if (errno == EMFILE) ::_exit(6);
            for (const ProcessEntry& e : entries) {
                const uint64_t ticks = reading >= 2 && (e.pid - 100) % 7 == 0 ? 9 : 5;
                if (e.cpuTimeNs != ticks * uint64_t(1'000'000'000 / ::sysconf(_SC_CLK_TCK))) ::_exit(7);
            }
        }
        // The table's files, and the descriptors it keeps of its own (the folder, loadavg).
        const long held = ProcfsProcessTable::handlesHeld();
        if (held < 256 - 64 - before) ::_exit(8);  // not as many as the limit allows
        // Room left for everything else: open until refused.
        int free = 0;
        std::vector<int> opened;
        for (int fd; (fd = ::open(spare.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) >= 0;) opened.push_back(fd);
        const int refusal = errno;
        free = int(opened.size());
        for (int fd : opened) ::close(fd);
        if (refusal != EMFILE) ::_exit(9);
        if (free < 32) ::_exit(10);  // the table took what the rest needs
        if (free > 64) ::_exit(11);  // the table held fewer than it may
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 5: a reading lost processes; 6: a reading met EMFILE; 7: stale or wrong figures;
    // 8: fewer files held than the limit allows; 10: no reserve left; 11: files left unheld.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A machine that held thousands of processes and came back to a few hundred: the reading's
// container is sized for what is there again.
TEST(SharedProcessTable, ContainersShrinkWhenTheProcessCountFalls)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (int pid = 100; pid < 2100; ++pid) ASSERT_TRUE(writeProcess(root, pid));
    ASSERT_TRUE(writeLastPid(root, 2099));
    SharedProcessTable shared(root);
    SharedProcessTable::View sampler(shared);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(sampler.readProcesses(entries));
    ASSERT_EQ(entries.size(), 2000u);
    const long heldAtPeak = ProcfsProcessTable::handlesHeld();
    for (int pid = 400; pid < 2100; ++pid) ASSERT_TRUE(QDir(root + QLatin1Char('/') + QString::number(pid)).removeRecursively());
    // A fixture's files read on through their held handles when removed, as an ended
    // process's do not: pids handed out past the wrap make the table list the folder again.
    ASSERT_TRUE(writeLastPid(root, 50));
    ASSERT_TRUE(sampler.readProcesses(entries));
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_LE(entries.capacity(), 600u);
    EXPECT_LT(ProcfsProcessTable::handlesHeld(), heldAtPeak / 4);
}

namespace {

// The process's anonymous resident memory, in KiB.
long anonymousKib()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Anonymous:")) return line.mid(10).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace

// A crowd that came over a hundred readings, on a reading thread that meanwhile kept what
// outlives a reading (each one's busiest rows, for as long as the application's histories keep
// them) and listed the processes now and then as AI Shield does: three hundred readings after
// the crowd went, what it took is resident no more.
TEST(SharedProcessTable, ACrowdsHandlesAreGivenBackWhenItGoes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in its quarantine";
#else
    HeapPeak::holdThresholds();
    ProcfsProcessTable::raiseOpenFileLimit();
    const int crowd = int(std::min<long>(10000, ProcfsProcessTable::handleBudget() - 500));
    if (crowd < 4000) GTEST_SKIP() << "an open-file limit too low to hold a crowd's handles";
    QTemporaryDir dir;
    const QString root = dir.path();
    constexpr int first = 100, few = 300, steps = 100;
    for (int pid = first; pid < first + few; ++pid) ASSERT_TRUE(writeProcess(root, pid));
    long before = -1, atPeak = -1, after = -1;
    size_t listedAtPeak = 0, listedAfter = 0;
    std::thread reader([&] {
        SharedProcessTable shared(root);
        SharedProcessTable::View sampler(shared);
        ProcProcessInventory inventory(shared, 60'000'000'000, root);
        std::vector<ProcessEntry> entries;
        std::deque<std::string> history;
        int readings = 0;
        const auto read = [&](int lastPid) {
            if (!writeLastPid(root, lastPid) || !sampler.readProcesses(entries)) return;
            if (++readings % 5 == 0) inventory.listProcesses();
            for (size_t i = 0; i < std::min<size_t>(30, entries.size()); ++i) history.emplace_back(64, char('a' + i));
            while (history.size() > 30 * 600) history.pop_front();
        };
        for (int i = 0; i < 600; ++i) read(first + few - 1);
        before = anonymousKib();
        int last = first + few - 1;
        for (int step = 0; step < steps; ++step) {
            for (int n = 0; n < crowd / steps; ++n) writeProcess(root, ++last);
            read(last);
        }
        listedAtPeak = entries.size();
        atPeak = anonymousKib();
        for (int pid = first + few; pid <= last; ++pid)
            QDir(root + QLatin1Char('/') + QString::number(pid)).removeRecursively();
        // A fixture's files read on through their held handles when removed, as an ended
        // process's do not: pids handed out past the wrap make the table list the folder again.
        read(50);
        for (int i = 0; i < 300; ++i) read(50);
        listedAfter = entries.size();
        after = anonymousKib();
    });
    reader.join();
    ASSERT_EQ(listedAtPeak, size_t(few + crowd / steps * steps));
    ASSERT_EQ(listedAfter, size_t(few));
    // A handle is a few hundred bytes: the crowd's take some megabytes.
    ASSERT_GT(atPeak - before, 2048);
    EXPECT_LT(after - before, 256) << "before the crowd " << before << " KiB, at its peak " << atPeak
                                   << " KiB, 300 readings after its fall " << after << " KiB";
#endif
}
