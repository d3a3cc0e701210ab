#include "core/FileName.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <mutex>
#include <thread>

using namespace guard_files;
using namespace std::chrono_literals;

namespace {

QString desktop() { return Paths::home() + QStringLiteral("/Desktop"); }
QString documents() { return Paths::home() + QStringLiteral("/Documents"); }

// A value published the way the other guards publish theirs: a getter and a change signal
// (the object's name change stands in for the signal).
template <typename T>
struct FakeSource {
    QObject object;
    T value{};
    int n = 0;
    void publish(T v)
    {
        value = v;
        object.setObjectName(QString::number(++n));
    }
    WorkGuard::Published<T> published()
    {
        return {[this] { return value; },
                [this](QObject* receiver, std::function<void()> changed) {
                    return QObject::connect(&object, &QObject::objectNameChanged, receiver, [changed] { changed(); });
                }};
    }
};

struct Guard : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};
    std::mutex linesMutex;
    QStringList lines;
    std::unique_ptr<WorkGuard> guard;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(desktop()));
        ASSERT_TRUE(QDir().mkpath(documents()));
        Log::setSink([this](const QString& l) {
            std::lock_guard lock(linesMutex);
            lines << l;
        });
    }
    void TearDown() override
    {
        guard.reset();
        Log::setSink({});
    }
    // Revisions are named by the time they are taken, so where files are saved for real the
    // guard reads the real clock.
    SystemClock realClock;
    void make(WorkEventStreamer::Options streamer = {}, bool realTime = false)
    {
        guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
            .clock = realTime ? static_cast<const Clock&>(realClock) : clock, .scheduler = scheduler, .streamer = streamer,
            .space = roomyDisk()});
    }
    // Runs what the queue holds and what it posted back to the main thread.
    void drain()
    {
        guard->queue().sync([] {});
        QCoreApplication::processEvents();
    }
    QStringList linesWith(const QString& part)
    {
        std::lock_guard lock(linesMutex);
        return lines.filter(part);
    }
    QStringList sweepReasons()
    {
        QStringList out;
        for (const QString& l : linesWith(QStringLiteral("sweep done")))
            out << l.section(QStringLiteral("reason="), 1).section(QStringLiteral(" created="), 0, 0);
        return out;
    }
    QString file(const QString& root, const QString& relative, const QDateTime& modified, qint64 size = 10)
    {
        const QString path = root + QLatin1Char('/') + relative;
        EXPECT_TRUE(write(path, QByteArray(size, 'x')));
        EXPECT_TRUE(setMtime(path, modified));
        return path;
    }
};

TEST(WorkGuardScore, FollowsRecencySizeAndKind)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        double ageHours;
        qint64 size;
        double expected;
    };
    const Case cases[] = {
        {"a.swift", 0, 1000, 0.1 * std::log10(1001.0) / 9 + 0.65 + 0.30},  // about 0.9833
        {"noext", 0, 0, 0.65},
        {"future.md", -5, 0, 0.65 + 0.25},
        {"Design.PSD", 0, 0, 0.95},
        {"table.csv", 360, 0, 0.65 * 0.5 + 0.15},
        {"huge.bin", 0, qint64(1) << 40, 0.1 + 0.65},
        {"old.txt", 29 * 24, 0, 0.65 * (1 - 29.0 * 24 / 720) + 0.25},
        {"ancient.txt", 40 * 24, 0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(WorkGuard::rankScore(QStringLiteral("/d/") + c.name, now.addSecs(qint64(-c.ageHours * 3600)), c.size, now),
                    c.expected, 1e-9);
    }
    EXPECT_NEAR(WorkGuard::rankScore("/d/a.swift", now, 1000, now), 0.9833, 1e-4);
}

