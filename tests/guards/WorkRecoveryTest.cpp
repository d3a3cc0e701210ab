#include "core/Log.h"
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "support/ManualClock.h"
#include "support/OwnDevice.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>
#include <atomic>
#include <functional>
#include <poll.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace guard_files;
using Restore = WorkRecovery::RestoreResult;

namespace {

struct Recovery : ::testing::Test {
    ManualClock clock;
    QString docs = Paths::home() + QStringLiteral("/Documents");
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    WorkRecovery recovery{store.snapshotsRoot(), clock};
    QStringList lines;

    void SetUp() override
    {
        recovery.setStoreLimits({.space = roomyDisk()});
        Log::setSink([this](const QString& l) { lines << l; });
    }
    void TearDown() override { Log::setSink({}); }

    // A revision of `file` holding `content`, its source saved at `savedAt`; the file is then
    // left holding `current` with time `currentAt` (or removed when `current` is empty).
    QString revisionOf(const QString& file, const QByteArray& content, const QDateTime& savedAt)
    {
        EXPECT_TRUE(write(file, content));
        EXPECT_TRUE(setMtime(file, savedAt));
        EXPECT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
        clock.advance(std::chrono::seconds(31));  // the next capture of the file is due
        const auto revisions = recovery.listRevisions(store.bucketURL(file));
        return revisions.isEmpty() ? QString() : revisions.first().id;
    }
    QStringList folder(const QString& file) const { return entries(QFileInfo(file).absolutePath()); }
    // What the revisions of `file` hold, newest first.
    QList<QByteArray> revisionContents(const QString& file) const
    {
        QList<QByteArray> out;
        for (const auto& r : recovery.listRevisions(store.bucketURL(file))) out << read(r.id);
        return out;
    }
};

TEST_F(Recovery, ListsProtectedFilesNewestFirst)
{
    EXPECT_TRUE(recovery.recoverableFiles().isEmpty());
    EXPECT_TRUE(WorkRecovery(Paths::home() + QStringLiteral("/nowhere"), clock).recoverableFiles().isEmpty());

    const QDateTime t = clock.now().addDays(-1);
    const QString a = docs + QStringLiteral("/a.md");
    const QString b = docs + QStringLiteral("/b.md");
    revisionOf(a, "a1", t);
    revisionOf(a, "a2 longer", t.addSecs(100));
    revisionOf(b, "b1", t.addSecs(50));
    // Not buckets, or empty ones: a plain file, a bucket with only its manifest, one with only
    // a sub-folder, one whose manifest names no absolute path.
    const QString root = store.snapshotsRoot();
    ASSERT_TRUE(write(root + QStringLiteral("/stray.txt"), "x"));
    ASSERT_TRUE(write(root + QStringLiteral("/onlymanifest/manifest.txt"), "/x/y\n"));
    ASSERT_TRUE(write(root + QStringLiteral("/onlyfolder/manifest.txt"), "/x/z\n"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/onlyfolder/sub")));
    ASSERT_TRUE(write(root + QStringLiteral("/badmanifest/manifest.txt"), "\xff\xfe/x\n"));
    ASSERT_TRUE(write(root + QStringLiteral("/badmanifest/rev"), "x"));

    const auto files = recovery.recoverableFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].originalPath, a);  // the manifest's line feed is gone
    EXPECT_EQ(files[0].snapshotCount, 2);
    EXPECT_EQ(files[0].mostRecentAt, t.addSecs(100));
    EXPECT_EQ(files[0].mostRecentBytes, 9);
    EXPECT_EQ(read(files[0].mostRecentURL), "a2 longer");
    EXPECT_EQ(files[1].originalPath, b);

    // A hidden name is a revision still being written, even when it is the newest entry;
    // revisions come newest first.
    const QString hidden = store.bucketURL(a) + QStringLiteral("/.2026-12-09T07:48:03.512Z.md.tmp");
    ASSERT_TRUE(write(hidden, "torn"));
    ASSERT_TRUE(setMtime(hidden, t.addSecs(500)));
    const auto revisions = recovery.listRevisions(store.bucketURL(a));
    ASSERT_EQ(revisions.size(), 2);
    EXPECT_EQ(revisions[0].capturedAt, t.addSecs(100));
    EXPECT_EQ(revisions[1].capturedAt, t);
    EXPECT_EQ(recovery.recoverableFiles().first().mostRecentAt, t.addSecs(100));
    // A bucket holding only a temporary is not listed.
    const QString c = docs + QStringLiteral("/c.md");
    revisionOf(c, "c1", t);
    for (const auto& r : recovery.listRevisions(store.bucketURL(c)))
        ASSERT_EQ(::rename(QFile::encodeName(r.id).constData(),
                           QFile::encodeName(store.bucketURL(c) + QStringLiteral("/.partial")).constData()), 0);
    EXPECT_EQ(recovery.recoverableFiles().size(), 2);
}

// A restore keeps what stands at the path unless a stored revision holds those very bytes: a
// file with a revision's size and time but other bytes is kept byte for byte, and the result
// says where; the same bytes add nothing to the store.
TEST_F(Recovery, RestoreKeepsTheReplacedBytesUnlessARevisionHoldsThem)
{
    // Past the first 64 KiB: a change there, the size and time kept.
    const QByteArray large(100 * 1024, 'B');
    QByteArray largeChanged = large;
    largeChanged[70'000] = 'C';
    struct Row {
        const char* what;
        QByteArray b;         // what revision B holds
        QByteArray current;   // what stands at the path, the size of revision B
        int secondsAfterB;    // its time, after B's
        bool keptAsNew;       // kept as a revision of its own (else B is the one kept)
    } rows[] = {
        {"other bytes with B's size and time", "BBBB", "CCCC", 0, true},
        {"B's bytes and time", "BBBB", "BBBB", 0, false},
        {"B's bytes at another time", "BBBB", "BBBB", 7, false},
        {"large, other bytes past 64 KiB with B's size and time", large, largeChanged, 0, true},
        {"large, B's bytes and time", large, large, 0, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = docs + QStringLiteral("/kept-%1.txt").arg(++n);
        const QDateTime t = clock.now().addDays(-1);
        const QString a = revisionOf(file, "AA", t);
        const QString b = revisionOf(file, row.b, t.addSecs(100));
        ASSERT_NE(a, b);
        ASSERT_TRUE(write(file, row.current));
        ASSERT_TRUE(setMtime(file, t.addSecs(100 + row.secondsAfterB)));

        const Restore r = recovery.restoreSnapshot(a, std::nullopt, true);
        ASSERT_EQ(r.kind, Restore::Kind::success) << r.message.toStdString();
        EXPECT_EQ(read(file), "AA");
        EXPECT_EQ(r.kept, Restore::Kept::store);
        EXPECT_EQ(read(r.keptAt), row.current) << "the replaced bytes are not where the result says";
        if (row.keptAsNew) {
            EXPECT_NE(r.keptAt, b);
            EXPECT_EQ(revisionContents(file).size(), 3);
        } else {
            EXPECT_EQ(r.keptAt, b);
            EXPECT_EQ(revisionContents(file).size(), 2) << "bytes the store held were kept again";
        }
    }
}

// Going back to an older version, by a restore or by a tool that puts an older copy back with
// its old time (`cp -p`, `tar -x`), costs the history no version and stores no repeat; a copy the
// history does not hold yet is a version of its own, taken now, so the one taken first goes.
TEST_F(Recovery, GoingBackToAnOlderVersionCostsTheHistoryNothing)
{
    const QString file = docs + QStringLiteral("/history/notes.txt");
    const QString aside = Paths::home() + QStringLiteral("/aside");
    ASSERT_TRUE(QDir().mkpath(aside + QStringLiteral("/tree")));
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const auto sorted = [](QList<QByteArray> l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    const auto held = [&] { return sorted(revisionContents(file)); };
    const auto sweep = [&] {
        clock.advance(std::chrono::seconds(35));
        return store.snapshotFile(file, 3, 1 << 30, 30).outcome;
    };
    using O = WorkSnapshotter::Outcome;

    // v0, v1, v2 saved 35 s apart; a copy of each kept aside with its time.
    const QList<QByteArray> v{"version zero", "version one!", "version two, longer"};
    const QDateTime t0 = clock.now().addSecs(-3600);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(write(file, v[i]));
        ASSERT_TRUE(setMtime(file, t0.addSecs(35 * i)));
        ASSERT_EQ(sweep(), O::written) << i;
        ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-p"), file, aside + QStringLiteral("/v%1").arg(i)}));
    }
    ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-p"), aside + QStringLiteral("/v1"), aside + QStringLiteral("/tree/notes.txt")}));
    ASSERT_TRUE(run(QStringLiteral("tar"), {QStringLiteral("-cf"), aside + QStringLiteral("/v1.tar"), QStringLiteral("-C"),
                                            aside + QStringLiteral("/tree"), QStringLiteral("notes.txt")}));
    const QList<QByteArray> all = sorted(v);
    ASSERT_EQ(held(), all);

    // The recovery window restores v1, then Snapshot Now and the sweeps after it.
    QString v1;
    for (const auto& r : recovery.listRevisions(store.bucketURL(file)))
        if (read(r.id) == v[1]) v1 = r.id;
    ASSERT_FALSE(v1.isEmpty());
    ASSERT_EQ(int(recovery.restoreSnapshot(v1, std::nullopt, false).kind), int(Restore::Kind::originalNewer));
    const Restore restored = recovery.restoreSnapshot(v1, std::nullopt, true);
    ASSERT_EQ(int(restored.kind), int(Restore::Kind::success)) << restored.message.toStdString();
    ASSERT_EQ(read(file), v[1]);
    EXPECT_EQ(held(), all);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sweep(), O::unchanged) << "the restored version was stored again";
        EXPECT_EQ(held(), all);
    }

    // Older copies put back by real tools, each with its old time.
    ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-p"), aside + QStringLiteral("/v0"), file}));
    ASSERT_EQ(read(file), v[0]);
    EXPECT_EQ(sweep(), O::unchanged) << "cp -p of v0 was stored again";
    EXPECT_EQ(held(), all);
    ASSERT_TRUE(run(QStringLiteral("tar"), {QStringLiteral("-xf"), aside + QStringLiteral("/v1.tar"), QStringLiteral("-C"),
                                            docs + QStringLiteral("/history")}));
    ASSERT_EQ(read(file), v[1]);
    EXPECT_EQ(sweep(), O::unchanged) << "tar -x of v1 was stored again";
    EXPECT_EQ(held(), all);

    // An old file the history never held, put back with a time before every revision's.
    const QByteArray v3 = "an old draft found in a backup";
    ASSERT_TRUE(write(aside + QStringLiteral("/v3"), v3));
    ASSERT_TRUE(setMtime(aside + QStringLiteral("/v3"), t0.addDays(-30)));
    ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-p"), aside + QStringLiteral("/v3"), file}));
    EXPECT_EQ(sweep(), O::written);
    EXPECT_EQ(held(), sorted({v[1], v[2], v3})) << "the version taken first is the one to go";
    EXPECT_EQ(sweep(), O::unchanged);
    EXPECT_EQ(held(), sorted({v[1], v[2], v3}));
}

// What stands under a mark's name is read like every stored file: a FIFO, a device node or a
// folder there is no mark. A capture and a restore go on past it without waiting in open(),
// leave it as it was, and name it once on the console.
TEST_F(Recovery, SpecialFilesAtTheMarksAreNoMarks)
{
    struct Kind {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const Kind kinds[] = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0640) == 0; }},
        {"folder", [](const QString& p) { return ::mkdir(QFile::encodeName(p).constData(), 0750) == 0; }},
        // A device node of the test's own (the null device's numbers), where the kernel lets us make one.
        {"device", [](const QString& p) { return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    // Runs `work` on a thread and waits for it; a thread held in open() of a FIFO is released by
    // opening the FIFO's other end, and the wait fails.
    const auto goesOn = [](const std::function<void()>& work, const QStringList& fifos) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 20'000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool ended = done;
        while (!done) {
            for (const QString& fifo : fifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        return ended;
    };
    int n = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString file = docs + QStringLiteral("/marks-%1.txt").arg(++n);
        const QString bucket = store.bucketURL(file);
        const QDateTime t = clock.now().addDays(-1);
        const QString a = revisionOf(file, "first", t);
        const QString b = revisionOf(file, "second", t.addSecs(100));
        const QString single = bucket + QLatin1Char('/') + WorkSnapshotter::singleSaveMark;
        const QString kept = bucket + QLatin1Char('/') + WorkSnapshotter::keptMarkPrefix + QFileInfo(b).fileName();
        // The save mark the captures above made is replaced.
        ASSERT_TRUE(QFile::remove(single));
        if (!kind.make(single) || !kind.make(kept)) {
            ASSERT_STREQ(kind.name, "device") << "could not make the " << kind.name;
            continue;  // no device nodes in this sandbox
        }
        struct stat before[2];
        ASSERT_EQ(::lstat(QFile::encodeName(single).constData(), &before[0]), 0);
        ASSERT_EQ(::lstat(QFile::encodeName(kept).constData(), &before[1]), 0);
        lines.clear();

        // A save of the user's own: captured, the mark left as it is.
        ASSERT_TRUE(write(file, "third"));
        ASSERT_TRUE(setMtime(file, t.addSecs(200)));
        WorkSnapshotter::Outcome captured = WorkSnapshotter::Outcome::failed;
        ASSERT_TRUE(goesOn([&] { captured = store.snapshotFile(file, 10, 1 << 30, 30, true).outcome; }, {single, kept}))
            << "the capture waited at the save mark";
        EXPECT_EQ(captured, WorkSnapshotter::Outcome::written);
        clock.advance(std::chrono::seconds(31));

        // The file back to B's bytes, then A restored: B holds what it replaces, and B's mark
        // cannot be set, so the replaced file goes to the Trash rather than be left unkept.
        ASSERT_TRUE(write(file, "second"));
        Restore r;
        ASSERT_TRUE(goesOn([&] { r = recovery.restoreSnapshot(a, std::nullopt, true); }, {single, kept}))
            << "the restore waited at the mark of the revision it keeps";
        ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
        EXPECT_EQ(read(file), "first");
        EXPECT_EQ(r.kept, Restore::Kept::trash);
        EXPECT_EQ(read(r.keptAt), "second");

        // One more capture: still no wait, and nothing said twice.
        ASSERT_TRUE(write(file, "fourth"));
        ASSERT_TRUE(goesOn([&] { captured = store.snapshotFile(file, 10, 1 << 30, 30, true).outcome; }, {single, kept}));
        EXPECT_EQ(captured, WorkSnapshotter::Outcome::written);
        const QString mark = QStringLiteral("[WorkGuard] ignored the mark ");
        EXPECT_EQ(lines.filter(mark + single + QStringLiteral(":")).size(), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(mark + kept + QStringLiteral(":")).size(), 1) << lines.join('\n').toStdString();

        // Each stands as it was made: kind, mode and times.
        struct stat after[2];
        ASSERT_EQ(::lstat(QFile::encodeName(single).constData(), &after[0]), 0);
        ASSERT_EQ(::lstat(QFile::encodeName(kept).constData(), &after[1]), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(after[i].st_mode, before[i].st_mode);
            EXPECT_EQ(after[i].st_mtim.tv_sec, before[i].st_mtim.tv_sec);
            EXPECT_EQ(after[i].st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        }
    }
}

// A restore keeps the mode the file has now, whatever the revision's was: a permission the user
// narrowed after the last save is not widened again. Only a file made anew takes the revision's
// mode. The restored file is a new file under the name: another hard link to the file that stood
// there keeps what that file held.
TEST_F(Recovery, RestoreKeepsTheModeOfTheFileThatStandsThere)
{
    struct Row {
        const char* what;
        mode_t current;  // 0: no file at the path
        mode_t expected;
    } rows[] = {
        {"narrowed since", 0600, 0600},
        {"widened since", 0664, 0664},
        {"as it was", 0640, 0640},
        {"gone", 0, 0640},
    };
    const mode_t oldMask = ::umask(022);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = docs + QStringLiteral("/mode-%1.txt").arg(++n);
        ASSERT_TRUE(write(file, "the revision"));
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        const QString revision = revisionOf(file, "the revision", clock.now().addDays(-1));
        ASSERT_FALSE(revision.isEmpty());
        const QString other = docs + QStringLiteral("/mode-%1-other-link").arg(n);
        if (row.current) {
            ASSERT_TRUE(write(file, "saved since"));
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), row.current), 0);
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        } else {
            ASSERT_TRUE(QFile::remove(file));
        }
        const Restore r = recovery.restoreSnapshot(revision, std::nullopt, true);
        ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
        EXPECT_EQ(read(file), "the revision");
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.expected) << std::oct << (st.st_mode & 07777);
        if (row.current) {
            struct stat linked;
            ASSERT_EQ(::lstat(QFile::encodeName(other).constData(), &linked), 0);
            EXPECT_NE(linked.st_ino, st.st_ino);
            EXPECT_EQ(read(other), "saved since") << "the other link no longer holds what stood there";
        }
    }
    ::umask(oldMask);
}

