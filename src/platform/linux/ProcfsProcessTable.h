#pragma once

#include "core/HeapPeak.h"
#include "platform/ProcessTable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <ctime>
#include <memory>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

// The process table from <proc>: at most one read of <proc>/PID/stat per process into a reused
// buffer. The stat file of each process stays open from one reading to the next (within the
// open-file budget), so a sample costs a read per process rather than open, read and close; a
// handle whose process has gone reads nothing and is opened afresh, so a reused pid is read as
// the new process. <proc>/PID/cmdline is read only for names the kernel cut at 15 bytes, cached
// by pid and start time. The folder itself is listed again only when <proc>/loadavg shows that
// a pid was handed out since the last listing; otherwise the processes listed then are read
// through their open stat files, and those that have ended drop out. When only a few pids were
// handed out, those pids are looked up one by one instead of listing the folder. Each entry
// carries the time its CPU time was known to be current.
//
// Most processes of a desktop sit idle from one sample to the next, and stat is the dearest of
// their files for the kernel to write (for a process with threads it walks every thread). A
// process of one or two threads is also held by the schedstat file of each of its threads, whose
// first figure is the time that thread has run: while their sum stands, no thread of the process
// has run, so its last stat reading stands too (its CPU time, state, threads and name change only
// by running; a thread is started or ends only by one that runs). What can change without it
// running (the resident size when memory is reclaimed, a nice value set from outside) is read
// again at least every idleRefreshNs. Schedstat files take only the room in the open-file budget
// that the stat files leave, and give their places up to a new process's stat file.
//
// On the <proc> of this process's own pid namespace, a process of any number of threads is held
// by its CPU-time clock instead (clock_getcpuclockid): the run time of all its threads, those
// that have ended included, read with one call that opens no file. It costs less than a schedstat
// read and far less than a stat read, and tells a resting process of a hundred threads as surely
// as one of one. A <proc> of another namespace names pids the clocks do not, and keeps the files.
//
// Where the clocks watch, an idle process's reading stands for longer than idleRefreshNs too,
// up to unaskedRefreshNs: its CPU time is the clock's proof, and what may have changed without
// it running (its resident size, its nice value, its parent) is marked detailsBehind, read again
// only for the rows a caller asks about (refreshDetails). A sampler that shows the busiest few
// reads those few again every 10 s, not the stat of every resting process of the machine.
class ProcfsProcessTable final : public ProcessTable {
public:
    // Kernel threads are listed but never acted on: each is read at most this often, and its
    // last reading (with the time it was taken) stands in between. One whose CPU time stood
    // between its last two readings is read again only as often as an idle process
    // (idleRefreshNs, when that is longer): most of a desktop's kernel threads rest for minutes,
    // and one that wakes up shows at that refresh. A pid handed out since the last listing is
    // always read, so a process that took over an ended kernel thread's pid is seen as what it
    // is. Needs <proc>/loadavg; without it every reading reads every process.
    static constexpr uint64_t kernelThreadRefreshNs = 2'900'000'000;
    // When no more pids were handed out since the last listing than the listed processes over
    // this, each of those pids is looked up instead of listing the folder again.
    static constexpr size_t lookUpShare = 4;
    // 0 reads every kernel thread whose CPU time moved at every reading.
    void setKernelThreadRefresh(uint64_t ns) { m_kernelThreadRefreshNs = ns; }
    // A process with more threads than this has its stat read at every reading. A schedstat
    // read costs about half a stat read (three figures against fifty-two), and stat's cost
    // grows little with the threads it walks: watching three threads already costs more than
    // the stat read it saves (7 us against 4.8 here), and takes three descriptors more. Two
    // break even and still tell a resting two-thread process from a running one.
    static constexpr uint32_t maxWatchedThreads = 2;
    // An idle process's stat, and an idle kernel thread's, is read at least this often; where
    // processes are watched by their clocks, an idle process's details are behind (see
    // refreshDetails) once they are this old.
    static constexpr uint64_t idleRefreshNs = 9'900'000'000;
    // 0 reads every process's stat at every reading.
    void setIdleRefresh(uint64_t ns) { m_idleRefreshNs = ns; }
    // Where processes are watched by their clocks, every process's stat is read at least this
    // often, whether a caller asked for its details or not. What changes without a process
    // running (its resident size as memory is reclaimed, a nice value set from outside, a new
    // parent) matters for the rows a caller shows or acts on, which it asks for.
    static constexpr uint64_t unaskedRefreshNs = 29'900'000'000;
    // 0 reads every idle process's stat after idleRefreshNs.
    void setUnaskedRefresh(uint64_t ns) { m_unaskedRefreshNs = ns; }