TEST(WorkGuardCandidates, BatchNameFilter)
{
    const struct {
        const char* path;
        bool candidate;
    } cases[] = {
        {"/h/Documents/report.md", true},
        {"/h/Documents/dist-notes/a.md", true},
        {"/h/Documents/Build/a.md", true},
        {"/h/Documents/.hidden.md", false},
        {"/h/Documents/a.md~", false},
        {"/h/Documents/.a.md.swp", false},
        {"/h/Documents/a.swo", false},
        {"/h/Documents/Cargo.lock", false},
        {"/h/Documents/x.tmp", false},
        {"/h/Documents/Icon\r", false},
        {"/h/Documents/#draft.md#", false},
        {"/h/Documents/4913", false},
        {"/h/Documents/dist/a.md", false},
        {"/h/Documents/app/node_modules/x/a.js", false},
        {"/h/Documents/.config/a.md", false},
        {"/h/Documents/proj/bin/a.md", false},
        {"/h/Documents/proj/Release/a.md", false},
        // Only the folders below the watched one count: homes below folders named like
        // build folders, hidden ones or the root's own name are the user's.
        {"/srv/build/ann/Documents/report.md", true},
        {"/home/.users/ann/Documents/report.md", true},
        {"/home/ann/bin/Documents/report.md", true},
        {"/srv/build/ann/Documents/build/out.md", false},
    };
    const QStringList roots = {QStringLiteral("/h/Documents"), QStringLiteral("/srv/build/ann/Documents"),
                               QStringLiteral("/home/.users/ann/Documents"), QStringLiteral("/home/ann/bin/Documents/")};
    for (const auto& c : cases) EXPECT_EQ(WorkGuard::isSnapshotCandidate(QString::fromUtf8(c.path), roots), c.candidate) << c.path;
    // A path below none of the roots is judged whole.
    EXPECT_FALSE(WorkGuard::isSnapshotCandidate(QStringLiteral("/srv/build/other/a.md"), roots));
}

TEST_F(Guard, WatchesTheDesktopsOwnFolderNames)
{
    EXPECT_EQ(WorkGuard::defaultRoots(), (QStringList{desktop(), documents()}));
    ASSERT_TRUE(write(Paths::configHome() + QStringLiteral("/user-dirs.dirs"),
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n"));
    // A folder switched off (the home folder itself) keeps the usual name.
    EXPECT_EQ(WorkGuard::defaultRoots(), (QStringList{Paths::home() + QStringLiteral("/Schreibtisch"), documents()}));
}

TEST_F(Guard, RankingWalksBothRootsAndSkipsWhatItShould)
{
    make();
    const QDateTime now = clock.now();
    file(desktop(), "recent.md", now.addSecs(-60));
    file(documents(), "month-old.txt", now.addDays(-31));
    file(documents(), "older.txt", now.addDays(-29));
    file(documents(), "node_modules/lib.js", now);
    file(documents(), "Build/out.o", now);
    file(documents(), "DerivedData/x.swift", now);
    file(documents(), "dist/bundle.js", now);
    file(documents(), ".hidden/secret.md", now);
    file(documents(), ".dotfile.md", now);
    file(documents(), "1/2/3/4/5/6/deep7.md", now);
    file(documents(), "1/2/3/4/5/6/7/deep8.md", now);
    ASSERT_TRUE(QFile::link(documents() + "/older.txt", documents() + "/link.txt"));

    QStringList names;
    for (const auto& f : guard->rankRoots()) names << QFileInfo(f.id.toLocalFile()).fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"bundle.js", "deep7.md", "older.txt", "recent.md"}));
    for (const auto& f : guard->rankRoots()) {
        if (f.id.fileName() == QStringLiteral("older.txt")) {
            EXPECT_NEAR(f.score, 0.65 * (1.0 / 30) + 0.25 + 0.1 * std::log10(11.0) / 9, 1e-3);
        }
    }
}

TEST_F(Guard, SweepOffersTheFiftyBestAndPublishes)
{
    make();
    const QDateTime now = clock.now();
    for (int i = 0; i < 60; ++i) file(documents(), QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), now.addSecs(-3600 * i));
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();

    ASSERT_EQ(guard->lastRanked().size(), 50);
    EXPECT_EQ(guard->lastRanked().first().id.fileName(), QStringLiteral("f00.txt"));
    EXPECT_EQ(guard->lastRanked().last().id.fileName(), QStringLiteral("f49.txt"));
    for (int i = 1; i < 50; ++i) EXPECT_GE(guard->lastRanked()[i - 1].score, guard->lastRanked()[i].score);
    EXPECT_EQ(guard->totalSnapshots(), 50);
    EXPECT_EQ(guard->lastTrigger(), QStringLiteral("startup"));
    EXPECT_EQ(guard->lastSweepAt(), clock.now());
    EXPECT_EQ(linesWith("sweep done"), QStringList{"[WorkGuard] sweep done reason=startup created=50 total=50 topN=50"});

    // Nothing changed: the next sweep writes nothing.
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    EXPECT_EQ(linesWith("sweep done").last(), QStringLiteral("[WorkGuard] sweep done reason=periodic created=0 total=50 topN=50"));
}

