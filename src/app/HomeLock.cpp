#include "app/HomeLock.h"

#include "core/FileSafety.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Larger than any lock's lines; what is beyond is not read.
constexpr qsizetype maxLockBytes = 4096;

QByteArray readFrom(int fd)
{
    QByteArray bytes(maxLockBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The program file a process runs, by name; empty where it cannot be seen.
QByteArray programOf(qint64 pid)
{
    char target[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0) return {};
    QByteArray path(target, n);
    // A program replaced by an update since it started.
    if (path.endsWith(" (deleted)")) path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray ourProgram() { return QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()); }

}  // namespace

HomeLock::HomeLock(QString path) : m_path(std::move(path)) {}

HomeLock::~HomeLock() { release(); }

QByteArray HomeLock::bootId()
{
    const FileSafety::StoredRead read = FileSafety::readStoredFile(QStringLiteral("/proc/sys/kernel/random/boot_id"), 128);
    return read.ok() ? read.bytes.trimmed() : QByteArray();
}

bool HomeLock::isLeft(int fd, const QList<QByteArray>& lines) const
{
    // No process of an earlier boot runs now, whatever still seems to hold its lock (a network
    // file system's server may keep a lock of a computer that lost its power for a while).
    const QByteArray boot = lines.value(4).trimmed();
    if (!boot.isEmpty() && boot != bootId()) return true;
    // The lock goes with its holder's last descriptor, in whichever process namespace it ran.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) break;
    }
    // A file system without locks: the number, read as well as it can be.
    bool numeric = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&numeric);
    if (!numeric || pid <= 0 || pid == qint64(::getpid())) return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    const QByteArray program = programOf(pid);
    const QByteArray recorded = lines.value(1).trimmed();
    return !program.isEmpty() && !recorded.isEmpty() && program != recorded;
}

HomeLock::Outcome HomeLock::take()
{
    m_error.clear();
    m_holderPid = 0;
    m_holderHost.clear();
    if (m_fd >= 0) return Outcome::taken;
    const QByteArray native = QFile::encodeName(m_path);
    const QString thisHost = QSysInfo::machineHostName();
    // A lock taken over is removed and made anew; a start that meets a file made or removed
    // between its two steps tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                // Another start judged the new file before its lines were written.
                ::close(fd);
                continue;
            }
            const QByteArray lines = QByteArray::number(qint64(::getpid())) + '\n' + ourProgram() + '\n' +
                                     thisHost.toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + bootId() + '\n';
            struct stat st {};
            if (!writeAll(fd, lines) || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0) {
                m_error = FileSafety::errorText(errno);
                ::unlink(native.constData());
                ::close(fd);
                return Outcome::unusable;
            }
            m_fd = fd;
            m_device = st.st_dev;
            m_inode = st.st_ino;
            m_written = lines;
            return Outcome::taken;
        }
        if (errno != EEXIST) {
            m_error = FileSafety::errorText(errno);
            return Outcome::unusable;
        }
        const int held = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (held < 0) {
            if (errno == ENOENT) continue;
            m_error = FileSafety::errorText(errno);
            return Outcome::unusable;
        }
        struct stat st {};
        if (::fstat(held, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = QStringLiteral("it is no regular file");
            ::close(held);
            return Outcome::unusable;
        }
        const QList<QByteArray> lines = readFrom(held).split('\n');
        m_holderPid = lines.value(0).trimmed().toLongLong();
        m_holderHost = QString::fromUtf8(lines.value(2).trimmed());
        // Another computer's process cannot be seen from here, whatever else its lock says (a
        // copied system may share this one's machine id and even its boot id).
        if (!m_holderHost.isEmpty() && m_holderHost != thisHost) {
            ::close(held);
            return Outcome::heldElsewhere;
        }
        if (!isLeft(held, lines)) {
            ::close(held);
            return Outcome::heldHere;
        }
        // Only the file that was judged goes, not one another start put there since.
        struct stat now {};
        if (::lstat(native.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(native.constData());
        ::close(held);
    }
    m_error = QStringLiteral("it kept changing while it was being taken");
    return Outcome::unusable;
}

void HomeLock::release()
{
    if (m_fd < 0) return;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat now {};
    if (::lstat(native.constData(), &now) == 0 && now.st_dev == m_device && now.st_ino == m_inode &&
        readFrom(m_fd) == m_written)
        ::unlink(native.constData());
    // The file goes before the lock: while it stands at the path, it is held.
    ::close(m_fd);
    m_fd = -1;
}
