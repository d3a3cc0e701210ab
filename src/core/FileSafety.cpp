#include "core/FileSafety.h"

#include "core/Log.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace FileSafety {

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int Fd::release() { return std::exchange(m_fd, -1); }

void Fd::reset()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Fd openFolderAt(int parentFd, const QByteArray& name, bool listable)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        errno = EINVAL;
        return {};
    }
    Fd child(::openat(parentFd, name.constData(), listable ? kFolderListable : kFolderStep));
    if (!child.valid()) return {};
    // O_PATH|O_DIRECTORY already refuses anything else; checked again for every kind of open.
    struct stat st;
    if (::fstat(child.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    return child;
}

Fd walkDown(int rootFd, const QByteArray& relative, bool create, bool listable)
{
    Fd current(::openat(rootFd, ".", (listable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return {};
    for (const QByteArray& step : relative.split('/')) {
        if (step.isEmpty()) continue;
        Fd next = openFolderAt(current.get(), step, listable);
        if (!next.valid() && errno == ENOENT && create) {
            if (::mkdirat(current.get(), step.constData(), 0777) != 0 && errno != EEXIST) return {};
            next = openFolderAt(current.get(), step, listable);
        }
        if (!next.valid()) return {};
        current = std::move(next);
    }
    return current;
}

namespace {

// The records getdents64 fills in. Read raw rather than through readdir: glibc has no wrapper
// before 2.30, and readdir's fixed 32 KiB buffer costs extra system calls on large folders.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}  // namespace

bool forEachEntry(int dirFd, const std::function<void(const char* name, unsigned char type)>& each,
                  const ListingOptions& options)
{
    // A descriptor of its own unless told otherwise: the listing's position must not be shared
    // with the caller's.
    Fd own;
    if (!options.readCallersDescriptor) {
        own = Fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own.valid()) return false;
    }
    const int fd = options.readCallersDescriptor ? dirFd : own.get();
    std::vector<char> local;
    std::vector<char>& buffer = options.buffer ? *options.buffer : local;
    if (buffer.size() < 4096) buffer.resize(32 * 1024);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (long offset = 0; offset < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
            offset += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            each(name, d->d_type);
        }
    }
}

std::optional<std::vector<QByteArray>> listNames(int dirFd)
{
    std::vector<QByteArray> names;
    if (!forEachEntry(dirFd, [&](const char* name, unsigned char) { names.emplace_back(name); })) return std::nullopt;
    return names;
}

bool removeTree(int dirFd, const QByteArray& name, int maxDepth, const std::function<bool(const struct stat&)>& mayRemove)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        errno = EINVAL;
        return false;
    }
    if (mayRemove) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!mayRemove(st)) return false;
        if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name.constData(), 0) == 0;
    } else if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT) {
        return true;
    } else if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    if (maxDepth <= 0) {
        errno = ELOOP;
        return false;
    }
    const Fd dir = openFolderAt(dirFd, name, true);
    if (!dir.valid()) return false;
    bool all = true;
    if (const auto names = listNames(dir.get())) {
        for (const QByteArray& child : *names) all = removeTree(dir.get(), child, maxDepth - 1, mayRemove) && all;
    }
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 && all;
}

int syncFolder(int dirFd)
{
    const Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.valid() ? ::fsync(readable.get()) : -1;
}

