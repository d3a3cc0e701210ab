// What a sweep reads of files whose times cannot vouch for them at once, on real file systems:
// ext4 images of the test's own on loop devices, one keeping whole seconds (128-byte inodes),
// one keeping nanoseconds. The bytes counted are those the guard's own thread read, as the
// kernel counts them.
#include "core/Log.h"
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace guard_files;
using namespace std::chrono_literals;

namespace {

// An ext4 file system in an image of the test's own, mounted on a loop device while it lives.
class Ext4Image {
public:
    explicit Ext4Image(int inodeSize)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        m_image = m_dir.filePath(QStringLiteral("ext4.img"));
        m_mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_mountPoint);
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 << 20)) {
            m_why = QStringLiteral("cannot make the image");
            return;
        }
        image.close();
        if (!QFile::exists(QStringLiteral("/usr/sbin/mkfs.ext4")) || !QFile::exists(QStringLiteral("/usr/sbin/debugfs"))) {
            m_why = QStringLiteral("no mkfs.ext4 or debugfs (e2fsprogs)");
            return;
        }
        if (run(QStringLiteral("/usr/sbin/mkfs.ext4"),
                {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"), QString::number(inodeSize), m_image}) != 0) {
            m_why = QStringLiteral("mkfs.ext4 failed");
            return;
        }
        if (::geteuid() != 0 || !mount()) m_why = QStringLiteral("this machine does not let the test mount a file system");
    }
    ~Ext4Image() { unmount(); }
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    bool ready() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    QString path() const { return m_mountPoint; }

    // Sets the change and modification time of `relative` as the kernel would never do itself:
    // the file system is taken down, its inode edited, and mounted again.
    bool setTimes(const QString& relative, qint64 epochSeconds)
    {
        if (!unmount()) return false;
        bool ok = true;
        for (const char* field : {"ctime", "mtime"}) {
            ok = ok && run(QStringLiteral("/usr/sbin/debugfs"),
                           {QStringLiteral("-w"), QStringLiteral("-R"),
                            QStringLiteral("set_inode_field /%1 %2 @%3").arg(relative, QLatin1String(field)).arg(epochSeconds),
                            m_image}) == 0;
        }
        return mount() && ok;
    }

private:
    static int run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForFinished(120'000)) return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    bool mount()
    {
        m_mounted = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_mountPoint}) == 0;
        return m_mounted;
    }
    bool unmount()
    {
        if (!m_mounted) return true;
        m_mounted = run(QStringLiteral("umount"), {m_mountPoint}) != 0;
        if (m_mounted && run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint}) == 0) m_mounted = false;
        return !m_mounted;
    }

    QTemporaryDir m_dir;
    QString m_image, m_mountPoint, m_why;
    bool m_mounted = false;
};

// Bytes the thread `tid` of this process has read through read() and its kin.
qint64 bytesReadBy(pid_t tid)
{
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: ")) return line.mid(7).toLongLong();
    }
    return -1;
}

// Every record of the store: its size, and what would show that it was written again.
struct Records {
    qint64 bytes = 0;
    QMap<QString, QPair<quint64, qint64>> identity;  // path -> inode, change time in ns
};

Records recordsOf(const QString& root)
{
    Records out;
    for (const QString& bucket : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = root + QLatin1Char('/') + bucket;
        for (const QString& name : entries(folder)) {
            if (!name.startsWith(WorkSnapshotter::recordPrefix)) continue;
            struct stat st;
            const QString path = folder + QLatin1Char('/') + name;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
            out.bytes += st.st_size;
            out.identity.insert(path, {quint64(st.st_ino), qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec});
        }
    }
    return out;
}