TEST_F(Guard, StartStopAndTheTriggers)
{
    make({.latency = 0.2});
    FakeSource<std::optional<QDateTime>> snooze;
    FakeSource<std::optional<QDateTime>> shield;
    FakeSource<bool> workload;
    snooze.value = clock.now().addSecs(-5);  // Snooze Guard fired before Work Guard started
    guard->setTriggerSources({snooze.published(), shield.published(), workload.published()});

    guard->start();
    guard->start();
    drain();
    EXPECT_TRUE(guard->isRunning());
    EXPECT_EQ(linesWith("starting").size(), 1);
    EXPECT_EQ(linesWith("starting").first(), QStringLiteral("[WorkGuard] starting \u2014 watching 2 roots"));
    EXPECT_EQ(sweepReasons(), (QStringList{"Snooze Guard fired", "startup"}));
    EXPECT_EQ(guard->lastTrigger(), QStringLiteral("startup"));

    snooze.publish(snooze.value);  // the same time again: nothing
    shield.publish(std::nullopt);  // absent: nothing
    workload.publish(false);
    drain();
    EXPECT_EQ(sweepReasons().size(), 2);

    snooze.publish(clock.now());
    shield.publish(clock.now());
    workload.publish(true);
    workload.publish(true);
    scheduler.advance(900s);
    drain();
    EXPECT_EQ(sweepReasons().mid(2),
              (QStringList{"Snooze Guard fired", "AI Shield suspicious", "AI Workload active", "AI Workload active", "periodic"}));

    // Stopped, then started again: a sweep at once with the reason startup.
    guard->stop();
    EXPECT_FALSE(guard->isRunning());
    snooze.publish(clock.now().addSecs(1));
    scheduler.advance(900s);
    drain();
    EXPECT_EQ(sweepReasons().size(), 7);
    guard->start();
    drain();
    EXPECT_EQ(sweepReasons().last(), QStringLiteral("startup"));
    EXPECT_EQ(linesWith("starting").size(), 2);
}

TEST_F(Guard, BatchesSnapshotCandidatesOnly)
{
    make();
    const QDateTime now = clock.now();
    const QString swp = file(documents(), ".notes.md.swp", now);
    const QString backup = file(documents(), "notes.md~", now);
    const QString hidden = file(documents(), ".secret", now);
    guard->handleFSEventsBatch({swp, backup, hidden, documents() + QStringLiteral("/vanished.md"), documents()});
    drain();
    EXPECT_FALSE(guard->lastTrigger());
    EXPECT_TRUE(linesWith("inotify batch").isEmpty());

    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    const QList<WorkGuard::RankedFile> ranked = guard->lastRanked();
    guard->handleFSEventsBatch({file(documents(), "a.md", now.addSecs(-10)), file(documents(), "dist/b.md", now),
                                file(desktop(), "c.txt", now)});
    drain();
    EXPECT_EQ(linesWith("inotify batch"), QStringList{QStringLiteral("[WorkGuard] inotify batch created=2 total=2")});
    EXPECT_EQ(guard->lastTrigger(), QStringLiteral("inotify"));
    EXPECT_EQ(guard->totalSnapshots(), 2);
    EXPECT_EQ(guard->lastRanked(), ranked);
}