// One row per state of the file at the target when a revision saved at T is restored.
TEST_F(Recovery, RestoreTable)
{
    struct Case {
        const char* name;
        int currentOffset;  // the current file's time relative to T; INT_MIN: no file, no folder
        bool force;
        Restore::Kind expected;
        bool replaced;  // a file stood at the path and its content is kept as a revision
    };
    const Case cases[] = {
        {"newer", 60, false, Restore::Kind::originalNewer, false},
        {"newer forced", 60, true, Restore::Kind::success, true},
        {"equal", 0, false, Restore::Kind::success, true},
        {"older", -60, false, Restore::Kind::success, true},
        {"missing with its folder", INT_MIN, false, Restore::Kind::success, false},
    };
    const QDateTime saved = clock.now().addDays(-2);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = docs + QStringLiteral("/case%1/notes.txt").arg(n++);
        const QString revision = revisionOf(file, "snapshot", saved);
        ASSERT_FALSE(revision.isEmpty());
        if (c.currentOffset == INT_MIN) {
            ASSERT_TRUE(QDir(QFileInfo(file).absolutePath()).removeRecursively());
        } else {
            ASSERT_TRUE(write(file, "current"));
            ASSERT_TRUE(setMtime(file, saved.addSecs(c.currentOffset)));
        }

        const Restore r = recovery.restoreSnapshot(revision, std::nullopt, c.force);
        ASSERT_EQ(int(r.kind), int(c.expected)) << r.message.toStdString();
        if (c.expected == Restore::Kind::originalNewer) {
            EXPECT_EQ(r.originalMtime, saved.addSecs(60));
            EXPECT_EQ(r.snapshotMtime, saved);
            EXPECT_EQ(read(file), "current");
            EXPECT_EQ(folder(file), QStringList{QStringLiteral("notes.txt")});
            continue;
        }
        EXPECT_EQ(r.restoredTo, file);
        EXPECT_EQ(read(file), "snapshot");
        EXPECT_EQ(mtime(file), saved);
        EXPECT_EQ(read(revision), "snapshot");  // the revision stays in its bucket
        // The replaced content is a revision of its own, newest, which a restore brings back.
        QList<QByteArray> kept = revisionContents(file);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.replaced ? (QList<QByteArray>{"current", "snapshot"}) : QList<QByteArray>{"snapshot"});
        // Nothing is left beside the file: no copy, no temporary.
        EXPECT_EQ(folder(file), QStringList{QStringLiteral("notes.txt")});
        EXPECT_EQ(lines.last(), QStringLiteral("[WorkGuard] restored snapshot ") + QFileInfo(revision).fileName() +
                                    QStringLiteral(" -> ") + file);
    }
}

