#pragma once

#include "core/Clock.h"
#include "core/FolderProblem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <sys/stat.h>

// The snapshot store: one bucket folder per protected file, named by a hash of the file's
// path, holding "manifest.txt" (the path and a line feed) and up to a few revisions. A
// revision is a clone or copy of the file with the file's own modification time, named by the
// moment it was taken. A revision is written under a hidden temporary name, synced, given its
// times and only then renamed into place, so a reader never meets a torn one: readers skip
// every hidden entry of a bucket. What is pruned is deleted: revisions are our own copies and
// never go to the user's Trash. Each revision has a hidden record beside it: what the file was
// when it was taken (size, inode, modification and change times to the nanosecond), when that
// was, and the SHA-256 of what the revision holds. Every operation is synchronous and runs on
// Work Guard's serial queue.
class WorkSnapshotter {
public:
    static inline const QString manifestName = QStringLiteral("manifest.txt");
    // Hidden entries of a bucket: revisions being written, and the mark of a file saved on
    // its own (not by a bulk writer), whose modification time is that of the last such save.
    static inline const QString partialPrefix = QStringLiteral(".partial-");
    static inline const QString singleSaveMark = QStringLiteral(".single");
    // A bucket whose file was saved on its own this recently outranks every bulk bucket.
    static constexpr double singleSaveProtection = 604'800;
    // The store's limits: no revision of a file larger than the cap, no more than the budget in all.
    static constexpr qint64 maxFileBytes = 26'214'400;
    static constexpr qint64 maxTotalBytes = 524'288'000;
    // The content a restore replaced is the one copy of it the user has: its revision is marked by a
    // hidden entry of this prefix and the revision's name, whose time is when it was kept, and no
    // prune removes it, or its bucket, for this long: as long as the store keeps any bucket.
    static inline const QString keptMarkPrefix = QStringLiteral(".kept-");
    static constexpr double keptByRestoreProtection = 604'800;
    // The hidden record of revision R is named recordPrefix + R.
    static inline const QString recordPrefix = QStringLiteral(".record-");
    static constexpr qint64 maxRecordBytes = 1024;

    // What a file was when its content was last checked against a revision: at the capture, or
    // when a look had to read the file to tell. `taken` is read from the clock the kernel stamps
    // files with, after the read was complete. `settled`: a later check, at least
    // `settleSpanNs` after this one, found the very same facts and content, so the facts vouch
    // for the content whatever the file's times say.
    struct Record {
        qint64 size = 0;
        quint64 inode = 0;
        struct timespec modified {};
        struct timespec changed {};
        struct timespec taken {};
        QByteArray sha256;  // of the revision's bytes, 32 bytes; empty where not hashed
        bool settled = false;
        QByteArray text() const;
        static std::optional<Record> parse(const QByteArray& text);
        static Record of(const struct stat& st, const QByteArray& sha256, const struct timespec& taken, bool settled = false);
        // Size, inode, modification and change time agree to the nanosecond.
        bool sameFacts(const struct stat& st) const;
    };
    // Whether the facts of `now` (an fstat of the file) show it unchanged since `record`
    // without looking at its content. Every change of a file's content or times sets its change
    // time from the kernel's clock, so the facts tell when the change time the record holds was
    // already in the past when the record's check read the file: a later change then carries
    // another. Not so for a check made within the change time's granularity (a file system
    // that keeps whole seconds, or the same tick of the clock): a change after it can carry the
    // very same times ("racily clean"). Such a check is repeated once, later, and settles the
    // facts. The modification time must agree like the other facts, but says nothing of when
    // the check was made: programs set it at will (a camera's clock, an archive, `cp -p`).
    static bool unchangedByFacts(const struct stat& now, const Record& record);
    // The granularity of a file's change time: whole seconds (taken as two, which FAT keeps)
    // when it shows no fraction, else the nanosecond.
    static qint64 changeTimeGranularityNs(const struct stat& st);
    // How long after a check a repeat of it must come to settle the facts: longer than any
    // file system's time granularity, on whichever clock stamped the file.
    static constexpr qint64 settleSpanNs = 2'000'000'000;
    // A revision larger than the store's cap (a caller may allow more) is not hashed when it is
    // taken: a clone of it costs nothing, reading it back would cost its size. Where its content
    // must decide, the revision itself is read.
    static constexpr qint64 maxHashedBytes = maxFileBytes;
    // SHA-256 of the whole content of the open regular file `fd`, read from its start; nothing
    // when it cannot be read.
    static std::optional<QByteArray> contentHash(int fd);
    // The record of `revision` in the bucket open at `bucketFd`, when it has one.
    static std::optional<Record> readRecord(int bucketFd, const QByteArray& revision);
    // Writes the record of `revision`: the file's facts `st`, the hash, and when the file was
    // read (`fileClockNow` right after the read). `fresh` for a revision just written, whose
    // record is new: it then takes its name without a rename.
    static bool writeRecord(int bucketFd, const QByteArray& revision, const struct stat& st, const QByteArray& sha256,
                            const struct timespec& taken, bool fresh = false);
    static bool writeRecord(int bucketFd, const QByteArray& revision, const Record& record, bool fresh = false);
    static struct timespec fileClockNow();
    // A look read the file (`st`, hashing to `sha256`, read by `readAt`) and found it holding
    // `revision` of the bucket open at `bucketFd`, whose record was `earlier`: records what the
    // next look may trust, and writes nothing when that is what the record already says.
    static void noteContentCheck(int bucketFd, const QByteArray& revision, const std::optional<Record>& earlier,
                                 const struct stat& st, const QByteArray& sha256, const struct timespec& readAt);
    // How many files' content the store has read to tell whether they changed (not copies).
    qint64 contentReads() const { return m_contentReads; }

