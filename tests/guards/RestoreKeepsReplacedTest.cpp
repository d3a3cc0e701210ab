// What a restore replaces is the one copy of that content the user has. These tests restore an
// old revision over a file that has grown since, let the guard sweep (and prune) as it does every
// quarter of an hour, and then look for the replaced bytes where the restore said it put them.
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>

#include <cstring>
#include <string>
#include <vector>
#include <sys/statvfs.h>

using namespace guard_files;
using Restore = WorkRecovery::RestoreResult;

namespace {

// A file of `size` bytes that costs almost no disk: holes, with a block naming `seed` and its
// offset every 32 MiB and at the end, so two such files differ wherever their seeds do.
bool patterned(const QString& path, qint64 size, const QByteArray& seed)
{
    if (!write(path, {})) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.resize(size)) return false;
    QList<qint64> offsets;
    for (qint64 at = 0; at < size; at += qint64(32) << 20) offsets << at;
    if (size > 4096) offsets << size - 4096;
    for (const qint64 at : offsets) {
        QByteArray block = seed + '@' + QByteArray::number(at);
        block = block.repeated(4096 / block.size() + 1).left(int(std::min<qint64>(4096, size - at)));
        if (!f.seek(at) || f.write(block) != block.size()) return false;
    }
    return true;
}

// Where two files first differ, read side by side in blocks (never whole): "same" when nowhere.
std::string firstDifference(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly)) return "cannot read " + a.toStdString();
    if (!fb.open(QIODevice::ReadOnly)) return "cannot read " + b.toStdString();
    if (fa.size() != fb.size()) return "sizes " + std::to_string(fa.size()) + " and " + std::to_string(fb.size());
    std::vector<char> x(1 << 20), y(1 << 20);
    for (qint64 at = 0;; at += qint64(x.size())) {
        const qint64 n = fa.read(x.data(), qint64(x.size()));
        if (n < 0 || fb.read(y.data(), qint64(y.size())) != n) return "cannot read at " + std::to_string(at);
        if (std::memcmp(x.data(), y.data(), size_t(n)) != 0) return "bytes differ in the 1 MiB block at " + std::to_string(at);
        if (n == 0) return "same";
    }
}

// The store's size as its budget counts it: every visible file of every bucket.
qint64 storeBytes(const QString& root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().startsWith(QLatin1Char('.'))) total += it.fileInfo().size();
    }
    return total;
}

struct RestoreKeeps : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};

    void SetUp() override
    {
        Log::setSink([](const QString&) {});
    }
    void TearDown() override { Log::setSink({}); }

    // A guard over its own folder, on a disk with room to spare.
    std::unique_ptr<WorkGuard> guardOver(const QString& folder, const QString& store)
    {
        return std::make_unique<WorkGuard>(WorkGuard::Collaborators{
            .clock = clock,
            .scheduler = scheduler,
            .watchedRoots = {folder},
            .snapshotsRoot = store,
            .space = [] { return std::optional<WorkSnapshotter::Space>({uint64_t(1) << 42, uint64_t(1) << 41}); }});
    }
};

