#include "guards/WorkGuard.h"

#include "platform/UserDirs.h"

#include "core/CFormat.h"
#include "core/Clock.h"
#include "core/FileName.h"
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/Paths.h"
#include "core/QuitRequest.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <malloc.h>
#include <string>
#include <strings.h>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList& batchSkipFolders()
{
    static const QStringList names = {
        QStringLiteral(".build"),       QStringLiteral("DerivedData"),     QStringLiteral("build"),
        QStringLiteral("dist"),         QStringLiteral("out"),             QStringLiteral(".next"),
        QStringLiteral(".nuxt"),        QStringLiteral("node_modules"),    QStringLiteral("Pods"),
        QStringLiteral("Carthage"),     QStringLiteral(".swiftpm"),        QStringLiteral(".gradle"),
        QStringLiteral("target"),       QStringLiteral("__pycache__"),     QStringLiteral(".venv"),
        QStringLiteral("venv"),         QStringLiteral("env"),             QStringLiteral(".tox"),
        QStringLiteral(".mypy_cache"),  QStringLiteral(".pytest_cache"),   QStringLiteral(".cache"),
        QStringLiteral(".parcel-cache"), QStringLiteral(".turbo"),         QStringLiteral("vendor"),
        QStringLiteral("Debug"),        QStringLiteral("Release"),         QStringLiteral("index-build"),
        QStringLiteral("ModuleCache.noindex"), QStringLiteral(".terraform"), QStringLiteral("coverage"),
        QStringLiteral("bin"),          QStringLiteral("obj"),
    };
    return names;
}

// The bonus of a file's kind, from its name's extension (lowercased).
double extensionBonus(const char* name, size_t length)
{
    const char* dot = static_cast<const char*>(::memrchr(name, '.', length));
    if (!dot || dot == name) return 0;
    char ext[16];
    const size_t n = length - size_t(dot + 1 - name);
    if (n == 0 || n >= sizeof ext) return 0;
    for (size_t i = 0; i < n; ++i) ext[i] = char(std::tolower(static_cast<unsigned char>(dot[1 + i])));
    ext[n] = 0;
    static const char* const source[] = {"swift", "ts", "tsx", "js", "jsx", "py", "go", "rs", "java", "kt", "c",
                                         "cpp", "h", "hpp", "cs", "rb", "php",
                                         // design
                                         "sketch", "fig", "psd", "ai", "xd", "afdesign", "afphoto"};
    static const char* const documents[] = {"md", "markdown", "rst", "txt", "pages", "docx",
                                            "doc", "odt", "tex", "rtf", "pdf"};
    static const char* const data[] = {"csv", "json", "yaml", "yml", "toml", "sql", "db", "sqlite"};
    for (const char* e : source)
        if (!std::strcmp(e, ext)) return 0.30;
    for (const char* e : documents)
        if (!std::strcmp(e, ext)) return 0.25;
    for (const char* e : data)
        if (!std::strcmp(e, ext)) return 0.15;
    return 0;
}

double scoreOf(const char* name, size_t length, qint64 modifiedMs, qint64 size, qint64 nowMs)
{
    const double ageHours = std::max(0.0, double(nowMs - modifiedMs) / 3'600'000.0);
    const double recency = std::max(0.0, 1.0 - ageHours / 720.0);
    const double sizeTerm = std::min(1.0, std::log10(double(size) + 1.0) / 9.0);
    return 0.1 * sizeTerm + 0.65 * recency + extensionBonus(name, length);
}

qint64 msOf(const struct timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

bool isTempSuffix(const char* s)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i]))) return false;
    return s[6] == 0;
}

// A save's temporary in the folder open at `dirFd`: "sedXXXXXX" (sed -i), or "NAME.XXXXXX"
// beside an existing NAME (a temporary file renamed over NAME when written).
bool mayBeSaveTemporary(const char* name)
{
    const size_t length = std::strlen(name);
    return length >= 9 && name[length - 7] == '.' && isTempSuffix(name + length - 6);
}

