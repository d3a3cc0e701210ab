// Work Guard against the ways programs really save, bulk writers and roots as users have them,
// through the real file-event stream and store on a private home. The guard's clock and timers
// are manual where the 30 s rule matters; the files are written for real.
#include "core/Log.h"
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace guard_files;
using namespace std::chrono_literals;

namespace {

QString home() { return Paths::home(); }
QString documents() { return home() + QStringLiteral("/Documents"); }

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

struct Saves : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};
    std::mutex linesMutex;
    QStringList lines;
    std::unique_ptr<WorkGuard> guard;
    std::optional<WorkSnapshotter::Space> space;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Desktop")));
        Log::setSink([this](const QString& l) {
            std::lock_guard lock(linesMutex);
            lines << l;
        });
    }
    void TearDown() override
    {
        if (guard) guard->stop();
        guard.reset();
        Log::setSink({});
    }
    void make(QStringList roots = WorkGuard::defaultRoots())
    {
        guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
            .clock = clock,
            .scheduler = scheduler,
            .watchedRoots = roots,
            .streamer = {.latency = 0.2, .settle = 0.5},
            .space = [this] { return space; },
        });
    }
    void start(QStringList roots = WorkGuard::defaultRoots())
    {
        make(roots);
        guard->start();
        drain();
        std::this_thread::sleep_for(300ms);  // the watches are in place
    }
    void drain()
    {
        for (int i = 0; i < 3; ++i) {
            guard->queue().sync([] {});
            QCoreApplication::processEvents();
        }
    }
    // Waits out the settle time and the gathering window, then what the guard queued.
    void settle()
    {
        std::this_thread::sleep_for(1000ms);
        drain();
    }
    // Time passing for the guard: real time enough for the events to settle, then the clock.
    void pause(std::chrono::milliseconds span)
    {
        if (span < 500ms) {
            std::this_thread::sleep_for(span);
            clock.advance(span);
            return;
        }
        settle();
        scheduler.advance(span);
        drain();
    }
    QStringList linesWith(const QString& part)
    {
        std::lock_guard lock(linesMutex);
        return lines.filter(part);
    }
    QList<WorkGuard::SnapshotRevision> revisionsOf(const QString& file)
    {
        return guard->listRevisions(guard->snapshotter().bucketURL(file));
    }
    int trashed() const { return entries(Paths::trashDir() + QStringLiteral("/files")).size(); }
};

// However the save was made, once it has settled and the 30 s rule has had its turn the
// newest revision holds exactly what was saved, no state in between was taken, and no bucket
// belongs to a temporary file.
TEST_F(Saves, TheNewestRevisionIsTheFileAsSaved)
{
    struct Pattern {
        const char* name;
        const char* file;
        std::function<void(Saves&, const QString&)> save;
    };
    const auto dirOf = [](const QString& f) { return QFileInfo(f).absolutePath(); };
    const Pattern patterns[] = {
        {"two saves 10 s apart", "letter.md",
         [](Saves& t, const QString& f) {
             ASSERT_TRUE(write(f, "Dear Sir, teh report"));
             t.pause(10s);
             ASSERT_TRUE(write(f, "Dear Sir, the report"));
         }},
        {"truncate, then write 0.2 s later", "table.csv",
         [](Saves& t, const QString& f) {
             ASSERT_TRUE(write(f, ""));
             t.pause(200ms);
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
             out.write("a,b\n1,2\n");
         }},
        {"a header, then the rest appended 3 s later", "log.txt",
         [](Saves& t, const QString& f) {
             ASSERT_TRUE(write(f, "# Minutes\n"));
             t.pause(3s);
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
             out.write("Present: all\n");
         }},
        {"sed -i", "config.yaml",
         [dirOf](Saves&, const QString& f) {
             const QString temp = dirOf(f) + QStringLiteral("/sedK3x9Qa");
             ASSERT_TRUE(write(temp, "level: 3\n"));
             ASSERT_TRUE(renameOver(temp, f));
         }},
        {"NAME.XXXXXX written slowly, then renamed over", "thesis.tex",
         [dirOf](Saves& t, const QString& f) {
             const QString temp = f + QStringLiteral(".q7XbZ2");
             ASSERT_TRUE(write(temp, "\\chapter{Two}"));
             t.pause(1s);  // long enough for the temporary to be reported on its own
             ASSERT_TRUE(renameOver(temp, f));
         }},
        {"vim's rename dance", "main.py",
         [dirOf](Saves&, const QString& f) {
             ASSERT_TRUE(write(dirOf(f) + QStringLiteral("/4913"), ""));
             ASSERT_TRUE(QFile::remove(dirOf(f) + QStringLiteral("/4913")));
             ASSERT_TRUE(renameOver(f, f + QLatin1Char('~')));
             ASSERT_TRUE(write(f, "print('saved by vim')\n"));
             ASSERT_TRUE(QFile::remove(f + QLatin1Char('~')));
         }},
        {"a hidden temporary renamed over", "plan.odt",
         [dirOf](Saves&, const QString& f) {
             const QString temp = dirOf(f) + QStringLiteral("/.plan.odt.Wr1tes");
             ASSERT_TRUE(write(temp, "plan, final"));
             ASSERT_TRUE(renameOver(temp, f));
         }},
    };
    QSet<QString> targets;
    for (const Pattern& p : patterns) {
        const QString f = documents() + QStringLiteral("/work/") + QString::fromUtf8(p.file);
        ASSERT_TRUE(write(f, "the version before"));
        ASSERT_TRUE(setMtime(f, clock.now().addDays(-1)));
        targets << f;
    }
    start();
    for (const QString& f : targets) ASSERT_EQ(revisionsOf(f).size(), 1) << "the startup sweep took " << f.toStdString();

    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        const QString f = documents() + QStringLiteral("/work/") + QString::fromUtf8(p.file);
        p.save(*this, f);
        settle();
        scheduler.advance(31s);
        drain();
        const auto revisions = revisionsOf(f);
        ASSERT_FALSE(revisions.isEmpty());
        EXPECT_EQ(read(revisions.first().id), read(f));
        for (const auto& r : revisions) EXPECT_NE(QFileInfo(r.id).size(), 0) << "a state in the middle of the save was taken";
        EXPECT_EQ(guard->deferredCount(), 0);
    }
    for (const auto& bucket : guard->recoverableFiles())
        EXPECT_TRUE(targets.contains(bucket.originalPath)) << bucket.originalPath.toStdString();
}

