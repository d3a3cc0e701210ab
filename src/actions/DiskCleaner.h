#pragma once

#include "core/SerialQueue.h"
#include "core/Trash.h"
#include "monitoring/CacheCleaner.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

// Measures the folders where developer tools and browsers keep rebuildable caches and empties
// them into the user's Trash. Users trust it with their home directory, so every walk stays
// below its root (no symlink is ever followed), only the folders of the table can be emptied,
// and the only way out of a folder is Trash::moveAt.
//
// The operations are synchronous and safe to call from any thread; the window uses the
// ...InBackground variants. lastScanResults, isScanning, isCleaning and skippedPaths are
// published on the main thread (the thread that owns the object).
class DiskCleaner final : public QObject, public CacheCleaner {
    Q_OBJECT
public:
    enum class Disposition { regenerable, recoverable, neverAuto };

    struct Row {
        QString path;
        QString name;
        CleanupCategory category;
        Disposition disposition;
    };

    // What a walk found: allocated bytes, and the folders it could not read (left out).
    struct TreeSize {
        uint64_t bytes = 0;
        QStringList unreadable;
    };

    // The outcome of emptying one folder. `accepted` is false when the folder was refused or
    // could not be listed; otherwise the entries that stayed are listed in `failed`.
    struct Removal {
        bool accepted = false;
        uint64_t bytesMoved = 0;
        int itemsMoved = 0;
        QStringList failed;
        // Of the entries that stayed: those the Trash's disk had no room to take a copy of
        // (noRoom.needed is their size; the disk's figures are the last refusal's), and the
        // first other reason.
        std::optional<Trash::NoRoom> noRoom;
        int otherFailures = 0;
        QString otherFailure;
        explicit operator bool() const { return accepted; }
        void add(const Removal& other);
    };

    // What a clean of several targets did: the targets with the bytes moved from each, and why
    // the rest stayed.
    struct CleanOutcome {
        QList<CleanupTarget> cleaned;
        Removal removal;
    };

    explicit DiskCleaner(QObject* parent = nullptr);
    ~DiskCleaner() override;

    static DiskCleaner& shared();

    // The cleanup table as it stands now (the XDG folders are read at each call); rows that
    // have no place on this system, or repeat an earlier path, are left out.
    QList<Row> cleanupTargets() const;
    static bool isSafeCategory(CleanupCategory category);
    const QString& homeDir() const { return m_homeDir; }

    QList<CleanupTarget> scanTargets();
    SafeCleanOutcome cleanSafeTargets() override;
    // Frees the home folder's disk where a move does: entries of the table's folders on that
    // disk go to a Trash on another one (by a copy that fits there). Where the Trash is on the
    // same disk nothing moves, as a move would free nothing; the outcome then says what only
    // deleting would free. Free space is read with statvfs before and after.
    EmergencyOutcome emergencyCleanup() override;

    // The cleanups' earlier moves still in a Trash on the file system `device`: only items our
    // cleanups put there, as recorded when each was moved (its Trash, its name there and what
    // it was), and still there unchanged. A restored item, an emptied Trash, or another item
    // under the same name since is not ours any more; the user's own trashed files never are.
    struct TrashedCaches {
        uint64_t bytes = 0;
        int items = 0;
    };
    TrashedCaches trashedCaches(dev_t device) const;
    // Deletes those items from the Trash for good, on the user's word only (a notice's offer).
    // Free space of the home folder's disk before and after, and how many items went.
    struct Deletion {
        uint64_t freeBefore = 0;
        uint64_t freeAfter = 0;
        int items = 0;
        uint64_t gained() const { return freeAfter > freeBefore ? freeAfter - freeBefore : 0; }
    };
    Deletion deleteTrashedCaches();
    void deleteTrashedCachesInBackground(std::function<void(Deletion)> done);
    // Refuses the Trash; the logs row trashes the user's old log files (oldUserLogs);
    // otherwise removeContents of the target's path.
    Removal cleanTarget(const CleanupTarget& target);
    // Moves every entry inside one folder of the table to the Trash; the folder stays.
    Removal removeContents(const QString& path);

    // Allocated size of everything below `path`, hidden entries included (a clean moves them
    // too), never following a
    // symlink, not even at the root or, below the home folder, on the way to it. Missing or
    // unreadable: 0.
    static uint64_t directorySize(const QString& path);
    static TreeSize measureTree(const QString& path, bool includeHidden);

