#include "actions/ProgramRestart.h"

#include "platform/ProcessTable.h"

#include <algorithm>
#include <vector>

namespace ProgramRestart {

QList<RunningProgram> findOwn(ProcessTable& table, const QString& name, uid_t uid)
{
    std::vector<ProcessEntry> entries;
    if (!table.readProcesses(entries)) return {};
    std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });

    QList<RunningProgram> found;
    for (const ProcessEntry& entry : entries) {
        if (entry.pid <= 1 || entry.isKernelThread) continue;
        if (QString::fromUtf8(entry.comm, entry.commLength) != name) continue;
        const std::optional<ProcessLaunchInfo> info = table.launchInfo(entry);
        if (!info || info->realUid != uid) continue;
        found.append(RunningProgram{entry.pid, entry.startTime, info->arguments, info->workingDirectory, info->userUnit});
    }
    return found;
}

}  // namespace ProgramRestart