// The clock set back a day after the first revision (a dual-boot clock put right, NTP), and
// later forward: every save is kept within the usual 30 s hold, counted on the time that
// passes; a sweep takes what changed as well; and the store keeps the revisions taken last.
TEST_F(Saves, SavesAreKeptWithinTheHoldWhenTheClockIsSet)
{
    ASSERT_TRUE(QDir().mkpath(documents()));
    const QString plan = documents() + QStringLiteral("/plan.md");
    ASSERT_TRUE(write(plan, "v1"));
    ASSERT_TRUE(setMtime(plan, clock.now().addDays(-1)));
    start();
    ASSERT_EQ(revisionsOf(plan).size(), 1) << "the startup sweep took no revision";
    const auto newest = [&] {
        const auto revisions = revisionsOf(plan);
        return revisions.isEmpty() ? QByteArray() : read(revisions.first().id);
    };

    clock.set(clock.now().addDays(-1));
    pause(40s);
    ASSERT_TRUE(write(plan, "v2 after the clock went back"));
    for (int i = 0; i < 60 && revisionsOf(plan).size() < 2; ++i) settle();
    ASSERT_EQ(revisionsOf(plan).size(), 2) << "a save 40 s after the last capture waits for the clock";
    EXPECT_EQ(newest(), "v2 after the clock went back");

    // Forward by two days, 7 s later: the save waits for the rest of the hold, no more, no less.
    clock.set(clock.now().addDays(2));
    pause(7s);
    ASSERT_TRUE(write(plan, "v3 within the hold"));
    for (int i = 0; i < 60 && guard->deferredCount() == 0; ++i) settle();
    ASSERT_EQ(guard->deferredCount(), 1) << "the save within the hold was not held";
    EXPECT_EQ(revisionsOf(plan).size(), 2);
    scheduler.advance(22s);
    drain();
    EXPECT_EQ(newest(), "v2 after the clock went back") << "taken before the hold was over";
    scheduler.advance(1s);
    drain();
    EXPECT_EQ(newest(), "v3 within the hold");

    // Back by a day again, 47 s later: a save, and a sweep at once.
    clock.set(clock.now().addDays(-1));
    pause(47s);
    ASSERT_TRUE(write(plan, "v4 with a sweep"));
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    settle();
    EXPECT_EQ(newest(), "v4 with a sweep");

    // Three kept: the three taken last, whatever the clock said when each was taken.
    QList<QByteArray> kept;
    for (const auto& r : revisionsOf(plan)) kept << read(r.id);
    EXPECT_EQ(kept, (QList<QByteArray>{"v4 with a sweep", "v3 within the hold", "v2 after the clock went back"}));
    EXPECT_EQ(guard->deferredCount(), 0);
}

