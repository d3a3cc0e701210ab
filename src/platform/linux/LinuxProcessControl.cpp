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

struct ThreadNice {
    int32_t tid;
    int nice;
};

// The threads of `pid` from /proc/PID/task, each with its own nice value (field 19 of its stat).
// Empty when the folder cannot be read; a thread that ends while it is read is left out.
std::vector<ThreadNice> threadsOf(int32_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* dir = ::opendir(path);
    if (!dir) return {};
    std::vector<ThreadNice> threads;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* p = entry->d_name;
        const char* end = p + std::strlen(p);
        uint64_t tid = 0;
        if (!ProcFiles::parseUnsigned(p, end, tid) || p != end || tid == 0 || tid > uint64_t(INT32_MAX)) continue;
        char statPath[32];
        std::snprintf(statPath, sizeof statPath, "%d/stat", int(tid));
        char buffer[1024];
        const ssize_t n = ProcFiles::readInto(dirFd, statPath, buffer, sizeof buffer);
        if (n <= 0) continue;
        ProcessEntry stat;
        if (!ProcfsProcessTable::parseStat(int32_t(tid), buffer, size_t(n), 1, 1, stat)) continue;
        threads.push_back({int32_t(tid), int(stat.nice)});
    }
    ::closedir(dir);
    return threads;
}

struct LowerOutcome {
    bool found = false;    // the task folder listed at least one thread
    bool settled = false;  // the last pass found every thread at the lowest priority
    int error = 0;         // the first refusal other than "no such thread"
};

// Lowers each thread of `pid` that is above the lowest priority. A thread started meanwhile by
// one not yet lowered starts at its creator's priority, so the folder is read again until a pass
// finds nothing to change. Every thread found at the lowest priority is added to `seen`.
// setpriority reaches a thread by its id, which is not pinned: the process is (by the caller's
// pidfd), and a thread id is only handed out again after the thread has ended.
LowerOutcome lowerThreads(int32_t pid, std::set<int32_t>& seen)
{
    LowerOutcome outcome;
    constexpr int maxPasses = 8;
    for (int pass = 0; pass < maxPasses; ++pass) {
        const std::vector<ThreadNice> threads = threadsOf(pid);
        if (threads.empty()) return outcome;
        outcome.found = true;
        bool changed = false;
        bool refused = false;
        for (const ThreadNice& t : threads) {
            if (t.nice >= lowestNice) {
                seen.insert(t.tid);
                continue;
            }
            if (::setpriority(PRIO_PROCESS, id_t(t.tid), 20) == 0) {
                seen.insert(t.tid);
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
    std::set<int32_t> seen;
    const LowerOutcome outcome = lowerThreads(process.pid, seen);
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
        it = m_lowered.emplace(process.pid, Lowered{process, owner, m_nextOrder++, {}}).first;
    }
    it->second.threads.insert(seen.begin(), seen.end());
    return ProcessStatus::done();
}

bool LinuxProcessControl::isAtLowestPriority(ProcessIdentity process)
{
    if (isRefused(process.pid)) return false;
    const auto before = identityOf(process.pid);
    if (!before || before->startTime != process.startTime) return false;
    const std::vector<ThreadNice> threads = threadsOf(process.pid);
    if (threads.empty()) return false;
    for (const ThreadNice& t : threads) {
        if (t.nice < lowestNice) return false;
    }
    // The pid still names the process seen, so the threads read were its own.
    const auto after = identityOf(process.pid);
    return after && after->startTime == process.startTime;
}

void LinuxProcessControl::keepLowered()
{
    const std::lock_guard lock(m_mutex);
    for (auto it = m_lowered.begin(); it != m_lowered.end();) {
        Lowered& lowered = it->second;
        int fd = -1;
        if (!pin(lowered.process, lowered.owner, fd)) {
            it = m_lowered.erase(it);
            continue;
        }
        const std::vector<ThreadNice> threads = threadsOf(lowered.process.pid);
        bool putBack = false;
        std::set<int32_t> present;
        for (const ThreadNice& t : threads) {
            present.insert(t.tid);
            if (t.nice < lowestNice && lowered.threads.count(t.tid) != 0) putBack = true;
        }
        if (!putBack) {
            // Ended threads are forgotten; their ids may come back as new ones.
            std::erase_if(lowered.threads, [&](int32_t tid) { return present.count(tid) == 0; });
            lowerThreads(lowered.process.pid, lowered.threads);
        }
        const bool stillRunning = pidfdRunning(fd);
        ::close(fd);
        if (putBack || !stillRunning) {
            it = m_lowered.erase(it);
            continue;
        }
        ++it;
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
