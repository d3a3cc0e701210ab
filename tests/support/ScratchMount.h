#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

// A file system of the test's own, mounted where this process may mount (as root, which the
// suite is on CI): on `where` when given (an existing folder, which it hides while mounted),
// else on a fresh folder. Unmounted, lazily, when it goes. `why()` says what stood in the way.
class ScratchMount {
public:
    // `type`: "tmpfs" (a file system the desktop's Trash counts as the system's own), "ramfs"
    // (one it shows, as it shows a disk's).
    explicit ScratchMount(const char* type, const QString& where = {})
    {
        if (where.isEmpty()) {
            m_folder.emplace(QDir::tempPath() + QStringLiteral("/veltranmoor-mount-XXXXXX"));
            if (!m_folder->isValid()) {
                m_why = QStringLiteral("no folder to mount on");
                return;
            }
            m_path = m_folder->path();
        } else {
            m_path = where;
            QDir().mkpath(where);
        }
        if (::mount("veltranmoor-test", QFile::encodeName(m_path).constData(), type, 0, "mode=0755") != 0) {
            m_why = QStringLiteral("cannot mount a %1 (%2): run the test as root")
                        .arg(QLatin1String(type), QString::fromLocal8Bit(std::strerror(errno)));
            m_path.clear();
        }
    }
    ~ScratchMount()
    {
        if (!m_path.isEmpty()) ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString why() const { return m_why; }

private:
    std::optional<QTemporaryDir> m_folder;
    QString m_path;
    QString m_why;
};