// A document snapshotted small grew (to 700 MB, or just past what the store's budget has room
// for), the user restored the old version, then a sweep ran: the grown bytes are where the
// result says, whole, and every other document keeps its history.
TEST_F(RestoreKeeps, GrownFileRestoredOverThenSweptStaysRecoverable)
{
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(Paths::home()).constData(), &fs), 0);
    // Holes cost nothing, but a file system that cannot hold them would need the whole size.
    if (uint64_t(fs.f_bavail) * fs.f_frsize < (uint64_t(1) << 30))
        GTEST_SKIP() << "less than 1 GiB free where the test's home is; the 700 MB file may not be sparse there";

    const qint64 cap = WorkGuard::maxFileBytesToSnapshot;
    const qint64 budget = WorkGuard::maxTotalSnapshotBytes;
    struct Row {
        const char* name;
        int others;          // other documents in the store, 24 MiB each
        qint64 grownTo;      // 0: the room the budget leaves, plus `overBudget`
        qint64 overBudget;
        Restore::Kept expected;
    };
    const Row rows[] = {
        {"700 MB, past the file cap", 3, 700'000'000, 0, Restore::Kept::trash},
        {"exactly the room the budget leaves", 20, 0, 0, Restore::Kept::store},
        {"one byte more than the budget leaves", 20, 0, 1, Restore::Kept::trash},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString docs = Paths::home() + QStringLiteral("/Documents%1").arg(n);
        const QString root = Paths::dataHome() + QStringLiteral("/Snapshots%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(docs));
        auto guard = guardOver(docs, root);
        WorkSnapshotter& store = guard->snapshotter();

        // The document as it was snapshotted, two days ago, at 1 MiB.
        const QString thesis = docs + QStringLiteral("/thesis.odt");
        ASSERT_TRUE(patterned(thesis, 1 << 20, "old"));
        const QDateTime oldTime = clock.now().addDays(-2);
        ASSERT_TRUE(setMtime(thesis, oldTime));
        ASSERT_TRUE(store.snapshotFile(thesis, 3, cap, 30));
        const QString revision = guard->listRevisions(store.bucketURL(thesis)).first().id;
        const QString oldCopy = Paths::home() + QStringLiteral("/reference-old");
        ASSERT_TRUE(patterned(oldCopy, 1 << 20, "old"));
        // Other documents' history.
        QStringList others;
        for (int i = 0; i < row.others; ++i) {
            const QString other = docs + QStringLiteral("/chapter%1.md").arg(i);
            ASSERT_TRUE(patterned(other, 24 << 20, "chapter" + QByteArray::number(i)));
            ASSERT_TRUE(setMtime(other, clock.now().addDays(-1)));
            ASSERT_TRUE(store.snapshotFile(other, 3, cap, 30));
            others << other;
        }
        // Since then it grew.
        const qint64 grownTo = row.grownTo ? row.grownTo : budget - storeBytes(root) + row.overBudget;
        if (!row.grownTo) {
            ASSERT_LE(grownTo, cap) << "the other documents leave more room than one file may take";
        }
        ASSERT_TRUE(patterned(thesis, grownTo, "grown"));
        ASSERT_TRUE(setMtime(thesis, clock.now().addSecs(-3600)));
        // What the restore replaces, made once more beside it to compare with.
        const QString grownCopy = Paths::home() + QStringLiteral("/reference-grown");
        ASSERT_TRUE(patterned(grownCopy, grownTo, "grown"));
        ASSERT_EQ(firstDifference(thesis, grownCopy), "same");

        // As after "Restore Anyway": the file on disk is the newer one.
        const Restore r = guard->restoreSnapshot(revision, std::nullopt, true);
        ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
        EXPECT_EQ(firstDifference(thesis, oldCopy), "same");
        EXPECT_EQ(mtime(thesis).toUTC().toString(Qt::ISODateWithMs), oldTime.toUTC().toString(Qt::ISODateWithMs));
        EXPECT_EQ(int(r.kept), int(row.expected)) << r.keptAt.toStdString();

        guard->scheduleSweep(QStringLiteral("periodic"));
        guard->queue().sync([] {});
        QCoreApplication::processEvents();

        // The grown content, byte for byte, where the result says.
        EXPECT_EQ(firstDifference(r.keptAt, grownCopy), "same") << r.keptAt.toStdString();
        if (row.expected == Restore::Kept::trash) {
            EXPECT_TRUE(r.keptAt.startsWith(Paths::trashDir() + QStringLiteral("/files/"))) << r.keptAt.toStdString();
            const QByteArray record =
                read(Paths::trashDir() + QStringLiteral("/info/") + QFileInfo(r.keptAt).fileName() + QStringLiteral(".trashinfo"));
            EXPECT_TRUE(record.contains("\nPath=" + Trash::encodePath(QFile::encodeName(thesis)) + '\n')) << record.constData();
        } else {
            EXPECT_TRUE(r.keptAt.startsWith(store.bucketURL(thesis) + QLatin1Char('/'))) << r.keptAt.toStdString();
            EXPECT_LE(storeBytes(root), budget);
        }
        // The revision restored from, and every other document's history, are still there.
        EXPECT_EQ(firstDifference(revision, oldCopy), "same");
        for (const QString& other : std::as_const(others)) {
            const auto revisions = guard->listRevisions(store.bucketURL(other));
            EXPECT_EQ(revisions.size(), 1) << other.toStdString();
            if (!revisions.isEmpty()) {
                EXPECT_EQ(firstDifference(revisions.first().id, other), "same") << other.toStdString();
            }
        }
    }
}

