#include "guards/WorkRecovery.h"

#include "core/ByteCountFormatter.h"
#include "core/Clock.h"
#include "core/CopyWithTimes.h"
#include "core/FileName.h"
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitRequest.h"
#include "core/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QDateTime toDate(const struct timespec& t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, QTimeZone::utc());
}

bool later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file name made of `head`, shortened as needed, then `tail`, that fits NAME_MAX bytes in
// the file system's encoding. `head` loses whole characters from its end.
QString fittedName(QString head, const QString& tail)
{
    const qsizetype room = NAME_MAX - FileName::encode(tail).size();
    while (!head.isEmpty() && FileName::encode(head).size() > room) {
        head.chop(head.size() >= 2 && head.at(head.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return head + tail;
}

// Whether the open regular files `a` and `b` hold the same bytes, read from their starts.
bool sameBytes(int a, int b)
{
    std::vector<char> left(1 << 16), right(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(a, left.data(), left.size(), at);
        if (n < 0) return false;
        ssize_t m = 0;
        while (m < n) {
            const ssize_t got = ::pread(b, right.data() + m, size_t(n - m), at + m);
            if (got <= 0) return false;
            m += got;
        }
        if (n == 0) return ::pread(b, right.data(), 1, at) == 0;
        if (std::memcmp(left.data(), right.data(), size_t(n)) != 0) return false;
        at += n;
    }
}

// A name nobody else uses for the restore's temporary copy.
QString temporarySuffix()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out = QStringLiteral(".workguard-restore-");
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 8; ++i, bits /= 36) out += QLatin1Char(digits[bits % 36]);
    return out;
}

constexpr const char kJournalPrefix[] = "restore-";
constexpr const char kTemporaryMark[] = ".workguard-restore-";

// The name of the restore temporary for the file `leaf`: hidden, fitted to NAME_MAX.
QByteArray temporaryFor(const QString& leaf)
{
    return FileName::encode(fittedName(QLatin1Char('.') + leaf, temporarySuffix()));
}

// A name of the exact form temporaryFor makes.
bool isTemporaryName(const QByteArray& name)
{
    const qsizetype mark = name.lastIndexOf(kTemporaryMark);
    if (!name.startsWith('.') || name.contains('/') || mark < 1) return false;
    const QByteArray tail = name.mid(mark + qsizetype(sizeof kTemporaryMark - 1));
    if (tail.size() != 8) return false;
    for (const char c : tail) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// One restore's journal: created locked before it has a name (a start-up sweep leaves a locked
// journal alone), it takes each temporary's folder and name, synced, before the temporary
// appears; the restore deletes it when done.
class RestoreJournal {
public:
    explicit RestoreJournal(const QString& dir)
    {
        FileSafety::OwnFolder own = FileSafety::ownFolder(dir);
        if (!own.ok()) {
            m_why = QStringLiteral("the folder %1 is not used: %2").arg(own.path, own.refusal);
            return;
        }
        m_folder = std::move(own.fd);
        const int folder = m_folder.get();
        FileSafety::AtomicWriteOptions options;
        options.noReplace = true;
        options.lockFirst = true;
        for (int attempt = 0; attempt < 8 && !m_fd.valid(); ++attempt) {
            const QByteArray name = kJournalPrefix + QByteArray::number(::getpid()) + '-' +
                                    temporarySuffix().mid(int(sizeof kTemporaryMark - 1)).toLatin1();
            FileSafety::AtomicWrite made = FileSafety::writeAtomically(folder, name, {}, options);
            if (made.ok()) {
                m_fd = std::move(made.fd);
                m_name = name;
            } else if (made.error != EEXIST) {
                m_why = errorText(made.error);
                break;
            }
        }
    }
    ~RestoreJournal()
    {
        if (m_fd.valid()) ::unlinkat(m_folder.get(), m_name.constData(), 0);
    }
    RestoreJournal(const RestoreJournal&) = delete;
    RestoreJournal& operator=(const RestoreJournal&) = delete;

    // "<root> <folder below it> <device> <inode> <temporary>", the texts percent-encoded.
    bool note(const QString& root, const QByteArray& relative, const struct stat& folder, const QByteArray& temporary)
    {
        if (!m_fd.valid()) {
            if (m_why.isEmpty()) m_why = errorText(EEXIST);
            return false;
        }
        const QByteArray line = FileName::encode(root).toPercentEncoding("/") + ' ' +
                                (relative.isEmpty() ? QByteArray(".") : relative.toPercentEncoding("/")) + ' ' +
                                QByteArray::number(quint64(folder.st_dev)) + ' ' + QByteArray::number(quint64(folder.st_ino)) +
                                ' ' + temporary.toPercentEncoding() + '\n';
        if (FileSafety::writeAll(m_fd.get(), line) && ::fdatasync(m_fd.get()) == 0) return true;
        m_why = errorText(errno);
        return false;
    }
    // Why a temporary could not be noted.
    const QString& why() const { return m_why; }

private:
    FileSafety::Fd m_folder;
    QByteArray m_name;
    FileSafety::Fd m_fd;
    QString m_why;
};

// The watched root that holds `path`, and the folders between it and the file.
struct Place {
    QString root;
    QByteArray relative;  // "" when the file lies directly in the root
    QByteArray leaf;
};

std::optional<Place> placeOf(const QString& path, const QStringList& roots)
{
    for (const QString& r : roots) {
        const QString root = QDir::cleanPath(r);
        if (root.isEmpty() || !path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'))) continue;
        const QString rest = path.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
        if (rest.isEmpty()) continue;
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        return Place{root, slash < 0 ? QByteArray() : FileName::encode(rest.left(slash)),
                     FileName::encode(rest.mid(slash + 1))};
    }
    return std::nullopt;
}

// The root itself as the user laid it out (a link there is the user's own); below it nothing
// is followed.
FileSafety::Fd openRoot(const QString& root)
{
    return FileSafety::Fd(::open(FileName::encode(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

WorkRecovery::WorkRecovery(QString snapshotsRoot, const Clock& clock, std::function<void(const QString&)> ownWrite,
                           QString journalDir)
    : m_root(std::move(snapshotsRoot)), m_clock(clock), m_ownWrite(std::move(ownWrite)), m_journalDir(std::move(journalDir))
{
    setRoots({Paths::home() + QStringLiteral("/Desktop"), Paths::home() + QStringLiteral("/Documents")});
    m_limits.space = WorkSnapshotter::diskSpace(m_root);
}

void WorkRecovery::setStoreLimits(StoreLimits limits)
{
    m_limits = std::move(limits);
    if (!m_limits.space) m_limits.space = WorkSnapshotter::diskSpace(m_root);
}

QString WorkRecovery::defaultJournalDir() { return Paths::stateDir() + QStringLiteral("/restore-journal"); }

void WorkRecovery::setRoots(const QStringList& roots)
{
    m_roots.clear();
    for (const QString& root : roots) {
        if (root.isEmpty()) continue;
        const QString clean = QDir::cleanPath(root);
        if (!m_roots.contains(clean)) m_roots << clean;
        char resolved[PATH_MAX];
        if (::realpath(FileName::encode(clean).constData(), resolved)) {
            const QString real = FileName::decode(resolved);
            if (!m_roots.contains(real)) m_roots << real;
        }
    }
}

int WorkRecovery::removeStoppedRestores() const
{
    const FileSafety::OwnFolder journals = FileSafety::existingOwnFolder(m_journalDir);
    if (!journals.ok()) return 0;
    const FileSafety::Fd& dir = journals.fd;
    const auto names = FileSafety::listNames(dir.get());
    if (!names) return 0;
    int removed = 0;
    for (const QByteArray& name : *names) {
        if (!name.startsWith(kJournalPrefix)) continue;
        // Never blocks and never follows: a pipe or a link put here is left alone.
        const FileSafety::Fd journal(
            ::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!journal.valid() || ::fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Locked: a restore at work.
        if (::flock(journal.get(), LOCK_EX | LOCK_NB) != 0) continue;
        QByteArray text;
        char buffer[8192];
        for (ssize_t n; text.size() < (1 << 20) && (n = ::read(journal.get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, qsizetype(n));
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 5) continue;  // the last line may be cut short
            const QString root = FileName::decode(QByteArray::fromPercentEncoding(f[0]));
            const QByteArray relative = f[1] == "." ? QByteArray() : QByteArray::fromPercentEncoding(f[1]);
            const QByteArray temporary = QByteArray::fromPercentEncoding(f[4]);
            bool okDev = false, okIno = false;
            const quint64 device = f[2].toULongLong(&okDev), inode = f[3].toULongLong(&okIno);
            // Only in a watched folder, only the folder it was written in, only a name of our form.
            if (!okDev || !okIno || !m_roots.contains(root) || !isTemporaryName(temporary)) continue;
            const FileSafety::Fd rootFd = openRoot(root);
            if (!rootFd.valid()) continue;
            const FileSafety::Fd folder = FileSafety::walkDown(rootFd.get(), relative, false, false);
            struct stat fs, ts;
            if (!folder.valid() || ::fstat(folder.get(), &fs) != 0 || quint64(fs.st_dev) != device ||
                quint64(fs.st_ino) != inode)
                continue;
            if (::fstatat(folder.get(), temporary.constData(), &ts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(ts.st_mode) &&
                ::unlinkat(folder.get(), temporary.constData(), 0) == 0)
                ++removed;
        }
        ::unlinkat(dir.get(), name.constData(), 0);
    }
    if (removed) Log::line(QStringLiteral("[WorkGuard] removed %1 copies a stopped restore left").arg(removed));
    return removed;
}

QList<WorkRecovery::RecoverableFile> WorkRecovery::recoverableFiles() const
{
    QList<RecoverableFile> out;
    const QDir root(m_root);
    if (!root.exists()) return out;
    const QStringList names = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort);
    for (const QString& name : names) {
        const QString bucket = m_root + QLatin1Char('/') + name;
        const auto path = WorkSnapshotter::readManifest(bucket);
        // The store writes only absolute paths.
        if (!path || !QDir::isAbsolutePath(*path)) continue;
        const QList<SnapshotRevision> revisions = listRevisions(bucket);
        if (revisions.isEmpty()) continue;
        const SnapshotRevision& newest = revisions.first();
        out.append({bucket, *path, int(revisions.size()), newest.capturedAt, newest.id, newest.bytes});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RecoverableFile& a, const RecoverableFile& b) { return a.mostRecentAt > b.mostRecentAt; });
    return out;
}

QList<WorkRecovery::SnapshotRevision> WorkRecovery::listRevisions(const QString& bucket) const
{
    QList<SnapshotRevision> out;
    const QDir dir(bucket);
    if (!dir.exists()) return out;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::NoSort);
    for (const QString& name : names) {
        // Hidden entries are the store's own: revisions still being written, marks.
        if (name == WorkSnapshotter::manifestName || name.startsWith(QLatin1Char('.'))) continue;
        const QString path = bucket + QLatin1Char('/') + name;
        struct stat st;
        // A folder or anything else without a file size is no revision.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.append({path, toDate(st.st_mtim), qint64(st.st_size)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SnapshotRevision& a, const SnapshotRevision& b) { return a.capturedAt > b.capturedAt; });
    return out;
}

Result<QString> WorkRecovery::keepInStore(const QString& target, int fileFd, const struct stat& st, bool binaryStorage) const
{
    const auto refused = [](const QString& why) { return Result<QString>::failure(why); };
    const QString bucket = m_root + QLatin1Char('/') + WorkSnapshotter::bucketName(target);
    FileSafety::Fd dir(::open(QFile::encodeName(bucket).constData(), FileSafety::kFolderListable));
    const QDateTime now = m_clock.now();

    // Under the bucket's lock a prune waits until the revision and its mark are both there.
    if (dir.valid()) ::flock(dir.get(), LOCK_EX);
    // Already held: a revision with the file's very bytes. Size and time alone prove nothing (two
    // saves within one tick, `touch -r`), so each revision of its size is read and compared.
    QByteArray held;
    if (dir.valid()) FileSafety::forEachEntry(dir.get(), [&](const char* name, unsigned char) {
        struct stat r;
        if (!held.isEmpty() || name[0] == '.' || QFile::encodeName(WorkSnapshotter::manifestName) == name) return;
        if (::fstatat(dir.get(), name, &r, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(r.st_mode) || r.st_size != st.st_size)
            return;
        const FileSafety::Fd revision(::openat(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (revision.valid() && sameBytes(revision.get(), fileFd)) held = name;
    });
    if (!held.isEmpty()) {
        if (!WorkSnapshotter::markKeptByRestore(dir.get(), QFile::decodeName(held), now)) return refused(errorText(errno));
        return Result<QString>::success(bucket + QLatin1Char('/') + QFile::decodeName(held));
    }

    // The limits a capture keeps, looked at before anything is copied: a file the store cannot
    // hold must not push other files' revisions out, nor take the disk's last free space.
    if (st.st_size > m_limits.maxFileBytes)
        return refused(QStringLiteral("it is larger than the snapshot store takes (") +
                       formatStorageSize(double(m_limits.maxFileBytes), binaryStorage) + QLatin1Char(')'));
    if (WorkSnapshotter::totalBytes(m_root) + st.st_size > m_limits.maxTotalBytes)
        return refused(QStringLiteral("the snapshot store has no room for it"));
    if (const auto space = m_limits.space ? m_limits.space() : std::nullopt;
        space && space->available < uint64_t(st.st_size) + WorkSnapshotter::spaceFloor(space->total))
        return refused(QStringLiteral("the disk is nearly full"));

    if (!dir.valid()) {
        // Revisions of private documents: only the user reads the store; nothing is made or
        // changed through a link where the store belongs.
        const FileSafety::OwnFolder root = FileSafety::ownFolder(m_root, 0700);
        if (!root.ok()) return refused(root.refusal);
        const QByteArray leaf = QFile::encodeName(WorkSnapshotter::bucketName(target));
        // The bucket's own name is durable before the replaced content is kept in it.
        if (::mkdirat(root.fd.get(), leaf.constData(), 0777) == 0) FileSafety::syncFolder(root.fd.get());
        dir = FileSafety::openFolderAt(root.fd.get(), leaf);
        if (!dir.valid()) return refused(errorText(errno));
        ::flock(dir.get(), LOCK_EX);
    }
    if (!QFileInfo::exists(bucket + QLatin1Char('/') + WorkSnapshotter::manifestName))
        WorkSnapshotter::writeManifest(bucket, target);
    FileSafety::AtomicWriteOptions options;
    options.mode = st.st_mode & 0777;
    options.noReplace = true;
    options.temporaryName = [] {
        return QFile::encodeName(WorkSnapshotter::partialPrefix) +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    };
    QString copyError;
    struct timespec copiedAt {};
    std::optional<QByteArray> hash;
    const auto fill = [&](int dst) {
        if (::lseek(fileFd, 0, SEEK_SET) != 0) return Status::failure(errorText(errno));
        // The revision carries the file's own times.
        Status copied = copyWithTimes(fileFd, dst);
        copiedAt = WorkSnapshotter::fileClockNow();
        if (!copied.ok()) copyError = copied.error();
        return copied;
    };
    // The revision's record, as a capture writes it, so the next capture knows the file.
    options.beforeNamed = [&](int dst) {
        hash = st.st_size <= WorkSnapshotter::maxHashedBytes ? WorkSnapshotter::contentHash(dst) : QByteArray();
        return true;
    };
    // Two restores within the same millisecond: the next free stamp.
    QDateTime at = now;
    for (int attempt = 0; attempt < 1000; ++attempt, at = at.addMSecs(1)) {
        const QString name = WorkSnapshotter::revisionName(at, target);
        const FileSafety::AtomicWrite written =
            FileSafety::writeAtomically(dir.get(), QFile::encodeName(name), fill, options);
        if (written.ok()) {
            if (!WorkSnapshotter::markKeptByRestore(dir.get(), name, now)) {
                // Unmarked, the next prune could take it: the Trash keeps it instead.
                const int error = errno;
                ::unlinkat(dir.get(), QFile::encodeName(name).constData(), 0);
                return refused(errorText(error));
            }
            if (hash) WorkSnapshotter::writeRecord(dir.get(), QFile::encodeName(name), st, *hash, copiedAt, true);
            return Result<QString>::success(bucket + QLatin1Char('/') + name);
        }
        if (written.error != EEXIST) return refused(copyError.isEmpty() ? errorText(written.error) : copyError);
    }
    return refused(errorText(EEXIST));
}

WorkRecovery::RestoreResult WorkRecovery::restoreSnapshot(const QString& revision, const std::optional<QString>& destination,
                                                          bool force, bool binaryStorage) const
{
    const QByteArray revisionNative = QFile::encodeName(revision);
    struct stat rev;
    if (::lstat(revisionNative.constData(), &rev) != 0 || !S_ISREG(rev.st_mode)) return RestoreResult::failure(noMtimeText);
    const QDateTime snapshotMtime = toDate(rev.st_mtim);

    QString target;
    if (destination) {
        target = *destination;
    } else {
        const QString bucket = QFileInfo(revision).absolutePath();
        const auto path = WorkSnapshotter::readManifest(bucket);
        if (!path) return RestoreResult::failure(noManifestText);
        // The store names each bucket by its file's path: a manifest naming another place
        // was not written by the store, and is not followed.
        if (!QDir::isAbsolutePath(*path) || QDir::cleanPath(*path) != *path ||
            WorkSnapshotter::bucketName(*path) != QFileInfo(bucket).fileName())
            return RestoreResult::failure(foreignManifestText);
        target = *path;
    }
    const std::optional<Place> place = placeOf(target, m_roots);
    if (!place) return RestoreResult::failure(outsideRootsText);
    const FileSafety::Fd rootFd = openRoot(place->root);
    if (!rootFd.valid()) return RestoreResult::failure(errorText(errno));

    // The folder, walked down from the root and made where it is gone; a link on the way is
    // refused.
    const FileSafety::Fd folder = FileSafety::walkDown(rootFd.get(), place->relative, true, true);
    if (!folder.valid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return RestoreResult::failure(throughLinkText);
        return RestoreResult::failure(errorText(error));
    }
    const QByteArray& leaf = place->leaf;

    struct stat current;
    const bool exists = ::fstatat(folder.get(), leaf.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0;
    if (!force && exists && later(current.st_mtim, rev.st_mtim))
        return RestoreResult::newer(toDate(current.st_mtim), snapshotMtime);

    // The revision may have been swapped for a FIFO since the lstat: the open never waits.
    const FileSafety::Fd src(::open(revisionNative.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!src.valid()) return RestoreResult::failure(errno == ENOENT ? noMtimeText : errorText(errno));
    if (struct stat opened; ::fstat(src.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return RestoreResult::failure(noMtimeText);
    Log::line(QStringLiteral("[WorkGuard] restoring snapshot ") + QFileInfo(revision).fileName() + QStringLiteral(" -> ") +
              target);

    // 1. What stands at the path is kept where the recovery window or the file manager can bring
    // it back: a revision of its own in the store when it fits, else the Trash, to which it moves
    // only once the revision's copy is complete. Nothing is kept beside the file.
    RestoreResult::Kept kept = RestoreResult::Kept::nothing;
    QString keptAt;
    std::optional<struct stat> replaced;
    if (exists && S_ISREG(current.st_mode)) {
        const FileSafety::Fd file(
            ::openat(folder.get(), leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!file.valid() && errno != ENOENT)
            return RestoreResult::failure(QStringLiteral("The current file could not be kept: ") + errorText(errno));
        if (file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            replaced = st;
            const Result<QString> stored = keepInStore(target, file.get(), st, binaryStorage);
            if (stored.ok()) {
                kept = RestoreResult::Kept::store;
                keptAt = stored.value();
            } else if (QuitRequest::requested()) {
                // The application is leaving: its copy was stopped, and so is the restore.
                return RestoreResult::failure(QStringLiteral("The snapshot could not be copied: ") + errorText(ECANCELED));
            } else {
                kept = RestoreResult::Kept::trash;
                Log::line(QStringLiteral("[WorkGuard] the file a restore replaces goes to the Trash, not the snapshot "
                                         "store: ") +
                          stored.error());
            }
        }
    }
    const QString folderPath = place->relative.isEmpty() ? place->root
                                                         : place->root + QLatin1Char('/') + FileName::decode(place->relative);

    // 2. The revision is copied in full, with its times, and takes the path in one step: the path
    // holds the old file or the restored one, never part of either. Where the copy needs a
    // temporary name, the journal holds it first.
    if (m_ownWrite) m_ownWrite(target);
    RestoreJournal journal(m_journalDir);
    struct stat folderSt;
    ::fstat(folder.get(), &folderSt);
    FileSafety::AtomicWriteOptions options;
    // What the user set since the revision was taken stands: the file that stood there passes its
    // mode on (a permission narrowed since is never widened again); a file made anew takes the
    // revision's.
    options.mode = rev.st_mode & 0777;
    options.keepMode = true;
    // Where nothing stood, or what stood there has gone to the Trash, the name is taken only while
    // it is free: a file saved there meanwhile is never replaced.
    options.noReplace = !exists || kept == RestoreResult::Kept::trash;
    options.temporaryName = [&] { return temporaryFor(FileName::decode(leaf)); };
    QString failure;
    options.announce = [&](const QByteArray& temporary) {
        if (m_ownWrite) m_ownWrite(target.left(target.lastIndexOf(QLatin1Char('/')) + 1) + FileName::decode(temporary));
        if (journal.note(place->root, place->relative, folderSt, temporary)) return true;
        // Without its journal a stop part-way would leave the copy in the user's folder for good.
        failure = QStringLiteral("The restore's journal cannot be kept (") + journal.why() + QStringLiteral(") \u2014 nothing restored");
        return false;
    };
    options.beforeNamed = [&](int) {
        if (!replaced) return true;
        // The file kept is the one about to be replaced: a save made since stops the restore.
        struct stat now;
        if (::fstatat(folder.get(), leaf.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != replaced->st_dev ||
            now.st_ino != replaced->st_ino || now.st_size != replaced->st_size ||
            now.st_mtim.tv_sec != replaced->st_mtim.tv_sec || now.st_mtim.tv_nsec != replaced->st_mtim.tv_nsec ||
            now.st_ctim.tv_sec != replaced->st_ctim.tv_sec || now.st_ctim.tv_nsec != replaced->st_ctim.tv_nsec) {
            failure = changedMeanwhileText;
            return false;
        }
        if (kept != RestoreResult::Kept::trash) return true;
        const Result<QString> moved = Trash::moveAt(folder.get(), folderPath, leaf);
        if (!moved.ok()) {
            failure = moved.error() + QStringLiteral(" \u2014 nothing restored");
            return false;
        }
        keptAt = moved.value();
        return true;
    };
    const FileSafety::AtomicWrite written = FileSafety::writeAtomically(
        folder.get(), leaf,
        [&](int dst) {
            // The restored file carries the revision's times, or the restore fails saying why.
            Status copied = copyWithTimes(src.get(), dst);
            if (!copied.ok()) failure = QStringLiteral("The snapshot could not be copied: ") + copied.error();
            return copied;
        },
        options);
    if (!written.ok()) {
        if (failure.isEmpty()) failure = errorText(written.error);
        // Past the move, the file that stood there is in the Trash, and the message says where.
        if (kept == RestoreResult::Kept::trash && !keptAt.isEmpty())
            failure += QStringLiteral("; the file that stood there is in the Trash: ") + keptAt;
        return RestoreResult::failure(failure);
    }

    Log::line(QStringLiteral("[WorkGuard] restored snapshot ") + QFileInfo(revision).fileName() + QStringLiteral(" -> ") + target);
    return RestoreResult::success(target, kept, keptAt);
}