bool isSaveTemporaryAt(int dirFd, const char* name)
{
    const size_t length = std::strlen(name);
    if (length == 9 && !std::strncmp(name, "sed", 3) && isTempSuffix(name + 3)) return true;
    if (!mayBeSaveTemporary(name)) return false;
    const std::string stem(name, length - 7);
    struct stat st;
    return ::fstatat(dirFd, stem.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The one rule, for sweeps and file events alike, of the files other programs keep beside the
// work, known by their names: hidden files (editors' swap files and locks among them), backups
// "NAME~", swap files ".swp" and ".swo", locks ".lock", temporaries ".tmp", and the "Icon\r"
// file of a custom folder icon; emacs's "#NAME#" auto-save (its lock ".#NAME" is hidden),
// LibreOffice's ".~lock.NAME#", GLib's ".goutputstream-XXXXXX", vim's "4913".
bool isOtherProgramsName(const char* name)
{
    const size_t length = std::strlen(name);
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return length >= n && !std::memcmp(name + length - n, suffix, n);
    };
    if (name[0] == '.' || endsWith("~") || endsWith(".swp") || endsWith(".swo") || endsWith(".lock") || endsWith(".tmp") ||
        !std::strcmp(name, "Icon\r") || !std::strcmp(name, "4913"))
        return true;
    return length >= 2 && name[0] == '#' && name[length - 1] == '#';
}

// The best files seen so far, worst on top, each a plain path with its facts.
class TopFiles {
public:
    explicit TopFiles(size_t limit) : m_limit(limit) { m_heap.reserve(limit); }
    bool wants(double score) const { return m_limit > 0 && (m_heap.size() < m_limit || score > m_heap.front().score); }
    void add(double score, QByteArray path, qint64 modifiedMs, qint64 size)
    {
        Item item{score, m_next++, std::move(path), modifiedMs, size};
        if (m_heap.size() == m_limit) {
            std::pop_heap(m_heap.begin(), m_heap.end(), better);
            m_heap.back() = std::move(item);
        } else {
            m_heap.push_back(std::move(item));
        }
        std::push_heap(m_heap.begin(), m_heap.end(), better);
    }
    std::vector<WorkGuardStatus::RankedFile> takeBestFirst()
    {
        std::sort(m_heap.begin(), m_heap.end(), better);
        std::vector<WorkGuardStatus::RankedFile> out;
        out.reserve(m_heap.size());
        for (const Item& i : m_heap) {
            out.push_back({QUrl::fromLocalFile(FileName::decode(i.path)), i.score,
                           QDateTime::fromMSecsSinceEpoch(i.modifiedMs, QTimeZone::utc()), i.size});
        }
        m_heap = {};
        return out;
    }
    // The walk order of the next file, for ties.
    void skipped() { ++m_next; }

private:
    struct Item {
        double score;
        uint64_t order;
        QByteArray path;
        qint64 modifiedMs;
        qint64 size;
    };
    static bool better(const Item& a, const Item& b) { return a.score != b.score ? a.score > b.score : a.order < b.order; }
    size_t m_limit;
    uint64_t m_next = 0;
    std::vector<Item> m_heap;
};

bool isRankingSkipName(const char* name)
{
    static const char* const names[] = {"node_modules", ".git", "build", "deriveddata", ".next", "target", ".venv",
                                        "__pycache__"};
    const size_t length = std::strlen(name);
    for (const char* n : names) {
        if (std::strlen(n) == length && !::strcasecmp(n, name)) return true;
    }
    return false;
}

// Walks the folder open at `dirFd`, whose path is `path`, down to `depth` more levels.
void walkRanked(int dirFd, QByteArray& path, int depth, qint64 cutoffMs, qint64 nowMs, TopFiles& top)
{
    // A quit does not wait for a walk of the whole home: it stops at the next folder.
    if (depth < 0 || QuitRequest::requested()) return;
    // Listing order, as the walk finds it; folders are walked as they come.
    FileSafety::forEachEntry(dirFd, [&](const char* name, unsigned char) {
        if (name[0] == '.') return;  // hidden entries are not listed
        if (isRankingSkipName(name)) return;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        const qsizetype mark = path.size();
        if (S_ISDIR(st.st_mode)) {
            const FileSafety::Fd sub = FileSafety::openFolderAt(dirFd, name);
            if (!sub.valid()) return;
            path.append('/').append(name);
            walkRanked(sub.get(), path, depth - 1, cutoffMs, nowMs, top);
            path.truncate(mark);
            return;
        }
        if (!S_ISREG(st.st_mode) || isOtherProgramsName(name)) return;
        const qint64 modified = msOf(st.st_mtim);
        if (!(modified > cutoffMs)) return;
        const double score = scoreOf(name, std::strlen(name), modified, st.st_size, nowMs);
        if (!top.wants(score) || isSaveTemporaryAt(dirFd, name)) {
            top.skipped();
            return;
        }
        path.append('/').append(name);
        top.add(score, path, modified, st.st_size);
        path.truncate(mark);
    });
}

}  // namespace