// Restores in quick succession (the clock does not move between them) all succeed, and every
// content they replaced can be brought back.
TEST_F(Recovery, RestoresInTheSameMomentAllSucceedAndKeepWhatTheyReplaced)
{
    const QString file = docs + QStringLiteral("/twice.txt");
    const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
    ASSERT_TRUE(write(file, "current"));

    ASSERT_EQ(int(recovery.restoreSnapshot(revision, std::nullopt, true).kind), int(Restore::Kind::success));
    // The same revision again: what stands there is that revision already, nothing new to keep.
    ASSERT_EQ(int(recovery.restoreSnapshot(revision, std::nullopt, true).kind), int(Restore::Kind::success));
    ASSERT_TRUE(write(file, "edited"));
    const Restore third = recovery.restoreSnapshot(revision, std::nullopt, true);
    ASSERT_EQ(int(third.kind), int(Restore::Kind::success)) << third.message.toStdString();
    EXPECT_EQ(read(file), "snapshot");
    EXPECT_EQ(folder(file), QStringList{QStringLiteral("twice.txt")});
    QList<QByteArray> kept = revisionContents(file);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"current", "edited", "snapshot"}));
}

TEST_F(Recovery, RefusesAManifestThatPointsElsewhere)
{
    const QString file = docs + QStringLiteral("/own.txt");
    const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
    const QString victim = Paths::home() + QStringLiteral("/.bashrc");
    ASSERT_TRUE(write(victim, "precious"));
    const QString manifest = store.bucketURL(file) + QStringLiteral("/manifest.txt");
    for (const QByteArray& planted : {victim.toUtf8(), QByteArray("relative/own.txt"),
                                      (docs + QStringLiteral("/../Documents/own.txt")).toUtf8()}) {
        SCOPED_TRACE(planted.constData());
        ASSERT_TRUE(write(manifest, planted + '\n'));
        const Restore r = recovery.restoreSnapshot(revision, std::nullopt, true);
        EXPECT_EQ(int(r.kind), int(Restore::Kind::failure));
        EXPECT_EQ(r.message, WorkRecovery::foreignManifestText);
    }
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(entries(Paths::home()).filter(QStringLiteral("workguard-restore")), QStringList());
}

