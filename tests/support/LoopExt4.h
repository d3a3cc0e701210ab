#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

// A real ext4 of the test's own: an image of `mib` MiB made by mkfs.ext4 with `mkfsOptions`,
// mounted through a loop device where this process may mount (as root, which the suite is on
// CI), and unmounted (lazily if busy) when it goes. `error()` is a fault of the test's making
// (mkfs refused its options); `why()` says what on this machine kept it from being mounted.
class LoopExt4 {
public:
    LoopExt4(int mib, const QStringList& mkfsOptions)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("ext4.img"));
        const QString at = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(at);
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20)) {
                m_error = QStringLiteral("cannot make the image");
                return;
            }
        }
        const QString mkfs = QStringLiteral("/usr/sbin/mkfs.ext4");
        if (!QFile::exists(mkfs)) {
            m_why = QStringLiteral("no mkfs.ext4");
            return;
        }
        if (QProcess::execute(mkfs, QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + mkfsOptions + QStringList{image}) != 0) {
            m_error = QStringLiteral("mkfs.ext4 refused ") + mkfsOptions.join(QLatin1Char(' '));
            return;
        }
        if (::geteuid() != 0 ||
            QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, at}) != 0) {
            m_why = QStringLiteral("this machine does not let the test mount a file system");
            return;
        }
        m_at = at;
    }
    ~LoopExt4()
    {
        if (m_at.isEmpty()) return;
        if (QProcess::execute(QStringLiteral("umount"), {m_at}) != 0) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_at});
    }
    LoopExt4(const LoopExt4&) = delete;
    LoopExt4& operator=(const LoopExt4&) = delete;

    bool mounted() const { return !m_at.isEmpty(); }
    QString path() const { return m_at; }
    QString error() const { return m_error; }
    QString why() const { return m_why; }
    // Writes `mebibytes` MiB to `name` in it and waits until they are on the disk; what failed,
    // or nothing.
    QString fill(const QString& name, int mebibytes) const
    {
        QFile data(m_at + QLatin1Char('/') + name);
        if (!data.open(QIODevice::WriteOnly)) return data.errorString();
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < mebibytes; ++i)
            if (data.write(chunk) != chunk.size()) return data.errorString();
        if (!data.flush() || ::fsync(data.handle()) != 0) return QStringLiteral("not written to the disk: ") + data.errorString();
        return {};
    }

private:
    QTemporaryDir m_dir;
    QString m_at;
    QString m_error;
    QString m_why;
};
