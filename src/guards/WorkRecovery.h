#pragma once

#include "core/Result.h"
#include "guards/WorkSnapshotter.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

class Clock;
struct stat;

// The read-and-restore side of the snapshot store. Every call reads the store afresh. Names
// starting with a dot in a bucket are revisions still being written, never listed. A restore
// never leaves the watched folders: it walks from a watched root to the file's folder one folder
// at a time without following a link, and does every step relative to that folder. Nothing at
// the destination is ever lost and nothing is left beside it: the content the restore replaces
// is kept where the user can get it back, as a revision of its own in the store when it fits
// the store's limits (checked before anything is copied), otherwise in the Trash; a revision a
// restore kept is spared by the prunes for as long as the store keeps anything. The revision is
// copied in full without a name (a hidden temporary where the file system has none) and takes
// the path in one step, so a crash at any point leaves a whole file at the path, or, when the
// replaced file went to the Trash, that file in the Trash and the revision in the store. The
// temporary's name is written to a journal of the restore's own first, so the next start
// removes what a stopped restore left.
class WorkRecovery {
public:
    // One protected file: one bucket of the store.
    struct RecoverableFile {
        QString id;  // the bucket folder
        QString originalPath;
        int snapshotCount = 0;
        QDateTime mostRecentAt;
        QString mostRecentURL;
        qint64 mostRecentBytes = 0;
        bool operator==(const RecoverableFile&) const = default;
    };

    struct SnapshotRevision {
        QString id;  // the revision file
        QDateTime capturedAt;
        qint64 bytes = 0;
        bool operator==(const SnapshotRevision&) const = default;
    };

    struct RestoreResult {
        enum class Kind { success, originalNewer, failure };
        // Where the content a successful restore replaced is kept.
        enum class Kept { nothing, store, trash };
        Kind kind = Kind::failure;
        QString restoredTo;                     // success
        QDateTime originalMtime, snapshotMtime;  // originalNewer
        QString message;                        // failure
        Kept kept = Kept::nothing;              // success
        QString keptAt;                         // the revision in the store, or the item in the Trash

        static RestoreResult success(QString to, Kept kept = Kept::nothing, QString keptAt = {})
        {
            return {Kind::success, std::move(to), {}, {}, {}, kept, std::move(keptAt)};
        }
        static RestoreResult newer(QDateTime original, QDateTime snapshot)
        {
            return {Kind::originalNewer, {}, std::move(original), std::move(snapshot), {}};
        }
        static RestoreResult failure(QString text) { return {Kind::failure, {}, {}, {}, std::move(text)}; }
    };

    static inline const QString noMtimeText = QStringLiteral("Snapshot has no mtime");
    static inline const QString noManifestText = QStringLiteral("No manifest for snapshot \u2014 destination unknown");
    static inline const QString foreignManifestText =
        QStringLiteral("The snapshot's manifest does not name the file it was taken of \u2014 nothing restored");

    static inline const QString outsideRootsText =
        QStringLiteral("The file lies outside the watched folders \u2014 nothing restored");
    static inline const QString changedMeanwhileText =
        QStringLiteral("The file changed while the snapshot was being restored \u2014 nothing restored");
    static inline const QString throughLinkText =
        QStringLiteral("A folder on the way to the file has been replaced by a link or a file since the snapshot "
                       "\u2014 nothing restored");

    // `ownWrite` is told each path a restore is about to write, so the file-event stream can
    // leave our own writes out. `journalDir` holds the restores' journals (default: in the
    // state folder).
    WorkRecovery(QString snapshotsRoot, const Clock& clock, std::function<void(const QString&)> ownWrite = {},
                 QString journalDir = defaultJournalDir());
    static QString defaultJournalDir();

    // The folders a restore may write below, as configured and as they resolve; by default the
    // Desktop and Documents folders of the home.
    void setRoots(const QStringList& roots);
    const QStringList& roots() const { return m_roots; }

    // The limits a replaced file must fit to be kept in the store; what does not fit goes to the
    // Trash. By default the store's own, with the free space of its file system.
    struct StoreLimits {
        qint64 maxFileBytes = WorkSnapshotter::maxFileBytes;
        qint64 maxTotalBytes = WorkSnapshotter::maxTotalBytes;
        WorkSnapshotter::SpaceSource space;
    };
    void setStoreLimits(StoreLimits limits);
    const QString& snapshotsRoot() const { return m_root; }

    // Start-up: removes the temporaries restores that were stopped left in the watched folders,
    // by the names their journals hold. Returns how many.
    int removeStoppedRestores() const;

    QList<RecoverableFile> recoverableFiles() const;
    QList<SnapshotRevision> listRevisions(const QString& bucket) const;
    // A size in the result's text is written in GiB when `binaryStorage` (the Storage setting).
    RestoreResult restoreSnapshot(const QString& revision, const std::optional<QString>& destination, bool force,
                                  bool binaryStorage = false) const;

private:
    // Keeps the open regular file `fileFd` (`st`), which stands at `target`, as a revision of
    // `target` marked as kept by a restore, when a revision with its time and size is there
    // already or it fits the limits. The revision's path, or why it was not kept.
    Result<QString> keepInStore(const QString& target, int fileFd, const struct stat& st, bool binaryStorage) const;

    QString m_root;
    const Clock& m_clock;
    std::function<void(const QString&)> m_ownWrite;
    QString m_journalDir;
    QStringList m_roots;
    StoreLimits m_limits;
};