// What a piece of work said, or how it ended when it never finished.
struct Bounded {
    QString ended;  // "finished", "hung", "ate memory", "died"
    QByteArray said;
};

// Runs `work` in a child process and takes what it says, so that a read that blocks for good or
// fills memory fails the test instead of taking the suite down: the child is killed once it
// holds more than 512 MiB, or when it has not finished well past any honest run's time.
Bounded runBounded(const std::function<QByteArray()>& work)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {QStringLiteral("no pipe"), {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const QByteArray said = work();
        (void)!::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    Bounded result{QStringLiteral("finished"), {}};
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        struct pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                result.said.append(buffer, qsizetype(n));
                continue;
            }
            if (n == 0) break;
        }
        QFile status(QStringLiteral("/proc/%1/status").arg(child));
        qint64 rssKiB = 0;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:")) rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
        if (rssKiB > 512 * 1024) result.ended = QStringLiteral("ate memory");
        if (timer.elapsed() > 30'000) result.ended = QStringLiteral("hung");
        if (result.ended != QStringLiteral("finished")) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (result.ended == QStringLiteral("finished") && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        result.ended = QStringLiteral("died");
    return result;
}

// Whoever can write the store can leave anything under a bucket's manifest name. Listing,
// restoring and pruning read it as untrusted: they neither wait on it nor fill memory with it,
// treat the bucket as one without a manifest, and say once on the console why it was ignored.
// A plain file where a bucket's folder would be is no bucket and is passed over without a word.
TEST_F(Recovery, AManifestThatIsNoPlainFileIsIgnoredWithoutHangingOrFillingMemory)
{
    struct Row {
        const char* what;
        std::function<bool(const QString& manifest)> plant;
        QString why;
    };
    // The endless device stands outside the store, as a node of the test's own.
    QTemporaryDir devices;
    const std::vector<Row> rows = {
        {"a FIFO with no writer",
         [](const QString& m) { return ::mkfifo(QFile::encodeName(m).constData(), 0600) == 0; },
         QStringLiteral("not a regular file")},
        {"a link to an endless device",
         [&devices](const QString& m) {
             const QString device = devices.filePath(QStringLiteral("zero-device"));
             QFile::remove(device);
             return linkToOwnZeroDevice(device, m);
         },
         QStringLiteral("not a regular file")},
        {"a folder", [](const QString& m) { return QDir().mkdir(m); }, QStringLiteral("not a regular file")},
        {"a file larger than any path",
         [](const QString& m) { return write(m, QByteArray(1 << 20, 'a') + '\n'); },
         QStringLiteral("larger than %1 bytes").arg(WorkSnapshotter::maxManifestBytes)},
    };
    const QString root = store.snapshotsRoot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(QDir(root).removeRecursively());
        const QString good = docs + QStringLiteral("/good.md");
        const QString bad = docs + QStringLiteral("/bad.md");
        ASSERT_FALSE(revisionOf(good, "good", clock.now().addDays(-1)).isEmpty());
        const QString badRevision = revisionOf(bad, "bad", clock.now().addDays(-1));
        ASSERT_FALSE(badRevision.isEmpty());
        const QString manifest = store.bucketURL(bad) + QLatin1Char('/') + WorkSnapshotter::manifestName;
        ASSERT_TRUE(QFile::remove(manifest));
        ASSERT_TRUE(row.plant(manifest));
        ASSERT_TRUE(write(root + QStringLiteral("/stray"), "a file, not a bucket"));
        lines.clear();

        const Bounded run = runBounded([&] {
            QByteArray said;
            for (const auto& f : recovery.recoverableFiles()) said += "listed " + f.originalPath.left(120).toUtf8() + '\n';
            const Restore r = recovery.restoreSnapshot(badRevision, std::nullopt, true);
            said += "restore " + QByteArray::number(int(r.kind)) + ' ' + r.message.toUtf8() + '\n';
            // The bucket without a readable manifest is worth least and goes first.
            store.setBucketValue([&](const QString& path) { return path == good ? 1.0 : 0.5; });
            store.pruneByAgeAndCount(1e9, 1);
            said += "left " + entries(root).join(QLatin1Char(' ')).toUtf8() + '\n';
            for (const QString& l : std::as_const(lines))
                if (l.contains(QStringLiteral("manifest"))) said += "console " + l.toUtf8() + '\n';
            return said;
        });
        EXPECT_EQ(run.ended, QStringLiteral("finished"));
        const QByteArray ignored = "console [WorkGuard] ignored the manifest " + manifest.toUtf8() + ": " + row.why.toUtf8() + '\n';
        EXPECT_EQ(run.said.toStdString(),
                  ("listed " + good.toUtf8() + '\n' + "restore " + QByteArray::number(int(Restore::Kind::failure)) + ' ' +
                   WorkRecovery::noManifestText.toUtf8() + '\n' + "left " + WorkSnapshotter::bucketName(good).toUtf8() +
                   " stray\n" + ignored + ignored + ignored)
                      .toStdString());
    }
}

