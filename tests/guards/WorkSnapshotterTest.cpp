#include "core/Log.h"
#include "core/Paths.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "guards/GuardTestFiles.h"
#include "support/ManualClock.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <optional>
#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>

using namespace guard_files;

namespace {

constexpr qint64 kLimit = 26'214'400;

struct Store : ::testing::Test {
    ManualClock clock{QDateTime(QDate(2026, 12, 9), QTime(7, 48, 3, 512), QTimeZone::utc())};
    QString docs = Paths::home() + QStringLiteral("/Documents");
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    QStringList lines;

    void SetUp() override
    {
        Log::setSink([this](const QString& l) { lines << l; });
    }
    void TearDown() override { Log::setSink({}); }

    QStringList revisions(const QString& file) const
    {
        QStringList out = entries(store.bucketURL(file)).filter(QRegularExpression(QStringLiteral("^[^.]")));
        out.removeAll(WorkSnapshotter::manifestName);
        return out;
    }
    bool snap(const QString& file, qint64 limit = kLimit) { return bool(store.snapshotFile(file, 3, limit, 30)); }
    int trashed() const { return entries(Paths::trashDir() + QStringLiteral("/files")).size(); }
};

TEST_F(Store, BucketIsNamedByTheHashOfThePath)
{
    const QString path = QStringLiteral("/home/ann/Documents/report.md");
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    EXPECT_EQ(WorkSnapshotter::bucketName(path), expected);
    EXPECT_EQ(WorkSnapshotter::bucketName(path).size(), 16);
    EXPECT_NE(WorkSnapshotter::bucketName(path), WorkSnapshotter::bucketName(QStringLiteral("/home/ann/Documents/report.mD")));
    EXPECT_EQ(store.snapshotsRoot(), Paths::dataHome() + QStringLiteral("/Veltranmoor/Snapshots"));
}

TEST_F(Store, FirstSnapshotWritesRevisionWithSourceTimeAndManifest)
{
    const QString file = docs + QStringLiteral("/report.md");
    ASSERT_TRUE(write(file, "draft one"));
    const QDateTime edited = clock.now().addSecs(-3600);
    ASSERT_TRUE(setMtime(file, edited));

    ASSERT_TRUE(snap(file));
    const QString bucket = store.bucketURL(file);
    EXPECT_EQ(read(bucket + QStringLiteral("/manifest.txt")), file.toUtf8() + '\n');
    ASSERT_EQ(revisions(file), QStringList{QStringLiteral("2026-12-09T07:48:03.512Z.md")});
    const QString revision = bucket + QStringLiteral("/2026-12-09T07:48:03.512Z.md");
    EXPECT_EQ(read(revision), "draft one");
    EXPECT_EQ(mtime(revision), edited);
    EXPECT_EQ(store.countSnapshots(), 1);
}

TEST_F(Store, RevisionNamesKeepTheExtensionAsWritten)
{
    const QDateTime at = clock.now();
    EXPECT_EQ(WorkSnapshotter::revisionName(at, QStringLiteral("/d/Makefile")), QStringLiteral("2026-12-09T07:48:03.512Z"));
    EXPECT_EQ(WorkSnapshotter::revisionName(at, QStringLiteral("/d/Photo.JPG")), QStringLiteral("2026-12-09T07:48:03.512Z.JPG"));
    EXPECT_EQ(WorkSnapshotter::revisionName(at, QStringLiteral("/d/a.tar.gz")), QStringLiteral("2026-12-09T07:48:03.512Z.gz"));
    EXPECT_EQ(WorkSnapshotter::revisionName(at, QStringLiteral("/d/.bashrc")), QStringLiteral("2026-12-09T07:48:03.512Z"));
}

// The 30 s rule counts from the last capture and only delays: a change made sooner is
// deferred to 30 s after that capture, never dropped; a file as the newest revision holds it
// is not copied again.
TEST_F(Store, ThirtySecondRuleDelaysFromTheLastCapture)
{
    const QString file = docs + QStringLiteral("/notes.txt");
    const QDateTime t0 = clock.now().addSecs(-7200);
    ASSERT_TRUE(write(file, "v1"));
    ASSERT_TRUE(setMtime(file, t0));
    const QDateTime firstCapture = clock.now();
    const Clock::Monotonic firstCaptureMonotonic = clock.monotonic();
    ASSERT_TRUE(snap(file));

    using O = WorkSnapshotter::Outcome;
    struct Case {
        const char* content;      // nullptr: the file is left as it is
        int secondsAfterCapture;  // when the store is asked
        O outcome;
    };
    // Saved 10 s after the capture, 2 hours newer than the revision's own time: deferred,
    // whatever the file's time says, until 30 s after the capture.
    const Case cases[] = {
        {nullptr, 5, O::unchanged},
        {"v2", 10, O::deferred},
        {"v3", 29, O::deferred},
        {nullptr, 30, O::written},
        {nullptr, 45, O::unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAfterCapture);
        if (c.content) {
            ASSERT_TRUE(write(file, c.content));
            ASSERT_TRUE(setMtime(file, t0.addSecs(c.secondsAfterCapture)));
        }
        // Time passes up to the moment the store is asked.
        clock.advance(std::chrono::milliseconds(clock.now().msecsTo(firstCapture.addSecs(c.secondsAfterCapture))));
        const WorkSnapshotter::Result r = store.snapshotFile(file, 3, kLimit, 30);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == O::deferred) { EXPECT_EQ(r.dueAt, firstCaptureMonotonic + std::chrono::seconds(30)); }
    }
    const QStringList kept = revisions(file);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(read(store.bucketURL(file) + QLatin1Char('/') + kept.last()), "v3");
    EXPECT_EQ(store.lastCaptureDate(store.bucketURL(file)), firstCapture.addSecs(30));
}

