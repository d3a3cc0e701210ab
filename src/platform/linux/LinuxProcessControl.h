#pragma once

#include "platform/ProcessControl.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// pidfd_open, a start-time check through /proc, then pidfd_send_signal for signals and
// setpriority on each thread id of /proc/PID/task (checked again afterwards) for priorities.
// Any thread may call it.
//
// A process kept lowered costs next to nothing per sample. A thread starts at the nice value of
// the thread that starts it, so once every thread is at 19 the kernel keeps the ones started
// later there too; what is left to watch comes with the sample's row of the process, read
// afresh whenever the process has run: a thread count that changed (then only the threads not
// seen before are read, and lowered when they are not at 19), and its main thread's nice (below
// 19: put back). A program may also raise a worker alone (a sound server gives a call's audio
// thread a higher priority, or the program sets one itself where it may): that costs the
// others only while the worker runs, so at each sample in which the process used CPU time one
// more of its threads is read, in turn, and a worker put back is noticed within as many such
// samples as the process has threads.
class LinuxProcessControl final : public ProcessControl {
public:
    ProcessStatus lowerPriority(ProcessIdentity process, ProcessOwner owner) override;
    bool isAtLowestPriority(ProcessIdentity process) override;
    Lowering lowering(ProcessIdentity process) const override;
    void keepLowered(const std::vector<ProcessEntry>& sampled) override;
    OpenedProcess openProcess(ProcessIdentity process, ProcessOwner owner) override;

    // pid <= 1 (the init process, or "every process" to kill()) and this process itself.
    static bool isRefused(int32_t pid);
    // The process holding `pid` now; nothing when there is none.
    static std::optional<ProcessIdentity> identityOf(int32_t pid);

    // The processes kept lowered at most; past it the oldest is forgotten (its threads stay
    // where they are, only later ones are no longer lowered).
    static constexpr size_t maxKeptLowered = 1024;
    // Processes put back that are remembered as such, the oldest forgotten first.
    static constexpr size_t maxPutBack = 1024;
    // How many processes are kept lowered now.
    size_t keptLowered() const;

private:
    struct Lowered {
        ProcessIdentity process;
        ProcessOwner owner;
        uint64_t order = 0;
        // Every thread seen at the lowest priority since the throttle, sorted.
        std::vector<int32_t> threads;
        // The process's thread count and CPU time when it was last looked at.
        uint32_t threadCount = 0;
        uint64_t cpuTimeNs = 0;
        // Which of `threads` is read next when the process has run.
        size_t nextCheck = 0;
        uint64_t lookedAt = 0;
    };
    // What one sample asks of a kept process, worked out under the lock and done outside it.
    struct Task;
    void putBack(std::map<int32_t, Lowered>::iterator it);

    mutable std::mutex m_mutex;
    std::map<int32_t, Lowered> m_lowered;
    std::vector<ProcessIdentity> m_putBack;
    uint64_t m_nextOrder = 0;
    uint64_t m_round = 0;
};