// A burst of writing ends when the folders go quiet for a minute of time passing: a clock set
// back meanwhile does not make every later save part of it, with no room left for one.
TEST_F(Saves, ABurstEndsWhenQuietEvenIfTheClockWentBack)
{
    ASSERT_TRUE(QDir().mkpath(documents()));
    make();
    QSet<QString> checkout;
    for (int i = 0; i < 80; ++i) {
        const QString f = documents() + QStringLiteral("/checkout/f%1.c").arg(i);
        ASSERT_TRUE(write(f, "int x;\n"));
        checkout << f;
    }
    guard->handleFSEventsBatch(checkout);
    drain();
    ASSERT_EQ(guard->totalSnapshots(), WorkGuard::topN) << "the bulk write was not bounded";

    clock.set(clock.now().addDays(-1));
    scheduler.advance(120s);
    const QString letter = documents() + QStringLiteral("/letter.md");
    ASSERT_TRUE(write(letter, "Dear Ann,"));
    guard->handleFSEventsBatch({letter});
    drain();
    ASSERT_EQ(revisionsOf(letter).size(), 1) << "a save after the burst went quiet was taken as part of it";
    EXPECT_EQ(read(revisionsOf(letter).first().id), "Dear Ann,");
}

// A file made under a temporary name and renamed over the document leaves no bucket once the
// hold has passed, even when the clock was set back and the file seems made a day from now.
TEST_F(Saves, ATemporarysBucketGoesAfterTheHoldWhenTheClockWentBack)
{
    const QString essay = documents() + QStringLiteral("/essay.md");
    ASSERT_TRUE(write(essay, "first draft"));
    make();
    clock.set(clock.now().addDays(-1));
    const QString temporary = documents() + QStringLiteral("/tmpk2j3h4g5");
    ASSERT_TRUE(write(temporary, "second draft"));
    guard->handleFSEventsBatch({temporary});
    drain();
    ASSERT_EQ(revisionsOf(temporary).size(), 1);
    ASSERT_TRUE(renameOver(temporary, essay));
    scheduler.advance(std::chrono::milliseconds(qint64(WorkGuard::temporaryHold * 1000) + 1000));
    drain();
    EXPECT_FALSE(QFileInfo::exists(guard->snapshotter().bucketURL(temporary))) << "the temporary's bucket waits for the clock";
}

// A checkout and a folder moved in snapshot a bounded few, and the store sheds bulk copies
// before the revisions of documents saved by hand; nothing reaches the user's Trash.
TEST_F(Saves, BulkWritesDoNotEvictHandEditedWork)
{
    ASSERT_TRUE(QDir().mkpath(documents() + QStringLiteral("/checkout")));
    ASSERT_TRUE(QDir().mkpath(documents() + QStringLiteral("/notes")));
    for (int i = 0; i < 470; ++i) {
        const QString f = documents() + QStringLiteral("/archive/a%1.txt").arg(i);
        ASSERT_TRUE(write(f, "archived " + QByteArray::number(i)));
        ASSERT_TRUE(setMtime(f, clock.now().addDays(-20)));
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(write(home() + QStringLiteral("/outside/photos/p%1.jpg").arg(i), QByteArray(2048, char(i))));
    }
    start();

    // Five documents saved by hand: the store's oldest buckets.
    QStringList handEdited;
    for (int i = 0; i < 5; ++i) {
        handEdited << documents() + QStringLiteral("/notes/chapter%1.md").arg(i);
        ASSERT_TRUE(write(handEdited.last(), "chapter " + QByteArray::number(i) + " as I wrote it"));
    }
    settle();
    for (const QString& f : handEdited) ASSERT_EQ(revisionsOf(f).size(), 1) << f.toStdString();
    // The archive, already protected by earlier sweeps (a bulk write of its own).
    guard->queue().sync([&] {
        for (int i = 0; i < 470; ++i)
            guard->snapshotter().snapshotFile(documents() + QStringLiteral("/archive/a%1.txt").arg(i), 3, 1 << 20, 30, false);
    });

    // A checkout writes 2,000 files; then a folder of 300 photos is moved in.
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(write(documents() + QStringLiteral("/checkout/src%1.c").arg(i), "int f" + QByteArray::number(i) + ";\n"));
    ASSERT_TRUE(QFile::rename(home() + QStringLiteral("/outside/photos"), documents() + QStringLiteral("/photos")));
    settle();
    settle();
    int checkoutBuckets = 0, photoBuckets = 0;
    for (const auto& b : guard->recoverableFiles()) {
        checkoutBuckets += b.originalPath.contains(QStringLiteral("/checkout/"));
        photoBuckets += b.originalPath.contains(QStringLiteral("/photos/"));
    }
    EXPECT_LE(checkoutBuckets, 200) << "a bulk batch snapshots its best 50 only";
    EXPECT_EQ(photoBuckets, 0) << "the files a folder brings are not reported";

    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    const auto buckets = guard->recoverableFiles();
    EXPECT_LE(buckets.size(), WorkGuard::maxSnapshotBuckets);
    for (const QString& f : handEdited) {
        const auto revisions = revisionsOf(f);
        ASSERT_EQ(revisions.size(), 1) << f.toStdString();
        EXPECT_EQ(read(revisions.first().id), read(f));
    }
    EXPECT_EQ(trashed(), 0);
}