    // Free space of the store's file system; nothing when it cannot be read.
    struct Space {
        uint64_t total = 0;
        uint64_t available = 0;
    };
    using SpaceSource = std::function<std::optional<Space>()>;
    // The worth of keeping a bucket, from the protected file's path (higher is worth more).
    using BucketValue = std::function<double(const QString& originalPath)>;

    enum class Outcome {
        written,    // a new revision is in the bucket
        unchanged,  // the newest revision already holds the file as it is
        deferred,   // changed, but the last capture is too recent: try again at `dueAt`, on the
                    // clock's monotonic reading
        gone,       // no regular file under that name (any more)
        refused,    // too large
        lowSpace,   // the copy would leave too little free space
        failed,     // the copy failed
        storeUnusable,  // the store may not be written (problems() says why); nothing was written
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        Clock::Monotonic dueAt{};  // deferred
        explicit operator bool() const { return outcome == Outcome::written; }
    };

    // `root` defaults to <data home>/Veltranmoor/Snapshots; it is created at once. Without a
    // space source the store's file system is asked with statvfs.
    explicit WorkSnapshotter(const Clock& clock, QString root = defaultRoot(), SpaceSource space = {});
    static QString defaultRoot();
    // statvfs of the file system that holds `root`.
    static SpaceSource diskSpace(const QString& root);

    const QString& snapshotsRoot() const { return m_root; }
    // The unit sizes are said in: GiB when true (the Storage setting), else GB. Any thread.
    void setStorageUnitBinary(bool binary) { m_storageUnitBinary.store(binary); }

    // The first 16 hex digits of the SHA-256 of the path's bytes.
    static QString bucketName(const QString& absolutePath);
    QString bucketURL(const QString& file) const;

    // Folders below which files are opened relative to the folder's own descriptor, no link
    // followed on the way down. Files elsewhere are opened from their parent folder.
    void setConfinedRoots(const QStringList& roots) { m_roots = roots; }
    void setBucketValue(BucketValue value) { m_value = std::move(value); }

