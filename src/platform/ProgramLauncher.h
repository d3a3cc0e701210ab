#pragma once

#include <QIODevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// Starts other programs, waited for or detached. Children get the environment and limits the
// application was started with, not what it changed for itself; every start in the
// application goes through one of these.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    // Starts `process` (waited for, owned by the caller) with `overrides` set on the start
    // environment. Its channels and other settings are the caller's; whether it started is
    // QProcess's to tell.
    virtual void start(QProcess& process, const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& overrides = {}, QIODevice::OpenMode mode = QIODevice::ReadWrite) = 0;

    // Starts a program that outlives this process, in `workingDirectory` when given. True once
    // the program is executing; `pid` then holds its pid. On failure `error`, when given, says
    // why.
    virtual bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
                               qint64* pid = nullptr, QString* error = nullptr) = 0;
};
