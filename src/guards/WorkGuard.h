#pragma once

#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Scheduler.h"
#include "core/SerialQueue.h"
#include "guards/WorkEventStreamer.h"
#include "guards/WorkGuardStatus.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "platform/SleepWatch.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Keeps recent revisions of the work files on the Desktop and in Documents. A sweep walks
// both folders, ranks the recently modified files and snapshots the best; sweeps run at
// start, every 900 s and when another guard sees trouble or the system is about to sleep.
// Between sweeps the file-event stream snapshots each file as it is saved. All file work runs
// on the guard's serial queue; published values change on the main thread.
class WorkGuard final : public QObject, public Lifecycle, public WorkGuardStatus {
    Q_OBJECT
public:
    using RecoverableFile = WorkRecovery::RecoverableFile;
    using SnapshotRevision = WorkRecovery::SnapshotRevision;
    using RestoreResult = WorkRecovery::RestoreResult;

    static constexpr int topN = 50;
    static constexpr double periodicSweepInterval = 900;
    static constexpr double minMtimeDeltaForNewSnapshot = 30;
    static constexpr int snapshotsPerFile = 3;
    static constexpr double maxModifiedAgeForRanking = 2'592'000;
    static constexpr qint64 maxFileBytesToSnapshot = WorkSnapshotter::maxFileBytes;
    static constexpr qint64 maxTotalSnapshotBytes = WorkSnapshotter::maxTotalBytes;
    static constexpr int maxSnapshotBuckets = 500;
    static constexpr double maxBucketAge = 604'800;
    // What a restore replaced outlives every revision the recovery window could have shown then.
    static_assert(WorkSnapshotter::keptByRestoreProtection >= maxBucketAge);
    static constexpr int rankingDepth = 6;
    // At most one change signal in this many milliseconds, the last change always told.
    static constexpr int announceEveryMs = 250;
    // More than `topN` new files arriving within this many seconds are a bulk writer's.
    static constexpr double bulkSpan = 60;
    // A file that does not stand this long after it was made was another program's temporary
    // (a name from mkstemp renamed over the document it was written for): the bucket its
    // capture made is dropped.
    static constexpr double temporaryHold = 10;

    struct Collaborators {
        const Clock& clock;
        Scheduler& scheduler;
        SleepWatch* sleep = nullptr;
        QStringList watchedRoots = defaultRoots();
        QString snapshotsRoot = WorkSnapshotter::defaultRoot();
        WorkEventStreamer::Options streamer = {};
        // Free space of the store's file system; statvfs when not given.
        WorkSnapshotter::SpaceSource space = {};
    };