// The content a restore replaces is kept in the store only when, after its copy, the disk still
// has max(1 GiB, 5 %) free for the user; else it goes to the Trash, the console says why, and the
// restore goes ahead: nothing is lost either way.
TEST_F(Recovery, ReplacedFileGoesToTheTrashRatherThanTakeTheDisksLastSpace)
{
    const uint64_t gib = uint64_t(1) << 30;
    WorkSnapshotter::Space space{};
    recovery.setStoreLimits({.space = [&] { return std::optional(space); }});
    const QByteArray current = "the user's current text";
    const uint64_t size = uint64_t(current.size());
    struct Case {
        const char* name;
        uint64_t total, available;
        Restore::Kept expected;
    };
    const Case cases[] = {
        {"10 GiB disk, 1 GiB less a byte left after the copy", 10 * gib, gib + size - 1, Restore::Kept::trash},
        {"10 GiB disk, 1 GiB left after the copy", 10 * gib, gib + size, Restore::Kept::store},
        {"100 GiB disk, 5 % less a byte left", 100 * gib, 5 * gib + size - 1, Restore::Kept::trash},
        {"100 GiB disk, 5 % left", 100 * gib, 5 * gib + size, Restore::Kept::store},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        space = {c.total, c.available};
        const QString file = docs + QStringLiteral("/reserve%1/notes.txt").arg(n++);
        const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
        ASSERT_FALSE(revision.isEmpty());
        ASSERT_TRUE(write(file, current));
        lines.clear();

        const Restore r = recovery.restoreSnapshot(revision, std::nullopt, true);
        ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
        EXPECT_EQ(read(file), "snapshot");
        EXPECT_EQ(int(r.kept), int(c.expected)) << r.keptAt.toStdString();
        EXPECT_EQ(read(r.keptAt), current);
        const QStringList said = lines.filter(QStringLiteral("goes to the Trash"));
        if (c.expected == Restore::Kept::trash) {
            EXPECT_TRUE(r.keptAt.startsWith(Paths::trashDir() + QStringLiteral("/files/"))) << r.keptAt.toStdString();
            EXPECT_EQ(said, QStringList{QStringLiteral("[WorkGuard] the file a restore replaces goes to the Trash, not the "
                                                       "snapshot store: the disk is nearly full")});
            EXPECT_EQ(revisionContents(file), QList<QByteArray>{"snapshot"});  // the store took nothing
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(revisionContents(file), (QList<QByteArray>{current, "snapshot"}));
        }
    }
}

