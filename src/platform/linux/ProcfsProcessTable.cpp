#include "platform/linux/ProcfsProcessTable.h"

#include "core/FileSafety.h"
#include "platform/linux/ProcFiles.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The kernel keeps 15 bytes of a program's name (16 with the terminator).
constexpr int kernelCommCut = 15;
constexpr int longNameLimit = 32;
constexpr uint64_t pfKthread = 0x00200000;

// Files held by all tables together stay within handleBudget(), leaving the reserve to
// everything else the application opens: at the budget a file is read and closed again, so a
// table never takes the descriptor another part of the application needs.
std::atomic<long> g_handlesHeld{0};

bool takeHandle()
{
    long held = g_handlesHeld.load();
    while (held < ProcfsProcessTable::handleBudget()) {
        if (g_handlesHeld.compare_exchange_weak(held, held + 1)) return true;
    }
    return false;
}

ssize_t readAt0(int fd, char* buffer, size_t capacity)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool parsePid(const char* name, int32_t& pid)
{
    int64_t v = 0;
    if (*name < '1' || *name > '9') return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) return false;
    }
    pid = int32_t(v);
    return true;
}

}  // namespace

uint64_t ProcfsProcessTable::raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(limit.rlim_cur);
}

long ProcfsProcessTable::handleReserve(long limit)
{
    return std::min(1024L, std::max(limit / 4, 0L));
}

long ProcfsProcessTable::handleBudget()
{
    static const long budget = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256L;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(maxHandles) * 2) return maxHandles;
        const long soft = long(limit.rlim_cur);
        return std::min(soft - handleReserve(soft), maxHandles);
    }();
    return budget;
}

long ProcfsProcessTable::handlesHeld()
{
    return g_handlesHeld.load();
}

ProcfsProcessTable::ProcfsProcessTable(const QString& procRoot)
    : m_root(QFile::encodeName(procRoot)), m_dirents(32768), m_stat(4096)
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    m_nsPerTick = ticks > 0 ? uint64_t(1000000000 / ticks) : 10000000;
    const long page = ::sysconf(_SC_PAGESIZE);
    m_pageSize = page > 0 ? uint64_t(page) : 4096;
}

ProcfsProcessTable::~ProcfsProcessTable()
{
    if (m_loadavgFd >= 0) ::close(m_loadavgFd);
    if (m_dirFd >= 0) ::close(m_dirFd);
    for (auto it = m_store->handles.begin(); it != m_store->handles.end();) {
        auto next = std::next(it);
        closeHandle(it);
        it = next;
    }
}

void ProcfsProcessTable::closeRunTime(StatHandle& handle)
{
    for (uint8_t i = 0; i < handle.runTimeCount; ++i) {
        ::close(handle.runTimeFds[i]);
        g_handlesHeld.fetch_sub(1);
        --m_runTimesHeld;
    }
    handle.runTimeCount = 0;
    handle.runTimeAtStat.reset();
    handle.idle.reset();
}

bool ProcfsProcessTable::dropOneRunTime()
{
    if (m_runTimesHeld == 0) return false;
    for (auto& [pid, handle] : m_store->handles) {
        if (handle.runTimeCount == 0) continue;
        closeRunTime(handle);
        // Not tried again while the budget is this tight.
        handle.runTimeRefused = true;
        return true;
    }
    return false;
}

std::optional<uint64_t> ProcfsProcessTable::readRunTime(const StatHandle& handle)
{
    // "run-ns wait-ns timeslices\n" per thread; a thread that has ended reads nothing, and its
    // process is read from stat.
    uint64_t sum = 0;
    for (uint8_t i = 0; i < handle.runTimeCount; ++i) {
        char text[96];
        const ssize_t got = readAt0(handle.runTimeFds[i], text, sizeof text);
        if (got <= 0) return std::nullopt;
        const char* p = text;
        uint64_t ns = 0;
        if (!ProcFiles::parseUnsigned(p, text + got, ns) || p == text || p >= text + got || *p != ' ')
            return std::nullopt;
        sum += ns;
    }
    return sum;
}

