#include "actions/DiskCleaner.h"

#include "core/FileSafety.h"
#include "core/Json.h"
#include "core/Log.h"

#include "core/MainThread.h"
#include "core/Paths.h"
#include "core/QuitRequest.h"
#include "core/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint64_t kListThreshold = 1024 * 1024;
constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    size_t operator()(const FileId& id) const noexcept { return std::hash<uint64_t>()(uint64_t(id.ino) * 31 + id.dev); }
};

// Depth-first walk through directory descriptors: every step down is an openat with
// O_NOFOLLOW relative to the parent's descriptor, so a symlink or a renamed parent can never
// lead the walk outside the tree it started in.
class TreeWalker {
public:
    explicit TreeWalker(bool includeHidden) : m_includeHidden(includeHidden), m_buffer(256 * 1024) {}

    // Everything below the directory open at `fd`, not the directory itself.
    void walk(int fd, const std::string& path)
    {
        std::vector<std::string> subdirs;
        // The folder was opened to be walked: its own descriptor is read, with the walk's buffer.
        const FileSafety::ListingOptions listing{.buffer = &m_buffer, .readCallersDescriptor = true};
        const bool complete = FileSafety::forEachEntry(fd, [&](const char* name, unsigned char type) {
            if (!m_includeHidden && name[0] == '.') return;
            if (type == DT_DIR) {
                subdirs.emplace_back(name);
                return;
            }
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (S_ISDIR(st.st_mode)) {
                subdirs.emplace_back(name);
                return;
            }
            add(st);
        }, listing);
        if (!complete) unreadable << QFile::decodeName(QByteArray::fromStdString(path));
        for (const std::string& name : subdirs) descend(fd, name.c_str(), path + '/' + name);
    }

    // One entry of the directory open at `parentFd`, and for a directory all below it.
    void addEntry(int parentFd, const char* name, const std::string& path)
    {
        struct stat st;
        if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            descend(parentFd, name, path);
        } else {
            add(st);
        }
    }

    uint64_t bytes = 0;
    QStringList unreadable;

private:
    void descend(int parentFd, const char* name, const std::string& path)
    {
        const int child = openat(parentFd, name, kOpenDir);
        if (child < 0) {
            // Gone, or replaced by a link or a file since it was listed: nothing to count.
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
                unreadable << QFile::decodeName(QByteArray::fromStdString(path));
            }
            return;
        }
        struct stat st;
        if (fstat(child, &st) == 0) add(st);
        walk(child, path);
        close(child);
    }

    void add(const struct stat& st)
    {
        // A file with several names takes its space once.
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && !m_seen.insert(FileId{st.st_dev, st.st_ino}).second) return;
        bytes += uint64_t(st.st_blocks) * 512u;
    }

    bool m_includeHidden;
    std::vector<char> m_buffer;
    std::unordered_set<FileId, FileIdHash> m_seen;
};

QString standardise(const QString& path, const QString& home)
{
    QString p = path;
    if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/"))) p = home + p.mid(1);
    return QDir::cleanPath(p);
}