qint64 fileClockNs()
{
    const struct timespec t = WorkSnapshotter::fileClockNow();
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A file dated two days ahead (by its program, or changed on a clock two days ahead) and a plain
// one, on a file system with whole seconds and on one with nanoseconds: once each has been read
// to tell it unchanged, a sweep reads nothing but the records, and writes none of them again.
TEST(WorkGuardReads, FilesWhoseTimesCannotVouchAreReadOncePerChangeNotPerSweep)
{
    struct Row {
        const char* what;
        int inodeSize;
        // Files the second sweep may read once more: the one changed on a clock ahead, whose
        // capture could not vouch for it, and on whole seconds any captured within two seconds
        // of its change.
        int readAgain;
    } rows[] = {{"whole seconds", 128, 3}, {"nanoseconds", 256, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ext4Image fs(row.inodeSize);
        if (!fs.ready()) GTEST_SKIP() << fs.why().toStdString();
        const QString documents = fs.path() + QStringLiteral("/Documents");
        const qint64 mib = 1 << 20;
        const qint64 twoDaysAhead = QDateTime::currentSecsSinceEpoch() + 2 * 86'400;
        ASSERT_TRUE(write(documents + QStringLiteral("/plain.odt"), QByteArray(mib, 'p')));
        // Dated ahead by the program that wrote it (a camera's clock, an archive).
        ASSERT_TRUE(write(documents + QStringLiteral("/dated-ahead.jpg"), QByteArray(mib, 'd')));
        ASSERT_TRUE(setMtime(documents + QStringLiteral("/dated-ahead.jpg"), QDateTime::fromSecsSinceEpoch(twoDaysAhead)));
        // Changed on a clock two days ahead: its change time too.
        ASSERT_TRUE(write(documents + QStringLiteral("/changed-ahead.md"), QByteArray(mib, 'c')));
        ASSERT_TRUE(fs.setTimes(QStringLiteral("Documents/changed-ahead.md"), twoDaysAhead));
        struct stat ahead;
        ASSERT_EQ(::stat(QFile::encodeName(documents + QStringLiteral("/changed-ahead.md")).constData(), &ahead), 0);
        ASSERT_EQ(qint64(ahead.st_ctim.tv_sec), twoDaysAhead);
        ASSERT_EQ(ahead.st_ctim.tv_nsec == 0, row.inodeSize == 128) << "the file system keeps other times than asked for";

        ManualClock clock{QDateTime::currentDateTimeUtc()};
        ManualScheduler scheduler{clock};
        const QString store = Paths::dataHome() + QStringLiteral("/Snapshots-") + QString::number(row.inodeSize);
        WorkGuard guard(WorkGuard::Collaborators{
            .clock = clock,
            .scheduler = scheduler,
            .watchedRoots = {fs.path() + QStringLiteral("/Desktop"), documents},
            .snapshotsRoot = store,
            .space = roomyDisk(),
        });
        pid_t worker = 0;
        guard.queue().sync([&] { worker = ::gettid(); });
        const auto sweep = [&] {
            const qint64 before = bytesReadBy(worker);
            guard.queue().sync([&] { guard.runSweep(QStringLiteral("periodic")); });
            QCoreApplication::processEvents();
            return bytesReadBy(worker) - before;
        };

        ASSERT_GE(sweep(), 0);
        ASSERT_EQ(guard.totalSnapshots(), 3);
        // A check made within the times' grain is repeated once, later: the next sweep comes
        // after the grain has passed, on the clock the files are stamped by.
        const qint64 after = fileClockNs() + WorkSnapshotter::settleSpanNs + 100'000'000;
        for (int i = 0; i < 600 && fileClockNs() < after; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_GE(fileClockNs(), after);
        const qint64 second = sweep();
        EXPECT_LE(second, recordsOf(store).bytes + row.readAgain * mib) << "files read again that their captures vouched for";

        const Records settled = recordsOf(store);
        ASSERT_EQ(settled.identity.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const qint64 read = sweep();
            EXPECT_LE(read, settled.bytes) << "sweep " << i + 3 << " read more than the records (" << settled.bytes
                                           << " bytes): a file was read again unchanged";
        }
        EXPECT_EQ(recordsOf(store).identity, settled.identity) << "records were written again with nothing changed";
        EXPECT_EQ(guard.totalSnapshots(), 3);
    }
}

}  // namespace
