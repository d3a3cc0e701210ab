#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The lock file in the data folder that keeps two instances, on two computers sharing a home,
// from writing one store. Its lines say who holds it: the process id, the program, the computer's
// host name, its machine id and the id of the boot the process runs in (the layout QLockFile
// writes, so earlier versions read it). The holder keeps it open, with an exclusive flock, for
// its whole run.
//
// A lock of another computer is never taken over: its process cannot be seen from here. One of
// this computer is judged by its process, not by its number: one written in an earlier boot, or
// one that no live process holds (its holder ended, however its number has been reused since,
// by this very start in a sandbox or after a restart), is taken over. Where the file system has
// no locks, the number decides as well as it can: one naming this process, no process or another
// program is taken over.
class HomeLock {
public:
    explicit HomeLock(QString path);
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    enum class Outcome {
        taken,          // this process holds it now
        heldHere,       // a live process of this computer holds it; holderPid() says which
        heldElsewhere,  // another computer's; holderHost() and holderPid() say which
        unusable,       // neither taken nor held by anyone known (no rights, not a file); error()
    };
    Outcome take();
    // Removes the file only if it is still the one this process wrote, then lets go of it: one
    // that was moved away meanwhile and made anew by another instance is that instance's.
    void release();

    qint64 holderPid() const { return m_holderPid; }
    const QString& holderHost() const { return m_holderHost; }
    const QString& error() const { return m_error; }
    const QString& path() const { return m_path; }

    // This boot's id, from /proc/sys/kernel/random/boot_id.
    static QByteArray bootId();

private:
    bool isLeft(int fd, const QList<QByteArray>& lines) const;

    QString m_path;
    QString m_error;
    qint64 m_holderPid = 0;
    QString m_holderHost;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QByteArray m_written;
};