std::optional<uint64_t> ProcfsProcessTable::readRunClock(const StatHandle& handle)
{
    // An ended process has no clock any more: it is read from stat, which finds it gone.
    timespec t{};
    if (::clock_gettime(*handle.runClock, &t) != 0) return std::nullopt;
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

bool ProcfsProcessTable::clocksNameThisNamespace(int dirFd)
{
    // A process's clock is found by its pid in the caller's namespace: only a procfs whose "self"
    // is this process lists pids as the clocks know them.
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char self[16];
    const ssize_t n = ::readlinkat(dirFd, "self", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    int32_t pid = 0;
    if (!parsePid(self, pid) || pid != ::getpid()) return false;
    // A kernel without process CPU clocks has none to read: the files serve instead.
    clockid_t clock;
    timespec t{};
    return ::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &t) == 0;
}

void ProcfsProcessTable::openRunTimes(StatHandle& handle, int dirFd, int32_t pid, uint32_t threads)
{
    // Opened after the stat was read: what they show may already be past that reading, so they
    // are no mark; the next reading reads both.
    char path[64];
    const int prefix = std::snprintf(path, sizeof path, "%d/", int(pid));
    const auto open = [&](const char* tail) {
        if (!takeHandle()) return false;
        std::snprintf(path + prefix, sizeof path - size_t(prefix), "%s", tail);
        const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            g_handlesHeld.fetch_sub(1);
            return false;
        }
        handle.runTimeFds[handle.runTimeCount++] = fd;
        ++m_runTimesHeld;
        return true;
    };
    if (threads == 1) {
        // Without the file (a kernel built without scheduler statistics) it is not tried again.
        if (!open("schedstat")) handle.runTimeRefused = true;
        return;
    }
    // Each thread's own file, found in the process's task folder; a thread that starts or ends
    // meanwhile shows as a count that does not match, and the process is read from stat until
    // its threads settle.
    std::snprintf(path + prefix, sizeof path - size_t(prefix), "task");
    const int taskFd = ::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (taskFd < 0) return;
    int32_t tids[maxWatchedThreads];
    uint32_t found = 0;
    bool tooMany = false;
    FileSafety::forEachEntry(taskFd, [&](const char* name, unsigned char) {
        int32_t tid = 0;
        if (!parsePid(name, tid)) return;
        if (found == maxWatchedThreads) tooMany = true;
        else tids[found++] = tid;
    }, {.readCallersDescriptor = true});
    ::close(taskFd);
    if (tooMany || found != threads) return;
    char tail[40];
    for (uint32_t i = 0; i < found; ++i) {
        std::snprintf(tail, sizeof tail, "task/%d/schedstat", int(tids[i]));
        if (!open(tail)) {
            closeRunTime(handle);
            return;
        }
    }
}

void ProcfsProcessTable::closeHandle(Handles::iterator it)
{
    closeRunTime(it->second);
    ::close(it->second.fd);
    m_store->handles.erase(it);
    g_handlesHeld.fetch_sub(1);
}

ssize_t ProcfsProcessTable::readStat(int dirFd, int32_t pid, const char* path, StatHandle*& handle)
{
    if (handle) {
        const ssize_t got = readAt0(handle->fd, m_stat.data(), m_stat.size());
        if (got > 0) {
            handle->seen = m_generation;
            return got;
        }
        // The process behind the handle is gone; the pid may already name another one.
        closeHandle(m_store->handles.find(pid));
        handle = nullptr;
    }
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    const ssize_t got = readAt0(fd, m_stat.data(), m_stat.size());
    // A stat file saves more than a schedstat file: at the budget, one of the latter makes room.
    if (got > 0 && (takeHandle() || (dropOneRunTime() && takeHandle()))) {
        handle = &m_store->handles.emplace(pid, StatHandle{fd, m_generation}).first->second;
    } else {
        ::close(fd);
    }
    return got;
}

bool ProcfsProcessTable::isSecondaryThread(const char* text, size_t length)
{
    const char* end = text + length;
    const char* close = static_cast<const char*>(::memrchr(text, ')', length));
    if (!close) return false;
    const char* p = close + 1;
    // p is at the space before field 3; each step moves it to the space before the next field.
    for (int field = 3; field < 38; ++field) {
        if (p + 1 >= end) return false;
        p = static_cast<const char*>(std::memchr(p + 1, ' ', size_t(end - (p + 1))));
        if (!p) return false;
    }
    return end - p >= 3 && p[1] == '-' && p[2] == '1' && (end - p == 3 || p[3] == ' ' || p[3] == '\n');
}