// One rule for what other programs keep beside the work: a sweep takes exactly the files a save
// reported by the file events would, and leaves out a backup NAME~ beside NAME as the events do.
TEST_F(Guard, SweepsAndFileEventsLeaveOutTheSameOtherProgramsFiles)
{
    make();
    const QDateTime now = clock.now();
    const struct {
        const char* name;
        bool work;
    } names[] = {
        {"notes.md", true},         {"notes.md~", false},  {"Makefile", true},      {".notes.md.swp", false},
        {"draft.swo", false},       {"Cargo.lock", false}, {"scratch.tmp", false},  {"Icon\r", false},
        {"#notes.md#", false},      {"4913", false},       {"lock-screen.png", true}, {"tmp-notes.md", true},
    };
    QSet<QString> reported, work;
    for (const auto& n : names) {
        const QString path = file(documents(), QString::fromUtf8(n.name), now.addSecs(-60));
        reported << path;
        if (n.work) work << path;
    }
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    QSet<QString> swept;
    for (const WorkGuard::RankedFile& f : guard->lastRanked()) swept << f.id.toLocalFile();
    EXPECT_EQ(swept, work) << "the sweep's files";

    // The same names saved again, reported by the file events, into a store of their own.
    guard.reset();
    ASSERT_TRUE(QDir(WorkSnapshotter::defaultRoot()).removeRecursively());
    make();
    guard->handleFSEventsBatch(reported);
    drain();
    QSet<QString> taken;
    for (const WorkGuard::RecoverableFile& f : guard->recoverableFiles()) taken << f.originalPath;
    EXPECT_EQ(taken, work) << "the file events' files";
}

// Past the watch limit the folders left unwatched are still covered, by the periodic sweep.
TEST_F(Guard, UnwatchedFoldersAreLeftToTheSweep)
{
    make({.latency = 0.2, .maxWatches = 1}, true);  // Desktop is watched, Documents is not
    guard->start();
    drain();
    const QString late = documents() + QStringLiteral("/late.md");
    ASSERT_TRUE(write(late, "written after the start"));
    std::this_thread::sleep_for(600ms);
    drain();
    EXPECT_EQ(guard->totalSnapshots(), 0);
    EXPECT_EQ(linesWith("inotify watch limit reached").size(), 1);
    scheduler.advance(900s);
    drain();
    EXPECT_EQ(guard->lastTrigger(), QStringLiteral("periodic"));
    EXPECT_EQ(guard->totalSnapshots(), 1);
    EXPECT_EQ(guard->listRevisions(guard->snapshotter().bucketURL(late)).size(), 1);
    guard->stop();
}

// Names are bytes: a work file whose name is not UTF-8 is kept, listed and restored like its
// plain neighbour, whether the sweep finds it or its save comes through the file events.
TEST_F(Guard, FilesNamedInAnyBytesAreKeptListedAndRestored)
{
    const QByteArray docs = QFile::encodeName(documents()) + '/';
    const auto writeRaw = [](const QByteArray& path, const QByteArray& content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        return ::close(fd) == 0 && ok;
    };
    const auto readRaw = [](const QByteArray& path) {
        QByteArray out;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return QByteArray("<missing>");
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
        ::close(fd);
        return out;
    };
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const qint64 ms = hourAgo.toMSecsSinceEpoch();
    const struct timespec past[2] = {{ms / 1000, 0}, {ms / 1000, 0}};
    // Found by the startup sweep. The twins are not UTF-8 and would read alike were their bytes
    // not kept: each has a bucket of its own.
    const QList<QByteArray> swept{docs + "bad\xff\xfe.txt", docs + "plain.txt", docs + "twin\xff.txt", docs + "twin\xfe.txt"};
    for (const QByteArray& path : swept) {
        ASSERT_TRUE(writeRaw(path, "first of " + path));
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), past, 0), 0);
    }
    make({.latency = 0.5, .settle = 0.3});
    guard->start();
    drain();
    ASSERT_EQ(guard->totalSnapshots(), 4) << "the sweep did not keep every file";

    // Saved while the guard watches.
    const QList<QByteArray> saved{docs + "caf\xe9.md", docs + "cafe.md"};
    for (const QByteArray& path : saved) ASSERT_TRUE(writeRaw(path, "first of " + path));
    QElapsedTimer waited;
    waited.start();
    while (guard->totalSnapshots() < 6 && waited.elapsed() < 60'000) {
        std::this_thread::sleep_for(10ms);
        drain();
    }
    ASSERT_EQ(guard->totalSnapshots(), 6) << "the saves did not both become revisions";

    QHash<QByteArray, WorkGuard::RecoverableFile> listed;
    for (const WorkGuard::RecoverableFile& f : guard->recoverableFiles()) listed.insert(FileName::encode(f.originalPath), f);
    for (const QByteArray& path : swept + saved) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(listed.contains(path)) << "not listed under its own bytes";
        EXPECT_EQ(listed[path].snapshotCount, 1);
        // Changed since, then brought back byte for byte under its own name.
        ASSERT_TRUE(writeRaw(path, "changed"));
        const WorkGuard::RestoreResult r = guard->restoreSnapshot(listed[path].mostRecentURL, std::nullopt, true);
        ASSERT_EQ(r.kind, WorkGuard::RestoreResult::Kind::success) << r.message.toStdString();
        EXPECT_EQ(FileName::encode(r.restoredTo), path);
        EXPECT_EQ(readRaw(path), "first of " + path);
        EXPECT_EQ(read(r.keptAt), "changed");
    }
    guard->stop();
}