// A Desktop or Documents that is a link is followed once, to its folder; a root replaced or
// moved while running is found again; below a root no link is followed.
TEST_F(Saves, RootsAsUsersHaveThem)
{
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/data/docs")));
    ASSERT_TRUE(write(home() + QStringLiteral("/outside/secret.md"), "not ours to copy"));
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/data/docs"), documents()));
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/outside"), home() + QStringLiteral("/data/docs/shortcut")));
    start();
    const auto waitFor = [&](const QString& f) {
        for (int i = 0; i < 40 && revisionsOf(f).isEmpty(); ++i) {
            std::this_thread::sleep_for(100ms);
            drain();
        }
        return revisionsOf(f).size();
    };

    const QString first = home() + QStringLiteral("/data/docs/first.md");
    ASSERT_TRUE(write(documents() + QStringLiteral("/first.md"), "written through the link"));
    EXPECT_EQ(waitFor(first), 1);
    ASSERT_TRUE(write(home() + QStringLiteral("/outside/secret.md"), "changed, still not ours"));

    // Documents now leads elsewhere (ln -sfn).
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/data/other")));
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/data/other"), home() + QStringLiteral("/Documents.new")));
    ASSERT_TRUE(renameOver(home() + QStringLiteral("/Documents.new"), documents()));
    std::this_thread::sleep_for(300ms);
    const QString second = home() + QStringLiteral("/data/other/second.md");
    ASSERT_TRUE(write(second, "in the new folder"));
    EXPECT_EQ(waitFor(second), 1);

    // The folder moved away, and a real Documents folder made in the link's place.
    ASSERT_TRUE(renameOver(home() + QStringLiteral("/data/other"), home() + QStringLiteral("/data/moved")));
    ASSERT_TRUE(QFile::remove(documents()));
    ASSERT_TRUE(QDir().mkpath(documents()));
    std::this_thread::sleep_for(300ms);
    const QString third = documents() + QStringLiteral("/third.md");
    ASSERT_TRUE(write(third, "in a real folder"));
    EXPECT_EQ(waitFor(third), 1);

    // Neither the stream nor a sweep went through the link below the root.
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    for (const auto& b : guard->recoverableFiles()) EXPECT_FALSE(b.originalPath.contains(QStringLiteral("secret")));
    for (const auto& r : guard->lastRanked()) EXPECT_FALSE(r.id.path().contains(QStringLiteral("secret")));
    EXPECT_FALSE(linesWith(QStringLiteral("now leads to")).isEmpty());
}

// A home below a folder named like a build folder is watched and swept like any other; the
// build folders below the watched folders are still left out.
TEST_F(Saves, AHomeBelowABuildFolderIsProtected)
{
    const QString other = home() + QStringLiteral("/srv/build/ann");
    const QStringList roots{other + QStringLiteral("/Desktop"), other + QStringLiteral("/Documents")};
    const QString swept = roots[1] + QStringLiteral("/before.md");
    ASSERT_TRUE(write(swept, "there before the start"));
    ASSERT_TRUE(QDir().mkpath(roots[0]));
    ASSERT_TRUE(QDir().mkpath(roots[1] + QStringLiteral("/build")));
    start(roots);
    EXPECT_EQ(revisionsOf(swept).size(), 1) << "the startup sweep left the file out";

    const QString saved = roots[0] + QStringLiteral("/saved.md");
    const QString built = roots[1] + QStringLiteral("/build/out.md");
    ASSERT_TRUE(write(saved, "saved while watched"));
    ASSERT_TRUE(write(built, "a build's output"));
    for (int i = 0; i < 60 && revisionsOf(saved).isEmpty(); ++i) settle();
    ASSERT_EQ(revisionsOf(saved).size(), 1) << "the save below build/ never became a revision";
    EXPECT_EQ(read(revisionsOf(saved).first().id), "saved while watched");
    EXPECT_TRUE(revisionsOf(built).isEmpty());
}

