#pragma once

#include "core/Result.h"
#include "platform/ProcessControl.h"

#include <QList>
#include <QString>

// The processes this application holds stopped, on disk. A stop is recorded before the signal
// is sent and its entry goes once the process is continued, so that after a crash, a SIGKILL or
// the OOM killer the next start finds what the lost instance left stopped. Each entry is a pid
// with its start time, which tells the process that was stopped from a later one given its pid.
// Written with the atomic write, so a crash leaves the old record or the new one. Main thread.
class StoppedProcessRecord {
public:
    // A record holds the few sync clients of one user; anything larger is not ours.
    static constexpr qint64 maxFileBytes = 64 * 1024;

    explicit StoppedProcessRecord(QString path);
    // $XDG_STATE_HOME/Veltranmoor/stopped-processes.json
    static QString defaultPath();
    const QString& path() const { return m_path; }

    // Adds the process (replacing an entry of the same pid) and writes the record. A failure
    // says why; the entry is then not kept.
    Status add(ProcessIdentity process);
    // Drops the entry of `pid`, when there is one, and writes the record.
    Status remove(int32_t pid);
    // Empties the record and removes its file.
    void clear();
    // How many processes the record names now.
    qsizetype size() const { return m_entries.size(); }

    // What the file holds, as a start reads it: a missing, damaged or foreign file is empty.
    QList<ProcessIdentity> load() const;

private:
    Status write();

    QString m_path;
    QList<ProcessIdentity> m_entries;
};