// What other programs keep beside the work is not work: editors' auto-saves and locks, GLib's
// save temporary and vim's probe are neither ranked by a sweep nor taken from the file events,
// and a file made under a mkstemp name and renamed over the document within the hold leaves no
// bucket behind, while a new file that stays keeps its own.
TEST_F(Guard, OtherProgramsTemporariesAreNotWork)
{
    const QString essay = file(documents(), "essay.md", clock.now().addSecs(-3600));
    const QStringList others{QStringLiteral("#essay.md#"), QStringLiteral(".#essay.md"), QStringLiteral(".~lock.essay.odt#"),
                             QStringLiteral(".goutputstream-Q1W2E3"), QStringLiteral("4913")};
    for (const QString& name : others) file(desktop(), name, clock.now().addSecs(-60));
    make({.latency = 0.5, .settle = 0.3});
    guard->start();
    drain();
    ASSERT_EQ(guard->totalSnapshots(), 1) << "the sweep took another program's file";

    const auto waitUntil = [&](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60'000) {
            std::this_thread::sleep_for(10ms);
            drain();
        }
        return done();
    };
    // Written again while the guard watches, beside a new file of the user's and a temporary.
    for (const QString& name : others) ASSERT_TRUE(write(documents() + QLatin1Char('/') + name, "not work"));
    const QString notes = documents() + QStringLiteral("/notes.txt");
    ASSERT_TRUE(write(notes, "kept"));
    const QString temporary = documents() + QStringLiteral("/tmpk2j3h4g5");
    ASSERT_TRUE(write(temporary, "essay, second draft"));
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(guard->snapshotter().bucketURL(temporary)) && QFileInfo::exists(guard->snapshotter().bucketURL(notes));
    })) << "the new files were not taken";
    // The temporary is renamed over the document, as the program that made it saves.
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(essay).constData()), 0);
    // Time passes, a second at a look: the document's next capture waits 30 s, the hold 10 s.
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(1s);
        return guard->listRevisions(guard->snapshotter().bucketURL(essay)).size() == 2;
    })) << "the save of essay.md was never taken";
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(1s);
        return !QFileInfo::exists(guard->snapshotter().bucketURL(temporary));
    })) << "the temporary's bucket outlived the hold";

    QStringList listed;
    for (const WorkGuard::RecoverableFile& f : guard->recoverableFiles()) listed << f.originalPath;
    listed.sort();
    EXPECT_EQ(listed, (QStringList{essay, notes}));
    EXPECT_EQ(guard->totalSnapshots(), 3);
    EXPECT_EQ(linesWith(QStringLiteral("[WorkGuard] dropped the snapshot of ") + temporary).size(), 1);
    guard->stop();
}