QStringList WorkGuard::defaultRoots()
{
    // The desktop's own names for the two folders, which may be translated. A folder switched
    // off points at the home folder itself, which is not walked whole.
    return {UserDirs::folder(QStringLiteral("XDG_DESKTOP_DIR"), QStringLiteral("Desktop"), UserDirs::SwitchedOff::defaultFolder),
            UserDirs::folder(QStringLiteral("XDG_DOCUMENTS_DIR"), QStringLiteral("Documents"), UserDirs::SwitchedOff::defaultFolder)};
}

WorkGuard::WorkGuard(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      m_c(std::move(collaborators)),
      m_snapshotter(m_c.clock, m_c.snapshotsRoot, m_c.space),
      // The store where the snapshotter found it (a link there to a folder of the user's own is
      // followed once, at start).
      m_recovery(m_snapshotter.snapshotsRoot(), m_c.clock, [this](const QString& path) { m_streamer.noteOwnWrite(path); }),
      m_streamer(m_c.streamer)
{
    m_recovery.setRoots(m_c.watchedRoots);
    m_recovery.setStoreLimits({maxFileBytesToSnapshot, maxTotalSnapshotBytes, m_c.space});
    // What a bucket is worth when the store must shed some: its file's rank today.
    m_snapshotter.setBucketValue([this](const QString& original) {
        struct stat st;
        if (::lstat(FileName::encode(original).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1.0;
        const QByteArray name = FileName::encode(original.section(QLatin1Char('/'), -1));
        return scoreOf(name.constData(), size_t(name.size()), msOf(st.st_mtim), st.st_size,
                       m_c.clock.now().toMSecsSinceEpoch());
    });
}

WorkGuard::~WorkGuard()
{
    // The stream's thread hands batches to the queue: it ends first.
    m_streamer.stop();
    if (m_c.sleep) m_c.sleep->stop();
}

void WorkGuard::start()
{
    if (m_sweepTimer) return;
    Log::line(cformat("[WorkGuard] starting \u2014 watching %d roots", int(m_c.watchedRoots.size())));
    m_isRunning = true;
    Q_EMIT changed();
    subscribeTriggers();
    m_streamer.onChanges = [this](const QSet<QString>& paths) { enqueueFSEventsBatch(paths); };
    m_streamer.onRootsResolved = [this](const QStringList& resolved) {
        m_queue.async([this, resolved] { useRoots(resolved); });
    };
    // Revisions a stop left half-written, and the copies of a stopped restore, are removed
    // before anything else runs.
    m_queue.async([this] {
        if (const int removed = m_snapshotter.removeLeftovers())
            Log::line(cformat("[WorkGuard] removed %d revisions left half-written", removed));
        m_recovery.removeStoppedRestores();
    });
    m_streamer.start(m_c.watchedRoots);
    scheduleSweep(QStringLiteral("startup"));
    m_sweepTimer = m_c.scheduler.every(secondsToMs(periodicSweepInterval), this,
                                       [this] { scheduleSweep(QStringLiteral("periodic")); });
}

void WorkGuard::stop()
{
    if (m_sweepTimer) m_sweepTimer->cancel();
    m_sweepTimer.reset();
    m_streamer.stop();
    for (const QMetaObject::Connection& c : std::as_const(m_cancellables)) QObject::disconnect(c);
    m_cancellables.clear();
    if (m_c.sleep) m_c.sleep->stop();
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT changed();
    }
}

void WorkGuard::subscribeTriggers()
{
    // A published time passes on when present and unlike the last one passed on.
    const auto watchTime = [this](const Published<std::optional<QDateTime>>& source, std::optional<QDateTime>& last,
                                  const QString& reason) {
        if (!source) return;
        const auto deliver = [this, current = source.current, &last, reason] {
            const std::optional<QDateTime> value = current();
            if (!value || value == last) return;
            last = value;
            scheduleSweep(reason);
        };
        deliver();
        m_cancellables.append(source.observe(this, deliver));
    };
    watchTime(m_sources.snoozeLastTriggerAt, m_lastSnooze, QStringLiteral("Snooze Guard fired"));
    watchTime(m_sources.aiShieldLastSuspiciousAt, m_lastSuspicious, QStringLiteral("AI Shield suspicious"));
    if (m_c.sleep) {
        m_c.sleep->start([this](SleepWatch::Delay delay) { scheduleSweep(QStringLiteral("willSleep"), std::move(delay)); });
    }
    if (const auto& workload = m_sources.aiWorkloadActive) {
        const auto deliver = [this, current = workload.current] {
            if (current()) scheduleSweep(QStringLiteral("AI Workload active"));
        };
        deliver();
        m_cancellables.append(workload.observe(this, deliver));
    }
}

void WorkGuard::scheduleSweep(const QString& reason, SleepWatch::Delay delay)
{
    ++m_waitingSweeps;
    m_queue.async([this, reason, delay = std::move(delay)]() mutable {
        --m_waitingSweeps;
        runSweep(reason);
        // Sleep may go on once the sweep's revisions are on disk.
        delay.reset();
    });
}

void WorkGuard::snapshotNow()
{
    // A sweep still waiting will see every file as it is now: a click more adds nothing to it.
    if (m_waitingSweeps.load() > 0) return;
    scheduleSweep(snapshotNowReason);
}

void WorkGuard::runSweep(const QString& reason)
{
    // Once the application is leaving, a sweep still queued is dropped, and one under way stops
    // at the next folder or file; neither prunes nor publishes.
    if (QuitRequest::requested()) return;
    // A notice of a full disk, or of a store that may not be written, goes as soon as a sweep
    // finds it put right; one that appeared is said though no file is captured.
    m_snapshotter.recheckStore();
    const std::vector<RankedFile> ranked = rankRoots(topN);
    QList<RankedFile> top(ranked.begin(), ranked.end());
    int created = 0;
    for (const RankedFile& f : std::as_const(top)) {
        if (QuitRequest::requested()) return;
        created += capture(f.id.toLocalFile(), false);
    }
    if (QuitRequest::requested()) return;
    m_snapshotter.pruneByTotalBytes(maxTotalSnapshotBytes);
    m_snapshotter.pruneByAgeAndCount(maxBucketAge, maxSnapshotBuckets);
    const int total = m_snapshotter.countSnapshots();
    publishStoreNotice();
    postTo(this, [this, top, reason, total, created] { publishSweepResult(top, reason, total, created); });
    // What the walk allocated goes back to the system, not only to the allocator.
    ::malloc_trim(0);
}

bool WorkGuard::capture(const QString& path, bool single)
{
    struct stat bucket;
    const bool freshBucket = ::lstat(QFile::encodeName(m_snapshotter.bucketURL(path)).constData(), &bucket) != 0;
    const WorkSnapshotter::Result r =
        m_snapshotter.snapshotFile(path, snapshotsPerFile, maxFileBytesToSnapshot, minMtimeDeltaForNewSnapshot, single);
    if (r.outcome == WorkSnapshotter::Outcome::deferred) {
        postTo(this, [this, path, due = r.dueAt, single] { captureLater(path, due, single); });
    }
    // A file made moments ago may be another program's temporary: looked at again once the hold
    // since it was made has passed. A file that has stood longer is the user's, gone or not.
    struct statx sx {};
    if (r && freshBucket &&
        ::statx(AT_FDCWD, FileName::encode(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
        const QDateTime born = QDateTime::fromMSecsSinceEpoch(qint64(sx.stx_btime.tv_sec) * 1000 + sx.stx_btime.tv_nsec / 1000000,
                                                              QTimeZone::utc());
        // Made "after now": the clock was set back since, and how long it has stood cannot be
        // told; it is looked at once a whole hold has passed.
        const qint64 hold = qint64(temporaryHold * 1000);
        const qint64 left = std::min(hold, m_c.clock.now().msecsTo(born.addMSecs(hold)));
        if (left > 0) {
            postTo(this, [this, path, left] {
                m_c.scheduler.after(std::chrono::milliseconds(left), this,
                                    [this, path] { m_queue.async([this, path] { dropIfTemporary(path); }); });
            });
        }
    }
    return bool(r);
}

void WorkGuard::dropIfTemporary(const QString& path)
{
    // A file standing under the name, the same or one a save renamed over it, is work.
    struct stat st;
    if (::lstat(FileName::encode(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) return;
    if (!m_snapshotter.dropBucket(path)) return;
    Log::line(QStringLiteral("[WorkGuard] dropped the snapshot of ") + path +
              QStringLiteral(": it was gone within %1 s of being made, another program's temporary").arg(temporaryHold));
    const int total = m_snapshotter.countSnapshots();
    postTo(this, [this, total] {
        m_totalSnapshots = total;
        announce();
    });
}

void WorkGuard::captureLater(const QString& path, Clock::Monotonic due, bool single)
{
    // One capture waits per file; later requests join it.
    auto it = m_deferred.find(path);
    if (it != m_deferred.end() && it->timer && it->timer->isActive()) {
        it->single = it->single || single;
        return;
    }
    // On the monotonic reading, as the timer counts: a wall clock set back or forward meanwhile
    // moves the capture neither way.
    const auto wait = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(due - m_c.clock.monotonic()));
    Deferred d;
    d.single = single;
    d.timer = m_c.scheduler.after(wait, this, [this, path] {
        const auto found = m_deferred.find(path);
        const bool asSingle = found != m_deferred.end() && found->single;
        m_deferred.remove(path);
        m_queue.async([this, path, asSingle] { publishBatch(capture(path, asSingle) ? 1 : 0); });
    });
    m_deferred.insert(path, d);
}

void WorkGuard::publishStoreNotice()
{
    QStringList parts;
    std::optional<QString> remedy;
    for (const FolderProblem& p : m_snapshotter.problems()) {
        if (!remedy && !p.command.isEmpty()) remedy = p.command;
        const std::optional<QString> space = m_snapshotter.spaceNotice();
        if (space && p == m_snapshotter.spaceProblem()) {
            parts << *space + QStringLiteral(" (") + p.folder + QStringLiteral("). ") + p.advice;
        } else {
            parts << QStringLiteral("Snapshots stopped: ") + p.sentence();
        }
    }
    // A bucket of another user's stops its file's snapshots, not the others'.
    if (const std::optional<FolderProblem> bucket = m_snapshotter.bucketProblem()) {
        if (!remedy && !bucket->command.isEmpty()) remedy = bucket->command;
        const QStringList files = m_snapshotter.filesInForeignBuckets();
        QString which = files.isEmpty() ? QStringLiteral("some files") : QFileInfo(files.first()).fileName();
        if (files.size() > 1) which += QStringLiteral(" and %1 more files").arg(files.size() - 1);
        parts << QStringLiteral("Snapshots of ") + which + QStringLiteral(" stopped: ") + bucket->sentence();
    }
    if (const auto& failed = m_snapshotter.failedCaptures(); !failed.isEmpty()) {
        const auto first = std::min_element(failed.keyBegin(), failed.keyEnd());
        QString line = QStringLiteral("Snapshot of ") + QFileInfo(*first).fileName() + QStringLiteral(" failed: ") + failed.value(*first);
        if (failed.size() > 1) line += QStringLiteral(" (and %1 more files)").arg(failed.size() - 1);
        parts << line;
    }
    if (!m_rootNotice.isEmpty()) parts << m_rootNotice;
    const std::optional<QString> notice = parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral("; ")));
    postTo(this, [this, notice, remedy] {
        if (notice == m_storeNotice && remedy == m_storeRemedy) return;
        m_storeNotice = notice;
        m_storeRemedy = remedy;
        announce();
    });
}

void WorkGuard::announce()
{
    // The values are already set; only the signal waits, so a burst of captures repaints the
    // menu and the windows a few times a second instead of once per file.
    if (m_announceHeld) {
        m_announcePending = true;
        return;
    }
    Q_EMIT changed();
    m_announceHeld = true;
    m_c.scheduler.after(std::chrono::milliseconds(announceEveryMs), this, [this] {
        m_announceHeld = false;
        if (m_announcePending) {
            m_announcePending = false;
            announce();
        }
    });
}

void WorkGuard::publishBatch(int created)
{
    m_snapshotter.refreshSpaceNotice();
    publishStoreNotice();
    if (created == 0) return;
    const int total = m_snapshotter.countSnapshots();
    postTo(this, [this, total, created] {
        m_totalSnapshots = total;
        m_lastSweepAt = m_c.clock.now();
        m_lastTrigger = QStringLiteral("inotify");
        announce();
        Log::line(cformat("[WorkGuard] inotify batch created=%d total=%d", created, total));
    });
}

void WorkGuard::useRoots(const QStringList& resolved)
{
    m_sweepRoots.clear();
    QStringList unprotected;
    for (qsizetype i = 0; i < resolved.size(); ++i) {
        const QString& r = resolved.at(i);
        const QString configured = i < m_c.watchedRoots.size() ? m_c.watchedRoots.at(i) : r;
        QString why;
        if (r.isEmpty()) {
            // A folder the user never had holds nothing to protect; a name that leads nowhere
            // (a link to a disk not mounted) or to no folder does.
            struct stat st;
            if (::lstat(FileName::encode(configured).constData(), &st) != 0 && errno == ENOENT) continue;
            why = QStringLiteral("the folder it leads to is gone");
        } else {
            const FileSafety::Fd fd(::open(FileName::encode(r).constData(), FileSafety::kFolderListable));
            if (!fd.valid()) why = QStringLiteral("the folder cannot be read (") + FileSafety::errorText(errno) + QLatin1Char(')');
        }
        if (why.isEmpty()) {
            m_sweepRoots << r;
            continue;
        }
        unprotected << configured;
        // Said once on the console for each root and reason.
        const QString line = QStringLiteral("[WorkGuard] cannot protect ") + configured + QStringLiteral(": ") + why;
        if (!m_reportedRoots.contains(line)) {
            m_reportedRoots.insert(line);
            Log::line(line);
        }
    }
    m_rootNotice = unprotected.isEmpty()
                       ? QString()
                       : QStringLiteral("Not protected: ") + unprotected.join(QStringLiteral(", "));
    publishStoreNotice();
    m_rootsKnown = true;
    m_snapshotter.setConfinedRoots(m_sweepRoots);
}

const QStringList& WorkGuard::sweepRoots()
{
    if (!m_rootsKnown) {
        QStringList resolved;
        for (const QString& root : m_c.watchedRoots) resolved << WorkEventStreamer::resolveRoot(root);
        useRoots(resolved);
    }
    return m_sweepRoots;
}

void WorkGuard::publishSweepResult(const QList<RankedFile>& top, const QString& reason, int total, int created)
{
    m_lastRanked = top;
    m_lastSweepAt = m_c.clock.now();
    m_lastTrigger = reason;
    m_totalSnapshots = total;
    announce();
    Log::line(QStringLiteral("[WorkGuard] sweep done reason=") + reason + QStringLiteral(" created=") +
              QString::number(created) + QStringLiteral(" total=") + QString::number(total) + QStringLiteral(" topN=") +
              QString::number(top.size()));
}

std::vector<WorkGuard::RankedFile> WorkGuard::rankRoots(int limit)
{
    const qint64 nowMs = m_c.clock.now().toMSecsSinceEpoch();
    const qint64 cutoffMs = nowMs - qint64(maxModifiedAgeForRanking * 1000);
    TopFiles top(size_t(std::max(limit, 0)));
    QByteArray path;
    path.reserve(4096);
    for (const QString& root : sweepRoots()) {
        path = FileName::encode(root);
        const FileSafety::Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) continue;
        walkRanked(fd.get(), path, rankingDepth, cutoffMs, nowMs, top);
    }
    return top.takeBestFirst();
}

double WorkGuard::rankScore(const QString& file, const QDateTime& modifiedAt, qint64 size, const QDateTime& now)
{
    const QByteArray name = FileName::encode(file.section(QLatin1Char('/'), -1));
    return scoreOf(name.constData(), size_t(name.size()), modifiedAt.toMSecsSinceEpoch(), size, now.toMSecsSinceEpoch());
}

void WorkGuard::enqueueFSEventsBatch(const QSet<QString>& paths)
{
    m_queue.async([this, paths] { handleFSEventsBatch(paths); });
}

void WorkGuard::handleFSEventsBatch(const QSet<QString>& paths)
{
    sweepRoots();
    struct Candidate {
        QString path;
        double score;
    };
    std::vector<Candidate> candidates;
    const qint64 nowMs = m_c.clock.now().toMSecsSinceEpoch();
    // The folders the stream watches, and the names they were given.
    const QStringList roots = m_sweepRoots + m_c.watchedRoots;
    for (const QString& path : paths) {
        if (!isSnapshotCandidate(path, roots) || isSaveTemporary(path)) continue;
        struct stat st;
        if (::lstat(FileName::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const QByteArray name = FileName::encode(path.section(QLatin1Char('/'), -1));
        candidates.push_back({path, scoreOf(name.constData(), size_t(name.size()), msOf(st.st_mtim), st.st_size, nowMs)});
    }
    // Files with a bucket are the user's work already: each save of one is taken, and tells
    // nothing of a bulk writer. A bulk writer (a checkout, an unpacked archive, an export) is
    // known by more than `topN` new files arriving within `bulkSpan` of each other: while it
    // writes, its new files are ranked like a sweep and only the best `topN` of them are kept,
    // however many batches they come in. A user saving a dozen new files a minute is no bulk
    // writer, for as long as that goes on. Spans are measured on the monotonic reading: a clock
    // set back or forward makes no writer bulk and ends none.
    std::vector<Candidate> fresh;
    std::vector<Candidate> known;
    for (Candidate& c : candidates) {
        struct stat bucket;
        const bool hasBucket = ::lstat(QFile::encodeName(m_snapshotter.bucketURL(c.path)).constData(), &bucket) == 0;
        (hasBucket ? known : fresh).push_back(std::move(c));
    }
    bool bulk = false;
    if (!fresh.empty()) {
        const Clock::Monotonic now = m_c.clock.monotonic();
        const auto span = std::chrono::duration<double>(bulkSpan);
        while (!m_newArrivals.empty() && now - m_newArrivals.front().at > span) m_newArrivals.pop_front();
        // A writer that has fallen below the count within the span is done; a new one starts afresh.
        if (m_newArrivals.size() <= size_t(topN)) m_bulkTaken.reset();
        int takenBefore = 0;
        for (const NewArrival& a : m_newArrivals) takenBefore += a.taken;
        // Only the last `topN` + 1 arrivals tell whether more than `topN` came within the span.
        for (const Candidate& c : fresh) {
            const auto same = std::find_if(m_newArrivals.begin(), m_newArrivals.end(),
                                           [&](const NewArrival& a) { return a.path == c.path; });
            if (same != m_newArrivals.end()) m_newArrivals.erase(same);
            m_newArrivals.push_back({now, c.path, false});
            if (m_newArrivals.size() > size_t(topN) + 1) m_newArrivals.pop_front();
        }
        bulk = m_newArrivals.size() > size_t(topN);
        if (bulk) {
            // The writer's budget counts the new files taken within the span before it showed.
            if (!m_bulkTaken) m_bulkTaken = takenBefore;
            const size_t room = size_t(std::max(0, topN - *m_bulkTaken));
            if (fresh.size() > room) {
                std::partial_sort(fresh.begin(), fresh.begin() + qsizetype(room), fresh.end(),
                                  [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
                fresh.resize(room);
            }
            *m_bulkTaken += int(fresh.size());
        }
        for (const Candidate& c : fresh) {
            for (NewArrival& a : m_newArrivals)
                if (a.path == c.path) a.taken = true;
        }
    }
    int created = 0;
    for (const Candidate& c : known) created += capture(c.path, !bulk);
    for (const Candidate& c : fresh) created += capture(c.path, !bulk);
    publishBatch(created);
}

bool WorkGuard::isSaveTemporary(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = FileName::encode(path.mid(slash + 1));
    if (!name.startsWith("sed") && !mayBeSaveTemporary(name.constData())) return false;
    const FileSafety::Fd dir(::open(FileName::encode(slash > 0 ? path.left(slash) : QStringLiteral("/")).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && isSaveTemporaryAt(dir.get(), name.constData());
}

bool WorkGuard::isOtherProgramsFile(const QString& name) { return isOtherProgramsName(FileName::encode(name).constData()); }

bool WorkGuard::isSnapshotCandidate(const QString& path, const QStringList& roots)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (isOtherProgramsFile(path.mid(slash + 1))) return false;
    // Only the folders below the watched folder count: a home below a folder named like a build
    // folder (/home/build/...) is the user's, not a build's.
    qsizetype from = 0;
    for (const QString& root : roots) {
        const qsizetype below = root.endsWith(QLatin1Char('/')) ? root.size() : root.size() + 1;
        if (below > from && below <= slash + 1 && path.startsWith(root) && path.at(below - 1) == QLatin1Char('/')) from = below;
    }
    const QStringList folders = path.mid(from, std::max<qsizetype>(slash - from, 0)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        if (folder.startsWith(QLatin1Char('.')) || batchSkipFolders().contains(folder)) return false;
    }
    return true;
}