TEST_F(Recovery, VanishedRevisionOrManifestFailsWithTheirTexts)
{
    const QString file = docs + QStringLiteral("/gone.txt");
    const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
    ASSERT_TRUE(QFile::remove(store.bucketURL(file) + QStringLiteral("/manifest.txt")));
    EXPECT_EQ(recovery.restoreSnapshot(revision, std::nullopt, false).message, WorkRecovery::noManifestText);
    ASSERT_TRUE(QFile::remove(revision));
    EXPECT_EQ(recovery.restoreSnapshot(revision, std::nullopt, false).message, WorkRecovery::noMtimeText);
    EXPECT_EQ(read(file), "snapshot");
}

TEST_F(Recovery, FailedCopyPutsTheUsersFileBack)
{
    const QString file = docs + QStringLiteral("/report.txt");
    const QByteArray big(512 * 1024, 'r');
    const QString revision = revisionOf(file, big, clock.now().addDays(-1));
    ASSERT_TRUE(write(file, "the user's current text"));
    const QDateTime currentTime = mtime(file);

    Restore r;
    {
        FileSizeLimit limit(100 * 1024);
        r = recovery.restoreSnapshot(revision, std::nullopt, true);
    }
    ASSERT_EQ(int(r.kind), int(Restore::Kind::failure));
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(read(file), "the user's current text");
    EXPECT_EQ(mtime(file), currentTime);
    EXPECT_EQ(folder(file), QStringList{QStringLiteral("report.txt")});
    EXPECT_EQ(read(revision), big);
}

TEST_F(Recovery, RestoresALargeSparseFileWithoutReadingItIn)
{
    const qint64 size = qint64(2) << 30;
    const QString file = docs + QStringLiteral("/disk.img");
    ASSERT_TRUE(sparse(file, size, "boot sector"));
    ASSERT_TRUE(store.snapshotFile(file, 3, size, 30));
    const QString revision = recovery.listRevisions(store.bucketURL(file)).first().id;
    ASSERT_TRUE(QFile::remove(file));

    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    const Restore r = recovery.restoreSnapshot(revision, std::nullopt, false);
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(64) << 20);  // still sparse on disk
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB: nothing near 2 GiB passed through memory
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(11), "boot sector");
}

