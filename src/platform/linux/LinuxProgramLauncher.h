#pragma once

#include "platform/ProgramLauncher.h"

// The launcher of platform/linux/ProcessLauncher behind the platform interface. It keeps no
// state of its own, so one instance serves every thread.
class LinuxProgramLauncher final : public ProgramLauncher {
public:
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& overrides, QIODevice::OpenMode mode) override;
    bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory, qint64* pid,
                       QString* error) override;
};
