#pragma once

#include "platform/ProcessControl.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>

// pidfd_open, a start-time check through /proc, then pidfd_send_signal for signals and
// setpriority on each thread id of /proc/PID/task (checked again afterwards) for priorities.
// Any thread may call it.
class LinuxProcessControl final : public ProcessControl {
public:
    ProcessStatus lowerPriority(ProcessIdentity process, ProcessOwner owner) override;
    bool isAtLowestPriority(ProcessIdentity process) override;
    void keepLowered() override;
    OpenedProcess openProcess(ProcessIdentity process, ProcessOwner owner) override;

    // pid <= 1 (the init process, or "every process" to kill()) and this process itself.
    static bool isRefused(int32_t pid);
    // The process holding `pid` now; nothing when there is none.
    static std::optional<ProcessIdentity> identityOf(int32_t pid);

    // The processes kept lowered at most; past it the oldest is forgotten (its threads stay
    // where they are, only later ones are no longer lowered).
    static constexpr size_t maxKeptLowered = 1024;
    // How many processes are kept lowered now.
    size_t keptLowered() const;

private:
    struct Lowered {
        ProcessIdentity process;
        ProcessOwner owner;
        uint64_t order = 0;
        // Every thread seen at the lowest priority since the throttle.
        std::set<int32_t> threads;
    };
    mutable std::mutex m_mutex;
    std::map<int32_t, Lowered> m_lowered;
    uint64_t m_nextOrder = 0;
};
