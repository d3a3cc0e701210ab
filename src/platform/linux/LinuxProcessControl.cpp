#include "platform/linux/LinuxProcessControl.h"

#include "platform/linux/ProcFiles.h"
#include "platform/linux/ProcfsProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

QString refusedText(int32_t pid) { return QStringLiteral("process %1 may not be changed").arg(pid); }

bool pidfdRunning(int fd)
{
    // A pidfd turns readable when its process exits, reaped or not.
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

// Real, effective and saved uid all ours: a set-uid program the user started is not the user's.
// Read from the "Uid:" line of /proc/PID/status; false when it cannot be read.
bool ownedByThisUser(int32_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    char buffer[4096];
    const ssize_t n = ProcFiles::readInto(AT_FDCWD, path, buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    buffer[n] = '\0';
    const char* line = std::strstr(buffer, "\nUid:");
    if (!line) return false;
    const char* p = line + 5;
    const char* end = buffer + n;
    const uint64_t own = ::getuid();
    for (int i = 0; i < 3; ++i) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        uint64_t uid = 0;
        if (!ProcFiles::parseUnsigned(p, end, uid) || uid != own) return false;
    }
    return true;
}

constexpr int lowestNice = 19;

// The ids of the threads of `pid` from /proc/PID/task, sorted; nothing is read but the folder.
// Empty when it cannot be read.
std::vector<int32_t> threadIdsOf(int32_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* dir = ::opendir(path);
    if (!dir) return {};
    std::vector<int32_t> ids;
    while (const dirent* entry = ::readdir(dir)) {
        const char* p = entry->d_name;
        const char* end = p + std::strlen(p);
        uint64_t tid = 0;
        if (!ProcFiles::parseUnsigned(p, end, tid) || p != end || tid == 0 || tid > uint64_t(INT32_MAX)) continue;
        ids.push_back(int32_t(tid));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The nice value of one thread (field 19 of /proc/PID/task/TID/stat, which is that thread's
// own); nothing once the thread has ended.
std::optional<int> threadNice(int32_t pid, int32_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", int(pid), int(tid));
    char buffer[1024];
    const ssize_t n = ProcFiles::readInto(AT_FDCWD, path, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    ProcessEntry stat;
    if (!ProcfsProcessTable::parseStat(tid, buffer, size_t(n), 1, 1, stat)) return std::nullopt;
    return int(stat.nice);
}

// /proc/PID/stat into `entry`; false when the process is gone or cannot be read.
bool readProcessStat(int32_t pid, ProcessEntry& entry)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    char buffer[1024];
    const ssize_t n = ProcFiles::readInto(AT_FDCWD, path, buffer, sizeof buffer);
    return n > 0 && ProcfsProcessTable::parseStat(pid, buffer, size_t(n), 1, 1, entry);
}

struct LowerOutcome {
    bool found = false;    // the task folder listed at least one thread
    bool settled = false;  // the last pass found every thread at the lowest priority
    int error = 0;         // the first refusal other than "no such thread"
    // The threads of the last pass at the lowest priority (found there, or lowered), sorted.
    std::vector<int32_t> threads;
};

// Lowers each thread of `pid` that is above the lowest priority, reading only those not in
// `known` (threads seen at the lowest priority before, which the kernel keeps there: only a
// thread that runs, or a privileged caller, can raise one, and that is noticed apart). A thread
// started meanwhile by one not yet lowered starts at its creator's priority, so the folder is
// read again until a pass finds nothing to change.
// setpriority reaches a thread by its id, which is not pinned: the process is (by the caller's
// pidfd), and a thread id is only handed out again after the thread has ended.
LowerOutcome lowerThreads(int32_t pid, std::vector<int32_t> known = {})
{
    LowerOutcome outcome;
    constexpr int maxPasses = 8;
    for (int pass = 0; pass < maxPasses; ++pass) {
        const std::vector<int32_t> ids = threadIdsOf(pid);
        if (ids.empty()) return outcome;
        outcome.found = true;
        outcome.threads.clear();
        bool changed = false;
        bool refused = false;
        for (const int32_t tid : ids) {
            if (std::binary_search(known.begin(), known.end(), tid)) {
                outcome.threads.push_back(tid);
                continue;
            }
            const std::optional<int> nice = threadNice(pid, tid);
            if (!nice) continue;  // ended
            if (*nice >= lowestNice) {
                outcome.threads.push_back(tid);
                continue;
            }
            if (::setpriority(PRIO_PROCESS, id_t(tid), 20) == 0) {
                outcome.threads.push_back(tid);
                changed = true;
            } else if (errno != ESRCH) {
                refused = true;
                if (outcome.error == 0) outcome.error = errno;
            }
        }
        if (refused) return outcome;
        if (!changed) {
            outcome.settled = true;
            return outcome;
        }
        // Those at 19 now need no second reading in the next pass.
        known = outcome.threads;
    }
    return outcome;
}

ProcessStatus errnoStatus(int error)
{
    return error == ESRCH ? ProcessStatus::exited() : ProcessStatus::failed(ProcFiles::errnoText(error));
}

class PidfdHandle final : public ProcessHandle {
public:
    PidfdHandle(int32_t pid, int fd) : m_pid(pid), m_fd(fd) {}
    ~PidfdHandle() override { ::close(m_fd); }

    int32_t pid() const override { return m_pid; }

    ProcessStatus sendSignal(int signal) override
    {
        if (::syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0) != 0) return errnoStatus(errno);
        return ProcessStatus::done();
    }

    bool isRunning() const override { return pidfdRunning(m_fd); }

private:
    int32_t m_pid;
    int m_fd;
};

// Opens a pidfd for `process` and checks, after it is open, that the pid still belongs to the
// process that started at its start time. A pid given to another process in between fails the
// check; one given away after it leaves the pidfd pointing at the exited process, which no
// signal reaches. `fd` is set only on success.
ProcessStatus pin(ProcessIdentity process, ProcessOwner owner, int& fd)
{
    if (LinuxProcessControl::isRefused(process.pid)) return ProcessStatus::failed(refusedText(process.pid));
    const long opened = ::syscall(SYS_pidfd_open, pid_t(process.pid), 0);
    if (opened < 0) return errnoStatus(errno);
    const auto now = LinuxProcessControl::identityOf(process.pid);
    if (!now || now->startTime != process.startTime || !pidfdRunning(int(opened))) {
        ::close(int(opened));
        return ProcessStatus::exited();
    }
    if (owner == ProcessOwner::thisUser && !ownedByThisUser(process.pid)) {
        ::close(int(opened));
        return ProcessStatus::otherUser(process.pid);
    }
    fd = int(opened);
    return ProcessStatus::done();
}

}  // namespace

bool LinuxProcessControl::isRefused(int32_t pid) { return pid <= 1 || pid == int32_t(::getpid()); }

std::optional<ProcessIdentity> LinuxProcessControl::identityOf(int32_t pid)
{
    if (pid <= 0) return std::nullopt;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    char buffer[1024];
    const ssize_t n = ProcFiles::readInto(AT_FDCWD, path, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    ProcessEntry entry;
    if (!ProcfsProcessTable::parseStat(pid, buffer, size_t(n), 1, 1, entry)) return std::nullopt;
    return ProcessIdentity{pid, entry.startTime};
}

ProcessStatus LinuxProcessControl::lowerPriority(ProcessIdentity process, ProcessOwner owner)
{
    int fd = -1;
    const ProcessStatus pinned = pin(process, owner, fd);
    if (!pinned) return pinned;
    // setpriority has no pidfd form, so the check is made again afterwards: if the process
    // exited in between and its pid went to another one, the change may have reached that one.
    const LowerOutcome outcome = lowerThreads(process.pid);
    const bool stillRunning = pidfdRunning(fd);
    ::close(fd);
    if (!stillRunning) {
        const auto now = identityOf(process.pid);
        if (now && now->startTime == process.startTime) return ProcessStatus::exited();
        return ProcessStatus::failed(
            QStringLiteral("process %1 exited while its priority was being lowered; the change may have reached the "
                           "process that took its pid")
                .arg(process.pid));
    }
    if (!outcome.found) {
        return ProcessStatus::failed(QStringLiteral("the threads of process %1 could not be read").arg(process.pid));
    }
    if (outcome.error != 0) return ProcessStatus::failed(ProcFiles::errnoText(outcome.error));
    if (!outcome.settled) {
        return ProcessStatus::failed(
            QStringLiteral("process %1 kept starting threads faster than they could be lowered").arg(process.pid));
    }

    const std::lock_guard lock(m_mutex);
    // Lowered again on purpose: kept from now on, whatever it did before.
    std::erase(m_putBack, process);
    auto it = m_lowered.find(process.pid);
    if (it != m_lowered.end() && it->second.process != process) {
        m_lowered.erase(it);
        it = m_lowered.end();
    }
    if (it == m_lowered.end()) {
        if (m_lowered.size() >= maxKeptLowered) {
            m_lowered.erase(std::min_element(m_lowered.begin(), m_lowered.end(), [](const auto& a, const auto& b) {
                return a.second.order < b.second.order;
            }));
        }
        it = m_lowered.emplace(process.pid, Lowered{process, owner, m_nextOrder++}).first;
    }
    Lowered& lowered = it->second;
    lowered.threads = outcome.threads;
    lowered.threadCount = uint32_t(outcome.threads.size());
    return ProcessStatus::done();
}

bool LinuxProcessControl::isAtLowestPriority(ProcessIdentity process)
{
    if (isRefused(process.pid)) return false;
    const auto before = identityOf(process.pid);
    if (!before || before->startTime != process.startTime) return false;
    const std::vector<int32_t> threads = threadIdsOf(process.pid);
    if (threads.empty()) return false;
    for (const int32_t tid : threads) {
        const std::optional<int> nice = threadNice(process.pid, tid);
        if (nice && *nice < lowestNice) return false;
    }
    // The pid still names the process seen, so the threads read were its own.
    const auto after = identityOf(process.pid);
    return after && after->startTime == process.startTime;
}

ProcessControl::Lowering LinuxProcessControl::lowering(ProcessIdentity process) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_lowered.find(process.pid);
    if (it != m_lowered.end() && it->second.process == process) return Lowering::kept;
    if (std::find(m_putBack.begin(), m_putBack.end(), process) != m_putBack.end()) return Lowering::putBack;
    return Lowering::none;
}

void LinuxProcessControl::putBack(std::map<int32_t, Lowered>::iterator it)
{
    if (m_putBack.size() >= maxPutBack) m_putBack.erase(m_putBack.begin());
    m_putBack.push_back(it->second.process);
    m_lowered.erase(it);
}

struct LinuxProcessControl::Task {
    enum class Kind {
        // The thread count changed: the threads not seen before are read and lowered.
        newThreads,
        // The process used CPU time: one of its other threads is read.
        checkThread,
        // Not in the sample's rows: its own stat is read, then as from a row.
        readAlone,
    };
    enum class Outcome { keep, forget, putBack };
    Kind kind;
    ProcessIdentity process;
    ProcessOwner owner;
    uint64_t order;
    std::vector<int32_t> known;  // newThreads, readAlone: the threads seen at 19 so far
    uint32_t threadCount = 0;    // readAlone: the count at the last look
    int32_t thread = 0;          // checkThread

    Outcome outcome = Outcome::keep;
    bool relisted = false;       // `known` and `threadCount` are the threads now
    bool threadEnded = false;    // checkThread: the thread read has ended

    void lowerNewThreads()
    {
        int fd = -1;
        if (!pin(process, owner, fd)) {
            outcome = Outcome::forget;
            return;
        }
        const LowerOutcome lowered = lowerThreads(process.pid, std::move(known));
        const bool stillRunning = pidfdRunning(fd);
        ::close(fd);
        if (!stillRunning || !lowered.found) {
            outcome = Outcome::forget;
            return;
        }
        known = lowered.threads;
        threadCount = uint32_t(lowered.threads.size());
        relisted = true;
    }

    void run()
    {
        switch (kind) {
        case Kind::newThreads:
            lowerNewThreads();
            return;
        case Kind::checkThread: {
            const std::optional<int> nice = threadNice(process.pid, thread);
            if (!nice) {
                threadEnded = true;
                return;
            }
            if (*nice >= lowestNice) return;
            // Read through the pid: it is the process's only while the process has not ended.
            const auto now = LinuxProcessControl::identityOf(process.pid);
            outcome = now && now->startTime == process.startTime ? Outcome::putBack : Outcome::forget;
            return;
        }
        case Kind::readAlone: {
            ProcessEntry own;
            if (!readProcessStat(process.pid, own) || own.startTime != process.startTime) {
                outcome = Outcome::forget;
            } else if (own.nice < lowestNice) {
                outcome = Outcome::putBack;
            } else if (own.threadCount != threadCount) {
                lowerNewThreads();
            }
            return;
        }
        }
    }
};

void LinuxProcessControl::keepLowered(const std::vector<ProcessEntry>& sampled)
{
    // What the rows say is settled under the lock; what needs reading /proc or changing a
    // priority is done outside it, so that a caller asking lowering() never waits for that.
    std::vector<Task> tasks;
    {
        const std::lock_guard lock(m_mutex);
        if (m_lowered.empty()) return;
        const uint64_t round = ++m_round;
        for (const ProcessEntry& row : sampled) {
            const auto it = m_lowered.find(row.pid);
            if (it == m_lowered.end()) continue;
            Lowered& lowered = it->second;
            lowered.lookedAt = round;
            if (row.startTime != lowered.process.startTime) {
                // Ended, and its pid is another process's now.
                m_lowered.erase(it);
                continue;
            }
            if (row.nice < lowestNice) {
                putBack(it);
                continue;
            }
            const bool ran = row.cpuTimeNs != lowered.cpuTimeNs;
            lowered.cpuTimeNs = row.cpuTimeNs;
            if (row.threadCount != 0 && row.threadCount != lowered.threadCount) {
                tasks.push_back({Task::Kind::newThreads, lowered.process, lowered.owner, lowered.order, lowered.threads});
            } else if (ran) {
                // The main thread's nice came with the row: one of the others, in turn.
                int32_t thread = 0;
                for (size_t tries = 0; tries < lowered.threads.size() && thread == 0; ++tries) {
                    const size_t at = lowered.nextCheck++ % lowered.threads.size();
                    if (lowered.threads[at] != row.pid) thread = lowered.threads[at];
                }
                if (thread != 0) {
                    Task task{Task::Kind::checkThread, lowered.process, lowered.owner, lowered.order};
                    task.thread = thread;
                    tasks.push_back(std::move(task));
                }
            }
        }
        for (auto& [pid, lowered] : m_lowered) {
            if (lowered.lookedAt == round) continue;
            Task task{Task::Kind::readAlone, lowered.process, lowered.owner, lowered.order, lowered.threads};
            task.threadCount = lowered.threadCount;
            tasks.push_back(std::move(task));
        }
    }
    if (tasks.empty()) return;

    for (Task& task : tasks) task.run();

    const std::lock_guard lock(m_mutex);
    for (Task& task : tasks) {
        const auto it = m_lowered.find(task.process.pid);
        // Forgotten meanwhile, or lowered again as another process under the same pid.
        if (it == m_lowered.end() || it->second.order != task.order) continue;
        Lowered& lowered = it->second;
        switch (task.outcome) {
        case Task::Outcome::forget:
            m_lowered.erase(it);
            continue;
        case Task::Outcome::putBack:
            putBack(it);
            continue;
        case Task::Outcome::keep:
            break;
        }
        if (task.relisted) {
            lowered.threads = std::move(task.known);
            lowered.threadCount = task.threadCount;
        }
        if (task.threadEnded) std::erase(lowered.threads, task.thread);
    }
}

size_t LinuxProcessControl::keptLowered() const
{
    const std::lock_guard lock(m_mutex);
    return m_lowered.size();
}

OpenedProcess LinuxProcessControl::openProcess(ProcessIdentity process, ProcessOwner owner)
{
    int fd = -1;
    const ProcessStatus pinned = pin(process, owner, fd);
    if (!pinned) return OpenedProcess::refused(pinned);
    return OpenedProcess::of(std::make_shared<PidfdHandle>(process.pid, fd));
}
