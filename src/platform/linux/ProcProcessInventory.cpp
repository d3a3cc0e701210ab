#include "platform/linux/ProcProcessInventory.h"

#include "platform/linux/ProcFiles.h"

#include <QFile>
#include <unistd.h>

namespace {
// Longer command lines are cut: enough for any flag a watcher looks for.
constexpr size_t commandLineLimit = 256 * 1024;
}  // namespace

namespace {
int64_t ticksPerSecond()
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}
}  // namespace

ProcProcessInventory::ProcProcessInventory(SharedProcessTable& shared, uint64_t maxAgeNs, const QString& procRoot)
    : m_root(QFile::encodeName(procRoot)), m_shared(shared), m_maxAgeNs(maxAgeNs), m_ticksPerSecond(ticksPerSecond())
{
}

ProcProcessInventory::ProcProcessInventory(const QString& procRoot)
    : m_root(QFile::encodeName(procRoot)),
      m_own(std::make_unique<SharedProcessTable>(procRoot)),
      m_shared(*m_own),
      m_maxAgeNs(0),
      m_ticksPerSecond(ticksPerSecond())
{
}

int64_t ProcProcessInventory::bootTime()
{
    if (m_bootTime) return *m_bootTime;
    const QByteArray stat = ProcFiles::readSmall(m_root + "/stat", 1 << 20);
    for (const QByteArray& line : stat.split('\n')) {
        if (!line.startsWith("btime ")) continue;
        const char* p = line.constData() + 6;
        const char* end = line.constData() + line.size();
        ProcFiles::skipSpaces(p, end);
        uint64_t value = 0;
        if (ProcFiles::parseUnsigned(p, end, value) && value < uint64_t(INT64_MAX)) m_bootTime = int64_t(value);
        break;
    }
    return m_bootTime.value_or(0);
}

std::optional<QList<ProcessBrief>> ProcProcessInventory::listProcesses()
{
    if (!m_shared.latest(m_entries, m_maxAgeNs)) return std::nullopt;
    const int64_t boot = bootTime();
    QList<ProcessBrief> out;
    out.reserve(qsizetype(m_entries.size()));
    for (const ProcessEntry& entry : m_entries) {
        if (entry.isKernelThread) continue;
        out.append(ProcessBrief{.pid = entry.pid,
                                .name = m_shared.displayName(entry),
                                .startedAtSecs = boot + int64_t(entry.startTime / uint64_t(m_ticksPerSecond))});
    }
    // Sized for the crowd it last listed, not the largest it ever did.
    if (m_entries.capacity() > 2 * m_entries.size() + HeapPeak::smallCount) m_entries.shrink_to_fit();
    return out;
}

QStringList ProcProcessInventory::splitCommandLine(const QByteArray& cmdline)
{
    QStringList args;
    for (const QByteArray& part : cmdline.split('\0')) {
        if (!part.isEmpty()) args.append(QString::fromUtf8(part));
    }
    return args;
}

std::optional<QStringList> ProcProcessInventory::arguments(int32_t pid)
{
    if (pid <= 0) return std::nullopt;
    const QStringList args =
        splitCommandLine(ProcFiles::readSmall(m_root + '/' + QByteArray::number(pid) + "/cmdline", commandLineLimit));
    if (args.isEmpty()) return std::nullopt;
    return args;
}
