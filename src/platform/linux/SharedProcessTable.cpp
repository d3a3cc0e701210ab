#include "platform/linux/SharedProcessTable.h"

#include <ctime>

namespace {

uint64_t steadyNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

}  // namespace

SharedProcessTable::SharedProcessTable(const QString& procRoot) : m_table(procRoot) {}

bool SharedProcessTable::readLocked(std::vector<ProcessEntry>& out)
{
    const uint64_t at = steadyNs();
    if (!m_table.readProcesses(out)) return false;
    m_latest.assign(out.begin(), out.end());
    m_latestAtNs = at;
    m_haveLatest = true;
    if (m_peak.fellFrom(m_latest.size())) {
        m_latest.shrink_to_fit();
        HeapPeak::giveBack();
    }
    return true;
}

bool SharedProcessTable::read(std::vector<ProcessEntry>& out)
{
    std::lock_guard lock(m_mutex);
    return readLocked(out);
}

bool SharedProcessTable::latest(std::vector<ProcessEntry>& out, uint64_t maxAgeNs)
{
    std::lock_guard lock(m_mutex);
    // Aged from when its reading began: every entry in it is at least that current.
    if (m_haveLatest && steadyNs() - m_latestAtNs <= maxAgeNs) {
        out.assign(m_latest.begin(), m_latest.end());
        return true;
    }
    return readLocked(out);
}

QString SharedProcessTable::displayName(const ProcessEntry& entry)
{
    std::lock_guard lock(m_mutex);
    return m_table.displayName(entry);
}

void SharedProcessTable::refreshDetails(ProcessEntry& entry)
{
    if (!entry.detailsBehind) return;
    std::lock_guard lock(m_mutex);
    m_table.refreshDetails(entry);
}

std::optional<ProcessLaunchInfo> SharedProcessTable::launchInfo(const ProcessEntry& entry)
{
    // Reads only the row's own files and what the table fixed when it was made: no lock, so a
    // slow read here never holds up a sample.
    return m_table.launchInfo(entry);
}
