// Protection that lapses is said where the user looks: the data folder, the store or a bucket
// left to another user (as an earlier run under sudo leaves them), a capture that fails. The
// suite runs as root, which may write anywhere: the refusal must come from the ownership check
// itself, and "nothing written" is checked on the store's bytes.
#include "core/Log.h"
#include "core/Paths.h"
#include "core/WriteFailureReporter.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QMap>
#include <QScopeGuard>

#include <grp.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace guard_files;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kOtherUser = 65534;

QString documents() { return Paths::home() + QStringLiteral("/Documents"); }
QString store() { return Paths::appSupportDir() + QStringLiteral("/Snapshots"); }

QString nameOf(uid_t uid)
{
    const struct passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QStringLiteral("user ") + QString::number(uid);
}

// The command that gives `folder` to the home's owner and group: the user this test runs as,
// on a home of its own.
QString giveBack(const QString& folder)
{
    struct stat home {};
    if (::stat(QFile::encodeName(Paths::home()).constData(), &home) != 0) return QStringLiteral("(no home)");
    const struct passwd* p = ::getpwuid(home.st_uid);
    const struct group* g = ::getgrgid(p ? p->pw_gid : home.st_gid);
    return QStringLiteral("sudo chown -R ") + (p ? QString::fromLocal8Bit(p->pw_name) : QString::number(home.st_uid)) +
           QLatin1Char(':') + (g ? QString::fromLocal8Bit(g->gr_name) : QString::number(p ? p->pw_gid : home.st_gid)) +
           QLatin1Char(' ') + folder;
}

// Everything below `folder`, hidden entries included: each entry's kind, mode, owner, and a
// file's bytes.
QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        QByteArray facts = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ' ';
        if (S_ISREG(st.st_mode)) facts += read(path);
        out.insert(path.mid(folder.size()), facts);
    }
    return out;
}

// Gives `folder` and everything in it to `uid`, as `chown -R` does.
bool chownTree(const QString& folder, uid_t uid)
{
    if (::lchown(QFile::encodeName(folder).constData(), uid, uid) != 0) return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, uid) != 0) return false;
    return true;
}

struct Lapse : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};
    std::mutex mutex;
    QStringList lines;
    QList<WriteFailureReporter::Failure> told;  // what the user was told, from the guard's queue
    std::unique_ptr<WorkGuard> guard;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(documents()));
        WriteFailureReporter::reset();
        Log::setSink([this](const QString& l) {
            std::lock_guard lock(mutex);
            lines << l;
        });
        WriteFailureReporter::setLostDataHook([this](const WriteFailureReporter::Failure& f) {
            std::lock_guard lock(mutex);
            told << f;
        });
    }
    void TearDown() override
    {
        guard.reset();
        WriteFailureReporter::setLostDataHook({});
        WriteFailureReporter::reset();
        Log::setSink({});
    }
    void make()
    {
        guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
            .clock = clock, .scheduler = scheduler, .watchedRoots = {documents()}, .space = roomyDisk()});
    }
    void sweep()
    {
        guard->scheduleSweep(QStringLiteral("periodic"));
        drain();
    }
    void drain()
    {
        for (int i = 0; i < 2; ++i) {
            guard->queue().sync([] {});
            QCoreApplication::processEvents();
        }
    }
    QList<WriteFailureReporter::Failure> notices()
    {
        std::lock_guard lock(mutex);
        return told;
    }
    QStringList linesWith(const QString& part)
    {
        std::lock_guard lock(mutex);
        return lines.filter(part);
    }
};

// Which folder is left to another user, and which one the user is told to give back.
struct Left {
    const char* what;
    std::function<QString(const QString& file)> folder;  // the folder made another user's
    std::function<QString()> named;                       // the folder the notice names
    std::function<QString()> reason;
    bool oneFile = false;  // only that file's snapshots stop, and the words say so
    // Whose the home is while it runs (none: the home stays the test's own). Run as root on
    // another user's home, the folders go back to that user, never to root.
    std::optional<uid_t> homeOwner = std::nullopt;
};

void PrintTo(const Left& l, std::ostream* os) { *os << l.what; }

// A user without a name on this system, whose home the guard runs on as root.
constexpr uid_t kHomeOwner = 4242;

struct LeftToAnotherUser : Lapse, ::testing::WithParamInterface<Left> {};

