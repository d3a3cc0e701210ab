// A link where a folder of ours belongs (the snapshot store, the Trash): to a device node or a
// FIFO of the test's own, to a folder of another user's, to a folder of the user's own. Nothing
// a link leads to has its mode or owner changed. Only a link to a folder of the user's own is
// used, and then like the folder itself: the store in it is pruned by count, age and size. The
// other links are refused, the reason said once.
#include "core/FileSafety.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkSnapshotter.h"
#include "support/ManualClock.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace guard_files;

namespace {

constexpr uid_t kOtherUser = 4242;

struct Target {
    const char* name;
    std::function<bool(const QByteArray&)> make;
    bool usable;  // a folder of the user's own
};

const Target kTargets[] = {
    // The null device's numbers, in a node of the test's own.
    {"device node", [](const QByteArray& p) { return ::mknod(p.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, false},
    {"fifo", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0666) == 0 && ::chmod(p.constData(), 0666) == 0; }, false},
    {"folder of another user",
     [](const QByteArray& p) {
         return ::mkdir(p.constData(), 0755) == 0 && ::chmod(p.constData(), 0755) == 0 &&
                ::chown(p.constData(), kOtherUser, kOtherUser) == 0;
     },
     false},
    {"folder of our own", [](const QByteArray& p) { return ::mkdir(p.constData(), 0755) == 0 && ::chmod(p.constData(), 0755) == 0; },
     true},
};

struct FolderLinks : ::testing::Test {
    ManualClock clock;
    QStringList lines;
    void SetUp() override
    {
        Log::setSink([this](const QString& l) { lines << l; });
    }
    void TearDown() override { Log::setSink({}); }

