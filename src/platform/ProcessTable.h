#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// One row of the process table. Kept free of heap data so that a sample of a few thousand
// processes allocates nothing once the vector has grown.
struct ProcessEntry {
    static constexpr int maxCommLength = 63;

    int32_t pid = 0;
    int32_t parentPid = 0;
    uint64_t startTime = 0;      // clock ticks after boot; tells a reused pid apart
    uint64_t cpuTimeNs = 0;      // user + system time
    // When cpuTimeNs was read (steady clock, ns); 0 when the table does not say, in which case
    // every entry counts as read at the time of the reading.
    uint64_t readAtNs = 0;
    uint64_t residentBytes = 0;
    uint32_t threadCount = 0;     // 0 when the table does not say
    int8_t nice = 0;              // -20 .. 19; 19 cannot be lowered further
    bool isKernelThread = false;  // PF_KTHREAD in stat's flags
    bool isStopped = false;       // held by a stop signal (state T)
    // The rest of the row (its resident size, nice, state and parent) is from a reading older
    // than a caller may want to show: the process has not run since, so its CPU time and name
    // are current. ProcessTable::refreshDetails reads it again.
    bool detailsBehind = false;
    uint8_t commLength = 0;
    char comm[maxCommLength + 1] = {};
};

// What it takes to start a running process again, read only when asked for.
struct ProcessLaunchInfo {
    uint32_t realUid = 0;
    QStringList arguments;  // its command line, program first
    QString workingDirectory;
    std::optional<QString> userUnit;  // the systemd user unit that runs it, when one does
};

// The processes of the machine. Called from one thread at a time (the sampler's).
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Replaces `out` with every readable process; processes that vanish or cannot be read
    // are left out. False when the table itself cannot be listed.
    virtual bool readProcesses(std::vector<ProcessEntry>& out) = 0;
    // The name to show for a row: the kernel's short name, or the longer program name when
    // the short one was cut.
    virtual QString displayName(const ProcessEntry& entry) = 0;
    // How to start the process of a row again; nothing when it has ended (or is only waiting
    // to be reaped), when its pid now names another process, or when it cannot be read. A
    // table that keeps no such details has none.
    virtual std::optional<ProcessLaunchInfo> launchInfo(const ProcessEntry& entry)
    {
        (void)entry;
        return std::nullopt;
    }
    // Reads the details of a row whose detailsBehind is set afresh, when its process is still
    // the row's; its CPU time and the time it was read stay as they are. A table whose rows
    // are always read whole has nothing to do.
    virtual void refreshDetails(ProcessEntry& entry) { (void)entry; }
};