TEST_P(LeftToAnotherUser, SaysWhoseAndHowToGiveItBackWritesNothingAndClearsOnceGivenBack)
{
    const Left& left = GetParam();
    const QString report = documents() + QStringLiteral("/report.md");
    ASSERT_TRUE(write(report, "first draft"));
    ASSERT_TRUE(setMtime(report, clock.now().addSecs(-600)));
    make();
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    ASSERT_EQ(guard->totalSnapshots(), 1);
    ASSERT_FALSE(guard->storeNotice().has_value());

    const QString taken = left.folder(report);
    if (!chownTree(taken, kOtherUser)) GTEST_SKIP() << "cannot give a folder to another user here (the test is not root)";
    struct stat ownHome {};
    ASSERT_EQ(::stat(QFile::encodeName(Paths::home()).constData(), &ownHome), 0);
    const auto homeBack = qScopeGuard([&] { ::chown(QFile::encodeName(Paths::home()).constData(), ownHome.st_uid, ownHome.st_gid); });
    if (left.homeOwner) {
        ASSERT_EQ(::geteuid(), 0u) << "root on another user's home is what is tested";
        ASSERT_EQ(::chown(QFile::encodeName(Paths::home()).constData(), *left.homeOwner, *left.homeOwner), 0);
    }
    const QMap<QString, QByteArray> before = treeOf(Paths::appSupportDir());

    // Saved again past the hold, by a sweep and by a file event: refused, and the store is
    // as it was, byte for byte, though this process could have written it.
    ASSERT_TRUE(write(report, "second draft, longer"));
    clock.advance(31s);
    sweep();
    guard->enqueueFSEventsBatch({report});
    drain();
    sweep();
    EXPECT_EQ(treeOf(Paths::appSupportDir()), before) << "the store was written";

    const QString named = left.named();
    const QString sentence = named + QLatin1Char(' ') + left.reason() + QStringLiteral(". Give it back with: ") + giveBack(named);
    const QString stopped = left.oneFile ? QStringLiteral("Snapshots of report.md stopped: ") : QStringLiteral("Snapshots stopped: ");
    EXPECT_EQ(guard->storeNotice(), stopped + sentence);
    EXPECT_EQ(guard->storeRemedy(), giveBack(named));
    if (left.homeOwner) {
        EXPECT_TRUE(guard->storeRemedy().value_or(QString()).startsWith(QStringLiteral("sudo chown -R %1:%1 ").arg(*left.homeOwner)))
            << guard->storeRemedy().value_or(QString()).toStdString();
    }
    const QList<WriteFailureReporter::Failure> shown = notices();
    ASSERT_EQ(shown.size(), 1) << "one notice for the one cause";
    if (left.oneFile) {
        EXPECT_EQ(shown[0].noticeTitle(), QStringLiteral("Work Guard is not keeping snapshots of report.md"));
        EXPECT_EQ(shown[0].noticeBody(), sentence + QStringLiteral("\nUntil then report.md is not protected; your other work files still are."));
    } else {
        EXPECT_EQ(shown[0].noticeTitle(), QStringLiteral("Work Guard is not keeping snapshots"));
        EXPECT_EQ(shown[0].noticeBody(), sentence + QStringLiteral("\nUntil then your work files are not protected."));
    }
    EXPECT_EQ(linesWith(QStringLiteral("[WorkGuard] ") + stopped.toLower() + named).size(), 1);

    // Given back: the next sweep takes the save, and the notice goes.
    ASSERT_TRUE(chownTree(taken, ::geteuid()));
    clock.advance(31s);
    sweep();
    EXPECT_FALSE(guard->storeNotice().has_value()) << guard->storeNotice().value_or(QString()).toStdString();
    EXPECT_FALSE(guard->storeRemedy().has_value());
    EXPECT_EQ(guard->totalSnapshots(), 2);
    EXPECT_EQ(notices().size(), 1);

    // Taken again later: news again.
    ASSERT_TRUE(chownTree(taken, kOtherUser));
    sweep();
    EXPECT_EQ(notices().size(), 2);
    ASSERT_TRUE(chownTree(taken, ::geteuid()));
}