// The whole path on real files: saving under ~/Documents gives a revision about at once.
TEST_F(Guard, SavesBecomeRevisionsThroughTheFileEvents)
{
    const QString essay = file(documents(), "essay.md", clock.now().addSecs(-3600));
    make({.latency = 0.5, .settle = 0.3});
    guard->start();
    drain();
    ASSERT_EQ(guard->totalSnapshots(), 1);  // the startup sweep took the existing file
    // Waits for what the file events bring, however slow a loaded machine is, and fails
    // with a message rather than reading what never came.
    const auto waitUntil = [&](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60'000) {
            std::this_thread::sleep_for(10ms);
            drain();
        }
        return done();
    };
    const auto waitTotal = [&](int total) {
        waitUntil([&] { return guard->totalSnapshots() >= total; });
        return guard->totalSnapshots();
    };

    const QString report = documents() + QStringLiteral("/report.txt");
    ASSERT_TRUE(write(report, "first"));
    ASSERT_EQ(waitTotal(2), 2) << "the save of report.txt never became a revision";
    const QStringList batches = linesWith("inotify batch");
    ASSERT_FALSE(batches.isEmpty()) << "a revision was taken, but no inotify batch was logged";
    EXPECT_EQ(batches.first(), QStringLiteral("[WorkGuard] inotify batch created=1 total=2"));

    // An editor's save: write a temporary file, rename it over the document.
    ASSERT_TRUE(write(documents() + QStringLiteral("/.essay.md.XYZ"), "second draft"));
    ASSERT_EQ(::rename(QFile::encodeName(documents() + "/.essay.md.XYZ").constData(), QFile::encodeName(essay).constData()), 0);
    // Within 30 s of the startup sweep's capture: it waits its turn, then is taken.
    ASSERT_TRUE(waitUntil([&] { return guard->deferredCount() > 0; })) << "the save of essay.md was never deferred";
    ASSERT_EQ(guard->deferredCount(), 1);
    EXPECT_EQ(guard->totalSnapshots(), 2);
    scheduler.advance(30s);
    EXPECT_EQ(waitTotal(3), 3);

    // A new sub-folder is watched.
    ASSERT_TRUE(QDir().mkpath(documents() + QStringLiteral("/Project")));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(write(documents() + QStringLiteral("/Project/plan.md"), "plan"));
    EXPECT_EQ(waitTotal(4), 4);

    // A removal adds nothing.
    ASSERT_TRUE(QFile::remove(report));
    std::this_thread::sleep_for(1200ms);
    drain();
    EXPECT_EQ(guard->totalSnapshots(), 4);
    EXPECT_EQ(linesWith("inotify batch").size(), 3);
    EXPECT_EQ(guard->listRevisions(guard->snapshotter().bucketURL(essay)).size(), 2);
    guard->stop();
}

}  // namespace

namespace {

// "Snapshot Now": a sweep labelled the user's; the watches stay as they are, so a save right
// after it still becomes a revision through the file events.
TEST_F(Guard, SnapshotNowSweepsWithoutRestartingTheWatches)
{
    make({.latency = 0.2}, true);
    ASSERT_TRUE(write(documents() + QStringLiteral("/notes.md"), "notes"));
    guard->start();
    drain();
    const int watches = guard->streamer().watchCount();
    ASSERT_GT(watches, 0);
    EXPECT_EQ(sweepReasons(), QStringList{QStringLiteral("startup")});

    static_cast<WorkGuardStatus&>(*guard).snapshotNow();
    drain();
    EXPECT_EQ(sweepReasons(), (QStringList{QStringLiteral("startup"), WorkGuard::snapshotNowReason}));
    EXPECT_EQ(guard->lastTrigger(), WorkGuard::snapshotNowReason);
    EXPECT_TRUE(guard->isRunning());
    EXPECT_EQ(linesWith("starting").size(), 1);
    EXPECT_EQ(guard->streamer().watchCount(), watches);

    const QString saved = documents() + QStringLiteral("/saved-after.md");
    ASSERT_TRUE(write(saved, "saved right after"));
    for (int i = 0; i < 40 && guard->listRevisions(guard->snapshotter().bucketURL(saved)).isEmpty(); ++i) {
        std::this_thread::sleep_for(100ms);
        drain();
    }
    EXPECT_EQ(guard->listRevisions(guard->snapshotter().bucketURL(saved)).size(), 1);
    guard->stop();
}

// "Snapshot Now" clicked again and again while a sweep waits in the queue is one sweep: it has
// not looked at a file yet, so it sees every file as it is after the clicks. A click while a sweep
// is under way gets one sweep of its own after it, which sees what the running one walked past.
TEST_F(Guard, SnapshotNowJoinsTheSweepThatWaits)
{
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = false, inSweep = false, holdSweep = false;
    const auto waitFor = [&](bool& flag) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 30s, [&] { return flag; });
    };
    const auto raise = [&](bool& flag) {
        std::lock_guard lock(m);
        flag = true;
        cv.notify_all();
    };
    // The store's free space is asked when a sweep's capture is due: there the sweep can be held.
    guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
        .clock = clock, .scheduler = scheduler, .space = [&]() -> std::optional<WorkSnapshotter::Space> {
            bool hold = false;
            {
                std::lock_guard lock(m);
                std::swap(hold, holdSweep);
            }
            if (hold) {
                raise(inSweep);
                waitFor(gateOpen);
            }
            return WorkSnapshotter::Space{uint64_t(1) << 42, uint64_t(1) << 41};
        }});
    auto& status = static_cast<WorkGuardStatus&>(*guard);

    // Ten clicks while the queue is busy with other work.
    guard->queue().async([&] { waitFor(gateOpen); });
    for (int i = 0; i < 10; ++i) status.snapshotNow();
    raise(gateOpen);
    drain();
    EXPECT_EQ(sweepReasons(), QStringList{WorkGuard::snapshotNowReason});

    // Three clicks while a sweep copies a file.
    {
        std::lock_guard lock(m);
        gateOpen = false;
        holdSweep = true;
    }
    file(documents(), QStringLiteral("draft.md"), clock.now().addSecs(-60));
    status.snapshotNow();
    ASSERT_TRUE(waitFor(inSweep)) << "the sweep never asked for the free space";
    for (int i = 0; i < 3; ++i) status.snapshotNow();
    raise(gateOpen);
    drain();
    EXPECT_EQ(sweepReasons(), QStringList(3, WorkGuard::snapshotNowReason));
}

