#include "core/FileSafety.h"
#include "core/Paths.h"
#include "support/FixtureTree.h"
#include "support/OwnDevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <thread>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileSafety::Fd;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

Fd openDir(const QString& path) { return Fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

// The removal takes a tree with everything in it, never what a link in it leads to, and stops
// at its depth bound.
TEST(FileSafety, RemovalNeverFollowsALinkAndStopsAtItsDepth)
{
    const QString base = Paths::home() + QStringLiteral("/removal");
    const QString outside = Paths::home() + QStringLiteral("/outside");
    writeFixtureFile(outside + QStringLiteral("/precious"), "keep");
    writeFixtureFile(base + QStringLiteral("/tree/a/b/file"), "x");
    writeFixtureFile(base + QStringLiteral("/tree/.hidden"), "x");
    ASSERT_EQ(::symlink(native(outside).constData(), native(base + QStringLiteral("/tree/a/to-outside")).constData()), 0);
    ASSERT_EQ(::symlink(native(outside + QStringLiteral("/precious")).constData(),
                        native(base + QStringLiteral("/tree/file-link")).constData()),
              0);
    ASSERT_EQ(::mkfifo(native(base + QStringLiteral("/tree/a/pipe")).constData(), 0600), 0);
    const Fd dir = openDir(base);
    ASSERT_TRUE(dir.valid());

    EXPECT_TRUE(FileSafety::removeTree(dir.get(), "tree"));
    EXPECT_EQ(names(base), QStringList());
    EXPECT_EQ(names(outside), QStringList{QStringLiteral("precious")});
    EXPECT_EQ(readAll(outside + QStringLiteral("/precious")), "keep");

    // Deeper than the bound: what lies below it stays, and the removal says it failed.
    writeFixtureFile(base + QStringLiteral("/deep/1/2/3/4/leaf"), "x");
    EXPECT_FALSE(FileSafety::removeTree(dir.get(), "deep", 3));
    EXPECT_EQ(readAll(base + QStringLiteral("/deep/1/2/3/4/leaf")), "x");
    EXPECT_TRUE(FileSafety::removeTree(dir.get(), "deep", 6));
    EXPECT_EQ(names(base), QStringList());
    // A name that is not one entry is refused.
    for (const QByteArray& bad : {QByteArray(), QByteArray("."), QByteArray(".."), QByteArray("../outside")}) {
        EXPECT_FALSE(FileSafety::removeTree(dir.get(), bad)) << bad.constData();
    }
    EXPECT_EQ(readAll(outside + QStringLiteral("/precious")), "keep");
}

// The walk down takes folders only, never a link, and makes missing folders only when asked.
TEST(FileSafety, WalkDownRefusesLinksAndFiles)
{
    const QString root = Paths::home() + QStringLiteral("/walk");
    writeFixtureFile(root + QStringLiteral("/a/b/file"), "x");
    writeFixtureFile(Paths::home() + QStringLiteral("/elsewhere/b/file"), "x");
    ASSERT_EQ(::symlink(native(Paths::home() + QStringLiteral("/elsewhere")).constData(),
                        native(root + QStringLiteral("/link")).constData()),
              0);
    const Fd rootFd = openDir(root);
    ASSERT_TRUE(rootFd.valid());
    struct Case {
        const char* relative;
        bool create;
        bool opens;
        int error;  // ELOOP stands for either answer a kernel gives for a link: ELOOP or ENOTDIR
    };
    const Case cases[] = {
        {"", false, true, 0},          {"a/b", false, true, 0},        {"a//b/", false, true, 0},
        {"link", false, false, ELOOP}, {"link/b", true, false, ELOOP}, {"a/b/file", false, false, ENOTDIR},
        {"a/new", false, false, ENOENT}, {"a/..", false, false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        errno = 0;
        const Fd fd = FileSafety::walkDown(rootFd.get(), c.relative, c.create);
        EXPECT_EQ(fd.valid(), c.opens);
        const int error = errno;
        if (!c.opens && c.error == ELOOP) {
            EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;
        } else if (!c.opens) {
            EXPECT_EQ(error, c.error);
        }
    }
    const Fd made = FileSafety::walkDown(rootFd.get(), "a/new/deeper", true);
    EXPECT_TRUE(made.valid());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/a/new/deeper")).isDir());
    EXPECT_EQ(names(Paths::home() + QStringLiteral("/elsewhere/b")), QStringList{QStringLiteral("file")});
}

// An atomic write leaves the old file or the new one under the name, never part of either, and
// nothing else in the folder, whatever step fails.
TEST(FileSafety, AtomicWriteLeavesTheOldFileOrTheNewOneAndNothingElse)
{
    const QString folder = Paths::home() + QStringLiteral("/atomic");
    writeFixtureFile(folder + QStringLiteral("/doc"), "old");
    const Fd dir = openDir(folder);
    ASSERT_TRUE(dir.valid());
    const auto content = [](const QByteArray& bytes) {
        return [bytes](int fd) { return FileSafety::writeAll(fd, bytes) ? Status::success() : Status::failure(QStringLiteral("write")); };
    };
    const auto failing = [](int fd) {
        FileSafety::writeAll(fd, "half of it");
        errno = ENOSPC;
        return Status::failure(QStringLiteral("no space"));
    };

    struct Case {
        const char* what;
        std::function<Status(int)> fill;
        bool noReplace;
        bool refuseName;  // beforeNamed says no
        int error;
        QByteArray after;
    };
    const Case cases[] = {
        {"fill fails", failing, false, false, ENOSPC, "old"},
        {"stopped before its name", content("new"), false, true, ECANCELED, "old"},
        {"never replacing", content("new"), true, false, EEXIST, "old"},
        {"replacing", content("new"), false, false, 0, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> announced;
        FileSafety::AtomicWriteOptions options;
        options.noReplace = c.noReplace;
        options.announce = [&](const QByteArray& temporary) {
            announced << temporary;
            return true;
        };
        if (c.refuseName) options.beforeNamed = [](int) { return false; };
        const FileSafety::AtomicWrite w = FileSafety::writeAtomically(dir.get(), "doc", c.fill, options);
        EXPECT_EQ(w.error, c.error);
        EXPECT_EQ(readAll(folder + QStringLiteral("/doc")), c.after);
        EXPECT_EQ(names(folder), QStringList{QStringLiteral("doc")});
        // A replacing write names its temporary first; it is never one of the folder's entries.
        for (const QByteArray& t : announced) EXPECT_TRUE(t.startsWith('.')) << t.constData();
    }
    // A new name, never replacing: made whole.
    const FileSafety::AtomicWrite fresh = FileSafety::writeAtomically(dir.get(), "fresh", content("whole"), {.noReplace = true});
    EXPECT_TRUE(fresh.ok());
    EXPECT_EQ(readAll(folder + QStringLiteral("/fresh")), "whole");
    struct stat st;
    ASSERT_EQ(::stat(native(folder + QStringLiteral("/fresh")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file written locked is locked from before anybody can open it under its name.
TEST(FileSafety, LockedWriteIsLockedBeforeItHasAName)
{
    const QString folder = Paths::home() + QStringLiteral("/locked");
    QDir().mkpath(folder);
    const Fd dir = openDir(folder);
    bool lockedWhenNamed = false;
    FileSafety::AtomicWriteOptions options;
    options.noReplace = true;
    options.lockFirst = true;
    options.beforeNamed = [&](int fd) {
        // Another open file description of the same file cannot take the lock.
        const Fd other(::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(), O_RDONLY | O_CLOEXEC));
        lockedWhenNamed = other.valid() && ::flock(other.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        return true;
    };
    FileSafety::AtomicWrite w = FileSafety::writeAtomically(dir.get(), "journal", {}, options);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(lockedWhenNamed);
    const Fd byName(::open(native(folder + QStringLiteral("/journal")).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(byName.valid());
    EXPECT_NE(::flock(byName.get(), LOCK_EX | LOCK_NB), 0);
    w.fd.reset();
    EXPECT_EQ(::flock(byName.get(), LOCK_EX | LOCK_NB), 0);
}

// A listing gives every entry once, however many system calls a small buffer takes, and leaves
// the caller's own descriptor where it was unless told to read it.
TEST(FileSafety, ListingGivesEveryEntryOnceWhateverTheBuffer)
{
    const QString folder = Paths::home() + QStringLiteral("/many");
    QStringList expected;
    for (int i = 0; i < 600; ++i) {
        const QString name = QStringLiteral("entry-with-a-longish-name-%1").arg(i, 4, 10, QLatin1Char('0'));
        writeFixtureFile(folder + QLatin1Char('/') + name, "x");
        expected << name;
    }
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/sub")));
    expected << QStringLiteral("sub");
    expected.sort();
    const Fd dir = openDir(folder);
    ASSERT_TRUE(dir.valid());
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "the caller's descriptor" : "a descriptor of its own");
        const Fd fd = openDir(folder);
        std::vector<char> small(4096);  // a few dozen entries a call
        QStringList seen;
        unsigned char subType = DT_UNKNOWN;
        const bool complete = FileSafety::forEachEntry(
            fd.get(),
            [&](const char* name, unsigned char type) {
                seen << QString::fromUtf8(name);
                if (std::strcmp(name, "sub") == 0) subType = type;
            },
            {.buffer = &small, .readCallersDescriptor = callers});
        EXPECT_TRUE(complete);
        seen.sort();
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(subType == DT_DIR || subType == DT_UNKNOWN) << int(subType);
        // Read itself now: from the start after a listing of its own, from its end after one
        // that read it.
        qsizetype left = 0;
        EXPECT_TRUE(FileSafety::forEachEntry(fd.get(), [&](const char*, unsigned char) { ++left; }, {.readCallersDescriptor = true}));
        EXPECT_EQ(left, callers ? 0 : expected.size());
    }
    // An O_PATH descriptor cannot be read itself; a listing of its own still reads the folder.
    const Fd path(::open(native(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto names = FileSafety::listNames(path.get());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(qsizetype(names->size()), expected.size());
}

namespace {

// The reader on a thread of its own, so an open or a read that blocks fails the case instead of
// hanging the test; a FIFO it waits on is then opened for writing once, which lets it go.
FileSafety::StoredRead readWithin(const QString& path, qint64 cap)
{
    std::packaged_task<FileSafety::StoredRead()> task([&] { return FileSafety::readStoredFile(path, cap); });
    std::future<FileSafety::StoredRead> result = task.get_future();
    std::thread reader(std::move(task));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << path.toStdString() << ": the read blocked";
        const int unblock = ::open(native(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0) ::close(unblock);
    }
    reader.join();
    return result.get();
}

}  // namespace

// A stored file is read as untrusted input: only a regular file (a link to one is followed) and
// only whole when it fits the cap; whatever else stands under the name is refused at once,
// without blocking, reading forever or taking the cap's worth of memory.
TEST(FileSafety, StoredFileReaderTakesOnlyRegularFilesWithinTheCap)
{
    using Refusal = FileSafety::StoredRead::Refusal;
    QTemporaryDir dir;
    const QString root = dir.path();
    const QByteArray content = "{\"cpuThreshold\": 80}";
    writeFixtureFile(root + QStringLiteral("/regular.json"), content);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/regular.json"), root + QStringLiteral("/link.json")));
    ASSERT_EQ(::mkfifo(native(root + QStringLiteral("/fifo.json")).constData(), 0600), 0);
    ASSERT_TRUE(linkToOwnZeroDevice(root + QStringLiteral("/zero-device"), root + QStringLiteral("/zero.json")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/folder.json")));
    writeFixtureFile(root + QStringLiteral("/unreadable.json"), content);
    ASSERT_EQ(::chmod(native(root + QStringLiteral("/unreadable.json")).constData(), 0), 0);

    struct Case {
        const char* name;
        qint64 cap;
        Refusal refusal;
        QByteArray bytes;
    };
    const qint64 fits = content.size();
    const QList<Case> cases{
        {"regular.json", fits, Refusal::none, content},
        {"link.json", fits, Refusal::none, content},
        {"fifo.json", fits, Refusal::notRegularFile, {}},
        {"zero.json", 1 << 20, Refusal::notRegularFile, {}},
        {"folder.json", fits, Refusal::notRegularFile, {}},
        {"regular.json", fits - 1, Refusal::tooLarge, {}},
        {"missing.json", fits, Refusal::missing, {}},
        // A file where the store's folder should be: nothing can stand under the name.
        {"regular.json/settings.json", fits, Refusal::missing, {}},
        {"unreadable.json", fits, Refusal::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with a cap of " + std::to_string(c.cap));
        if (QByteArray(c.name) == "unreadable.json" && ::geteuid() == 0) continue;  // root reads it all the same
        const FileSafety::StoredRead read = readWithin(root + QLatin1Char('/') + QLatin1String(c.name), c.cap);
        EXPECT_EQ(int(read.refusal), int(c.refusal)) << read.why().toStdString();
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.ok(), c.refusal == Refusal::none);
        if (c.refusal != Refusal::none) { EXPECT_FALSE(read.why().isEmpty()); }
    }
    EXPECT_EQ(readWithin(root + QStringLiteral("/regular.json"), fits - 1).why(),
              QStringLiteral("larger than %1 bytes").arg(fits - 1));
    EXPECT_EQ(readWithin(root + QStringLiteral("/fifo.json"), fits).why(), QStringLiteral("not a regular file"));
}
