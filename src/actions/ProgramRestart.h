#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <sys/types.h>

class ProcessTable;

// What is needed to start a running desktop program again after stopping it: its command line
// and folder, or the systemd user unit that runs it.
struct RunningProgram {
    int32_t pid = 0;
    uint64_t startTime = 0;  // with the pid, names this process
    QStringList argv;
    QString workingDirectory;
    std::optional<QString> userUnit;
};

namespace ProgramRestart {

// The processes of `uid` in `table` whose kernel name is exactly `name`, in pid order.
QList<RunningProgram> findOwn(ProcessTable& table, const QString& name, uid_t uid);

}  // namespace ProgramRestart