    // A change is captured unless the newest revision already holds it; a change made within
    // `minStepSeconds` of the last capture is deferred, never dropped. The time since a capture
    // of this run is measured on the clock's monotonic reading, so a wall clock set back or
    // forward neither stretches the hold nor cuts it short; a capture of an earlier run is
    // measured on the wall clock, and one dated after now (the clock was set back since) is
    // long past. `single` marks a save the user made, as opposed to one file of a bulk write.
    Result snapshotFile(const QString& file, int keep, qint64 maxBytes, double minStepSeconds, bool single = true);
    static void writeManifest(const QString& bucket, const QString& path);
    // The path the bucket's manifest names, or nothing when there is none, it is no regular
    // file or it is larger than any path. The manifest holds the path's bytes (FileName), so a
    // name that is not UTF-8 comes back as it was. Only the one line feed the store writes is
    // taken off, so a name that begins or ends with blanks keeps them.
    static std::optional<QString> readManifest(const QString& bucket);
    static constexpr qint64 maxManifestBytes = 65'536;
    void pruneBucket(const QString& bucket, int keep);
    // The latest modification time among the bucket's revisions (its newest revision's source
    // time).
    std::optional<QDateTime> newestRevisionDate(const QString& bucket) const;
    // When the bucket's last revision was taken, from the stamps of the revision names. A
    // revision's stamp is never earlier than the one taken before it in the bucket, even after
    // the clock was set back: the stamps keep the order in which the revisions were taken.
    std::optional<QDateTime> lastCaptureDate(const QString& bucket) const;
    // The latest modification time of the bucket's visible entries, the manifest included;
    // else the folder's own; else the distant past. Buckets age by it.
    QDateTime bucketDate(const QString& bucket) const;
    int countSnapshots() const;
    // What the store holds, as the budget counts it: the sizes of the buckets' visible files.
    static qint64 totalBytes(const QString& root);
    // Marks the revision `revision` of the bucket open at `bucketFd` as kept by a restore at `at`.
    // Whoever marks holds an exclusive flock on that descriptor meanwhile, as the prunes do on
    // the bucket they remove from.
    static bool markKeptByRestore(int bucketFd, const QString& revision, const QDateTime& at);
    // Both prunes drop the buckets worth least first: bulk buckets before those of files
    // saved on their own within `singleSaveProtection`, then the lowest value, then the oldest.
    // Neither removes a bucket holding a revision kept by a restore within
    // `keptByRestoreProtection`, and pruneBucket never removes such a revision.
    void pruneByTotalBytes(qint64 limit);
    // A bucket is too old when its date lies further back than `maxAgeSeconds` on the wall
    // clock, and, when it was captured in this run, that much time has also passed since (on
    // the monotonic reading, time asleep included): a clock set forward never ages the run's
    // captures, and a bucket dated after now is kept until now passes its date. Where the wall
    // clock moved by more than `maxAgeSeconds` against the time that passed since the last
    // prune, no date can be trusted: nothing goes for its age until the next prune.
    void pruneByAgeAndCount(double maxAgeSeconds, int maxBuckets);
    // Deletes the bucket of `file` whole, unless a restore keeps a revision in it. True when gone.
    bool dropBucket(const QString& file);
    // Start-up: deletes revisions left half-written by a stop mid-copy. Returns how many.
    int removeLeftovers();

    // The free space a snapshot must leave: max(1 GiB, 5 % of the file system).
    static uint64_t spaceFloor(uint64_t total);
    // Looks at the free space again while snapshots are held back for want of it, so the notice
    // goes as soon as the space is back, whether or not a capture gets as far as the copy.
    void refreshSpaceNotice()
    {
        if (m_spaceNotice) enoughSpaceFor(m_heldBackBytes);
    }
    // Set while snapshots are held back for want of space; the text says so.
    std::optional<QString> spaceNotice() const { return m_spaceNotice; }