    // Makes the target of `kind` outside the application's folders and a link to it at `at`;
    // false where this machine does not let the test make it (no device nodes, not root).
    bool place(const Target& kind, const QString& at, QString& target)
    {
        target = Paths::home() + QStringLiteral("/elsewhere/") + QString::fromLatin1(kind.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        if (!kind.make(QFile::encodeName(target))) return false;
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
        return true;
    }
    static struct stat statOf(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    }
    static void expectUntouched(const struct stat& before, const QString& target)
    {
        const struct stat after = statOf(target);
        EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << before.st_mode << " became " << after.st_mode;
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
};

TEST_F(FolderLinks, SnapshotStore)
{
    const QString docs = Paths::home() + QStringLiteral("/Documents");
    for (const Target& kind : kTargets) {
        SCOPED_TRACE(kind.name);
        const QString root = WorkSnapshotter::defaultRoot();
        QString target;
        if (!place(kind, root, target)) {
            EXPECT_FALSE(kind.usable);
            std::cerr << "not made here: " << kind.name << "\n";
            continue;
        }
        const struct stat before = statOf(target);
        lines.clear();
        clock.set(QDateTime::currentDateTimeUtc());
        {
            WorkSnapshotter store(clock, root, roomyDisk());
            QStringList files;
            for (int i = 0; i < 7; ++i) {
                files << docs + QStringLiteral("/%1-%2.txt").arg(QLatin1String(kind.name).left(3)).arg(i);
                ASSERT_TRUE(write(files.last(), "content " + QByteArray::number(i)));
            }
            if (!kind.usable) {
                for (const QString& f : files) EXPECT_FALSE(store.snapshotFile(f, 3, 1 << 20, 30)) << f.toStdString();
                EXPECT_EQ(store.countSnapshots(), 0);
                if (S_ISDIR(before.st_mode)) { EXPECT_EQ(entries(target), QStringList()); }
                EXPECT_EQ(lines.filter(QStringLiteral("[Veltranmoor] Not using the folder ") + root + QStringLiteral(": ")).size(), 1)
                    << lines.join('\n').toStdString();
                // Said once: a second start says nothing more.
                WorkSnapshotter again(clock, root, roomyDisk());
                EXPECT_EQ(lines.filter(QStringLiteral("[Veltranmoor] Not using the folder ")).size(), 1);
            } else {
                EXPECT_EQ(store.snapshotsRoot(), QFileInfo(target).canonicalFilePath());
                for (const QString& f : files) ASSERT_TRUE(store.snapshotFile(f, 3, 1 << 20, 30)) << f.toStdString();
                EXPECT_EQ(entries(target).size(), 7);
                // Pruned as the store's own folder is: by the number of buckets, by size, by age.
                store.pruneByAgeAndCount(WorkSnapshotter::keptByRestoreProtection, 5);
                EXPECT_EQ(entries(target).size(), 5);
                store.pruneByTotalBytes(WorkSnapshotter::totalBytes(store.snapshotsRoot()) * 3 / 5);
                EXPECT_EQ(entries(target).size(), 3);
                // Eight days passing (the wall clock set forward alone ages nothing).
                clock.advance(std::chrono::hours(24 * 8));
                store.pruneByAgeAndCount(WorkSnapshotter::keptByRestoreProtection, 500);
                EXPECT_EQ(entries(target), QStringList());
                EXPECT_TRUE(lines.filter(QStringLiteral("[Veltranmoor] Not using the folder ")).isEmpty());
            }
        }
        expectUntouched(before, target);
        ASSERT_TRUE(QFile::remove(root));
        QDir(docs).removeRecursively();
    }
}

TEST_F(FolderLinks, Trash)
{
    for (const Target& kind : kTargets) {
        SCOPED_TRACE(kind.name);
        const QString trash = Paths::trashDir();
        QString target;
        if (!place(kind, trash, target)) {
            EXPECT_FALSE(kind.usable);
            std::cerr << "not made here: " << kind.name << "\n";
            continue;
        }
        const struct stat before = statOf(target);
        const QString junk = Paths::home() + QStringLiteral("/junk");
        ASSERT_TRUE(write(junk + QStringLiteral("/old.log"), "old"));
        const Result<QString> moved = Trash::move(junk, junk + QStringLiteral("/old.log"));
        if (kind.usable) {
            ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
            EXPECT_EQ(read(target + QStringLiteral("/files/old.log")), "old");
        } else {
            EXPECT_FALSE(moved.ok());
            EXPECT_EQ(read(junk + QStringLiteral("/old.log")), "old");
            if (S_ISDIR(before.st_mode)) { EXPECT_EQ(entries(target), QStringList()); }
        }
        expectUntouched(before, target);
        ASSERT_TRUE(QFile::remove(trash));
    }
}

// The helper every such folder goes through: a folder of its own is made, or given the mode
// asked for through its descriptor; a folder of another user's standing there is refused as a
// link to one is.
TEST_F(FolderLinks, OwnFolderMakesFixesOrRefuses)
{
    const QString base = Paths::home() + QStringLiteral("/own");
    const QString fresh = base + QStringLiteral("/a/b/fresh");
    FileSafety::OwnFolder made = FileSafety::ownFolder(fresh, 0700);
    ASSERT_TRUE(made.ok()) << made.refusal.toStdString();
    EXPECT_EQ(made.path, fresh);
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0700u);

    ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0755), 0);
    EXPECT_TRUE(FileSafety::ownFolder(fresh, 0700).ok());
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0700u) << "a folder of our own was not made private again";
    EXPECT_TRUE(FileSafety::ownFolder(fresh).ok());
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0700u) << "no mode was asked for";

    const QString theirs = base + QStringLiteral("/theirs");
    ASSERT_EQ(::mkdir(QFile::encodeName(theirs).constData(), 0755), 0);
    if (::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser) == 0) {
        const FileSafety::OwnFolder refused = FileSafety::ownFolder(theirs, 0700);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.refusal, QStringLiteral("the folder belongs to another user"));
        EXPECT_EQ(statOf(theirs).st_mode & 07777, 0755u);
    }

    // Where a sweep only reads what is there: nothing is made, and nothing missing is said.
    lines.clear();
    const QString absent = base + QStringLiteral("/absent/folder");
    const FileSafety::OwnFolder none = FileSafety::existingOwnFolder(absent);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.missing);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/absent")));
    EXPECT_EQ(lines, QStringList());
    EXPECT_TRUE(FileSafety::existingOwnFolder(fresh).ok());
    const QString pipe = base + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(pipe).constData(), QFile::encodeName(base + QStringLiteral("/linked")).constData()), 0);
    const FileSafety::OwnFolder piped = FileSafety::existingOwnFolder(base + QStringLiteral("/linked"));
    EXPECT_FALSE(piped.ok());
    EXPECT_FALSE(piped.missing);
    EXPECT_EQ(lines.filter(QStringLiteral("[Veltranmoor] Not using the folder ") + base + QStringLiteral("/linked: it is a link to ")).size(), 1)
        << lines.join('\n').toStdString();
}

}  // namespace