INSTANTIATE_TEST_SUITE_P(
    WorkGuard, LeftToAnotherUser,
    ::testing::Values(
        Left{"the data folder", [](const QString&) { return Paths::appSupportDir(); }, [] { return Paths::appSupportDir(); },
             [] { return QStringLiteral("belongs to ") + nameOf(kOtherUser); }},
        Left{"the store", [](const QString&) { return store(); }, [] { return store(); },
             [] { return QStringLiteral("belongs to ") + nameOf(kOtherUser); }},
        Left{"one bucket", [](const QString& file) { return store() + QLatin1Char('/') + WorkSnapshotter::bucketName(file); },
             [] { return store(); }, [] { return QStringLiteral("holds folders that belong to ") + nameOf(kOtherUser); }, true},
        Left{"the data folder in a home of another user", [](const QString&) { return Paths::appSupportDir(); },
             [] { return Paths::appSupportDir(); }, [] { return QStringLiteral("belongs to ") + nameOf(kOtherUser); },
             false, kHomeOwner}),
    [](const ::testing::TestParamInfo<Left>& info) {
        return QString::fromLatin1(info.param.what).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

// A capture that fails (the store's disk is fuller than it said) tells the user once and says
// so in the status until that file is captured.
TEST_F(Lapse, AFailedCaptureIsToldAndSaidUntilTheFileIsCaptured)
{
    // A small file system of the test's own as the data folder: a file larger than it cannot be
    // copied into the store, whatever the free space the store was told of.
    const QString data = Paths::appSupportDir();
    ASSERT_TRUE(QDir().mkpath(data));
    if (::mount("veltranmoor-test", QFile::encodeName(data).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (the test is not root)";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{data};

    const QString big = documents() + QStringLiteral("/big.md");
    QByteArray content(256 * 1024, 'x');
    ASSERT_TRUE(write(big, content));
    ASSERT_TRUE(setMtime(big, clock.now().addSecs(-60)));
    make();
    guard->scheduleSweep(QStringLiteral("startup"));
    drain();
    sweep();
    EXPECT_EQ(guard->totalSnapshots(), 0);
    const std::optional<QString> notice = guard->storeNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(*notice, QStringLiteral("Snapshot of big.md failed: No space left on device"));
    const QList<WriteFailureReporter::Failure> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].noticeTitle(), QStringLiteral("Work Guard is not keeping snapshots of big.md"));
    EXPECT_EQ(shown[0].noticeBody(), QStringLiteral("The snapshot of big.md failed (No space left on device).\nUntil then big.md "
                                                    "is not protected; your other work files still are."));

    // Small enough now: captured, and the status is clear.
    ASSERT_TRUE(write(big, "a short note"));
    clock.advance(31s);
    sweep();
    EXPECT_EQ(guard->totalSnapshots(), 1);
    EXPECT_FALSE(guard->storeNotice().has_value()) << guard->storeNotice().value_or(QString()).toStdString();
    EXPECT_EQ(notices().size(), 1);
}

// One file's snapshots that stop name that file, and every other file goes on being captured:
// its bucket left to another user, or a plain file standing where its bucket goes (which stops
// root as well).
struct OneBucket {
    const char* what;
    std::function<bool(const QString& bucket)> spoil;  // false: cannot be done here
    std::function<bool(const QString& bucket)> mend;
    QString notice;  // the status line
    std::function<QString(const QString& bucket)> body;  // the desktop notice's first line
};

void PrintTo(const OneBucket& b, std::ostream* os) { *os << b.what; }

struct OneBucketLapses : Lapse, ::testing::WithParamInterface<OneBucket> {};

TEST_P(OneBucketLapses, NameTheFileAndTheOthersAreStillTaken)
{
    const OneBucket& b = GetParam();
    const QString report = documents() + QStringLiteral("/report.md");
    const QString notes = documents() + QStringLiteral("/notes.md");
    ASSERT_TRUE(write(report, "report, first draft"));
    ASSERT_TRUE(write(notes, "notes, first draft"));
    make();
    sweep();
    const WorkRecovery& recovery = guard->recovery();
    const auto newest = [&](const QString& file) {
        const auto revisions = recovery.listRevisions(guard->snapshotter().bucketURL(file));
        return revisions.isEmpty() ? QByteArray() : read(revisions.first().id);
    };
    ASSERT_EQ(newest(report), "report, first draft");
    ASSERT_EQ(newest(notes), "notes, first draft");

    const QString bucket = guard->snapshotter().bucketURL(report);
    if (!b.spoil(bucket)) GTEST_SKIP() << "cannot give a folder to another user here (the test is not root)";
    ASSERT_TRUE(write(report, "report, second draft"));
    ASSERT_TRUE(write(notes, "notes, second draft"));
    clock.advance(31s);
    sweep();
    guard->enqueueFSEventsBatch({report, notes});
    drain();
    EXPECT_EQ(newest(notes), "notes, second draft") << "the other file's save was not taken";

    EXPECT_EQ(guard->storeNotice(), b.notice);
    const QList<WriteFailureReporter::Failure> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].noticeTitle(), QStringLiteral("Work Guard is not keeping snapshots of report.md"));
    EXPECT_EQ(shown[0].noticeBody(),
              b.body(bucket) + QStringLiteral("\nUntil then report.md is not protected; your other work files still are."));

    // Put right: the next save of it is taken, and the words go.
    ASSERT_TRUE(b.mend(bucket));
    clock.advance(31s);
    sweep();
    EXPECT_EQ(newest(report), "report, second draft");
    EXPECT_FALSE(guard->storeNotice().has_value()) << guard->storeNotice().value_or(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    WorkGuard, OneBucketLapses,
    ::testing::Values(
        OneBucket{"left_to_another_user", [](const QString& bucket) { return chownTree(bucket, kOtherUser); },
                  [](const QString& bucket) { return chownTree(bucket, ::geteuid()); },
                  QStringLiteral("Snapshots of report.md stopped: ") + store() + QStringLiteral(" holds folders that belong to ") +
                      nameOf(kOtherUser) + QStringLiteral(". Give it back with: ") + giveBack(store()),
                  [](const QString&) {
                      return store() + QStringLiteral(" holds folders that belong to ") + nameOf(kOtherUser) +
                             QStringLiteral(". Give it back with: ") + giveBack(store());
                  }},
        OneBucket{"a_file_in_its_place",
                  [](const QString& bucket) { return QDir(bucket).removeRecursively() && write(bucket, "in the way"); },
                  [](const QString& bucket) { return QFile::remove(bucket); },
                  QStringLiteral("Snapshot of report.md failed: Not a directory"),
                  [](const QString& bucket) {
                      return bucket + QStringLiteral(" is no folder. Move what stands there out of the way; the folder is made again.");
                  }}),
    [](const ::testing::TestParamInfo<OneBucket>& info) { return std::string(info.param.what); });

}  // namespace
