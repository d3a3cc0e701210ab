#pragma once

#include "core/Result.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <memory>
#include <vector>

// One process as it was sampled. A pid alone names whoever holds it now; with the start time
// (clock ticks after boot, field 22 of /proc/PID/stat) it names the process that was seen.
struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t startTime = 0;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// Whose processes a change may reach. Automatic work and requests by name reach only the user's
// own processes, also when the application runs as root; a pid the user picked in a window may
// be anyone's the kernel lets us change.
enum class ProcessOwner { thisUser, anyUser };

// The outcome of a change to a process. `exited` and `otherUser` mean nothing was done and
// nothing is to be recorded: the process seen is gone (its pid may be someone else's now), or it
// is not ours to change automatically.
class ProcessStatus {
public:
    enum class Kind { done, exited, otherUser, failed };

    static ProcessStatus done() { return ProcessStatus(Kind::done, QString()); }
    static ProcessStatus exited() { return ProcessStatus(Kind::exited, QStringLiteral("process already exited")); }
    static ProcessStatus otherUser(int32_t pid)
    {
        return ProcessStatus(Kind::otherUser, QStringLiteral("process %1 belongs to another user").arg(pid));
    }
    static ProcessStatus failed(QString error) { return ProcessStatus(Kind::failed, std::move(error)); }

    Kind kind() const { return m_kind; }
    bool ok() const { return m_kind == Kind::done; }
    explicit operator bool() const { return ok(); }
    // Nothing happened that anyone needs to hear about.
    bool leftAlone() const { return m_kind == Kind::exited || m_kind == Kind::otherUser; }
    const QString& error() const { return m_error; }

private:
    ProcessStatus(Kind kind, QString error) : m_kind(kind), m_error(std::move(error)) {}
    Kind m_kind;
    QString m_error;
};

// A process pinned at the moment it was opened: signals reach that process or nobody, even
// when its pid is later given to another one.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    virtual int32_t pid() const = 0;
    // `exited` once the process is gone.
    virtual ProcessStatus sendSignal(int signal) = 0;
    // False once the process has exited (also while it waits to be reaped).
    virtual bool isRunning() const = 0;
};

// What openProcess gives: a handle, or why there is none.
struct OpenedProcess {
    std::shared_ptr<ProcessHandle> handle;
    ProcessStatus status = ProcessStatus::failed(QString());

    static OpenedProcess of(std::shared_ptr<ProcessHandle> h) { return {std::move(h), ProcessStatus::done()}; }
    static OpenedProcess refused(ProcessStatus why) { return {nullptr, std::move(why)}; }
    explicit operator bool() const { return handle != nullptr; }
};

// Changes to other processes. Each change first checks that the process behind the pid still
// started at `startTime`; a mismatch is `exited` and nothing is done. pid <= 1 and our own pid
// are always refused.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Every thread of the process to the lowest priority (nice 19). Nice is a value of each
    // thread on Linux, so lowering the process's main thread alone leaves its workers running at
    // full speed. Done only when every thread was lowered. The process stays lowered while it runs:
    // keepLowered() lowers the threads it starts later.
    virtual ProcessStatus lowerPriority(ProcessIdentity process, ProcessOwner owner) = 0;
    // Every thread of the process at the lowest priority already; false when the process is not
    // the one seen or cannot be read. Reads every thread: a process kept lowered (lowering())
    // needs no asking.
    virtual bool isAtLowestPriority(ProcessIdentity process) = 0;

    // Where a process stands with lowerPriority(): kept lowered; put back (one of its threads was
    // given a higher priority again, by the process or by anyone the kernel lets, and it is left
    // as it is from then on); or neither. Reads nothing: any thread may ask at any time.
    enum class Lowering { none, kept, putBack };
    virtual Lowering lowering(ProcessIdentity process) const
    {
        (void)process;
        return Lowering::none;
    }

    // Once per sample, on the sampler's thread, with that sample's rows: lowers the threads
    // started since by the processes kept lowered, notices those put back, and forgets those that
    // have exited. A process's row tells what it costs nothing to know: its main thread's nice
    // and its thread count, both read afresh whenever the process has run since its last
    // reading (a priority is put back, or a thread started, by running); a process missing from
    // the rows is read on its own.
    virtual void keepLowered(const std::vector<ProcessEntry>& sampled) = 0;
    virtual OpenedProcess openProcess(ProcessIdentity process, ProcessOwner owner) = 0;
};