    explicit ProcfsProcessTable(const QString& procRoot = QStringLiteral("/proc"));
    ~ProcfsProcessTable() override;

    bool readProcesses(std::vector<ProcessEntry>& out) override;
    QString displayName(const ProcessEntry& entry) override;
    // Reads the stat of a row whose details are behind through the file held for its process.
    void refreshDetails(ProcessEntry& entry) override;
    // From <proc>/PID/status, cmdline, cwd and cgroup, checked against the row's start time
    // afterwards, so that a pid reused meanwhile is not described as the row's process.
    std::optional<ProcessLaunchInfo> launchInfo(const ProcessEntry& entry) override;

    // The user unit of a process from its <proc>/PID/cgroup text: the last "*.service" of the
    // path below the user manager ("user@UID.service"), when there is one.
    static std::optional<QString> userUnitFromCgroup(const QString& cgroupText);

    // One stat line into `entry`; false when it is not a well-formed line for `pid`.
    static bool parseStat(int32_t pid, const char* text, size_t length, uint64_t nsPerTick, uint64_t pageSize,
                          ProcessEntry& entry);

    // Whether a stat line is a thread's other than its group's leader: such a thread's exit
    // signal (field 38) is -1. <proc>/TID is there for every thread, though only leaders are
    // listed; a line too short to tell is taken for a process's.
    static bool isSecondaryThread(const char* text, size_t length);

    // Raises this process's soft open-file limit to its hard limit: a desktop session starts
    // applications at 1024, which does not hold the stat and schedstat files of a busy
    // machine's table. Call it at start-up, before a table reads. Returns the soft limit then in
    // force.
    static uint64_t raiseOpenFileLimit();
    // How many files all tables together may hold: the soft open-file limit in force when the
    // first is opened (the hard one, once raised) less handleReserve(limit), at most maxHandles.
    static long handleBudget();
    static constexpr long maxHandles = 65536;
    // What is left to everything else the application opens (its windows' connections, the
    // bus, inotify, sockets, the files it reads and writes): a quarter of a small limit, 1024
    // of a large one.
    static long handleReserve(long limit);
    // Files all tables of this process hold now.
    static long handlesHeld();