bool ProcfsProcessTable::parseStat(int32_t pid, const char* text, size_t length, uint64_t nsPerTick, uint64_t pageSize,
                                   ProcessEntry& entry)
{
    const char* end = text + length;
    // "PID (comm) S ...": the name may hold spaces and ')' itself, so it ends at the last ')'.
    const char* open = static_cast<const char*>(std::memchr(text, '(', length));
    if (!open) return false;
    const char* close = static_cast<const char*>(::memrchr(open, ')', size_t(end - open)));
    if (!close) return false;

    const char* p = text;
    uint64_t statPid = 0;
    if (!ProcFiles::parseUnsigned(p, open, statPid) || statPid != uint64_t(pid)) return false;

    const size_t commLength = std::min<size_t>(size_t(close - open - 1), ProcessEntry::maxCommLength);
    if (commLength == 0) return false;

    // Fields after the name, counted from 3 (state): ppid 4, flags 9, utime 14, stime 15,
    // nice 19, num_threads 20, starttime 22, rss 24.
    p = close + 1;
    uint64_t utime = 0, stime = 0, startTime = 0, ppid = 0, flags = 0, threads = 0;
    int64_t rss = 0, nice = 0;
    bool stopped = false;
    for (int field = 3; field <= 24; ++field) {
        if (p >= end || *p != ' ') return false;
        ++p;
        const char* tokenStart = p;
        bool ok = true;
        switch (field) {
        case 3:
            stopped = p < end && *p == 'T';
            while (p < end && *p != ' ' && *p != '\n') ++p;
            ok = p > tokenStart;
            break;
        case 4: ok = ProcFiles::parseUnsigned(p, end, ppid); break;
        case 9: ok = ProcFiles::parseUnsigned(p, end, flags); break;
        case 14: ok = ProcFiles::parseUnsigned(p, end, utime); break;
        case 19: ok = ProcFiles::parseSigned(p, end, nice); break;
        case 15: ok = ProcFiles::parseUnsigned(p, end, stime); break;
        case 20: ok = ProcFiles::parseUnsigned(p, end, threads); break;
        case 22: ok = ProcFiles::parseUnsigned(p, end, startTime); break;
        case 24: ok = ProcFiles::parseSigned(p, end, rss); break;
        default:
            while (p < end && *p != ' ' && *p != '\n') ++p;
            ok = p > tokenStart;
        }
        if (!ok) return false;
    }

    entry.pid = pid;
    std::memcpy(entry.comm, open + 1, commLength);
    entry.comm[commLength] = '\0';
    entry.commLength = uint8_t(commLength);
    entry.startTime = startTime;
    const unsigned __int128 ns = (unsigned __int128)(utime + stime) * nsPerTick;
    entry.cpuTimeNs = ns > UINT64_MAX ? UINT64_MAX : uint64_t(ns);
    entry.residentBytes = rss > 0 ? uint64_t(rss) * pageSize : 0;
    entry.threadCount = uint32_t(std::min<uint64_t>(threads, UINT32_MAX));
    entry.nice = int8_t(std::clamp<int64_t>(nice, -20, 19));
    entry.isKernelThread = (flags & pfKthread) != 0;
    entry.isStopped = stopped;
    entry.parentPid = ppid > uint64_t(INT32_MAX) ? 0 : int32_t(ppid);
    return true;
}

