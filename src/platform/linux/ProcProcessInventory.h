#pragma once

#include "platform/ProcessInventory.h"
#include "platform/linux/SharedProcessTable.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The process table from <proc>: names as the sampler shows them, start times from the stat
// line's start tick and the boot time in <proc>/stat, arguments from <proc>/PID/cmdline.
class ProcProcessInventory final : public ProcessInventory {
public:
    // Lists what `shared` read last when that is at most `maxAgeNs` old: what the sampler saw.
    ProcProcessInventory(SharedProcessTable& shared, uint64_t maxAgeNs, const QString& procRoot = QStringLiteral("/proc"));
    // With a table of its own.
    explicit ProcProcessInventory(const QString& procRoot = QStringLiteral("/proc"));

    std::optional<QList<ProcessBrief>> listProcesses() override;
    std::optional<QStringList> arguments(int32_t pid) override;

    // A cmdline file's arguments: split at zero bytes, empty ones left out, decoded as UTF-8
    // with invalid sequences replaced.
    static QStringList splitCommandLine(const QByteArray& cmdline);

private:
    int64_t bootTime();

    QByteArray m_root;
    std::unique_ptr<SharedProcessTable> m_own;
    SharedProcessTable& m_shared;
    uint64_t m_maxAgeNs;
    std::vector<ProcessEntry> m_entries;
    std::optional<int64_t> m_bootTime;
    int64_t m_ticksPerSecond;
};
