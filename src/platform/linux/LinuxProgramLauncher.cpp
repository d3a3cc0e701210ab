#include "platform/linux/LinuxProgramLauncher.h"

#include "platform/linux/ProcessLauncher.h"

void LinuxProgramLauncher::start(QProcess& process, const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& overrides, QIODevice::OpenMode mode)
{
    ProcessLauncher::start(process, program, arguments, overrides, mode);
}

bool LinuxProgramLauncher::startDetached(const QString& program, const QStringList& arguments,
                                         const QString& workingDirectory, qint64* pid, QString* error)
{
    return ProcessLauncher::startDetached(program, arguments, workingDirectory, pid, error);
}