// Names as users have them: blanks at either end (kept by the manifest as they are) and names
// so long that the temporary's name has to be shortened to fit.
TEST_F(Recovery, EdgeBlanksAndLongNamesRestoreInPlace)
{
    const QString e = QString::fromUtf8("\xc3\xa9");  // two bytes in UTF-8
    struct Case {
        const char* what;
        QString name;
    };
    const Case cases[] = {
        {"trailing blank", QStringLiteral("notes.txt ")},
        {"leading blank", QStringLiteral(" notes.txt")},
        {"tab and blanks at both ends", QStringLiteral("\tdraft.md  ")},
        {"223 bytes", QString(220, QLatin1Char('a')) + QStringLiteral(".md")},
        {"255 bytes", QString(252, QLatin1Char('b')) + QStringLiteral(".md")},
        {"255 bytes of two-byte letters", e.repeated(126) + QStringLiteral(".md")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = docs + QStringLiteral("/names%1/").arg(n++) + c.name;
        ASSERT_LE(QFile::encodeName(c.name).size(), NAME_MAX);
        const QString revision = revisionOf(file, QByteArray("saved ") + c.what, clock.now().addDays(-1));
        ASSERT_FALSE(revision.isEmpty());
        bool listed = false;
        for (const auto& f : recovery.recoverableFiles()) listed = listed || f.originalPath == file;
        EXPECT_TRUE(listed);
        ASSERT_TRUE(write(file, "current"));

        const Restore r = recovery.restoreSnapshot(revision, std::nullopt, true);
        ASSERT_EQ(int(r.kind), int(Restore::Kind::success)) << r.message.toStdString();
        EXPECT_EQ(r.restoredTo, file);
        EXPECT_EQ(read(file), QByteArray("saved ") + c.what);
        EXPECT_EQ(folder(file), QStringList{c.name});
        EXPECT_EQ(revisionContents(file).first(), "current");
    }
}

// A restore killed at any moment leaves the document whole at its path: the old text or the
// restored one, and the old text never lost.
TEST_F(Recovery, KillDuringRestoreNeverLeavesATornDocument)
{
    const QString file = docs + QStringLiteral("/kill/thesis.odt");
    const qsizetype size = qsizetype(4) << 20;
    const QByteArray saved(size, 's');
    const QByteArray current(size, 'c');
    const QString revision = revisionOf(file, saved, clock.now().addDays(-1));
    ASSERT_FALSE(revision.isEmpty());
    const QString bucket = store.bucketURL(file);
    // Only the revision taken above, so a round starts from the same store.
    const auto resetStore = [&] {
        for (const QString& name : entries(bucket)) {
            const QString path = bucket + QLatin1Char('/') + name;
            if (path != revision && name != WorkSnapshotter::manifestName) QFile::remove(path);
        }
    };

    // One restore's time on this machine, to spread the kills over it and past its end.
    ASSERT_TRUE(write(file, current));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(int(recovery.restoreSnapshot(revision, std::nullopt, true).kind), int(Restore::Kind::success));
    const qint64 restoreUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 500);

    int killedBefore = 0, killedAfter = 0;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        for (const QString& name : folder(file)) ASSERT_TRUE(QFile::remove(QFileInfo(file).absolutePath() + QLatin1Char('/') + name));
        resetStore();
        ASSERT_TRUE(write(file, current));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "g", 1);
            recovery.restoreSnapshot(revision, std::nullopt, true);
            ::_exit(0);
        }
        ::close(ready[1]);
        char go;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(restoreUs * 3 * round / rounds));
        // On a machine busy with other work a restore can outlast every delay: the last round
        // then lets it end, so that the state after a whole restore is checked too.
        if (round < rounds - 1 || killedAfter > 0) ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const QByteArray atPath = read(file);
        ASSERT_TRUE(atPath == current || atPath == saved) << "the path holds " << atPath.size() << " bytes";
        if (atPath == current) {
            ++killedBefore;
        } else {
            ++killedAfter;
            // The old text is kept whole, as a revision.
            EXPECT_TRUE(revisionContents(file).contains(current));
        }
        // Whatever else a kill left beside the file is a whole copy, never a part of one.
        for (const QString& name : folder(file)) {
            const QString path = QFileInfo(file).absolutePath() + QLatin1Char('/') + name;
            if (path != file) {
                EXPECT_EQ(read(path), saved) << name.toStdString();
            }
        }
        // The next start removes it: the folder holds the file alone.
        WorkRecovery(store.snapshotsRoot(), clock).removeStoppedRestores();
        EXPECT_EQ(folder(file), QStringList{QStringLiteral("thesis.odt")});
    }
    EXPECT_EQ(read(revision), saved);
    // The kills landed both before the restore was done and after.
    EXPECT_GT(killedBefore, 0);
    EXPECT_GT(killedAfter, 0);
}