bool ProcfsProcessTable::readEntry(int dirFd, int32_t pid, ProcessEntry& entry, uint64_t nowNs, bool mayBeNew, bool& held)
{
    // Looked up once: a crowd's table is read for every process of every sample. Elements of the
    // map stay where they are while others come and go.
    StatHandle* handle = nullptr;
    if (const auto it = m_store->handles.find(pid); it != m_store->handles.end()) handle = &it->second;
    held = false;
    // A pid handed out since the last listing may belong to a process that took it over from
    // an ended kernel thread: such a pid is always read.
    if (!mayBeNew && handle && handle->kernelThread) {
        StatHandle& h = *handle;
        const uint64_t refreshNs =
            h.kernelThreadIdle ? std::max(m_kernelThreadRefreshNs, m_idleRefreshNs) : m_kernelThreadRefreshNs;
        if (nowNs - h.kernelThread->readAtNs < refreshNs) {
            h.seen = m_generation;
            entry = *h.kernelThread;
            held = true;
            return true;
        }
    }
    // A process none of whose threads has run since its stat was read: that reading stands,
    // current as of now. The run times are read first, so a run between the two reads shows as
    // a change next time. A process that has ended reads nothing here, and its stat is tried
    // below as for any process.
    std::optional<uint64_t> runTime;
    if (!mayBeNew && handle && (handle->runClock || handle->runTimeCount > 0)) {
        StatHandle& h = *handle;
        runTime = h.runClock ? readRunClock(h) : readRunTime(h);
        const uint64_t age = runTime && h.idle ? nowNs - h.idleStatReadNs : UINT64_MAX;
        if (age < m_idleRefreshNs && h.runTimeAtStat == runTime) {
            h.seen = m_generation;
            entry = *h.idle;
            entry.readAtNs = nowNs;
            held = true;
            return true;
        }
        // Watched by its clock, and idle for longer: its CPU time still stands, and so does
        // the rest of the reading, marked as behind, until a caller asks for the details
        // (refreshDetails) or they are unaskedRefreshNs old.
        if (h.runClock && age < m_unaskedRefreshNs && h.runTimeAtStat == runTime) {
            h.seen = m_generation;
            h.detailsBehind = true;
            entry = *h.idle;
            entry.readAtNs = nowNs;
            entry.detailsBehind = true;
            held = true;
            return true;
        }
    }
    // "<pid>/stat", written by hand: this runs for every process of every sample.
    char path[32];
    char digits[12];
    int count = 0;
    for (uint32_t v = uint32_t(pid); count == 0 || v != 0; v /= 10) digits[count++] = char('0' + v % 10);
    const int nameLength = count;
    for (int i = 0; i < count; ++i) path[i] = digits[count - 1 - i];
    std::memcpy(path + nameLength, "/stat", 6);
    // Gone since the listing, or not ours to read: left out.
    const ssize_t got = readStat(dirFd, pid, path, handle);
    if (got <= 0) return false;
    if (!parseStat(pid, m_stat.data(), size_t(got), m_nsPerTick, m_pageSize, entry)) return false;
    entry.detailsBehind = false;
    // A pid handed out since the last listing may be a thread's rather than a process's, when
    // it was looked up rather than listed: not a process, and not held.
    if (mayBeNew && isSecondaryThread(m_stat.data(), size_t(got))) {
        if (handle) closeHandle(m_store->handles.find(pid));
        return false;
    }
    entry.readAtNs = nowNs;
    held = handle != nullptr;
    if (handle) {
        StatHandle& h = *handle;
        if (entry.isKernelThread) {
            h.kernelThreadIdle = h.kernelThread && h.kernelThread->startTime == entry.startTime &&
                                 h.kernelThread->cpuTimeNs == entry.cpuTimeNs;
            h.kernelThread = entry;
        } else {
            h.kernelThread.reset();
            h.kernelThreadIdle = false;
        }
        h.statReadNs = nowNs;
        h.detailsBehind = false;
        if (m_runClocks && !entry.isKernelThread) {
            if (h.runClock && runTime) {
                // The clock read before this stat is the mark.
                h.runTimeAtStat = runTime;
                h.idle = entry;
                h.idleStatReadNs = nowNs;
            } else {
                // New, or a pid that may have been handed on: its clock is taken now, after the
                // stat, so it is no mark yet; the next reading reads both.
                h.runTimeAtStat.reset();
                h.idle.reset();
                if (clockid_t clock; !h.runClock && ::clock_getcpuclockid(pid, &clock) == 0) h.runClock = clock;
            }
        } else if (entry.isKernelThread || entry.threadCount == 0 || entry.threadCount > maxWatchedThreads) {
            h.runClock.reset();
            closeRunTime(h);
        } else if (h.runTimeCount == entry.threadCount && runTime) {
            // Held since an earlier reading, one file per thread: the run time read before
            // this stat is the mark.
            h.runTimeAtStat = runTime;
            h.idle = entry;
            h.idleStatReadNs = nowNs;
        } else {
            // New, or its threads changed (one started, or one ended and its file reads
            // nothing): held afresh.
            closeRunTime(h);
            if (!h.runTimeRefused) openRunTimes(h, dirFd, pid, entry.threadCount);
        }
    }
    return true;
}