    // What keeps snapshots from being kept now, each with its folder, owner and remedy: the
    // store or a folder above it refused (another user's, no folder, cannot be opened), the
    // store holding buckets of another user's, too little free space. Each is reported once
    // (WriteFailureReporter) when it appears and forgotten there when it goes.
    // These stop every snapshot: the store's own lapses.
    QList<FolderProblem> problems() const;
    const std::optional<FolderProblem>& spaceProblem() const { return m_spaceProblem; }
    // Buckets of another user's stop the snapshots of their files only: the problem (the store
    // holds folders of another user's, and how to give them back) and the files it stops, as
    // their captures met it.
    std::optional<FolderProblem> bucketProblem() const;
    QStringList filesInForeignBuckets() const;
    // Files whose last capture failed, with why; each goes at its next capture that succeeds or
    // finds it gone.
    const QHash<QString, QString>& failedCaptures() const { return m_failedCaptures; }
    // Looks at the store again (at each sweep): a problem that was put right goes at once, one
    // that appeared is said, though no file is captured.
    void recheckStore();
    // The title and last words of Work Guard's notices: for the store, which stops every
    // snapshot, and for one file, whose snapshots alone stop.
    static inline const QString noticeTitle = QStringLiteral("Work Guard is not keeping snapshots");
    static inline const QString noticeConsequence = QStringLiteral("Until then your work files are not protected.");
    static QString fileNoticeTitle(const QString& file);
    static QString fileNoticeConsequence(const QString& file);

    // The revision's file name for a capture at `at`: the stamp, then the file's extension.
    static QString revisionName(const QDateTime& at, const QString& file);

private:
    struct BucketFacts;
    static std::optional<BucketFacts> bucketFacts(const QString& bucket);
    // Whether the file open at `fileFd` (`st`) holds what one of the bucket's revisions holds.
    bool heldAlready(const QString& bucket, const BucketFacts& facts, int fileFd, const struct stat& st);
    bool keptByRestore(const BucketFacts& facts, const QDateTime& now) const;
    void removeBucket(const QString& bucket);
    bool enoughSpaceFor(qint64 bytes);
    // The store's folder, checked as every write to it is (ours, from the application's folder
    // down; made where missing); invalid, with the problem set, when it may not be written.
    FileSafety::Fd usableRoot();
    void setStoreProblem(std::optional<FolderProblem> problem);
    // Whether the bucket `name` in the store open at `rootFd` is another user's: then it is
    // neither written nor removed, and the store says so, naming `file` (the file whose capture
    // met it), until it is given back.
    bool foreignBucket(int rootFd, const QByteArray& name, const QString& file = {});
    void captureFailed(const QString& file, const QString& bucket, const QString& error);
    void captureSettled(const QString& file);
    static void reportProblem(const FolderProblem& problem, const QString& key);

    // The clock's monotonic reading with the time the machine has slept added: the time that
    // passed, as buckets age by it.
    Clock::Monotonic timePassed() const;

    // When the wait after the bucket's last capture ends, if not yet past.
    std::optional<Clock::Monotonic> holdEnd(const QString& bucketName, const std::optional<QDateTime>& lastCapture,
                                            double minStepSeconds) const;

    const Clock& m_clock;
    QString m_root;
    // Captures of this run, by bucket name: when each was taken, on the monotonic reading.
    QHash<QString, Clock::Monotonic> m_capturedAt;
    // The same, on timePassed(), for every bucket of the store captured in this run.
    QHash<QString, Clock::Monotonic> m_takenInRun;
    // Both clocks as the last prune by age read them.
    struct AgeCheck {
        QDateTime wall;
        Clock::Monotonic passed;
    };
    std::optional<AgeCheck> m_lastAgeCheck;
    SpaceSource m_space;
    std::atomic<bool> m_storageUnitBinary{false};
    QStringList m_roots;
    BucketValue m_value;
    std::optional<QString> m_spaceNotice;
    std::optional<FolderProblem> m_spaceProblem;
    std::optional<FolderProblem> m_storeProblem;
    struct ForeignBucket {
        uid_t owner = 0;
        QString file;  // the file whose capture met it, where one did
    };
    QHash<QByteArray, ForeignBucket> m_foreignBuckets;  // bucket name -> its owner and file
    QHash<QString, QString> m_failedCaptures;   // file -> why its capture failed
    qint64 m_heldBackBytes = 0;  // the size of the capture the notice was set for
    qint64 m_contentReads = 0;
};
