#include "platform/linux/ProcProcessInventory.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "platform/linux/SharedProcessTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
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