// More than fifty new files within a minute are a bulk writer's: its batches share one budget
// of fifty files; new files once the minute holds fifty or fewer are all taken.
TEST_F(Guard, OneBurstOfWritingSharesTheBudget)
{
    make();
    const QDateTime now = clock.now();
    const auto batch = [&](const QString& prefix, int count) {
        QSet<QString> paths;
        for (int i = 0; i < count; ++i)
            paths << file(documents(), prefix + QStringLiteral("%1.txt").arg(i, 2, 10, QLatin1Char('0')), now.addSecs(-60 * i));
        return paths;
    };
    const auto captured = [&](const QString& prefix, int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            const QString path = documents() + QLatin1Char('/') + prefix + QStringLiteral("%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            if (!guard->listRevisions(guard->snapshotter().bucketURL(path)).isEmpty()) out << QFileInfo(path).fileName();
        }
        return out;
    };

    guard->handleFSEventsBatch(batch(QStringLiteral("a"), 40));
    drain();
    EXPECT_EQ(captured(QStringLiteral("a"), 40).size(), 40);
    clock.advance(10s);  // the same writer, ten seconds on
    guard->handleFSEventsBatch(batch(QStringLiteral("b"), 40));
    drain();
    // Ten places were left; the ten best (the newest) of the second batch take them.
    QStringList best;
    for (int i = 0; i < 10; ++i) best << QStringLiteral("b%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(captured(QStringLiteral("b"), 40), best);
    EXPECT_EQ(guard->totalSnapshots(), 50);

    clock.advance(61s);  // quiet for a minute: the next writing is a burst of its own
    guard->handleFSEventsBatch(batch(QStringLiteral("c"), 30));
    drain();
    EXPECT_EQ(captured(QStringLiteral("c"), 30).size(), 30);
    EXPECT_EQ(guard->totalSnapshots(), 80);
}

// A root whose name leads nowhere, or to no folder, is named once on the console and in the
// status menu; a root the user never had is not.
TEST_F(Guard, ARootThatCannotBeProtectedIsSaidOnce)
{
    ASSERT_TRUE(QDir(documents()).removeRecursively());
    ASSERT_TRUE(QFile::link(Paths::home() + QStringLiteral("/unmounted-disk/Documents"), documents()));
    ASSERT_TRUE(QDir(desktop()).removeRecursively());
    ASSERT_TRUE(write(desktop(), "a file where the folder was"));
    make({.latency = 0.2});
    // Started, stopped and started again: the roots are looked at each time.
    guard->start();
    drain();
    guard->stop();
    guard->start();
    guard->scheduleSweep(QStringLiteral("periodic"));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        drain();
    }
    guard->stop();
    ASSERT_TRUE(guard->storeNotice().has_value());
    EXPECT_TRUE(guard->storeNotice()->contains(documents()));
    EXPECT_TRUE(guard->storeNotice()->contains(desktop()));
    EXPECT_EQ(linesWith(QStringLiteral("cannot protect ") + documents()).size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("cannot protect ") + desktop()).size(), 1);

    // Never had a Desktop: nothing to say about it.
    ASSERT_TRUE(QFile::remove(desktop()));
    guard.reset();
    make();
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    drain();
    ASSERT_TRUE(guard->storeNotice().has_value());
    EXPECT_FALSE(guard->storeNotice()->contains(desktop()));
}