// On a nearly full disk nothing is copied; the console says so once and the status says so
// until there is room again.
TEST_F(Saves, ANearlyFullDiskIsLeftToTheUser)
{
    const qint64 gib = qint64(1) << 30;
    space = WorkSnapshotter::Space{uint64_t(8 * gib), uint64_t(gib + 1024)};
    ASSERT_TRUE(QDir().mkpath(documents()));
    make();
    const QString report = documents() + QStringLiteral("/report.md");
    ASSERT_TRUE(write(report, QByteArray(4096, 'r')));
    guard->handleFSEventsBatch({report});
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    EXPECT_TRUE(revisionsOf(report).isEmpty());
    // The store's folder, and how much to free: the 4 KiB file and the floor of 1 GiB that must
    // stay free, less what is free.
    EXPECT_EQ(guard->storeNotice(), QStringLiteral("Snapshots paused: the disk is nearly full (") + guard->snapshotsRoot() +
                                        QStringLiteral("). Free at least 3.1 KB on that disk (empty the Trash, remove large "
                                                       "files); snapshots resume by themselves."));
    EXPECT_EQ(linesWith(QStringLiteral("snapshots paused")).size(), 1);

    space->available = uint64_t(3 * gib);
    guard->handleFSEventsBatch({report});
    drain();
    EXPECT_EQ(revisionsOf(report).size(), 1);
    EXPECT_FALSE(guard->storeNotice());
}

// A disk of 512 MiB cannot keep the 1 GiB that must stay free on it: the notice says the disk is
// too small, in the unit the Storage setting names, and asks for nothing it could not give.
TEST_F(Saves, ADiskSmallerThanWhatMustStayFreeIsSaidTooSmall)
{
    space = WorkSnapshotter::Space{uint64_t(512) << 20, uint64_t(400) << 20};
    ASSERT_TRUE(QDir().mkpath(documents()));
    make();
    guard->snapshotter().setStorageUnitBinary(true);
    const QString report = documents() + QStringLiteral("/report.md");
    ASSERT_TRUE(write(report, QByteArray(4096, 'r')));
    guard->handleFSEventsBatch({report});
    drain();
    EXPECT_TRUE(revisionsOf(report).isEmpty());
    EXPECT_EQ(guard->storeNotice(), QStringLiteral("Snapshots paused: the disk is nearly full (") + guard->snapshotsRoot() +
                                        QStringLiteral("). That disk (512 MiB) is too small to keep snapshots on; keep "
                                                       "your work on a larger disk."));
}

// A restore while the guard watches: the folder holds the file alone afterwards, the content it
// replaced is one revision more, and nothing the restore wrote becomes a bucket of its own,
// through the file events or a sweep.
TEST_F(Saves, NothingARestoreWritesIsKeptAsWork)
{
    ASSERT_TRUE(QDir().mkpath(documents()));
    start();
    const QString file = documents() + QStringLiteral("/thesis.md");
    ASSERT_TRUE(write(file, "chapter one"));
    for (int i = 0; i < 40 && revisionsOf(file).isEmpty(); ++i) settle();
    ASSERT_EQ(revisionsOf(file).size(), 1);
    const QString revision = revisionsOf(file).first().id;
    pause(31s);
    ASSERT_TRUE(write(file, "chapter one, rewritten badly"));
    ASSERT_TRUE(setMtime(file, clock.now().addSecs(-1)));

    const auto restored = guard->restoreSnapshot(revision, std::nullopt, true);
    ASSERT_EQ(int(restored.kind), int(WorkRecovery::RestoreResult::Kind::success)) << restored.message.toStdString();
    settle();
    pause(31s);
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();

    EXPECT_EQ(read(file), "chapter one");
    EXPECT_EQ(entries(documents()), QStringList{QStringLiteral("thesis.md")});
    QStringList kept;
    for (const auto& r : revisionsOf(file)) kept << QString::fromUtf8(read(r.id));
    EXPECT_TRUE(kept.contains(QStringLiteral("chapter one, rewritten badly"))) << kept.join('|').toStdString();
    const auto files = guard->recoverableFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().originalPath, file);
}

}  // namespace