namespace {

// One folder, held to ownFolder's rule at its own name only.
OwnFolder ownFolderAt(const QString& path, std::optional<mode_t> mode, bool make)
{
    OwnFolder out;
    const QByteArray native = QFile::encodeName(path);
    const auto refuse = [&](const QString& why, OwnFolder::Refused kind = OwnFolder::Refused::cannotOpen) {
        out.fd.reset();
        out.path = path;
        out.refusal = why;
        out.why = kind;
        static QMutex mutex;
        static QSet<QString> said;
        {
            QMutexLocker lock(&mutex);
            if (said.contains(path + QLatin1Char('\n') + why)) return std::move(out);
            said.insert(path + QLatin1Char('\n') + why);
        }
        Log::line(QStringLiteral("[Veltranmoor] Not using the folder ") + path + QStringLiteral(": ") + why);
        return std::move(out);
    };
    struct stat st;
    // A folder another process removes between the making and the opening (a journal folder
    // whose last user ends) is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (make) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash > 0) QDir().mkpath(path.left(slash));
            if (::mkdir(native.constData(), mode ? *mode : 0777) != 0 && errno != EEXIST) {
                out.error = errno;
                return refuse(errorText(errno));
            }
        }
        out.fd = Fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.fd.valid() || !make || errno != ENOENT) break;
    }
    if (out.fd.valid()) {
        if (::fstat(out.fd.get(), &st) != 0) {
            out.error = errno;
            return refuse(errorText(errno));
        }
        if (st.st_uid != ::geteuid()) {
            out.owner = st.st_uid;
            return refuse(QStringLiteral("the folder belongs to another user"), OwnFolder::Refused::otherUser);
        }
        if (mode && (st.st_mode & 07777) != *mode) ::fchmod(out.fd.get(), *mode);
        out.path = path;
        return out;
    }
    const int error = errno;
    if (::lstat(native.constData(), &st) != 0) {
        if (!make && errno == ENOENT) {
            out.path = path;
            out.missing = true;
            return out;
        }
        out.error = error;
        return refuse(errorText(error));
    }
    // A folder that could not be opened: another user's (one who keeps it to themselves, as
    // root does), or the user's own with its permissions taken away.
    if (S_ISDIR(st.st_mode)) {
        if (st.st_uid != ::geteuid()) {
            out.owner = st.st_uid;
            return refuse(QStringLiteral("the folder belongs to another user"), OwnFolder::Refused::otherUser);
        }
        out.error = error;
        return refuse(QStringLiteral("the folder cannot be opened (") + errorText(error) + QLatin1Char(')'));
    }
    if (!S_ISLNK(st.st_mode)) return refuse(QStringLiteral("it is no folder"), OwnFolder::Refused::notAFolder);
    // A link: followed only to a folder of this user's. O_DIRECTORY refuses anything else before
    // it is opened, so a device or a FIFO there is never touched.
    char to[PATH_MAX];
    const ssize_t length = ::readlink(native.constData(), to, sizeof to - 1);
    const QString leadsTo = length > 0 ? QFile::decodeName(QByteArray(to, int(length))) : QStringLiteral("?");
    out.fd = Fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.fd.valid()) {
        return refuse(errno == ENOENT ? QStringLiteral("it is a link to %1, which does not exist").arg(leadsTo)
                                      : QStringLiteral("it is a link to %1, which is no folder").arg(leadsTo),
                      OwnFolder::Refused::badLink);
    }
    if (::fstat(out.fd.get(), &st) != 0) {
        out.error = errno;
        return refuse(errorText(errno));
    }
    if (st.st_uid != ::geteuid()) {
        out.owner = st.st_uid;
        return refuse(QStringLiteral("it is a link to %1, a folder of another user").arg(leadsTo), OwnFolder::Refused::badLink);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.fd.get());
    char real[PATH_MAX];
    const ssize_t n = ::readlink(self.constData(), real, sizeof real - 1);
    if (n <= 0) return refuse(errorText(errno));
    out.path = QFile::decodeName(QByteArray(real, int(n)));
    return out;
}

// The folders from the application's own folder that holds `path` down to `path` itself; only
// `path` when it lies in none of them.
QStringList foldersDownTo(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    for (const QString& ours : {Paths::configDir(), Paths::appSupportDir(), Paths::cacheDir(), Paths::stateDir()}) {
        const QString top = QDir::cleanPath(ours);
        if (clean != top && !clean.startsWith(top + QLatin1Char('/'))) continue;
        QStringList levels{top};
        for (const QString& step : clean.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            levels << levels.last() + QLatin1Char('/') + step;
        return levels;
    }
    return {path};
}

OwnFolder ownFolderDown(const QString& path, std::optional<mode_t> mode, bool make)
{
    const QStringList levels = foldersDownTo(path);
    for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
        OwnFolder above = ownFolderAt(levels[i], std::nullopt, make);
        if (!above.ok()) return above;
    }
    return ownFolderAt(levels.last(), mode, make);
}

}  // namespace

OwnFolder ownFolder(const QString& path, std::optional<mode_t> mode) { return ownFolderDown(path, mode, true); }

OwnFolder existingOwnFolder(const QString& path) { return ownFolderDown(path, std::nullopt, false); }

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

namespace {

QByteArray randomTemporary()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(".tmp-");
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 12; ++i, bits /= 36) out += letters[bits % 36];
    return out;
}

// Gives the nameless file open at `fd` the name `to` in `dirFd`; never replaces.
int linkNameless(int fd, int dirFd, const QByteArray& to)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), dirFd, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Moves `from` to `to` in `dirFd` unless something stands at `to`.
int renameNoReplace(int dirFd, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link cannot replace either.
    if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) != 0) return errno;
    ::unlinkat(dirFd, from.constData(), 0);
    return 0;
}

}  // namespace