// The hold counts time passing, not the wall clock: set back a day, the clock holds no save
// back until it catches up; set forward, it lets none through early. A capture of an earlier run
// (a store made anew on the same folder) is timed by the wall clock, and one dated after now
// counts as long past. Whichever way the clock went, the revision of the later save is the one
// taken last.
TEST_F(Store, HoldCountsTimePassingWhateverTheWallClockSays)
{
    using O = WorkSnapshotter::Outcome;
    constexpr qint64 day = 86'400;
    struct Row {
        const char* what;
        qint64 wallShiftSeconds;  // the wall clock is set by this much after the first capture
        int passedSeconds;        // then this much time passes before the save is looked at
        bool newRun;              // looked at by the store of a new run
        O outcome;
        int waitSeconds;  // deferred: how long from the look
    } rows[] = {
        {"set back a day, 40 s later", -day, 40, false, O::written, 0},
        {"set back a day, 10 s later", -day, 10, false, O::deferred, 20},
        {"set forward a day, 10 s later", day, 10, false, O::deferred, 20},
        {"set forward a day, 40 s later", day, 40, false, O::written, 0},
        {"a new run, 10 s later", 0, 10, true, O::deferred, 20},
        {"a new run, 40 s later", 0, 40, true, O::written, 0},
        {"a new run after the clock was set back a day", -day, 10, true, O::written, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = docs + QStringLiteral("/hold/file%1.txt").arg(++n);
        ASSERT_TRUE(write(file, "first"));
        ASSERT_TRUE(snap(file));
        clock.set(clock.now().addSecs(row.wallShiftSeconds));
        clock.advance(std::chrono::seconds(row.passedSeconds));
        ASSERT_TRUE(write(file, "second"));
        WorkSnapshotter restarted(clock, store.snapshotsRoot(), roomyDisk());
        WorkSnapshotter& looking = row.newRun ? restarted : store;
        const WorkSnapshotter::Result r = looking.snapshotFile(file, 3, kLimit, 30);
        EXPECT_EQ(int(r.outcome), int(row.outcome)) << "outcome (0 written, 2 deferred)";
        if (row.outcome == O::deferred) {
            EXPECT_EQ((r.dueAt - clock.monotonic()) / std::chrono::milliseconds(1), row.waitSeconds * 1000) << "ms to wait";
        }
        QStringList taken = revisions(file);
        taken.sort();  // by their stamps: in the order they were taken
        QList<QByteArray> held;
        for (const QString& name : std::as_const(taken)) held << read(store.bucketURL(file) + QLatin1Char('/') + name);
        EXPECT_EQ(held, row.outcome == O::written ? (QList<QByteArray>{"first", "second"}) : QList<QByteArray>{"first"});
    }
}

// A store that already holds a repeat (kept by an earlier version, or by a restore): over the
// count the repeat goes, never a distinct version, and of a repeat the copy taken last stays.
TEST_F(Store, OverTheCountARepeatGoesBeforeAnyDistinctVersion)
{
    struct Row {
        const char* what;
        QList<QByteArray> planted;  // revisions already in the store, oldest first
        QList<int> kept;            // which stay: indexes into planted, planted.size() for the new save
    } rows[] = {
        {"a repeat of the middle version", {"X", "Y", "Y"}, {0, 2, 3}},
        {"the oldest version repeated last", {"X", "Y", "X"}, {1, 2, 3}},
        {"one version three times", {"X", "X", "X"}, {1, 2, 3}},
        {"no repeat: the oldest goes", {"X", "Y", "W"}, {1, 2, 3}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = docs + QStringLiteral("/repeats/file%1.txt").arg(++n);
        const QString bucket = store.bucketURL(file);
        ASSERT_TRUE(write(bucket + QLatin1Char('/') + WorkSnapshotter::manifestName, file.toUtf8() + '\n'));
        QStringList names;
        for (qsizetype i = 0; i < row.planted.size(); ++i) {
            const QDateTime takenAt = clock.now().addSecs(-60 * (row.planted.size() - i));
            names << WorkSnapshotter::revisionName(takenAt, file);
            ASSERT_TRUE(write(bucket + QLatin1Char('/') + names.last(), row.planted[i]));
            ASSERT_TRUE(setMtime(bucket + QLatin1Char('/') + names.last(), takenAt));
        }
        names << WorkSnapshotter::revisionName(clock.now(), file);
        ASSERT_TRUE(write(file, "Z"));
        ASSERT_EQ(store.snapshotFile(file, 3, kLimit, 30).outcome, WorkSnapshotter::Outcome::written);

        QMap<QString, QByteArray> expected, held;
        const QList<QByteArray> contents = row.planted + QList<QByteArray>{"Z"};
        for (int k : row.kept) expected.insert(names[k], contents[k]);
        for (const QString& name : revisions(file)) held.insert(name, read(bucket + QLatin1Char('/') + name));
        EXPECT_EQ(held, expected);
        clock.advance(std::chrono::minutes(10));
    }
}

TEST_F(Store, KeepsTheThreeNewestRevisionsAndDeletesTheRest)
{
    const QString file = docs + QStringLiteral("/plan.md");
    const QDateTime t0 = clock.now().addDays(-1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(write(file, "version " + QByteArray::number(i)));
        ASSERT_TRUE(setMtime(file, t0.addSecs(60 * i)));
        clock.advance(std::chrono::seconds(60));
        ASSERT_TRUE(snap(file)) << i;
    }
    const QStringList kept = revisions(file);
    ASSERT_EQ(kept.size(), 3);
    QStringList contents;
    for (const QString& r : kept) contents << QString::fromUtf8(read(store.bucketURL(file) + QLatin1Char('/') + r));
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"version 1", "version 2", "version 3"}));
    // Our own copies: deleted, never put in the user's Trash.
    EXPECT_EQ(trashed(), 0);
}