std::optional<int64_t> ProcfsProcessTable::lastPidAllocated()
{
    if (m_loadavgFd < 0) {
        m_loadavgFd = ::open((m_root + "/loadavg").constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_loadavgFd < 0) return std::nullopt;
    }
    char text[128];
    const ssize_t got = readAt0(m_loadavgFd, text, sizeof text);
    if (got <= 0) return std::nullopt;
    // "0.00 0.01 0.05 1/123 4567\n": the last field is the last pid handed out.
    const char* end = text + got;
    while (end > text && (end[-1] == '\n' || end[-1] == ' ')) --end;
    const char* start = end;
    while (start > text && start[-1] >= '0' && start[-1] <= '9') --start;
    if (start == end || start == text || start[-1] != ' ' || end - start > 10) return std::nullopt;
    int64_t pid = 0;
    for (const char* p = start; p < end; ++p) pid = pid * 10 + (*p - '0');
    return pid;
}

bool ProcfsProcessTable::readProcesses(std::vector<ProcessEntry>& out)
{
    out.clear();
    ++m_generation;
    // The folder stays open from one reading to the next: a listing starts again from its
    // beginning, and the stat files of new processes are opened relative to it.
    if (m_dirFd < 0) {
        m_dirFd = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_runClocks = m_dirFd >= 0 && clocksNameThisNamespace(m_dirFd);
    }
    const int dirFd = m_dirFd;
    if (dirFd < 0) return false;

    ProcessEntry entry;
    bool held = false;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowNs = uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
    // No pid handed out since the last listing means no process was started: the processes
    // listed then, less those that have ended, are all there is, and each one's stat file is
    // already open. The directory is listed again only when something new may be there.
    const std::optional<int64_t> lastPid = lastPidAllocated();
    const std::optional<int64_t> before = m_listedLastPid;
    const bool unchanged = lastPid && before && *lastPid == *before && m_listedAllHeld;
    // Pids handed out since the last listing: those after the one handed out then, up to the
    // last one now (past the wrap back to low pids, when it wrapped). Without both, any pid.
    const auto mayBeNew = [&](int32_t pid) {
        if (!lastPid || !before) return true;
        if (*lastPid >= *before) return pid > *before && pid <= *lastPid;
        return pid > *before || pid <= *lastPid;
    };
    // A few pids handed out since (threads, mostly, on a desktop): each of them is looked up
    // rather than the whole folder listed, when that is fewer lookups than a listing is worth.
    // Only a process's pid is there as <proc>/PID with a leader's stat line; the processes
    // found are the ones a listing would add, and take their place in pid order, as listed.
    const bool lookUpNew = !unchanged && lastPid && before && m_listedAllHeld && *lastPid > *before &&
                           uint64_t(*lastPid - *before) <= m_listed.size() / lookUpShare;
    if (unchanged || lookUpNew) {
        size_t kept = 0;
        for (int32_t pid : m_listed) {
            if (!readEntry(dirFd, pid, entry, nowNs, mayBeNew(pid), held)) continue;  // ended
            out.push_back(entry);
            m_listed[kept++] = pid;
            if (!held) m_listedAllHeld = false;
        }
        m_listed.resize(kept);
        if (lookUpNew) {
            const size_t old = out.size();
            const bool inOrder = std::is_sorted(m_listed.begin(), m_listed.end());
            for (int64_t pid = *before + 1; pid <= *lastPid; ++pid) {
                // Already there when a listing saw it before its pid showed in <proc>/loadavg.
                if (inOrder ? std::binary_search(m_listed.begin(), m_listed.end(), int32_t(pid))
                            : std::find(m_listed.begin(), m_listed.end(), int32_t(pid)) != m_listed.end())
                    continue;
                if (!readEntry(dirFd, int32_t(pid), entry, nowNs, true, held)) continue;
                out.push_back(entry);
                m_listed.push_back(int32_t(pid));
                if (!held) m_listedAllHeld = false;
            }
            if (inOrder && out.size() > old) {
                const auto byPid = [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; };
                std::inplace_merge(out.begin(), out.begin() + ptrdiff_t(old), out.end(), byPid);
                std::inplace_merge(m_listed.begin(), m_listed.begin() + ptrdiff_t(old), m_listed.end());
            }
            m_listedLastPid = lastPid;
        }
    } else {
        m_listed.clear();
        m_listedAllHeld = true;
        // The folder stays open between listings: it is rewound, and its own descriptor is read.
        if (::lseek(dirFd, 0, SEEK_SET) != 0) {
            ::close(m_dirFd);
            m_dirFd = -1;
            return false;
        }
        FileSafety::forEachEntry(
            dirFd,
            [&](const char* name, unsigned char) {
                int32_t pid = 0;
                if (!parsePid(name, pid)) return;
                if (!readEntry(dirFd, pid, entry, nowNs, mayBeNew(pid), held)) return;
                out.push_back(entry);
                m_listed.push_back(pid);
                if (!held) m_listedAllHeld = false;
            },
            {.buffer = &m_dirents, .readCallersDescriptor = true});
        m_listedLastPid = lastPid;
    }

    // Handles of processes no longer listed (or no longer there) are closed.
    for (auto it = m_store->handles.begin(); it != m_store->handles.end();) {
        auto next = std::next(it);
        if (it->second.seen != m_generation) closeHandle(it);
        it = next;
    }

    // Names of processes that are gone are dropped now and then, so the cache stays small.
    if (m_names.size() > 512) {
        const qsizetype before = m_names.size();
        for (auto it = m_names.begin(); it != m_names.end();) {
            it = m_generation - it->lastUsed > 30 ? m_names.erase(it) : std::next(it);
        }
        // A crowd's names go 30 samples after the crowd, well after the fall from the peak gave
        // the heap back: what they held is given back now, or it stays resident for good.
        if (before >= qsizetype(HeapPeak::smallCount) && m_names.size() * 2 < before) {
            m_names.squeeze();
            HeapPeak::giveBack();
        }
    }
    if (m_peak.fellFrom(out.size())) {
        shrinkAfterPeak();
        out.shrink_to_fit();
        HeapPeak::giveBack();
    }
    return true;
}