    // Whether the stat file of `pid` is held open now.
    bool holdsStatFileOf(int32_t pid) const { return m_store->handles.count(pid) != 0; }
    // How many schedstat files of `pid` (one per thread) are held open now.
    int runTimeFilesOf(int32_t pid) const
    {
        const auto it = m_store->handles.find(pid);
        return it == m_store->handles.end() ? 0 : it->second.runTimeCount;
    }
    bool holdsRunTimeFileOf(int32_t pid) const { return runTimeFilesOf(pid) > 0; }
    // Whether the run time of `pid` is watched now, by its files or its clock.
    bool watchesRunTimeOf(int32_t pid) const
    {
        const auto it = m_store->handles.find(pid);
        return it != m_store->handles.end() && (it->second.runClock || it->second.runTimeCount > 0);
    }
    // When the stat of `pid` was last read through its held file (steady clock, ns).
    std::optional<uint64_t> statReadAtNs(int32_t pid) const
    {
        const auto it = m_store->handles.find(pid);
        if (it == m_store->handles.end() || it->second.statReadNs == 0) return std::nullopt;
        return it->second.statReadNs;
    }
    // Whether processes are watched by their CPU-time clocks (the <proc> of this pid namespace),
    // once a reading has found out.
    bool watchesByClock() const { return m_runClocks; }

private:
    struct StatHandle {
        int fd = -1;
        uint64_t seen = 0;
        // A kernel thread's last reading, given again until it is the refresh interval old,
        // and whether its CPU time stood since the reading before.
        std::optional<ProcessEntry> kernelThread;
        bool kernelThreadIdle = false;
        // A process with up to maxWatchedThreads threads: the schedstat file of each thread, the
        // sum of their run times just before its stat was last read (when known), and that
        // reading with the time it was taken.
        std::array<int, maxWatchedThreads> runTimeFds{};
        uint8_t runTimeCount = 0;
        // Not held again: the files are missing (a kernel without scheduler statistics) or
        // the budget took them.
        bool runTimeRefused = false;
        std::optional<uint64_t> runTimeAtStat;
        std::optional<ProcessEntry> idle;
        uint64_t idleStatReadNs = 0;
        // The process's CPU-time clock, in place of the files, when the table reads the clocks.
        std::optional<clockid_t> runClock;
        uint64_t statReadNs = 0;
        // `idle` was served past idleRefreshNs: its details may be behind.
        bool detailsBehind = false;
    };
    std::optional<uint64_t> readRunClock(const StatHandle& handle);
    bool clocksNameThisNamespace(int dirFd);
    std::optional<uint64_t> readRunTime(const StatHandle& handle);
    void openRunTimes(StatHandle& handle, int dirFd, int32_t pid, uint32_t threads);
    void closeRunTime(StatHandle& handle);
    bool dropOneRunTime();
    void shrinkAfterPeak();
    // Reads through `handle` when there is one; otherwise opens the file, and `handle` is the
    // one it is held by then, if any.
    ssize_t readStat(int dirFd, int32_t pid, const char* path, StatHandle*& handle);
    // `held`: whether the process's stat file is held after the reading.
    bool readEntry(int dirFd, int32_t pid, ProcessEntry& entry, uint64_t nowNs, bool mayBeNew, bool& held);
    std::optional<int64_t> lastPidAllocated();
    using Handles = std::pmr::unordered_map<int32_t, StatHandle>;
    void closeHandle(Handles::iterator it);

    struct CachedName {
        uint64_t startTime = 0;
        QString name;
        uint64_t lastUsed = 0;
    };

    QByteArray m_root;
    uint64_t m_nsPerTick;
    uint64_t m_pageSize;
    std::vector<char> m_dirents;
    std::vector<char> m_stat;
    QHash<int32_t, CachedName> m_names;
    uint64_t m_generation = 0;
    // A handle is made per process, among whatever else the reading thread allocates meanwhile:
    // in the common heap, a crowd's thousands of handles end up between allocations that
    // outlive them, and the pages they leave behind stay resident. They live in a pool of
    // their own instead, which is dropped whole when the count falls far (shrinkAfterPeak()
    // moves the few left into a fresh one).
    struct HandleStore {
        std::pmr::unsynchronized_pool_resource pool;
        Handles handles{&pool};
    };
    std::unique_ptr<HandleStore> m_store = std::make_unique<HandleStore>();
    // The last listing: its pids in order, whether each one's stat file stayed open, and the
    // last pid handed out when it was made.
    std::vector<int32_t> m_listed;
    bool m_listedAllHeld = false;
    std::optional<int64_t> m_listedLastPid;
    int m_loadavgFd = -1;
    int m_dirFd = -1;  // <proc> itself, held like the stat files
    uint64_t m_kernelThreadRefreshNs = kernelThreadRefreshNs;
    uint64_t m_idleRefreshNs = idleRefreshNs;
    uint64_t m_unaskedRefreshNs = unaskedRefreshNs;
    size_t m_runTimesHeld = 0;   // schedstat files this table holds
    bool m_runClocks = false;
    HeapPeak m_peak;
};