TEST_F(Store, RefusesWhatItMustNotCopy)
{
    const QString exact = docs + QStringLiteral("/exact.bin");
    const QString over = docs + QStringLiteral("/over.bin");
    ASSERT_TRUE(sparse(exact, kLimit));
    ASSERT_TRUE(sparse(over, kLimit + 1));
    EXPECT_TRUE(snap(exact));
    EXPECT_FALSE(snap(over));
    EXPECT_FALSE(QFileInfo::exists(store.bucketURL(over) + QStringLiteral("/manifest.txt")));

    // Neither a missing file, a folder, nor a link is copied.
    EXPECT_FALSE(snap(docs + QStringLiteral("/missing.txt")));
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/folder")));
    EXPECT_FALSE(snap(docs + QStringLiteral("/folder")));
    ASSERT_TRUE(QFile::link(exact, docs + QStringLiteral("/link.bin")));
    EXPECT_FALSE(snap(docs + QStringLiteral("/link.bin")));
    EXPECT_EQ(store.countSnapshots(), 1);
}

TEST_F(Store, FailedCopyLeavesTheBucketAsItWasAndSaysSo)
{
    const QString file = docs + QStringLiteral("/big.txt");
    ASSERT_TRUE(write(file, QByteArray(256 * 1024, 'x')));
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(snap(file));
    }
    EXPECT_EQ(revisions(file), QStringList());
    EXPECT_FALSE(QFileInfo::exists(store.bucketURL(file))) << "no empty bucket is left behind";
    // Said once in Work Guard's words and once by the reporter every failed save goes to.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("[WorkGuard] snapshot failed for big.txt: "))) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("[Veltranmoor] Cannot save ") + file)) << lines.last().toStdString();
    EXPECT_TRUE(snap(file));  // and nothing stands in the way afterwards
}

// A bucket with `revisions` revision files, all entries dated `at`.
void plantBucket(const QString& root, const QString& name, int revisions, const QDateTime& at, qint64 bytes = 1)
{
    const QString bucket = root + QLatin1Char('/') + name;
    ASSERT_TRUE(write(bucket + QStringLiteral("/manifest.txt"), "/home/x/" + name.toUtf8() + '\n'));
    for (int i = 0; i < revisions; ++i) {
        const QString r = bucket + QStringLiteral("/rev") + QString::number(i);
        if (bytes > 1) {
            ASSERT_TRUE(sparse(r, bytes));
        } else {
            ASSERT_TRUE(write(r, "x"));
        }
        ASSERT_TRUE(setMtime(r, at));
    }
    ASSERT_TRUE(setMtime(bucket + QStringLiteral("/manifest.txt"), at));
}

TEST_F(Store, CountsRevisionsOnly)
{
    plantBucket(store.snapshotsRoot(), QStringLiteral("aaaa"), 3, clock.now());
    plantBucket(store.snapshotsRoot(), QStringLiteral("bbbb"), 1, clock.now());
    ASSERT_TRUE(write(store.snapshotsRoot() + QStringLiteral("/stray.txt"), "not a bucket"));
    EXPECT_EQ(store.countSnapshots(), 4);
}