// A revision a restore kept outlives every prune for the store's longest span, whatever its own
// times say and however much newer work the store holds; after that span it is pruned as any other.
TEST_F(RestoreKeeps, KeptRevisionOutlivesThePrunesWithinTheRecoveryWindowsSpan)
{
    const QString docs = Paths::home() + QStringLiteral("/Documents");
    const QString root = Paths::dataHome() + QStringLiteral("/Snapshots");
    auto guard = guardOver(docs, root);
    WorkSnapshotter& store = guard->snapshotter();

    // A file last changed three weeks ago, restored over: its content is kept as a revision
    // carrying that old time.
    const QString letter = docs + QStringLiteral("/letter.txt");
    ASSERT_TRUE(write(letter, "the letter as sent"));
    ASSERT_TRUE(setMtime(letter, clock.now().addDays(-30)));
    ASSERT_TRUE(store.snapshotFile(letter, 3, WorkGuard::maxFileBytesToSnapshot, 30));
    const QString revision = guard->listRevisions(store.bucketURL(letter)).first().id;
    ASSERT_TRUE(write(letter, "a draft nobody else has"));
    ASSERT_TRUE(setMtime(letter, clock.now().addDays(-21)));
    clock.advance(std::chrono::seconds(31));
    const Restore r = guard->restoreSnapshot(revision, std::nullopt, true);
    ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
    ASSERT_EQ(int(r.kept), int(Restore::Kept::store));
    ASSERT_EQ(read(r.keptAt), "a draft nobody else has");
    // Newer documents, one of them saved on its own today.
    for (int i = 0; i < 3; ++i) {
        const QString other = docs + QStringLiteral("/note%1.txt").arg(i);
        ASSERT_TRUE(write(other, "note " + QByteArray::number(i)));
        ASSERT_TRUE(store.snapshotFile(other, 3, WorkGuard::maxFileBytesToSnapshot, 30, i == 0));
    }

    struct Prune {
        const char* name;
        std::function<void()> run;
    };
    const Prune prunes[] = {
        {"to one bucket", [&] { store.pruneByAgeAndCount(WorkGuard::maxBucketAge, 1); }},
        {"to a budget of nothing", [&] { store.pruneByTotalBytes(0); }},
        {"by an age of one day, two days on", [&] {
             clock.advance(std::chrono::hours(24 * 2));
             store.pruneByAgeAndCount(86'400, WorkGuard::maxSnapshotBuckets);
         }},
        {"by count, after three newer captures", [&] {
             for (int i = 0; i < 3; ++i) {
                 ASSERT_TRUE(write(letter, "edit " + QByteArray::number(i)));
                 clock.advance(std::chrono::seconds(31));
                 ASSERT_TRUE(store.snapshotFile(letter, WorkGuard::snapshotsPerFile, WorkGuard::maxFileBytesToSnapshot, 30));
             }
         }},
    };
    for (const Prune& prune : prunes) {
        SCOPED_TRACE(prune.name);
        prune.run();
        EXPECT_EQ(read(r.keptAt), "a draft nobody else has");
    }
    EXPECT_EQ(guard->listRevisions(store.bucketURL(letter)).size(), 4);

    // Past the span it is one revision among others again.
    clock.advance(std::chrono::hours(24 * 6));
    store.pruneBucket(store.bucketURL(letter), WorkGuard::snapshotsPerFile);
    EXPECT_FALSE(QFileInfo::exists(r.keptAt));
    EXPECT_EQ(guard->listRevisions(store.bucketURL(letter)).size(), 3);
    EXPECT_EQ(entries(store.bucketURL(letter)).filter(WorkSnapshotter::keptMarkPrefix), QStringList());
}

// The one copy routine gives every revision and every restored file its source's times; where
// the kernel refuses the time, the snapshot and the restore fail saying so, and nothing is left.
TEST_F(RestoreKeeps, ARefusedTimeChangeFailsTheCopyAndSaysSo)
{
    const QString docs = Paths::home() + QStringLiteral("/Documents");
    auto guard = guardOver(docs, Paths::dataHome() + QStringLiteral("/Snapshots"));
    WorkSnapshotter& store = guard->snapshotter();
    QStringList lines;
    Log::setSink([&](const QString& l) { lines << l; });

    const QString file = docs + QStringLiteral("/minutes.txt");
    ASSERT_TRUE(write(file, "as saved"));
    const QDateTime saved = clock.now().addDays(-1);
    ASSERT_TRUE(setMtime(file, saved));
    ASSERT_TRUE(store.snapshotFile(file, 3, WorkGuard::maxFileBytesToSnapshot, 30));
    const QString revision = guard->listRevisions(store.bucketURL(file)).first().id;
    ASSERT_TRUE(write(file, "edited since"));
    const QDateTime edited = mtime(file);
    clock.advance(std::chrono::seconds(31));

    WorkSnapshotter::Result snapshot;
    Restore restore;
    const bool refused = withTimeChangesRefused([&] {
        snapshot = store.snapshotFile(file, 3, WorkGuard::maxFileBytesToSnapshot, 30);
        restore = guard->restoreSnapshot(revision, std::nullopt, true);
    });
    if (!refused) GTEST_SKIP() << "the kernel does not take a seccomp filter here";

    EXPECT_EQ(int(snapshot.outcome), int(WorkSnapshotter::Outcome::failed));
    EXPECT_EQ(lines.filter(QStringLiteral("snapshot failed for minutes.txt: the copy's modification time could not be set (")).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(int(restore.kind), int(Restore::Kind::failure));
    EXPECT_TRUE(restore.message.contains(QStringLiteral("the copy's modification time could not be set ("))) << restore.message.toStdString();
    // Nothing changed: the file as it is, one revision, no temporary, nothing in the Trash.
    EXPECT_EQ(read(file), "edited since");
    EXPECT_EQ(mtime(file).toUTC().toString(Qt::ISODateWithMs), edited.toUTC().toString(Qt::ISODateWithMs));
    EXPECT_EQ(entries(docs), QStringList{QStringLiteral("minutes.txt")});
    EXPECT_EQ(guard->listRevisions(store.bucketURL(file)).size(), 1);
    EXPECT_EQ(entries(Paths::trashDir() + QStringLiteral("/files")), QStringList());

    // With the times allowed again, both go through and carry them.
    const Restore again = guard->restoreSnapshot(revision, std::nullopt, true);
    ASSERT_EQ(int(again.kind), int(Restore::Kind::success)) << again.message.toStdString();
    EXPECT_EQ(mtime(file).toUTC().toString(Qt::ISODateWithMs), saved.toUTC().toString(Qt::ISODateWithMs));
    EXPECT_EQ(mtime(again.keptAt).toUTC().toString(Qt::ISODateWithMs), edited.toUTC().toString(Qt::ISODateWithMs));
}

}  // namespace