// The disk notice goes with the first sweep that finds the space back, though no file changed.
TEST_F(Guard, DiskNoticeClearsOnTheFirstSweepWithSpaceBack)
{
    const uint64_t gib = uint64_t(1) << 30;
    WorkSnapshotter::Space space{8 * gib, 4 * gib};
    guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
        .clock = clock, .scheduler = scheduler, .space = [&] { return std::optional(space); }});
    const QDateTime saved = clock.now().addSecs(-600);
    const QString report = file(documents(), QStringLiteral("report.md"), saved);
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    drain();
    ASSERT_EQ(guard->totalSnapshots(), 1);
    // Short of space, the file saved again: held back.
    space.available = gib / 2;
    clock.advance(31s);
    file(documents(), QStringLiteral("report.md"), clock.now().addSecs(-1), 20);
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    drain();
    ASSERT_EQ(guard->storeNotice(), QStringLiteral("Snapshots paused: the disk is nearly full (") + guard->snapshotsRoot() +
                                        QStringLiteral("). Free at least 537 MB on that disk (empty the Trash, remove large "
                                                       "files); snapshots resume by themselves."));
    // The space is back, and the file is again as the store holds it: its capture ends at
    // "unchanged", before any look at the space. The sweep itself must clear the notice.
    space.available = 4 * gib;
    ASSERT_TRUE(write(report, QByteArray(10, 'x')));
    ASSERT_TRUE(setMtime(report, saved));
    guard->scheduleSweep(QStringLiteral("periodic"));
    drain();
    drain();
    EXPECT_FALSE(guard->storeNotice().has_value());
}

}  // namespace

namespace {

// Captures one after another tell the menu and the windows a few times a second, not once per
// file; the last change is always told.
TEST_F(Guard, ChangesOfABurstAreToldTogetherAndTheLastAlways)
{
    make();
    QList<int64_t> told;
    QObject::connect(guard.get(), &WorkGuard::changed, [&] { told << guard->totalSnapshots(); });
    // Forty captures 100 ms apart on the guard's own timers, so a machine busy with other work
    // stretches nothing: four seconds hold sixteen windows of the announcement.
    const QDateTime now = clock.now();
    constexpr int files = 40;
    constexpr auto gap = std::chrono::milliseconds(100);
    // The last two come together, so the last lands inside a window the one before it left open
    // and is told only when that window ends.
    for (int i = 0; i < files; ++i) {
        guard->handleFSEventsBatch({file(documents(), QStringLiteral("save%1.md").arg(i), now.addSecs(-i))});
        drain();
        if (i < files - 2) scheduler.advance(gap);
    }
    EXPECT_EQ(guard->totalSnapshots(), files);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_NE(told.last(), files) << "the last capture was not held back within its window";
    // One at once, then at most one per window of the burst.
    const qint64 windows = files * gap.count() / WorkGuard::announceEveryMs;
    EXPECT_LE(told.size(), windows + 1);
    scheduler.advance(std::chrono::milliseconds(WorkGuard::announceEveryMs));
    QCoreApplication::processEvents();
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last(), files) << "the last change was never told";
    EXPECT_LE(told.size(), windows + 2);
    EXPECT_GE(told.size(), 2) << "the first capture is told at once, the last after its window";
}

}  // namespace