bool exists(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The record of what our cleanups put in a Trash: for each item, its Trash folder, its name in
// files/ and what it was when it arrived (file system, inode, type, size, modification time),
// with the space it takes. Only these items are ever offered for deleting; the user's own
// trashed files never are, wherever they came from. One JSON file in our state folder, replaced
// whole; every reader and writer in this process holds the lock.
struct TrashedItem {
    QString trash;
    QByteArray name;
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;
    qint64 size = 0;
    qint64 modifiedSec = 0;
    qint64 modifiedNsec = 0;
    quint64 bytes = 0;

    // The entry now under that name is the one that arrived.
    bool same(const struct stat& st) const
    {
        return quint64(st.st_dev) == device && quint64(st.st_ino) == inode && quint32(st.st_mode & S_IFMT) == mode &&
               qint64(st.st_size) == size && qint64(st.st_mtim.tv_sec) == modifiedSec &&
               qint64(st.st_mtim.tv_nsec) == modifiedNsec;
    }
};

QMutex& trashRecordLock()
{
    static QMutex lock;
    return lock;
}

// One small JSON file per batch of moves, in a folder of our state: a clean writes only what it
// moved, whatever the record already holds. Written whole under a temporary name and renamed,
// not synced: a record is as durable as the moves it describes, which are not synced either, and
// a record lost only leaves its items unoffered.
QString trashRecordDir() { return Paths::stateDir() + QStringLiteral("/cleanup-trash"); }

constexpr qint64 kMaxTrashRecordFile = 8 << 20;
// More batch files than this are merged into one, without the items no longer there.
constexpr qsizetype kMaxTrashRecordFiles = 32;

QJsonObject toJson(const TrashedItem& item)
{
    return QJsonObject{{QStringLiteral("trash"), item.trash},
                       {QStringLiteral("name"), QString::fromLatin1(Trash::encodePath(item.name))},
                       {QStringLiteral("device"), QString::number(item.device)},
                       {QStringLiteral("inode"), QString::number(item.inode)},
                       {QStringLiteral("type"), qint64(item.mode)},
                       {QStringLiteral("size"), QString::number(item.size)},
                       {QStringLiteral("modifiedSec"), QString::number(item.modifiedSec)},
                       {QStringLiteral("modifiedNsec"), QString::number(item.modifiedNsec)},
                       {QStringLiteral("bytes"), QString::number(item.bytes)}};
}

std::optional<TrashedItem> fromJson(const QJsonObject& o)
{
    TrashedItem item;
    item.trash = o.value(QStringLiteral("trash")).toString();
    item.name = QByteArray::fromPercentEncoding(o.value(QStringLiteral("name")).toString().toLatin1());
    item.device = o.value(QStringLiteral("device")).toString().toULongLong();
    item.inode = o.value(QStringLiteral("inode")).toString().toULongLong();
    item.mode = quint32(o.value(QStringLiteral("type")).toInteger());
    item.size = o.value(QStringLiteral("size")).toString().toLongLong();
    item.modifiedSec = o.value(QStringLiteral("modifiedSec")).toString().toLongLong();
    item.modifiedNsec = o.value(QStringLiteral("modifiedNsec")).toString().toLongLong();
    item.bytes = o.value(QStringLiteral("bytes")).toString().toULongLong();
    if (!QDir::isAbsolutePath(item.trash) || item.name.isEmpty() || item.name.contains('/') || item.name == "." ||
        item.name == "..") {
        return std::nullopt;
    }
    return item;
}

struct TrashRecord {
    std::vector<QByteArray> files;  // the batch files read, oldest first
    QList<TrashedItem> items;       // their items; a name of a Trash recorded again, the latest
};

TrashRecord readTrashRecord()
{
    TrashRecord record;
    const FileSafety::OwnFolder dir = FileSafety::existingOwnFolder(trashRecordDir());
    if (!dir.ok()) return record;
    auto names = FileSafety::listNames(dir.fd.get());
    if (!names) return record;
    std::sort(names->begin(), names->end());
    QHash<QPair<QString, QByteArray>, qsizetype> at;
    for (const QByteArray& name : *names) {
        if (!name.endsWith(".json") || name.startsWith('.')) continue;
        record.files.push_back(name);
        const std::optional<QJsonDocument> doc =
            Json::readFile(trashRecordDir() + QLatin1Char('/') + QFile::decodeName(name), kMaxTrashRecordFile);
        if (!doc) continue;
        for (const QJsonValue& value : doc->object().value(QStringLiteral("items")).toArray()) {
            const std::optional<TrashedItem> item = fromJson(value.toObject());
            if (!item) continue;
            const auto key = qMakePair(item->trash, item->name);
            if (const auto found = at.constFind(key); found != at.constEnd()) {
                record.items[*found] = *item;
            } else {
                at.insert(key, record.items.size());
                record.items << *item;
            }
        }
    }
    return record;
}

bool writeTrashRecordFile(const QList<TrashedItem>& items)
{
    if (items.isEmpty()) return true;
    const FileSafety::OwnFolder dir = FileSafety::ownFolder(trashRecordDir(), 0700);
    if (!dir.ok()) return false;
    QJsonArray array;
    for (const TrashedItem& item : items) array.append(toJson(item));
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("items"), array}}).toJson(QJsonDocument::Compact);
    static std::atomic<quint64> counter{0};
    // Named so that a later batch sorts after an earlier one.
    const QByteArray name = QByteArray::number(QDateTime::currentMSecsSinceEpoch()).rightJustified(16, '0') + '-' +
                            QByteArray::number(getpid()) + '-' + QByteArray::number(++counter).rightJustified(8, '0') +
                            ".json";
    FileSafety::AtomicWriteOptions options;
    options.noReplace = true;
    options.sync = false;
    const FileSafety::AtomicWrite written = FileSafety::writeAtomically(
        dir.fd.get(), name,
        [&](int fd) { return FileSafety::writeAll(fd, text) ? Status::success() : Status::failure(FileSafety::errorText(errno)); },
        options);
    if (!written.ok()) {
        Log::line(QStringLiteral("[DiskCleaner] cannot keep the record of what cleanups trashed: ") +
                  FileSafety::errorText(written.error));
    }
    return written.ok();
}

