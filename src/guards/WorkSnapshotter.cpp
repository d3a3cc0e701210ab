#include "guards/WorkSnapshotter.h"

#include "core/CFormat.h"
#include "core/Clock.h"
#include "core/CopyWithTimes.h"
#include "core/DisplayText.h"
#include "core/FileName.h"
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/WriteFailureReporter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()); }

QDateTime toDate(const struct timespec& t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, QTimeZone::utc());
}

struct timespec toTimespec(const QDateTime& at)
{
    const qint64 ms = at.toMSecsSinceEpoch();
    return {time_t(ms / 1000), long((ms % 1000) * 1000000)};
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

QByteArray timeText(const struct timespec& t) { return QByteArray::number(qint64(t.tv_sec)) + '.' + QByteArray::number(qint64(t.tv_nsec)); }

std::optional<struct timespec> parseTime(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    bool okSeconds = false, okNanos = false;
    if (parts.size() != 2) return std::nullopt;
    const qint64 seconds = parts[0].toLongLong(&okSeconds);
    const qint64 nanos = parts[1].toLongLong(&okNanos);
    if (!okSeconds || !okNanos || nanos < 0 || nanos >= 1'000'000'000) return std::nullopt;
    return timespec{time_t(seconds), long(nanos)};
}

QByteArray recordName(const QByteArray& revision) { return QFile::encodeName(WorkSnapshotter::recordPrefix) + revision; }

// The revision a record belongs to, when `name` is a record's.
std::optional<QByteArray> recordedRevisionOf(const QByteArray& name)
{
    static const QByteArray prefix = QFile::encodeName(WorkSnapshotter::recordPrefix);
    if (!name.startsWith(prefix) || name.size() == prefix.size()) return std::nullopt;
    return name.mid(prefix.size());
}

using FileSafety::Fd;

struct Entry {
    QByteArray name;
    struct stat st {};
    bool statted = false;
    bool hidden() const { return name.startsWith('.'); }
    bool isDir() const { return statted && S_ISDIR(st.st_mode); }
};

// The direct entries of the folder open at `fd`, hidden ones included, without following links.
std::vector<Entry> listAt(int fd)
{
    std::vector<Entry> out;
    FileSafety::forEachEntry(fd, [&](const char* name, unsigned char) {
        Entry e;
        e.name = QByteArray(name);
        e.statted = ::fstatat(fd, name, &e.st, AT_SYMLINK_NOFOLLOW) == 0;
        out.push_back(std::move(e));
    });
    return out;
}

Fd openFolder(const QString& path)
{
    return Fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Deletes the entry `name` of the folder open at `parentFd`, a folder with all it holds down to
// a bucket's depth; links are removed, never followed.
void removeAt(int parentFd, const char* name) { FileSafety::removeTree(parentFd, QByteArray(name), 16); }

// Writes `content` under `name` in the folder open at `dirFd`, replacing the old file at once;
// with `fresh`, only where the name is free (a file with no name yet takes it in one link).
bool writeAtomically(int dirFd, const QByteArray& name, const QByteArray& content, bool fresh = false)
{
    FileSafety::AtomicWriteOptions options;
    options.noReplace = fresh;
    options.temporaryName = [] {
        return QFile::encodeName(WorkSnapshotter::partialPrefix) +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    };
    return FileSafety::writeAtomically(dirFd, name, [&](int fd) {
        return FileSafety::writeAll(fd, content) ? Status::success() : Status::failure(FileSafety::errorText(errno));
    }, options).ok();
}

// Where a file was opened: the file, its folder and its name in that folder.
struct Opened {
    Fd file;
    Fd parent;
    QByteArray leaf;
    int error = 0;
};

// Opens `path` for reading without following a link at its end. Below one of `roots` the
// walk starts at the root's descriptor and follows no link on the way down either.
Opened openSource(const QString& path, const QStringList& roots)
{
    Opened o;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    o.leaf = FileName::encode(path.mid(slash + 1));
    QString root;
    for (const QString& r : roots) {
        if (path.startsWith(r + QLatin1Char('/'))) {
            root = r;
            break;
        }
    }
    if (root.isEmpty()) {
        o.parent = Fd(::open(FileName::encode(slash > 0 ? path.left(slash) : QStringLiteral("/")).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        // The root as resolved: a link put in its place since is not followed.
        const Fd rootFd(::open(FileName::encode(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const QByteArray folders = slash > root.size() ? FileName::encode(path.mid(root.size() + 1, slash - root.size() - 1))
                                                       : QByteArray();
        if (rootFd.valid()) o.parent = FileSafety::walkDown(rootFd.get(), folders);
    }
    if (!o.parent.valid()) {
        o.error = errno;
        return o;
    }
    // Non-blocking: a pipe put there must not hold the queue.
    o.file = Fd(::openat(o.parent.get(), o.leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!o.file.valid()) o.error = errno;
    return o;
}

bool isRevisionName(const Entry& e) { return !e.hidden() && e.name != QFile::encodeName(WorkSnapshotter::manifestName); }

// The stamp a revision's name starts with.
std::optional<QDateTime> stampOf(const QByteArray& name)
{
    if (name.size() < 24) return std::nullopt;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(name.left(24)), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    return at.toUTC();
}

// The revision a restore's mark names, when `name` is such a mark.
std::optional<QByteArray> keptRevisionOf(const QByteArray& name)
{
    static const QByteArray prefix = QFile::encodeName(WorkSnapshotter::keptMarkPrefix);
    if (!name.startsWith(prefix) || name.size() == prefix.size()) return std::nullopt;
    return name.mid(prefix.size());
}

// Says once for each place and reason that what stands at a mark's name is no mark.
void sayNotAMark(int dirFd, const QByteArray& name, const QString& why)
{
    char folder[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(dirFd);
    const ssize_t n = ::readlink(self.constData(), folder, sizeof folder - 1);
    const QString path = (n > 0 ? FileName::decode(QByteArray(folder, int(n))) : QStringLiteral("?")) + QLatin1Char('/') +
                         FileName::decode(name);
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(path + QLatin1Char('\n') + why)) return;
        said.insert(path + QLatin1Char('\n') + why);
    }
    Log::line(QStringLiteral("[WorkGuard] ignored the mark ") + path + QStringLiteral(": ") + why + QStringLiteral("; taken as no mark"));
}

// Gives the mark `name` in the bucket open at `dirFd` the time `at`, making it where there is
// none. Anyone who can write the store can put a FIFO, a device or a folder under a mark's name:
// such a thing is no mark, is never opened to wait on it nor given times, and is named once.
bool setMark(int dirFd, const QByteArray& name, const struct timespec& at, bool sync = false)
{
    const auto refuse = [&](const QString& why, int error) {
        sayNotAMark(dirFd, name, why);
        errno = error;
        return false;
    };
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return refuse(QStringLiteral("not a regular file"), EEXIST);
    const Fd mark(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!mark.valid()) {
        const int error = errno;
        return refuse(FileSafety::errorText(error), error);
    }
    if (::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(QStringLiteral("not a regular file"), EEXIST);
    const struct timespec times[2] = {at, at};
    return ::futimens(mark.get(), times) == 0 && (!sync || ::fsync(mark.get()) == 0);
}

bool withinSpan(const QDateTime& at, const QDateTime& now, double seconds)
{
    return double(at.msecsTo(now)) / 1000.0 <= seconds;
}

}  // namespace

struct WorkSnapshotter::BucketFacts {
    std::vector<Entry> revisions;  // visible revision entries
    std::optional<struct stat> newest;
    QByteArray newestName;
    std::optional<QDateTime> lastCapture;
    std::optional<QDateTime> singleSaveAt;
    QDateTime date;
    qint64 bytes = 0;
    QHash<QByteArray, QDateTime> keptMarks;  // revision name -> when a restore kept it
};

WorkSnapshotter::WorkSnapshotter(const Clock& clock, QString root, SpaceSource space)
    : m_clock(clock), m_root(std::move(root)), m_space(std::move(space))
{
    // Revisions of private documents: only the user reads the store. A link there to a folder
    // of the user's own is the store from now on, pruned and budgeted like any.
    const FileSafety::OwnFolder own = FileSafety::ownFolder(m_root, 0700);
    if (own.ok()) m_root = own.path;
    if (!m_space) m_space = diskSpace(m_root);
}

QString WorkSnapshotter::defaultRoot() { return Paths::appSupportDir() + QStringLiteral("/Snapshots"); }

WorkSnapshotter::SpaceSource WorkSnapshotter::diskSpace(const QString& root)
{
    return [root = QFile::encodeName(root)]() -> std::optional<Space> {
        struct statvfs st {};
        if (::statvfs(root.constData(), &st) != 0) return std::nullopt;
        const uint64_t total = uint64_t(st.f_blocks) * st.f_frsize;
        return Space{total, std::min(uint64_t(st.f_bavail) * st.f_frsize, total)};
    };
}

QString WorkSnapshotter::bucketName(const QString& absolutePath)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(FileName::encode(absolutePath), QCryptographicHash::Sha256).toHex().left(16));
}

QString WorkSnapshotter::bucketURL(const QString& file) const
{
    return m_root + QLatin1Char('/') + bucketName(file);
}

QString WorkSnapshotter::revisionName(const QDateTime& at, const QString& file)
{
    QString name = at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QString fileName = QFileInfo(file).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension. An extension that is not UTF-8 is
    // left out: the store's own names are text.
    if (dot > 0 && dot < fileName.size() - 1 && !FileName::hasRawBytes(fileName.mid(dot))) name += fileName.mid(dot);
    return name;
}

uint64_t WorkSnapshotter::spaceFloor(uint64_t total) { return std::max<uint64_t>(uint64_t(1) << 30, total / 20); }

std::optional<WorkSnapshotter::BucketFacts> WorkSnapshotter::bucketFacts(const QString& bucket)
{
    const Fd dir = openFolder(bucket);
    if (!dir.valid()) return std::nullopt;
    BucketFacts f;
    std::optional<struct timespec> latest;
    for (Entry& e : listAt(dir.get())) {
        if (!e.statted) continue;
        // A mark is a plain file; anything else under its name is no mark.
        if (e.name == QFile::encodeName(singleSaveMark)) {
            if (S_ISREG(e.st.st_mode)) f.singleSaveAt = toDate(e.st.st_mtim);
            continue;
        }
        if (const auto kept = keptRevisionOf(e.name)) {
            if (S_ISREG(e.st.st_mode)) f.keptMarks.insert(*kept, toDate(e.st.st_mtim));
            continue;
        }
        if (e.hidden()) continue;
        if (!latest || toDate(e.st.st_mtim) > toDate(*latest)) latest = e.st.st_mtim;
        if (!e.isDir()) f.bytes += e.st.st_size;
        if (!isRevisionName(e) || !S_ISREG(e.st.st_mode)) continue;
        // Newest by the file's time; of equal times, the later capture.
        if (!f.newest || toDate(e.st.st_mtim) > toDate(f.newest->st_mtim) ||
            (toDate(e.st.st_mtim) == toDate(f.newest->st_mtim) && e.name > f.newestName)) {
            f.newest = e.st;
            f.newestName = e.name;
        }
        if (const auto stamp = stampOf(e.name); stamp && (!f.lastCapture || *stamp > *f.lastCapture)) f.lastCapture = stamp;
        f.revisions.push_back(std::move(e));
    }
    if (latest) {
        f.date = toDate(*latest);
    } else {
        struct stat st;
        f.date = ::fstat(dir.get(), &st) == 0 ? toDate(st.st_mtim) : distantPast();
    }
    return f;
}

bool WorkSnapshotter::keptByRestore(const BucketFacts& facts, const QDateTime& now) const
{
    for (const Entry& e : facts.revisions) {
        const auto mark = facts.keptMarks.constFind(e.name);
        if (mark != facts.keptMarks.constEnd() && withinSpan(*mark, now, keptByRestoreProtection)) return true;
    }
    return false;
}

bool WorkSnapshotter::enoughSpaceFor(qint64 bytes)
{
    const std::optional<Space> space = m_space ? m_space() : std::nullopt;
    if (!space) return true;
    const uint64_t floor = spaceFloor(space->total);
    const uint64_t need = uint64_t(std::max<qint64>(bytes, 0)) + floor;
    if (space->available >= need) {
        if (m_spaceNotice) Log::line(QStringLiteral("[WorkGuard] free space is back; snapshots resume"));
        m_spaceNotice.reset();
        if (m_spaceProblem) WriteFailureReporter::resolved(m_spaceProblem->folder, m_spaceProblem->reason);
        m_spaceProblem.reset();
        return true;
    }
    if (!m_spaceNotice) {
        const double gib = double(uint64_t(1) << 30);
        Log::line(cformat("[WorkGuard] snapshots paused: %.1f GiB free on the snapshot volume, %.1f GiB must stay free",
                          double(space->available) / gib, double(floor) / gib));
        m_spaceNotice = QStringLiteral("Snapshots paused: the disk is nearly full");
        m_spaceProblem = FolderProblems::diskFull(m_root, need - space->available, space->total, space->available,
                                                  m_storageUnitBinary.load());
        reportProblem(*m_spaceProblem, m_spaceProblem->folder);
    }
    m_heldBackBytes = bytes;
    return false;
}

void WorkSnapshotter::reportProblem(const FolderProblem& problem, const QString& key)
{
    WriteFailureReporter::report({.path = key,
                                  .reason = problem.reason,
                                  .problem = problem,
                                  .title = noticeTitle,
                                  .consequence = noticeConsequence});
}

void WorkSnapshotter::setStoreProblem(std::optional<FolderProblem> problem)
{
    if (problem == m_storeProblem) return;
    if (m_storeProblem) {
        WriteFailureReporter::resolved(m_storeProblem->folder, m_storeProblem->reason);
        if (!problem) Log::line(QStringLiteral("[WorkGuard] the snapshot store can be used again; snapshots resume"));
    }
    m_storeProblem = std::move(problem);
    if (!m_storeProblem) return;
    Log::line(QStringLiteral("[WorkGuard] snapshots stopped: ") + m_storeProblem->sentence());
    reportProblem(*m_storeProblem, m_storeProblem->folder);
}

Fd WorkSnapshotter::usableRoot()
{
    // Checked at every write, from the application's folder down, as a save checks its folder:
    // a store (or a data folder) left to another user by a run under sudo is refused here,
    // though the process could write there (root can), and nothing of it is touched.
    FileSafety::OwnFolder own = FileSafety::existingOwnFolder(m_root);
    if (own.missing) own = FileSafety::ownFolder(m_root, 0700);
    if (!own.ok()) {
        setStoreProblem(FolderProblems::of(own));
        return {};
    }
    if (own.path != m_root) {
        // A link put in the store's place since the start, though it leads to a folder of the
        // user's own: the store is the folder found then.
        setStoreProblem(FolderProblem{.folder = m_root,
                                      .reason = QStringLiteral("has been replaced by a link"),
                                      .advice = QStringLiteral("Move the link away; Work Guard makes its folder again.")});
        return {};
    }
    setStoreProblem(std::nullopt);
    return std::move(own.fd);
}

bool WorkSnapshotter::foreignBucket(int rootFd, const QByteArray& name, const QString& file)
{
    struct stat st;
    const bool foreign = ::fstatat(rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid();
    const auto known = m_foreignBuckets.find(name);
    if (foreign && known != m_foreignBuckets.end()) return true;
    if (!foreign && known == m_foreignBuckets.end()) return false;
    // The store names the first owner found; the problem is the same for every such bucket, and
    // told once, naming the file whose capture met it first.
    const std::optional<FolderProblem> before = bucketProblem();
    if (foreign) {
        m_foreignBuckets.insert(name, {st.st_uid, file});
        const std::optional<FolderProblem> after = bucketProblem();
        const QString named = file.isEmpty() ? QString::fromLatin1(name) : QFileInfo(file).fileName();
        Log::line(QStringLiteral("[WorkGuard] snapshots of ") + named + QStringLiteral(" stopped: ") + after->sentence());
        if (before == after) return true;
        if (before) WriteFailureReporter::resolved(before->folder, before->reason);
        WriteFailureReporter::report({.path = after->folder,
                                      .reason = after->reason,
                                      .problem = after,
                                      .title = fileNoticeTitle(named),
                                      .consequence = fileNoticeConsequence(named)});
        return true;
    }
    m_foreignBuckets.erase(known);
    const std::optional<FolderProblem> after = bucketProblem();
    if (before == after) return false;
    if (before) WriteFailureReporter::resolved(before->folder, before->reason);
    if (after) {
        const QString first = m_foreignBuckets.begin()->file;
        const QString named = first.isEmpty() ? QString::fromLatin1(m_foreignBuckets.begin().key()) : QFileInfo(first).fileName();
        WriteFailureReporter::report({.path = after->folder,
                                      .reason = after->reason,
                                      .problem = after,
                                      .title = fileNoticeTitle(named),
                                      .consequence = fileNoticeConsequence(named)});
    } else {
        Log::line(QStringLiteral("[WorkGuard] the snapshot store holds no other user's folder now; snapshots resume"));
    }
    return false;
}

std::optional<FolderProblem> WorkSnapshotter::bucketProblem() const
{
    if (m_foreignBuckets.isEmpty()) return std::nullopt;
    return FolderProblems::holdsOthers(m_root, m_foreignBuckets.begin()->owner);
}

QStringList WorkSnapshotter::filesInForeignBuckets() const
{
    QStringList out;
    for (const ForeignBucket& b : m_foreignBuckets) {
        if (!b.file.isEmpty()) out << b.file;
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString WorkSnapshotter::fileNoticeTitle(const QString& file)
{
    return noticeTitle + QStringLiteral(" of ") + DisplayText::shown(QFileInfo(file).fileName());
}

QString WorkSnapshotter::fileNoticeConsequence(const QString& file)
{
    return QStringLiteral("Until then ") + DisplayText::shown(QFileInfo(file).fileName()) +
           QStringLiteral(" is not protected; your other work files still are.");
}

void WorkSnapshotter::captureFailed(const QString& file, const QString& bucket, const QString& error)
{
    Log::line(QStringLiteral("[WorkGuard] snapshot failed for ") + QFileInfo(file).fileName() + QStringLiteral(": ") + error);
    m_failedCaptures.insert(file, error);
    WriteFailureReporter::report({.path = file,
                                  .reason = error,
                                  .problem = FolderProblems::diagnose(bucket),
                                  .title = fileNoticeTitle(file),
                                  .consequence = fileNoticeConsequence(file),
                                  .description = QStringLiteral("The snapshot of %1 failed (%2).").arg(QFileInfo(file).fileName(), error)});
}

void WorkSnapshotter::captureSettled(const QString& file)
{
    if (m_failedCaptures.remove(file)) WriteFailureReporter::resolved(file);
}

QList<FolderProblem> WorkSnapshotter::problems() const
{
    QList<FolderProblem> out;
    if (m_storeProblem) out << *m_storeProblem;
    if (m_spaceProblem) out << *m_spaceProblem;
    return out;
}

void WorkSnapshotter::recheckStore()
{
    const Fd root = usableRoot();
    if (root.valid()) {
        const QList<QByteArray> buckets = m_foreignBuckets.keys();
        for (const QByteArray& name : buckets) foreignBucket(root.get(), name);
    }
    refreshSpaceNotice();
}

Clock::Monotonic WorkSnapshotter::timePassed() const
{
    // The monotonic reading stands still while the machine sleeps; the boot-time one runs on.
    // Their difference is the time slept, which ages a bucket like any other.
    struct timespec boot {}, running {};
    const Clock::Monotonic monotonic = m_clock.monotonic();
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_MONOTONIC, &running) != 0) return monotonic;
    return monotonic + std::chrono::nanoseconds(std::max<qint64>(0, nanoseconds(boot) - nanoseconds(running)));
}

std::optional<Clock::Monotonic> WorkSnapshotter::holdEnd(const QString& bucketName, const std::optional<QDateTime>& lastCapture,
                                                         double minStepSeconds) const
{
    const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::max(minStepSeconds, 0.0)));
    const Clock::Monotonic monotonic = m_clock.monotonic();
    if (const auto taken = m_capturedAt.constFind(bucketName); taken != m_capturedAt.constEnd()) {
        const Clock::Monotonic end = *taken + step;
        return end > monotonic ? std::optional(end) : std::nullopt;
    }
    // Taken by an earlier run: only the wall clock knows when. Dated after now, the clock was set
    // back since: when it was taken cannot be told, and a hold must not wait for the clock to
    // catch up, so it is past.
    if (!lastCapture) return std::nullopt;
    const qint64 since = lastCapture->msecsTo(m_clock.now());
    if (since < 0 || since >= step.count()) return std::nullopt;
    return monotonic + (step - std::chrono::milliseconds(since));
}

WorkSnapshotter::Result WorkSnapshotter::snapshotFile(const QString& file, int keep, qint64 maxBytes,
                                                      double minStepSeconds, bool single)
{
    Opened src = openSource(file, m_roots);
    if (!src.file.valid()) {
        captureSettled(file);
        return {Outcome::gone, {}};
    }
    struct stat st;
    // Only plain files: a pipe would block the queue, a link may lead anywhere.
    if (::fstat(src.file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        captureSettled(file);
        return {Outcome::gone, {}};
    }
    if (st.st_size > maxBytes) return {Outcome::refused, {}};

    // Nothing is read from or written to a store that is not ours: not even a record.
    Fd rootFd = usableRoot();
    if (!rootFd.valid()) return {Outcome::storeUnusable, {}};
    const QString bucket = bucketURL(file);
    const QString bucketLeafName = bucketName(file);
    const QByteArray bucketLeaf = QFile::encodeName(bucketLeafName);
    if (foreignBucket(rootFd.get(), bucketLeaf, file)) return {Outcome::storeUnusable, {}};
    const QDateTime now = m_clock.now();
    std::optional<QDateTime> lastCapture;
    if (const auto facts = bucketFacts(bucket)) {
        // Unchanged since the revision taken last, or holding what another revision holds (a
        // restore, `cp -p` or `tar -x` of an older copy): nothing new to keep. The file's time
        // says nothing here, as it can go back.
        if (heldAlready(bucket, *facts, src.file.get(), st)) {
            captureSettled(file);
            return {Outcome::unchanged, {}};
        }
        lastCapture = facts->lastCapture;
        if (const auto due = holdEnd(bucketLeafName, lastCapture, minStepSeconds)) return {Outcome::deferred, *due};
    }
    if (!enoughSpaceFor(st.st_size)) return {Outcome::lowSpace, {}};

    const auto fail = [&](const QString& error) {
        captureFailed(file, bucket, error);
        return Result{Outcome::failed, {}};
    };
    const auto errorText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };

    const bool newBucket = ::mkdirat(rootFd.get(), bucketLeaf.constData(), 0777) == 0;
    // The bucket's own name is durable before anything is kept in it.
    if (newBucket) FileSafety::syncFolder(rootFd.get());
    const Fd dir = FileSafety::openFolderAt(rootFd.get(), bucketLeaf);
    if (!dir.valid()) return fail(errorText(errno));

    // Written without a name (or under a hidden one), synced and timed before it shows under its
    // own. A file on another file system than the store is copied; a clone where one is offered.
    enum class Abort { none, moved, changing } abort = Abort::none;
    FileSafety::AtomicWriteOptions options;
    options.mode = st.st_mode & 0777;
    options.noReplace = true;
    options.temporaryName = [] {
        return QFile::encodeName(partialPrefix) + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    };
    QString copyError;
    struct timespec copiedAt {};
    const auto fill = [&](int dst) {
        // The revision carries the file's own modification time.
        Status copied = copyWithTimes(src.file.get(), dst);
        // When the file was last read: before the syncs, which can take long.
        copiedAt = fileClockNow();
        if (!copied.ok()) copyError = copied.error();
        return copied;
    };
    std::optional<QByteArray> hash;
    options.beforeNamed = [&](int dst) {
        // The file must still stand under its name, unchanged: a temporary renamed over another
        // file meanwhile, or a save still being written, is not what the user saved.
        struct stat after, named;
        const bool stillThere = ::fstatat(src.parent.get(), src.leaf.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                                named.st_dev == st.st_dev && named.st_ino == st.st_ino;
        if (!stillThere) {
            abort = Abort::moved;
            return false;
        }
        if (::fstat(src.file.get(), &after) != 0 || !sameTime(after.st_mtim, st.st_mtim) ||
            !sameTime(after.st_ctim, st.st_ctim) || after.st_size != st.st_size) {
            abort = Abort::changing;
            return false;
        }
        // The record describes what the revision holds, read back from the copy itself.
        hash = st.st_size <= maxHashedBytes ? contentHash(dst) : QByteArray();
        writeManifest(bucket, file);
        // Dated by the clock the store ages its buckets by.
        const struct timespec at[2] = {toTimespec(now), toTimespec(now)};
        ::utimensat(dir.get(), QFile::encodeName(manifestName).constData(), at, AT_SYMLINK_NOFOLLOW);
        return true;
    };
    // Named after the one taken before it even where the clock has been set back since, so the
    // store keeps the order in which its revisions were taken (and prunes by it).
    const QDateTime stamp = lastCapture && *lastCapture >= now ? lastCapture->addMSecs(1) : now;
    const QByteArray revision = QFile::encodeName(revisionName(stamp, file));
    const FileSafety::AtomicWrite written = FileSafety::writeAtomically(dir.get(), revision, fill, options);
    if (!written.ok()) {
        // A bucket made for this snapshot does not outlive its failure.
        if (newBucket) {
            ::unlinkat(dir.get(), QFile::encodeName(manifestName).constData(), 0);
            ::unlinkat(rootFd.get(), bucketLeaf.constData(), AT_REMOVEDIR);
        }
        if (abort == Abort::moved) return {Outcome::gone, {}};
        // Looked at again once the writer has had a moment.
        if (abort == Abort::changing) return {Outcome::deferred, m_clock.monotonic() + std::chrono::seconds(2)};
        return fail(copyError.isEmpty() ? errorText(written.error) : copyError);
    }

    // Without its record the revision is still whole: the next capture compares content.
    if (hash) writeRecord(dir.get(), revision, st, *hash, copiedAt, true);
    const Clock::Monotonic capturedAt = m_clock.monotonic();
    captureSettled(file);
    // Holds long past need no entry: they are dropped before the map can grow with the tree.
    if (m_capturedAt.size() >= 4096) {
        const auto span = std::chrono::duration<double>(std::max(minStepSeconds, 0.0));
        for (auto it = m_capturedAt.begin(); it != m_capturedAt.end();)
            it = capturedAt - *it > span ? m_capturedAt.erase(it) : std::next(it);
    }
    m_capturedAt.insert(bucketLeafName, capturedAt);
    m_takenInRun.insert(bucketLeafName, timePassed());

    // Marks the bucket as holding a file saved on its own, as of now.
    if (single) setMark(dir.get(), QFile::encodeName(singleSaveMark), toTimespec(now));
    pruneBucket(bucket, keep);
    // A revision named in the bucket changes nothing in the store's root, where the recovery
    // window watches: the bucket's times, set now, are an event there, so its row's count and
    // age follow.
    ::futimens(dir.get(), nullptr);
    return {Outcome::written, {}};
}

namespace {

// When a revision was taken: the stamp of its name, else its file's time.
QDateTime takenOf(const Entry& e)
{
    if (const auto stamp = stampOf(e.name)) return *stamp;
    return e.statted ? toDate(e.st.st_mtim) : distantPast();
}

// Revisions in the order they were taken, the last first.
void sortLastTakenFirst(std::vector<Entry>& revisions)
{
    std::stable_sort(revisions.begin(), revisions.end(), [](const Entry& a, const Entry& b) {
        const QDateTime ta = takenOf(a), tb = takenOf(b);
        return ta != tb ? ta > tb : a.name > b.name;
    });
}

// The SHA-256 of what the revision `e` of the bucket open at `dirFd` holds: from its record
// when that describes it, else read from the revision itself (never waiting on a special file).
std::optional<QByteArray> storedHash(int dirFd, const Entry& e, const std::optional<WorkSnapshotter::Record>& record)
{
    if (record && record->size == e.st.st_size && !record->sha256.isEmpty()) return record->sha256;
    const Fd copy(::openat(dirFd, e.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat copySt;
    if (!copy.valid() || ::fstat(copy.get(), &copySt) != 0 || !S_ISREG(copySt.st_mode)) return std::nullopt;
    return WorkSnapshotter::contentHash(copy.get());
}

}  // namespace

bool WorkSnapshotter::heldAlready(const QString& bucket, const BucketFacts& facts, int fileFd, const struct stat& st)
{
    const Fd dir = openFolder(bucket);
    if (!dir.valid()) return false;
    std::vector<Entry> revisions;
    for (const Entry& e : facts.revisions) {
        if (S_ISREG(e.st.st_mode)) revisions.push_back(e);
    }
    sortLastTakenFirst(revisions);
    // The facts first, the revision taken last before the others: a file unchanged since any
    // revision's record was written holds that revision's bytes, and nothing is read.
    std::vector<std::optional<Record>> records;
    for (const Entry& e : revisions) {
        records.push_back(readRecord(dir.get(), e.name));
        if (records.back() && unchangedByFacts(st, *records.back())) return true;
    }
    // The facts cannot tell: the content decides, against every revision of the file's size.
    if (std::none_of(revisions.begin(), revisions.end(), [&](const Entry& e) { return e.st.st_size == st.st_size; }))
        return false;
    ++m_contentReads;
    const std::optional<QByteArray> current = contentHash(fileFd);
    const struct timespec readAt = fileClockNow();
    if (!current) return false;
    for (size_t i = 0; i < revisions.size(); ++i) {
        if (revisions[i].st.st_size != st.st_size) continue;
        const std::optional<QByteArray> stored = storedHash(dir.get(), revisions[i], records[i]);
        if (!stored || *stored != *current) continue;
        // The file was read whole and is the same as the revision; what it was read as must
        // still be what stands there, or the record would vouch for a write made meanwhile.
        struct stat after;
        if (::fstat(fileFd, &after) != 0 || !sameTime(after.st_mtim, st.st_mtim) || !sameTime(after.st_ctim, st.st_ctim) ||
            after.st_size != st.st_size)
            return false;
        noteContentCheck(dir.get(), revisions[i].name, records[i], st, *current, readAt);
        return true;
    }
    return false;
}

void WorkSnapshotter::noteContentCheck(int bucketFd, const QByteArray& revision, const std::optional<Record>& earlier,
                                       const struct stat& st, const QByteArray& sha256, const struct timespec& readAt)
{
    // The facts changed since the last check (or there was none): this check is their record.
    if (!earlier || !earlier->sameFacts(st)) {
        writeRecord(bucketFd, revision, Record::of(st, sha256, readAt));
        return;
    }
    // The same facts as the last check, which could not vouch for them: a change made after it
    // within the time's granularity would have left them as they were. This check, made long
    // enough after it on the clock that stamped the file, has seen the content that stood once
    // that span was over, and any change from now on carries other times: the facts settle.
    const qint64 since = nanoseconds(readAt) - nanoseconds(earlier->taken);
    const Record now = Record::of(st, sha256, readAt, since >= settleSpanNs);
    // Written only when it tells the next look more than the last record did: now settled or
    // clear of the change time by itself, or measured from here because the clock was set back
    // past the last check. Otherwise the last check's time stands, and the span counts from it.
    if (unchangedByFacts(st, now) || since < 0) writeRecord(bucketFd, revision, now);
}

bool WorkSnapshotter::unchangedByFacts(const struct stat& now, const Record& record)
{
    if (!record.sameFacts(now)) return false;
    if (record.settled) return true;
    // The check read the file once its change time was at least one grain in the past.
    return nanoseconds(now.st_ctim) + changeTimeGranularityNs(now) <= nanoseconds(record.taken);
}

qint64 WorkSnapshotter::changeTimeGranularityNs(const struct stat& st)
{
    return st.st_ctim.tv_nsec == 0 ? 2'000'000'000 : 1;
}

bool WorkSnapshotter::Record::sameFacts(const struct stat& st) const
{
    return st.st_size == size && quint64(st.st_ino) == inode && sameTime(st.st_mtim, modified) && sameTime(st.st_ctim, changed);
}

WorkSnapshotter::Record WorkSnapshotter::Record::of(const struct stat& st, const QByteArray& sha256, const struct timespec& taken,
                                                    bool settled)
{
    Record r;
    r.size = st.st_size;
    r.inode = quint64(st.st_ino);
    r.modified = st.st_mtim;
    r.changed = st.st_ctim;
    r.taken = taken;
    r.sha256 = sha256;
    r.settled = settled;
    return r;
}

std::optional<QByteArray> WorkSnapshotter::contentHash(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.data(), n));
        at += n;
    }
    return hash.result();
}

QByteArray WorkSnapshotter::Record::text() const
{
    return "1 " + QByteArray::number(size) + ' ' + QByteArray::number(inode) + ' ' + timeText(modified) + ' ' +
           timeText(changed) + ' ' + timeText(taken) + ' ' + (sha256.isEmpty() ? QByteArray("-") : sha256.toHex()) +
           (settled ? " settled\n" : "\n");
}

std::optional<WorkSnapshotter::Record> WorkSnapshotter::Record::parse(const QByteArray& text)
{
    // "1 <size> <inode> <mtime> <ctime> <taken> <sha256 hex>[ settled]", times as
    // seconds.nanoseconds.
    const QList<QByteArray> f = text.trimmed().split(' ');
    if ((f.size() != 7 && (f.size() != 8 || f[7] != "settled")) || f[0] != "1") return std::nullopt;
    Record r;
    bool okSize = false, okInode = false;
    r.size = f[1].toLongLong(&okSize);
    r.inode = f[2].toULongLong(&okInode);
    const auto modified = parseTime(f[3]), changed = parseTime(f[4]), taken = parseTime(f[5]);
    r.sha256 = f[6] == "-" ? QByteArray() : QByteArray::fromHex(f[6]);
    if (!okSize || !okInode || r.size < 0 || !modified || !changed || !taken ||
        (f[6] != "-" && (r.sha256.size() != 32 || r.sha256.toHex() != f[6].toLower())))
        return std::nullopt;
    r.modified = *modified;
    r.changed = *changed;
    r.taken = *taken;
    r.settled = f.size() == 8;
    return r;
}

std::optional<WorkSnapshotter::Record> WorkSnapshotter::readRecord(int bucketFd, const QByteArray& revision)
{
    // As untrusted as the manifest: never blocks, never fills memory.
    const Fd fd(::openat(bucketFd, recordName(revision).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxRecordBytes) return std::nullopt;
    char buffer[maxRecordBytes + 1];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0 || n > maxRecordBytes) return std::nullopt;
    return Record::parse(QByteArray(buffer, n));
}

struct timespec WorkSnapshotter::fileClockNow()
{
    // The clock the kernel stamps files with, not the application's: a write after this moment
    // carries times no older than it.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool WorkSnapshotter::writeRecord(int bucketFd, const QByteArray& revision, const struct stat& st, const QByteArray& sha256,
                                  const struct timespec& taken, bool fresh)
{
    return writeRecord(bucketFd, revision, Record::of(st, sha256, taken), fresh);
}

bool WorkSnapshotter::writeRecord(int bucketFd, const QByteArray& revision, const Record& record, bool fresh)
{
    return writeAtomically(bucketFd, recordName(revision), record.text(), fresh);
}

void WorkSnapshotter::writeManifest(const QString& bucket, const QString& path)
{
    const Fd dir = openFolder(bucket);
    if (dir.valid()) writeAtomically(dir.get(), QFile::encodeName(manifestName), FileName::encode(path) + '\n');
}

std::optional<QString> WorkSnapshotter::readManifest(const QString& bucket)
{
    // Anyone who can write the store can put a FIFO or a link to a device under the name: read
    // as untrusted, it never blocks and never fills memory.
    const QString path = bucket + QLatin1Char('/') + manifestName;
    const FileSafety::StoredRead read = FileSafety::readStoredFile(path, maxManifestBytes);
    if (!read.ok()) {
        if (read.refusal != FileSafety::StoredRead::Refusal::missing)
            Log::line(QStringLiteral("[WorkGuard] ignored the manifest ") + path + QStringLiteral(": ") + read.why());
        return std::nullopt;
    }
    QByteArray bytes = read.bytes;
    if (bytes.endsWith('\n')) bytes.chop(1);
    return FileName::decode(bytes);
}

void WorkSnapshotter::pruneBucket(const QString& bucket, int keep)
{
    const Fd dir = openFolder(bucket);
    if (!dir.valid()) return;
    // Held while a restore keeps a revision here, so its mark is seen.
    ::flock(dir.get(), LOCK_EX);
    std::vector<Entry> revisions;
    std::vector<std::pair<QByteArray, Entry>> marks;  // revision name, mark
    std::vector<std::pair<QByteArray, Entry>> records;  // revision name, record
    for (Entry& e : listAt(dir.get())) {
        if (const auto kept = keptRevisionOf(e.name)) {
            marks.emplace_back(*kept, std::move(e));
        } else if (const auto recorded = recordedRevisionOf(e.name)) {
            records.emplace_back(*recorded, std::move(e));
        } else if (isRevisionName(e)) {
            revisions.push_back(std::move(e));
        }
    }
    // A revision a restore kept stays for its span, whatever the count; a mark past its span, or
    // whose revision is gone, goes.
    const QDateTime now = m_clock.now();
    QSet<QByteArray> kept;
    for (const auto& entry : marks) {
        // Named apart, not as a structured binding: clang before 16 cannot capture one in a lambda.
        const QByteArray& name = entry.first;
        const Entry& mark = entry.second;
        const bool present = std::any_of(revisions.begin(), revisions.end(), [&](const Entry& r) { return r.name == name; });
        // Anything but a plain file under a mark's name is no mark, and is left as it stands.
        if (!mark.statted || !S_ISREG(mark.st.st_mode)) continue;
        if (present && withinSpan(toDate(mark.st.st_mtim), now, keptByRestoreProtection)) {
            kept.insert(name);
        } else {
            ::unlinkat(dir.get(), mark.name.constData(), 0);
        }
    }
    // By when they were taken, not by the file's time, which a restore or a copy of an older
    // file sets back: the history keeps the versions taken last.
    sortLastTakenFirst(revisions);
    const size_t limit = size_t(std::max(keep, 0));
    // Over the count, a repeat goes before any distinct version: of revisions holding the same
    // bytes, the one taken last stays.
    if (revisions.size() > limit) {
        std::vector<std::optional<QByteArray>> hashes;
        for (const Entry& e : revisions)
            hashes.push_back(e.statted && S_ISREG(e.st.st_mode) ? storedHash(dir.get(), e, readRecord(dir.get(), e.name))
                                                                 : std::nullopt);
        for (size_t i = revisions.size(); i-- > 0 && revisions.size() > limit;) {
            if (!hashes[i] || kept.contains(revisions[i].name)) continue;
            const bool repeat = std::any_of(hashes.begin(), hashes.begin() + qsizetype(i),
                                            [&](const std::optional<QByteArray>& h) { return h && *h == *hashes[i]; });
            if (!repeat) continue;
            removeAt(dir.get(), revisions[i].name.constData());
            revisions.erase(revisions.begin() + qsizetype(i));
            hashes.erase(hashes.begin() + qsizetype(i));
        }
    }
    QSet<QByteArray> remaining;
    for (size_t i = 0; i < revisions.size(); ++i) {
        if (i < limit || kept.contains(revisions[i].name)) {
            remaining.insert(revisions[i].name);
        } else {
            removeAt(dir.get(), revisions[i].name.constData());
        }
    }
    // A record outlives its revision only by a stop between the two removals.
    for (const auto& record : records) {
        if (!remaining.contains(record.first)) ::unlinkat(dir.get(), record.second.name.constData(), 0);
    }
}

std::optional<QDateTime> WorkSnapshotter::newestRevisionDate(const QString& bucket) const
{
    const auto facts = bucketFacts(bucket);
    if (!facts || !facts->newest) return std::nullopt;
    return toDate(facts->newest->st_mtim);
}

std::optional<QDateTime> WorkSnapshotter::lastCaptureDate(const QString& bucket) const
{
    const auto facts = bucketFacts(bucket);
    return facts ? facts->lastCapture : std::nullopt;
}

QDateTime WorkSnapshotter::bucketDate(const QString& bucket) const
{
    const auto facts = bucketFacts(bucket);
    if (facts) return facts->date;
    struct stat st;
    if (::lstat(QFile::encodeName(bucket).constData(), &st) == 0) return toDate(st.st_mtim);
    return distantPast();
}

int WorkSnapshotter::countSnapshots() const
{
    const Fd root = openFolder(m_root);
    if (!root.valid()) return 0;
    int total = 0;
    for (const Entry& b : listAt(root.get())) {
        if (!b.isDir()) continue;
        const Fd bucket(::openat(root.get(), b.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!bucket.valid()) continue;
        for (const Entry& e : listAt(bucket.get())) total += isRevisionName(e);
    }
    return total;
}

namespace {

struct PruneCandidate {
    QString path;
    QDateTime date;
    qint64 bytes = 0;
    bool protectedSingle = false;
    double value = 0;
    bool keptByRestore = false;
};

// Worth least first: bulk before recent single saves, then lower value, then older.
void sortWorthLeastFirst(std::vector<PruneCandidate>& buckets)
{
    std::stable_sort(buckets.begin(), buckets.end(), [](const PruneCandidate& a, const PruneCandidate& b) {
        if (a.protectedSingle != b.protectedSingle) return !a.protectedSingle;
        if (a.value != b.value) return a.value < b.value;
        return a.date < b.date;
    });
}

}  // namespace

void WorkSnapshotter::pruneByTotalBytes(qint64 limit)
{
    const Fd root = usableRoot();
    if (!root.valid()) return;
    const QDateTime now = m_clock.now();
    std::vector<PruneCandidate> buckets;
    qint64 total = 0;
    for (const Entry& e : listAt(root.get())) {
        if (!e.isDir() || e.st.st_uid != ::geteuid()) continue;
        const QString path = m_root + QLatin1Char('/') + QFile::decodeName(e.name);
        const auto facts = bucketFacts(path);
        if (!facts) continue;
        PruneCandidate c{path, facts->date, facts->bytes, false, 0};
        c.protectedSingle = facts->singleSaveAt && double(facts->singleSaveAt->msecsTo(now)) / 1000.0 <= singleSaveProtection;
        c.keptByRestore = keptByRestore(*facts, now);
        total += c.bytes;
        buckets.push_back(std::move(c));
    }
    if (total <= limit) return;
    if (m_value) {
        for (PruneCandidate& c : buckets) {
            const auto original = readManifest(c.path);
            c.value = original ? m_value(*original) : -1;
        }
    }
    sortWorthLeastFirst(buckets);
    for (const PruneCandidate& c : buckets) {
        if (total <= limit) return;
        if (c.keptByRestore) continue;
        removeBucket(c.path);
        total -= c.bytes;
    }
}

void WorkSnapshotter::pruneByAgeAndCount(double maxAgeSeconds, int maxBuckets)
{
    const QDateTime now = m_clock.now();
    const Clock::Monotonic passed = timePassed();
    // The wall clock against the time that passed since the last prune: moved by more than the
    // age limit (set a week ahead, or put right after running far behind), it dates nothing
    // this time. The next prune compares with this one.
    bool byAge = true;
    if (m_lastAgeCheck) {
        const double wall = double(m_lastAgeCheck->wall.msecsTo(now)) / 1000.0;
        const double real = std::chrono::duration<double>(passed - m_lastAgeCheck->passed).count();
        if (std::abs(wall - real) > maxAgeSeconds) {
            byAge = false;
            Log::line(cformat("[WorkGuard] the clock was set %s by %.1f days since the last sweep; "
                              "no snapshot is removed for its age until the next sweep",
                              wall > real ? "forward" : "back", std::abs(wall - real) / 86'400.0));
        }
    }
    m_lastAgeCheck = AgeCheck{now, passed};
    const Fd root = usableRoot();
    if (!root.valid()) return;
    std::vector<PruneCandidate> survivors;
    QSet<QString> listed;
    for (const Entry& e : listAt(root.get())) {
        // Another user's bucket is theirs to remove: the store asks for it back.
        if (!e.isDir() || e.st.st_uid != ::geteuid()) continue;
        const QString name = QFile::decodeName(e.name);
        listed.insert(name);
        const QString path = m_root + QLatin1Char('/') + name;
        const auto facts = bucketFacts(path);
        const QDateTime date = facts ? facts->date : bucketDate(path);
        const bool kept = facts && keptByRestore(*facts, now);
        // Dated after now, the age is below zero: kept until now passes the date.
        double age = double(date.msecsTo(now)) / 1000.0;
        if (const auto taken = m_takenInRun.constFind(name); taken != m_takenInRun.constEnd())
            age = std::min(age, std::chrono::duration<double>(passed - *taken).count());
        if (byAge && !kept && age > maxAgeSeconds) {
            removeBucket(path);
            continue;
        }
        PruneCandidate c{path, date, 0, false, 0};
        c.keptByRestore = kept;
        c.protectedSingle = facts && facts->singleSaveAt &&
                            double(facts->singleSaveAt->msecsTo(now)) / 1000.0 <= singleSaveProtection;
        survivors.push_back(std::move(c));
    }
    // Buckets gone from the store are forgotten.
    for (auto it = m_takenInRun.begin(); it != m_takenInRun.end();) it = listed.contains(it.key()) ? std::next(it) : m_takenInRun.erase(it);
    const size_t limit = size_t(std::max(maxBuckets, 0));
    if (survivors.size() <= limit) return;
    if (m_value) {
        for (PruneCandidate& c : survivors) {
            const auto original = readManifest(c.path);
            c.value = original ? m_value(*original) : -1;
        }
    }
    sortWorthLeastFirst(survivors);
    size_t excess = survivors.size() - limit;
    for (size_t i = 0; i < survivors.size() && excess > 0; ++i) {
        if (survivors[i].keptByRestore) continue;
        removeBucket(survivors[i].path);
        --excess;
    }
}

qint64 WorkSnapshotter::totalBytes(const QString& root)
{
    const Fd dir = openFolder(root);
    if (!dir.valid()) return 0;
    qint64 total = 0;
    for (const Entry& e : listAt(dir.get())) {
        if (!e.isDir()) continue;
        if (const auto facts = bucketFacts(root + QLatin1Char('/') + QFile::decodeName(e.name))) total += facts->bytes;
    }
    return total;
}

bool WorkSnapshotter::markKeptByRestore(int bucketFd, const QString& revision, const QDateTime& at)
{
    return setMark(bucketFd, QFile::encodeName(keptMarkPrefix + revision), toTimespec(at), true);
}

int WorkSnapshotter::removeLeftovers()
{
    const Fd root = usableRoot();
    if (!root.valid()) return 0;
    const QByteArray prefix = QFile::encodeName(partialPrefix);
    int removed = 0;
    for (const Entry& b : listAt(root.get())) {
        if (!b.isDir() || b.st.st_uid != ::geteuid()) continue;
        const Fd bucket(::openat(root.get(), b.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!bucket.valid()) continue;
        for (const Entry& e : listAt(bucket.get())) {
            if (e.name.startsWith(prefix) && ::unlinkat(bucket.get(), e.name.constData(), 0) == 0) ++removed;
        }
    }
    return removed;
}

bool WorkSnapshotter::dropBucket(const QString& file)
{
    const QString bucket = bucketURL(file);
    removeBucket(bucket);
    struct stat st;
    return ::lstat(QFile::encodeName(bucket).constData(), &st) != 0 && errno == ENOENT;
}

void WorkSnapshotter::removeBucket(const QString& bucket)
{
    // Only a folder directly in the store's root is ever removed.
    const Fd root = usableRoot();
    if (!root.valid() || QFileInfo(bucket).absolutePath() != QFileInfo(m_root).absoluteFilePath()) return;
    // A restore may have kept a revision here since the prune looked: asked again under the lock.
    const Fd dir = openFolder(bucket);
    struct stat st;
    if (dir.valid() && ::fstat(dir.get(), &st) == 0 && st.st_uid != ::geteuid()) return;
    if (dir.valid()) {
        ::flock(dir.get(), LOCK_EX);
        const auto facts = bucketFacts(bucket);
        if (facts && keptByRestore(*facts, m_clock.now())) return;
    }
    removeAt(root.get(), QFile::encodeName(QFileInfo(bucket).fileName()).constData());
    struct stat gone;
    if (::fstatat(root.get(), QFile::encodeName(QFileInfo(bucket).fileName()).constData(), &gone, AT_SYMLINK_NOFOLLOW) != 0)
        m_takenInRun.remove(QFileInfo(bucket).fileName());
}