    // A value another component publishes: its current value and a way to hear of changes
    // (on the main thread) until the connection is dropped.
    template <typename T>
    struct Published {
        std::function<T()> current;
        std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)> observe;
        explicit operator bool() const { return current && observe; }
    };
    struct TriggerSources {
        Published<std::optional<QDateTime>> snoozeLastTriggerAt;
        Published<std::optional<QDateTime>> aiShieldLastSuspiciousAt;
        Published<bool> aiWorkloadActive;
    };

    explicit WorkGuard(Collaborators collaborators, QObject* parent = nullptr);
    ~WorkGuard() override;
    static WorkGuard& shared();
    static QStringList defaultRoots();

    // Set before start().
    void setTriggerSources(TriggerSources sources) { m_sources = std::move(sources); }

    void start() override;
    void stop() override;
    void scheduleSweep(const QString& reason, SleepWatch::Delay delay = {});
    // The user's "Snapshot Now": a sweep of the roots, the watches left as they are. A request
    // while a sweep waits in the queue joins that sweep, which has not looked at a file yet.
    static inline const QString snapshotNowReason = QStringLiteral("Snapshot Now");
    void snapshotNow() override;

    // Queue side; public so tests and benchmarks can call them directly.
    void runSweep(const QString& reason);
    // The `limit` best files below the roots, best first (of equal scores, the first found).
    // Only the best are held while walking, never an object per file. A quit ends the walk at
    // the next folder.
    std::vector<RankedFile> rankRoots(int limit = topN);
    static double rankScore(const QString& file, const QDateTime& modifiedAt, qint64 size, const QDateTime& now);
    void enqueueFSEventsBatch(const QSet<QString>& paths);
    void handleFSEventsBatch(const QSet<QString>& paths);
    // Whether a reported file is taken: its name is no other program's file, and no folder
    // between the root that holds it (the longest of `roots`) and the file is a skipped one.
    static bool isSnapshotCandidate(const QString& path, const QStringList& roots);
    // A save's temporary: "sedXXXXXX", or "NAME.XXXXXX" beside an existing file NAME.
    static bool isSaveTemporary(const QString& path);
    // Files other programs keep beside the work, by name alone (hidden files, backups "NAME~",
    // swap, lock and temporary files, emacs's "#NAME#"...): one rule for sweeps and file events.
    static bool isOtherProgramsFile(const QString& name);

    // Recovery, on the caller's thread.
    QList<RecoverableFile> recoverableFiles() const { return m_recovery.recoverableFiles(); }
    QList<SnapshotRevision> listRevisions(const QString& bucket) const { return m_recovery.listRevisions(bucket); }
    RestoreResult restoreSnapshot(const QString& revision, const std::optional<QString>& destination, bool force) const
    {
        return m_recovery.restoreSnapshot(revision, destination, force);
    }
    const WorkRecovery& recovery() const { return m_recovery; }

    bool isRunning() const { return m_isRunning; }
    const QStringList& watchedRoots() const { return m_c.watchedRoots; }
    int64_t totalSnapshots() const override { return m_totalSnapshots; }
    std::optional<QDateTime> lastSweepAt() const override { return m_lastSweepAt; }
    std::optional<QString> lastTrigger() const override { return m_lastTrigger; }
    QList<RankedFile> lastRanked() const override { return m_lastRanked; }
    QString snapshotsRoot() const override { return m_snapshotter.snapshotsRoot(); }
    std::optional<QString> storeNotice() const override { return m_storeNotice; }
    std::optional<QString> storeRemedy() const override { return m_storeRemedy; }
    // Files whose last change waits for the 30 s rule (main thread).
    int deferredCount() const { return int(m_deferred.size()); }

    WorkSnapshotter& snapshotter() { return m_snapshotter; }
    WorkEventStreamer& streamer() { return m_streamer; }
    SerialQueue& queue() { return m_queue; }

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    struct Deferred {
        WorkHandle timer;
        bool single = false;
    };

    void subscribeTriggers();
    void publishSweepResult(const QList<RankedFile>& top, const QString& reason, int total, int created);
    // Queue side: one capture, whose deferral is handed to the main thread.
    bool capture(const QString& path, bool single);
    // Queue side, once `temporaryHold` has passed since the file at `path` was made: drops the
    // bucket its capture made when no file stands under the name any more.
    void dropIfTemporary(const QString& path);
    void captureLater(const QString& path, Clock::Monotonic due, bool single);
    void publishBatch(int created);
    void publishStoreNotice();
    // Tells of changed values (main thread), coalesced.
    void announce();
    void useRoots(const QStringList& resolved);
    const QStringList& sweepRoots();

    Collaborators m_c;
    TriggerSources m_sources;
    WorkSnapshotter m_snapshotter;
    WorkRecovery m_recovery;
    WorkEventStreamer m_streamer;
    WorkHandle m_sweepTimer;
    QList<QMetaObject::Connection> m_cancellables;
    std::optional<QDateTime> m_lastSnooze, m_lastSuspicious;

    bool m_isRunning = false;
    int64_t m_totalSnapshots = 0;
    std::optional<QDateTime> m_lastSweepAt;
    std::optional<QString> m_lastTrigger;
    QList<RankedFile> m_lastRanked;
    std::optional<QString> m_storeNotice;
    std::optional<QString> m_storeRemedy;
    QHash<QString, Deferred> m_deferred;  // main thread
    bool m_announceHeld = false;           // main thread
    bool m_announcePending = false;
    // Sweeps queued and not yet begun (raised on the main thread, lowered by the queue).
    std::atomic<int> m_waitingSweeps{0};

    // Queue side: the real folders the roots lead to, once known.
    QStringList m_sweepRoots;
    bool m_rootsKnown = false;
    // Roots that cannot be protected, as the status menu names them; lines already said.
    QString m_rootNotice;
    // The last new files (files without a bucket) reported, oldest first, at most `topN` + 1 of
    // them: when each came and whether it was taken.
    struct NewArrival {
        Clock::Monotonic at;
        QString path;
        bool taken = false;
    };
    std::deque<NewArrival> m_newArrivals;
    // While a bulk writer writes: how many of its new files were taken.
    std::optional<int> m_bulkTaken;
    QSet<QString> m_reportedRoots;

    // Last, so it is the first to go: its thread ends before what its work touches.
    SerialQueue m_queue{QStringLiteral("com.brellowquint.veltranmoor.workguard")};
};