// Puts `items` in place of the batch files `files`: the new file first, so a stop between the
// two leaves an item recorded twice (read once), never unrecorded.
void replaceTrashRecord(const std::vector<QByteArray>& files, const QList<TrashedItem>& items)
{
    if (!writeTrashRecordFile(items)) return;
    const FileSafety::OwnFolder dir = FileSafety::existingOwnFolder(trashRecordDir());
    if (!dir.ok()) return;
    for (const QByteArray& name : files) unlinkat(dir.fd.get(), name.constData(), 0);
}

// The Trash folders the record names, opened once per pass.
class OpenTrashes {
public:
    struct Opened {
        Trash::Fd files;
        Trash::Fd info;
        bool valid() const { return files.valid() && info.valid(); }
    };
    const Opened& of(const QString& trash)
    {
        auto found = m_open.find(trash);
        if (found == m_open.end()) {
            Opened opened{Trash::openDirectory(trash + QStringLiteral("/files"), true),
                          Trash::openDirectory(trash + QStringLiteral("/info"), true)};
            found = m_open.emplace(trash, std::move(opened)).first;
        }
        return found->second;
    }

private:
    std::map<QString, Opened> m_open;
};

enum class Standing { ours, gone, unknown };

// Whether the recorded item is still in its Trash as it arrived, with its record beside it.
// A Trash that cannot be opened now (its disk not mounted) leaves it unknown.
Standing standing(const TrashedItem& item, OpenTrashes& trashes, struct stat& st)
{
    const OpenTrashes::Opened& trash = trashes.of(item.trash);
    if (!trash.valid()) return Standing::unknown;
    struct stat record;
    const QByteArray infoName = item.name + ".trashinfo";
    // Restored, emptied, or another item under the name since: no longer ours.
    if (fstatat(trash.files.get(), item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !item.same(st) ||
        fstatat(trash.info.get(), infoName.constData(), &record, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(record.st_mode)) {
        return Standing::gone;
    }
    return Standing::ours;
}

// Notes the items just moved, where each is now (the path moveAt returned) and its size.
void recordTrashed(const QList<QPair<QString, uint64_t>>& moved)
{
    QList<TrashedItem> added;
    for (const auto& [where, bytes] : moved) {
        const qsizetype at = where.lastIndexOf(QStringLiteral("/files/"));
        struct stat st;
        if (at <= 0 || lstat(QFile::encodeName(where).constData(), &st) != 0) continue;
        TrashedItem item;
        item.trash = where.left(at);
        item.name = QFile::encodeName(where.mid(at + 7));
        item.device = quint64(st.st_dev);
        item.inode = quint64(st.st_ino);
        item.mode = quint32(st.st_mode & S_IFMT);
        item.size = qint64(st.st_size);
        item.modifiedSec = qint64(st.st_mtim.tv_sec);
        item.modifiedNsec = qint64(st.st_mtim.tv_nsec);
        item.bytes = bytes;
        added << item;
    }
    if (added.isEmpty()) return;
    QMutexLocker lock(&trashRecordLock());
    writeTrashRecordFile(added);
    const FileSafety::OwnFolder dir = FileSafety::existingOwnFolder(trashRecordDir());
    const auto names = dir.ok() ? FileSafety::listNames(dir.fd.get()) : std::nullopt;
    if (!names || qsizetype(names->size()) <= kMaxTrashRecordFiles) return;
    // Many batches: one file of the items still there.
    TrashRecord record = readTrashRecord();
    OpenTrashes trashes;
    record.items.removeIf([&](const TrashedItem& item) {
        struct stat st;
        return standing(item, trashes, st) == Standing::gone;
    });
    replaceTrashRecord(record.files, record.items);
}

// Why an entry stayed, into the removal's account.
void noteFailure(DiskCleaner::Removal& removal, const std::optional<Trash::NoRoom>& room, const QString& error,
                 uint64_t bytes)
{
    if (room) {
        Trash::NoRoom total = *room;
        total.needed = bytes + (removal.noRoom ? removal.noRoom->needed : 0);
        removal.noRoom = total;
    } else {
        // "Could not move NAME to the Trash: WHY" said as "NAME: WHY".
        static const QString moveWords = QStringLiteral("Could not move ");
        static const QString trashWords = QStringLiteral(" to the Trash: ");
        const qsizetype at = error.indexOf(trashWords);
        if (removal.otherFailure.isEmpty()) {
            removal.otherFailure = error.startsWith(moveWords) && at > 0
                                       ? error.mid(moveWords.size(), at - moveWords.size()) + QStringLiteral(": ") +
                                             error.mid(at + trashWords.size())
                                       : error;
        }
        ++removal.otherFailures;
    }
}

}  // namespace

void DiskCleaner::Removal::add(const Removal& other)
{
    accepted = accepted || other.accepted;
    bytesMoved += other.bytesMoved;
    itemsMoved += other.itemsMoved;
    failed += other.failed;
    if (other.noRoom) {
        Trash::NoRoom total = *other.noRoom;
        total.needed += noRoom ? noRoom->needed : 0;
        noRoom = total;
    }
    if (otherFailure.isEmpty()) otherFailure = other.otherFailure;
    otherFailures += other.otherFailures;
}

DiskCleaner::DiskCleaner(QObject* parent)
    : QObject(parent),
      m_homeDir(QDir::cleanPath(Paths::home())),
      m_worker(std::make_unique<SerialQueue>(QStringLiteral("app.veltranmoor.diskcleaner")))
{
}

DiskCleaner::~DiskCleaner() { m_worker.reset(); }

QList<DiskCleaner::Row> DiskCleaner::cleanupTargets() const
{
    using C = CleanupCategory;
    using D = Disposition;
    const QString h = m_homeDir == QLatin1String("/") ? QString() : m_homeDir;
    const QList<Row> all = {
        {Paths::cacheHome() + QStringLiteral("/pip"), QStringLiteral("pip Cache"), C::pipCache, D::regenerable},
        {h + QStringLiteral("/.cache/pip"), QStringLiteral("pip Cache (alt)"), C::pipCache, D::regenerable},
        {h + QStringLiteral("/.npm/_cacache"), QStringLiteral("npm Cache"), C::npmCache, D::regenerable},
        {h + QStringLiteral("/.yarn/berry/cache"), QStringLiteral("Yarn Cache"), C::npmCache, D::regenerable},
        {h + QStringLiteral("/.cache/yarn"), QStringLiteral("Yarn Cache (alt)"), C::npmCache, D::regenerable},
        {h + QStringLiteral("/.local/share/pnpm/store"), QStringLiteral("pnpm Store"), C::npmCache, D::regenerable},
        {h + QStringLiteral("/.cache/Homebrew"), QStringLiteral("Homebrew Cache"), C::brewCache, D::regenerable},
        {h + QStringLiteral("/Library/Developer/Xcode/DerivedData"), QStringLiteral("Xcode Derived Data"),
         C::xcodeCache, D::regenerable},
        {h + QStringLiteral("/Library/Developer/Xcode/Archives"), QStringLiteral("Xcode Archives"), C::xcodeCache,
         D::recoverable},
        {h + QStringLiteral("/.cache/chromium"), QStringLiteral("Chromium Cache"), C::chromeCache, D::regenerable},
        {h + QStringLiteral("/.cache/google-chrome"), QStringLiteral("Chrome Cache"), C::chromeCache, D::regenerable},
        {h + QStringLiteral("/.config/google-chrome/Default/Service Worker/CacheStorage"),
         QStringLiteral("Chrome SW Cache"), C::chromeCache, D::regenerable},
        {h + QStringLiteral("/.cache/mozilla/firefox"), QStringLiteral("Firefox Cache"), C::safariCache, D::regenerable},
        // Not a folder to empty: the row stands for the old log files below the state and cache
        // folders (oldUserLogs), shown under the state folder.
        {Paths::stateHome(), QStringLiteral("User Logs"), C::systemLogs, D::regenerable},
        {h + QStringLiteral("/.cache/huggingface"), QStringLiteral("HuggingFace Cache"), C::huggingFace, D::neverAuto},
        {h + QStringLiteral("/Library/Containers/com.docker.docker/Data/cache"), QStringLiteral("Docker Cache"),
         C::dockerImages, D::regenerable},
        // "App Temp Files" has no row here: /tmp and $XDG_RUNTIME_DIR hold other programs' live
        // sockets and locks.
        {h + QStringLiteral("/.cache/thumbnails"), QStringLiteral("Thumbnails"), C::tempFiles, D::regenerable},
        {Paths::trashDir(), QStringLiteral("Trash"), C::trashBin, D::neverAuto},
    };
    QList<Row> rows;
    QStringList seen;
    for (Row row : all) {
        row.path = QDir::cleanPath(row.path);
        if (seen.contains(row.path)) continue;
        seen << row.path;
        rows << row;
    }
    return rows;
}

bool DiskCleaner::isSafeCategory(CleanupCategory category)
{
    switch (category) {
    case CleanupCategory::pipCache:
    case CleanupCategory::npmCache:
    case CleanupCategory::brewCache:
    case CleanupCategory::xcodeCache:
    case CleanupCategory::chromeCache:
    case CleanupCategory::safariCache:
    case CleanupCategory::tempFiles:
        return true;
    case CleanupCategory::systemLogs:
    case CleanupCategory::huggingFace:
    case CleanupCategory::dockerImages:
    case CleanupCategory::trashBin:
        return false;
    }
    return false;
}

DiskCleaner::TreeSize DiskCleaner::measureTree(const QString& path, bool includeHidden)
{
    TreeSize result;
    const Trash::Fd fd = Trash::openDirectory(path, true);
    if (!fd.valid()) {
        if (errno == EACCES || errno == EPERM) result.unreadable << path;
        return result;
    }
    TreeWalker walker(includeHidden);
    walker.walk(fd.get(), QFile::encodeName(path).toStdString());
    result.bytes = walker.bytes;
    result.unreadable = walker.unreadable;
    return result;
}

uint64_t DiskCleaner::directorySize(const QString& path) { return measureTree(path, true).bytes; }

bool DiskCleaner::isLogFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.log(\\.[0-9]+)?(\\.(gz|xz|zst))?$"));
    return pattern.match(name).hasMatch();
}

