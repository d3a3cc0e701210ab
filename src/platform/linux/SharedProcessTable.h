#pragma once

#include "core/HeapPeak.h"
#include "platform/ProcessTable.h"
#include "platform/linux/ProcfsProcessTable.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

// The application's one process table: every part that lists processes (the sampler, AI
// Shield, the cloud-sync throttling, the maintenance tools) reads through it, from whichever
// thread it runs on. Two tables would each hold a stat and a schedstat file per process in one
// open-file budget, and each read every process's stat for the same machine; one holds them
// once, and a part content with a reading a few seconds old takes the last one instead of
// reading again.
class SharedProcessTable {
public:
    explicit SharedProcessTable(const QString& procRoot = QStringLiteral("/proc"));

    // A reading now, kept as the latest.
    bool read(std::vector<ProcessEntry>& out);
    // The latest reading when it was taken at most `maxAgeNs` ago, a reading now otherwise.
    bool latest(std::vector<ProcessEntry>& out, uint64_t maxAgeNs);
    QString displayName(const ProcessEntry& entry);
    std::optional<ProcessLaunchInfo> launchInfo(const ProcessEntry& entry);
    void refreshDetails(ProcessEntry& entry);

    // For checks of what the table holds; not while another thread reads.
    const ProcfsProcessTable& table() const { return m_table; }

    // The table as one part sees it: readings at most `maxAgeNs` old (0: always a reading now).
    class View final : public ProcessTable {
    public:
        explicit View(SharedProcessTable& shared, uint64_t maxAgeNs = 0) : m_shared(shared), m_maxAgeNs(maxAgeNs) {}
        bool readProcesses(std::vector<ProcessEntry>& out) override
        {
            return m_maxAgeNs == 0 ? m_shared.read(out) : m_shared.latest(out, m_maxAgeNs);
        }
        QString displayName(const ProcessEntry& entry) override { return m_shared.displayName(entry); }
        std::optional<ProcessLaunchInfo> launchInfo(const ProcessEntry& entry) override
        {
            return m_shared.launchInfo(entry);
        }
        void refreshDetails(ProcessEntry& entry) override { m_shared.refreshDetails(entry); }

    private:
        SharedProcessTable& m_shared;
        uint64_t m_maxAgeNs;
    };

private:
    bool readLocked(std::vector<ProcessEntry>& out);

    std::mutex m_mutex;
    ProcfsProcessTable m_table;
    std::vector<ProcessEntry> m_latest;
    uint64_t m_latestAtNs = 0;
    bool m_haveLatest = false;
    HeapPeak m_peak;
};