void ProcfsProcessTable::refreshDetails(ProcessEntry& entry)
{
    if (!entry.detailsBehind) return;
    const auto it = m_store->handles.find(entry.pid);
    if (it == m_store->handles.end()) return;
    StatHandle& h = it->second;
    if (h.detailsBehind && h.runClock && h.idle) {
        // As in a reading: the clock first, as the mark the next reading compares with, then
        // the stat, through the file held for the row's own process. An ended process reads
        // nothing, and its row keeps what it had.
        const std::optional<uint64_t> mark = readRunClock(h);
        const ssize_t got = mark ? readAt0(h.fd, m_stat.data(), m_stat.size()) : -1;
        ProcessEntry fresh;
        if (got <= 0 || !parseStat(entry.pid, m_stat.data(), size_t(got), m_nsPerTick, m_pageSize, fresh)) return;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowNs = uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
        fresh.readAtNs = nowNs;
        h.idle = fresh;
        h.runTimeAtStat = mark;
        h.idleStatReadNs = nowNs;
        h.statReadNs = nowNs;
        h.detailsBehind = false;
    }
    // Read now, or by a reading after the row's: the newer details are the row's while they are
    // of its process. The row's CPU time and reading time stay; a run since shows at the next one.
    if (h.detailsBehind || !h.idle || h.idle->startTime != entry.startTime) return;
    const uint64_t cpuTimeNs = entry.cpuTimeNs;
    const uint64_t readAtNs = entry.readAtNs;
    entry = *h.idle;
    entry.cpuTimeNs = cpuTimeNs;
    entry.readAtNs = readAtNs;
}

void ProcfsProcessTable::shrinkAfterPeak()
{
    // A machine that held thousands of processes for a while and came back to hundreds: what
    // was sized for the crowd is sized again for what is there.
    m_listed.shrink_to_fit();
    auto store = std::make_unique<HandleStore>();
    store->handles.reserve(m_store->handles.size());
    for (auto& [pid, handle] : m_store->handles) store->handles.emplace(pid, std::move(handle));
    m_store = std::move(store);
    m_names.squeeze();
}