QList<DiskCleaner::UserLog> DiskCleaner::oldUserLogs(qint64 days, const QDateTime& now)
{
    QList<UserLog> old;
    const qint64 cutoffMs = now.toMSecsSinceEpoch() - std::max<qint64>(days, 0) * 86'400'000;
    auto consider = [&](const QString& path) {
        struct stat st;
        const QByteArray encoded = QFile::encodeName(path);
        if (lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (modifiedMs >= cutoffMs) return;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        old << UserLog{path.left(slash), QFile::encodeName(path.mid(slash + 1)), uint64_t(st.st_blocks) * 512u};
    };
    const QString home = QDir::cleanPath(Paths::home());
    QStringList roots;
    for (const QString& root : {Paths::stateHome(), Paths::cacheHome()}) {
        const QString dir = QDir::cleanPath(root);
        // A variable pointing at the home folder itself would reach every log the user keeps.
        if (!QDir::isAbsolutePath(dir) || dir == QLatin1String("/") || dir == home || roots.contains(dir)) continue;
        roots << dir;
        QDirIterator it(dir, {QStringLiteral("*.log*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (isLogFileName(it.fileName())) consider(path);
        }
    }
    consider(home + QStringLiteral("/.xsession-errors.old"));
    return old;
}

DiskCleaner::Removal DiskCleaner::trashUserLogs(const QList<UserLog>& logs)
{
    Removal removal;
    removal.accepted = true;
    Trash::Mover mover;
    QList<QPair<QString, uint64_t>> moved;
    for (const UserLog& log : logs) {
        if (QuitRequest::requested()) break;  // between two items: the application is leaving
        // Each parent opened without following a link below the home folder.
        const Trash::Fd fd = Trash::openDirectory(log.parent, false);
        const Result<QString> move = fd.valid() ? mover.moveAt(fd.get(), log.parent, log.name)
                                                : Result<QString>::failure(FileSafety::errorText(errno));
        if (move.ok()) {
            ++removal.itemsMoved;
            removal.bytesMoved += log.bytes;
            moved << qMakePair(move.value(), log.bytes);
        } else {
            removal.failed << log.parent + QLatin1Char('/') + QFile::decodeName(log.name);
            noteFailure(removal, fd.valid() ? mover.noRoom() : std::nullopt, move.error(), log.bytes);
        }
    }
    recordTrashed(moved);
    return removal;
}

uint64_t DiskCleaner::freeDiskBytes()
{
    // The cleanups move files out of the home folder, so its file system is the one that counts.
    struct statvfs fs;
    if (statvfs(QFile::encodeName(Paths::home()).constData(), &fs) != 0) return 0;
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

double DiskCleaner::freeDiskSpace() { return double(freeDiskBytes()) / double(1ull << 30); }

std::optional<DiskCleaner::Disposition> DiskCleaner::disposition(const QString& path) const
{
    QMutexLocker lock(&m_dispositionsMutex);
    auto it = m_dispositions.constFind(path);
    if (it == m_dispositions.constEnd()) return std::nullopt;
    return *it;
}

void DiskCleaner::onMain(std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        postTo(this, std::move(work));
    }
}

// What a clean could not move, added to what the scan could not read.
void DiskCleaner::addSkipped(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    onMain([this, paths] {
        m_skippedPaths += paths;
        Q_EMIT skippedPathsChanged();
    });
}

void DiskCleaner::endCleaning()
{
    onMain([this] {
        if (--m_cleaning == 0) Q_EMIT isCleaningChanged();
    });
}

void DiskCleaner::publishSkipped(QStringList paths)
{
    onMain([this, paths = std::move(paths)] {
        if (m_skippedPaths == paths) return;
        m_skippedPaths = paths;
        Q_EMIT skippedPathsChanged();
    });
}

QList<CleanupTarget> DiskCleaner::scanTargets()
{
    onMain([this] {
        if (m_scanning++ == 0) Q_EMIT isScanningChanged();
    });

    QList<CleanupTarget> found;
    QStringList unreadable;
    QHash<QString, Trash::NoRoom> cannotLand;
    for (const Row& row : cleanupTargets()) {
        TreeSize size;
        if (row.category == CleanupCategory::systemLogs) {
            for (const UserLog& log : oldUserLogs(logCleanupDays(), QDateTime::currentDateTimeUtc())) size.bytes += log.bytes;
        } else {
            // Every entry a clean would move, hidden ones included.
            size = measureTree(row.path, true);
        }
        unreadable += size.unreadable;
        if (size.bytes <= kListThreshold) continue;
        CleanupTarget target;
        target.path = row.path;
        target.name = row.name;
        target.category = row.category;
        target.sizeBytes = size.bytes;
        target.isSafe = true;
        {
            QMutexLocker lock(&m_dispositionsMutex);
            m_dispositions.insert(row.path, row.disposition);
        }
        // The logs row's files lie in several folders; a copy of them is small.
        if (row.category != CleanupCategory::systemLogs && row.category != CleanupCategory::trashBin) {
            if (const auto room = Trash::roomFor(row.path, size.bytes)) cannotLand.insert(row.path, *room);
        }
        found << target;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const CleanupTarget& a, const CleanupTarget& b) { return a.sizeBytes > b.sizeBytes; });

    onMain([this, found, cannotLand] {
        m_lastScanResults = found;
        m_cannotLand = cannotLand;
        Q_EMIT lastScanResultsChanged();
    });
    publishSkipped(unreadable);
    onMain([this] {
        if (--m_scanning == 0) Q_EMIT isScanningChanged();
    });
    return found;
}

std::optional<Trash::NoRoom> DiskCleaner::cannotLand(const QString& path) const
{
    const auto it = m_cannotLand.constFind(path);
    if (it == m_cannotLand.constEnd()) return std::nullopt;
    return *it;
}

uint64_t DiskCleaner::reclaimableBytes() const
{
    uint64_t sum = 0;
    for (const CleanupTarget& t : m_lastScanResults) sum += t.sizeBytes;
    return sum;
}

std::optional<QString> DiskCleaner::acceptedRoot(const QString& path) const
{
    const QString p = standardise(path, m_homeDir);
    if (!exists(p)) return std::nullopt;
    if (p.size() < 2 || p == m_homeDir || p == QLatin1String("/") || p.endsWith(QLatin1String("/..")) ||
        !QDir::isAbsolutePath(p)) {
        return std::nullopt;
    }
    // Neither the home directory nor anything above it.
    if (m_homeDir.startsWith(p + QLatin1Char('/'))) return std::nullopt;
    // Moving the Trash, or a folder holding it, into the Trash would tangle it with itself.
    const QString trash = QDir::cleanPath(Paths::trashDir());
    if (p == trash || p.startsWith(trash + QLatin1Char('/')) || trash.startsWith(p + QLatin1Char('/'))) {
        return std::nullopt;
    }
    for (const Row& row : cleanupTargets()) {
        // The logs row's folder holds other state than logs: it is never emptied whole.
        if (row.path == p && row.category != CleanupCategory::systemLogs) return p;
    }
    return std::nullopt;
}

DiskCleaner::Removal DiskCleaner::removeContents(const QString& path)
{
    Removal removal;
    const std::optional<QString> root = acceptedRoot(path);
    if (!root) return removal;

    // The listing and every move go through this one descriptor, opened without following a
    // link anywhere below the home folder: should the folder be swapped for a link while we
    // work, the moves still take entries of the folder we listed, never of the link's target.
    const Trash::Fd fd = Trash::openDirectory(*root, true);
    if (!fd.valid()) return removal;
    const std::string rootPath = QFile::encodeName(*root).toStdString();
    std::vector<char> buffer(64 * 1024);
    std::vector<std::string> names;
    const bool listed =
        FileSafety::forEachEntry(fd.get(), [&](const char* name, unsigned char) { names.emplace_back(name); }, {.buffer = &buffer});
    if (!listed) return removal;
    removal.accepted = true;
    TreeWalker walker(true);  // one for the folder: its buffer is large
    Trash::Mover mover;
    QList<QPair<QString, uint64_t>> moved;
    for (const std::string& name : names) {
        if (QuitRequest::requested()) break;  // between two items: the application is leaving
        const uint64_t before = walker.bytes;
        walker.addEntry(fd.get(), name.c_str(), rootPath + '/' + name);
        const uint64_t bytes = walker.bytes - before;
        const QByteArray entry = QByteArray::fromStdString(name);
        const Result<QString> move = mover.moveAt(fd.get(), *root, entry);
        if (move.ok()) {
            removal.bytesMoved += bytes;
            ++removal.itemsMoved;
            moved << qMakePair(move.value(), bytes);
        } else {
            removal.failed << *root + QLatin1Char('/') + QFile::decodeName(entry);
            noteFailure(removal, mover.noRoom(), move.error(), bytes);
        }
    }
    // Noted once the folder is done: a stop part-way leaves moved items unrecorded, which are
    // then never offered for deleting (the safe side).
    recordTrashed(moved);
    return removal;
}

DiskCleaner::Removal DiskCleaner::cleanTarget(const CleanupTarget& target)
{
    if (target.category == CleanupCategory::trashBin) return {};
    const QString p = standardise(target.path, m_homeDir);
    if (p == QDir::cleanPath(m_homeDir + QStringLiteral("/.Trash")) || p == QDir::cleanPath(Paths::trashDir())) {
        return {};
    }
    if (target.category == CleanupCategory::systemLogs) {
        return trashUserLogs(oldUserLogs(logCleanupDays(), QDateTime::currentDateTimeUtc()));
    }
    return removeContents(target.path);
}

SafeCleanOutcome DiskCleaner::cleanAutomatically(const std::function<bool(CleanupCategory)>& categoryAllowed)
{
    onMain([this] {
        if (m_cleaning++ == 0) Q_EMIT isCleaningChanged();
    });

    SafeCleanOutcome outcome;
    Removal all;
    {
        QMutexLocker lock(&m_cleanMutex);
        const QList<CleanupTarget> scanned = scanTargets();
        QList<Row> table;
        for (CleanupTarget target : scanned) {
            if (!categoryAllowed(target.category) || target.category == CleanupCategory::trashBin) continue;
            std::optional<Disposition> d = disposition(target.path);
            if (!d) {
                if (table.isEmpty()) table = cleanupTargets();
                for (const Row& row : table) {
                    if (row.path == target.path) {
                        d = row.disposition;
                        break;
                    }
                }
            }
            if (d == Disposition::neverAuto) continue;
            const Removal removal = removeContents(target.path);
            all.add(removal);
            // What was moved is what the callers report as freed.
            if (removal.accepted && removal.itemsMoved > 0) {
                target.sizeBytes = removal.bytesMoved;
                outcome.cleaned << target;
            }
        }
        // The scan published what it could not read; add what could not be moved.
        addSkipped(all.failed);
    }
    outcome.trashDiskFull = all.noRoom;

    endCleaning();
    return outcome;
}

SafeCleanOutcome DiskCleaner::cleanSafeTargets()
{
    return cleanAutomatically([](CleanupCategory c) { return isSafeCategory(c); });
}

namespace {

// The file system holding `path`, or, where it does not exist yet, its nearest existing folder.
std::optional<dev_t> deviceOf(QString path)
{
    for (;;) {
        struct stat st;
        if (lstat(QFile::encodeName(path).constData(), &st) == 0) return st.st_dev;
        if (errno != ENOENT || path.size() <= 1) return std::nullopt;
        path = QFileInfo(path).path();
    }
}

// Free bytes of the home folder's disk once what is pending has reached it, so that space an
// unlink gave back is counted and a later reading does not move on its own.
uint64_t settledFreeBytes()
{
    const int fd = open(QFile::encodeName(Paths::home()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    return DiskCleaner::freeDiskBytes();
}

}  // namespace

EmergencyOutcome DiskCleaner::emergencyCleanup()
{
    onMain([this] {
        if (m_cleaning++ == 0) Q_EMIT isCleaningChanged();
    });

    EmergencyOutcome outcome;
    const std::optional<dev_t> disk = deviceOf(m_homeDir);
    if (disk) {
        QMutexLocker lock(&m_cleanMutex);
        outcome.freeBefore = settledFreeBytes();
        QStringList skipped;
        for (CleanupTarget target : scanTargets()) {
            if (target.category == CleanupCategory::systemLogs || target.category == CleanupCategory::trashBin) continue;
            if (disposition(target.path) == Disposition::neverAuto) continue;
            // A cache on another file system (a tmpfs) takes nothing of this disk, and moving
            // it here would take some.
            if (deviceOf(target.path) != disk) continue;
            // A move into a Trash on this same disk (the user's, or the disk's own) gives back
            // nothing; only a copy into a Trash elsewhere does.
            const std::optional<dev_t> lands = Trash::destinationDevice(target.path);
            if (!lands || *lands == *disk) {
                outcome.cachesInPlaceBytes += target.sizeBytes;
                continue;
            }
            const Removal removal = removeContents(target.path);
            skipped += removal.failed;
            if (removal.accepted && removal.itemsMoved > 0) {
                target.sizeBytes = removal.bytesMoved;
                outcome.moved << target;
            }
            // What the Trash's disk had no room for stays here, for the notice to say why.
            if (removal.noRoom) {
                Trash::NoRoom total = *removal.noRoom;
                total.needed += outcome.trashDiskFull ? outcome.trashDiskFull->needed : 0;
                outcome.trashDiskFull = total;
            }
        }
        // What the Trash holds of ours first: dropping records of items gone writes on this disk.
        const TrashedCaches trashed = trashedCaches(*disk);
        outcome.freeAfter = outcome.moved.isEmpty() ? outcome.freeBefore : settledFreeBytes();
        outcome.trashedCachesBytes = trashed.bytes;
        outcome.trashedCacheItems = trashed.items;
        addSkipped(skipped);
    }

    endCleaning();
    return outcome;
}

void DiskCleaner::forEachTrashedCache(
    dev_t device, const std::function<bool(int, int, const QByteArray&, uint64_t)>& each) const
{
    QMutexLocker lock(&trashRecordLock());
    const TrashRecord record = readTrashRecord();
    QList<TrashedItem> kept;
    OpenTrashes trashes;
    for (const TrashedItem& item : record.items) {
        struct stat st;
        const Standing now = standing(item, trashes, st);
        if (now == Standing::gone) continue;
        if (now == Standing::unknown || st.st_dev != device || QuitRequest::requested()) {
            kept << item;
            continue;
        }
        const OpenTrashes::Opened& trash = trashes.of(item.trash);
        TreeWalker walker(true);
        walker.addEntry(trash.files.get(), item.name.constData(),
                        (QFile::encodeName(item.trash) + "/files/" + item.name).toStdString());
        if (!each(trash.files.get(), trash.info.get(), item.name, walker.bytes)) kept << item;
    }
    if (kept.size() != record.items.size()) replaceTrashRecord(record.files, kept);
}

DiskCleaner::TrashedCaches DiskCleaner::trashedCaches(dev_t device) const
{
    TrashedCaches found;
    forEachTrashedCache(device, [&](int, int, const QByteArray&, uint64_t bytes) {
        found.bytes += bytes;
        ++found.items;
        return false;
    });
    return found;
}

DiskCleaner::Deletion DiskCleaner::deleteTrashedCaches()
{
    Deletion deletion;
    const std::optional<dev_t> disk = deviceOf(m_homeDir);
    if (!disk) return deletion;
    QMutexLocker lock(&m_cleanMutex);
    deletion.freeBefore = settledFreeBytes();
    forEachTrashedCache(*disk, [&](int filesFd, int infoFd, const QByteArray& name, uint64_t) {
        // The item first, then its record: a stop between the two leaves a record without an
        // item, which file managers list as gone, never an item nobody can restore.
        if (!FileSafety::removeTree(filesFd, name, 256)) return false;
        unlinkat(infoFd, (name + ".trashinfo").constData(), 0);
        ++deletion.items;
        return true;
    });
    deletion.freeAfter = settledFreeBytes();
    return deletion;
}

void DiskCleaner::deleteTrashedCachesInBackground(std::function<void(Deletion)> done)
{
    m_worker->async([this, done = std::move(done)] {
        const Deletion deletion = deleteTrashedCaches();
        if (done) postTo(this, [done, deletion] { done(deletion); });
    });
}

void DiskCleaner::cleanTargetInBackground(CleanupTarget target, std::function<void(Removal)> done)
{
    m_worker->async([this, target = std::move(target), done = std::move(done)] {
        Removal removal = cleanTarget(target);
        if (done) postTo(this, [done, removal = std::move(removal)] { done(removal); });
    });
}

void DiskCleaner::scanInBackground(std::function<void(QList<CleanupTarget>)> done)
{
    m_worker->async([this, done = std::move(done)] {
        QList<CleanupTarget> found = scanTargets();
        if (done) postTo(this, [done, found] { done(found); });
    });
}

void DiskCleaner::cleanInBackground(QList<CleanupTarget> targets, std::function<void(CleanOutcome)> done)
{
    m_worker->async([this, targets = std::move(targets), done = std::move(done)] {
        // The window shows the cleaning state while the user's own clean runs, too.
        onMain([this] {
            if (m_cleaning++ == 0) Q_EMIT isCleaningChanged();
        });
        CleanOutcome outcome;
        for (CleanupTarget target : targets) {
            const Removal removal = cleanTarget(target);
            outcome.removal.add(removal);
            if (removal.accepted && removal.itemsMoved > 0) {
                target.sizeBytes = removal.bytesMoved;
                outcome.cleaned << target;
            }
        }
        publishSkipped(outcome.removal.failed);
        endCleaning();
        if (done) postTo(this, [done, outcome] { done(outcome); });
    });
}