TEST_F(Store, PrunesByAgeThenByCountOldestFirstOfEqualWorth)
{
    const QString root = store.snapshotsRoot();
    // 520 young buckets, one a minute apart, and one 8 days old.
    for (int i = 0; i < 520; ++i) plantBucket(root, QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0')), 1, clock.now().addSecs(-60 * i));
    plantBucket(root, QStringLiteral("old"), 3, clock.now().addDays(-8));

    store.pruneByAgeAndCount(604'800, 500);
    const QStringList left = entries(root);
    EXPECT_EQ(left.size(), 500);
    EXPECT_FALSE(left.contains(QStringLiteral("old")));
    EXPECT_TRUE(left.contains(QStringLiteral("b499")));
    EXPECT_FALSE(left.contains(QStringLiteral("b500")));
    EXPECT_EQ(trashed(), 0);
}

TEST_F(Store, PrunesByTotalSizeOldestFirst)
{
    const QString root = store.snapshotsRoot();
    const qint64 mib = 1 << 20;
    // Six buckets of just under 100 MiB (sparse), a day apart: about 600 MiB.
    for (int i = 0; i < 6; ++i) plantBucket(root, QStringLiteral("s%1").arg(i), 1, clock.now().addDays(-i), 100 * mib - 4096);
    store.pruneByTotalBytes(524'288'000);
    EXPECT_EQ(entries(root), (QStringList{"s0", "s1", "s2", "s3", "s4"}));
    store.pruneByTotalBytes(524'288'000);
    EXPECT_EQ(entries(root).size(), 5);
    EXPECT_EQ(trashed(), 0);
}

// A bulk write must not evict the files the user saved: the prune drops bulk buckets first,
// then the ones worth least, then the oldest.
TEST_F(Store, PruneDropsBulkBucketsBeforeRecentSingleSaves)
{
    // Five documents saved by hand, the oldest buckets of the store.
    QStringList saved;
    for (int i = 0; i < 5; ++i) {
        saved << docs + QStringLiteral("/essay%1.md").arg(i);
        ASSERT_TRUE(write(saved.last(), "hand-written " + QByteArray::number(i)));
        ASSERT_TRUE(store.snapshotFile(saved.last(), 3, kLimit, 30, true));
    }
    // Then 520 files of a checkout, newer; one in ten worth more than the rest.
    QHash<QString, double> worth;
    for (int i = 0; i < 520; ++i) {
        const QString f = docs + QStringLiteral("/checkout/f%1.c").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(write(f, "x"));
        worth[f] = i % 10 == 0 ? 0.9 : 0.1;
        ASSERT_TRUE(store.snapshotFile(f, 3, kLimit, 30, false));
    }
    store.setBucketValue([&](const QString& path) { return worth.value(path, 0.5); });

    store.pruneByAgeAndCount(604'800, 500);
    EXPECT_EQ(entries(store.snapshotsRoot()).size(), 500);
    for (const QString& f : saved) EXPECT_EQ(revisions(f).size(), 1) << f.toStdString();
    for (int i = 0; i < 520; i += 10) {
        EXPECT_EQ(revisions(docs + QStringLiteral("/checkout/f%1.c").arg(i, 3, 10, QLatin1Char('0'))).size(), 1) << i;
    }

    // Past a week a hand save no longer outranks the bulk buckets: worth decides.
    clock.advance(std::chrono::hours(24 * 8));
    store.setBucketValue([&](const QString& path) { return worth.value(path, 0.0); });
    store.pruneByAgeAndCount(1e9, 490);
    for (const QString& f : saved) EXPECT_TRUE(revisions(f).isEmpty()) << f.toStdString();
    EXPECT_EQ(trashed(), 0);
}

TEST_F(Store, SizePruneAlsoSparesRecentSingleSaves)
{
    const qint64 mib = 1 << 20;
    const QString mine = docs + QStringLiteral("/thesis.pdf");
    ASSERT_TRUE(sparse(mine, 20 * mib));
    ASSERT_TRUE(store.snapshotFile(mine, 3, kLimit, 30, true));
    for (int i = 0; i < 4; ++i) {
        const QString f = docs + QStringLiteral("/photos/p%1.jpg").arg(i);
        ASSERT_TRUE(sparse(f, 20 * mib));
        ASSERT_TRUE(store.snapshotFile(f, 3, kLimit, 30, false));
    }
    store.pruneByTotalBytes(50 * mib);
    EXPECT_EQ(revisions(mine).size(), 1);
    EXPECT_EQ(entries(store.snapshotsRoot()).size(), 2);
}

// Revisions appear whole or not at all: what a stop left half-written is hidden from
// readers and the count, and removed at start-up.
TEST_F(Store, HalfWrittenRevisionsAreNeverListedAndAreRemovedAtStart)
{
    const QString file = docs + QStringLiteral("/plan.md");
    ASSERT_TRUE(write(file, "whole"));
    ASSERT_TRUE(snap(file));
    const QString bucket = store.bucketURL(file);
    ASSERT_TRUE(write(bucket + QStringLiteral("/.partial-k3j2"), "tor"));
    WorkRecovery recovery(store.snapshotsRoot(), clock);
    ASSERT_EQ(recovery.listRevisions(bucket).size(), 1);
    EXPECT_EQ(read(recovery.listRevisions(bucket).first().id), "whole");
    EXPECT_EQ(store.countSnapshots(), 1);

    EXPECT_EQ(store.removeLeftovers(), 1);
    EXPECT_FALSE(QFileInfo::exists(bucket + QStringLiteral("/.partial-k3j2")));
    EXPECT_TRUE(QFileInfo::exists(bucket + QStringLiteral("/.single")));  // the store's own mark stays
}

// The store keeps max(1 GiB, 5 %) of its file system free: a snapshot that would go below
// waits, said once on the console and in the notice, and resumes when space is back.
TEST(StoreSpace, KeepsTheDisksLastGigabytesForTheUser)
{
    ManualClock clock;
    const qint64 gib = qint64(1) << 30;
    const qint64 mib = 1 << 20;
    WorkSnapshotter::Space space{};
    WorkSnapshotter store(clock, Paths::dataHome() + QStringLiteral("/space-store"), [&] { return std::optional(space); });
    QStringList lines;
    Log::setSink([&](const QString& l) { lines << l; });
    const QString file = Paths::home() + QStringLiteral("/Documents/report.docx");
    ASSERT_TRUE(sparse(file, 20 * mib));

    struct Case {
        qint64 total, available;
        bool written;
    };
    const Case cases[] = {
        {10 * gib, gib + 19 * mib, false},       // 1 GiB floor: 20 MiB would leave 1 GiB - 1 MiB
        {10 * gib, gib + 20 * mib, true},        // exactly the floor left
        {100 * gib, 5 * gib + 10 * mib, false},  // 5 % of 100 GiB is above 1 GiB
        {100 * gib, 6 * gib, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        space = {uint64_t(c.total), uint64_t(c.available)};
        clock.advance(std::chrono::minutes(1));
        // Saved again, with other bytes: the same bytes would be held already.
        ASSERT_TRUE(sparse(file, 20 * mib, "head " + QByteArray::number(c.available)));
        ASSERT_TRUE(setMtime(file, clock.now()));
        const auto r = store.snapshotFile(file, 3, 26'214'400, 30);
        EXPECT_EQ(bool(r), c.written);
        if (!c.written) { EXPECT_EQ(r.outcome, WorkSnapshotter::Outcome::lowSpace); }
        EXPECT_EQ(store.spaceNotice().has_value(), !c.written);
        // A second attempt while still short says nothing more.
        if (!c.written) { EXPECT_FALSE(store.snapshotFile(file, 3, 26'214'400, 30)); }
    }
    Log::setSink({});
    EXPECT_EQ(lines.filter(QStringLiteral("snapshots paused")).size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(store.countSnapshots(), 2);
}

// A process killed at any moment of a snapshot leaves no torn revision for readers.
TEST_F(Store, KillDuringSnapshotLeavesNoTornRevision)
{
    const QString file = docs + QStringLiteral("/video-notes.bin");
    QByteArray content(12 << 20, '\0');
    for (qsizetype i = 0; i < content.size(); i += 4096) content[i] = char(i / 4096);
    ASSERT_TRUE(write(file, content));
    const QString bucket = store.bucketURL(file);
    WorkRecovery recovery(store.snapshotsRoot(), clock);
    int killedMidWrite = 0;
    // How many snapshots the child began and ended: a kill between the two landed mid-write (a
    // revision written without a name leaves no trace of its own to count).
    auto* progress = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);
    for (int round = 0; round < 30; ++round) {
        progress[0] = 0;
        progress[1] = 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Snapshots the file over and over, each time as a new change.
            SystemClock real;
            WorkSnapshotter writer(real, store.snapshotsRoot(), roomyDisk());
            for (int i = 1;; ++i) {
                const struct timespec t[2] = {{1'700'000'000 + round * 1000 + i, 0}, {1'700'000'000 + round * 1000 + i, 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), t, 0);
                ++progress[0];
                writer.snapshotFile(file, 3, 26'214'400, 0);
                ++progress[1];
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (round * 37) % 120));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killedMidWrite += progress[0] != progress[1];
        for (const auto& revision : recovery.listRevisions(bucket)) {
            ASSERT_EQ(QFileInfo(revision.id).size(), content.size()) << "round " << round;
            ASSERT_TRUE(read(revision.id) == content) << "round " << round;
        }
    }
    ::munmap(progress, 2 * sizeof(std::atomic<int>));
    // Some kills must have landed mid-copy for the check to mean anything.
    EXPECT_GT(killedMidWrite, 0);
    store.removeLeftovers();
    for (const QString& name : entries(bucket)) EXPECT_FALSE(name.startsWith(WorkSnapshotter::partialPrefix));
}

}  // namespace

namespace {

// A small tmpfs of its own, mounted for the test where this process may mount; else /dev/shm
// when that is another file system than the home. Empty when neither is to be had.
struct OtherFileSystem {
    QString path;
    bool mounted = false;
    QTemporaryDir mountPoint{QDir::tempPath() + QStringLiteral("/store-tmpfs-XXXXXX")};
    std::optional<QTemporaryDir> shm;

    OtherFileSystem()
    {
        if (mountPoint.isValid() &&
            ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=16m,mode=0700") == 0) {
            mounted = true;
            path = mountPoint.path();
            return;
        }
        struct stat homeSt, shmSt;
        if (::stat(QFile::encodeName(Paths::home()).constData(), &homeSt) == 0 && ::stat("/dev/shm", &shmSt) == 0 &&
            homeSt.st_dev != shmSt.st_dev && ::access("/dev/shm", W_OK) == 0) {
            shm.emplace(QStringLiteral("/dev/shm/veltranmoor-store-XXXXXX"));
            if (shm->isValid()) path = shm->path();
        }
    }
    ~OtherFileSystem()
    {
        if (mounted) ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    }
};

}  // namespace

// The store on one file system, the protected file on another: its saves are copied, byte for
// byte, with the file's own time.
TEST(StoreElsewhere, SavesOnAnotherFileSystemAreCopiedByteExact)
{
    OtherFileSystem other;
    if (other.path.isEmpty()) GTEST_SKIP() << "no second file system: cannot mount a tmpfs and /dev/shm is the home's";
    ManualClock clock;
    // The small file system's free space is not what is tested here.
    WorkSnapshotter store(clock, other.path + QStringLiteral("/Snapshots"),
                          [] { return std::optional(WorkSnapshotter::Space{uint64_t(1) << 40, uint64_t(1) << 40}); });
    const QString file = Paths::home() + QStringLiteral("/Documents/thesis.odt");
    struct stat fileSt, storeSt;
    ASSERT_TRUE(write(file, "x"));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &fileSt), 0);
    ASSERT_EQ(::stat(QFile::encodeName(store.snapshotsRoot()).constData(), &storeSt), 0);
    ASSERT_NE(fileSt.st_dev, storeSt.st_dev);

    QByteArray first(300 * 1024, '\0');
    for (qsizetype i = 0; i < first.size(); i += 7) first[i] = char(i * 31);
    const QByteArray second = first + QByteArray("\0\xff\n saved again", 16);
    for (const QByteArray& content : {first, second}) {
        ASSERT_TRUE(write(file, content));
        ASSERT_TRUE(setMtime(file, clock.now().addSecs(-5)));
        const auto r = store.snapshotFile(file, 3, 26'214'400, 30);
        ASSERT_EQ(r.outcome, WorkSnapshotter::Outcome::written);
        const auto revisions = WorkRecovery(store.snapshotsRoot(), clock).listRevisions(store.bucketURL(file));
        ASSERT_FALSE(revisions.isEmpty());
        EXPECT_EQ(read(revisions.first().id), content);
        EXPECT_EQ(revisions.first().capturedAt, mtime(file));
        clock.advance(std::chrono::seconds(31));
    }
}