    // The user's own log files last modified before `now` - days: those named *.log, *.log.N,
    // *.log.gz, *.log.xz or *.log.zst anywhere below $XDG_STATE_HOME and $XDG_CACHE_HOME (links
    // are never followed), and ~/.xsession-errors.old. The logs row measures and empties these.
    struct UserLog {
        QString parent;
        QByteArray name;
        uint64_t bytes = 0;
    };
    static QList<UserLog> oldUserLogs(qint64 days, const QDateTime& now);
    // Each one into the Trash through its parent, opened without following a link.
    static Removal trashUserLogs(const QList<UserLog>& logs);
    static bool isLogFileName(const QString& name);
    // The age in days past which the logs row counts a log as old (the "logCleanupDays"
    // setting); any thread.
    void setLogCleanupDays(qint64 days) { m_logCleanupDays.store(days); }
    qint64 logCleanupDays() const { return m_logCleanupDays.load(); }

    // Free space of the file system holding the home folder, in bytes and in GiB.
    static uint64_t freeDiskBytes();
    static double freeDiskSpace();
    // The free space the Disk tab shows: freeDiskBytes, or what a source set here reads (a test
    // giving the disk a size of its choosing, as no real file system can be made to have it).
    using FreeSpaceSource = std::function<uint64_t()>;
    void setFreeSpaceSource(FreeSpaceSource source) { m_freeSpace = std::move(source); }
    uint64_t freeBytes() const { return m_freeSpace ? m_freeSpace() : freeDiskBytes(); }

    // The disposition a scan recorded for a path, if any.
    std::optional<Disposition> disposition(const QString& path) const;

    // Off the main thread, one after the other; results arrive on the main thread.
    void scanInBackground(std::function<void(QList<CleanupTarget>)> done = {});
    void cleanInBackground(QList<CleanupTarget> targets, std::function<void(CleanOutcome)> done);
    // Where a listed target's entries cannot land: the Trash is on another disk that lacks
    // room for a copy of them (from the latest scan; main thread).
    std::optional<Trash::NoRoom> cannotLand(const QString& path) const;
    // cleanTarget on the worker; `done` gets its outcome on the main thread.
    void cleanTargetInBackground(CleanupTarget target, std::function<void(Removal)> done);

    // Main thread.
    const QList<CleanupTarget>& lastScanResults() const { return m_lastScanResults; }
    uint64_t reclaimableBytes() const;
    bool isScanning() const { return m_scanning > 0; }
    bool isCleaning() const { return m_cleaning > 0; }
    // Folders the latest scan could not read and entries the latest cleanup could not move.
    const QStringList& skippedPaths() const { return m_skippedPaths; }

Q_SIGNALS:
    void lastScanResultsChanged();
    void isScanningChanged();
    void isCleaningChanged();
    void skippedPathsChanged();

private:
    SafeCleanOutcome cleanAutomatically(const std::function<bool(CleanupCategory)>& categoryAllowed);
    std::optional<QString> acceptedRoot(const QString& path) const;
    // Calls `each` for every item on `device` that a cleanup put in a Trash and is still there
    // unchanged, with the open files and info folders, the item's name in them and its size;
    // `each` returns true when it took the item out of the Trash. Records of items gone drop.
    void forEachTrashedCache(dev_t device, const std::function<bool(int filesFd, int infoFd, const QByteArray& name,
                                                                    uint64_t bytes)>& each) const;
    void onMain(std::function<void()> work);
    void addSkipped(const QStringList& paths);
    void endCleaning();
    void publishSkipped(QStringList paths);

    QString m_homeDir;
    FreeSpaceSource m_freeSpace;
    std::atomic<qint64> m_logCleanupDays{7};
    mutable QMutex m_dispositionsMutex;
    QHash<QString, Disposition> m_dispositions;
    // Two cleanups never empty the same folders at once; the second one rescans afterwards.
    QMutex m_cleanMutex;

    QList<CleanupTarget> m_lastScanResults;
    QHash<QString, Trash::NoRoom> m_cannotLand;
    int m_scanning = 0;
    int m_cleaning = 0;
    QStringList m_skippedPaths;

    // Last, so its thread has finished before the members it uses go.
    std::unique_ptr<SerialQueue> m_worker;
};
