#include "core/Trash.h"

#include "core/ByteCountFormatter.h"
#include "core/CopyWithTimes.h"
#include "core/Log.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Trash {

namespace {

constexpr int kStep = FileSafety::kFolderStep;
constexpr int kListable = FileSafety::kFolderListable;
constexpr const char kPartialPrefix[] = ".veltranmoor-partial-";
constexpr const char kInfoSuffix[] = ".trashinfo";
constexpr int kNameMax = 255;

// One step down without following a link; the result must be a folder.
Fd stepInto(int parentFd, const QByteArray& name, int flags)
{
    return FileSafety::openFolderAt(parentFd, name, flags != kStep);
}

using FileSafety::errorText;
using FileSafety::listNames;
using FileSafety::removeTree;
using FileSafety::writeAll;

QByteArray deletionDate()
{
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    const size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return QByteArray(text, qsizetype(n));
}

// What a cross-device copy took, so that only those entries, unchanged, are removed after.
struct Copied {
    off_t size;
    struct timespec modified;
};
using CopyLog = QHash<QPair<quint64, quint64>, Copied>;

QPair<quint64, quint64> idOf(const struct stat& st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

bool copyEntry(int srcDir, const QByteArray& name, int dstDir, const QByteArray& dstName, CopyLog& log)
{
    struct stat st;
    if (fstatat(srcDir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        Fd in(openat(srcDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!in.valid() || fstat(in.get(), &opened) != 0 || idOf(opened) != idOf(st)) return false;
        Fd out(openat(dstDir, dstName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 07777));
        if (!out.valid()) return false;
        // A quit abandons the copy like a failed read, and so does a time that would not take:
        // the original stays where it was.
        if (!copyWithTimes(in.get(), out.get())) return false;
        if (fsync(out.get()) != 0) return false;
        log.insert(idOf(opened), Copied{opened.st_size, opened.st_mtim});
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = readlinkat(srcDir, name.constData(), target.data(), target.size() - 1);
        if (n < 0) return false;
        target[size_t(n)] = '\0';
        if (symlinkat(target.data(), dstDir, dstName.constData()) != 0) return false;
        log.insert(idOf(st), Copied{st.st_size, st.st_mtim});
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        Fd src(openat(srcDir, name.constData(), kListable));
        struct stat opened;
        if (!src.valid() || fstat(src.get(), &opened) != 0 || idOf(opened) != idOf(st)) return false;
        if (mkdirat(dstDir, dstName.constData(), 0700) != 0) return false;
        Fd dst(openat(dstDir, dstName.constData(), kListable));
        if (!dst.valid()) return false;
        const auto names = listNames(src.get());
        if (!names) return false;
        for (const QByteArray& child : *names) {
            if (!copyEntry(src.get(), child, dst.get(), child, log)) return false;
        }
        fchmod(dst.get(), st.st_mode & 07777);
        if (fsync(dst.get()) != 0) return false;
        log.insert(idOf(opened), Copied{0, {}});
        return true;
    }
    errno = EOPNOTSUPP;  // sockets, pipes and devices are not copied
    return false;
}

// Removes the source of a finished copy: only entries the copy took, and only files that did
// not change since; a folder that gained entries meanwhile stays with them.
bool removeCopied(int srcDir, const QByteArray& name, const CopyLog& log)
{
    return removeTree(srcDir, name, 64, [&log](const struct stat& st) {
        const auto it = log.constFind(idOf(st));
        if (it == log.constEnd()) return false;
        return !S_ISREG(st.st_mode) || (st.st_size == it->size && st.st_mtim.tv_sec == it->modified.tv_sec &&
                                        st.st_mtim.tv_nsec == it->modified.tv_nsec);
    });
}

int syncDirectory(int dirFd) { return FileSafety::syncFolder(dirFd); }

struct TrashDir {
    Fd root;  // the Trash folder itself, for its size cache; invalid where not needed
    Fd files;
    Fd info;
    QString path;
    dev_t device = 0;
};

std::optional<TrashDir> openParts(int trashFd, const QString& path, bool checkOwner)
{
    const uid_t uid = getuid();
    TrashDir dir;
    dir.path = path;
    dir.root = Fd(fcntl(trashFd, F_DUPFD_CLOEXEC, 0));
    for (const char* part : {"files", "info"}) {
        if (mkdirat(trashFd, part, 0700) != 0 && errno != EEXIST) return std::nullopt;
        Fd fd = stepInto(trashFd, part, kStep);
        struct stat st;
        if (!fd.valid() || fstat(fd.get(), &st) != 0) return std::nullopt;
        if (checkOwner && st.st_uid != uid) return std::nullopt;
        dir.device = st.st_dev;
        (part[0] == 'f' ? dir.files : dir.info) = std::move(fd);
    }
    return dir;
}

// $XDG_DATA_HOME/Trash, created private when missing. The user's own links on the way to it
// are followed: what goes there is only ever moved into it.
std::optional<TrashDir> homeTrash()
{
    const QString trash = Paths::trashDir();
    const FileSafety::OwnFolder dir = FileSafety::ownFolder(trash, 0700);
    if (!dir.ok()) return std::nullopt;
    return openParts(dir.fd.get(), trash, false);
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as octal.
QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto octal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether the desktop's Trash (the one file managers list, restore from and empty) shows a
// Trash folder at the top of the mount at `top`. It leaves out the mounts it counts as the
// system's own: virtual and memory file systems (a tmpfs ~/.cache among them), pseudo devices,
// and the system's own folders. An item there would lie in a Trash the user can neither see
// nor empty, while we tell them to empty it; it goes to the user's own Trash instead. A mount
// that cannot be found in the table is not shown either.
bool desktopShowsTrashAt(const QByteArray& top)
{
    static const QSet<QByteArray> systemTypes = {
        "adfs",   "afs",     "auto",     "autofs",     "autofs4", "cgroup",     "configfs",  "cxfs",      "debugfs",
        "devfs",  "devpts",  "devtmpfs", "ecryptfs",   "fdescfs", "fusectl",    "gfs",       "gfs2",      "gpfs",
        "hugetlbfs", "kernfs", "linprocfs", "linsysfs", "lustre", "lustre_lite", "mfs",      "mqueue",    "ncpfs",
        "nfsd",   "nullfs",  "ocfs2",    "overlay",    "proc",    "procfs",     "pstore",    "ptyfs",     "rootfs",
        "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tmpfs", "usbfs"};
    static const QSet<QByteArray> systemSources = {"devpts", "none", "sunrpc", "/dev/loop", "/dev/vn"};
    static const QSet<QByteArray> systemFolders = {
        "/",         "/bin",       "/boot",         "/compat/linux/proc", "/compat/linux/sys", "/dev",      "/etc",
        "/home",     "/lib",       "/lib64",        "/libexec",           "/live/cow",         "/live/image", "/media",
        "/mnt",      "/net",       "/opt",          "/proc",              "/rescue",           "/root",     "/sbin",
        "/srv",      "/sys",       "/tmp",          "/usr",               "/usr/X11R6",        "/usr/local", "/usr/obj",
        "/usr/ports", "/usr/src",  "/usr/xobj",     "/var",               "/var/crash",        "/var/local", "/var/log",
        "/var/log/audit", "/var/mail", "/var/run",  "/var/tmp"};
    if (systemFolders.contains(top) || top.startsWith("/dev/") || top.startsWith("/proc/") || top.startsWith("/sys/"))
        return false;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    std::optional<bool> shown;
    // A later line for the same folder is a mount on top of the earlier one.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const qsizetype separator = line.indexOf(" - ");
        if (separator < 0) continue;
        const QList<QByteArray> fields = line.left(separator).split(' ');
        const QList<QByteArray> rest = line.mid(separator + 3).split(' ');
        if (fields.size() < 5 || rest.size() < 2 || unescapeMountField(fields[4]) != top) continue;
        shown = !systemTypes.contains(rest[0]) && !systemSources.contains(unescapeMountField(rest[1]));
    }
    return shown.value_or(false);
}

// The blocks a folder in the Trash takes, as du -B1 counts them: the folder and everything
// below it, each file once however many links it has.
quint64 blocksBelow(int dirFd, const QByteArray& name, QSet<QPair<quint64, quint64>>& seen, int depth)
{
    struct stat st;
    if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (seen.contains(idOf(st))) return 0;
    seen.insert(idOf(st));
    quint64 total = quint64(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode) || depth == 0) return total;
    const Fd dir = stepInto(dirFd, name, kListable);
    if (!dir.valid()) return total;
    if (const auto names = listNames(dir.get())) {
        for (const QByteArray& child : *names) total += blocksBelow(dir.get(), child, seen, depth - 1);
    }
    return total;
}

constexpr const char kDirectorySizes[] = "directorysizes";

// Keeps the Trash's cache of its folders' sizes in the layout file managers read, so a
// file manager need not walk a large folder to tell the Trash's size: one line per folder in
// the Trash, "<bytes> <seconds of its record's time> <its name percent-encoded>", the file
// replaced whole in one step (a reader never meets it torn; two writers at once may lose a
// line, which the cache allows). The folder `target` just arrived; lines for folders no longer
// in the Trash (emptied or restored since) go.
void noteDirectorySize(const TrashDir& trash, const QByteArray& target, const QByteArray& infoName)
{
    if (!trash.root.valid()) return;
    struct stat record;
    if (fstatat(trash.info.get(), infoName.constData(), &record, AT_SYMLINK_NOFOLLOW) != 0) return;
    QSet<QPair<quint64, quint64>> seen;
    const quint64 size = blocksBelow(trash.files.get(), target, seen, 256);

    QByteArray kept;
    const Fd old(openat(trash.root.get(), kDirectorySizes, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat oldSt;
    if (old.valid() && fstat(old.get(), &oldSt) == 0 && S_ISREG(oldSt.st_mode)) {
        constexpr qsizetype kMaxCache = 4 << 20;
        QByteArray text;
        char buffer[16384];
        for (ssize_t n; text.size() < kMaxCache && (n = ::read(old.get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, qsizetype(n));
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields[2].isEmpty()) continue;
            const QByteArray name = QByteArray::fromPercentEncoding(fields[2]);
            struct stat item;
            if (name == target || name.contains('/') || name == "." || name == ".." ||
                fstatat(trash.files.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(item.st_mode)) {
                continue;
            }
            kept += line + '\n';
        }
    }
    const QByteArray line = QByteArray::number(size) + ' ' + QByteArray::number(qint64(record.st_mtim.tv_sec)) + ' ' +
                            encodePath(target) + '\n';
    FileSafety::AtomicWriteOptions options;
    options.sync = false;  // a cache: a lost line is counted again by whoever reads it
    FileSafety::writeAtomically(
        trash.root.get(), kDirectorySizes,
        [&](int fd) { return writeAll(fd, kept + line) ? Status::success() : Status::failure(errorText(errno)); }, options);
}

// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder and not a link, else
// $topdir/.Trash-$uid; either must be ours, a real folder and on the item's device, on a mount
// whose Trash the desktop shows.
// The top of the mount of `device` that holds `parentPath`, or nothing when `parentPath` is not on it.
std::optional<QString> mountTop(dev_t device, const QString& parentPath)
{
    QString top = QDir::cleanPath(parentPath);
    struct stat st;
    if (stat(QFile::encodeName(top).constData(), &st) != 0 || st.st_dev != device) return std::nullopt;
    while (top != QLatin1String("/")) {
        QString up = top.left(top.lastIndexOf(QLatin1Char('/')));
        if (up.isEmpty()) up = QStringLiteral("/");
        if (stat(QFile::encodeName(up).constData(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

std::optional<TrashDir> topdirTrash(dev_t device, const QString& parentPath)
{
    const std::optional<QString> found = mountTop(device, parentPath);
    if (!found) return std::nullopt;
    const QString top = *found;
    if (!desktopShowsTrashAt(QFile::encodeName(top))) return std::nullopt;
    Fd topFd(open(QFile::encodeName(top).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid()) return std::nullopt;
    const uid_t uid = getuid();
    const QString prefix = top == QLatin1String("/") ? QString() : top;

    auto ours = [&](int dirFd, const QByteArray& name, const QString& path) -> std::optional<TrashDir> {
        if (mkdirat(dirFd, name.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        Fd fd = stepInto(dirFd, name, kStep);
        struct stat own;
        if (!fd.valid() || fstat(fd.get(), &own) != 0 || own.st_uid != uid || own.st_dev != device) {
            return std::nullopt;
        }
        std::optional<TrashDir> dir = openParts(fd.get(), path, true);
        if (dir && dir->device != device) return std::nullopt;
        return dir;
    };

    const QByteArray uidText = QByteArray::number(uid);
    struct stat shared;
    if (fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        Fd sharedFd = stepInto(topFd.get(), ".Trash", kStep);
        if (sharedFd.valid()) {
            if (auto dir = ours(sharedFd.get(), uidText, prefix + QStringLiteral("/.Trash/") + QString::fromLatin1(uidText))) {
                return dir;
            }
        }
    }
    const QByteArray own = ".Trash-" + uidText;
    return ours(topFd.get(), own, prefix + QLatin1Char('/') + QString::fromLatin1(own));
}

// The name in the Trash for the n-th try, short enough to take the record's suffix.
QByteArray trashName(const QByteArray& name, int n)
{
    const QByteArray suffix = n == 1 ? QByteArray() : "." + QByteArray::number(n);
    const qsizetype room = kNameMax - qsizetype(sizeof kInfoSuffix - 1) - suffix.size();
    return name.left(room) + suffix;
}

// Which records this process writes, so that a later start can tell its own leftovers from
// anybody else's. Each mover keeps a journal in our state folder, locked while the mover lives
// (locked before it has a name, so no start-up sweep can take it for a stopped mover's). Its
// lines: "T <Trash folder>" before the mover first writes there, and "R <inode> <Trash folder>
// <record name>" once a record is written complete and before it takes its name (the paths
// percent-encoded). A normal end deletes the journal; a journal nobody holds locked was left by
// a stop part-way. The journal's name carries the mover's token, "<pid>-<six letters or
// digits>", which starts the names of its temporaries in the Trash.
constexpr const char kJournalPrefix[] = "trash-moves-";
constexpr const char kRecordPrefix[] = ".veltranmoor-record-";
constexpr int kTokenLetters = 6;

QString journalDir() { return Paths::stateDir() + QStringLiteral("/trash-journal"); }

// A token of the exact form a mover writes.
bool isToken(const QByteArray& token)
{
    const qsizetype dash = token.indexOf('-');
    if (dash <= 0 || token.size() - dash - 1 != kTokenLetters) return false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char c = token.at(i);
        const bool digit = c >= '0' && c <= '9';
        if (i < dash ? !digit : i > dash && !digit && !(c >= 'a' && c <= 'z')) return false;
    }
    return true;
}

// The name after `prefix` + token + "-": only digits, as the mover numbers its temporaries.
bool isNumberedAfter(const QByteArray& name, const QByteArray& prefix)
{
    if (!name.startsWith(prefix) || name.size() == prefix.size()) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        if (name.at(i) < '0' || name.at(i) > '9') return false;
    }
    return true;
}

class Journal {
public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal()
    {
        if (!m_fd.valid()) return;
        unlink(QFile::encodeName(m_path).constData());
        // No trace once no mover is at work; a folder still holding a journal stays.
        const QByteArray dir = QFile::encodeName(journalDir());
        if (rmdir(dir.constData()) == 0) rmdir(dir.left(dir.lastIndexOf('/')).constData());
    }

    // A name of our own for this mover's temporaries, unique among the journals.
    const QByteArray& token()
    {
        open();
        return m_token;
    }

    // Before the mover first writes into the Trash folder `trash`.
    void noteTrash(const TrashDir& trash)
    {
        open();
        if (!m_trashes.contains(trash.path)) {
            m_trashes.insert(trash.path);
            append("T " + encodePath(QFile::encodeName(trash.path)));
        }
    }

    // The temporary name of the next record, where a record cannot be written without a name.
    QByteArray recordTemporary()
    {
        open();
        return kRecordPrefix + m_token + '-' + QByteArray::number(++m_records);
    }

    void recordWritten(const TrashDir& trash, const QByteArray& infoName, ino_t inode)
    {
        append("R " + QByteArray::number(quint64(inode)) + ' ' + encodePath(QFile::encodeName(trash.path)) + ' ' +
               encodePath(infoName));
    }

private:
    // A journal that cannot be kept only costs the sweep.
    void append(const QByteArray& line)
    {
        if (m_fd.valid()) writeAll(m_fd.get(), line + '\n');
    }

    static QByteArray randomLetters()
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QByteArray out;
        quint64 bits = QRandomGenerator::system()->generate64();
        for (int i = 0; i < kTokenLetters; ++i, bits /= 36) out += letters[bits % 36];
        return out;
    }

    void open()
    {
        if (m_opened) return;
        m_opened = true;
        const QByteArray pid = QByteArray::number(getpid());
        // Another mover that ends meanwhile may remove the folder just made: made again.
        for (int attempt = 0; attempt < 8 && !m_fd.valid(); ++attempt) {
            const FileSafety::OwnFolder dir = FileSafety::ownFolder(journalDir());
            if (!dir.ok()) break;
            const QByteArray token = pid + '-' + randomLetters();
            const QByteArray name = kJournalPrefix + token;
            FileSafety::AtomicWriteOptions options;
            options.noReplace = true;
            options.lockFirst = true;
            FileSafety::AtomicWrite made = FileSafety::writeAtomically(dir.fd.get(), name, {}, options);
            if (made.ok()) {
                m_token = token;
                m_path = journalDir() + QLatin1Char('/') + QFile::decodeName(name);
                m_fd = std::move(made.fd);
            } else if (made.error != EEXIST && made.error != ENOENT) {
                break;
            }
        }
        // Without a journal the temporaries carry a token no journal names: never swept.
        if (!m_fd.valid()) m_token = pid + "-x" + QByteArray::number(quintptr(this), 16);
    }

    bool m_opened = false;
    Fd m_fd;
    QString m_path;
    QByteArray m_token;
    QSet<QString> m_trashes;
    quint64 m_records = 0;
};

// Removes the entries of the folder `dirFd` named `prefix` and a number; returns how many.
int removeNumbered(int dirFd, const QByteArray& prefix)
{
    int removed = 0;
    if (const auto names = listNames(dirFd)) {
        for (const QByteArray& name : *names) {
            if (isNumberedAfter(name, prefix) && removeTree(dirFd, name)) ++removed;
        }
    }
    return removed;
}

// Says once per process that a journal entry was left alone.
void reportBadEntry(const QByteArray& what, const QString& why)
{
    static std::mutex lock;
    static QSet<QByteArray> reported;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (reported.contains(what)) return;
        reported.insert(what);
    }
    Log::line(QStringLiteral("[Trash] left alone in the journal folder: ") + QString::fromUtf8(what) +
              QStringLiteral(" (") + why + QLatin1Char(')'));
}

// The Trash folder `dir` opened for sweeping, when it is one of ours: the user's Trash, or
// ".Trash-UID" or ".Trash/UID" at the top of a mount, owned by us. Nothing is created.
std::optional<TrashDir> ourTrashAt(const QByteArray& dir)
{
    const QString path = QFile::decodeName(dir);
    const bool home = path == Paths::trashDir();
    if (!home && (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)) return std::nullopt;
    const uid_t uid = getuid();
    const QByteArray uidText = QByteArray::number(uid);
    Fd trash;
    bool checkOwner = true;
    if (home) {
        trash = Fd(::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        checkOwner = false;
    } else {
        const qsizetype slash = dir.lastIndexOf('/');
        const QByteArray last = dir.mid(slash + 1);
        QByteArray top = dir.left(slash);
        QList<QByteArray> steps;
        if (last == ".Trash-" + uidText) {
            steps = {last};
        } else if (last == uidText && top.endsWith("/.Trash")) {
            top.chop(qsizetype(sizeof "/.Trash" - 1));
            steps = {".Trash", last};
        } else {
            return std::nullopt;
        }
        if (top.isEmpty()) top = "/";
        struct stat topSt, upSt;
        const QByteArray up = top == "/" ? top : (top.lastIndexOf('/') == 0 ? QByteArray("/") : top.left(top.lastIndexOf('/')));
        if (::stat(top.constData(), &topSt) != 0 || ::stat(up.constData(), &upSt) != 0) return std::nullopt;
        // The top of a mount: its parent lies on another file system (or it is "/").
        if (top != "/" && upSt.st_dev == topSt.st_dev) return std::nullopt;
        trash = Fd(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (const QByteArray& step : std::as_const(steps)) {
            if (!trash.valid()) break;
            trash = stepInto(trash.get(), step, kStep);
        }
        struct stat own;
        if (!trash.valid() || ::fstat(trash.get(), &own) != 0 || own.st_uid != uid || own.st_dev != topSt.st_dev) {
            return std::nullopt;
        }
    }
    if (!trash.valid()) return std::nullopt;
    TrashDir out;
    out.path = path;
    for (const char* part : {"files", "info"}) {
        Fd fd = stepInto(trash.get(), part, kListable);
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || (checkOwner && st.st_uid != uid)) return std::nullopt;
        out.device = st.st_dev;
        (part[0] == 'f' ? out.files : out.info) = std::move(fd);
    }
    return out;
}

// Undoes what one stopped mover left: its records whose item never arrived (the inode it
// wrote, so a record somebody else wrote under that name is left alone), its temporary records
// and its half copies. The journal is untrusted input: only Trash folders of ours are touched,
// and only under names of the exact form the mover writes. Returns how many were removed;
// `trusted` tells whether every entry was one a mover of ours writes.
int sweepJournal(int journalFd, const QByteArray& journalName, const QByteArray& token, bool& trusted)
{
    constexpr qsizetype kMaxJournal = 16 << 20;
    QByteArray text;
    char buffer[16384];
    for (ssize_t n; text.size() < kMaxJournal && (n = ::read(journalFd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, qsizetype(n));
    int removed = 0;
    std::map<QByteArray, std::optional<TrashDir>> trashes;
    bool bad = false;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The last line may be cut short.
        if (fields.size() == 2 && fields[0] == "T") {
            const QByteArray dir = QByteArray::fromPercentEncoding(fields[1]);
            if (trashes.count(dir)) continue;
            std::optional<TrashDir> trash = ourTrashAt(dir);
            bad = bad || !trash;
            trashes.emplace(dir, std::move(trash));
            continue;
        }
        if (fields.size() != 4 || fields[0] != "R") continue;
        bool ok = false;
        const quint64 inode = fields[1].toULongLong(&ok);
        const QByteArray dir = QByteArray::fromPercentEncoding(fields[2]);
        const QByteArray infoName = QByteArray::fromPercentEncoding(fields[3]);
        const auto trash = trashes.find(dir);
        if (!ok || trash == trashes.end() || !trash->second || infoName.size() <= qsizetype(sizeof kInfoSuffix - 1) ||
            !infoName.endsWith(kInfoSuffix) || infoName.contains('/')) {
            bad = true;
            continue;
        }
        const int info = trash->second->info.get();
        const int files = trash->second->files.get();
        struct stat record;
        if (fstatat(info, infoName.constData(), &record, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(record.st_mode) ||
            quint64(record.st_ino) != inode) {
            continue;
        }
        const QByteArray itemName = infoName.chopped(qsizetype(sizeof kInfoSuffix - 1));
        struct stat item;
        if (fstatat(files, itemName.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (unlinkat(info, infoName.constData(), 0) == 0) ++removed;
    }
    for (const auto& [dir, trash] : trashes) {
        if (!trash) continue;
        removed += removeNumbered(trash->info.get(), kRecordPrefix + token + '-');
        removed += removeNumbered(trash->files.get(), kPartialPrefix + token + '-');
    }
    if (bad) reportBadEntry(journalName, QStringLiteral("it names a folder that is not a Trash of ours"));
    trusted = !bad;
    return removed;
}

}  // namespace

Fd openDirectory(const QString& dir, bool listable)
{
    const QString clean = QDir::cleanPath(dir);
    if (!QDir::isAbsolutePath(clean)) {
        errno = EINVAL;
        return {};
    }
    const QString home = QDir::cleanPath(Paths::home());
    const int last = listable ? kListable : kStep;
    Fd current;
    QByteArray below;
    if (home != QLatin1String("/") && clean.startsWith(home + QLatin1Char('/'))) {
        current = Fd(open(QFile::encodeName(home).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        below = QFile::encodeName(clean.mid(home.size() + 1));
    } else if (clean == QLatin1String("/")) {
        return Fd(open("/", (listable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    } else {
        const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash == 0 ? QStringLiteral("/") : clean.left(slash);
        current = Fd(open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        below = QFile::encodeName(clean.mid(slash + 1));
    }
    if (!current.valid()) return {};
    const QList<QByteArray> steps = below.split('/');
    for (qsizetype i = 0; i < steps.size(); ++i) {
        current = stepInto(current.get(), steps[i], i + 1 == steps.size() ? last : kStep);
        if (!current.valid()) return {};
    }
    return current;
}

QByteArray encodePath(const QByteArray& path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                           u == '.' || u == '_' || u == '~' || u == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

struct Mover::State {
    std::optional<TrashDir> home;
    Journal journal;
    std::optional<NoRoom> noRoom;
};

const std::optional<NoRoom>& Mover::noRoom() const { return d->noRoom; }

Mover::Mover() : d(std::make_unique<State>()) {}
Mover::~Mover() = default;

Result<QString> moveAt(int parentFd, const QString& parentPath, const QByteArray& name)
{
    return Mover().moveAt(parentFd, parentPath, name);
}

Result<QString> Mover::moveAt(int parentFd, const QString& parentPath, const QByteArray& name)
{
    const QString shown = QFile::decodeName(name);
    d->noRoom.reset();
    auto failed = [&](const QString& why) {
        return Result<QString>::failure(QStringLiteral("Could not move ") + shown + QStringLiteral(" to the Trash: ") + why);
    };
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return failed(QStringLiteral("not a name"));
    const QString parent = QDir::cleanPath(parentPath);
    if (!QDir::isAbsolutePath(parent)) return failed(QStringLiteral("no absolute origin"));
    struct stat item;
    if (fstatat(parentFd, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0) return failed(errorText(errno));

    if (!d->home) d->home = homeTrash();
    if (!d->home) return failed(QStringLiteral("cannot create the Trash folder ") + Paths::trashDir());
    TrashDir* trash = &*d->home;
    std::optional<TrashDir> top;
    bool copy = false;
    if (trash->device != item.st_dev) {
        top = topdirTrash(item.st_dev, parent);
        if (top) {
            trash = &*top;
        } else {
            copy = true;  // no Trash on the item's own file system: into the user's, by copy
        }
    }

    // A copy takes room on the Trash's file system (the user's home disk, as a rule) while the
    // original still holds its own: it starts only when the copy fits and the disk keeps its
    // floor afterwards.
    auto roomForCopy = [&]() -> std::optional<QString> {
        struct statvfs fs;
        if (fstatvfs(trash->files.get(), &fs) != 0) return QStringLiteral("cannot tell the free space of the Trash's disk");
        QSet<QPair<quint64, quint64>> seen;
        NoRoom room;
        room.trashPath = trash->path;
        room.needed = blocksBelow(parentFd, name, seen, 256);
        room.available = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
        room.total = uint64_t(fs.f_blocks) * uint64_t(fs.f_frsize);
        room.floor = copyFloor(room.total);
        if (room.shortBy() == 0) return std::nullopt;
        d->noRoom = room;
        return QStringLiteral("the Trash is on another disk, which has no room for a copy of it");
    };
    if (copy) {
        if (const auto refused = roomForCopy()) return failed(*refused);
    }

    const QByteArray origin = QFile::encodeName(parent == QLatin1String("/") ? QString() : parent) + '/' + name;
    const QByteArray record = "[Trash Info]\nPath=" + encodePath(origin) + "\nDeletionDate=" + deletionDate() + '\n';
    for (int n = 1; n < 100000;) {
        const QByteArray target = trashName(name, n);
        const QByteArray infoName = target + kInfoSuffix;
        {
            // Written complete without a name (or under a temporary name of our own), noted in
            // the journal, then given its name without replacing anything: a stop at any moment
            // leaves no record under this name, or one the next start knows as ours.
            d->journal.noteTrash(*trash);
            FileSafety::AtomicWriteOptions options;
            options.noReplace = true;
            // A record is as durable as the move it describes, which is not synced either.
            options.sync = false;
            options.temporaryName = [&] { return d->journal.recordTemporary(); };
            options.beforeNamed = [&](int fd) {
                struct stat written;
                if (fstat(fd, &written) != 0) return false;
                d->journal.recordWritten(*trash, infoName, written.st_ino);
                return true;
            };
            const FileSafety::AtomicWrite written = FileSafety::writeAtomically(
                trash->info.get(), infoName,
                [&](int fd) { return writeAll(fd, record) ? Status::success() : Status::failure(errorText(errno)); },
                options);
            if (!written.ok()) {
                if (written.error == EEXIST) {
                    ++n;
                    continue;
                }
                return failed(QStringLiteral("cannot write its record: ") + errorText(written.error));
            }
        }
        const QString where = trash->path + QStringLiteral("/files/") + QFile::decodeName(target);
        if (!copy) {
            if (renameat2(parentFd, name.constData(), trash->files.get(), target.constData(), RENAME_NOREPLACE) == 0) {
                if (S_ISDIR(item.st_mode)) noteDirectorySize(*trash, target, infoName);
                return Result<QString>::success(where);
            }
            const int error = errno;
            unlinkat(trash->info.get(), infoName.constData(), 0);
            if (error == EEXIST) {
                ++n;
            } else if (error == EXDEV) {
                copy = true;  // the same file system under another mount: the same name again, by copy
                if (const auto refused = roomForCopy()) return failed(*refused);
            } else {
                return failed(errorText(error));
            }
            continue;
        }

        // Copied under a name of our own first, so a stop part-way never leaves a half item
        // behind a complete record; start-up removes such leftovers.
        const QByteArray partial = kPartialPrefix + d->journal.token() + '-' + QByteArray::number(n);
        CopyLog log;
        int error = 0;
        if (!copyEntry(parentFd, name, trash->files.get(), partial, log) || syncDirectory(trash->files.get()) != 0) {
            error = errno;
        } else if (renameat2(trash->files.get(), partial.constData(), trash->files.get(), target.constData(),
                             RENAME_NOREPLACE) != 0) {
            error = errno;
        }
        if (error != 0) {
            removeTree(trash->files.get(), partial);
            unlinkat(trash->info.get(), infoName.constData(), 0);
            if (error == EEXIST) {
                ++n;
                continue;
            }
            return failed(errorText(error ? error : EIO));
        }
        syncDirectory(trash->files.get());
        if (S_ISDIR(item.st_mode)) noteDirectorySize(*trash, target, infoName);
        if (!removeCopied(parentFd, name, log)) {
            return failed(QStringLiteral("copied to the Trash, but it changed meanwhile and part of it stays"));
        }
        return Result<QString>::success(where);
    }
    return failed(QStringLiteral("no free name in the Trash"));
}

std::optional<dev_t> destinationDevice(const QString& parentPath)
{
    struct stat item;
    if (stat(QFile::encodeName(parentPath).constData(), &item) != 0) return std::nullopt;
    // The user's Trash, or where it would be made: its nearest existing folder.
    std::optional<dev_t> home;
    for (QString path = QDir::cleanPath(Paths::trashDir()); !home;) {
        struct stat st;
        if (lstat(QFile::encodeName(path).constData(), &st) == 0) {
            home = st.st_dev;
        } else if (errno != ENOENT || path.size() <= 1) {
            return std::nullopt;
        } else {
            path = QFileInfo(path).path();
        }
    }
    if (*home == item.st_dev) return item.st_dev;
    // As moveAt chooses, without making anything: the mount's own Trash where the desktop shows
    // one and it is (or can be made) ours, else a copy into the user's.
    const std::optional<QString> top = mountTop(item.st_dev, parentPath);
    if (!top || !desktopShowsTrashAt(QFile::encodeName(*top))) return *home;
    const QByteArray uid = QByteArray::number(getuid());
    const QByteArray prefix = QFile::encodeName(*top == QLatin1String("/") ? QString() : *top);
    auto usable = [&](const QByteArray& path) {
        struct stat st;
        if (lstat(path.constData(), &st) != 0) return errno == ENOENT;
        return S_ISDIR(st.st_mode) && st.st_uid == getuid() && st.st_dev == item.st_dev;
    };
    struct stat shared;
    if (lstat((prefix + "/.Trash").constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
        usable(prefix + "/.Trash/" + uid)) {
        return item.st_dev;
    }
    return usable(prefix + "/.Trash-" + uid) ? item.st_dev : *home;
}

std::optional<NoRoom> roomFor(const QString& parentPath, uint64_t bytes)
{
    struct stat item;
    if (stat(QFile::encodeName(parentPath).constData(), &item) != 0) return std::nullopt;
    const std::optional<dev_t> lands = destinationDevice(parentPath);
    if (!lands || *lands == item.st_dev) return std::nullopt;
    // A copy into the user's Trash, or where it would be made: its nearest existing folder.
    QString path = QDir::cleanPath(Paths::trashDir());
    struct statvfs fs;
    while (statvfs(QFile::encodeName(path).constData(), &fs) != 0) {
        if (errno != ENOENT || path.size() <= 1) return std::nullopt;
        path = QFileInfo(path).path();
    }
    NoRoom room;
    room.trashPath = QDir::cleanPath(Paths::trashDir());
    room.needed = bytes;
    room.available = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    room.total = uint64_t(fs.f_blocks) * uint64_t(fs.f_frsize);
    room.floor = copyFloor(room.total);
    if (room.shortBy() == 0) return std::nullopt;
    return room;
}

QString noRoomText(const NoRoom& room, bool binary)
{
    const QString needed = formatStorageSize(double(room.needed), binary);
    if (room.diskTooSmall()) {
        return QStringLiteral("the Trash is on another disk, too small to take ") + needed + QStringLiteral(" and keep ") +
               formatStorageSize(double(room.floor), binary) + QStringLiteral(" free");
    }
    return QStringLiteral("the Trash is on another disk, which lacks room for ") + needed + QStringLiteral(" (") +
           formatStorageSize(double(room.shortBy()), binary) + QStringLiteral(" more must be free there)");
}

uint64_t copyFloor(uint64_t total) { return std::max<uint64_t>(1ull << 30, total / 20); }

Result<QString> move(const QString& trustedRoot, const QString& path)
{
    const QString root = QDir::cleanPath(trustedRoot);
    const QString item = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(root) || !item.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')) ||
        item == root) {
        return Result<QString>::failure(QStringLiteral("Could not move ") + item +
                                        QStringLiteral(" to the Trash: it is not inside ") + root);
    }
    const qsizetype slash = item.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash == 0 ? QStringLiteral("/") : item.left(slash);
    Fd parent = openDirectory(root, false);
    if (parent.valid() && parentPath != root) {
        const QByteArray rest = QFile::encodeName(parentPath.mid(root.size() + (root == QLatin1String("/") ? 0 : 1)));
        for (const QByteArray& step : rest.split('/')) {
            parent = stepInto(parent.get(), step, kStep);
            if (!parent.valid()) break;
        }
    }
    if (!parent.valid()) {
        return Result<QString>::failure(QStringLiteral("Could not move ") + item +
                                        QStringLiteral(" to the Trash: its folder cannot be opened safely (") +
                                        errorText(errno) + QLatin1Char(')'));
    }
    return moveAt(parent.get(), parentPath, QFile::encodeName(item.mid(slash + 1)));
}

int removeIncompleteRecords()
{
    const FileSafety::OwnFolder journals = FileSafety::existingOwnFolder(journalDir());
    if (!journals.ok()) return 0;
    const Fd& dir = journals.fd;
    int removed = 0;
    const auto names = listNames(dir.get());
    if (!names) return 0;
    for (const QByteArray& name : *names) {
        if (!name.startsWith(kJournalPrefix)) continue;
        const QByteArray token = name.mid(qsizetype(sizeof kJournalPrefix - 1));
        if (!isToken(token)) {
            reportBadEntry(name, QStringLiteral("not a name a mover of ours writes"));
            continue;
        }
        // Never blocks: a pipe or device put here is opened and left alone at once.
        Fd journal(openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!journal.valid() || fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (journal.valid() || errno == ELOOP) reportBadEntry(name, QStringLiteral("not a regular file"));
            continue;
        }
        // A journal still locked belongs to a mover at work (in this or another process).
        if (flock(journal.get(), LOCK_EX | LOCK_NB) != 0) continue;
        bool trusted = false;
        removed += sweepJournal(journal.get(), name, token, trusted);
        // A journal with entries that are not ours is not ours to delete either.
        if (trusted) unlinkat(dir.get(), name.constData(), 0);
    }
    const QByteArray path = QFile::encodeName(journalDir());
    if (rmdir(path.constData()) == 0) rmdir(path.left(path.lastIndexOf('/')).constData());
    return removed;
}

}  // namespace Trash
