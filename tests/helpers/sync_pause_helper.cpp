// The smallest real process that holds a sync client stopped: an iCloudManager on the real
// process control and a state record at a given path, its process table narrowed to the one
// client the test started (a sync client of the machine is never touched).
//   sync_pause_helper RECORD PID pause   pauses cloud sync, prints "paused", then waits to be killed
//   sync_pause_helper RECORD PID start   makes the manager as a start does, prints "started", exits
#include "core/Clock.h"
#include "optimisation/StoppedProcessRecord.h"
#include "optimisation/iCloudManager.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "support/FakeMonitorState.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

class OneProcessTable final : public ProcessTable {
public:
    explicit OneProcessTable(int32_t pid) : m_pid(pid) {}
    bool readProcesses(std::vector<ProcessEntry>& out) override
    {
        if (!m_real.readProcesses(out)) return false;
        std::erase_if(out, [this](const ProcessEntry& e) { return e.pid != m_pid; });
        return true;
    }
    QString displayName(const ProcessEntry& entry) override { return m_real.displayName(entry); }

private:
    int32_t m_pid;
    ProcfsProcessTable m_real;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    QCoreApplication app(argc, argv);
    StoppedProcessRecord record(QString::fromLocal8Bit(argv[1]));
    OneProcessTable table(int32_t(std::atoi(argv[2])));
    FakeMonitorState monitor;
    LinuxProcessControl control;
    SystemClock clock;
    QtScheduler scheduler;
    iCloudManager manager(iCloudManager::Collaborators{
        .monitor = monitor,
        .processTable = table,
        .processes = control,
        .clock = clock,
        .scheduler = scheduler,
        .record = record,
    });
    if (std::strcmp(argv[3], "start") == 0) {
        std::puts("started");
        return 0;
    }
    manager.pause(3600);
    std::puts(manager.syncState() == SyncState::paused ? "paused" : "nothing paused");
    std::fflush(stdout);
    for (;;) ::pause();
}