AtomicWrite writeAtomically(int dirFd, const QByteArray& name, const std::function<Status(int fd)>& fill,
                            const AtomicWriteOptions& options)
{
    AtomicWrite out;
    const auto fail = [&](int error) {
        out.fd.reset();
        out.error = error ? error : EIO;
        return std::move(out);
    };
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return fail(EINVAL);
    const auto nextTemporary = [&] { return options.temporaryName ? options.temporaryName() : randomTemporary(); };

    // The temporary name the file has, once it has one; removed again on every failure.
    QByteArray temporary;
    const auto dropTemporary = [&] {
        if (!temporary.isEmpty()) ::unlinkat(dirFd, temporary.constData(), 0);
        temporary.clear();
    };
    // Gives the file a temporary name: announced first, fresh on a clash.
    const auto takeTemporary = [&](const std::function<int(const QByteArray&)>& make) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray candidate = nextTemporary();
            if (options.announce && !options.announce(candidate)) return ECANCELED;
            const int error = make(candidate);
            if (error == 0) {
                temporary = candidate;
                return 0;
            }
            if (error != EEXIST) return error;
        }
        return EEXIST;
    };

    // The mode of the file being replaced, taken before anything of the new one exists.
    std::optional<mode_t> keptMode;
    if (options.keepMode) {
        struct stat existing;
        if (::fstatat(dirFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
            keptMode = existing.st_mode & 07777;
        }
    }

    bool nameless = true;
    out.fd = Fd(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, options.mode));
    if (!out.fd.valid()) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return fail(errno);
        nameless = false;
        const int error = takeTemporary([&](const QByteArray& candidate) {
            out.fd = Fd(::openat(dirFd, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 options.mode));
            return out.fd.valid() ? 0 : errno;
        });
        if (error) return fail(error);
    }
    if (keptMode && ::fchmod(out.fd.get(), *keptMode) != 0) {
        const int error = errno;
        dropTemporary();
        return fail(error);
    }
    if (options.lockFirst && ::flock(out.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        dropTemporary();
        return fail(error);
    }
    if (fill) {
        const Status filled = fill(out.fd.get());
        if (!filled.ok()) {
            const int error = errno ? errno : EIO;
            dropTemporary();
            return fail(error);
        }
    }
    if (options.sync && ::fsync(out.fd.get()) != 0) {
        const int error = errno;
        dropTemporary();
        return fail(error);
    }
    if (options.beforeNamed && !options.beforeNamed(out.fd.get())) {
        dropTemporary();
        return fail(ECANCELED);
    }

    int error = 0;
    if (nameless && options.noReplace) {
        // A nameless file takes its name by a link, which never replaces.
        error = linkNameless(out.fd.get(), dirFd, name);
        if (error) return fail(error);
        if (options.sync && !options.deferFolderSync) syncFolder(dirFd);
        return out;
    }
    if (nameless && temporary.isEmpty()) {
        error = takeTemporary([&](const QByteArray& candidate) { return linkNameless(out.fd.get(), dirFd, candidate); });
        if (error) return fail(error);
    }
    if (options.noReplace) {
        error = renameNoReplace(dirFd, temporary, name);
    } else if (::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0) {
        error = errno;
    }
    if (error) {
        dropTemporary();
        return fail(error);
    }
    temporary.clear();
    if (options.sync && !options.deferFolderSync) syncFolder(dirFd);
    return out;
}

void syncFolder(const QString& folder)
{
    const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

QString StoredRead::why() const
{
    switch (refusal) {
    case Refusal::none: return {};
    case Refusal::notRegularFile: return QStringLiteral("not a regular file");
    case Refusal::tooLarge: return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    case Refusal::missing:
    case Refusal::unreadable: return errorText(error);
    }
    return {};
}

StoredRead readStoredFile(const QString& path, qint64 maxBytes)
{
    StoredRead result;
    result.maxBytes = maxBytes;
    const auto refuse = [&result](StoredRead::Refusal why, int error = 0) {
        result.refusal = why;
        result.error = error;
        result.bytes.clear();
        return result;
    };
    // O_NONBLOCK: opening a FIFO with no writer would wait for one for good.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A file where a folder of the path should be (ENOTDIR) leaves nothing under the name either:
    // it reads as missing, as it did before the store was first written.
    if (!fd.valid())
        return refuse(errno == ENOENT || errno == ENOTDIR ? StoredRead::Refusal::missing : StoredRead::Refusal::unreadable,
                      errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return refuse(StoredRead::Refusal::unreadable, errno);
    if (!S_ISREG(st.st_mode)) return refuse(StoredRead::Refusal::notRegularFile);
    if (st.st_size > maxBytes) return refuse(StoredRead::Refusal::tooLarge);
    // One byte past the cap tells a file that grew since the fstat from one that did not.
    result.bytes.resize(qsizetype(st.st_size) + 1);
    qint64 filled = 0;
    for (;;) {
        if (filled == result.bytes.size()) {
            if (filled > maxBytes) return refuse(StoredRead::Refusal::tooLarge);
            result.bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, std::max<qint64>(filled * 2, 4096))));
        }
        const ssize_t n = ::read(fd.get(), result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(StoredRead::Refusal::unreadable, errno);
        if (n == 0) break;
        filled += n;
    }
    if (filled > maxBytes) return refuse(StoredRead::Refusal::tooLarge);
    result.bytes.resize(qsizetype(filled));
    return result;
}

StoredRead readStoredFileSayingRefusals(const QString& path, qint64 maxBytes)
{
    StoredRead read = readStoredFile(path, maxBytes);
    if (read.ok() || read.refusal == StoredRead::Refusal::missing) return read;
    static QMutex mutex;
    static QSet<QString> said;
    const QString why = read.why();
    {
        QMutexLocker lock(&mutex);
        if (said.contains(path + QLatin1Char('\n') + why)) return read;
        said.insert(path + QLatin1Char('\n') + why);
    }
    Log::line(QStringLiteral("[Veltranmoor] Ignoring ") + path + QStringLiteral(" (") + why + QLatin1Char(')'));
    return read;
}

}  // namespace FileSafety