// The notice of a full disk goes as soon as the space is back, even when the next capture of a
// file ends early (unchanged, or within its 30 s).
TEST(StoreSpace, NoticeClearsWhenTheSpaceIsBackWithoutACopy)
{
    ManualClock clock;
    const uint64_t gib = uint64_t(1) << 30;
    WorkSnapshotter::Space space{10 * gib, gib / 2};
    WorkSnapshotter store(clock, Paths::dataHome() + QStringLiteral("/space-store"), [&] { return std::optional(space); });
    const QString file = Paths::home() + QStringLiteral("/Documents/report.docx");
    ASSERT_TRUE(write(file, "report"));
    EXPECT_EQ(store.snapshotFile(file, 3, 26'214'400, 30).outcome, WorkSnapshotter::Outcome::lowSpace);
    ASSERT_TRUE(store.spaceNotice().has_value());
    store.refreshSpaceNotice();
    EXPECT_TRUE(store.spaceNotice().has_value());  // still short
    space.available = 5 * gib;
    store.refreshSpaceNotice();
    EXPECT_FALSE(store.spaceNotice().has_value());
}

namespace {

// A second save with the first one's size and modification time (two saves within one tick of
// a coarse clock, `touch -r`, `cp -p`) is a change all the same: the revision's record tells it
// by the inode and change time, and the content where those cannot tell. The same bytes
// written again are not.
TEST_F(Store, SavesOfOneSizeAndTimeAreEachKept)
{
    using O = WorkSnapshotter::Outcome;
    // Past the first 64 KiB: a change there, the size and time kept.
    const QByteArray large(100 * 1024, 'B');
    QByteArray largeChanged = large;
    largeChanged[70'000] = 'C';
    struct Row {
        const char* what;
        QByteArray first;
        QByteArray second;  // the second save's content, the first's size
        bool renamedOver;   // saved as a new file renamed over the old one (a new inode)
        O outcome;
    } rows[] = {
        {"rewritten in place", "BBBB", "CCCC", false, O::written},
        {"a new file renamed over it", "BBBB", "CCCC", true, O::written},
        {"the same bytes rewritten in place", "BBBB", "BBBB", false, O::unchanged},
        {"the same bytes renamed over it", "BBBB", "BBBB", true, O::unchanged},
        {"large changed past 64 KiB in place", large, largeChanged, false, O::written},
        {"large changed past 64 KiB renamed over it", large, largeChanged, true, O::written},
        {"large the same bytes renamed over it", large, large, true, O::unchanged},
    };
    const QDateTime savedAt = clock.now().addSecs(-600);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = docs + QStringLiteral("/") + QString::fromLatin1(row.what).replace(QLatin1Char(' '), QLatin1Char('-')) +
                             QStringLiteral(".txt");
        ASSERT_TRUE(write(file, row.first));
        ASSERT_TRUE(setMtime(file, savedAt));
        ASSERT_TRUE(snap(file));
        clock.advance(std::chrono::seconds(31));
        if (row.renamedOver) {
            const QString temporary = file + QStringLiteral(".new");
            ASSERT_TRUE(write(temporary, row.second));
            ASSERT_TRUE(setMtime(temporary, savedAt));
            ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_TRUE(write(file, row.second));
            ASSERT_TRUE(setMtime(file, savedAt));
        }
        EXPECT_EQ(store.snapshotFile(file, 3, kLimit, 30).outcome, row.outcome);
        QList<QByteArray> held;
        for (const QString& r : revisions(file)) held << read(store.bucketURL(file) + QLatin1Char('/') + r);
        std::sort(held.begin(), held.end());
        QList<QByteArray> expected =
            row.outcome == O::written ? QList<QByteArray>{row.first, row.second} : QList<QByteArray>{row.first};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(held, expected);
    }
}

// When the facts alone may be trusted to say "unchanged", and when the content must decide.
TEST(StoreRecord, FactsTellUnchangedOnlyWhereTheyCan)
{
    struct stat now {};
    now.st_size = 4;
    now.st_ino = 77;
    now.st_mtim = {1'700'000'000, 123'456'789};
    now.st_ctim = {1'700'000'100, 5};
    WorkSnapshotter::Record base;
    base.size = 4;
    base.inode = 77;
    base.modified = now.st_mtim;
    base.changed = now.st_ctim;
    base.taken = {1'700'000'200, 0};
    base.sha256 = QByteArray(32, 'h');

    struct Row {
        const char* what;
        std::function<void(struct stat&, WorkSnapshotter::Record&)> change;
        bool unchanged;
    } rows[] = {
        {"all agree, written well before it was taken", [](auto&, auto&) {}, true},
        {"another size", [](struct stat& s, auto&) { s.st_size = 5; }, false},
        {"another inode", [](struct stat& s, auto&) { s.st_ino = 78; }, false},
        {"a nanosecond later modified", [](struct stat& s, auto&) { s.st_mtim.tv_nsec += 1; }, false},
        {"a nanosecond later changed", [](struct stat& s, auto&) { s.st_ctim.tv_nsec += 1; }, false},
        // Whole seconds: a change up to two seconds after the change time (FAT keeps two) can
        // carry the same times; a check made later than that can vouch.
        {"whole seconds, checked 100 s after the change", [](struct stat& s, auto& r) {
             s.st_mtim.tv_nsec = s.st_ctim.tv_nsec = 0;
             r.modified = s.st_mtim;
             r.changed = s.st_ctim;
         }, true},
        {"whole seconds, checked 1.9 s after the change", [](struct stat& s, auto& r) {
             s.st_mtim.tv_nsec = s.st_ctim.tv_nsec = 0;
             r.modified = s.st_mtim;
             r.changed = s.st_ctim;
             r.taken = {1'700'000'101, 900'000'000};
         }, false},
        {"whole seconds, checked 2 s after the change", [](struct stat& s, auto& r) {
             s.st_mtim.tv_nsec = s.st_ctim.tv_nsec = 0;
             r.modified = s.st_mtim;
             r.changed = s.st_ctim;
             r.taken = {1'700'000'102, 0};
         }, true},
        {"only the modification in whole seconds", [](struct stat& s, auto& r) {
             s.st_mtim.tv_nsec = 0;
             r.modified = s.st_mtim;
         }, true},
        {"changed within the tick it was taken in", [](auto&, auto& r) { r.taken = {1'700'000'100, 5}; }, false},
        {"changed a nanosecond before it was taken", [](auto&, auto& r) { r.taken = {1'700'000'100, 6}; }, true},
        // The modification time is the program's to set (a camera's clock, an archive): a file
        // dated ahead still changes its change time with every write.
        {"modified date ahead of when it was taken", [](struct stat& s, auto& r) {
             s.st_mtim = {1'700'172'800, 1};
             r.modified = s.st_mtim;
         }, true},
        // A change time ahead of the check (another machine's clock on a share, or this one set
        // back since): only a later check that found the same facts and content settles them.
        {"change time ahead of when it was taken", [](struct stat& s, auto& r) {
             s.st_ctim = {1'700'172'800, 7};
             r.changed = s.st_ctim;
         }, false},
        {"change time ahead, settled by a later check", [](struct stat& s, auto& r) {
             s.st_ctim = {1'700'172'800, 7};
             r.changed = s.st_ctim;
             r.settled = true;
         }, true},
        {"settled, then changed", [](struct stat& s, auto& r) {
             r.settled = true;
             s.st_ctim.tv_sec += 1;
         }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct stat s = now;
        WorkSnapshotter::Record r = base;
        row.change(s, r);
        EXPECT_EQ(WorkSnapshotter::unchangedByFacts(s, r), row.unchanged);
        // The record reads back as it was written.
        const auto parsed = WorkSnapshotter::Record::parse(r.text());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->text(), r.text());
    }
    // A revision too large to be hashed when taken has a record all the same.
    WorkSnapshotter::Record unhashed = base;
    unhashed.sha256.clear();
    const auto parsedUnhashed = WorkSnapshotter::Record::parse(unhashed.text());
    ASSERT_TRUE(parsedUnhashed);
    EXPECT_TRUE(parsedUnhashed->sha256.isEmpty());
    EXPECT_EQ(parsedUnhashed->text(), unhashed.text());
    for (const QByteArray& broken : {QByteArray(), QByteArray("1 4 77"), QByteArray("2 ") + base.text().mid(2),
                                     base.text().replace(' ' + base.sha256.toHex(), " zz"),
                                     base.text().replace("1700000200.0", "1700000200.1000000000"),
                                     base.text().trimmed() + " settled yes\n", base.text().trimmed() + " unsettled\n"})
        EXPECT_FALSE(WorkSnapshotter::Record::parse(broken)) << broken.toStdString();
}

// What a content check leaves for the next look: the record is written when it tells more than
// the one before (other facts, facts now settled or clear of the change time, or a clock set back
// past the last check), and left alone when the check only repeated what the record says.
TEST(StoreRecord, AContentCheckWritesTheRecordOnlyWhenItTellsMore)
{
    QTemporaryDir bucket;
    ASSERT_TRUE(bucket.isValid());
    const QString file = bucket.filePath(QStringLiteral("work.txt"));
    ASSERT_TRUE(write(file, "the content"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    const QByteArray sha = QCryptographicHash::hash("the content", QCryptographicHash::Sha256);
    const auto at = [&](qint64 msFromChange) {
        const qint64 ns = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec + msFromChange * 1'000'000;
        return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    };
    constexpr qint64 day = 86'400'000;
    struct Row {
        const char* what;
        bool hadRecord;
        bool sameFacts;
        qint64 earlierMs, readMs;  // when the last check and this one read the file, from its change time
        bool written, settled;
    } rows[] = {
        {"the same facts, 1 s after a check made before the change time", true, true, -10'000, -9'000, false, false},
        {"the same facts, 2 s after a check made before the change time", true, true, -10'000, -8'000, true, true},
        {"the same facts, the clock set back past the last check", true, true, -10'000, -day, true, false},
        {"the same facts, 1 s after a check in the change's own tick", true, true, 0, 1'000, true, false},
        {"other facts", true, false, -10'000, -9'000, true, false},
        {"no record before", false, true, 0, -9'000, true, false},
    };
    const QByteArray name = "2026-03-02T12:00:00.000Z.txt";
    const int dir = ::open(QFile::encodeName(bucket.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const QString recordPath = bucket.filePath(WorkSnapshotter::recordPrefix + QString::fromLatin1(name));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(recordPath);
        std::optional<WorkSnapshotter::Record> earlier;
        if (row.hadRecord) {
            struct stat then = st;
            if (!row.sameFacts) then.st_size += 1;
            earlier = WorkSnapshotter::Record::of(then, sha, at(row.earlierMs));
            ASSERT_TRUE(WorkSnapshotter::writeRecord(dir, name, *earlier));
        }
        struct stat before {};
        ::stat(QFile::encodeName(recordPath).constData(), &before);
        const QByteArray textBefore = read(recordPath);

        WorkSnapshotter::noteContentCheck(dir, name, earlier, st, sha, at(row.readMs));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(recordPath).constData(), &after), 0);
        const auto now = WorkSnapshotter::readRecord(dir, name);
        ASSERT_TRUE(now);
        if (!row.written) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the record was written again";
            EXPECT_EQ(read(recordPath), textBefore);
            continue;
        }
        EXPECT_TRUE(now->sameFacts(st));
        EXPECT_EQ(now->settled, row.settled);
        EXPECT_EQ(now->text(), WorkSnapshotter::Record::of(st, sha, at(row.readMs), row.settled).text());
    }
    ::close(dir);
}

// A look at many files unchanged since their revisions reads none of them: their records tell.
// A revision kept before records were, or whose record is unreadable, is compared by content
// once and recorded, and the next look reads nothing again.
TEST_F(Store, LooksAtUnchangedFilesWithoutReadingThem)
{
    constexpr int files = 300;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString file = docs + QStringLiteral("/many/f%1.txt").arg(i);
        ASSERT_TRUE(write(file, "content " + QByteArray::number(i)));
        ASSERT_TRUE(setMtime(file, clock.now().addSecs(-3600)));
        ASSERT_TRUE(snap(file));
        paths << file;
    }
    // The files' change times (which no program sets back) must lie clear of when their
    // revisions were taken: the clock files are stamped by is waited for.
    struct stat last;
    ASSERT_EQ(::stat(QFile::encodeName(paths.last()).constData(), &last), 0);
    const qint64 clearAt = qint64(last.st_ctim.tv_sec) * 1'000'000'000 + last.st_ctim.tv_nsec + 50'000'000;
    for (;;) {
        const struct timespec t = WorkSnapshotter::fileClockNow();
        if (qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec > clearAt) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Records taken before that moment are taken again now, so the look below is no racy one.
    for (const QString& file : paths) {
        const QString bucket = store.bucketURL(file);
        for (const QString& r : revisions(file)) ASSERT_TRUE(QFile::remove(bucket + QStringLiteral("/") + WorkSnapshotter::recordPrefix + r));
    }
    clock.advance(std::chrono::seconds(31));
    for (const QString& file : paths) ASSERT_EQ(store.snapshotFile(file, 3, kLimit, 30).outcome, WorkSnapshotter::Outcome::unchanged);
    EXPECT_EQ(store.contentReads(), files) << "each revision without a record is compared by content once";

    // A record that cannot be read is no record.
    const QString broken = store.bucketURL(paths.first()) + QStringLiteral("/") + WorkSnapshotter::recordPrefix +
                           revisions(paths.first()).first();
    ASSERT_TRUE(write(broken, "1 garbage"));

    const qint64 before = store.contentReads();
    for (const QString& file : paths) ASSERT_EQ(store.snapshotFile(file, 3, kLimit, 30).outcome, WorkSnapshotter::Outcome::unchanged);
    EXPECT_EQ(store.contentReads() - before, 1) << "only the file whose record is broken may be read";
    const qint64 after = store.contentReads();
    for (const QString& file : paths) ASSERT_EQ(store.snapshotFile(file, 3, kLimit, 30).outcome, WorkSnapshotter::Outcome::unchanged);
    EXPECT_EQ(store.contentReads(), after) << "a look at unchanged files read their content";
    EXPECT_EQ(store.countSnapshots(), files);
}

}  // namespace