std::optional<QString> ProcfsProcessTable::userUnitFromCgroup(const QString& cgroupText)
{
    for (const QString& line : cgroupText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The unified hierarchy's line: "0::/user.slice/user-1000.slice/user@1000.service/...".
        if (!line.startsWith(QLatin1String("0::"))) continue;
        const QStringList parts = line.mid(3).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype manager =
            std::find_if(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(QLatin1String("user@")); }) -
            parts.begin();
        for (qsizetype i = parts.size() - 1; i > manager; --i) {
            if (parts[i].endsWith(QLatin1String(".service"))) return parts[i];
        }
    }
    return std::nullopt;
}

std::optional<ProcessLaunchInfo> ProcfsProcessTable::launchInfo(const ProcessEntry& entry)
{
    if (entry.pid <= 0) return std::nullopt;
    const QByteArray dir = m_root + '/' + QByteArray::number(entry.pid) + '/';
    const auto startTimeNow = [&]() -> std::optional<uint64_t> {
        const QByteArray stat = ProcFiles::readSmall(dir + "stat", 4096);
        ProcessEntry now;
        if (!parseStat(entry.pid, stat.constData(), size_t(stat.size()), m_nsPerTick, m_pageSize, now)) return std::nullopt;
        return now.startTime;
    };
    if (startTimeNow() != entry.startTime) return std::nullopt;

    ProcessLaunchInfo info;
    bool haveUid = false;
    for (const QByteArray& line : ProcFiles::readSmall(dir + "status").split('\n')) {
        // A process that has exited but is not yet reaped keeps its row; it runs no more.
        if (line.startsWith("State:") && line.mid(6).trimmed().startsWith('Z')) return std::nullopt;
        if (line.startsWith("Uid:")) {
            bool ok = false;
            info.realUid = uint32_t(line.mid(4).simplified().split(' ').value(0).toULongLong(&ok));
            haveUid = ok;
        }
    }
    if (!haveUid) return std::nullopt;
    QList<QByteArray> arguments = ProcFiles::readSmall(dir + "cmdline").split('\0');
    // cmdline ends with a terminator, which leaves one empty item behind.
    if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
    for (const QByteArray& argument : arguments) info.arguments.append(QFile::decodeName(argument));
    char target[4096];
    const ssize_t length = ::readlink((dir + "cwd").constData(), target, sizeof target);
    if (length > 0 && size_t(length) < sizeof target) info.workingDirectory = QFile::decodeName(QByteArray(target, length));
    info.userUnit = userUnitFromCgroup(QString::fromUtf8(ProcFiles::readSmall(dir + "cgroup")));
    // Read while the pid may have been handed on: the details are the row's only if it still is.
    if (startTimeNow() != entry.startTime) return std::nullopt;
    return info;
}

QString ProcfsProcessTable::displayName(const ProcessEntry& entry)
{
    const QString comm = QString::fromUtf8(entry.comm, entry.commLength);
    if (entry.commLength != kernelCommCut) return comm;

    auto it = m_names.find(entry.pid);
    if (it != m_names.end() && it->startTime == entry.startTime) {
        it->lastUsed = m_generation;
        return it->name;
    }

    QString name = comm;
    const QByteArray cmdline = ProcFiles::readSmall(m_root + '/' + QByteArray::number(entry.pid) + "/cmdline", 4096);
    const qsizetype argv0End = cmdline.indexOf('\0');
    const QByteArray argv0 = argv0End < 0 ? cmdline : cmdline.left(argv0End);
    const QByteArray base = argv0.mid(argv0.lastIndexOf('/') + 1);
    if (base.size() > kernelCommCut && base.startsWith(QByteArray(entry.comm, entry.commLength))) {
        name = QString::fromUtf8(base);
        if (name.size() > longNameLimit) {
            // A cut name says so, in every view that shows it, however wide its column; the cut
            // never splits a surrogate pair.
            const qsizetype keep = name.at(longNameLimit - 1).isHighSurrogate() ? longNameLimit - 1 : longNameLimit;
            name = name.left(keep) + QChar(0x2026);
        }
    }
    m_names.insert(entry.pid, CachedName{entry.startTime, name, m_generation});
    return name;
}