// A folder on the way to a protected file turned into a link (or a file) since the snapshot:
// the restore refuses and writes nothing anywhere, inside the root or where the link leads.
TEST_F(Recovery, RestoreNeverFollowsALinkOutOfTheRoot)
{
    const QString ssh = Paths::home() + QStringLiteral("/.ssh");
    ASSERT_TRUE(write(ssh + QStringLiteral("/authorized_keys"), "the user's keys"));
    struct Case {
        const char* what;
        QString file;      // the protected file
        QString replaced;  // the folder replaced after the snapshot
        bool byLink;       // by a link to ~/.ssh, else by a plain file
    };
    const Case cases[] = {
        {"its folder", docs + QStringLiteral("/sub/authorized_keys"), docs + QStringLiteral("/sub"), true},
        {"a folder higher up", docs + QStringLiteral("/a/sub/authorized_keys"), docs + QStringLiteral("/a"), true},
        {"its folder, by a file", docs + QStringLiteral("/plain/authorized_keys"), docs + QStringLiteral("/plain"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString revision = revisionOf(c.file, "snapshot", clock.now().addDays(-1));
        ASSERT_FALSE(revision.isEmpty());
        ASSERT_TRUE(QDir(c.replaced).removeRecursively());
        if (c.byLink) {
            ASSERT_EQ(::symlink(QFile::encodeName(ssh).constData(), QFile::encodeName(c.replaced).constData()), 0);
        } else {
            ASSERT_TRUE(write(c.replaced, "a file now"));
        }
        for (const bool force : {false, true}) {
            const Restore r = recovery.restoreSnapshot(revision, std::nullopt, force);
            ASSERT_EQ(int(r.kind), int(Restore::Kind::failure));
            EXPECT_EQ(r.message, WorkRecovery::throughLinkText);
        }
        EXPECT_EQ(entries(ssh), QStringList{QStringLiteral("authorized_keys")});
        EXPECT_EQ(read(ssh + QStringLiteral("/authorized_keys")), "the user's keys");
        if (!c.byLink) {
            EXPECT_EQ(read(c.replaced), "a file now");
        }
        ASSERT_TRUE(QFile::remove(c.replaced));
    }
    // A file outside the watched folders is not restored either.
    WorkRecovery elsewhere(store.snapshotsRoot(), clock);
    elsewhere.setRoots({Paths::home() + QStringLiteral("/Desktop")});
    const QString file = docs + QStringLiteral("/outside.txt");
    const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
    ASSERT_TRUE(write(file, "current"));
    EXPECT_EQ(elsewhere.restoreSnapshot(revision, std::nullopt, true).message, WorkRecovery::outsideRootsText);
    EXPECT_EQ(read(file), "current");
}

// A restore stopped after its copy took a temporary name and before the rename: the next start
// removes that copy by the name its journal holds, and nothing else. The journals' folder may be
// a link to a folder of the user's own, which is then read like the folder itself.
struct StoppedRestore : Recovery {
    void stopARestoreAndStartAgain();
};

TEST_F(StoppedRestore, NextStartRemovesWhatAStoppedRestoreLeft) { stopARestoreAndStartAgain(); }

TEST_F(StoppedRestore, NextStartReadsTheJournalsThroughALinkToAFolderOfTheUsersOwn)
{
    const QString own = Paths::home() + QStringLiteral("/dotfiles/restore-journal");
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(WorkRecovery::defaultJournalDir()).absolutePath()));
    ASSERT_EQ(::symlink(QFile::encodeName(own).constData(), QFile::encodeName(WorkRecovery::defaultJournalDir()).constData()), 0);
    stopARestoreAndStartAgain();
    EXPECT_TRUE(QFileInfo(WorkRecovery::defaultJournalDir()).isSymLink());
    EXPECT_TRUE(lines.filter(QStringLiteral("Not using the folder")).isEmpty()) << lines.join('\n').toStdString();
}

void StoppedRestore::stopARestoreAndStartAgain()
{
    const QString file = docs + QStringLiteral("/stopped/thesis.odt");
    const QString revision = revisionOf(file, "snapshot", clock.now().addDays(-1));
    ASSERT_TRUE(write(file, "current"));
    // Names of the same shape, not written by a restore: the user's own.
    const QString folderPath = QFileInfo(file).absolutePath();
    ASSERT_TRUE(write(folderPath + QStringLiteral("/.thesis.odt.workguard-restore-abcdefgh"), "the user's"));

#if defined(__x86_64__)
    // The restore runs in a child traced by this process, killed at the entry of its first
    // rename: the copy is whole and has its temporary name, the rename never happens.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        recovery.restoreSnapshot(revision, std::nullopt, true);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
    bool entering = true, killed = false;
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    while (::waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        int deliver = 0;
        if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (entering) {
                struct user_regs_struct regs {};
                ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
                const auto call = long(regs.orig_rax);
                if (!killed && (call == SYS_rename || call == SYS_renameat || call == SYS_renameat2)) {
                    ::kill(child, SIGKILL);
                    killed = true;
                }
            }
            entering = !entering;
        } else if (WIFSTOPPED(status)) {
            deliver = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(deliver)));
    }
    ASSERT_TRUE(killed);
    QString temporary;
    for (const QString& name : folder(file)) {
        if (name != QStringLiteral("thesis.odt") && name != QStringLiteral(".thesis.odt.workguard-restore-abcdefgh"))
            temporary = folderPath + QLatin1Char('/') + name;
    }
    ASSERT_FALSE(temporary.isEmpty()) << folder(file).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(read(temporary), "snapshot");
    EXPECT_EQ(read(file), "current");
    const bool stoppedBefore = true;
    const QByteArray atPath = "current";
#else
    GTEST_SKIP() << "stops the restore at its rename by tracing its system calls, written for x86-64";
    const bool stoppedBefore = false;
    const QByteArray atPath;
#endif

    // The next start: the journal's temporary goes, the user's look-alike stays.
    WorkRecovery next(store.snapshotsRoot(), clock);
    EXPECT_EQ(next.removeStoppedRestores(), stoppedBefore ? 1 : 0);
    EXPECT_EQ(folder(file), (QStringList{QStringLiteral(".thesis.odt.workguard-restore-abcdefgh"),
                                         QStringLiteral("thesis.odt")}));
    EXPECT_EQ(read(file), atPath);
    EXPECT_TRUE(entries(WorkRecovery::defaultJournalDir()).isEmpty());
    EXPECT_EQ(next.removeStoppedRestores(), 0);
}

}  // namespace
